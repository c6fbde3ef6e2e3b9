// The journal of replaced warehouse modes: the saved modes, their matching, the free slots and the order of its writes and flushes.
//
// It is kept in the lock file after the lock's own header and holder line,
// one line per saved mode (their bytes: lock_file.h; its file access:
// journal_file.h; the other places' lock files it searches at set-up:
// journal_places.h), so that whoever takes the lock next finds what the last
// holder left. It words nothing and logs nothing: it returns what it found
// (journal.h), which journal_words.h tells the user.
//
// The override writes a warehouse's line, and flushes it, after reading the
// record and before storing mode 2 in it; a give-back marks the line given
// back. A restore that gave every line its mode back follows its lines with
// a stamp of the warehouse file (its size and last-write time after the
// flush): while the file stays so, those lines say every record's own mode,
// and the next override marks them still to be given back in one write and
// one flush before it writes the first record, and writes a line of its own
// only for a record unlike its line. Two flushes an approval, whatever the
// number of warehouses. The file is never cut after an approval: a line marked given back
// says that nothing is left of it, and its slot takes a later line (one
// write over it, so a crash leaves one true line or the other). The file is
// written anew only after damage, over the earlier version's, or when empty. A holder gives back what is still to be given back for its own data
// (lines of other data are left as they are for their owner), finding each
// record by its fingerprint wherever it stands now. A journal beside the data
// is theirs whatever its tag; elsewhere only lines with this data's tag are.
//
// Nothing is lost in silence: a cut header, a cut or damaged line, a line for
// a record that cannot be found are damage; the file is then copied aside
// with its time, every warehouse that may have been left at mode 2 is named
// with what to do, and what cannot be settled stays in the journal, named
// again at each start and approval until it is.
#include "approval/journal.h"

#include <cstdio>
#include <cstring>

#include "approval/damage_copy.h"
#include "approval/data_notes.h"
#include "approval/data_set.h"
#include "approval/fnv.h"
#include "approval/holder.h"
#include "approval/journal_file.h"
#include "approval/journal_places.h"
#include "approval/lock_file.h"
#include "approval/lock_place.h"
#include "approval/other_lock_files.h"
#include "approval/restored_note.h"
#include "hostbind/host_records.h"

