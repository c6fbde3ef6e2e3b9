// Every host call of one approval failed in turn.
//
// One fault-free approval (event 0x4100 through the installed handler) is
// recorded; then, for every call in that recording, the approval runs again in
// a freshly loaded plug-in over a fresh host with that one call failed in the
// way the host can fail it. Calls that the approval makes later are swept with
// no change here. Whatever fails, the approval must leave:
//   result  the host receives what its own handler returned;
//   modes   every warehouse record as it was, or, where the restore pass could
//           not open the file, the user shown the open-failure message, and
//           where it could not read or write back a saved mode, the user shown
//           that message; the warehouse file closed;
//   lines   every line its backup, with the eight carried fields of the
//           processed line where the runs changed the line and kept its
//           identity; a line of a selected group therefore comes back as it
//           was before the blanking;
//   header  the document header as it was;
//   backup  every LineBackup handed out given back, as it was handed out;
//   guards  no guard byte around any host buffer touched;
//   stack   the handler's arguments removed, EBX, ESI, EDI and EBP kept;
//   boxes   every box but the wait notices (flags 512) shown after 33197,
//           with the lock given back.
// The table of rows goes to standard output.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "common/mazovia.h"
#include "document_fixture.h"
#include "simhost/warehouse.h"
#include "warehouse_records.h"

