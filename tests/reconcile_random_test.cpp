// Randomised documents through the approval, against a reference model of the
// reconciliation written out plainly below.
//
// Each case is drawn from its own seed: a document of 0 to 300 lines with
// group numbers in and out of range, a selection partly in memory (set through
// the group dialog, values other than 0 and 1 included) and partly stored
// under Grupy_minus, and two runs of the host's further processing that change
// carried fields, other fields, identity fields, the header and the count.
//
//   RECONCILE_SEED=n    the seed of the run (default below); each case draws
//                       from a seed of its own made from n and its number
//   RECONCILE_CASES=n   how many cases (default below)
//   RECONCILE_CASE=s    only the case of seed s
// A failing case prints its seed, so RECONCILE_CASE=<seed> runs it alone.
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "document_fixture.h"
#include "simhost/dialog.h"

namespace {

constexpr uint32_t kDefaultSeed = 20240611;
constexpr int kDefaultCases = 4000;
constexpr int kMaxLines = 300;
constexpr uint32_t kGroupCommand = 31054, kGroupField = 0x430F, kCancel = 0x5002;
constexpr size_t kFlagWord = 403;
constexpr uint16_t kFirstRunBit = 0x400;

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
    const char* text = std::getenv(name);
    if (!text || !*text) return otherwise;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
}

// The seed of case i of a run: the runs of two seeds share no case.
uint32_t CaseSeed(uint32_t run, uint32_t i) {
    uint64_t z = (static_cast<uint64_t>(run) << 32 | i) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(z ^ (z >> 31));
}

bool InCarriedField(size_t offset) {
    for (const CarriedField& f : kCarriedFields)
        if (offset >= f.offset && offset < f.offset + f.width) return true;
    return false;
}

bool InIdentityField(size_t offset) { return offset >= kIdentityOffsets[0] && offset < kIdentityOffsets[2] + 2; }

std::string FieldAt(size_t offset) {
    for (const CarriedField& f : kCarriedFields)
        if (offset >= f.offset && offset < f.offset + f.width) return "carried field " + std::to_string(f.offset);
    for (size_t id : kIdentityOffsets)
        if (offset >= id && offset < id + 2) return "identity field " + std::to_string(id);
    if (offset == kGroupOffset || offset == kGroupOffset + 1) return "group number";
    return "other byte";
}

int16_t GroupOf(const std::string& line) {
    int16_t group;
    std::memcpy(&group, line.data() + kGroupOffset, 2);
    return group;
}

// One write of the host's further processing into a line or the header.
struct Edit {
    int32_t line;  // sim::kHeaderLine: the header record
    size_t offset;
    std::string bytes;
    const char* kind;
};

struct Run {
    std::optional<int32_t> count;  // the count this run sets, before its writes
    std::vector<Edit> edits;       // applied to lines below the count of the moment
};

struct Case {
    uint32_t seed = 0;
    int32_t count = 0, capacity = 0;
    std::vector<std::string> lines;       // capacity lines as the host hands them over
    std::string header;
    std::map<int, int16_t> memoryFlags;   // the flags the dialog leaves in memory (all 451)
    std::optional<std::string> stored;    // Grupy_minus; nullopt: no such key
    Run runs[2];
};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    Case Make(uint32_t seed) {
        Case c;
        c.seed = seed;
        const int shape = Below(20);
        c.count = shape == 0 ? 0 : shape == 1 ? 1 : shape == 2 ? kMaxLines : Below(kMaxLines + 1);
        c.capacity = c.count + Below(5);

        // A handful of groups the lines are drawn from, so that selections meet lines.
        std::vector<int16_t> palette;
        for (int i = 0, n = 1 + Below(12); i < n; ++i) palette.push_back(static_cast<int16_t>(Below(kGroups)));
        for (int g = 0; g < kGroups; ++g) c.memoryFlags[g] = 0;
        for (int16_t g : palette) {
            static const int16_t values[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, -1, 0x100};
            c.memoryFlags[g] = values[Below(static_cast<int>(std::size(values)))];
        }
        c.stored = StoredSelection(palette);

        for (int32_t i = 0; i < c.capacity; ++i) c.lines.push_back(Line(palette));
        c.header = Bytes(kHeaderSize);
        for (Run& run : c.runs) {
            if (Below(6) == 0) run.count = Below(c.capacity + 1);
            for (int e = 0, n = Below(9); e < n; ++e) run.edits.push_back(AnEdit(c));
        }
        return c;
    }