namespace {

// ---- State ----
enum class Kind { Empty, Ours, Earlier, NotAJournal, Unreadable };
enum : uint8_t { kNone, kPending, kDone };
enum class Origin : uint8_t { File, ThisApproval, Earlier };

// A saved mode and where it stands.
struct SavedMode {
    int16_t mode;
    bool modeKnown;
    uint8_t state;
    Origin origin;
    uint8_t position;   // where the record stood when its mode was saved
    bool byPosition;    // the earlier version's value: no fingerprint
    bool matched;       // the running give-back found its record
    bool gaveBack;      // the running give-back wrote its mode back, at foundAt
    uint8_t foundAt;
    bool unmarked;      // settled, its line not yet marked given back
    uint32_t fingerprint;
    DWORD line;         // offset of its line in the lock file; 0: none
    bool armed = false; // marked still to be given back on the stamp's word, its record not yet read
    // Its line in another place's lock file (other_lock_files.h), read
    // at set-up: marked there once this lock file holds it or it is settled.
    int8_t place = -1;  // the other place; -1: none
    DWORD placeLine = 0;
    bool earlierForm = false;  // that line is 1.0.0's, marked by its state byte alone
    // Nothing says whose data it is (a line of 1.0.0 outside the data folder,
    // or with no data tag): given back only to a record at mode 2 with its
    // fingerprint, else left where it is and named at each start.
    bool anyData = false;
    uint32_t foreignTag = 0;  // a line of any data: the tag it carries
    // A line of other data that may still exist: never given back here; a
    // record of these data at mode 2 with its fingerprint is named.
    bool watch = false;
    int8_t set = -1;  // its other data (ForeignSets); -1: none
};
constexpr int kMaxSaved = 512;
SavedMode SavedWarehouseModes[kMaxSaved] = {};
int SavedCount = 0;

// The lock file as the holder found it (its line ends put back, when an
// editor turned them into LF: room for one CR a line).
char Text[kLongestJournal + kLongestJournal / kEarlierLineLength + 2] = {};
DWORD TextSize = 0;
Kind FileKind = Kind::Empty;
bool Writable = false;
bool Broken = false;       // a write of the journal failed while the lock is held
DWORD JournalEnd = 0;      // where the next line goes
char LeftBy[kHolderLength] = {};  // the holder line the last holder left, UTF-8

// Lines of other data, kept for their owner: offsets into Text.
DWORD Foreign[kLongestJournal / kLineLength] = {};
int ForeignCount = 0;

// Slots of lines given back, in the order they stand in the file: the
// override writes its lines there before it lengthens the file.
DWORD FreeSlots[kLongestJournal / kLineLength] = {};
int FreeCount = 0;
int FreeNext = 0;
// The file as read must be written anew before an override: damage, a header
// of another version, lines that stand nowhere yet.
bool NeedsRewrite = false;
// The holder's line the last holder left when it left lines to give back
// (UTF-8, blanks trimmed); kept until the next holder reads the journal.
char LeftByPending[kHolderLength] = {};

// The stamp that the last restore left after its lines (lock_file.h): while
// the warehouse file is as it was, those lines say every record's own mode.
// StampAt 0: none found.
DWORD StampAt = 0;
Stamp LastStamp = {};
bool ArmOnFirstLine = false;

// Damage found when the journal was read.
bool CutHeader = false;
int DamagedLines = 0;
int MissingLines = 0;    // lines the count names that the file no longer holds
int RepeatedLines = 0;   // pending lines that repeat another one byte for byte
bool BadCount = false;   // the holder's line has a count whose check fails
// The line count the file gave (-1: none, an earlier version wrote the
// holder's line), and the one it gives now, after this holder's writes.
int CountRead = -1;
DWORD LinesCounted = 0;
bool CopyKept = false;
char CopyShown[1024] = {};

// What the running give-back walk saw, by position.
constexpr int kObserved = 256;
bool AtTwo[kObserved] = {};
bool GivenBackHere[kObserved] = {};
uint32_t FingerprintAt[kObserved] = {};

// The give-back walks work on the earlier version's value alone.
bool EarlierWalk = false;
// The running give-back walk gives back what an earlier approval left
// (GiveBackBegins), not this approval's modes.
bool WalkRecovers = false;

// Told once per load.
bool ForeignTold = false;
bool HeldBackTold = false;
// Why the override may not run, or ran in part only, in this holder's approval.
NoOverride Refused = NoOverride::None;

// The other places' lock files are read at set-up (JournalLookEverywhere,
// journal_places.h).
bool LookEverywhere = false;

// Lines of other data in this lock file, by their data (at set-up): whether
// those data are still where their note says.
struct ForeignSet {
    uint32_t tag;
    DataAt at;
    char file[260];  // the noted warehouse file, system code page
};
constexpr int kForeignSets = kOtherDataSets;
ForeignSet ForeignSets[kForeignSets] = {};
int ForeignSetCount = 0;

uint32_t RestoreHash(const DataFileState& state, const char* lines, DWORD count) {
    const DWORD words[4] = {state.sizeLow, state.sizeHigh, state.lastWrite.dwLowDateTime,
                            state.lastWrite.dwHighDateTime};
    return Fnv(Fnv(kFnvBasis, words, sizeof words), lines, count * kLineLength);
}

// Whether the file system tells every write apart by its time: FAT keeps
// 2 seconds, exFAT 10 ms, some network servers whole seconds; a time on a
// whole 10 ms is taken for one of those.
bool FineTimes(const DataFileState& state) {
    const uint64_t time = (static_cast<uint64_t>(state.lastWrite.dwHighDateTime) << 32) | state.lastWrite.dwLowDateTime;
    return time % 100000 != 0;
}

// A saved mode's line: the data it belongs to, where its record stood, its
// mode and fingerprint, and state.
void RenderLine(char* line, const SavedMode& saved, char state) {
    PutJournalLine(line, {saved.anyData ? saved.foreignTag : DataSetTag(), saved.position, saved.mode, saved.modeKnown,
                          saved.fingerprint, state});
}

// A journal line written at its offset; one past the counted lines raises
// the count after it. Both go to the disk with the flush that follows them,
// before the record's mode 2: a power cut leaves the line without the count
// (a line past the count, read as any other) or the count without the line
// (a line missing, told as damage), never a count that hides a line.
bool WriteJournalLine(DWORD at, const char* line) {
    if (!WriteLockFile(at, line, kLineLength)) return false;
    const DWORD lines = (at - kJournalStart) / kLineLength + 1;
    if (lines <= LinesCounted) return true;
    char field[kLineCountLength];
    PutLineCount(field, lines);
    if (!WriteLockFile(kLockHeaderLength + kLineCountAt, field, kLineCountLength)) return false;
    LinesCounted = lines;
    return true;
}

// A warehouse named in what the journal returns, with its saved mode when saved is given.
void Add(WarehouseList* list, int position, const SavedMode* saved) {
    if (list->count++ >= kListedWarehouses) return;
    list->listed[list->count - 1] = {static_cast<int16_t>(position), saved ? saved->mode : int16_t{0}, saved != nullptr,
                                     saved && saved->modeKnown};
}

WarehouseList Unprovable = {};  // lines nobody can show to be these data's
WarehouseList PlaceReadOnly[kOtherLockFiles] = {};  // lines of another place's file that cannot be written
// Pending lines of a read-only lock file that are not given back, since no
// note could say that they were (RestoredNoteWritable).
WarehouseList HeldBack = {};
// A lock file that is no journal of this version: the warehouses at mode 2
// that a walk giving nothing back saw (JournalWantsLook), once per load.
WarehouseList UnusableAtTwo = {};
bool UnusableLooked = false;
bool UnusableLookDone = false;

SavedMode* Take(const SavedMode& saved) {
    if (SavedCount >= kMaxSaved) return nullptr;
    SavedWarehouseModes[SavedCount] = saved;
    return &SavedWarehouseModes[SavedCount++];
}

// A line of another place's file: taken, unless that file cannot be written,
// where it could never be marked given back and would be given back again at
// every start, over modes set since: such a line is named instead.
void TakeFromPlace(const SavedMode& saved) {
    if (OtherLockFileWritable(saved.place)) {
        Take(saved);
        return;
    }
    Add(&PlaceReadOnly[saved.place], saved.position, &saved);
}

void NoteDamage(int place) {
    if (place < 0)
        ++DamagedLines;
    else
        NotePlaceDamage(place);
}

// One line of this version; length may be short (a line cut at the end).
// place: the other place whose file text is (-1: the lock file itself).
void TakeLine(const char* text, DWORD offset, DWORD length, int place = -1) {
    const char* line = text + offset;
    JournalLine read = {};
    const LineKind kind = ReadJournalLine(line, length, DataSetTag(), &read);
    if (kind == LineKind::Damaged) {
        NoteDamage(place);
        return;
    }
    if (kind != LineKind::StillToGiveBack) {
        if (place < 0 && kind == LineKind::Stamp) {
            StampAt = offset;
            LastStamp = StampOf(read);
        }
        if (place < 0) FreeSlots[FreeCount++] = offset;
        return;
    }
    const uint32_t tag = read.tag, fingerprint = read.fingerprint;
    const int16_t mode = read.mode;
    const bool modeKnown = read.modeKnown;
    const int position = read.position;
    const bool beside = place < 0 ? LockBesideTheData() : OtherLockFileBesideTheData(place);
    SavedMode saved = {mode, modeKnown, kPending, Origin::File, static_cast<uint8_t>(position),
                       false, false, false, 0, false, fingerprint, place < 0 ? offset : 0};
    saved.place = static_cast<int8_t>(place);
    saved.placeLine = place < 0 ? 0 : offset;
    // With no data tag, at set-up, where these data are known: any data's.
    saved.anyData = !beside && tag == 0 && DataSetTag() != 0 && LookEverywhere;
    if (place >= 0 && (beside || tag == DataSetTag() || saved.anyData)) {
        // Another place's line of these data: taken; others' are left there as they are.
        NotePlacePending(place);
        if (tag != 0 || DataSetTag() != 0) TakeFromPlace(saved);
        return;
    }
    if (place >= 0) return;
    if (saved.anyData) {
        if (!Take(saved)) Foreign[ForeignCount++] = offset;
        return;
    }
    if (!beside && (tag != DataSetTag() || tag == 0)) {
        // Another data set's, or (with no data tag to go by) nobody can say whose.
        Foreign[ForeignCount++] = offset;
        if (tag == 0 && DataSetTag() == 0) {
            const SavedMode unprovable = {mode, modeKnown, kPending, Origin::File,
                                          static_cast<uint8_t>(position), false, false, false, 0, false, 0, 0};
            Add(&Unprovable, position, &unprovable);
        }
        return;
    }
    // A line that repeats a pending one byte for byte was copied, not written
    // by an override (which writes one line per record it switches): its
    // warehouse gets its mode once, and the repeat is damage.
    for (int i = 0; i < SavedCount; ++i) {
        const SavedMode& other = SavedWarehouseModes[i];
        if (other.origin == Origin::File && other.line != 0 && std::memcmp(Text + other.line, line, kCheckedLength) == 0) {
            ++RepeatedLines;
            return;
        }
    }
    if (!Take(saved)) Foreign[ForeignCount++] = offset;  // beyond what can be held: kept as it is
}

// A line of the earlier version's lock file: PP MMMM FFFFFFFF CCCCCCCC S.
// Its data are known only when the file lies beside them; elsewhere it may be
// any data's.
void TakeEarlierLine(const char* text, DWORD offset, DWORD length, int place = -1) {
    JournalLine read = {};
    const LineKind kind = ReadEarlierLine(text + offset, length, &read);
    if (kind == LineKind::Damaged) {
        NoteDamage(place);
        return;
    }
    if (kind == LineKind::GivenBack) return;
    SavedMode saved = {read.mode, true, kPending, Origin::File, static_cast<uint8_t>(read.position), false,
                       false, false, 0, false, read.fingerprint, 0};
    saved.place = static_cast<int8_t>(place);
    saved.placeLine = place < 0 ? 0 : offset;
    saved.earlierForm = place >= 0;
    saved.anyData = !(place < 0 ? LockBesideTheData() : OtherLockFileBesideTheData(place));
    if (place < 0) {
        Take(saved);
        return;
    }
    NotePlacePending(place);
    TakeFromPlace(saved);
}

// The line count at the end of the holder's line: none when an earlier
// version wrote the line; damage when its check fails.
void ReadCount() {
    DWORD lines = 0;
    const LineCount count = ReadLineCount(Text, &lines);
    CountRead = count == LineCount::Read ? static_cast<int>(lines) : -1;
    BadCount = BadCount || count == LineCount::Bad;
}

void Classify() {
    switch (FormOf(Text, TextSize)) {
        case LockFileForm::Empty:
            FileKind = Kind::Empty;
            return;
        case LockFileForm::CutHeader:
            FileKind = Kind::Ours;
            CutHeader = true;
            return;
        case LockFileForm::NotALockFile:
            FileKind = Kind::NotAJournal;
            return;
        case LockFileForm::Earlier:
            FileKind = Kind::Earlier;
            for (DWORD at = kEarlierHeaderLength; at < TextSize; at += kEarlierLineLength)
                TakeEarlierLine(Text, at, TextSize - at < kEarlierLineLength ? TextSize - at : kEarlierLineLength);
            return;
        case LockFileForm::Current:
            break;
    }
    FileKind = Kind::Ours;
    std::memcpy(LeftBy, Text + kHolderTextAt, kHolderFieldLength);
    LeftBy[kHolderFieldLength] = '\0';
    ReadCount();
    // Every whole line is read, those past the count too (a power cut can
    // keep a line and lose its count); lines the count names that are
    // gone, a cut at a line's end included, are damage.
    const int whole = static_cast<int>((TextSize - kJournalStart) / kLineLength);
    if (CountRead > whole) MissingLines = CountRead - whole;
    for (DWORD at = kJournalStart; at < TextSize; at += kLineLength) {
        const DWORD length = TextSize - at < kLineLength ? TextSize - at : kLineLength;
        if (length < kLineLength && MissingLines > 0) break;  // the cut line is one of those missing
        TakeLine(Text, at, length);
    }
}

// Whether a line of any data still to be given back has this fingerprint: a
// record at mode 2 that it explains keeps its line, never one of mode 2.
bool ExplainedByAnyData(uint32_t fingerprint) {
    for (int i = 0; i < SavedCount; ++i) {
        const SavedMode& saved = SavedWarehouseModes[i];
        if (saved.anyData && saved.state == kPending && saved.fingerprint == fingerprint) return true;
    }
    for (int i = 0; i < ForeignCount; ++i) {
        JournalLine line = {};
        if (Foreign[i] + kLineLength <= TextSize && LineFields(Text + Foreign[i], &line) && line.tag == 0 &&
            line.fingerprint == fingerprint)
            return true;
    }
    return false;
}

// Lines kept for another data tag (not those that carry none).
bool ForeignTagged() {
    for (int i = 0; i < ForeignCount; ++i)
        if (!LineCarriesNoTag(Text + Foreign[i])) return true;
    return false;
}

// Damage in the lock file itself.
bool DamagedHere() { return CutHeader || DamagedLines > 0 || MissingLines > 0 || RepeatedLines > 0 || BadCount; }

// Damage there or in another place's file.
bool Damaged() {
    return DamagedHere() || PlacesDamaged();
}

// Marks an entry's line in another place given back: it is settled, or this
// lock file holds it now.
void MarkInPlace(SavedMode* saved) {
    if (saved->placeLine == 0 || saved->place < 0) return;
    char line[kLineLength];
    if (!saved->earlierForm) RenderLine(line, *saved, kGivenBack);
    if (MarkGivenBackInPlace(saved->place, saved->placeLine, saved->earlierForm, line)) saved->placeLine = 0;
}


// What was found wrong in the lock file itself, as it stands now.
LockDamage DamageHere() {
    return {CutHeader, BadCount, MissingLines, CountRead, DamagedLines, RepeatedLines};
}

// A lock file whose CR LF line ends an editor turned into LF: the CRs are
// put back, and it is read as it was written. Its lines' checks and its count
// still say whether anything else changed. True when the ends were put back.
bool RestoreLineEnds() {
    const DWORD size = ::PutBackLineEnds(Text, TextSize, sizeof Text);
    if (size == 0) return false;
    TextSize = size;
    return true;
}

// At set-up: the lines of other data in this lock file, by their data. Where
// those data are gone (their noted file holds no file now, or other data),
// the lines may be these data's (a data folder copied elsewhere after a
// crash): each goes back to a record of these data at mode 2 with its
// fingerprint, like a line of any data. Where they may still exist, the lines
// stay theirs; a record of these data at mode 2 that matches one is named.
void JudgeForeignLines() {
    ForeignSetCount = 0;
    int kept = 0;
    for (int i = 0; i < ForeignCount; ++i) {
        const DWORD offset = Foreign[i];
        JournalLine line = {};
        if (offset + kLineLength > TextSize || !LineFields(Text + offset, &line) || line.tag == 0 || line.position < 0) {
            Foreign[kept++] = offset;
            continue;
        }
        const uint32_t tag = line.tag;
        int set = 0;
        while (set < ForeignSetCount && ForeignSets[set].tag != tag) ++set;
        if (set == ForeignSetCount && set < kForeignSets) {
            ForeignSets[set].tag = tag;
            ForeignSets[set].at = WhereDataAre(tag, ForeignSets[set].file, sizeof ForeignSets[set].file);
            ++ForeignSetCount;
        }
        if (set == ForeignSetCount) {
            Foreign[kept++] = offset;
            continue;
        }
        SavedMode saved = {line.mode, line.modeKnown, kPending, Origin::File, static_cast<uint8_t>(line.position),
                           false, false, false, 0, false, line.fingerprint, offset};
        saved.set = static_cast<int8_t>(set);
        saved.foreignTag = tag;
        const bool gone = ForeignSets[set].at == DataAt::Gone;
        saved.anyData = gone;
        saved.watch = !gone;
        if (!Take(saved) || !gone) Foreign[kept++] = offset;
    }
    ForeignCount = kept;
    // What is said of them is said at set-up, with the data named.
    if (ForeignSetCount > 0) ForeignTold = true;
}

void KeepCopy() {
    if (CopyKept) return;
    CopyKept = KeepCopyOfLockFile(Text, TextSize, CopyShown, sizeof CopyShown);
    if (!CopyKept) std::snprintf(CopyShown, sizeof CopyShown, "%s", LockPathShown());
}

// Settled in memory; its line is marked once the walk is over and what the
// walk wrote to the warehouse file is on the disk (MarkSettled), so that a
// power cut never leaves a line marked given back before its record is.
void Settle(SavedMode* saved) {
    if (saved->state != kPending) return;
    saved->state = kDone;
    saved->unmarked = saved->line != 0 || saved->placeLine != 0;
}

// A slot given back, kept in file order so that the override fills the file
// from its start.
void AddFreeSlot(DWORD offset) {
    if (FreeCount >= static_cast<int>(sizeof FreeSlots / sizeof FreeSlots[0])) return;
    int at = FreeCount++;
    for (; at > FreeNext && FreeSlots[at - 1] > offset; --at) FreeSlots[at] = FreeSlots[at - 1];
    FreeSlots[at] = offset;
}

// Whether the stamp may take the slot: the file's end, or a line given back.
bool FreeForStamp(DWORD at) {
    if (at == JournalEnd) return true;
    for (int i = FreeNext; i < FreeCount; ++i)
        if (FreeSlots[i] == at) return true;
    return false;
}

// stamp: the walk gave each line of this approval its mode back; its lines,
// when they stand side by side, are then followed by a stamp of the warehouse
// file as it is after the flush, in the same write as their marks.
void MarkSettled(bool stamp) {
    SavedMode* marked[kMaxSaved];
    int count = 0, others = 0;
    for (int i = 0; i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        if (!saved.unmarked) continue;
        // A line that stands in another place alone is marked there, below.
        if (saved.placeLine != 0) ++others;
        if (saved.line == 0) continue;
        int at = count++;
        for (; at > 0 && marked[at - 1]->line > saved.line; --at) marked[at] = marked[at - 1];
        marked[at] = &saved;
    }
    if (count == 0 && others == 0) return;
    DataFileState state = {};
    const bool flushed = FlushWarehouseFile(&state);
    for (int i = 0; others > 0 && i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        if (!saved.unmarked) continue;
        MarkInPlace(&saved);
        if (saved.line == 0) saved.unmarked = false;
    }
    // The marks of lines side by side in one write each.
    static char run[kLongestJournal + kLineLength];
    for (int from = 0; from < count;) {
        int to = from + 1;
        while (to < count && marked[to]->line == marked[to - 1]->line + kLineLength) ++to;
        const DWORD first = marked[from]->line;
        const DWORD lines = static_cast<DWORD>(to - from);
        for (int i = from; i < to; ++i) {
            marked[i]->unmarked = false;
            RenderLine(run + (marked[i]->line - first), *marked[i], kGivenBack);
        }
        DWORD length = lines * kLineLength;
        const DWORD slot = (first - kJournalStart) / kLineLength;
        const bool stamped = stamp && from == 0 && to == count && flushed && FineTimes(state) && lines < kStampLines &&
                             slot < kStampSlots && FreeForStamp(first + length);
        if (stamped) {
            PutStampLine(run + length, DataSetTag(), {slot, lines, RestoreHash(state, run, lines)});
            length += kLineLength;
        }
        from = to;
        if (!Writable) continue;
        if (!WriteLockFile(first, run, length)) {
            Broken = true;
            continue;
        }
        if (stamped && first + length > JournalEnd) JournalEnd = first + length;
        for (DWORD k = 0; k < lines; ++k) AddFreeSlot(first + k * kLineLength);
    }
}

// A record at mode 2 at position p that may have been left there, whose own
// mode nobody knows: kept in the journal with its mode unknown, found by its
// fingerprint and named until it is no longer at mode 2 (GiveBackEnded).
void KeepUnknown(int p) {
    for (int i = 0; i < SavedCount; ++i) {
        const SavedMode& saved = SavedWarehouseModes[i];
        // An entry of the journal stays for this record already.
        if (saved.state == kPending && !saved.anyData && !saved.watch &&
            (saved.matched ? saved.foundAt == p : saved.position == p))
            return;
    }
    if (p < kSavedModeCount)
        Take(SavedMode{0, false, kPending, Origin::File, static_cast<uint8_t>(p), false, false, false, 0, false,
                       FingerprintAt[p], 0});
}

void ForgetWalk() {
    std::memset(AtTwo, 0, sizeof AtTwo);
    std::memset(GivenBackHere, 0, sizeof GivenBackHere);
    for (int i = 0; i < SavedCount; ++i) {
        SavedWarehouseModes[i].matched = false;
        SavedWarehouseModes[i].gaveBack = false;
    }
}

// Whether an entry is one that the running give-back walk gives back: the
// earlier version's value, what an earlier approval left, or this approval's.
bool InWalk(const SavedMode& saved) {
    return EarlierWalk ? saved.origin == Origin::Earlier : (saved.origin == Origin::ThisApproval) != WalkRecovers;
}

int PendingCount() {
    int pending = 0;
    for (int i = 0; i < SavedCount; ++i) pending += SavedWarehouseModes[i].state == kPending;
    return pending;
}

// When the warehouse file is as the last restore left it, that restore's
// lines say every record's own mode: they are marked still to be given back,
// in one write and one flush before the override's first write of a record,
// and the walk writes a line of its own only for a record that differs from
// its line. Returns false when that write failed.
bool ArmStampedLines() {
    if (StampAt == 0 || SavedCount > 0) return true;
    const DWORD first = kJournalStart + LastStamp.firstSlot * kLineLength;
    const DWORD count = LastStamp.lines;
    DataFileState state = {};
    // (an approval saves at most kSavedModeCount modes, so no stamp of its covers more)
    if (count == 0 || count > kSavedModeCount || first + count * kLineLength > TextSize || !ReadDataFileState(&state) ||
        !FineTimes(state) ||
        RestoreHash(state, Text + first, count) != LastStamp.hash)
        return true;
    static char lines[kMaxSaved * kLineLength];
    SavedMode armed[kSavedModeCount];
    for (DWORD i = 0; i < count; ++i) {
        JournalLine line = {};
        if (!LineFields(Text + first + i * kLineLength, &line) || line.tag != DataSetTag() || line.position < 0 ||
            !line.modeKnown || line.state != kGivenBack)
            return true;
        armed[i] = {line.mode, true, kPending, Origin::ThisApproval, static_cast<uint8_t>(line.position),
                    false, false, false, 0, false, line.fingerprint, first + i * kLineLength, true};
        RenderLine(lines + i * kLineLength, armed[i], kStillToGiveBack);
    }
    if (!WriteLockFile(first, lines, count * kLineLength) || !FlushLockFile()) {
        Broken = true;
        Refused = NoOverride::JournalNotWritten;
        return false;
    }
    for (DWORD i = 0; i < count; ++i) Take(armed[i]);
    // Their slots are no longer free.
    int kept = 0;
    for (int i = 0; i < FreeCount; ++i)
        if (FreeSlots[i] < first || FreeSlots[i] >= first + count * kLineLength) FreeSlots[kept++] = FreeSlots[i];
    FreeCount = kept;
    return true;
}

// ---- The note of what a read-only lock file gave back (restored_note.h) ----

// Settles the pending lines that the note says were given back; whether any.
bool ApplyNote() {
    static char lines[kLongestJournal];
    DWORD length = 0;
    if (!ReadRestoredNote(Text + kLockHeaderLength, lines, sizeof lines, &length)) return false;
    bool any = false;
    for (DWORD at = 0; at + kLineLength <= length; at += kLineLength) {
        for (int i = 0; i < SavedCount; ++i) {
            SavedMode& saved = SavedWarehouseModes[i];
            if (saved.state != kPending || saved.origin != Origin::File || saved.line == 0 ||
                std::memcmp(Text + saved.line, lines + at, kLineLength) != 0)
                continue;
            Settle(&saved);
            saved.unmarked = saved.unmarked && Writable;
            any = true;
            break;
        }
    }
    return any;
}

// After a give-back from a read-only lock file, what was given back was put
// on the disk (MarkSettled): the note says so, for every holder after it.
void WriteNote() {
    static char lines[kLongestJournal];
    DWORD length = 0;
    for (int i = 0; i < SavedCount && length + kLineLength <= sizeof lines; ++i) {
        const SavedMode& saved = SavedWarehouseModes[i];
        if (saved.state != kDone || saved.origin != Origin::File || saved.line == 0) continue;
        std::memcpy(lines + length, Text + saved.line, kLineLength);
        length += kLineLength;
    }
    if (length > 0) WriteRestoredNote(Text + kLockHeaderLength, lines, length);
}

// A read-only lock file's pending lines when no note can be written: not
// given back, and named (JournalReadyForOverride).
void HoldBack() {
    for (int i = 0; i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        if (saved.state != kPending || saved.origin != Origin::File || saved.line == 0) continue;
        Add(&HeldBack, saved.position, &saved);
        saved.state = kDone;
    }
}

}  // namespace

