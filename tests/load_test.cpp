// Many approvals in one process: 20,000 documents of up to 300 lines over 50
// warehouses, whose file lies on the disk. After every approval the host holds
// no more memory than before it, every backup has been given back, every
// warehouse has its own record back, the handler's arguments were removed with
// the registers kept, and the lines are what the selection says; after the
// last, the process holds no more memory than after the second. The run's time
// goes to standard output.
#include <windows.h>
// GetProcessMemoryInfo from kernel32 (K32GetProcessMemoryInfo), no psapi library.
#define PSAPI_VERSION 2
#include <psapi.h>

#include <cstdio>
#include <random>

#include "document_fixture.h"
#include "warehouse_records.h"
#include "simhost/warehouse.h"

namespace {

constexpr int kApprovals = 20000;
constexpr int kWarehouses = 50;
constexpr int32_t kMaxLines = 300;
constexpr uint32_t kHandlerResult = 0x10AD;

// Every third group is selected; some lines carry numbers outside the groups.
bool IsSelectedGroup(int16_t group) { return group >= 0 && group < kGroups && group % 3 == 0; }
int16_t GroupOfLine(int32_t i) { return i % 23 == 5 ? static_cast<int16_t>(451 + i) : static_cast<int16_t>((i * 7) % kGroups); }

std::string SelectionText() {
    std::string digits(kGroups, '0');
    for (int g = 0; g < kGroups; g += 3) digits[static_cast<size_t>(g)] = '1';
    return digits;
}

// The process's private bytes, for the report.
size_t PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PagefileUsage;
}

class LoadTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        if (HasFatalFailure()) return;
        std::vector<sim::WarehouseBytes> records;
        for (int i = 0; i < kWarehouses; ++i) {
            const uint8_t takesPart = i % 10 == 9 ? 0 : 1;  // every tenth warehouse takes no part
            const auto mode = static_cast<int16_t>(i % 4 == 0 ? 2 : i * 97 - 1000);
            records.push_back(records::Warehouse(i, takesPart, mode));
        }
        // The warehouse file on the disk, as the program keeps it: the
        // plug-in flushes it, and notes its state for the next approval.
        dataFile = sim::SharedFolder() + "\\magazyny.dat";
        const HANDLE created = CreateFileA(dataFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(created, INVALID_HANDLE_VALUE);
        CloseHandle(created);
        sim::SetWarehouseFileName(dataFile);
        sim::SetWarehouseRecords(records);
        ownRecords = sim::WarehouseRecords();
        ASSERT_EQ(plugin.Setup(0), 0) << "the set-up learns the warehouse file's name";
        StoreSelection(SelectionText());

        std::vector<int16_t> groups;
        for (int32_t i = 0; i < kMaxLines; ++i) groups.push_back(GroupOfLine(i));
        MakeDocument(groups);
        expected = Lines();

        // While the host approves, every warehouse that takes part carries mode 2.
        sim::SetBehaviour(sim::kLineTableHandler, [this](sim::Call&) -> uint32_t {
            for (size_t i = 0; i < ownRecords.size(); ++i) {
                const int16_t mode = records::ModeOf(sim::WarehouseRecordAt(static_cast<int>(i)));
                if (ownRecords[i][records::kTakesPart] != 0 && mode != 2) ++notOverridden;
            }
            return kHandlerResult;
        });
        // The pair only acknowledges: the simulated one keeps a copy of every
        // line it is handed, which 20,000 approvals need not pay for.
        sim::SetBehaviour(52330, [](sim::Call&) -> uint32_t { return 0; });
        // The further processing changes a carried field of one line and a
        // byte outside the carried fields of another, in the second run.
        sim::SetBehaviour(52470, [this](sim::Call& call) -> uint32_t {
            if (++runs % 2 == 1 || *doc.count == 0) return 0;
            auto** lines = reinterpret_cast<uint8_t**>(call.args[2]);
            const int32_t n = *reinterpret_cast<int32_t*>(call.args[3]);
            const auto value = static_cast<uint32_t>(runs);
            std::memcpy(lines[carriedLine % n] + 443, &value, 4);
            lines[otherLine % n][10] ^= 0xFF;
            return 0;
        });
    }

    void TearDown() override {
        DocumentTest::TearDown();
        DeleteFileA(dataFile.c_str());
    }

    std::string dataFile;
    std::vector<sim::WarehouseBytes> ownRecords;
    std::vector<std::string> expected;
    int notOverridden = 0;
    int runs = 0;
    int32_t carriedLine = 0, otherLine = 0;
};

