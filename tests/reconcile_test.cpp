// Reconciliation of the approved lines, driven through the installed handler
// with event 0x4100: what each line and the header look like afterwards, what
// the host's entries receive, in which order, and what the failures leave.
#include <algorithm>
#include <set>

#include "common/mazovia.h"
#include "document_fixture.h"
#include "simhost/warehouse.h"
#include "warehouse_records.h"

namespace {

std::vector<uint8_t> Fill(size_t width, uint8_t value) { return std::vector<uint8_t>(width, value); }

// Scripts bytes that the run call 52470 writes into a line while the plug-in works. Runs are
// numbered from 0 across all approvals of a test, not per approval: the first approval uses runs 0
// and 1, a second one 2 and 3. Tests that approve in a loop therefore advance their run number by
// 2 each time.
void RunChanges(int run, int32_t line, size_t offset, std::vector<uint8_t> bytes) {
    sim::ScriptEdit(52470, run, line, offset, std::move(bytes));
}

// Bytes next to a carried field that belong to no carried or identity field.
std::vector<size_t> BytesBesideCarriedFields() {
    // All carried offsets are collected before any neighbour is looked at, because two carried
    // fields may touch. The byte after one field can then be the first byte of the next, and a
    // change there must be kept, not undone.
    std::set<size_t> carried;
    for (const CarriedField& f : kCarriedFields)
        for (size_t k = 0; k < f.width; ++k) carried.insert(f.offset + k);
    std::vector<size_t> beside;
    // The comparison with the first identity offset drops neighbours that fall into the identity
    // fields: changing one of those would restore the whole line and hide what the test is after.
    // A single byte lying between two carried fields is listed twice, which only scripts the same
    // edit twice.
    for (const CarriedField& f : kCarriedFields)
        for (size_t offset : {f.offset - 1, f.offset + f.width})
            if (!carried.count(offset) && offset < kIdentityOffsets[0]) beside.push_back(offset);
    return beside;
}

std::vector<uint32_t> Ordinals(const std::vector<sim::Call>& calls) {
    std::vector<uint32_t> out;
    for (const sim::Call& c : calls) out.push_back(c.ordinal);
    return out;
}

// Keeps the calls in the order they were made, so index p of the result is the p-th call of that
// entry. The tests rely on this to tell the four 52330/52331 pairs apart.
std::vector<sim::Call> Only(const std::vector<sim::Call>& calls, uint32_t ordinal) {
    std::vector<sim::Call> out;
    for (const sim::Call& c : calls)
        if (c.ordinal == ordinal) out.push_back(c);
    return out;
}

inline constexpr auto kErrorTitle = "Błąd"_mz;
inline constexpr auto kDiskError = "Błąd operacji dyskowej!"_mz;
inline constexpr auto kNoticeTitle = "Uwaga"_mz;
// The literal is split after \x01 because a hex escape takes every hex digit that follows: written
// in one piece, \x01c would become the single byte 0x1C and the letter c would be lost. The
// closing \x01 needs no split, as nothing follows it.
inline constexpr auto kNoMemory = "\x01" "cNie mogę zarezerwować pamięci!\nOperacja niekompletna!\x01"_mz;
inline constexpr auto kPleaseWait = "Proszę czekać!"_mz;

// Everything from the table-44 look-up on, for a run that goes to the end.
const std::vector<uint32_t> kFullOrder = {52256, 52465, 41399, 52330, 52331, 52328, 52330, 52331, 52028, 52470,
                                          52470, 52064, 52330, 52331, 52330, 52331, 52327, 52329, 33197};

// The tests share one pattern: build a document, script what the host's entries change, approve,
// then compare lines, header and recorded calls. In a complete run the 52330/52331 pair comes four
// times: before the backup (52328), after it, and twice after the two 52470 runs. Pairs 0 and 1
// thus see the state before the runs, pair 2 what the runs left, and pair 3 the restored state.
// Release (52327), the final 52329 and 33197 follow.
class ReconcileTest : public DocumentTest {
protected:
    // Compares every line the document has room for, including those beyond the count in use. The
    // size check comes first because the loop indexes both vectors; when it fails it leaves only
    // this helper, and the calling test goes on.
    void ExpectLines(const std::vector<std::string>& expected) {
        const std::vector<std::string> got = Lines();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Difference(expected[i], got[i]), "") << "line " << i << " after the approval";
    }
};

