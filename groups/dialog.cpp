// The group dialog: its template, the command handler that runs it, and its callback.
#include "groups/dialog.h"

#include <cstddef>
#include <cstdint>

#include "common/mazovia.h"
#include "diag/log.h"
#include "groups/flags.h"
#include "hostbind/host_entries.h"

namespace {

inline constexpr uint16_t kGroupDialogId = 0x4E86;
inline constexpr uint16_t kGroupFieldId = 0x430F;
inline constexpr uint16_t kOkId = 0x5001;
inline constexpr uint16_t kCancelId = 0x5002;
inline constexpr uint32_t kDialogModeBit = 0x8000;  // host mode bit, on while the dialog runs
inline constexpr uint16_t kNotifyRefresh = 0xFFFE;  // notification code -2, low 16 bits
inline constexpr uint16_t kNotifyIgnored = 2;       // the group field's notification that needs nothing
inline constexpr int32_t kCallbackHandled = -2;

inline constexpr auto kDialogTitle = "Wybierz grupy"_mz;
inline constexpr auto kGroupLabel = "\x02" "F3\x01 Grupy towarowe na minus"_mz;
inline constexpr auto kGroupFieldText = " "_mz;
inline constexpr auto kOkLabel = "\x01" "c\x05" "F12\x01 OK\x01"_mz;
inline constexpr auto kCancelLabel = "\x01" "cAnuluj\x01"_mz;
inline constexpr auto kHiddenText = ""_mz;

#pragma pack(push, 1)
// One record of a host dialog template: ten 16-bit words, then its text with
// the terminator. Records follow one another byte after byte.
template <std::size_t TextSize>
struct HostDialogRecord {
    uint16_t w0;
    uint16_t id;  // w1
    uint16_t w2;
    uint16_t w3;
    uint16_t column;  // w4
    uint16_t row;     // w5
    uint16_t width;   // w6
    uint16_t height;  // w7
    uint16_t w8;
    uint16_t w9;
    char text[TextSize];
};

// The template of the group dialog as the host reads it (host entry 52026).
struct HostDialogTemplate {
    uint32_t bytesAfterThis;  // template bytes after this field
    uint16_t recordBytes;     // bytes of the six records after the header
    uint16_t itemCount;       // item records after the dialog's own record
    HostDialogRecord<kDialogTitle.size> dialog;
    HostDialogRecord<kGroupLabel.size> label;
    HostDialogRecord<kGroupFieldText.size> groupField;
    HostDialogRecord<kOkLabel.size> ok;
    HostDialogRecord<kCancelLabel.size> cancel;
    HostDialogRecord<kHiddenText.size> hiddenOk;  // Enter outside the dialog's area
};
#pragma pack(pop)

template <std::size_t Len>
consteval HostDialogRecord<Len + 1> Record(uint16_t w0, uint16_t id, uint16_t w2, uint16_t w3, uint16_t column,
                                           uint16_t row, uint16_t width, uint16_t height,
                                           const mazovia::Text<Len>& text) {
    HostDialogRecord<Len + 1> record{w0, id, w2, w3, column, row, width, height, 0, 0, {}};
    for (std::size_t i = 0; i < text.size; ++i) record.text[i] = text.bytes[i];
    return record;
}

constexpr HostDialogTemplate kGroupDialogLayout = {
    sizeof(HostDialogTemplate) - 4,
    sizeof(HostDialogTemplate) - 8,
    5,
    //     w0      w1 (id)         w2      w3      col   row   width height text
    Record(0xFFFF, kGroupDialogId, 0,      0,      0,    0,    57,   8,     kDialogTitle),
    Record(0x0003, 0x3D00,         0,      0,      2,    3,    28,   1,     kGroupLabel),
    Record(0,      kGroupFieldId,  0x0581, 0x3E00, 30,   3,    25,   1,     kGroupFieldText),
    Record(0,      kOkId,          0x0104, 0x5500, 16,   5,    10,   1,     kOkLabel),
    Record(0,      kCancelId,      0,      0x001B, 30,   5,    10,   1,     kCancelLabel),  // Esc
    Record(0,      kOkId,          0x0810, 0x000D, 1000, 1000, 10,   1,     kHiddenText),   // Enter
};

static_assert(sizeof(HostDialogTemplate) == 196);
static_assert(kGroupDialogLayout.bytesAfterThis == 192 && kGroupDialogLayout.recordBytes == 188);
static_assert(offsetof(HostDialogTemplate, recordBytes) == 4);
static_assert(offsetof(HostDialogTemplate, itemCount) == 6);
static_assert(offsetof(HostDialogTemplate, dialog) == 8);
static_assert(offsetof(HostDialogTemplate, dialog.text) == 28);
static_assert(offsetof(HostDialogTemplate, label) == 42);
static_assert(offsetof(HostDialogTemplate, label.text) == 62);
static_assert(offsetof(HostDialogTemplate, groupField) == 91);
static_assert(offsetof(HostDialogTemplate, groupField.text) == 111);
static_assert(offsetof(HostDialogTemplate, ok) == 113);
static_assert(offsetof(HostDialogTemplate, ok.text) == 133);
static_assert(offsetof(HostDialogTemplate, cancel) == 145);
static_assert(offsetof(HostDialogTemplate, cancel.text) == 165);
static_assert(offsetof(HostDialogTemplate, hiddenOk) == 175);
static_assert(offsetof(HostDialogTemplate, hiddenOk.text) == 195);
static_assert(offsetof(HostDialogRecord<1>, column) == 8 && offsetof(HostDialogRecord<1>, text) == 20);

// Handed to the host by address on every run; the plug-in never writes it.
constinit HostDialogTemplate GroupDialogTemplate = kGroupDialogLayout;

// The dialog's end in the log: the groups as saved, or the dialog's result.
void LogGroupSelection(bool saved, int32_t dialogResult) {
    if (!saved) {
        LogLine("okno zamknięte bez OK (wynik 0x%04X): wybór nie zapisany",
                static_cast<unsigned>(dialogResult) & 0xFFFF);
        return;
    }
    LogOpenLine();
    LogPut("zapisany wybór grup:");
    bool any = false;
    for (int g = 0; g < kGroupCount; ++g) {
        if (GroupMinusFlags[g] != 1) continue;
        LogPut(any ? ", %d" : " %d", g);
        any = true;
    }
    if (!any) LogPut(" żadna");
    LogCloseLine();
}

}  // namespace