private:
    int Below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    uint8_t Byte() { return static_cast<uint8_t>(rng_()); }
    std::string Bytes(size_t n) {
        std::string out(n, '\0');
        for (char& b : out) b = static_cast<char>(Byte());
        return out;
    }

    std::string Line(const std::vector<int16_t>& palette) {
        std::string line = Bytes(sim::kLineSize);
        static const int16_t outside[] = {-1, -32768, 451, 452, 1000, 32767};
        Put16(line, kGroupOffset, Below(20) == 0 ? outside[Below(6)] : palette[static_cast<size_t>(Below(static_cast<int>(palette.size())))]);
        if (Below(30) == 0)
            for (size_t id : kIdentityOffsets) Put16(line, id, 0);
        return line;
    }

    // Missing, empty, short, exactly 451 or longer; digits, other characters,
    // bytes 0x80 to 0xFF, now and then a zero byte inside.
    std::optional<std::string> StoredSelection(const std::vector<int16_t>& palette) {
        const int shape = Below(10);
        if (shape == 0) return std::nullopt;
        if (shape == 1) return std::string();
        const size_t length = shape == 2 ? 1 + Below(kGroups - 1) : shape == 3 ? kGroups + 1 + Below(600) : kGroups;
        std::string text(length, '0');
        for (int16_t g : palette) {
            if (static_cast<size_t>(g) >= length || Below(4)) continue;
            static const char marks[] = {'1', '1', '1', 'X', ' ', '2', '\x80', '\xFF', '\xA5'};
            text[static_cast<size_t>(g)] = marks[Below(9)];
        }
        for (size_t k = kGroups; k < length; ++k) text[k] = Below(2) ? '1' : '0';
        if (Below(15) == 0) text[static_cast<size_t>(Below(static_cast<int>(length)))] = '\0';
        return text;
    }

    Edit AnEdit(const Case& c) {
        const int32_t line = c.capacity ? Below(c.capacity) : 0;
        switch (Below(6)) {
            case 0:
            case 1: {
                const CarriedField& f = kCarriedFields[Below(static_cast<int>(std::size(kCarriedFields)))];
                return {line, f.offset, Bytes(f.width), "carried field"};
            }
            case 2: {
                size_t offset;
                do offset = static_cast<size_t>(Below(sim::kLineSize));
                while (InCarriedField(offset) || InIdentityField(offset));
                return {line, offset, Bytes(1), "other byte"};
            }
            case 3:
                return {line, kIdentityOffsets[Below(3)], Bytes(2), "identity field"};
            case 4:
                // The identity the line had when handed over: a blank line gets it back.
                return {line, kIdentityOffsets[0],
                        line < c.capacity ? c.lines[static_cast<size_t>(line)].substr(kIdentityOffsets[0], 6)
                                          : std::string(6, '\0'),
                        "identity of the handed-over line"};
            default:
                return {sim::kHeaderLine, static_cast<size_t>(Below(static_cast<int>(kHeaderSize) - 1)), Bytes(2),
                        "header"};
        }
    }

    std::mt19937 rng_;
};

// ---- The reference model ----

bool StoredSelects(const std::optional<std::string>& stored, int group) {
    if (!stored) return false;
    for (int k = 0; k <= group; ++k)
        if (static_cast<size_t>(k) >= stored->size() || (*stored)[static_cast<size_t>(k)] == '\0') return false;
    return (*stored)[static_cast<size_t>(group)] != '0';
}

// A line is selected when its group number is 0 to 450 and either the flag in
// memory is non-zero or the stored character is anything but the digit 0
// (the load adds to the flags; it stops at the end of the stored text and
// after 451 characters).
bool Selected(const Case& c, const std::string& line) {
    const int group = GroupOf(line);
    if (group < 0 || group >= kGroups) return false;
    return c.memoryFlags.at(group) != 0 || StoredSelects(c.stored, group);
}

bool SameIdentity(const std::string& a, const std::string& b) {
    for (size_t id : kIdentityOffsets)
        if (a.compare(id, 2, b, id, 2) != 0) return false;
    return true;
}

// The processing as the host's entry does it, here and in the model alike.
void ApplyRun(const Run& run, int32_t& count, std::vector<std::string>& lines, std::string& header) {
    if (run.count) count = *run.count;
    for (const Edit& e : run.edits) {
        if (e.line == sim::kHeaderLine)
            header.replace(e.offset, e.bytes.size(), e.bytes);
        else if (e.line < count && static_cast<size_t>(e.line) < lines.size())
            lines[static_cast<size_t>(e.line)].replace(e.offset, e.bytes.size(), e.bytes);
    }
}

struct Expectation {
    std::vector<std::string> seenByFirstRun;  // the lines below the count as the first run gets them
    std::vector<std::string> lines;           // every line after the approval
    int32_t countAfterRuns = 0;
};

