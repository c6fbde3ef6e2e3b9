// The journal of the warehouse modes that the override replaced.
//
// The override keeps the replaced modes in memory only, so a process that dies
// while the host approves would leave every warehouse at mode 2 for good. The
// modes therefore also go into the settings (wtyczki.ini, Parvolen,
// Magazyny_zapis) before the host's handler runs, and the journal is cleared
// once the restore has given every one of them back. A journal found at
// set-up is what an interrupted approval left: the recovery pass gives its
// modes back to the records that still carry mode 2.
//
// Stored form: "1:" and then, per saved position, six hexadecimal digits: two
// for the position (0 to 99) and four for the 16-bit mode. 100 positions take
// 602 characters. An empty value is no journal.
#include <cstdio>

#include "approval/approval.h"
#include "approval/host_records.h"
#include "common/mazovia.h"
#include "groups/groups.h"
#include "hostbind/host_entries.h"

namespace {

inline constexpr char kJournalKey[] = "Magazyny_zapis";
inline constexpr char kJournalPrefix[] = "1:";
inline constexpr char kReadFormat[] = "%*s";
constexpr int kTransferBufferSize = 1024;
constexpr int kEntryDigits = 6;
static_assert(2 + kSavedModeCount * kEntryDigits < kTransferBufferSize);

inline constexpr auto kNoticeTitle = "Uwaga"_mz;
inline constexpr auto kRecovered =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane.\n"
    "Przywrócono magazynom ich własne tryby stanów ujemnych.\n"
    "Liczba magazynów: %d"_mz;
inline constexpr auto kRecoveryFailed =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane, a nie wszystkim\n"
    "magazynom udało się przywrócić ich własne tryby stanów ujemnych.\n"
    "Nastąpi ponowna próba przy następnym uruchomieniu."_mz;
constexpr uint32_t kNoticeFlags = 1;

// The modes the stored journal holds that no pass has given back yet.
bool PendingSaved[kSavedModeCount] = {};
int16_t PendingModes[kSavedModeCount] = {};
// This approval's override stored the journal.
bool StoredThisApproval = false;

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool AnyPending() {
    for (bool saved : PendingSaved)
        if (saved) return true;
    return false;
}

void ForgetPending() {
    for (int i = 0; i < kSavedModeCount; ++i) {
        PendingSaved[i] = false;
        PendingModes[i] = 0;
    }
}

void WriteJournal(const char* text) {
    // The text is made of the prefix and hexadecimal digits only, or empty,
    // so handing it over as the value's format is safe.
    TransferIniValue(kSettingsFile, kIniWrite, kSettingsSection, kJournalKey, text);
}

void StorePending() {
    char text[kTransferBufferSize] = {};
    int length = 0;
    for (const char* p = kJournalPrefix; *p; ++p) text[length++] = *p;
    for (int i = 0; i < kSavedModeCount; ++i) {
        if (!PendingSaved[i]) continue;
        const auto mode = static_cast<uint16_t>(PendingModes[i]);
        text[length++] = kHex[i >> 4];
        text[length++] = kHex[i & 0xF];
        for (int shift = 12; shift >= 0; shift -= 4) text[length++] = kHex[(mode >> shift) & 0xF];
    }
    WriteJournal(text);
}

// Reads the stored journal into the pending modes. Only what can be read is
// taken: a missing or empty value, a wrong prefix or anything but groups of
// six hexadecimal digits ends the reading; positions out of range and
// repeated positions are skipped. Returns whether any mode was taken.
bool ReadJournal() {
    ForgetPending();
    char text[kTransferBufferSize] = {};
    const int32_t result = TransferIniValue(kSettingsFile, kIniRead, kSettingsSection, kJournalKey, kReadFormat,
                                            kTransferBufferSize - 1, text);
    if ((result & 0xFFFF) != 0) return false;
    text[kTransferBufferSize - 1] = '\0';
    if (text[0] != kJournalPrefix[0] || text[1] != kJournalPrefix[1]) return false;
    for (const char* entry = text + 2;; entry += kEntryDigits) {
        int digits[kEntryDigits];
        for (int k = 0; k < kEntryDigits; ++k) {
            digits[k] = HexValue(entry[k]);  // stops at the terminator, which is no digit
            if (digits[k] < 0) return AnyPending();
        }
        const int position = digits[0] << 4 | digits[1];
        if (position >= kSavedModeCount || PendingSaved[position]) continue;
        PendingSaved[position] = true;
        PendingModes[position] = static_cast<int16_t>(digits[2] << 12 | digits[3] << 8 | digits[4] << 4 | digits[5]);
    }
}

}  // namespace

// Right after an override pass that opened the file: the journal becomes what
// the override saved, joined with what an earlier journal still holds. Where
// such an earlier mode exists and the override found mode 2, the warehouse is
// at 2 only because that mode never came back, so the earlier mode is the one
// to keep and to restore.
void JournalAfterOverride() {
    StoredThisApproval = false;
    if (!WarehousePassOpenedFile()) return;
    for (int i = 0; i < kSavedModeCount; ++i) {
        int16_t mode = 0;
        if (!WarehouseModeSaved(i, &mode)) continue;
        if (PendingSaved[i] && mode == WarehouseRecord::kNegativeStockAllowed)
            ReplaceSavedWarehouseMode(i, PendingModes[i]);
        else
            PendingModes[i] = mode;
        PendingSaved[i] = true;
    }
    StorePending();
    StoredThisApproval = true;
}

// After the restore: the positions it wrote back are done. When none is left
// the journal is cleared; otherwise it stays as stored, for the next set-up.
void JournalAfterRestore() {
    if (!StoredThisApproval) return;
    StoredThisApproval = false;
    for (int i = 0; i < kSavedModeCount; ++i)
        if (WarehouseModeSettled(i)) PendingSaved[i] = false;
    if (!AnyPending()) {
        ForgetPending();
        WriteJournal("");
    }
}

// At set-up: a stored journal is what an interrupted approval left behind.
// What the recovery could not settle (a file that would not open, a failed
// read or write) stays in the journal, stored and in memory, for the next
// set-up and the next approval.
void RecoverFromJournal() {
    if (!ReadJournal()) return;
    const int32_t restored = RecoverWarehouseModes(PendingSaved, PendingModes);
    if (restored > 0) {
        char text[kRecovered.size + 16];
        std::snprintf(text, sizeof text, kRecovered.c_str(), static_cast<int>(restored));
        HOST(52028)(kNoticeTitle.c_str(), text, kNoticeFlags);
    }
    if (restored < 0) {
        HOST(52028)(kNoticeTitle.c_str(), kRecoveryFailed.c_str(), kNoticeFlags);
        return;
    }
    for (int i = 0; i < kSavedModeCount; ++i)
        if (WarehouseModeSettled(i)) PendingSaved[i] = false;
    if (AnyPending()) {
        StorePending();
        HOST(52028)(kNoticeTitle.c_str(), kRecoveryFailed.c_str(), kNoticeFlags);
        return;
    }
    ForgetPending();
    WriteJournal("");
}
