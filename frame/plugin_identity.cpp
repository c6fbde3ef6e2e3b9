// The plug-in's own path and hash, read from its file once per load.
#include "frame/plugin_identity.h"

#include <windows.h>

#include "common/sha256.h"
#include "hostbind/module_state.h"

namespace {

constexpr int kPathSize = MAX_PATH;
wchar_t Path[kPathSize] = {};
char Hash[65] = {};
bool Known = false;

void Find() {
    // Set before the work, so a failure is final: later calls return the empty path or hash
    // instead of trying again.
    Known = true;
    const DWORD n = GetModuleFileNameW(PluginInstance, Path, kPathSize);
    // A path that does not fit is cut and the full buffer size returned, so 260 means truncated
    // and 259 characters is the longest path accepted. The hash then stays empty too.
    if (n == 0 || n >= static_cast<DWORD>(kPathSize)) {
        Path[0] = L'\0';
        return;
    }
    const HANDLE file = CreateFileW(Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    sha256::State state;
    sha256::Begin(&state);
    static uint8_t buffer[64 * 1024];
    bool whole = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            whole = false;
            break;
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) break;
        sha256::Add(&state, buffer, got);
    }
    CloseHandle(file);
    // After a failed read Hash stays empty, since a digest of only part of the file would look
    // like a valid one.
    if (whole) sha256::End(&state, Hash);
}

}  // namespace

const wchar_t* PluginFilePath() {
    if (!Known) Find();
    return Path;
}

const char* PluginFileSha256() {
    if (!Known) Find();
    return Hash;
}
