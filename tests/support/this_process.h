// Who this test process is, asked of the system as the plug-in asks it, and
// worded as the log's block headers and the lock file's holder line word it.
#pragma once

#include <windows.h>

#include <string>

#include "simhost/simhost.h"

namespace this_process {

// The computer, the Windows user (%USERNAME%) in UTF-8, the session and the process.
struct Who {
    std::string computer;
    std::string user;
    bool sessionKnown;
    unsigned long session;  // 0 when not known
    unsigned long process;
};

inline Who Ask() {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &length)) computer[0] = L'\0';
    wchar_t user[257] = {};
    const DWORD userLength = GetEnvironmentVariableW(L"USERNAME", user, 257);
    if (userLength == 0 || userLength >= 257) user[0] = L'\0';
    DWORD session = 0;
    const bool sessionKnown = ProcessIdToSessionId(GetCurrentProcessId(), &session) != FALSE;
    return {sim::Utf8(computer), sim::Utf8(user), sessionKnown, sessionKnown ? session : 0, GetCurrentProcessId()};
}

// As a log block's header names it, between its time and its event:
// "| komputer X | użytkownik Y | sesja N | proces P | " ("?" for what is not known).
inline std::string InLogHeader() {
    const Who who = Ask();
    return "| komputer " + (who.computer.empty() ? "?" : who.computer) + " | użytkownik " +
           (who.user.empty() ? "?" : who.user) + " | sesja " +
           (who.sessionKnown ? std::to_string(who.session) : "?") + " | proces " + std::to_string(who.process) +
           " | ";
}

// As the lock file's holder line names it, before its time:
// "komputer X, użytkownik Y, sesja N, proces P".
inline std::string InHolderLine() {
    const Who who = Ask();
    return "komputer " + who.computer + ", użytkownik " + who.user + ", sesja " + std::to_string(who.session) +
           ", proces " + std::to_string(who.process);
}

}  // namespace this_process
