// The group-selection command the plug-in adds to the host.
#include "groups/command.h"

#include "common/mazovia.h"
#include "groups/dialog.h"

namespace {
inline constexpr auto kCommandCaption = "Grupy zatwierdzane na stany ujemne"_mz;
static_assert(kCommandCaption.size == 35);
}  // namespace

HostCommandRecord GroupCommandRecord = {
    0, 0x4389, kCommandCaption.c_str(), 31054, 0, &OpenGroupDialog, 0, 0,
};

uint32_t GroupCommandId() { return GroupCommandRecord.commandId; }