TEST_F(ReconcileTest, WithNoGroupSelectedAChangedLineTakesExactlyTheEightCarriedFields) {
    MakeDocument({3, 4, 5});
    const std::vector<std::string> before = Lines();
    std::vector<std::string> expected = before;

    // Line 0: every carried field in the second run, every byte around them in the first.
    uint8_t value = 0xE0;
    // Each field gets its own value, 0xE0 for the first, 0xE1 for the next and so on, so a field
    // copied to the place of another shows up as a difference.
    for (const CarriedField& f : kCarriedFields) {
        RunChanges(1, 0, f.offset, Fill(f.width, value));
        PutBytes(expected[0], f.offset, Fill(f.width, value));
        ++value;
    }
    // Lines 0 and 1: changes outside the carried fields, which must be undone.
    std::vector<size_t> outside = BytesBesideCarriedFields();
    // Offset 0, both bytes of the group number and offset 300 join the neighbouring bytes. None of
    // these edits goes into expected, so any that survives the approval fails the comparison. They
    // are made in run 0 while the carried fields change in run 1, so the result has to reflect
    // both runs.
    outside.insert(outside.end(), {0, kGroupOffset, kGroupOffset + 1, 300});
    for (size_t offset : outside) {
        RunChanges(0, 0, offset, {0x5A});
        RunChanges(0, 1, offset, {0x5A});
    }
    // Line 2: left alone by the runs.

    Approve();
    ExpectLines(expected);
}

TEST_F(ReconcileTest, SelectedGroupsLinesAreBlankForTheRunsAndComeBackByteForByte) {
    StoreSelection(Digits({3}));
    MakeDocument({3, 4, 3});
    const std::vector<std::string> before = Lines();
    RunChanges(0, 0, 443, Fill(8, 0x77));  // into the blank line; its identity stays zero
    RunChanges(1, 0, 100, {1, 2, 3});

    Approve();
    ExpectLines(before);

    const std::vector<sim::Seen> pairs = SeenBy(52330);
    ASSERT_EQ(pairs.size(), 4u);
    ASSERT_EQ(pairs[1].lines.size(), 3u);
    EXPECT_EQ(pairs[0].lines, before) << "the first pair sees the lines as they were given";
    EXPECT_TRUE(AllZero(pairs[1].lines[0]) && AllZero(pairs[1].lines[2])) << "selected lines blank for the second pair";
    EXPECT_EQ(Difference(before[1], pairs[1].lines[1]), "") << "an unselected line is not blanked";
    EXPECT_FALSE(AllZero(pairs[2].lines[0])) << "the third pair sees the lines as the runs left them";
    EXPECT_EQ(pairs[3].lines, before) << "the last pair sees the restored lines";

    const std::vector<sim::Seen> runs = SeenBy(52470);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(AllZero(runs[0].lines[0]) && AllZero(runs[0].lines[2]) && AllZero(runs[1].lines[2]));
}

TEST_F(ReconcileTest, ALineWhoseIdentityTheRunsChangedKeepsEveryEarlierByte) {
    // Line c has the c-th byte of the three identity fields changed.
    MakeDocument({1, 2, 3, 4, 5, 6});
    const std::vector<std::string> before = Lines();
    for (int32_t c = 0; c < 6; ++c) {
        const size_t identityByte = kIdentityOffsets[0] + static_cast<size_t>(c);
        // XOR with 0xFF flips every bit, so the byte surely differs from its old value whatever
        // the fixture put there. The other edits come in run 1, after the identity has changed,
        // and all of them must be dropped with it.
        RunChanges(0, c, identityByte, {static_cast<uint8_t>(before[c][identityByte] ^ 0xFF)});
        RunChanges(1, c, 200, Fill(4, 0x99));
        RunChanges(1, c, 507, Fill(2, 0x98));
        RunChanges(1, c, 0, {0x42});
    }
    Approve();
    ExpectLines(before);
}

