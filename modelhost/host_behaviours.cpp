// The host's side of the model: the behaviours of the simulated host's entries.
#include "modelhost/host_behaviours.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "hostbind/host_records.h"
#include "modelhost/files.h"
#include "modelhost/terminal.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace host {
namespace {

using model::Get;
using model::Put;
namespace ML = model::ModelLine;
namespace MH = model::ModelHeader;

// Plays the host that a plug-in calls: Install gives numbered entries a lambda that turns raw
// 32-bit arguments into pointers and acts on the data folder, the terminal or the plug-in's
// memory. In an approval, Process works out the quantities in the lines alone, and Post later
// takes them off the stock file. Both settings entries share TransferSettings, and warehouse
// records go through a table of open files. A dialog runs from 52026 through the plug-in's
// callback to 52083, with dialog_ linking the two. What happens on the way gathers in seen_.
constexpr uint32_t kApprovalEvent = 0x4100;
constexpr int32_t kWarehouseFileNumber = 3;
constexpr int32_t kWarehouseTable = 48;
constexpr int32_t kHeaderTable = 44;
constexpr uint32_t kFocusCode = static_cast<uint32_t>(-2);  // the item takes the focus
constexpr int kGroupCount = 451;

// Turns an address handed over as a 32-bit argument into a pointer, which needs a process whose
// addresses fit in 32 bits. Zero becomes a null pointer, so optional arguments can be tested as
// usual.
template <typename T>
T* Ptr(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

// Looks the record up on each call, so Process and Handler work on whichever header is current at
// that moment. Null means there is no table or no current record, and callers must test for it.
uint8_t* HeaderRecordBuffer() {
    sim::Descriptor* header = sim::Table(kHeaderTable);
    return header ? header->current : nullptr;
}

// Good number 0 marks an empty row. Approval, posting, totals and the line count all skip rows by
// this one test, so they agree on which lines exist.
bool Blank(const uint8_t* line) { return line == nullptr || Get<uint16_t>(line, ML::kGood) == 0; }

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F give where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole decimal number, or nullopt.
std::optional<long> Number(const std::string& text) {
    const std::string t = term::Trim(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(t.c_str(), &end, 10);
    // Text left after the digits refuses the whole: "12" gives 12, while "12a" gives nullopt.
    if (*end != '\0') return std::nullopt;
    return value;
}

// ---- Dialog template ----
struct DialogRecord {
    // The words used here are 0 for the kind, 1 the identifier, 3 the key, 4 the column, 5 the
    // row, 6 the width and 7 the height.
    uint16_t w[10];
    std::string text;  // Mazovia with markup
};

// The header and the records of a host dialog template, or nullopt when it does not hold together.
std::optional<std::vector<DialogRecord>> ParseTemplate(const uint8_t* bytes) {
    if (!bytes) return std::nullopt;
    const uint32_t after = Get<uint32_t>(bytes, 0);
    // The first four bytes count the bytes after them. At least 4 must follow so that the item
    // count at offset 6 lies inside, and end then bounds the reads below.
    if (after < 4 || after > 4096) return std::nullopt;
    const std::size_t end = 4 + after;
    const uint16_t items = Get<uint16_t>(bytes, 6);
    if (items > 64) return std::nullopt;
    std::vector<DialogRecord> records;
    std::size_t at = 8;
    // Record 0 is the dialog's frame and is not in the count, so one item means two records. A
    // successful parse therefore holds at least the frame, which DrawDialog relies on.
    for (int k = 0; k <= items; ++k) {
        if (at + 20 > end) return std::nullopt;
        DialogRecord r;
        for (int i = 0; i < 10; ++i) r.w[i] = Get<uint16_t>(bytes, at + 2 * i);
        at += 20;
        // The text runs to its zero byte, and a template that ends without one is refused. An
        // empty text still has that byte, so the smallest record takes 21 bytes.
        const std::size_t start = at;
        while (at < end && bytes[at] != 0) ++at;
        if (at == end) return std::nullopt;
        r.text.assign(reinterpret_cast<const char*>(bytes + start), at - start);
        ++at;
        records.push_back(r);
    }
    return records;
}

// In this model, identifiers 0x5xxx are buttons and w0 = 3 marks a label.
bool IsButton(const DialogRecord& r) { return (r.w[1] & 0xF000) == 0x5000; }
bool IsLabel(const DialogRecord& r) { return r.w[0] == 3; }
constexpr uint16_t kEscKey = 0x1B;
constexpr uint16_t kEnterKey = 0x0D;

// ---- Settings through the Windows profile functions ----
constexpr int32_t kSettingsMissing = 1;
// Covers null arguments, a read format other than the two known ones, and a file name or mode the
// entries do not accept. Success is 0.
constexpr int32_t kSettingsRefused = 2;
constexpr int32_t kSettingsBadValue = 3;
constexpr int32_t kSettingsWriteFailed = 4;

// One settings transfer in the host's format language as this model knows it:
// reads take "%*s" (width, buffer) or "%d" (address of a 32-bit integer);
// writes format the value printf-style from the format and its arguments.
int32_t TransferSettings(const std::string& path, bool read, const char* section, const char* key,
                         const char* format, va_list more) {
    if (!section || !key || !format) return kSettingsRefused;
    if (read) {
        const std::optional<std::string> value = files::ReadProfile(path, section, key);
        if (std::strcmp(format, "%*s") == 0) {
            const int width = va_arg(more, int);
            char* buffer = va_arg(more, char*);
            // The buffer must hold width + 1 bytes, as the closing zero follows the copied ones.
            // With width 5 the value "abcdefg" gives "abcde" and the zero goes to buffer[5].
            if (width < 0 || !buffer) return kSettingsRefused;
            if (!value) return kSettingsMissing;
            const std::size_t n = std::min(value->size(), static_cast<std::size_t>(width));
            std::memcpy(buffer, value->data(), n);
            buffer[n] = '\0';
            return 0;
        }
        if (std::strcmp(format, "%d") == 0) {
            auto* destination = va_arg(more, int32_t*);
            if (!destination) return kSettingsRefused;
            // A missing or non-numeric value leaves the destination untouched, so a default the
            // caller put there stays.
            if (!value) return kSettingsMissing;
            const std::optional<long> number = Number(*value);
            if (!number) return kSettingsBadValue;
            *destination = static_cast<int32_t>(*number);
            return 0;
        }
        return kSettingsRefused;
    }
    // vsnprintf keeps the closing zero within the 4096 bytes, so a longer value is cut to 4095.
    std::vector<char> text(4096);
    std::vsnprintf(text.data(), text.size(), format, more);
    return files::WriteProfile(path, section, key, text.data()) ? 0 : kSettingsWriteFailed;
}

// A bare file name inside the data folder; anything with a folder in it is refused.
std::optional<std::string> SettingsPath(const model::DataFolder& folder, const char* file) {
    // Refusing separators and the colon keeps out folders, drive letters and alternate streams.
    // The parent folder's name contains none of them and so needs its own test.
    if (!file || !*file || std::strpbrk(file, "\\/:") || std::strcmp(file, "..") == 0) return std::nullopt;
    return folder.dir + "\\" + file;
}

// ---- Warehouse file handles (50516 .. 52302) ----
std::map<int32_t, FILE*> OpenFiles;
// Starts at 1 because 0 is what 50516 returns on failure and what 52302 leaves in the caller's
// cell after closing.
int32_t NextHandle = 1;

FILE* FileOf(int32_t handle) {
    auto found = OpenFiles.find(handle);
    return found == OpenFiles.end() ? nullptr : found->second;
}

// ---- The line backup the host lends (52328/52327) ----
struct Backup {
    std::vector<uint8_t*> lines;
};
// Keyed by the array lent to the plug-in. The line addresses are kept a second time here, so 52327
// frees the right buffers even if the plug-in has changed entries of the array.
std::map<uint8_t**, Backup> Backups;

std::string GroupName(int number) {
    const model::Group* g = model::FindGroup(number);
    return g ? g->name : "(not in the catalogue)";
}

}  // namespace

// ---- Answers ----

std::optional<std::string> TerminalAnswers::Line(const std::string& prompt) { return term::Ask(prompt); }

int TerminalAnswers::BoxAnswer() {
    for (;;) {
        const std::optional<std::string> answer = term::Ask("  Przerwij (a), Ponów próbę (r) or Ignoruj (i)? ");
        // End of input counts as Abort; without this the loop would ask for ever.
        if (!answer) return IDABORT;
        const std::string a = Lower(term::Trim(*answer));
        if (a == "a") return IDABORT;
        if (a == "r") return IDRETRY;
        if (a == "i") return IDIGNORE;
        term::Out("  Please type a, r or i.\n");
    }
}

// Prints the prepared line after its prompt, so the output reads as if someone had typed it. When
// the lines run out it returns nullopt, which the dialogs below take as cancel.
std::optional<std::string> ScriptedAnswers::Line(const std::string& prompt) {
    if (lines_.empty()) return std::nullopt;
    const std::string line = lines_.front();
    lines_.pop_front();
    term::Out(prompt + line + "\n");
    return line;
}

// Takes nothing from lines_, so a message box does not shift the lines meant for the dialogs.
int ScriptedAnswers::BoxAnswer() {
    term::Out("  (the demo answers Przerwij, Abort)\n");
    return IDABORT;
}

// ---- The host model ----

struct HostModel::DialogRun {
    std::vector<DialogRecord> records;
    // These two identifiers stand when the template has no button with the Enter or Esc key.
    uint32_t okId = 0x5001;
    uint32_t cancelId = 0x5002;
    // Stays 0 until a button is chosen, which is how 52026 sees whether the group field has
    // already ended the dialog.
    uint32_t button = 0;
    bool drawn = false;
};

HostModel::HostModel(model::DataFolder folder, Answers& answers) : folder_(std::move(folder)), answers_(answers) {}

std::optional<std::set<int>> HostModel::Flags() const {
    // nullopt means that no array has been handed over yet, while an empty set means that nothing
    // is ticked. The loop reads the plug-in's own memory on each call, so later changes show and
    // the array must still exist.
    if (!liveFlags_) return std::nullopt;
    std::set<int> out;
    for (int i = 0; i < kGroupCount; ++i)
        if (liveFlags_[i] != 0) out.insert(i);  // as the approval reads them
    return out;
}

// Joins the live ticks with the stored ones, and either side may be missing: live 1 and 2 with
// stored 2 and 7 give 1, 2 and 7.
std::set<int> HostModel::GroupsInForce() const {
    std::set<int> out = Flags().value_or(std::set<int>());
    if (const std::optional<std::string> stored = model::StoredGroupSelection(folder_))
        for (int g : model::SelectedGroups(*stored)) out.insert(g);
    return out;
}

// Works out what each line is issued and writes the result into the line; the stock file changes
// only in Post. The warehouses and the stock must both load first, and if either fails the lines
// stay untouched and the reason goes to seen_.faults.
void HostModel::Process(uint8_t** lines, int32_t count, model::Pass pass) {
    if (!lines || count <= 0) return;
    std::string error;
    // Read anew on each pass, so a warehouse mode that was changed in the file a moment ago
    // already counts.
    const auto warehouses = model::ReadWarehouses(folder_.WarehouseFile(), &error);
    if (!warehouses) {
        seen_.faults.push_back("the approval could not read the warehouse file: " + error);
        return;
    }
    if (!LoadStock(&error)) {
        seen_.faults.push_back("the approval could not read the stock: " + error);
        return;
    }
    const uint8_t* header = HeaderRecordBuffer();
    const int32_t document = header ? Get<int32_t>(header, MH::kDocument) : 0;
    // A working copy, so lines for the same good and warehouse draw on one remainder: with 10 in
    // stock and two lines asking 6 each, the first gets 6 and the second 4.
    std::map<model::StockKey, double> available = stock_.Cells();
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* line = lines[i];
        if (Blank(line)) continue;
        const int good = Get<uint16_t>(line, ML::kGood);
        const int number = Get<uint16_t>(line, ML::kWarehouse);
        const double asked = Get<double>(line, ML::kQuantity);
        const model::Warehouse* warehouse = model::FindWarehouse(*warehouses, number);
        int32_t outcome = model::kRejected;
        double issued = 0;
        // A pair with no stock entry gets a cell of 0 here. It must be a reference, as the
        // subtraction below has to reach the next line for the same pair.
        double& left = available[{good, number}];
        if (warehouse && model::FindGood(good) && asked > 0) {
            if (warehouse->mode == model::ModelWarehouse::kAllowsNegative) {
                issued = asked;
            } else {
                // A remainder already below zero issues nothing: -3 against 5 asked gives 0. The
                // test asked > 0 above keeps clamp's upper bound from falling below its lower one.
                issued = std::clamp(left, 0.0, asked);
            }
            outcome = issued < asked ? model::kCappedAtStock : model::kIssuedInFull;
            left -= issued;
        }
        Put<int32_t>(line, ML::kOutcome, outcome);
        Put<int32_t>(line, ML::kModeSeen, warehouse ? warehouse->mode : -1);
        // Set on rejected lines too: it tells that a pass reached the line, while kOutcome tells
        // whether goods were issued.
        Put<int32_t>(line, ML::kApproved, 1);
        Put<double>(line, ML::kIssued, issued);
        Put<double>(line, ML::kValue, issued * Get<double>(line, ML::kPrice));
        Put<double>(line, ML::kLeft, left);
        Put<int32_t>(line, ML::kDocument, document);
        Put<int16_t>(line, ML::kPass, pass);
    }
}

// Adds up the issued quantities for each good and warehouse and hands them over as one change, so
// lines of 6 and 4 for the same pair become -10. Lines with an outcome other than the two issuing
// ones are left out.
void HostModel::Post(uint8_t** lines, int32_t count) {
    if (!lines) return;
    std::map<model::StockKey, double> deltas;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* line = lines[i];
        if (Blank(line)) continue;
        const int32_t outcome = Get<int32_t>(line, ML::kOutcome);
        if (outcome != model::kIssuedInFull && outcome != model::kCappedAtStock) continue;
        deltas[{Get<uint16_t>(line, ML::kGood), Get<uint16_t>(line, ML::kWarehouse)}] -= Get<double>(line, ML::kIssued);
    }
    // Posted onto the stock as it is in the file now: other hosts on the same
    // data may have posted since this one read it.
    std::string error;
    if (!model::UpdateStock(folder_.dir, deltas, &stock_, &error)) {
        // The failure goes no further than seen_, because Post returns nothing and 52329 answers 1
        // either way.
        ++seen_.postingFailures;
        seen_.faults.push_back("the host could not post the approved lines to the stock: " + error);
    }
}

