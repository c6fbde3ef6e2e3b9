// Simulated host dialogs and commands: mode word (32300, 32408), scripted dialog
// runs (52026) with the flag transfer (52083) and refresh (52034), the
// installation notice (52023) and the registered commands (52081, 52082).
#include <cstring>
#include <deque>

#include "internal.h"
#include "simhost/dialog.h"

namespace sim {
namespace {

using DialogCallback = int32_t(__stdcall*)(uint32_t item, uint32_t code);
using CommandHandler = int32_t(__cdecl*)();

constexpr uint32_t kModeAtReset = 0;
constexpr uint32_t kMaxTemplateBytes = 0x10000;  // bound on what a run copies of a template

uint32_t ModeWord = kModeAtReset;

// Used only while no chooser is set; a chooser leaves the queue as it is.
std::deque<DialogScript> QueuedDialogs;
std::function<DialogScript(const std::vector<uint8_t>&)> DialogChooser;
std::vector<DialogRun> Runs;
// While 52026 runs: the index of its run and its script.
int CurrentRun = -1;
// Transfer52083 takes the selection from here, since the plug-in calls it from inside the
// callback.
DialogScript CurrentScript;

std::vector<Command> Registered;

std::optional<int32_t> NoticeAnswer;
std::vector<Notice> NoticeLog;

// Copies the bytes because a field in the plug-in's memory need not be aligned for T.
template <typename T>
T Read(uint32_t address, uint32_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(address) + offset, sizeof value);
    return value;
}

// With the word at 5, mask 4 and a second argument of 0 leave 1. The caller gets the scripted
// result, not the new word.
uint32_t Mode32408(const Call& call) {
    const uint32_t mask = call.args[0];
    if (call.args[1])
        ModeWord |= mask;
    else
        ModeWord &= ~mask;
    return ScriptedResult(call.ordinal);
}

// Plays a whole dialog before returning: records the opening, picks a script, sends its
// notifications to the plug-in's callback and returns the script's result. The callback may call
// other entries, even 52026 again.
uint32_t RunDialog52026(const Call& call) {
    DialogRun run;
    run.templateAddress = call.args[0];
    run.dialogId = call.args[1];
    run.third = call.args[2];
    run.callback = call.args[3];
    run.modeAtOpen = ModeWord;
    if (run.templateAddress) {
        const uint32_t after = Read<uint32_t>(run.templateAddress, 0);
        // The first field says how many bytes follow it: 0x20 gives a copy of 36 bytes. A count
        // above the bound is cut, so a copy never exceeds 65540 bytes.
        const uint32_t size = 4 + (after < kMaxTemplateBytes ? after : kMaxTemplateBytes);
        const auto* bytes = reinterpret_cast<const uint8_t*>(run.templateAddress);
        run.templateBytes.assign(bytes, bytes + size);
    }

    DialogScript script;
    if (DialogChooser) {
        script = DialogChooser(run.templateBytes);
    } else if (!QueuedDialogs.empty()) {
        script = QueuedDialogs.front();
        QueuedDialogs.pop_front();
    } else {
        // Replaces the script's built-in 0x5002, so an unscripted run returns 0 unless SetResult
        // says otherwise.
        script.result = ScriptedResult(call.ordinal);
    }

    // Dialogs are modal; one inside another keeps the outer one's state aside.
    const int outerRun = CurrentRun;
    DialogScript outerScript = std::move(CurrentScript);
    // Stored before the first notification so that 52083, called from the callback, can add the
    // flags to this run.
    Runs.push_back(std::move(run));
    const int index = static_cast<int>(Runs.size()) - 1;
    CurrentRun = index;
    // A copy, because the loop below goes on reading script while a nested run puts its own into
    // CurrentScript.
    CurrentScript = script;

    auto callback = reinterpret_cast<DialogCallback>(static_cast<uintptr_t>(call.args[3]));
    for (const auto& [item, code] : script.notifications) {
        // Without a callback the notification is still recorded, with the answer 0.
        const int32_t answer = callback ? callback(item, code) : 0;
        // Looked up anew after each callback, since a nested run appends to Runs and may move its
        // elements.
        Runs[index].answers.push_back(CallbackAnswer{item, code, answer});
    }

    CurrentRun = outerRun;
    CurrentScript = std::move(outerScript);
    Runs[index].result = script.result;
    return script.result;
}

// Stands in for the user ticking groups. Outside a dialog, or with a null array, nothing is read
// or written. The array must have room for 451 flags, 902 bytes.
uint32_t Transfer52083(const Call& call) {
    auto* flags = reinterpret_cast<int16_t*>(static_cast<uintptr_t>(call.args[0]));
    if (CurrentRun >= 0 && flags) {
        DialogRun& run = Runs[CurrentRun];
        // Only the run's first call takes the snapshot, and it does so before the selection is
        // written, so flagsShown holds what the plug-in supplied.
        if (run.flagArray == 0) {
            run.flagArray = call.args[0];
            run.flagsShown.assign(flags, flags + kHostGroupCount);
        }
        // Groups the script doesn't name keep the plug-in's value; numbers outside 0 to 450 are
        // skipped.
        for (const auto& [group, value] : CurrentScript.selection)
            if (group >= 0 && group < kHostGroupCount) flags[group] = value;
    }
    return ScriptedResult(call.ordinal);
}

// Takes a copy of the record and its fields, so what the plug-in later does to its own memory
// doesn't change the command. A null address registers nothing.
uint32_t Register52081(const Call& call) {
    const uint32_t address = call.args[0];
    if (!address) return ScriptedResult(call.ordinal);
    Command command;
    command.recordAddress = address;
    const auto* bytes = reinterpret_cast<const uint8_t*>(address);
    command.record.assign(bytes, bytes + 24);
    command.id = Read<uint16_t>(address, 8);
    command.caption = detail::TextAt(Read<uint32_t>(address, 4));
    command.handler = Read<uint32_t>(address, 12);
    for (Command& kept : Registered)
        if (kept.id == command.id) {
            // Overwritten in place: the command keeps its position, and there is never more than
            // one per identifier.
            kept = command;
            return ScriptedResult(call.ordinal);
        }
    Registered.push_back(command);
    return ScriptedResult(call.ordinal);
}

uint32_t Remove52082(const Call& call) {
    // erase returns the element after the removed one, so only a kept element needs the step
    // forward.
    for (auto it = Registered.begin(); it != Registered.end();)
        it = it->id == call.args[0] ? Registered.erase(it) : it + 1;
    return ScriptedResult(call.ordinal);
}

uint32_t Notice52023(const Call& call) {
    auto* cell = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(call.args[1]));
    Notice notice;
    notice.code = call.args[0];
    notice.text = call.texts.empty() ? std::string() : call.texts[0];
    // Read before the answer is written below, so the log shows what the plug-in had put there.
    notice.cellOnEntry = cell ? *cell : 0;
    NoticeLog.push_back(notice);
    if (cell && NoticeAnswer) *cell = *NoticeAnswer;
    return ScriptedResult(call.ordinal);
}

}  // namespace