TEST_F(ReconcileTest, ACountOfZeroStillAllocatesRunsNotifiesAndReleases) {
    // Every group is selected, yet no line is in use, so neither of the two spare lines may be
    // blanked or copied.
    StoreSelection(std::string(kGroups, '1'));
    MakeDocument({}, 2);  // room for two lines, none in use
    const std::vector<std::string> before = Lines();

    Approve();
    const std::vector<sim::Call> calls = ReconcileCalls();
    EXPECT_EQ(Ordinals(calls), kFullOrder);
    // The two entries of a pair take the count at different places: 52330 as its second argument,
    // 52331 as its fourth.
    for (const sim::Call& pair : Only(calls, 52330)) EXPECT_EQ(pair.args[1], 0u) << "count handed to 52330";
    for (const sim::Call& pair : Only(calls, 52331)) EXPECT_EQ(pair.args[3], 0u) << "count handed to 52331";
    EXPECT_EQ(sim::BackupsHandedOut(), 1);
    ExpectLines(before);
}

TEST_F(ReconcileTest, LinesTheRunsAddAreKeptAsTheRunsLeftThem) {
    StoreSelection(Digits({7}));
    MakeDocument({5, 6}, 4);
    Put16(doc.lines[2], kGroupOffset, 7);  // added lines, one of a selected group
    Put16(doc.lines[3], kGroupOffset, 8);
    const std::vector<std::string> before = Lines();
    std::vector<std::string> expected = before;

    sim::ScriptCount(0, 4);
    RunChanges(0, 2, 0, Fill(20, 0x33));
    PutBytes(expected[2], 0, Fill(20, 0x33));
    RunChanges(1, 3, 443, Fill(8, 0x44));
    PutBytes(expected[3], 443, Fill(8, 0x44));
    RunChanges(1, 1, 200, Fill(4, 0x55));  // an old line: carried over
    PutBytes(expected[1], 200, Fill(4, 0x55));
    RunChanges(1, 1, 10, {0x56});          // and undone outside the carried fields

    Approve();
    ExpectLines(expected);

    const std::vector<sim::Call> calls = ReconcileCalls();
    const std::vector<sim::Call> firsts = Only(calls, 52330), seconds = Only(calls, 52331);
    ASSERT_EQ(firsts.size(), 4u);
    ASSERT_EQ(seconds.size(), 4u);
    // Pairs 0 and 1 come before the runs and get the original count of 2; pairs 2 and 3 come after
    // them and get the 4 the first run set.
    const uint32_t counts[] = {2, 2, 4, 4};
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(firsts[p].args[1], counts[p]) << "count of 52330 in pair " << p;
        EXPECT_EQ(seconds[p].args[3], counts[p]) << "count of 52331 in pair " << p;
    }
    // The runs work on a separate count, so the caller's own must still be 2, and 52329 at the end
    // is given that value and not 4.
    EXPECT_EQ(*doc.count, 2) << "the count at argument 3 is never written";
    ASSERT_EQ(Only(calls, 52329).size(), 1u);
    EXPECT_EQ(Only(calls, 52329)[0].args[1], 2u) << "52329 gets the count at argument 3";
}

TEST_F(ReconcileTest, ACountTheRunsShrinkLimitsTheCarryOverAndTheRestore) {
    MakeDocument({5, 6, 7, 8});
    const std::vector<std::string> before = Lines();
    std::vector<std::string> expected = before;

    sim::ScriptCount(1, 2);
    RunChanges(0, 3, 200, Fill(4, 0x66));  // beyond the new count: stays as the runs left it
    RunChanges(0, 3, 0, {0x67});
    PutBytes(expected[3], 200, Fill(4, 0x66));
    PutBytes(expected[3], 0, {0x67});
    RunChanges(0, 1, 0, {0x68});  // below it: undone
    RunChanges(0, 1, 307, Fill(4, 0x69));
    PutBytes(expected[1], 307, Fill(4, 0x69));

    Approve();
    ExpectLines(expected);
    const std::vector<sim::Call> firsts = Only(ReconcileCalls(), 52330);
    ASSERT_EQ(firsts.size(), 4u);
    EXPECT_EQ(firsts[2].args[1], 2u);
    EXPECT_EQ(firsts[3].args[1], 2u);
}

