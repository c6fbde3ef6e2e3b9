// Who this process is: the computer, the Windows user, the session and the
// process, asked of the system once per load.
#pragma once

#include <windows.h>

struct ThisProcess {
    const wchar_t* computer;  // "" when the system names none
    const wchar_t* user;      // the session's %USERNAME%; "" when unset or too long
    bool sessionKnown;
    DWORD session;            // 0 when not known
    DWORD process;
};
// Asked at the first call (the system's answer for the computer's name takes
// long); the same answer from then on. The user is the session's %USERNAME%,
// so that the imports stay KERNEL32's; the session tells apart the users of
// one terminal server.
const ThisProcess& WhoThisProcessIs();