void JournalOpen(bool writable) {
    JournalClose();
    LeftByPending[0] = '\0';
    Writable = writable;
    DWORD size = 0;
    const LockFileRead read = ReadLockFile(Text, kLongestJournal, &size);
    if (read != LockFileRead::Read) {
        FileKind = read == LockFileRead::TooLong ? Kind::NotAJournal : Kind::Unreadable;
        return;
    }
    TextSize = size;
    const bool lineEndsChanged = RestoreLineEnds();
    Classify();
    NeedsRewrite = FileKind != Kind::Ours || Damaged() || lineEndsChanged;
    // Lines that a holder which could not write the file gave back already;
    // where the file can be written now, marked given back (and on the disk)
    // before this holder's line makes the note stale.
    if (FileKind == Kind::Ours && PendingCount() > 0 && ApplyNote() && Writable) {
        MarkSettled(false);
        FlushLockFile();
    }
    if (FileKind == Kind::Ours && !Writable && PendingCount() > 0 && !RestoredNoteWritable()) HoldBack();
    // Who left the lines to give back, before this holder's line replaces it.
    if (FileKind == Kind::Ours && (PendingCount() > 0 || Damaged())) {
        std::memcpy(LeftByPending, LeftBy, sizeof LeftByPending);
        for (int end = static_cast<int>(std::strlen(LeftByPending)); end > 0 && LeftByPending[end - 1] == ' '; --end)
            LeftByPending[end - 1] = '\0';
    }
    if (LookEverywhere) {
        NoteDataFolder();
        JudgeForeignLines();
        for (int i = 0; i < OtherLockFileCount(); ++i) ReadPlace(i, TakeLine, TakeEarlierLine);
    }
    // Whoever waits for the lock reads at once who holds it now; the last
    // holder's line has been read above, for the recovery's message.
    // Its count: the lines the file holds, or more when the count said more
    // (the damage stays on the disk until it is told and the file written
    // anew); a damaged count is left as it is, for the same reason.
    const DWORD whole = TextSize > kJournalStart ? (TextSize - kJournalStart) / kLineLength : 0;
    LinesCounted = CountRead > static_cast<int>(whole) ? static_cast<DWORD>(CountRead) : whole;
    if (Writable && ((FileKind == Kind::Ours && !CutHeader && !lineEndsChanged) || FileKind == Kind::Empty)) {
        char start[kJournalStart];
        PutFileStart(start, ThisHolder(), LinesCounted);
        constexpr DWORD kCountAt = kLockHeaderLength + kLineCountAt;
        if (BadCount) std::memcpy(start + kCountAt, Text + kCountAt, kLineCountLength);
        WriteLockFile(0, start, kJournalStart);
    }
}