TEST_F(ReconcileTest, TheHeaderIsTheSavedHeaderAsTheLastPairLeavesIt) {
    MakeDocument({1});
    uint8_t* header = sim::Table(44)->current;
    // The pattern gives 3, 8, 13 and so on, wrapping at 256, so neighbouring bytes differ and a
    // header restored at a shifted position would be noticed.
    for (size_t i = 0; i < kHeaderSize; ++i) header[i] = static_cast<uint8_t>(3 + 5 * i);
    std::string expected = Header();

    // Of all the scripted header edits only those at offsets 10 and 50 are expected to last. The
    // others fall between saving the header and putting it back: one in pair 1, three in the runs
    // and one in pair 2. The edit at 1267 touches the last byte of a 1268-byte header, so a
    // restore that stops short fails.
    sim::ScriptEdit(52330, 0, sim::kHeaderLine, 10, {0xA0});  // before the header is saved: kept
    expected[10] = static_cast<char>(0xA0);
    sim::ScriptEdit(52330, 1, sim::kHeaderLine, 20, {0xA1});
    RunChanges(0, sim::kHeaderLine, 30, {0xA2});
    RunChanges(1, sim::kHeaderLine, 403, {0xFF, 0xFF});
    RunChanges(1, sim::kHeaderLine, 1267, {0xA5});
    sim::ScriptEdit(52330, 2, sim::kHeaderLine, 40, {0xA3});
    sim::ScriptEdit(52330, 3, sim::kHeaderLine, 50, {0xA4});  // after the header is put back: kept
    expected[50] = static_cast<char>(0xA4);

    Approve();
    EXPECT_EQ(Difference(expected, Header()), "") << "header after the approval";

    const std::vector<sim::Call> calls = ReconcileCalls();
    const uint32_t headerAddress = Arg(sim::Table(44)->current);
    EXPECT_EQ(calls.at(1).args, (std::vector<uint32_t>{Arg(sim::Table(44)), 255u})) << "52465 with table 44";
    for (const sim::Call& c : Only(calls, 52330)) EXPECT_EQ(c.args[2], headerAddress) << "header handed to 52330";
    for (const sim::Call& c : Only(calls, 52331)) EXPECT_EQ(c.args[0], headerAddress) << "header handed to 52331";
}

TEST_F(ReconcileTest, Bit0x400OfTheHeaderFlagWordIsSetForTheFirstRunOnly) {
    MakeDocument({1});
    // The values cover the bit clear, set, and each of these with the other bits mixed or full.
    // For 0x1234 the first run must see 0x1634 and the second 0x1234; for 0xFFFF they see 0xFFFF
    // and 0xFBFF, and the word ends as 0xFFFF again.
    for (uint16_t initial : {0x0000, 0x0400, 0x1234, 0xFBFF, 0xFFFF}) {
        SCOPED_TRACE(testing::Message() << "flag word 0x" << std::hex << initial);
        Put16(sim::Table(44)->current, sim::kHeaderFlagWord, static_cast<int16_t>(initial));
        Approve();
        // The recordings of earlier rounds stay in these lists, so the latest approval is read
        // from the end. It adds four pairs and two runs: size - 3 is its second pair, and size - 2
        // and size - 1 are its two runs.
        const std::vector<sim::Seen> runs = SeenBy(52470), pairs = SeenBy(52330);
        ASSERT_GE(runs.size(), 2u);
        ASSERT_GE(pairs.size(), 4u);
        EXPECT_EQ(pairs[pairs.size() - 3].headerFlags, initial) << "before the first run";
        EXPECT_EQ(runs[runs.size() - 2].headerFlags, initial | 0x400) << "during the first run";
        EXPECT_EQ(runs[runs.size() - 1].headerFlags, initial & ~0x400) << "during the second run";
        uint16_t after;
        std::memcpy(&after, sim::Table(44)->current + sim::kHeaderFlagWord, 2);
        EXPECT_EQ(after, initial) << "after the approval";
    }
}