uint32_t HostModel::Handler(uint32_t event, uint32_t countAddress, uint32_t linesAddress) {
    if (event != kApprovalEvent) return 0;
    if (stallSeconds_ > 0) {
        const DWORD seconds = stallSeconds_;
        stallSeconds_ = 0;
        term::Out("STALLED\n");
        if (resumeWhen_.empty()) Sleep(seconds * 1000);
        for (const DWORD start = GetTickCount(); !resumeWhen_.empty() && !files::Exists(resumeWhen_) &&
                                                 GetTickCount() - start < seconds * 1000;)
            Sleep(50);
        term::Out("RESUMED\n");
    }
    ++seen_.handlerApprovals;
    if (!seen_.warehousesDuring) {
        std::string error;
        seen_.warehousesDuring = model::ReadWarehouses(folder_.WarehouseFile(), &error);
    }
    const int32_t* count = Ptr<int32_t>(countAddress);
    Process(Ptr<uint8_t*>(linesAddress), count ? *count : 0, model::kApprovalPass);
    if (uint8_t* header = HeaderRecordBuffer()) Put<uint16_t>(header, MH::kApproved, 1);
    return 1;
}

// Lays the template out as text: items are gathered by row, sorted by column and padded with
// spaces, and the ticked numbers fill the input field. dialog_ must be set, and flags must have
// kGroupCount entries.
void HostModel::DrawDialog(const int16_t* flags, uint32_t fieldId) {
    dialog_->drawn = true;
    const std::vector<DialogRecord>& records = dialog_->records;
    const DialogRecord& frame = records[0];
    // The template's sizes are bounded, to at least 10 columns here and at most 40 rows below.
    // Items placed outside the frame are not drawn.
    const std::size_t width = std::max<std::size_t>(frame.w[6], 10);
    const std::size_t height = std::min<std::size_t>(frame.w[7], 40);

    std::string field;
    for (int i = 0; i < kGroupCount; ++i)
        if (flags[i]) field += (field.empty() ? "" : ", ") + std::to_string(i);

    std::vector<term::Line> rows;
    bool lastBlank = false;
    for (std::size_t row = 0; row < height; ++row) {
        std::vector<const DialogRecord*> onRow;
        for (std::size_t k = 1; k < records.size(); ++k)
            if (records[k].w[5] == row && records[k].w[4] < width) onRow.push_back(&records[k]);
        std::sort(onRow.begin(), onRow.end(), [](auto* a, auto* b) { return a->w[4] < b->w[4]; });
        std::string text;
        for (const DialogRecord* item : onRow) {
            std::string shown;
            const std::size_t itemWidth = item->w[6];
            if (!IsButton(*item) && !IsLabel(*item) && item->w[1] == fieldId) {
                shown = term::Clip(field, itemWidth);
                // Clip has already cut the list to the field, so the difference cannot go below
                // zero. In a field of 8, "3, 7" becomes "3, 7____".
                shown += std::string(itemWidth - term::Width(shown), '_');
            } else {
                // Each item has a single row, so only the first line of its markup is shown.
                const std::vector<term::Line> lines = term::RenderMarkup(item->text);
                shown = lines.empty() ? std::string() : lines[0].text;
                if (!lines.empty() && lines[0].centred) shown = term::Centre(shown, itemWidth);
                if (IsButton(*item)) shown = "<" + shown + ">";
            }
            const std::size_t now = term::Width(text);
            // An item wider than its place pushes the next one right, with one space between. With
            // 10 columns used, an item meant for column 8 starts at 11, while one for column 20
            // stays at 20.
            const std::size_t at = std::max<std::size_t>(item->w[4], now == 0 ? 0 : now + 1);
            text += std::string(at - now, ' ') + shown;
        }
        const bool blank = term::Trim(text).empty();
        // A run of empty rows shrinks to one. The empty rows at the end are then dropped and a
        // single one added, so the box closes the same way for each template.
        if (blank && lastBlank) continue;
        lastBlank = blank;
        rows.push_back(term::Line{text, false});
    }
    while (!rows.empty() && term::Trim(rows.back().text).empty()) rows.pop_back();
    rows.push_back(term::Line{"", false});
    term::Box(term::RenderInline(frame.text), rows, width);
}