namespace {

constexpr uint32_t kHandler = sim::kLineTableHandler;
constexpr uint32_t kHandlerResult = 0x600DF00D;
constexpr uint32_t kMinusOne = 0xFFFFFFFF;
using records::kMode;
using records::ModeOf;

inline constexpr auto kOpenFailed =
    "Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;
inline constexpr auto kRestoreIncomplete =
    "Błąd odczytu lub zapisu magazynu-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;

// The document: one line per group number; groups 5 and 40 are selected.
const std::vector<int16_t> kLineGroups = {5, 6, 40, 7, 8, 451, -3, 6};
const std::set<int> kSelected = {5, 40};

// The warehouse file: one left out, one at mode 2 already, an odd mode.
struct WarehouseInFile {
    uint8_t takesPart;
    int16_t mode;
};
const WarehouseInFile kWarehouses[] = {{1, 0}, {1, 1}, {0, 7}, {1, 2}, {1, -1}};

sim::WarehouseBytes Warehouse(int number, const WarehouseInFile& in) {
    return records::Warehouse(number, in.takesPart, in.mode);
}

// What the host's further processing (52470) writes in each of the two runs:
// a carried field and another byte of an unselected line, a carried field of a
// blanked line, an identity field with a carried field, bytes outside the
// carried fields only, and the header.
struct RunEdit {
    int run;
    int32_t line;  // sim::kHeaderLine: the header record
    size_t offset;
    std::vector<uint8_t> bytes;
};
const RunEdit kRunEdits[] = {
    {0, 1, 200, {0xA1, 0xA1, 0xA1, 0xA1}}, {0, 1, 10, {0xA2}},
    {0, 0, 140, {0xA3, 0xA3, 0xA3, 0xA3}}, {0, 3, 511, {0x77, 0x77}},
    {0, 3, 443, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 4, 300, {0xA5}},
    {1, 7, 507, {0xA6, 0xA6}},             {1, 7, 459, {9, 8, 7, 6, 5, 4, 3, 2}},
    {1, 5, 467, {0xA7, 0, 0, 0xA7}},       {1, sim::kHeaderLine, 100, {0xEE, 0xEE}},
};

bool IsCarried(size_t offset) {
    for (const CarriedField& f : kCarriedFields)
        if (offset >= f.offset && offset < f.offset + f.width) return true;
    return false;
}

bool IsIdentity(size_t offset) { return offset >= kIdentityOffsets[0] && offset < kIdentityOffsets[2] + 2; }

bool SameIdentity(const std::string& a, const std::string& b) {
    for (size_t offset : kIdentityOffsets)
        if (a.compare(offset, 2, b, offset, 2) != 0) return false;
    return true;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string Name(uint32_t ordinal) { return ordinal == kHandler ? "handler" : std::to_string(ordinal); }

using HostAnswerFn = std::function<uint32_t(sim::Call&)>;
struct Fault {
    std::string name;
    // The failing answer; host gives the answer the call would have had.
    std::function<uint32_t(sim::Call&, const HostAnswerFn& host)> answer;
};

class FaultSweepTest : public DocumentTest {
protected:
    struct Target {
        uint32_t ordinal = 0;
        int call = -1;  // from 0, among that entry's calls in the approval
        const Fault* fault = nullptr;
    };

    // A plug-in loaded afresh into a fresh host, attached and set up, with the
    // warehouse file, the stored selection and the document of the sweep.
    void FreshScene() {
        ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
        plugin.Unload();
        std::string report;
        if (!sim::AllGuardsIntact(&report)) leftoverGuards += report;
        sim::Reset();
        ASSERT_TRUE(plugin.Load());
        AttachAndSetUp();
        handler = sim::Table(45)->eventHandler;

        std::vector<sim::WarehouseBytes> records;
        for (size_t i = 0; i < std::size(kWarehouses); ++i) records.push_back(Warehouse(static_cast<int>(i), kWarehouses[i]));
        sim::SetWarehouseRecords(records);
        ownRecords = sim::WarehouseRecords();
        StoreSelection(Digits({5, 40}));
        MakeDocument(kLineGroups);
        originalLines = Lines();
        uint8_t* header = sim::Table(44)->current;
        for (size_t k = 0; k < kHeaderSize; ++k) header[k] = static_cast<uint8_t>(k * 13 + 1);
        originalHeader = Header();
        processed.clear();
        boxesTooEarly.clear();
        handlerReturned.reset();
        callsSoFar.clear();
    }

    // The host's own answer: the test's further processing for 52470, the
    // handler's result, and the simulated host's areas for everything else.
    uint32_t HostAnswer(sim::Call& call, int index) {
        if (call.ordinal == kHandler) return kHandlerResult;
        if (call.ordinal == 52028 && call.args.size() > 2 && call.args[2] != 512 &&
            (!ApprovalLockFree() || sim::CallsOf(33197).empty()))
            boxesTooEarly.push_back(call.texts.size() > 1 ? Escaped(call.texts[1]) : "");
        if (call.ordinal == 52470) {
            Process(call, index);
            return 0;
        }
        return sim::AreaAnswer(call);
    }

    static void Process(const sim::Call& call, int run) {
        auto** lines = reinterpret_cast<uint8_t**>(call.args[2]);
        const auto* count = reinterpret_cast<const int32_t*>(call.args[3]);
        const auto* lineTable = reinterpret_cast<const sim::Descriptor*>(call.args[1]);
        for (const RunEdit& edit : kRunEdits) {
            if (edit.run != run) continue;
            if (edit.line == sim::kHeaderLine) {
                std::memcpy(sim::Table(44)->current + edit.offset, edit.bytes.data(), edit.bytes.size());
                continue;
            }
            if (!lines || !count || !lineTable || edit.line >= *count) continue;
            if (edit.offset + edit.bytes.size() > static_cast<size_t>(lineTable->recordSize)) continue;
            std::memcpy(lines[edit.line] + edit.offset, edit.bytes.data(), edit.bytes.size());
        }
    }

    // Installs the answers for the given entries; the target's call fails.
    void Answer(const std::set<uint32_t>& ordinals, const Target& target) {
        for (uint32_t ordinal : ordinals)
            sim::SetBehaviour(ordinal, [this, target](sim::Call& call) -> uint32_t {
                const int index = callsSoFar[call.ordinal]++;
                uint32_t result;
                if (target.fault && call.ordinal == target.ordinal && index == target.call)
                    result = target.fault->answer(call, [this, index](sim::Call& c) { return HostAnswer(c, index); });
                else
                    result = HostAnswer(call, index);
                if (call.ordinal == 52470) processed = DocumentLines();
                if (call.ordinal == kHandler) handlerReturned = result;
                return result;
            });
    }

    std::vector<std::string> DocumentLines() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < *doc.count && i < doc.capacity; ++i)
            out.emplace_back(reinterpret_cast<const char*>(doc.lines[i]), doc.lineBytes);
        return out;
    }

