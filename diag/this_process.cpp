// Who this process is, asked of the system once: the log's block headers and
// the lock file's holder line name it.
#include "diag/this_process.h"

namespace {

wchar_t ComputerName[MAX_COMPUTERNAME_LENGTH + 1] = {};
constexpr DWORD kUserSize = 257;
wchar_t UserName[kUserSize] = {};
ThisProcess Answer = {ComputerName, UserName, false, 0, 0};
bool Asked = false;

void Ask() {
    Asked = true;
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(ComputerName, &size)) ComputerName[0] = L'\0';
    ComputerName[MAX_COMPUTERNAME_LENGTH] = L'\0';
    const DWORD user = GetEnvironmentVariableW(L"USERNAME", UserName, kUserSize);
    if (user == 0 || user >= kUserSize) UserName[0] = L'\0';
    DWORD session = 0;
    Answer.sessionKnown = ProcessIdToSessionId(GetCurrentProcessId(), &session) != FALSE;
    Answer.session = Answer.sessionKnown ? session : 0;
    Answer.process = GetCurrentProcessId();
}

}  // namespace

const ThisProcess& WhoThisProcessIs() {
    if (!Asked) Ask();
    return Answer;
}
