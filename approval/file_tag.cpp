// Tags that tell files apart: an open file's identity, a path in capitals.
#include "approval/file_tag.h"

#include <cstring>

#include "approval/fnv.h"

uint32_t PathTag(const char* path) {
    char upper[MAX_PATH] = {};  // a path in the system code page, as the host names one
    const std::size_t length = std::strlen(path) < sizeof upper - 1 ? std::strlen(path) : sizeof upper - 1;
    std::memcpy(upper, path, length);
    CharUpperBuffA(upper, static_cast<DWORD>(length));
    return Fnv(kFnvBasis ^ 1, upper, length);
}

bool IdentityTag(HANDLE file, uint32_t* tag) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) return false;
    const DWORD identity[3] = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    *tag = Fnv(kFnvBasis, identity, sizeof identity);
    return true;
}