bool JournalWantsLook() {
    if ((FileKind != Kind::NotAJournal && FileKind != Kind::Unreadable) || UnusableLookDone) return false;
    UnusableLookDone = true;
    return true;
}

bool JournalNeedsGiveBack() { return PendingCount() > 0 || Damaged(); }

const OverrideReadiness& JournalReadyForOverride() {
    static OverrideReadiness ready;
    ready = {};
    ready.atTwo = &UnusableAtTwo;
    ready.unprovable = &Unprovable;
    ready.heldBackLines = &HeldBack;
    ready.leftBy = LeftBy;
    ready.noteShown = RestoredNoteShown();
    if (FileKind == Kind::NotAJournal || FileKind == Kind::Unreadable) {
        ready.notAJournal = true;
        ready.looked = UnusableLooked;
        Refused = NoOverride::NotAJournal;
        return ready;
    }
    if (Unprovable.count == 0 && ForeignTagged() && !ForeignTold) {
        ready.foreign = true;
        ForeignTold = true;
    }
    if (!Writable) {
        // Explained once per load with what is held back, when there is any;
        // otherwise in no_override.cpp's words.
        Refused = NoOverride::ReadOnly;
        if (!HeldBackTold && HeldBack.count > 0) {
            ready.heldBack = true;
            HeldBackTold = true;
            Refused = NoOverride::ReadOnlyExplained;
        }
        return ready;
    }
    // A sound file stays as it is: its lines already say what is still to be
    // given back (those of other data included), and the override's lines go
    // into the slots of lines given back, then after the last line. Only
    // entries that stand nowhere in the file (damage named by the recovery)
    // need the file written anew.
    bool placed = true;
    for (int i = 0; i < SavedCount && placed; ++i) {
        const SavedMode& saved = SavedWarehouseModes[i];
        placed = saved.state != kPending || saved.origin == Origin::Earlier || saved.line != 0 ||
                 (saved.place >= 0 && saved.anyData);
    }
    if (FileKind == Kind::Ours && !NeedsRewrite && placed) {
        JournalEnd = TextSize;
        // The override's first line marks the stamp's lines, if any: a
        // set-up's recovery runs no override.
        ArmOnFirstLine = true;
        ready.mayOverride = true;
        return ready;
    }
    // The file anew: header, this holder, the lines of other data, and what
    // this data's journal still has to give back.
    static char out[kLongestJournal + kLineLength];
    DWORD length = 0;
    PutFileStart(out, ThisHolder(), 0);
    length += kJournalStart;
    // Text stays the file as found, and Foreign its offsets there: the
    // override reads those lines again (ExplainedByAnyData).
    for (int i = 0; i < ForeignCount; ++i) {
        std::memcpy(out + length, Text + Foreign[i], kLineLength);
        length += kLineLength;
    }
    for (int i = 0; i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        // Lines of any data stay in their other place, for whichever data they are.
        if (saved.state != kPending || saved.origin == Origin::Earlier || length + kLineLength > kLongestJournal ||
            (saved.place >= 0 && saved.anyData) || saved.watch) {
            saved.line = 0;
            continue;
        }
        RenderLine(out + length, saved, kStillToGiveBack);
        saved.line = length;
        length += kLineLength;
    }
    LinesCounted = (length - kJournalStart) / kLineLength;
    PutLineCount(out + kLockHeaderLength + kLineCountAt, LinesCounted);
    // The lines on the disk before the cut of what lay beyond them: a cut
    // that reached the disk alone would leave the old file's first lines and
    // none of the others, in silence. Written first, a power cut leaves the
    // new lines with the old file's last ones after them, which say no less.
    const bool written = WriteLockFile(0, out, length) && (length == kJournalStart || FlushLockFile()) &&
                         CutLockFileAfterWrite();
    // Once on the disk here, a line taken from another place is marked there.
    if (written && length > kJournalStart)
        for (int i = 0; i < SavedCount; ++i)
            if (SavedWarehouseModes[i].line != 0) MarkInPlace(&SavedWarehouseModes[i]);
    JournalEnd = length;
    FreeCount = 0;
    FreeNext = 0;
    NeedsRewrite = false;
    if (!written) {
        Broken = true;
        Refused = NoOverride::JournalNotWritten;
        ready.notWritten = true;
        return ready;
    }
    FileKind = Kind::Ours;
    ready.mayOverride = true;
    return ready;
}

