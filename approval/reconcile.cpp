// Post-approval reconciliation of the document lines.
//
// The host's approval ran with every warehouse allowing negative stock. Here
// the lines of the selected groups keep that result; every other line takes
// over only the carried fields of a further processing that the host runs
// under the warehouses' own modes, and the header comes back as it was.
#include "approval/reconcile.h"

#include <cstring>

#include "approval/approval_log.h"
#include "approval/notices.h"
#include "common/mazovia.h"
#include "groups/flags.h"
#include "hostbind/host_entries.h"
#include "hostbind/host_records.h"
#include "hostbind/message.h"

namespace {

inline constexpr auto kErrorTitle = "Błąd"_mz;
inline constexpr auto kDiskError = "Błąd operacji dyskowej!"_mz;
inline constexpr auto kNoticeTitle = "Uwaga"_mz;
inline constexpr auto kNoMemory = "\x01" "cNie mogę zarezerwować pamięci!\nOperacja niekompletna!\x01"_mz;
inline constexpr auto kPleaseWait = "Proszę czekać!"_mz;
constexpr uint32_t kWaitFlags = 512;
constexpr uint32_t kWholeRecord = 255;  // handed to 52465 with the header table; its meaning is the host's
constexpr uint32_t kBackupLines = 5000;

// The host's pair over the lines and the header, always 52330 then 52331.
void Pair(uint8_t** lines, int32_t count, uint8_t* header) {
    HOST(52330)(lines, count, header, 0, 0);
    HOST(52331)(header, 0, lines, count);
}

uint16_t FlagWord(const uint8_t* header) { return Field16<uint16_t>(header, HeaderRecord::kFlagWord); }

void SetFlagWord(uint8_t* header, uint16_t word) { SetField16(header, HeaderRecord::kFlagWord, word); }

// Bytes of one line that are copied, cleared and compared: the record size of
// the line table. A size of zero or below (or no line table, or no line array)
// leaves nothing to copy, so the lines stay as the host leaves them.
std::size_t LineBytes(uint8_t** lines, const HostTableDescriptor* lineTable) {
    if (!lines || !lineTable || lineTable->recordSize <= 0) return 0;
    return static_cast<std::size_t>(lineTable->recordSize);
}

// A group number outside the flags selects nothing; any non-zero flag selects.
bool InSelectedGroup(const uint8_t* line) {
    const auto group = Field16<int16_t>(line, LineRecord::kGroupNumber);
    return group >= 0 && group < kGroupCount && GroupMinusFlags[group] != 0;
}

bool SameField16(const uint8_t* a, const uint8_t* b, std::size_t offset) {
    return std::memcmp(a + offset, b + offset, 2) == 0;
}

bool SameIdentity(const uint8_t* line, const uint8_t* copy) {
    return SameField16(line, copy, LineRecord::kIdentity2) && SameField16(line, copy, LineRecord::kIdentity1) &&
           SameField16(line, copy, LineRecord::kIdentity3);
}

void CarryFields(const uint8_t* line, uint8_t* copy) {
    for (const LineRecord::CarriedField& field : LineRecord::kCarried)
        std::memcpy(copy + field.offset, line + field.offset, field.width);
}

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

// The contract's error boxes of a reconciliation that stops are kept for
// after the approval's lock is given back (notices.h); the wait notice, which
// holds no one, comes where the contract has it.
int32_t __stdcall ReconcileApprovedLines(int32_t count, uint8_t** lines, HostTableDescriptor* lineTable,
                                         uint32_t eventArg2, uint32_t eventArg8) {
    HostTableDescriptor* headerTable = HOST(52256)(kHeaderTable);
    if (!headerTable) {
        DeferMessage(kErrorTitle.c_str(), kDiskError.c_str());
        return 0;
    }
    HOST(52465)(headerTable, kWholeRecord);
    uint8_t* const header = headerTable->currentRecord;
    if (!header || headerTable->recordSize < static_cast<int32_t>(HeaderRecord::kSize)) {
        // No current record, or one shorter than the header saved and put back
        // below: the same as no table, before any header byte or line is copied.
        DeferMessage(kErrorTitle.c_str(), kDiskError.c_str());
        return 0;
    }

    TransferGroupFlags(-1);
    LogGroupsInForce();
    const int32_t logMark = LogApprovedMark();
    Pair(lines, count, header);

    uint8_t savedHeader[HeaderRecord::kSize];
    std::memcpy(savedHeader, header, sizeof savedHeader);

    int32_t workingCount = count;
    uint8_t** backup = nullptr;
    int32_t companion = 0;
    HOST(52328)(&backup, &companion, &workingCount, kBackupLines, lineTable, 0);
    if (!backup) {
        DeferMessage(kNoticeTitle.c_str(), kNoMemory.c_str());
        return 0;
    }

    const std::size_t lineBytes = LineBytes(lines, lineTable);
    // Fields are read only where the record holds them: the group number, and
    // for the carry-over the carried and identity fields, which end the record.
    const bool groupInRecord = lineBytes >= LineRecord::kGroupNumber + 2;
    const bool fieldsInRecord = lineBytes >= LineRecord::kSize;

    // Back up every line first, then blank the lines of the selected groups:
    // where two positions name one record, both backups hold it unblanked. A
    // line without a backup entry is left alone, so that it can never be lost.
    const int32_t backedUp = workingCount;
    if (lineBytes) {
        for (int32_t i = 0; i < backedUp; ++i)
            if (lines[i] && backup[i]) std::memcpy(backup[i], lines[i], lineBytes);
        for (int32_t i = 0; i < backedUp; ++i) {
            if (!lines[i] || !backup[i] || !groupInRecord) continue;
            const bool ticked = InSelectedGroup(lines[i]);
            LogApprovedLine(i, lines[i], lineBytes, ticked);
            if (ticked) std::memset(lines[i], 0, lineBytes);
        }
    }
    Pair(lines, workingCount, header);

    ShowHostMessage(kNoticeTitle.c_str(), kPleaseWait.c_str(), kWaitFlags);
    SetFlagWord(header, FlagWord(header) | HeaderRecord::kFirstRunBit);
    HOST(52470)(eventArg2, lineTable, lines, &workingCount, eventArg8, kApprovalEvent, 0, 1, 0, 0, 0, 0);
    SetFlagWord(header, FlagWord(header) & static_cast<uint16_t>(~HeaderRecord::kFirstRunBit));
    HOST(52470)(eventArg2, lineTable, lines, &workingCount, eventArg8, kApprovalEvent, 0, 1, 0, 0, 0, 0);
    HOST(52064)();

    // From here on the count is the one the runs left. Only positions that
    // were backed up are carried over and restored; lines the runs added
    // stay as the runs left them.
    const int32_t restored = Smaller(workingCount, backedUp);
    if (fieldsInRecord) {
        for (int32_t j = 0; j < restored; ++j) {
            const uint8_t* line = lines[j];
            uint8_t* copy = backup[j];
            if (!line || !copy) continue;
            if (std::memcmp(line, copy, lineBytes) != 0 && SameIdentity(line, copy)) CarryFields(line, copy);
        }
    }
    Pair(lines, workingCount, header);

    std::memcpy(header, savedHeader, sizeof savedHeader);
    if (lineBytes) {
        for (int32_t k = 0; k < restored; ++k) {
            uint8_t* line = lines[k];
            const uint8_t* copy = backup[k];
            if (line && copy) std::memcpy(line, copy, lineBytes);
        }
    }
    Pair(lines, workingCount, header);
    LogApprovedLinesAfter(logMark, lines, workingCount, lineBytes);

    HOST(52327)(&backup, &companion, &workingCount, kBackupLines, lineTable, 0);
    return 1;
}
