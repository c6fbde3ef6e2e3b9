// Simulated host dialogs and commands: the mode word (32300, 32408), the group
// dialog a test scripts (52026, 52083, 52034), the installation notice (52023)
// and the commands the plug-in registers (52081, 52082).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simhost/simhost.h"

namespace sim {

inline constexpr int kHostGroupCount = 451;  // the commodity groups the host's group field shows

// ---- Mode word: 32300 answers it, 32408 (mask, 1 or 0) sets or clears the mask's bits ----
SIMHOST_API void SetHostMode(uint32_t word);
SIMHOST_API uint32_t HostMode();

// ---- Dialogs run by 52026 ----
// What the user does in one run of a dialog.
struct DialogScript {
    // Notifications, in order: the host calls the plug-in's callback with each (item, code).
    std::vector<std::pair<uint32_t, uint32_t>> notifications;
    // What each call of 52083 during the run writes into the flag array it receives:
    // group number -> value (1 ticks a group, 0 unticks it).
    std::map<int, int16_t> selection;
    // What 52026 returns when the dialog closes (0x5001 OK, 0x5002 Cancel).
    uint32_t result = 0x5002;
};
// Queues the script of the next run; each run of 52026 takes the oldest. A run
// with nothing queued sends no notifications, writes nothing and returns
// ScriptedResult(52026).
SIMHOST_API void ScriptDialog(DialogScript script);
// Asked at each run instead of the queue (the model host asks its user); an
// empty function goes back to the queue. It receives the template's bytes.
SIMHOST_API void SetDialogChooser(std::function<DialogScript(const std::vector<uint8_t>& templateBytes)> chooser);

struct CallbackAnswer {
    uint32_t item = 0;
    uint32_t code = 0;
    int32_t result = 0;  // what the plug-in's callback returned
};
// One run of 52026, as the host saw it.
struct DialogRun {
    uint32_t templateAddress = 0;
    std::vector<uint8_t> templateBytes;  // 4 + the count in the template's first field
    uint32_t dialogId = 0;
    uint32_t third = 0;
    uint32_t callback = 0;
    uint32_t modeAtOpen = 0;             // the mode word while the dialog ran
    uint32_t flagArray = 0;              // the array the first call of 52083 received (0: no call)
    std::vector<int16_t> flagsShown;     // its 451 flags then, before the selection was written
    std::vector<CallbackAnswer> answers;
    uint32_t result = 0;
};
SIMHOST_API const std::vector<DialogRun>& DialogRuns();
// Forgets the finished runs (a long run of dialogs clears them as it clears the call log).
SIMHOST_API void ClearDialogRuns();

// ---- Commands kept by 52081 and removed by 52082 ----
struct Command {
    uint32_t recordAddress = 0;
    std::vector<uint8_t> record;  // the 24 bytes of the record as registered
    uint32_t id = 0;              // unsigned 16 bits at offset 8
    std::string caption;          // the text at the address at offset 4
    uint32_t handler = 0;         // the code address at offset 12
};
// The registered commands, oldest first. Registering an identifier again
// replaces its command; 52082 removes the command with the identifier it gets.
SIMHOST_API std::vector<Command> Commands();
SIMHOST_API std::optional<Command> FindCommand(uint32_t id);
// Runs the command as the host does: its handler, called with no arguments,
// the caller removing none. Empty when no such command is registered.
SIMHOST_API std::optional<int32_t> RunCommand(uint32_t id);

// ---- The installation notice, 52023 (code, cell, 0, text) ----
// The value the box leaves in the cell; empty leaves the cell as it is (the default).
SIMHOST_API void SetNoticeAnswer(std::optional<int32_t> value);
struct Notice {
    uint32_t code = 0;
    std::string text;
    int32_t cellOnEntry = 0;  // what the cell held when the box opened
};
SIMHOST_API const std::vector<Notice>& Notices();

}  // namespace sim