    // The approval through the installed handler; what broke, empty when every invariant held.
    std::vector<std::string> RunApproval(const std::set<uint32_t>& ordinals, const Target& target) {
        Answer(ordinals, target);
        sim::ClearCalls();
        const uint32_t args[] = {kApprovalEvent, kA2, Arg(doc.count), Arg(doc.lines), kA5, Arg(doc.lineTable),
                                 kA7, kA8, kA9, kA10, kA11};
        CallRegs regs{};
        CheckedCallRaw(handler, args, 11, &regs);
        for (uint32_t ordinal : ordinals) sim::SetBehaviour(ordinal, nullptr);
        return Broken(regs);
    }

    std::vector<std::string> Broken(const CallRegs& regs) const {
        std::vector<std::string> broken;
        const std::vector<sim::Call>& calls = sim::Calls();

        if (!handlerReturned)
            broken.push_back("result: the host's handler was never called");
        else if (regs.eax != *handlerReturned)
            broken.push_back("result: the host got " + Hex(regs.eax) + ", its handler returned " + Hex(*handlerReturned));

        size_t handlerAt = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].ordinal == kHandler) handlerAt = i;
        // The restore's failure message: after an open that failed, or after
        // a pass that could not read or write back every saved mode.
        bool restoreOpenFailed = false, failureShown = false;
        for (size_t i = handlerAt; i < calls.size(); ++i) {
            if (calls[i].ordinal == 50516 && calls[i].result == 0) restoreOpenFailed = true;
            if (calls[i].ordinal != 52028 || calls[i].texts.size() < 2) continue;
            if ((restoreOpenFailed && calls[i].texts[1] == kOpenFailed.c_str()) ||
                calls[i].texts[1] == kRestoreIncomplete.c_str())
                failureShown = true;
        }
        for (size_t i = 0; i < ownRecords.size(); ++i) {
            const sim::WarehouseBytes got = sim::WarehouseRecordAt(static_cast<int>(i));
            if (got == ownRecords[i]) continue;
            sim::WarehouseBytes sameMode = got;
            std::memcpy(sameMode.data() + kMode, ownRecords[i].data() + kMode, 2);
            const std::string which = "modes: warehouse " + std::to_string(i);
            if (sameMode != ownRecords[i])
                broken.push_back(which + " changed outside its mode");
            else if (!failureShown)
                broken.push_back(which + " left at mode " + std::to_string(ModeOf(got)) + ", its own is " +
                                 std::to_string(ModeOf(ownRecords[i])) + ", and the user was not told");
        }
        if (sim::WarehouseOpen()) broken.push_back("modes: the warehouse file is left open");

        // The selection counts only if the approval's read of it succeeded.
        bool selectionRead = false;
        for (const sim::Call& c : calls)
            if (c.ordinal == 41399 && c.args[1] == 8 && c.texts.size() > 2 && c.texts[2] == "Grupy_minus")
                selectionRead = (c.result & 0xFFFF) == 0;
        const bool backedUp = sim::BackupsHandedOut() > 0;
        const std::vector<std::string> got = DocumentLines();
        for (size_t i = 0; i < originalLines.size() && i < got.size(); ++i) {
            std::string expected = originalLines[i];
            if (backedUp && i < processed.size() && processed[i] != expected && SameIdentity(processed[i], expected))
                for (const CarriedField& f : kCarriedFields) expected.replace(f.offset, f.width, processed[i], f.offset, f.width);
            const std::string difference = Difference(expected, got[i]);
            if (!difference.empty()) {
                const bool selected = selectionRead && kSelected.count(kLineGroups[i]);
                broken.push_back("lines: line " + std::to_string(i) + (selected ? " (selected)" : " (unselected)") +
                                 ": " + difference);
            }
        }
        if (got.size() != originalLines.size()) broken.push_back("lines: the count at argument 3 changed");
        if (Header() != originalHeader) broken.push_back("header: " + Difference(originalHeader, Header()));

        if (sim::BackupsGivenBack() != sim::BackupsHandedOut())
            broken.push_back("backup: " + std::to_string(sim::BackupsHandedOut()) + " handed out, " +
                             std::to_string(sim::BackupsGivenBack()) + " given back");
        for (const std::string& fault : sim::BackupFaults()) broken.push_back("backup: " + fault);

        std::string report;
        if (!sim::AllGuardsIntact(&report)) broken.push_back("guards: " + report);
        for (const std::string& box : boxesTooEarly)
            broken.push_back("boxes: shown under the lock or before 33197: " + box);
        const std::string convention = ConventionFault(regs, Conv::Stdcall, 11);
        if (!convention.empty()) broken.push_back("stack: " + convention);
        return broken;
    }

    std::vector<sim::WarehouseBytes> ownRecords;
    std::vector<std::string> originalLines;
    std::string originalHeader;
    std::vector<std::string> processed;  // the document's lines as the last 52470 left them
    std::vector<std::string> boxesTooEarly;
    std::optional<uint32_t> handlerReturned;
    std::map<uint32_t, int> callsSoFar;
    std::string leftoverGuards;
};

