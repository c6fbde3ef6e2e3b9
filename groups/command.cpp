// The group-selection command the plug-in adds to the host.
#include "common/mazovia.h"
#include <cstddef>

#include "groups/groups.h"

namespace {
inline constexpr auto kCommandCaption = "Grupy zatwierdzane na stany ujemne"_mz;
static_assert(kCommandCaption.size == 35);
}  // namespace

HostCommandRecord GroupCommandRecord = {
    0, 0x4389, kCommandCaption.c_str(), 31054, 0, &OpenGroupDialog, 0, 0,
};
static_assert(sizeof(HostCommandRecord) == 24);
static_assert(offsetof(HostCommandRecord, hostWord2) == 2);
static_assert(offsetof(HostCommandRecord, caption) == 4);
static_assert(offsetof(HostCommandRecord, commandId) == 8);
static_assert(offsetof(HostCommandRecord, hostWord10) == 10);
static_assert(offsetof(HostCommandRecord, handler) == 12);
static_assert(offsetof(HostCommandRecord, hostWord16) == 16);
static_assert(offsetof(HostCommandRecord, hostWord20) == 20);

uint32_t GroupCommandId() { return GroupCommandRecord.commandId; }
