// The installation notice shown at set-up until Pytaj says otherwise.
#include "groups/notice.h"

#include <cstdint>
#include <cstdio>

#include "common/mazovia.h"
#include "hostbind/host_entries.h"
#include "hostbind/message.h"
#include "hostbind/module_state.h"
#include "hostbind/settings.h"

namespace {

inline constexpr auto kNoticeFormat = "Zainstalowano wtyczkę do programu:\n%s"_mz;
inline constexpr char kAskKey[] = "Pytaj";
inline constexpr char kAskFormat[] = "%d";
inline constexpr uint32_t kNoticeCode = 1668;

// The filled notice is 84 characters: the format without its placeholder and
// the 49 characters of the description.
inline constexpr int kNoticeLength = static_cast<int>(kNoticeFormat.length) - 2 + (kDescriptionSize - 1);
static_assert(kNoticeLength == 84);

// What the stored Pytaj value is read into and what the host's notice box
// leaves for the plug-in to store. The host may fill all 32 bits; only the low
// 16 count, as a signed number.
int32_t NoticeCell = 0;

int32_t LowHalf(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

}  // namespace

int32_t __stdcall ShowInstallNotice() {
    NoticeCell = 0;
    const int32_t read = TransferSetting(kSettingRead, kSettingsSection, kAskKey, kAskFormat, &NoticeCell);
    if ((static_cast<uint32_t>(read) & 0xFFFF) != 0)
        NoticeCell = 0;  // a failed read leaves nothing usable: counts as 0
    else if (LowHalf(NoticeCell) != 0)
        return 0;

    char description[kDescriptionSize];
    CopyDescription(description);
    char text[kNoticeLength + 1];
    std::snprintf(text, sizeof text, kNoticeFormat.c_str(), description);

    NoteHostMessage(nullptr, text);
    HOST(52023)(kNoticeCode, &NoticeCell, 0, text);
    TransferSetting(kSettingWrite, kSettingsSection, kAskKey, kAskFormat, LowHalf(NoticeCell));
    return 0;
}
