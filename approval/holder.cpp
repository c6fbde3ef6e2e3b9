// Who holds the lock, in words: this process as its holder's line names it,
// and another holder's text for a message.
#include "approval/holder.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "approval/lock_file.h"
#include "common/mazovia.h"
#include "diag/this_process.h"

namespace {

// Empty until OwnHolder first fills it, then left unchanged, so a line written earlier still
// matches in NamesThisProcess.
char Holder[kHolderLength] = {};  // who this process is, UTF-8

}  // namespace

const char* OwnHolder() {
    if (Holder[0]) return Holder;
    const ThisProcess& who = WhoThisProcessIs();
    char computer8[64] = {}, user8[96] = {};
    // The size passed leaves out the last byte, which stays zero, so a name too long to convert
    // still ends in a terminator.
    WideCharToMultiByte(CP_UTF8, 0, who.computer, -1, computer8, sizeof computer8 - 1, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, who.user, -1, user8, sizeof user8 - 1, nullptr, nullptr);
    std::snprintf(Holder, sizeof Holder, "komputer %s, u\xC5\xBCytkownik %s, sesja %lu, proces %lu", computer8, user8,
                  static_cast<unsigned long>(who.session), static_cast<unsigned long>(who.process));
    return Holder;
}

const char* ThisHolder() {
    // One buffer serves every call: the next call overwrites the text returned before.
    static char line[kHolderLength];
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::snprintf(line, sizeof line, "%s, od %04u-%02u-%02u %02u:%02u:%02u", OwnHolder(), now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    return line;
}

bool NamesThisProcess(const char* text) {
    const char* const own = OwnHolder();
    const std::size_t length = std::strlen(own);
    // The separator must follow at once, otherwise process 12 would also match a line of process
    // 123.
    return length > 0 && std::strncmp(text, own, length) == 0 && std::strncmp(text + length, ", od ", 5) == 0;
}

bool HolderShown(const char* text, int length, char* out, int size) {
    char line[kHolderLength] = {};
    if (length > static_cast<int>(kHolderLength) - 1) length = kHolderLength - 1;
    std::memcpy(line, text, static_cast<std::size_t>(length));
    // The field's padding goes first, so a line of blanks alone becomes empty and gives false
    // below, with out untouched.
    for (int end = static_cast<int>(std::strlen(line)); end > 0 && line[end - 1] == ' '; --end) line[end - 1] = '\0';
    wchar_t wide[kHolderLength];
    if (!line[0] || MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, kHolderLength) <= 0) return false;
    // Control characters, line breaks included, become blanks, so the holder stays on one line of
    // the message.
    for (wchar_t* w = wide; *w; ++w)
        if (*w < 0x20) *w = L' ';
    mazovia::FromWide(wide, out, size);
    return true;
}
