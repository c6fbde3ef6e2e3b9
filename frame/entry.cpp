// The module's entry points: load-time start-up and the three exports the host calls.
#include <windows.h>

#include "approval/hook.h"
#include "approval/sequence.h"
#include "diag/log.h"
#include "frame/setup_log.h"
#include "groups/command.h"
#include "groups/notice.h"
#include "hostbind/binding.h"
#include "hostbind/host_entries.h"
#include "hostbind/message.h"
#include "hostbind/module_state.h"
#include "layoutcheck/size_check.h"

#include "common/mazovia.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

namespace {
inline constexpr auto kNeedsNewerPlugin = "Program wymaga nowszej wtyczki!"_mz;
bool RuntimeStarted = false;
}  // namespace

// The linker's entry point (-e). On process attach it runs RawAttach and the
// binding initialisers before the runtime's start-up and its static
// initialisers; a failed binding refuses the load. Nothing here may touch
// data imported from another DLL: the runtime's pseudo-relocations have not run.
extern "C" BOOL WINAPI PluginEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            RawAttach(instance, reason, reserved);
            if (!RunBindingInitialisers()) return FALSE;
            RuntimeStarted = DllMainCRTStartup(instance, reason, reserved) != FALSE;
            return RuntimeStarted ? TRUE : FALSE;
        case DLL_PROCESS_DETACH: {
            // A module unloaded while an approval's thread died in the host's
            // handler lets go of the lock, as the system does for a process
            // that dies.
            ReleaseLockAtUnload();
            BOOL result = TRUE;
            if (RuntimeStarted) result = DllMainCRTStartup(instance, reason, reserved);
            RuntimeStarted = false;
            RawAttach(instance, reason, reserved);
            return result;
        }
        default:
            RawAttach(instance, reason, reserved);
            return RuntimeStarted ? DllMainCRTStartup(instance, reason, reserved) : TRUE;
    }
}

/***********************************************************************
 *      PluginAttach  (ordinal 30001)
 *
 * hostValue non-null: copies the description into buffer (when given) and
 * returns 0 when the plug-in fits the host, -1 when it does not.
 * hostValue null: removes the hook and asks the host to remove the command.
 */
extern "C" int32_t __stdcall PluginAttach(void* hostValue, char* buffer) {
    if (!hostValue) {
        RemoveApprovalHook();
        HOST(52082)(GroupCommandId());
        return 0;
    }
    if (buffer) CopyDescription(buffer);
    return CheckHostInterface();
}

/***********************************************************************
 *      PluginSetup  (ordinal 30008)
 *
 * flag 0: puts the plug-in to work (hook, command, notice, recovery of an
 * interrupted approval's warehouse modes); 0 or -1.
 * any other flag: shows the compatibility report; 0.
 */
extern "C" int32_t __stdcall PluginSetup(int32_t flag) {
    if (flag != 0) {
        ShowLayoutReport();
        return 0;
    }
    // The plug-in's own settings are read here alone, once per start of the
    // program: the log's first, then the lock's and an earlier version's
    // value in the recovery. A host of another interface version is not asked
    // for the log's (as at attach, where it is asked for nothing else).
    if (HostSpeaksPluginInterface()) LogReadSetting();
    LogBegin("uruchomienie wtyczki");
    LogPluginIdentity();
    if (InstallApprovalHook(1) != 0) {
        RemoveApprovalHook();
        LogHookInstalled(false);
        NoteHostMessage(nullptr, kNeedsNewerPlugin.c_str());
        HOST(52030)(kNeedsNewerPlugin.c_str());
        LogEnd();
        return -1;
    }
    LogHookInstalled(true);
    HOST(52081)(&GroupCommandRecord);
    ShowInstallNotice();
    // Warehouses that an interrupted approval left at mode 2 get their own modes back.
    RecoverAtSetUp();
    LogEnd();
    // The set-up's end, where its notices came too: a log that could not be
    // written is told here.
    LogTellFailure();
    return 0;
}

/***********************************************************************
 *      PluginForward  (ordinal 30009)
 *
 * Does nothing; the caller removes any arguments.
 */
extern "C" int32_t __cdecl PluginForward() { return 0; }