TEST_F(ReconcileTest, GroupNumbersOutsideTheFlagsCountAsNotSelected) {
    StoreSelection(std::string(kGroups, '1'));
    // The flags cover groups 0 to 450. The list takes the values just outside both ends, the
    // extremes of a signed 16-bit number and, last, the two valid ends.
    const std::vector<int16_t> groups = {-1, 451, -32768, 32767, 0, 450};
    MakeDocument(groups);
    const std::vector<std::string> before = Lines();
    std::vector<std::string> expected = before;
    for (int32_t i = 0; i < 6; ++i) {
        RunChanges(0, i, 200, Fill(4, static_cast<uint8_t>(0x70 + i)));
        if (i < 4) PutBytes(expected[i], 200, Fill(4, static_cast<uint8_t>(0x70 + i)));
    }
    Approve();
    EXPECT_EQ(BlankDuringLastApproval(6), (std::vector<bool>{false, false, false, false, true, true}))
        << "lines blanked for groups -1, 451, -32768, 32767, 0, 450";
    ExpectLines(expected);
}

TEST_F(ReconcileTest, ALineRecordSizeOfZeroOrBelowLeavesEveryLineAsTheHostLeavesIt) {
    StoreSelection(Digits({1}));
    int run = 0;
    // With no positive record size there is nothing to save, clear or compare. The edit at offset
    // 300, which would be undone at a normal size, therefore has to stay.
    for (int16_t size : {0, -1, -515}) {
        SCOPED_TRACE(testing::Message() << "record size " << size);
        MakeDocument({1, 2}, 0, size, 515);
        std::vector<std::string> expected = Lines();
        RunChanges(run, 0, 300, {0x31});
        PutBytes(expected[0], 300, {0x31});
        Approve();
        EXPECT_EQ(BlankDuringLastApproval(2), (std::vector<bool>{false, false})) << "nothing is cleared";
        ExpectLines(expected);
        run += 2;
    }
    // One backup for each of the three sizes: a useless record size does not stop the plug-in from
    // asking for it, nor the two runs from taking place.
    EXPECT_EQ(sim::BackupsHandedOut(), 3);
}

TEST_F(ReconcileTest, TheLineRecordSizeOfTheDescriptorIsWhatIsCopiedClearedAndCompared) {
    struct SizeCase {
        int16_t size;
        bool groupInRecord;  // the group number lies inside the record
        bool carriedOver;    // the carried and identity fields lie inside the record
    };
    StoreSelection(Digits({1}));
    int run = 0;
    for (const SizeCase c : {SizeCase{600, true, true}, SizeCase{300, true, false}, SizeCase{100, false, false}}) {
        SCOPED_TRACE(testing::Message() << "record size " << c.size);
        MakeDocument({1, 2}, 0, c.size);
        std::vector<std::string> expected = Lines();
        const size_t last = static_cast<size_t>(c.size) - 1;
        // Offset 599, 299 or 99, depending on the case. Its edit must be undone each time, which
        // proves that the copy back reaches the very end of the record and does not stop at a
        // fixed length.
        RunChanges(run, 1, last, {0x5D});  // the record's last byte: never carried
        // The four bytes at 200 to 203 must fit into the record, so the 100-byte case skips this
        // edit. At 300 it is made but expected to be undone, because carriedOver is false there.
        if (c.size > 204) RunChanges(run + 1, 1, 200, Fill(4, 0x5C));
        if (c.carriedOver) PutBytes(expected[1], 200, Fill(4, 0x5C));
        Approve();
        EXPECT_EQ(BlankDuringLastApproval(2), (std::vector<bool>{c.groupInRecord, false}));
        ExpectLines(expected);
        run += 2;
    }
}