bool JournalSettle() {
    if (!Writable || FileKind != Kind::Ours || Broken) return false;
    // The file is not cut: its lines, each marked given back, say that nothing
    // is left, and their slots take the next approval's lines.
    bool saved = false;
    for (int i = 0; i < SavedCount; ++i) saved = saved || SavedWarehouseModes[i].origin == Origin::ThisApproval;
    return saved && PendingCount() == 0;
}

void JournalClose() {
    Refused = NoOverride::None;
    SavedCount = 0;
    ForeignSetCount = 0;
    EarlierWalk = false;
    TextSize = 0;
    FileKind = Kind::Empty;
    Writable = false;
    Broken = false;
    JournalEnd = 0;
    LeftBy[0] = '\0';
    ForeignCount = 0;
    FreeCount = 0;
    FreeNext = 0;
    NeedsRewrite = false;
    Unprovable = WarehouseList{};
    HeldBack = WarehouseList{};
    UnusableAtTwo = WarehouseList{};
    UnusableLooked = false;
    CutHeader = false;
    DamagedLines = 0;
    MissingLines = 0;
    RepeatedLines = 0;
    BadCount = false;
    CountRead = -1;
    LinesCounted = 0;
    CopyKept = false;
    StampAt = 0;
    LastStamp = Stamp{};
    ArmOnFirstLine = false;
}