void SetHostMode(uint32_t word) { ModeWord = word; }
uint32_t HostMode() { return ModeWord; }

void ScriptDialog(DialogScript script) { QueuedDialogs.push_back(std::move(script)); }
void SetDialogChooser(std::function<DialogScript(const std::vector<uint8_t>&)> chooser) {
    DialogChooser = std::move(chooser);
}
const std::vector<DialogRun>& DialogRuns() { return Runs; }
// Does nothing while a dialog runs, because CurrentRun and the run in progress still index into
// Runs.
void ClearDialogRuns() {
    if (CurrentRun < 0) Runs.clear();
}

std::vector<Command> Commands() { return Registered; }

std::optional<Command> FindCommand(uint32_t id) {
    for (const Command& command : Registered)
        if (command.id == id) return command;
    return std::nullopt;
}

// Works on a copy of the command, so the handler may register or remove commands, its own
// included. A command whose handler address is 0 also gives an empty result.
std::optional<int32_t> RunCommand(uint32_t id) {
    const std::optional<Command> command = FindCommand(id);
    if (!command || !command->handler) return std::nullopt;
    return reinterpret_cast<CommandHandler>(static_cast<uintptr_t>(command->handler))();
}

void SetNoticeAnswer(std::optional<int32_t> value) { NoticeAnswer = value; }
const std::vector<Notice>& Notices() { return NoticeLog; }

namespace detail {

// Also drops the chooser, which would otherwise go on taking precedence over scripts queued
// afterwards.
void ResetDialog() {
    ModeWord = kModeAtReset;
    QueuedDialogs.clear();
    DialogChooser = nullptr;
    Runs.clear();
    CurrentRun = -1;
    CurrentScript = DialogScript{};
    Registered.clear();
    NoticeAnswer.reset();
    NoticeLog.clear();
}

// 32300 answers from the mode word and 52026 from its script, so SetResult has no effect on 32300
// and counts for 52026 only when nothing is scripted.
uint32_t DialogDefault(Call& call) {
    switch (call.ordinal) {
        case 32300:
            return ModeWord;
        case 32408:
            return Mode32408(call);
        case 52026:
            return RunDialog52026(call);
        case 52083:
            return Transfer52083(call);
        case 52081:
            return Register52081(call);
        case 52082:
            return Remove52082(call);
        case 52023:
            return Notice52023(call);
        default:  // 52034: logged, nothing more
            return ScriptedResult(call.ordinal);
    }
}

}  // namespace detail
}  // namespace sim