TEST_F(ReconcileTest, TheEntriesFollowInTheirOrderWithTheirArguments) {
    MakeDocument({1, 2, 3});
    Approve(kA2, kA8);
    const std::vector<sim::Call> calls = ReconcileCalls();
    ASSERT_EQ(Ordinals(calls), kFullOrder);

    const uint32_t lines = Arg(doc.lines), lineTable = Arg(doc.lineTable), header = Arg(sim::Table(44)->current);
    EXPECT_EQ(calls[0].args, std::vector<uint32_t>{44});
    for (const sim::Call& c : Only(calls, 52330)) EXPECT_EQ(c.args, (std::vector<uint32_t>{lines, 3, header, 0, 0}));
    for (const sim::Call& c : Only(calls, 52331)) EXPECT_EQ(c.args, (std::vector<uint32_t>{header, 0, lines, 3}));

    const sim::Call allocate = Only(calls, 52328).at(0), release = Only(calls, 52327).at(0);
    const uint32_t workingCount = allocate.args[2];
    EXPECT_NE(allocate.args[0], 0u);
    EXPECT_NE(allocate.args[1], 0u);
    // The address differs from the caller's count, which is what keeps a run that changes the
    // count from altering the document's own. The same address must reach both 52470 runs and the
    // release.
    EXPECT_NE(workingCount, Arg(doc.count)) << "the backup gets the address of the plug-in's own count";
    EXPECT_EQ(std::vector<uint32_t>(allocate.args.begin() + 3, allocate.args.end()),
              (std::vector<uint32_t>{5000, lineTable, 0}));
    // The release has to name the very buffers, count and table of the allocation, so all six
    // arguments are compared at once.
    EXPECT_EQ(release.args, allocate.args) << "52327 gets the six arguments of 52328";

    const std::vector<uint32_t> runArgs = {kA2, lineTable, lines, workingCount, kA8, 0x4100, 0, 1, 0, 0, 0, 0};
    for (const sim::Call& c : Only(calls, 52470)) EXPECT_EQ(c.args, runArgs) << "the twelve arguments of 52470";
    for (const sim::Seen& s : SeenBy(52470)) EXPECT_EQ(s.count, 3) << "the count behind the address";
    EXPECT_EQ(Only(calls, 52064).at(0).args, std::vector<uint32_t>{});
    EXPECT_EQ(Only(calls, 52329).at(0).args, (std::vector<uint32_t>{lines, 3, lineTable, kA8}));
    EXPECT_EQ(Only(calls, 33197).at(0).args, std::vector<uint32_t>{static_cast<uint32_t>(-5)});
}

TEST_F(ReconcileTest, TheOnlyMessageOfACompleteRunIsTheWaitNotice) {
    MakeDocument({1});
    Approve();
    const std::vector<sim::Call> messages = Only(ReconcileCalls(), 52028);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].texts, (std::vector<std::string>{kNoticeTitle.c_str(), kPleaseWait.c_str()}))
        << Escaped(messages[0].texts.at(0)) << " / " << Escaped(messages[0].texts.at(1));
    EXPECT_EQ(messages[0].args[2], 512u) << "flags of the wait notice";
}

TEST_F(ReconcileTest, WithoutTable44ItShowsTheDiskErrorAndTouchesNothing) {
    StoreSelection(Digits({1}));
    MakeDocument({1, 2});
    const std::vector<std::string> before = Lines();
    sim::RemoveTable(44);
    sim::SetResult(sim::kLineTableHandler, 0x1234);

    EXPECT_EQ(Approve(), 0x1234u) << "the host's handler's result";
    const std::vector<sim::Call> calls = ReconcileCalls();
    // The box comes once the approval is over and its lock given back.
    EXPECT_EQ(Ordinals(calls), (std::vector<uint32_t>{52256, 52329, 33197, 52028}));
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[3].texts, (std::vector<std::string>{kErrorTitle.c_str(), kDiskError.c_str()}));
    EXPECT_EQ(calls[3].args[2], 1u);
    ExpectLines(before);
    EXPECT_EQ(sim::BackupsHandedOut(), 0);
}

