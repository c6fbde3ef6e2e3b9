// Simulated host document lines: the document handed to the Tspr_dok handler,
// the line backup (52328, 52327), the further processing of an approval
// (52470) with scripted changes, and the pair 52330/52331.
#include <algorithm>
#include <cstring>
#include <map>

#include "internal.h"
#include "simhost/lines.h"

namespace sim {
namespace {

// Keeps one simulated document and the line backups made for it, and records what the calls around
// them did. LinesDefault numbers each call by ordinal and passes it on: Allocate and GiveBack pair
// up through LiveBackups, while Run and PairFirst first record a Seen and then apply the scripted
// changes that carry their call number. Edits reach lines only when the caller passes the
// document's own array. Departures from the backup protocol are added to Faults as text and do not
// stop the run. The state is shared by the whole process and lasts until ResetLines.
Document Doc;
// DropDocument frees from this list rather than through Doc.lines, so a line pointer overwritten
// during a call cannot change what gets freed.
std::vector<uint8_t*> DocBlocks;  // every guarded block of the document

struct Backup {
    std::vector<uint8_t*> entries;
    uint32_t token;
};
// The entry pointers are copied here because the array itself is in the caller's hands. Freeing
// relies on this copy and not on what the array holds when it comes back.
std::map<uint8_t**, Backup> LiveBackups;  // the array handed out -> its entries
bool BackupFails = false;
int HandedOut = 0;
int GivenBack = 0;
// ResetLines leaves this counter alone, so a token handed out before a reset does not match a
// backup made after it.
uint32_t NextToken = 0x5AFE0001;
std::vector<std::string> Faults;

struct Edit {
    uint32_t ordinal;
    int call;
    int32_t line;
    size_t offset;
    std::vector<uint8_t> bytes;
};
std::vector<Edit> Edits;
std::multimap<int, int32_t> CountChanges;  // 52470 call -> new count
std::map<uint32_t, int> CallsSoFar;        // ordinal -> calls seen since Reset
std::vector<Seen> SeenLog;

// A block's guards are no longer checked once it is freed: look at all of them first.
void CheckGuardsBefore(const char* what) {
    // The check covers every live guarded block, so the report can concern a block that belongs to
    // neither the document nor the backup.
    std::string report;
    if (!AllGuardsIntact(&report)) Faults.push_back(std::string("guard bytes broken before ") + what + ": " + report);
}

void DropDocument() {
    for (uint8_t* block : DocBlocks) FreeGuarded(block);
    DocBlocks.clear();
    Doc = Document{};
}

// The array is freed through the map key, so the erase has to come last; it also invalidates the
// iterator.
void DropBackup(std::map<uint8_t**, Backup>::iterator found) {
    for (uint8_t* entry : found->second.entries) FreeGuarded(entry);
    FreeGuarded(reinterpret_cast<uint8_t*>(found->first));
    LiveBackups.erase(found);
}

uint8_t* HeaderRecord() {
    Descriptor* header = Table(44);
    return header ? header->current : nullptr;
}

uint16_t HeaderFlags() {
    const uint8_t* header = HeaderRecord();
    uint16_t word = 0;
    // The flag word starts at the odd offset 403, so it is copied bytewise instead of being read
    // through a 16-bit pointer. Without table 44 the result is 0.
    if (header) std::memcpy(&word, header + kHeaderFlagWord, sizeof word);
    return word;
}

Seen Look(uint32_t ordinal, uint8_t** lines, int32_t count) {
    Seen seen;
    seen.ordinal = ordinal;
    seen.count = count;
    seen.headerFlags = HeaderFlags();
    // A foreign array, such as a backup, is not read: the Seen then holds the count and flags but
    // no lines.
    if (lines && lines == Doc.lines) {
        // The count comes from the caller and may exceed the buffers that exist. With a count of 7
        // and a capacity of 5, five lines are copied; a negative count copies none. Each copy has
        // the full lineBytes, zero bytes included.
        const int32_t shown = std::min(count, Doc.capacity);
        for (int32_t i = 0; i < shown; ++i)
            seen.lines.emplace_back(reinterpret_cast<const char*>(Doc.lines[i]), Doc.lineBytes);
    }
    return seen;
}

// The scripted changes of this call of ordinal, on the document's lines or the header.
void ApplyEdits(uint32_t ordinal, int call, uint8_t** lines) {
    // Several edits may belong to the same call; they run in the order they were scripted, so a
    // later one overwrites an earlier one where they overlap.
    for (const Edit& edit : Edits) {
        if (edit.ordinal != ordinal || edit.call != call) continue;
        uint8_t* target = nullptr;
        size_t size = 0;
        if (edit.line == kHeaderLine) {
            target = HeaderRecord();
            size = Table(44) && Table(44)->recordSize > 0 ? static_cast<size_t>(Table(44)->recordSize) : 0;
        } else if (lines && lines == Doc.lines && edit.line >= 0 && edit.line < Doc.capacity) {
            target = Doc.lines[edit.line];
            size = Doc.lineBytes;
        }
        // An edit that does not fit is dropped whole, never cut. In a line of 515 bytes, 2 bytes
        // at offset 513 are written, but at offset 514 nothing is.
        if (target && edit.offset + edit.bytes.size() <= size)
            std::memcpy(target + edit.offset, edit.bytes.data(), edit.bytes.size());
    }
}

uint32_t Allocate(Call& call) {
    auto*** pointer = reinterpret_cast<uint8_t***>(call.args[0]);
    auto* companion = reinterpret_cast<int32_t*>(call.args[1]);
    const auto* count = reinterpret_cast<const int32_t*>(call.args[2]);
    const auto* lineTable = reinterpret_cast<const Descriptor*>(call.args[4]);
    if (!pointer || !companion) {
        Faults.push_back("52328 without the address of the pointer or of the companion value");
        return 0;
    }
    if (*pointer) Faults.push_back("52328 with a backup pointer that is not null");
    if (*companion != 0) Faults.push_back("52328 with a companion value that is not 0");
    // This comes after the checks above, so a scripted failure still reports uncleared arguments.
    // The pointer and companion stay as the caller passed them.
    if (BackupFails) return 0;

    // The larger of count and capacity decides: a count of 3 with room for 5 gives 5 entries. The
    // 0 turns a negative count into an empty array.
    const int32_t lines = std::max({count ? *count : 0, Doc.capacity, 0});
    const size_t recordBytes = lineTable && lineTable->recordSize > 0 ? static_cast<size_t>(lineTable->recordSize) : 0;
    auto** array = reinterpret_cast<uint8_t**>(AllocGuarded(sizeof(uint8_t*) * static_cast<size_t>(lines)));
    Backup backup{{}, NextToken++};
    for (int32_t i = 0; i < lines; ++i) {
        array[i] = AllocGuarded(recordBytes, kBackupFill);
        backup.entries.push_back(array[i]);
    }
    LiveBackups[array] = std::move(backup);
    *pointer = array;
    *companion = static_cast<int32_t>(LiveBackups[array].token);
    ++HandedOut;
    return 1;
}

uint32_t GiveBack(Call& call) {
    auto*** pointer = reinterpret_cast<uint8_t***>(call.args[0]);
    const auto* companion = reinterpret_cast<const int32_t*>(call.args[1]);
    if (!pointer) {
        Faults.push_back("52327 without the address of the backup pointer");
        return 0;
    }
    auto found = LiveBackups.find(*pointer);
    if (found == LiveBackups.end()) {
        Faults.push_back("52327 with a backup that 52328 did not hand out (or gave back already)");
        return 0;
    }
    // A wrong companion is only noted; the backup is still taken back and counted. The comparison
    // needs the map entry, so it must precede DropBackup.
    if (!companion || static_cast<uint32_t>(*companion) != found->second.token)
        Faults.push_back("52327 with a companion value other than the one 52328 gave");
    CheckGuardsBefore("52327 took the backup back");
    DropBackup(found);
    *pointer = nullptr;
    ++GivenBack;
    return 1;
}

uint32_t Run(Call& call, int index) {
    auto** lines = reinterpret_cast<uint8_t**>(call.args[2]);
    auto* count = reinterpret_cast<int32_t*>(call.args[3]);
    // The record is taken before any change, so it shows the state the caller left.
    SeenLog.push_back(Look(52470, lines, count ? *count : 0));
    // Changes scripted for the same call come in insertion order, so the last one decides the
    // count.
    auto changes = CountChanges.equal_range(index);
    for (auto it = changes.first; it != changes.second; ++it)
        if (count) *count = it->second;
    ApplyEdits(52470, index, lines);
    return ScriptedResult(call.ordinal);
}

uint32_t PairFirst(Call& call, int index) {
    auto** lines = reinterpret_cast<uint8_t**>(call.args[0]);
    // The count arrives here by value, so ScriptCount has no effect on this entry.
    SeenLog.push_back(Look(52330, lines, static_cast<int32_t>(call.args[1])));
    ApplyEdits(52330, index, lines);
    return ScriptedResult(call.ordinal);
}

}  // namespace

Document NewDocument(int32_t count, int32_t capacity, int16_t recordSize, size_t lineBytes) {
    // The check must run before DropDocument, because freed blocks are no longer watched.
    if (!DocBlocks.empty()) CheckGuardsBefore("the document was replaced");
    DropDocument();
    // NewDocument(3) leaves capacity at 0, which is raised to 3, with lines of 515 bytes. A
    // negative count ends with capacity 0, yet the count block still receives the negative number.
    if (capacity < count) capacity = count;
    if (capacity < 0) capacity = 0;
    if (lineBytes == 0) lineBytes = recordSize > 0 ? static_cast<size_t>(recordSize) : 1;

    auto* countBlock = AllocGuarded(sizeof(int32_t));
    std::memcpy(countBlock, &count, sizeof count);
    auto* array = AllocGuarded(sizeof(uint8_t*) * static_cast<size_t>(capacity));
    auto* descriptor = AllocGuarded(sizeof(Descriptor));
    DocBlocks = {countBlock, array, descriptor};

    Doc.count = reinterpret_cast<int32_t*>(countBlock);
    Doc.lines = reinterpret_cast<uint8_t**>(array);
    Doc.lineTable = reinterpret_cast<Descriptor*>(descriptor);
    Doc.lineTable->recordSize = recordSize;
    Doc.capacity = capacity;
    Doc.lineBytes = lineBytes;
    for (int32_t i = 0; i < capacity; ++i) {
        Doc.lines[i] = AllocGuarded(lineBytes);
        DocBlocks.push_back(Doc.lines[i]);
    }
    // The copy shares the pointers with Doc, so they are valid only until the next NewDocument or
    // reset.
    return Doc;
}

Document CurrentDocument() { return Doc; }

void FailBackup(bool fail) { BackupFails = fail; }
int BackupsHandedOut() { return HandedOut; }
int BackupsGivenBack() { return GivenBack; }
std::vector<std::string> BackupFaults() { return Faults; }

void ScriptEdit(uint32_t ordinal, int call, int32_t line, size_t offset, std::vector<uint8_t> bytes) {
    Edits.push_back(Edit{ordinal, call, line, offset, std::move(bytes)});
}

void ScriptCount(int call, int32_t count) { CountChanges.emplace(call, count); }

std::vector<Seen> LinesSeen() { return SeenLog; }
void ClearLinesSeen() { SeenLog.clear(); }

namespace detail {

// Backups still out are freed here without a guard check and without counting as given back.
void ResetLines() {
    while (!LiveBackups.empty()) DropBackup(LiveBackups.begin());
    DropDocument();
    BackupFails = false;
    HandedOut = 0;
    GivenBack = 0;
    Faults.clear();
    Edits.clear();
    CountChanges.clear();
    CallsSoFar.clear();
    SeenLog.clear();
}

uint32_t LinesDefault(Call& call) {
    // The first call of an ordinal gets index 0. The counter moves only when a call reaches this
    // function, and scripted edits are matched against that number.
    const int index = CallsSoFar[call.ordinal]++;
    switch (call.ordinal) {
        case 52328:
            return Allocate(call);
        case 52327:
            return GiveBack(call);
        case 52470:
            return Run(call, index);
        case 52330:
            return PairFirst(call, index);
        default:  // 52331, 52064: logged only
            return ScriptedResult(call.ordinal);
    }
}

}  // namespace detail
}  // namespace sim