void HostModel::ShowGroupField(const int16_t* flags) {
    std::string shown;
    for (int i = 0; i < kGroupCount; ++i)
        if (flags[i]) shown += (shown.empty() ? "" : ", ") + std::to_string(i) + " " + GroupName(i);
    term::Out("  Group field: " + (shown.empty() ? std::string("no group ticked") : shown) + "\n");
}

// Lets the user tick groups until a button is chosen, and reports that choice in dialog_->button.
// A toggle goes straight into the caller's array; cancel sets the button and puts no flag back.
void HostModel::RunGroupField(int16_t* flags, uint32_t) {
    auto list = [&] {
        std::string out = "  Groups (ticked: lines may be approved below zero):\n";
        for (const model::Group& g : model::Groups()) {
            char row[128];
            std::snprintf(row, sizeof row, "    [%s] %3d %s\n", flags[g.number] ? "x" : " ", g.number, g.name);
            out += row;
        }
        // The list above walks the catalogue, so a ticked number missing from it would not be seen
        // without this second loop.
        for (int i = 0; i < kGroupCount; ++i)
            if (flags[i] && !model::FindGroup(i)) out += "    [x] " + std::to_string(i) + " (not in the catalogue)\n";
        term::Out(out);
    };
    list();
    term::Out("  Type a group number (0-450) to tick or untick it,\n  then ok for OK or cancel for Anuluj.\n");
    for (;;) {
        const std::optional<std::string> line = answers_.Line("  group> ");
        if (!line) {
            term::Out("  (no more input: Anuluj)\n");
            dialog_->button = dialog_->cancelId;
            return;
        }
        const std::string answer = Lower(term::Trim(*line));
        if (answer.empty()) {
            list();
            continue;
        }
        if (answer == "ok") {
            dialog_->button = dialog_->okId;
            return;
        }
        if (answer == "cancel" || answer == "anuluj") {
            dialog_->button = dialog_->cancelId;
            return;
        }
        const std::optional<long> number = Number(answer);
        if (number && *number >= 0 && *number < kGroupCount) {
            // Nonzero counts as ticked, so a flag of 5 becomes 0 first and 1 on the next toggle.
            int16_t& flag = flags[*number];
            flag = flag ? 0 : 1;
            term::Outf("    [%s] %3ld %s\n", flag ? "x" : " ", *number, GroupName(static_cast<int>(*number)).c_str());
            continue;
        }
        term::Out("  " + term::Quote(term::Trim(*line)) + " is not a group number from 0 to 450, ok or cancel.\n");
    }
}