const char* JournalLeftBy() { return LeftByPending; }

void JournalLookEverywhere() {
    PlacesTake();
    LookEverywhere = true;
    for (int i = 0; i < kOtherLockFiles; ++i) PlaceReadOnly[i] = WarehouseList{};
}

const WarehouseList* JournalPlacesReadOnly() { return PlaceReadOnly; }

void JournalLeaveOtherPlaces() {
    bool settled = true;
    for (int place = 0; place < OtherLockFileCount(); ++place) settled = settled && PlaceReadOnly[place].count == 0;
    for (int i = 0; i < SavedCount; ++i)
        settled = settled && !(SavedWarehouseModes[i].state == kPending && SavedWarehouseModes[i].placeLine != 0);
    LookEverywhere = false;
    PlacesLeave(settled);
}

NoOverride JournalWhyNoOverride() { return Refused; }

int JournalSavedCount() {
    int count = 0;
    for (int i = 0; i < SavedCount; ++i)
        count += SavedWarehouseModes[i].origin == Origin::ThisApproval && SavedWarehouseModes[i].state == kPending;
    return count;
}

ModeSaved SaveWarehouseMode(int position, int16_t mode, uint32_t fingerprint) {
    if (!Writable || Broken || FileKind != Kind::Ours || position < 0 || position >= kSavedModeCount)
        return ModeSaved::NotSaved;
    if (ArmOnFirstLine) {
        ArmOnFirstLine = false;
        if (!ArmStampedLines()) return ModeSaved::NotWritten;
    }
    // A line marked on the stamp's word for this position: on the disk
    // already, and true when the record is as it says.
    SavedMode* armed = nullptr;
    for (int i = 0; i < SavedCount && !armed; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        if (saved.armed && saved.state == kPending && saved.position == position) armed = &saved;
    }
    if (armed && armed->fingerprint == fingerprint && armed->mode == mode) {
        armed->armed = false;
        return ModeSaved::Saved;
    }
    // Otherwise a slot given back first (or the slot of the armed line, which
    // is wrong for this record): one write over a line that says nothing is
    // left, so a crash leaves either that or the new line, both true.
    const bool reused = !armed && FreeNext < FreeCount;
    const DWORD at = armed ? armed->line : reused ? FreeSlots[FreeNext] : JournalEnd;
    SavedMode saved = {mode, true, kPending, Origin::ThisApproval, static_cast<uint8_t>(position), false, false, false,
                       0, false, fingerprint, at};
    if (mode == WarehouseRecord::kNegativeStockAllowed && ExplainedByAnyData(fingerprint)) return ModeSaved::NotSaved;
    char line[kLineLength];
    RenderLine(line, saved, kStillToGiveBack);
    // On the disk before the record's mode 2 can be: a power cut between the
    // two leaves a line and no override, never an override and no line. A
    // warehouse whose own mode is 2 loses nothing if its line comes later,
    // unless it replaces an armed line, which says another mode.
    const bool flush = saved.mode != WarehouseRecord::kNegativeStockAllowed || armed;
    if (at + kLineLength > kLongestJournal || !WriteJournalLine(at, line) ||
        (flush && !FlushLockFile()) || !(armed ? (*armed = saved, true) : Take(saved) != nullptr)) {
        Broken = true;
        Refused = NoOverride::JournalNotWritten;
        return ModeSaved::NotWritten;
    }
    if (reused)
        ++FreeNext;
    else if (!armed)
        JournalEnd += kLineLength;
    return ModeSaved::Saved;
}