TEST_F(LoadTest, TwentyThousandApprovalsLeaveNothingBehind) {
    std::mt19937 rng(7);
    const uint32_t args[] = {kApprovalEvent, kA2, Arg(doc.count), Arg(doc.lines), kA5, Arg(doc.lineTable),
                             kA7, kA8, kA9, kA10, kA11};
    const size_t blocks = sim::LiveGuardedBlocks();
    int failures = 0;
    const auto fail = [&failures](int approval, const std::string& what) {
        if (++failures <= 5) ADD_FAILURE() << "approval " << approval << ": " << what;
    };

    size_t memoryAfterWarmUp = 0;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int a = 1; a <= kApprovals; ++a) {
        // The first two approvals have the most lines: what the host and the
        // plug-in keep for a document has grown to its most by the figure
        // taken after them (the first writes a line per warehouse, the second
        // marks the first's lines on the word of its stamp).
        const auto count = a <= 2 ? kMaxLines : static_cast<int32_t>(rng() % (kMaxLines + 1));
        *doc.count = count;
        carriedLine = static_cast<int32_t>(rng() % kMaxLines);
        otherLine = static_cast<int32_t>(rng() % kMaxLines);
        sim::ClearCalls();

        CallRegs regs{};
        CheckedCallRaw(handler, args, 11, &regs);

        if (regs.eax != kHandlerResult) fail(a, "the host got " + std::to_string(regs.eax));
        const std::string convention = ConventionFault(regs, Conv::Stdcall, 11);
        if (!convention.empty()) fail(a, "stack: " + convention);
        if (sim::LiveGuardedBlocks() != blocks)
            fail(a, "the host holds " + std::to_string(sim::LiveGuardedBlocks()) + " blocks, " +
                        std::to_string(blocks) + " before the first approval");
        if (sim::BackupsHandedOut() != a || sim::BackupsGivenBack() != a)
            fail(a, std::to_string(sim::BackupsHandedOut()) + " backups handed out, " +
                        std::to_string(sim::BackupsGivenBack()) + " given back");
        if (sim::WarehouseRecords() != ownRecords) fail(a, "a warehouse did not get its own record back");
        if (sim::WarehouseOpen()) fail(a, "the warehouse file is left open");
        if (notOverridden) fail(a, std::to_string(notOverridden) + " warehouses were not at mode 2 while the host approved");
        notOverridden = 0;

        // The second run changed a carried field of carriedLine, which an
        // unselected line takes over; the other change is undone.
        if (count > 0) {
            const int32_t changed = carriedLine % count;
            if (!IsSelectedGroup(GroupOfLine(changed))) {
                const auto value = static_cast<uint32_t>(runs);
                std::memcpy(&expected[static_cast<size_t>(changed)][443], &value, 4);
            }
        }
        for (int32_t i = 0; i < count; ++i)
            if (std::memcmp(doc.lines[i], expected[static_cast<size_t>(i)].data(), doc.lineBytes) != 0) {
                fail(a, "line " + std::to_string(i) + ": " + Difference(expected[static_cast<size_t>(i)],
                                                                       std::string(reinterpret_cast<char*>(doc.lines[i]), doc.lineBytes)));
                break;
            }
        if (failures > 20) break;
        if (a == 2) memoryAfterWarmUp = PrivateBytes();
    }
    QueryPerformanceCounter(&end);
    // Taken before anything is printed: the first print gives the output its buffer.
    const size_t memoryAfterLast = PrivateBytes();
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("%d approvals of up to %d lines over %d warehouses: %.1f s (%.0f us each), %d failed checks\n",
                kApprovals, kMaxLines, kWarehouses, seconds, seconds * 1e6 / kApprovals, failures);
    std::printf("host blocks live: %u before and after; process private bytes: %u KiB after the second approval, "
                "%u KiB after the last\n",
                static_cast<unsigned>(blocks), static_cast<unsigned>(memoryAfterWarmUp / 1024),
                static_cast<unsigned>(memoryAfterLast / 1024));
    EXPECT_LE(memoryAfterLast, memoryAfterWarmUp) << "the process grew between the second approval and the last";
    std::string report;
    EXPECT_TRUE(sim::AllGuardsIntact(&report)) << report;
}

}  // namespace