// Per line of the document (below the count handed over and below the count
// the runs leave):
//   selected                  -> as before the blanking (its blank line cannot
//                                agree with the backup in all three identity fields
//                                unless they were all zero or the runs wrote them back;
//                                then the rule below applies to it as well)
//   identity kept and changed -> the backup with the eight carried fields of the processed line
//   otherwise                 -> the backup
// Lines that the runs added or dropped stay as the runs left them.
Expectation Model(const Case& c) {
    Expectation x;
    std::vector<std::string> processed = c.lines;
    for (int32_t i = 0; i < c.count; ++i)
        if (Selected(c, c.lines[static_cast<size_t>(i)])) processed[static_cast<size_t>(i)].assign(sim::kLineSize, '\0');
    x.seenByFirstRun.assign(processed.begin(), processed.begin() + c.count);
    int32_t count = c.count;
    std::string header = c.header;
    for (const Run& run : c.runs) ApplyRun(run, count, processed, header);
    x.countAfterRuns = count;

    for (int32_t i = 0; i < c.capacity; ++i) {
        const std::string& before = c.lines[static_cast<size_t>(i)];
        const std::string& after = processed[static_cast<size_t>(i)];
        if (i >= c.count || i >= count) {
            x.lines.push_back(after);
            continue;
        }
        std::string expected = before;
        if (after != before && SameIdentity(after, before))
            for (const CarriedField& f : kCarriedFields) expected.replace(f.offset, f.width, after, f.offset, f.width);
        x.lines.push_back(expected);
    }
    return x;
}

// ---- The test ----

class RandomReconcileTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        if (HasFatalFailure()) return;
        const std::optional<sim::Command> command = sim::FindCommand(kGroupCommand);
        ASSERT_TRUE(command.has_value()) << "set-up registered no group command";
        commandHandler = reinterpret_cast<const void*>(command->handler);
        sim::SetBehaviour(52470, [this](sim::Call& call) -> uint32_t {
            auto** lines = reinterpret_cast<uint8_t**>(call.args[2]);
            auto* count = reinterpret_cast<int32_t*>(call.args[3]);
            if (!current || runsSoFar >= 2 || lines != doc.lines || !count) return 0;
            std::vector<std::string> now = Lines();
            std::string header = Header();
            seen[runsSoFar].lines.assign(now.begin(), now.begin() + std::min(*count, doc.capacity));
            seen[runsSoFar].flagWord = FlagWord(header);
            ApplyRun(current->runs[runsSoFar], *count, now, header);
            for (int32_t i = 0; i < doc.capacity; ++i) std::memcpy(doc.lines[i], now[static_cast<size_t>(i)].data(), doc.lineBytes);
            std::memcpy(sim::Table(44)->current, header.data(), kHeaderSize);
            ++runsSoFar;
            return 0;
        });
    }

    static uint16_t FlagWord(const std::string& header) {
        uint16_t word;
        std::memcpy(&word, header.data() + kFlagWord, 2);
        return word;
    }

    // Puts the case in place: the flags in memory through the group dialog
    // (ended with Cancel, so nothing is saved), the stored value, the document.
    void Arrange(const Case& c) {
        sim::DialogScript script;
        script.notifications = {{kGroupField, 0}};
        script.selection = c.memoryFlags;
        script.result = kCancel;
        sim::EraseIniValue("wtyczki.ini", "Parvolen", "Grupy_minus");
        sim::ScriptDialog(script);
        CallChecked(commandHandler, Conv::Cdecl, {});
        sim::ClearDialogRuns();
        if (c.stored)
            StoreSelection(*c.stored);

        doc = sim::NewDocument(c.count, c.capacity);
        for (int32_t i = 0; i < c.capacity; ++i) std::memcpy(doc.lines[i], c.lines[static_cast<size_t>(i)].data(), doc.lineBytes);
        std::memcpy(sim::Table(44)->current, c.header.data(), kHeaderSize);
        current = &c;
        runsSoFar = 0;
        seen[0] = seen[1] = Seen{};
    }

    // Empty when the case came out as the model says, else a short description.
    std::string Check(const Case& c) {
        Arrange(c);
        sim::ClearCalls();
        sim::ClearLinesSeen();
        const int handedOut = sim::BackupsHandedOut(), givenBack = sim::BackupsGivenBack();
        const uint32_t args[] = {kApprovalEvent, kA2, Arg(doc.count), Arg(doc.lines), kA5, Arg(doc.lineTable),
                                 kA7, kA8, kA9, kA10, kA11};
        CallRegs regs{};
        CheckedCallRaw(handler, args, 11, &regs);
        current = nullptr;

        const Expectation x = Model(c);
        std::string problem;
        const std::string convention = ConventionFault(regs, Conv::Stdcall, 11);
        if (!convention.empty()) problem = "stack: " + convention;
        else if (runsSoFar != 2) problem = "the host's processing ran " + std::to_string(runsSoFar) + " times, expected 2";
        else if (!(seen[0].flagWord & kFirstRunBit) || (seen[1].flagWord & kFirstRunBit))
            problem = "bit 0x400 of the header's flag word must be set for the first run only";
        else if (sim::BackupsHandedOut() != handedOut + 1 || sim::BackupsGivenBack() != givenBack + 1)
            problem = "the backup was not handed out and given back once";
        if (problem.empty()) problem = LinesProblem(c, seen[0].lines, x.seenByFirstRun, "as the first run got it");
        if (problem.empty()) problem = LinesProblem(c, Lines(), x.lines, "after the approval");
        if (problem.empty() && Header() != c.header) problem = "header after the approval: " + Difference(c.header, Header());
        std::string report;
        if (problem.empty() && !sim::AllGuardsIntact(&report)) problem = "guard bytes: " + report;
        if (problem.empty() && !sim::BackupFaults().empty()) problem = "backup: " + sim::BackupFaults().front();
        if (problem.empty()) return "";

        int selected = 0;
        for (int32_t i = 0; i < c.count; ++i) selected += Selected(c, c.lines[static_cast<size_t>(i)]);
        return "case seed " + std::to_string(c.seed) + ": " + std::to_string(c.count) + " lines (room for " +
               std::to_string(c.capacity) + ", " + std::to_string(selected) + " selected), the runs leave the count at " +
               std::to_string(x.countAfterRuns) + "; " + problem +
               "\n  run it alone: RECONCILE_CASE=" + std::to_string(c.seed);
    }

    std::string LinesProblem(const Case& c, const std::vector<std::string>& got, const std::vector<std::string>& expected,
                             const char* when) const {
        if (got.size() != expected.size())
            return std::to_string(got.size()) + " lines " + when + ", expected " + std::to_string(expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            if (got[i] == expected[i]) continue;
            size_t at = 0;
            while (got[i][at] == expected[i][at]) ++at;
            const std::string& before = c.lines[i];
            std::string edits;
            for (int r = 0; r < 2; ++r)
                for (const Edit& e : c.runs[r].edits)
                    if (e.line == static_cast<int32_t>(i)) edits += std::string(edits.empty() ? "" : ", ") + "run " + std::to_string(r + 1) + " wrote " + e.kind + " " + std::to_string(e.offset);
            char bytes[64];
            std::snprintf(bytes, sizeof bytes, "0x%02X, expected 0x%02X", static_cast<unsigned char>(got[i][at]),
                          static_cast<unsigned char>(expected[i][at]));
            return "line " + std::to_string(i) + " " + when + " (group " + std::to_string(GroupOf(before)) +
                   (Selected(c, before) ? ", selected" : ", not selected") + (edits.empty() ? "; no run wrote it" : "; " + edits) +
                   "): byte " + std::to_string(at) + " (" + FieldAt(at) + ") is " + bytes;
        }
        return "";
    }

    struct Seen {
        std::vector<std::string> lines;
        uint16_t flagWord = 0;
    };
    const void* commandHandler = nullptr;
    const Case* current = nullptr;
    int runsSoFar = 0;
    Seen seen[2];
};