void OverrideEnded() {
    // Armed lines whose records the walk did not find where they stood (no
    // longer taking part, or the file shorter): their modes are not known to
    // be anyone's now.
    for (int i = 0; i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        if (!saved.armed || saved.state != kPending) continue;
        saved.state = kDone;
        if (!Writable || Broken) continue;
        char line[kLineLength];
        RenderLine(line, saved, kGivenBack);
        if (WriteLockFile(saved.line, line, kLineLength)) AddFreeSlot(saved.line);
    }
}

void GiveBackBegins(bool recovery) { WalkRecovers = recovery; }

bool ModeToGiveBack(int position, bool atTwo, uint32_t fingerprint, int16_t* mode, int* entry) {
    *entry = -1;
    if (position >= 0 && position < kObserved) {
        AtTwo[position] = atTwo;
        FingerprintAt[position] = fingerprint;
    }
    // The record's saved mode: by fingerprint wherever the record stands, the
    // one saved at this position first when several records look alike.
    SavedMode* found = nullptr;
    for (int i = 0; i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        if (saved.state != kPending || saved.matched || !InWalk(saved) || saved.watch) continue;
        // A line of any data is given back only to a record at mode 2 with its fingerprint.
        const bool same = saved.byPosition ? saved.position == position
                                           : saved.fingerprint == fingerprint && (atTwo || !saved.anyData);
        if (!same) continue;
        if (!found || saved.position == position) found = &saved;
        if (saved.position == position) break;
    }
    // Another data's line that this record matches at mode 2: noted, never given back.
    for (int i = 0; !found && atTwo && !EarlierWalk && WalkRecovers && i < SavedCount; ++i) {
        SavedMode& saved = SavedWarehouseModes[i];
        // (a saved mode of 2 says nothing a record at mode 2 does not)
        if (!saved.watch || saved.matched || saved.fingerprint != fingerprint ||
            (saved.modeKnown && saved.mode == WarehouseRecord::kNegativeStockAllowed))
            continue;
        saved.matched = true;
        saved.foundAt = static_cast<uint8_t>(position < 255 ? position : 255);
        return false;
    }
    if (!found) return false;
    found->matched = true;
    found->foundAt = static_cast<uint8_t>(position < 255 ? position : 255);
    // A record no longer at mode 2, or no longer taking part, has been changed
    // since by someone: its mode is theirs.
    if (!atTwo) {
        Settle(found);
        return false;
    }
    if (!found->modeKnown) return false;
    *mode = found->mode;
    *entry = static_cast<int>(found - SavedWarehouseModes);
    return true;
}

void ModeGivenBack(int entry, int position, bool written) {
    if (entry < 0 || entry >= SavedCount || !written) return;
    SavedMode* saved = &SavedWarehouseModes[entry];
    Settle(saved);
    saved->gaveBack = true;
    if (position >= 0 && position < kObserved) GivenBackHere[position] = true;
}

