// Which threads of the test program have started, noted as each passes its thread-attach notifications.
#include "thread_start.h"

#include <windows.h>

#include <tlhelp32.h>

namespace {

// The ids of the threads that have started and not ended (0: a free place).
constexpr int kPlaces = 1024;
volatile LONG Started[kPlaces] = {};

bool HasStarted(DWORD id) {
    for (const volatile LONG& place : Started)
        if (static_cast<DWORD>(place) == id) return true;
    return false;
}

// Called by the loader for the program's image with each thread's attach and
// detach, after the thread has been set up and before its start routine runs.
void NTAPI NoteThread(PVOID, DWORD reason, PVOID) {
    const auto id = static_cast<LONG>(GetCurrentThreadId());
    if (reason == DLL_THREAD_ATTACH) {
        for (volatile LONG& place : Started)
            if (InterlockedCompareExchange(&place, id, 0) == 0) return;
    } else if (reason == DLL_THREAD_DETACH) {
        for (volatile LONG& place : Started) InterlockedCompareExchange(&place, 0, id);
    }
}

// Whether some thread of this process other than the calling one exists and
// has not started yet.
bool OneIsStarting() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    bool starting = false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && !starting; more = Thread32Next(snapshot, &entry))
        starting = entry.th32OwnerProcessID == process && entry.th32ThreadID != self && !HasStarted(entry.th32ThreadID);
    CloseHandle(snapshot);
    return starting;
}

}  // namespace

// The image's TLS callbacks lie between the runtime's .CRT$XLA and .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK NoteThreadCallback = NoteThread;

bool WaitForStartingThreads(DWORD milliseconds) {
    for (DWORD start = GetTickCount(); OneIsStarting();) {
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(1);
    }
    return true;
}
