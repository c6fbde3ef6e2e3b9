// Another program on the lock file, as a backup or an antivirus tool is: it
// opens the file without sharing it for writing, keeps it open until told, and
// closes it.
//   open_unshared.exe FILE SHARE CLOSE_WHEN
// SHARE: "none" (no sharing at all) or "read" (others may read, not write).
// Prints OPEN once the file is open (tried for up to 10 s while another has
// it), waits until the file CLOSE_WHEN exists, closes FILE and prints CLOSED;
// 2 on wrong arguments, 3 when FILE cannot be opened so.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "none") != 0 && std::strcmp(argv[2], "read") != 0)) return 2;
    const DWORD share = std::strcmp(argv[2], "read") == 0 ? FILE_SHARE_READ : 0;
    // A process that had the file open may still be ending: it is tried for a while.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 200 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) break;
        if (file == INVALID_HANDLE_VALUE) Sleep(50);
    }
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("NOT OPEN %lu\n", static_cast<unsigned long>(GetLastError()));
        return 3;
    }
    std::printf("OPEN\n");
    std::fflush(stdout);
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(20);
    CloseHandle(file);
    std::printf("CLOSED\n");
    return 0;
}