// Runs the group dialog with host mode bit 0x8000 on: loads the stored
// selection, lets the host edit the flags through the callback, and saves
// them when the dialog ends with OK. A bit that was already on stays on.
extern "C" int32_t __cdecl OpenGroupDialog() {
    const bool modeWasOn = (static_cast<uint32_t>(HOST(32300)()) & kDialogModeBit) != 0;
    if (!modeWasOn) HOST(32408)(kDialogModeBit, 1);

    TransferGroupFlags(-1);
    const int32_t result = HOST(52026)(&GroupDialogTemplate, kGroupDialogId, 0, &GroupDialogCallback);
    const bool ok = (static_cast<uint32_t>(result) & 0xFFFF) == kOkId;
    LogBegin("wybór grup");
    if (ok) TransferGroupFlags(1);
    LogGroupSelection(ok, result);
    LogEnd();

    if (!modeWasOn) HOST(32408)(kDialogModeBit, 0);
    return 0;
}

// A notification from the group field, other than code 2, or code -2 from any
// item has the host transfer the flags: mode 1 from the group field, 0 from
// elsewhere. Only the low 16 bits of both arguments count.
extern "C" int32_t __stdcall GroupDialogCallback(uint32_t item, uint32_t code) {
    const bool fromGroupField = (item & 0xFFFF) == kGroupFieldId;
    const uint16_t notification = static_cast<uint16_t>(code & 0xFFFF);
    const bool transfer = fromGroupField ? notification != kNotifyIgnored : notification == kNotifyRefresh;
    if (!transfer) return 0;
    HOST(52083)(GroupMinusFlags, kGroupFieldId, fromGroupField ? 1 : 0);
    HOST(52034)(0, kDialogModeBit, 1);
    return kCallbackHandled;
}
