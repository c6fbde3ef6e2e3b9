// Prints a DLL's version resource as Windows reads it (GetFileVersionInfoW and
// VerQueryValueW), one "name=value" line each, in UTF-8, for
// tests/version_test.sh to compare with git:
//   fixed file version=1.2.0.0     the VS_FIXEDFILEINFO numbers
//   fixed product version=1.2.0.0
//   fixed flags=0x00000008         dwFileFlags within dwFileFlagsMask
//   translation=041504E2           the first language and code page
//   Comments=...                   each string of that block; a missing one
//   PrivateBuild (none)            is printed as "NAME (none)"
//   version_test.exe DLL
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts in two calls, the first only measuring. With length -1 the size includes the
// terminator, so "Ab" measures 3; 0 means failure and 1 an empty text, and both give an empty
// string.
std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    // Drops the terminator that the conversion wrote into the string.
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

// The arguments of a plain main arrive in the ANSI code page, hence CP_ACP. When the conversion
// fails the buffer is one character long, and the final resize makes the result empty.
std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
    out.resize(out.size() - 1);
    return out;
}

// The strings are printed in this order.
constexpr const wchar_t* kStrings[] = {L"FileDescription", L"FileVersion",  L"ProductName",
                                       L"ProductVersion",  L"Comments",     L"PrivateBuild",
                                       L"SpecialBuild",    L"InternalName", L"OriginalFilename"};

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means wrong usage, 1 that the version data could not be read, and 0 that
    // everything was printed, even with strings missing.
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_test.exe DLL\n");
        return 2;
    }
    const std::wstring dll = Wide(argv[1]);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
    if (size == 0) {
        std::fprintf(stderr, "no version resource in %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    // VerQueryValueW returns pointers into this buffer, so it must outlive every use of value,
    // fixed and translation.
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(dll.c_str(), 0, size, info.data())) {
        std::fprintf(stderr, "GetFileVersionInfoW failed (error %lu)\n", GetLastError());
        return 1;
    }

    void* value = nullptr;
    UINT length = 0;
    // The path "\\" selects the root block, whose length is counted in bytes.
    if (!VerQueryValueW(info.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        std::fprintf(stderr, "no fixed file information\n");
        return 1;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two 16-bit parts, the high word first: 0x00010002 and 0x00000000 print as
    // 1.2.0.0.
    const auto numbers = [](const char* name, DWORD high, DWORD low) {
        std::printf("%s=%u.%u.%u.%u\n", name, unsigned{HIWORD(high)}, unsigned{LOWORD(high)}, unsigned{HIWORD(low)},
                    unsigned{LOWORD(low)});
    };
    numbers("fixed file version", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    numbers("fixed product version", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    // Bits outside the mask are not valid, so they are cleared before printing.
    std::printf("fixed flags=0x%08lx\n", fixed->dwFileFlags & fixed->dwFileFlagsMask);

    // Mirrors the layout of one entry in the resource's translation array; only the first entry is
    // used.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation)) {
        std::fprintf(stderr, "no translation\n");
        return 1;
    }
    const auto* translation = static_cast<const Translation*>(value);
    wchar_t block[64];
    // The string block is named by language and code page as eight hex digits, so 0x0415 and
    // 0x04E2 give 041504E2. The zero padding is needed for the lookup below to match.
    swprintf(block, 64, L"%04X%04X", translation->language, translation->codePage);
    std::printf("translation=%s\n", Utf8(block).c_str());

    for (const wchar_t* name : kStrings) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
        // A string found with length 0 is reported like a missing one.
        if (VerQueryValueW(info.data(), path.c_str(), &value, &length) && length > 0) {
            std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(static_cast<const wchar_t*>(value)).c_str());
        } else {
            std::printf("%s (none)\n", Utf8(name).c_str());
        }
    }
    return 0;
}