TEST_F(ReconcileTest, WithoutACurrentHeaderRecordItShowsTheDiskErrorAndTouchesNothing) {
    StoreSelection(Digits({1}));
    MakeDocument({1, 2});
    const std::vector<std::string> before = Lines();
    sim::Table(44)->current = nullptr;

    Approve();
    const std::vector<sim::Call> calls = ReconcileCalls();
    EXPECT_EQ(Ordinals(calls), (std::vector<uint32_t>{52256, 52465, 52329, 33197, 52028}));
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[4].texts, (std::vector<std::string>{kErrorTitle.c_str(), kDiskError.c_str()}));
    ExpectLines(before);
}

TEST_F(ReconcileTest, AHeaderRecordShorterThan1268BytesShowsTheDiskErrorAndTouchesNothing) {
    StoreSelection(Digits({1}));
    for (int16_t size : {600, 1267, 1, 0, -1268}) {
        SCOPED_TRACE(testing::Message() << "header record size " << size);
        MakeDocument({1, 2});
        const std::vector<std::string> before = Lines();
        // The record ends where an inaccessible page begins: a byte read or
        // written past it ends the test program.
        const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
        uint8_t* header = sim::SetTableAtPageEnd(44, size)->current;
        MEMORY_BASIC_INFORMATION next{};
        ASSERT_NE(VirtualQuery(header + bytes, &next, sizeof next), 0u);
        ASSERT_EQ(next.Protect, static_cast<DWORD>(PAGE_NOACCESS)) << "the page after the record";
        for (size_t i = 0; i < bytes; ++i) header[i] = static_cast<uint8_t>(7 + 11 * i);
        const std::string headerBefore(reinterpret_cast<const char*>(header), bytes);
        sim::ClearCalls();

        Approve();
        const std::vector<sim::Call> calls = ReconcileCalls();
        EXPECT_EQ(Ordinals(calls), (std::vector<uint32_t>{52256, 52465, 52329, 33197, 52028}));
        ASSERT_GE(calls.size(), 5u);
        EXPECT_EQ(calls[4].texts, (std::vector<std::string>{kErrorTitle.c_str(), kDiskError.c_str()}));
        EXPECT_EQ(calls[4].args[2], 1u);
        EXPECT_EQ(Difference(headerBefore, std::string(reinterpret_cast<const char*>(header), bytes)), "");
        ExpectLines(before);
    }
    EXPECT_EQ(sim::BackupsHandedOut(), 0);
}

TEST_F(ReconcileTest, TwoPositionsNamingOneRecordOfASelectedGroupLeaveItAsItWas) {
    StoreSelection(Digits({3}));
    MakeDocument({3, 3, 4});
    doc.lines[1] = doc.lines[0];  // the host's array names line 0's record twice
    const std::vector<std::string> before = Lines();
    RunChanges(0, 2, 200, Fill(4, 0x71));  // an unselected line still takes the carried fields
    std::vector<std::string> expected = before;
    PutBytes(expected[2], 200, Fill(4, 0x71));

    Approve();
    EXPECT_EQ(BlankDuringLastApproval(3), (std::vector<bool>{true, true, false}));
    ExpectLines(expected);
}

TEST_F(ReconcileTest, WithoutABackupItShowsTheMemoryMessageAndTouchesNoLine) {
    StoreSelection(Digits({1}));
    MakeDocument({1, 2});
    const std::vector<std::string> before = Lines();
    std::string header = Header();
    header[10] = static_cast<char>(0xA0);
    sim::ScriptEdit(52330, 0, sim::kHeaderLine, 10, {0xA0});
    sim::FailBackup(true);
    sim::SetResult(sim::kLineTableHandler, 0x4321);

    EXPECT_EQ(Approve(), 0x4321u);
    const std::vector<sim::Call> calls = ReconcileCalls();
    EXPECT_EQ(Ordinals(calls), (std::vector<uint32_t>{52256, 52465, 41399, 52330, 52331, 52328, 52329, 33197, 52028}));
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(calls[8].texts, (std::vector<std::string>{kNoticeTitle.c_str(), kNoMemory.c_str()}))
        << Escaped(calls[8].texts.at(1));
    EXPECT_EQ(calls[8].args[2], 1u);
    ExpectLines(before);
    EXPECT_EQ(Difference(header, Header()), "") << "the header stands as the first pair left it";
}