// Scrambles every byte of the lines below the count outside the carried
// fields, and the header; the identity fields of every other line are kept.
void Scramble(const sim::Call& call) {
    auto** lines = reinterpret_cast<uint8_t**>(call.args[2]);
    const auto* count = reinterpret_cast<const int32_t*>(call.args[3]);
    const auto* lineTable = reinterpret_cast<const sim::Descriptor*>(call.args[1]);
    if (lines && count && lineTable && lineTable->recordSize > 0)
        for (int32_t i = 0; i < *count; ++i)
            for (size_t k = 0; k < static_cast<size_t>(lineTable->recordSize); ++k)
                if (!IsCarried(k) && !(i % 2 == 0 && IsIdentity(k))) lines[i][k] ^= static_cast<uint8_t>(0x5A + k + i);
    uint8_t* header = sim::Table(44)->current;
    for (size_t k = 0; k < kHeaderSize; ++k) header[k] ^= 0xC3;
}

// The ways the host can fail one call. Entries whose result the plug-in does
// not look at do their work and answer a failure value: -1, and 0 where the
// call answered something else.
std::vector<Fault> FaultsFor(const sim::Call& recorded) {
    using Host = HostAnswerFn;
    std::vector<Fault> faults;
    const auto fixed = [](uint32_t value) { return [value](sim::Call&, const Host&) { return value; }; };
    switch (recorded.ordinal) {
        case 52256:
            return {{"null descriptor", fixed(0)}};
        case 51425:
            faults.push_back({"null descriptor", [](sim::Call& call, const Host&) -> uint32_t {
                                  if (auto** table = reinterpret_cast<void**>(call.args[1])) *table = nullptr;
                                  return 0;
                              }});
            break;
        case 50516:
            return {{"returns 0: not opened", fixed(0)}};
        case 52286:
            return {{"returns 0: no record read", fixed(0)}};
        case 52287:
            return {{"returns 0: nothing stored", fixed(0)}};
        case 52328:
            faults.push_back({"no LineBackup", fixed(0)});
            break;
        case 41399:
            if (recorded.args[1] == 8)
                return {{"read returns 1, buffer left all 1s", [](sim::Call& call, const Host&) -> uint32_t {
                             auto more = reinterpret_cast<va_list>(call.args[5]);
                             const int width = va_arg(more, int);
                             char* buffer = va_arg(more, char*);
                             std::memset(buffer, '1', static_cast<size_t>(width));
                             buffer[width] = '\0';
                             return 1;
                         }}};
            return {{"write returns 1, nothing stored", fixed(1)}};
        case 52470:
            faults.push_back({"changes nothing", fixed(0)});
            faults.push_back({"scrambles bytes outside the carried fields", [](sim::Call& call, const Host& host) {
                                  const uint32_t result = host(call);
                                  Scramble(call);
                                  return result;
                              }});
            break;
        case kHandler:
            return {{"returns -1", fixed(kMinusOne)}, {"returns 0", fixed(0)}};
        default:
            break;
    }
    const auto afterWork = [](uint32_t value) {
        return [value](sim::Call& call, const Host& host) {
            host(call);
            return value;
        };
    };
    faults.push_back({"does its work, returns -1", afterWork(kMinusOne)});
    if (recorded.result != 0) faults.push_back({"does its work, returns 0", afterWork(0)});
    return faults;
}