// What a give-back walk's end makes of one entry it looked for: settled,
// named in the outcome, or kept.
void JudgeEntry(SavedMode& saved, int32_t recordCount, GiveBackOutcome* outcome) {
    const int at = saved.position;
    if (saved.watch) {
        // Another data's line: never given back here; a record of these data that matches it is named.
        if (saved.matched) Add(&outcome->bySet[saved.set], saved.foundAt, &saved);
        return;
    }
    if (saved.gaveBack) {
        if (WalkRecovers) {
            Add(&outcome->givenBack, saved.foundAt, &saved);
            ++outcome->restored;
        }
        return;
    }
    if (saved.state != kPending) return;
    if (saved.matched && saved.modeKnown) {
        // Found, but its write failed: named, and the next holder tries again.
        Add(&outcome->failed, saved.foundAt, &saved);
        return;
    }
    if (saved.matched) {
        // Found at mode 2 but its own mode is unknown (a damaged line's
        // warehouse): named where it stands now.
        Add(&outcome->stillAtTwo, saved.foundAt, &saved);
        return;
    }
    if (saved.anyData && saved.set >= 0) {
        Add(&outcome->bySet[saved.set], at, &saved);
        return;
    }
    if (saved.anyData) {
        // No record of these data at mode 2 is its: perhaps another data's, left where it is.
        Add(&outcome->keptForOthers[saved.place >= 0 ? saved.place : kOtherLockFiles], at, &saved);
        return;
    }
    if (saved.place >= 0 && saved.line == 0) {
        // Its record is not found here; this lock file takes the line, and
        // its own recovery tells of it.
        return;
    }
    if (saved.origin == Origin::Earlier) {
        // The earlier value names positions only: one the file no longer
        // holds has nothing to get.
        if (at >= recordCount) Settle(&saved);
        return;
    }
    const bool placeAtTwo = at < recordCount && at < kObserved && AtTwo[at] && !GivenBackHere[at];
    if (!WalkRecovers) {
        // This approval's record went away during it: named, and left to
        // the next holder's recovery.
        Add(&outcome->notGivenBack, at, &saved);
        return;
    }
    // Its record is gone, or changed in more than its mode: named once by
    // what is known of it (where it stood then, its mode), never as the
    // record that stands there now, which may be another warehouse; the
    // evidence kept aside. A record at mode 2 where it stood may be it,
    // changed: that record stays in the journal, its mode unknown, found
    // by its own fingerprint and named where it stands until it is no
    // longer at mode 2 (as after damage).
    Add(&outcome->notFound, at, &saved);
    Settle(&saved);
    if (!placeAtTwo) return;
    Add(&outcome->notFoundAtTwo, at, nullptr);
    KeepUnknown(at);
}

const GiveBackOutcome& GiveBackEnded(bool opened, int32_t recordCount) {
    static GiveBackOutcome outcome;
    outcome = {};
    const bool recovery = WalkRecovers;
    outcome.recovery = recovery;
    outcome.opened = opened;
    // The earlier version's value does not say who left it.
    outcome.leftBy = EarlierWalk ? nullptr : LeftBy;
    outcome.copyShown = CopyShown;
    if (FileKind == Kind::NotAJournal || FileKind == Kind::Unreadable) {
        // A look, not a give-back (JournalWantsLook): what is at mode 2 now.
        for (int p = 0; opened && p < kObserved && p < recordCount; ++p)
            if (AtTwo[p]) Add(&UnusableAtTwo, p, nullptr);
        UnusableLooked = opened;
        ForgetWalk();
        outcome.look = true;
        return outcome;
    }
    if (!opened) {
        // Nothing could be settled: every mode still to be given back is named.
        for (int i = 0; i < SavedCount; ++i) {
            const SavedMode& saved = SavedWarehouseModes[i];
            if (InWalk(saved) && saved.state == kPending && saved.modeKnown && !saved.watch)
                Add(&outcome.failed, saved.position, &saved);
        }
        MarkSettled(false);
        ForgetWalk();
        return outcome;
    }
    // The entries the walk looked for (KeepUnknown adds more behind them).
    const int looked = SavedCount;
    for (int i = 0; i < looked; ++i)
        if (InWalk(SavedWarehouseModes[i])) JudgeEntry(SavedWarehouseModes[i], recordCount, &outcome);
    // Damage: every warehouse at mode 2 that got nothing back may have been
    // left there. Each stays in the journal with its mode unknown, found by
    // its fingerprint, and is named at each start and approval until someone
    // sets its mode (or deletes the lock file, when 2 is its own).
    if (recovery && Damaged()) {
        for (int p = 0; p < kObserved && p < recordCount; ++p) {
            if (!AtTwo[p] || GivenBackHere[p]) continue;
            Add(&outcome.damagedAtTwo, p, nullptr);
            KeepUnknown(p);
        }
    }
    // The file as found is kept aside when it was damaged or held lines that
    // are now dropped; lines still unsettled stay in the journal itself.
    if (DamagedHere() || outcome.notFound.count > 0) KeepCopy();
    outcome.toldBySet = recovery && !EarlierWalk;
    outcome.setCount = ForeignSetCount;
    for (int set = 0; set < ForeignSetCount; ++set) {
        outcome.setAt[set] = ForeignSets[set].at;
        outcome.setFile[set] = ForeignSets[set].file;
    }
    if (recovery && Damaged()) {
        outcome.damaged = true;
        outcome.damagedHere = DamagedHere();
        outcome.damage = DamageHere();
        for (int place = 0; place < OtherLockFileCount(); ++place) {
            outcome.placeDamaged[place] = PlaceDamageTold(place);
            outcome.placeCopyShown[place] = PlaceCopyShown(place);
        }
        // Told once: the copy keeps the evidence, the journal goes on whole.
        CutHeader = false;
        DamagedLines = 0;
        MissingLines = 0;
        RepeatedLines = 0;
        BadCount = false;
    }
    // A restore that gave every line of this approval its mode back knows
    // each record's own mode: a stamp of the file may say so to the next.
    bool exact = !recovery && !Broken;
    int lines = 0;
    for (int i = 0; i < SavedCount && exact; ++i) {
        const SavedMode& saved = SavedWarehouseModes[i];
        if (saved.origin != Origin::ThisApproval || saved.armed) continue;
        exact = saved.gaveBack && saved.unmarked;
        ++lines;
    }
    MarkSettled(exact && lines > 0);
    if (recovery && !Writable && FileKind == Kind::Ours && !EarlierWalk) WriteNote();
    ForgetWalk();
    outcome.recovered = recovery;
    return outcome;
}

bool ModesLeftToGiveBack() {
    for (int i = 0; i < SavedCount; ++i)
        if (SavedWarehouseModes[i].origin == Origin::ThisApproval && SavedWarehouseModes[i].state == kPending)
            return true;
    return false;
}

void BeginEarlierValue() { EarlierWalk = true; }

void TakeEarlierMode(int position, int16_t mode) {
    Take(SavedMode{mode, true, kPending, Origin::Earlier, static_cast<uint8_t>(position), true, false, false, 0, false, 0, 0});
}

bool EarlierModeLeft(int position, int16_t* mode) {
    for (int i = 0; i < SavedCount; ++i) {
        const SavedMode& saved = SavedWarehouseModes[i];
        if (saved.origin == Origin::Earlier && saved.position == position && saved.state == kPending) {
            *mode = saved.mode;
            return true;
        }
    }
    return false;
}