TEST_F(RandomReconcileTest, DocumentsComeOutAsTheReferenceModelSays) {
    const uint32_t run = FromEnvironment("RECONCILE_SEED", kDefaultSeed);
    const char* one = std::getenv("RECONCILE_CASE");
    const bool alone = one && *one;
    const int cases = alone ? 1 : static_cast<int>(FromEnvironment("RECONCILE_CASES", kDefaultCases));
    int failed = 0, lines = 0, selected = 0, countChanged = 0;
    for (int i = 0; i < cases; ++i) {
        const uint32_t seed = alone ? FromEnvironment("RECONCILE_CASE", 0) : CaseSeed(run, static_cast<uint32_t>(i));
        Generator generator(seed);
        const Case c = generator.Make(seed);
        lines += c.count;
        for (int32_t l = 0; l < c.count; ++l) selected += Selected(c, c.lines[static_cast<size_t>(l)]);
        countChanged += c.runs[0].count.has_value() || c.runs[1].count.has_value();
        const std::string problem = Check(c);
        if (problem.empty()) continue;
        if (++failed <= 5) ADD_FAILURE() << problem;
    }
    if (alone)
        std::printf("the random case of seed %s: %s\n", one, failed ? "failed" : "passed");
    else
        std::printf("%d random cases of run seed %u (%d lines, %d of them selected; %d cases whose runs set the "
                    "count): %d failed\n",
                    cases, run, lines, selected, countChanged, failed);
    EXPECT_EQ(failed, 0);
}

}  // namespace