TEST_F(FaultSweepTest, EveryHostCallOfAnApprovalFailedInTurnKeepsTheInvariants) {
    ASSERT_NO_FATAL_FAILURE(FreshScene());
    const std::vector<std::string> clean = RunApproval({52470, kHandler}, Target{});
    ASSERT_TRUE(clean.empty()) << "the fault-free approval already breaks: " << clean.front();
    const std::vector<sim::Call> recording = sim::Calls();

    std::set<uint32_t> ordinals;
    for (const sim::Call& c : recording) ordinals.insert(c.ordinal);
    size_t handlerAt = recording.size(), reconcileAt = recording.size(), afterAt = recording.size();
    for (size_t i = 0; i < recording.size(); ++i) {
        if (recording[i].ordinal == kHandler) handlerAt = i;
        if (i > handlerAt && reconcileAt == recording.size() && recording[i].ordinal == 52256) reconcileAt = i;
        if (recording[i].ordinal == 52329) afterAt = i;
    }
    const auto phase = [&](size_t i) {
        return i < handlerAt ? "override" : i == handlerAt ? "handler" : i < reconcileAt ? "restore"
             : i < afterAt   ? "reconcile" : "hook";
    };

    std::printf("Fault sweep over the %u host calls of one approval (%u warehouses, %u lines)\n",
                static_cast<unsigned>(recording.size()), static_cast<unsigned>(std::size(kWarehouses)),
                static_cast<unsigned>(kLineGroups.size()));
    std::printf("%-8s %-9s %-9s %-44s %s\n", "entry", "phase", "call", "fault", "invariants");
    int rows = 0, held = 0;
    std::map<uint32_t, int> seen;
    for (size_t i = 0; i < recording.size(); ++i) {
        const sim::Call& recorded = recording[i];
        const int k = seen[recorded.ordinal]++;
        const std::vector<Fault> faults = FaultsFor(recorded);
        for (const Fault& fault : faults) {
            ASSERT_NO_FATAL_FAILURE(FreshScene());
            const std::vector<std::string> broken = RunApproval(ordinals, Target{recorded.ordinal, k, &fault});
            ++rows;
            const std::string call = std::to_string(k + 1) + " (#" + std::to_string(i + 1) + ")";
            std::printf("%-8s %-9s %-9s %-44s %s\n", Name(recorded.ordinal).c_str(), phase(i), call.c_str(),
                        fault.name.c_str(), broken.empty() ? "all held" : ("BROKEN: " + broken.front()).c_str());
            for (size_t b = 1; b < broken.size(); ++b) std::printf("%74s %s\n", "", broken[b].c_str());
            if (broken.empty()) {
                ++held;
                continue;
            }
            std::string all;
            for (const std::string& b : broken) all += "\n  " + b;
            ADD_FAILURE() << "entry " << Name(recorded.ordinal) << ", call " << k + 1 << " of it (" << phase(i)
                          << "), " << fault.name << ":" << all;
        }
    }
    std::printf("%d of %d rows held every invariant\n", held, rows);
    std::fflush(stdout);
    EXPECT_EQ(leftoverGuards, "") << "guard bytes broken between rows";
}

}  // namespace
