// The host's side, as the model host plays it: behaviours installed into the
// simulated host for every entry whose effect the model needs.
//
//   warehouse file   51425 names magazyny.dat and hands out the table-48
//                    descriptor; 50516 opens it, 52286 reads a record into the
//                    descriptor's current record, 52287 writes it back, 52302
//                    closes it (52465, 52228, 52232, 52235, 52230 only acknowledge)
//   settings         41399 (named file) and 52224 (the host's choice) both use
//                    wtyczki.ini in the data folder, through the Windows
//                    profile functions
//   approval         the host's own event handler of Tspr_dok and the further
//                    processing of 52470 compute what each line issues;
//                    52330/52331 total the lines into the header; 52328/52327
//                    lend and take back the line backup; 52329 posts the lines
//                    to stock (52064, 33197 only acknowledge)
//   messages         52028, 52029, 52030, the notice 52023 and the platform's
//                    box are drawn in the terminal
//   command, dialog  52081/52082 keep the command; 32300/32408 the host's mode
//                    word; 52026 runs the dialog from its template and 52083
//                    lets the user tick groups in the group field
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modelhost/model_data.h"

namespace host {

// Where the host's questions get their answers: the user, or a script.
class Answers {
public:
    virtual ~Answers() = default;
    // One line for the prompt; nullopt when there is nothing more to read.
    virtual std::optional<std::string> Line(const std::string& prompt) = 0;
    // The answer of the platform's Abort/Retry/Ignore box (IDABORT, IDRETRY, IDIGNORE).
    virtual int BoxAnswer() = 0;
};

// The user at the terminal.
class TerminalAnswers : public Answers {
public:
    std::optional<std::string> Line(const std::string& prompt) override;
    int BoxAnswer() override;
};

// A script: each answer is shown after its prompt as if typed; the box is answered Abort.
class ScriptedAnswers : public Answers {
public:
    explicit ScriptedAnswers(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
    std::optional<std::string> Line(const std::string& prompt) override;
    int BoxAnswer() override;

private:
    std::deque<std::string> lines_;
};

// The command the plug-in added to the host (host entry 52081).
struct Command {
    std::string caption;  // Mazovia, as handed over
    uint16_t id = 0;
    int32_t(__cdecl* handler)() = nullptr;
};

// A message the host showed, for the model host's checks.
struct Message {
    uint32_t ordinal;
    std::string title;  // UTF-8, markup rendered
    std::string text;   // UTF-8, markup rendered, lines joined by spaces
    uint32_t flags;
};

// What the host saw while the plug-in worked.
struct Observed {
    int notices = 0;           // 52023
    int dialogs = 0;           // 52026
    int groupFieldEdits = 0;   // 52083 in mode 1
    std::vector<Message> messages;  // 52028 (but the wait notice), 52029, 52030
    int handlerApprovals = 0;  // the host's own handler, event 0x4100
    int processingRuns = 0;    // 52470
    int processingRunsWithFirstRunBit = 0;
    int postings = 0;          // 52329
    int postingFailures = 0;   // postings (52329, or the host's own) that left stany.txt as it was
    std::optional<bool> lastDialogOk;  // how the last group dialog ended: OK (true) or Anuluj
    std::optional<std::vector<model::Warehouse>> warehousesDuring;  // as the handler found the file
    std::vector<std::string> faults;  // host-side problems: guard bytes, unreadable files
};

class HostModel {
public:
    HostModel(model::DataFolder folder, Answers& answers);

    // Installs the behaviours; call after sim::Reset.
    void Install();

    const model::DataFolder& Folder() const { return folder_; }
    // The stock as last read or posted; LoadStock reads the file again.
    const model::Stock& Stock() const { return stock_; }
    bool LoadStock(std::string* error) { return model::ReadStock(folder_.dir, &stock_, error); }
    const std::optional<Command>& RegisteredCommand() const { return command_; }
    Observed& Seen() { return seen_; }
    // The groups selected in the plug-in's own flags: the host's group field
    // is bound to them (52083), so the host knows them once the dialog has
    // run; nullopt before that. After Anuluj, or when storing failed, they
    // keep what the dialog showed at its end, which is not the stored selection.
    std::optional<std::set<int>> Flags() const;
    // The groups the plug-in's next approval works with: each approval adds
    // the stored selection (Grupy_minus) to its flags and clears no flag, so
    // the flags and the stored groups together; the stored groups alone
    // before the dialog has run.
    std::set<int> GroupsInForce() const;
    // The plug-in is unloaded: its flags are gone.
    void ForgetPlugin() { liveFlags_ = nullptr; }
    Answers& User() { return answers_; }

    // The host's approval processing over the lines as they are now: for each
    // non-blank line, what it issues under the warehouse modes stored in the
    // warehouse file at this moment, written into the carried fields.
    void Process(uint8_t** lines, int32_t count, model::Pass pass);
    // Takes what the lines issued off the stock and saves the stock file.
    void Post(uint8_t** lines, int32_t count);
    // The host's own handler of Tspr_dok, at the next approval it handles,
    // prints "STALLED", waits that many seconds (or until the file resumeWhen
    // names exists, when one is named) and prints "RESUMED" before it
    // approves: a host held up inside its approval (under the plug-in's
    // override), as by a dialog left open there. 0: no stall.
    void StallNextApproval(unsigned seconds, const std::string& resumeWhen) {
        stallSeconds_ = seconds;
        resumeWhen_ = resumeWhen;
    }

private:
    struct DialogRun;

    uint32_t Handler(uint32_t event, uint32_t countAddress, uint32_t linesAddress);
    void RunGroupField(int16_t* flags, uint32_t fieldId);
    void ShowGroupField(const int16_t* flags);
    void DrawDialog(const int16_t* flags, uint32_t fieldId);

    model::DataFolder folder_;
    Answers& answers_;
    model::Stock stock_;
    std::optional<Command> command_;
    Observed seen_;
    uint32_t modeWord_ = 0;
    DialogRun* dialog_ = nullptr;
    const int16_t* liveFlags_ = nullptr;
    unsigned stallSeconds_ = 0;
    std::string resumeWhen_;
};

}  // namespace host