namespace {
// The warehouse file's name as 51425 hands it: the ANSI code page's bytes.
std::string HandedName(const model::DataFolder& folder) {
    return sim::BytesIn(sim::Wide(folder.WarehouseFile()), CP_ACP);
}
}  // namespace

void HostModel::Install() {
    using sim::Call;
    auto ack = [](Call&) -> uint32_t { return 1; };

    // ---- Warehouse file ----
    // The warehouse file's name goes to the plug-in as a Windows program of
    // the ANSI functions hands it: its path in the system's ANSI code page,
    // where a letter the code page lacks is lost. The host opens its own file
    // by its own path when handed that name back; any other name is read in
    // the same code page.
    sim::SetBehaviour(51425, [this](Call& c) -> uint32_t {
        if (static_cast<int32_t>(c.args[0]) != kWarehouseFileNumber) return 0;
        if (auto** table = Ptr<sim::Descriptor*>(c.args[1])) *table = sim::Table(kWarehouseTable);
        if (char* buffer = Ptr<char>(c.args[2])) {
            const std::string path = HandedName(folder_);
            const std::size_t n = std::min<std::size_t>(path.size(), 259);
            std::memcpy(buffer, path.data(), n);
            buffer[n] = '\0';
        }
        return 1;
    });
    sim::SetBehaviour(50516, [this](Call& c) -> uint32_t {
        const char* name = Ptr<const char>(c.args[1]);
        auto* count = Ptr<int32_t>(c.args[3]);
        if (!name) return 0;
        const std::string handed(name, strnlen(name, 260));
        FILE* file = files::Open(handed == HandedName(folder_).substr(0, 259) ? folder_.WarehouseFile()
                                                                       : sim::Utf8(files::FromAnsi(handed)),
                                 "r+b");
        if (!file) return 0;
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        if (count) *count = static_cast<int32_t>(size / static_cast<long>(model::ModelWarehouse::kSize));
        const int32_t handle = NextHandle++;
        OpenFiles[handle] = file;
        return static_cast<uint32_t>(handle);
    });
    // Each record read or written under the data folder's lock, as a
    // database reads and writes one row.
    auto record = [this](Call& c, bool write) -> uint32_t {
        files::FolderLock lock(folder_.dir);
        if (!lock.Held()) {
            seen_.faults.push_back(lock.Error());
            return 0;
        }
        const auto position = static_cast<int32_t>(c.args[1]);
        auto* table = Ptr<sim::Descriptor>(c.args[2]);
        FILE* file = FileOf(static_cast<int32_t>(c.args[4]));
        if (!file || !table || !table->current || position < 0) return 0;
        const std::size_t size = model::ModelWarehouse::kSize;
        if (std::fseek(file, static_cast<long>(position) * static_cast<long>(size), SEEK_SET) != 0) return 0;
        if (write) return std::fwrite(table->current, 1, size, file) == size && std::fflush(file) == 0 ? 1 : 0;
        return std::fread(table->current, 1, size, file) == size ? 1 : 0;
    };
    sim::SetBehaviour(52286, [record](Call& c) { return record(c, false); });
    sim::SetBehaviour(52287, [record](Call& c) { return record(c, true); });
    sim::SetBehaviour(52302, [](Call& c) -> uint32_t {
        auto* handle = Ptr<int32_t>(c.args[2]);
        if (!handle) return 0;
        if (FILE* file = FileOf(*handle)) {
            std::fclose(file);
            OpenFiles.erase(*handle);
        }
        *handle = 0;
        return 1;
    });
    for (uint32_t ordinal : {52465u, 52228u, 52232u, 52235u, 52230u}) sim::SetBehaviour(ordinal, ack);

    // ---- Settings ----
    sim::SetBehaviour(41399, [this](Call& c) -> uint32_t {
        const auto mode = static_cast<int32_t>(c.args[1]);
        const std::optional<std::string> path = SettingsPath(folder_, Ptr<const char>(c.args[0]));
        if (!path || (mode != 8 && mode != 9)) return kSettingsRefused;
        return static_cast<uint32_t>(TransferSettings(*path, mode == 8, Ptr<const char>(c.args[2]),
                                                      Ptr<const char>(c.args[3]), Ptr<const char>(c.args[4]),
                                                      Ptr<char>(c.args[5])));
    });
    sim::SetBehaviour(52224, [this](Call& c) -> uint32_t {
        const auto mode = static_cast<int32_t>(c.args[0]);
        if (mode != 1 && mode != 2) return kSettingsRefused;
        return static_cast<uint32_t>(TransferSettings(folder_.SettingsFile(), mode == 1, Ptr<const char>(c.args[1]),
                                                      Ptr<const char>(c.args[2]), Ptr<const char>(c.args[3]),
                                                      Ptr<char>(c.args[4])));
    });

    // ---- Approval ----
    sim::SetBehaviour(sim::kLineTableHandler,
                      [this](Call& c) { return Handler(c.args[0], c.args[2], c.args[3]); });
    sim::SetBehaviour(52470, [this](Call& c) -> uint32_t {
        if (c.args[5] != kApprovalEvent) return 0;
        ++seen_.processingRuns;
        const uint8_t* header = HeaderRecordBuffer();
        if (header && (Get<uint16_t>(header, MH::kFlagWord) & HeaderRecord::kFirstRunBit))
            ++seen_.processingRunsWithFirstRunBit;
        const int32_t* count = Ptr<int32_t>(c.args[3]);
        Process(Ptr<uint8_t*>(c.args[2]), count ? *count : 0, model::kProcessingPass);
        return 1;
    });
    sim::SetBehaviour(52330, [](Call& c) -> uint32_t {
        auto** lines = Ptr<uint8_t*>(c.args[0]);
        uint8_t* header = Ptr<uint8_t>(c.args[2]);
        if (!lines || !header) return 0;
        double total = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(c.args[1]); ++i)
            if (!Blank(lines[i])) total += Get<double>(lines[i], ML::kValue);
        Put<double>(header, MH::kTotalValue, total);
        return 1;
    });
    sim::SetBehaviour(52331, [](Call& c) -> uint32_t {
        uint8_t* header = Ptr<uint8_t>(c.args[0]);
        auto** lines = Ptr<uint8_t*>(c.args[2]);
        if (!lines || !header) return 0;
        int32_t n = 0;
        for (int32_t i = 0; i < static_cast<int32_t>(c.args[3]); ++i) n += Blank(lines[i]) ? 0 : 1;
        Put<int32_t>(header, MH::kLineCount, n);
        return 1;
    });
    sim::SetBehaviour(52328, [](Call& c) -> uint32_t {
        auto*** backup = Ptr<uint8_t**>(c.args[0]);
        auto* companion = Ptr<int32_t>(c.args[1]);
        const int32_t* count = Ptr<int32_t>(c.args[2]);
        const auto* table = Ptr<sim::Descriptor>(c.args[4]);
        if (!backup || !count || !table) return 0;
        const int32_t entries = std::max(*count, 0);
        const std::size_t size = table->recordSize > 0 ? static_cast<std::size_t>(table->recordSize) : 1;
        auto** array = reinterpret_cast<uint8_t**>(sim::AllocGuarded(sizeof(uint8_t*) * std::max(entries, 1)));
        Backup b;
        for (int32_t i = 0; i < entries; ++i) b.lines.push_back(array[i] = sim::AllocGuarded(size));
        Backups[array] = b;
        *backup = array;
        if (companion) *companion = entries;
        return 1;
    });
    sim::SetBehaviour(52327, [this](Call& c) -> uint32_t {
        auto*** backup = Ptr<uint8_t**>(c.args[0]);
        if (!backup || !*backup) return 0;
        std::string report;
        if (!sim::AllGuardsIntact(&report)) seen_.faults.push_back("host memory written outside its bounds: " + report);
        auto found = Backups.find(*backup);
        if (found != Backups.end()) {
            for (uint8_t* line : found->second.lines) sim::FreeGuarded(line);
            Backups.erase(found);
        }
        sim::FreeGuarded(reinterpret_cast<uint8_t*>(*backup));
        *backup = nullptr;
        if (auto* companion = Ptr<int32_t>(c.args[1])) *companion = 0;
        return 1;
    });
    sim::SetBehaviour(52329, [this](Call& c) -> uint32_t {
        ++seen_.postings;
        Post(Ptr<uint8_t*>(c.args[0]), static_cast<int32_t>(c.args[1]));
        return 1;
    });
    for (uint32_t ordinal : {52064u, 33197u, 52034u}) sim::SetBehaviour(ordinal, ack);

    // ---- Messages ----
    sim::SetBehaviour(52028, [this](Call& c) -> uint32_t {
        const std::string title = term::RenderInline(c.texts[0]);
        const uint32_t flags = c.args[2];
        if (flags & 0x200) {  // a passing notice, no button
            term::OutWrapped("  (" + title + ": " + term::RenderInline(c.texts[1]) + ")", 4);
            return 1;
        }
        seen_.messages.push_back(Message{52028, title, term::RenderInline(c.texts[1]), flags});
        term::Box(title, term::RenderMarkup(c.texts[1]));
        return 1;
    });
    sim::SetBehaviour(52029, [this](Call& c) -> uint32_t {
        const std::string title = term::RenderInline(c.texts[0]);
        seen_.messages.push_back(Message{52029, title, term::RenderInline(c.texts[2]), c.args[2]});
        term::Box(title, term::RenderMarkup(c.texts[2]));
        return 1;
    });
    sim::SetBehaviour(52030, [this](Call& c) -> uint32_t {
        seen_.messages.push_back(Message{52030, "", term::RenderInline(c.texts[0]), 0});
        term::Box("", term::RenderMarkup(c.texts[0]));
        return 1;
    });
    // The notice box has a "do not show again" box, ticked; it leaves 1 in the cell.
    sim::SetBehaviour(52023, [this](Call& c) -> uint32_t {
        ++seen_.notices;
        std::vector<term::Line> lines = term::RenderMarkup(c.texts[0]);
        lines.push_back(term::Line{"", false});
        lines.push_back(term::Line{"[x] Nie pokazuj więcej", false});
        term::Box("", lines);
        if (auto* cell = Ptr<int32_t>(c.args[1])) *cell = 1;
        return 1;
    });
    sim::SetBoxHandler([this](const sim::Box& box) {
        std::vector<term::Line> lines;
        std::string text = term::Cp1250ToUtf8(box.text);
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(term::Line{text.substr(start, end == std::string::npos ? std::string::npos : end - start), false});
            if (end == std::string::npos) break;
            start = end + 1;
        }
        lines.push_back(term::Line{"", false});
        lines.push_back(term::Line{"<Przerwij>  <Ponów próbę>  <Ignoruj>", true});
        term::Box(term::Cp1250ToUtf8(box.title), lines);
        return answers_.BoxAnswer();
    });

    // ---- Command, mode word, dialog ----
    sim::SetBehaviour(52081, [this](Call& c) -> uint32_t {
        const uint8_t* record = Ptr<const uint8_t>(c.args[0]);
        if (!record) return 0;
        Command command;
        if (const char* caption = Ptr<const char>(Get<uint32_t>(record, 4))) command.caption = caption;
        command.id = Get<uint16_t>(record, 8);
        command.handler = reinterpret_cast<int32_t(__cdecl*)()>(static_cast<uintptr_t>(Get<uint32_t>(record, 12)));
        command_ = command;
        term::Out(term::Wrap("  The host added the command \"" + term::RenderInline(command.caption) + "\" (" +
                                 std::to_string(command.id) + ") to its menu.",
                             4) +
                  "\n");
        return 1;
    });
    sim::SetBehaviour(52082, [this](Call& c) -> uint32_t {
        if (!command_ || command_->id != (c.args[0] & 0xFFFF)) return 0;
        term::OutWrapped("  The host removed the command \"" + term::RenderInline(command_->caption) + "\".", 4);
        command_.reset();
        return 1;
    });
    sim::SetBehaviour(32300, [this](Call&) { return modeWord_; });
    sim::SetBehaviour(32408, [this](Call& c) -> uint32_t {
        if (c.args[1])
            modeWord_ |= c.args[0];
        else
            modeWord_ &= ~c.args[0];
        return 1;
    });
    // The dialog: the input field is entered first (its callback with the focus
    // code), the user ends it with a button, and the button gets the focus
    // code too; the button's identifier is the dialog's result.
    sim::SetBehaviour(52026, [this](Call& c) -> uint32_t {
        ++seen_.dialogs;
        std::optional<std::vector<DialogRecord>> records = ParseTemplate(Ptr<const uint8_t>(c.args[0]));
        if (!records) {
            seen_.faults.push_back("the host could not read the dialog template");
            term::Out("  The host cannot read the dialog template.\n");
            return 0;
        }
        auto callback = reinterpret_cast<int32_t(__stdcall*)(uint32_t, uint32_t)>(static_cast<uintptr_t>(c.args[3]));
        DialogRun run;
        run.records = *records;
        const DialogRecord* field = nullptr;
        for (std::size_t k = 1; k < run.records.size(); ++k) {
            const DialogRecord& r = run.records[k];
            if (IsButton(r) && r.w[3] == kEnterKey) run.okId = r.w[1];
            if (IsButton(r) && r.w[3] == kEscKey) run.cancelId = r.w[1];
            if (!IsButton(r) && !IsLabel(r) && !field) field = &r;
        }
        DialogRun* outer = dialog_;
        dialog_ = &run;
        if (callback && field) callback(field->w[1], kFocusCode);
        if (run.button == 0) {
            static const int16_t kNoFlags[kGroupCount] = {};
            if (!run.drawn) DrawDialog(kNoFlags, field ? field->w[1] : 0);
            term::Out("  (the plug-in did not open the group field)\n");
            for (;;) {
                const std::optional<std::string> line = answers_.Line("  ok or cancel> ");
                const std::string answer = line ? Lower(term::Trim(*line)) : std::string("cancel");
                if (answer == "ok") run.button = run.okId;
                if (answer == "cancel" || answer == "anuluj") run.button = run.cancelId;
                if (run.button) break;
                term::Out("  Please type ok or cancel.\n");
            }
        }
        if (callback) callback(run.button, kFocusCode);
        dialog_ = outer;
        seen_.lastDialogOk = run.button == run.okId;
        term::Out(std::string("  The dialog closed with ") + (run.button == run.okId ? "OK" : "Anuluj") + ".\n");
        return run.button;
    });
    sim::SetBehaviour(52083, [this](Call& c) -> uint32_t {
        auto* flags = Ptr<int16_t>(c.args[0]);
        if (!dialog_ || !flags) return 0;
        liveFlags_ = flags;
        if (c.args[2] == 1) {
            ++seen_.groupFieldEdits;
            if (!dialog_->drawn) DrawDialog(flags, c.args[1]);
            RunGroupField(flags, c.args[1]);
        } else {
            ShowGroupField(flags);
        }
        return 1;
    });
}

}  // namespace host