// The whole approval: the host's handler approves under the override, the
// further processing runs under the warehouses' own modes, and each line ends
// as its group says.
int16_t ModeOf(const sim::WarehouseBytes& record) {
    int16_t mode;
    // Copied byte by byte because the record is a plain byte array, in which offset 22 need not be
    // aligned for a 16-bit read.
    std::memcpy(&mode, record.data() + 22, 2);
    return mode;
}

std::vector<int16_t> WarehouseModes() {
    std::vector<int16_t> modes;
    for (const sim::WarehouseBytes& record : sim::WarehouseRecords()) modes.push_back(ModeOf(record));
    return modes;
}

TEST_F(ReconcileTest, AnApprovalThroughTheInstalledHandlerEndsAsTheSelectionSays) {
    // Three warehouses that take part (byte 2 non-zero) and one that does not.
    const struct {
        uint8_t takesPart;
        int16_t mode;
    } warehouses[] = {{1, 0}, {1, 1}, {0, 5}, {0x80, 7}};
    std::vector<sim::WarehouseBytes> records;
    for (const auto& w : warehouses)
        records.push_back(records::Warehouse(static_cast<int>(records.size()), w.takesPart, w.mode));
    sim::SetWarehouseRecords(records);

    StoreSelection(Digits({10}));
    MakeDocument({10, 20, 10, 30});
    std::vector<std::string> expected = Lines();
    std::vector<uint32_t> handlerArgs;
    std::vector<int16_t> modesDuringTheHostsApproval;
    sim::SetBehaviour(sim::kLineTableHandler, [&, this](sim::Call& call) -> uint32_t {
        handlerArgs = call.args;
        modesDuringTheHostsApproval = WarehouseModes();
        for (int32_t i = 0; i < *doc.count; ++i) {
            std::memset(doc.lines[i] + 443, 0xB0 + i, 8);  // stock as the override let it go
            doc.lines[i][0] = 'A';
        }
        return 0x5EED;
    });
    for (int32_t i = 0; i < 4; ++i) {
        PutBytes(expected[i], 443, Fill(8, static_cast<uint8_t>(0xB0 + i)));
        expected[i][0] = 'A';
    }
    for (int32_t i : {1, 3}) {  // the unselected lines under the warehouses' own modes
        RunChanges(0, i, 443, Fill(8, static_cast<uint8_t>(0xC0 + i)));
        RunChanges(0, i, 1, {'R'});
        PutBytes(expected[i], 443, Fill(8, static_cast<uint8_t>(0xC0 + i)));
    }
    RunChanges(1, 3, 140, Fill(4, 0xD3));
    PutBytes(expected[3], 140, Fill(4, 0xD3));

    EXPECT_EQ(Approve(), 0x5EEDu) << "the host's handler's result";
    ExpectLines(expected);
    EXPECT_EQ(modesDuringTheHostsApproval, (std::vector<int16_t>{2, 2, 5, 2})) << "modes while the host approves";
    EXPECT_EQ(WarehouseModes(), (std::vector<int16_t>{0, 1, 5, 7})) << "modes after the approval";
    EXPECT_EQ(sim::WarehouseRecords(), records) << "every warehouse record as it was";
    for (const std::string& fault : sim::WarehouseProtocolFaults()) ADD_FAILURE() << fault;
    EXPECT_EQ(handlerArgs, (std::vector<uint32_t>{kApprovalEvent, kA2, Arg(doc.count), Arg(doc.lines), kA5,
                                                  Arg(doc.lineTable), kA7, kA8, kA9, kA10, kA11}));

    const std::vector<uint32_t> order = sim::CallOrder();
    const auto handlerAt = std::find(order.begin(), order.end(), sim::kLineTableHandler) - order.begin();
    const auto reconcileAt = static_cast<std::ptrdiff_t>(order.size() - ReconcileCalls().size());
    EXPECT_LT(handlerAt, reconcileAt) << "the host's handler runs before the reconciliation";
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(order.end() - 3, order.end()), (std::vector<uint32_t>{52327, 52329, 33197}));
}

}  // namespace
