// Simulated host: default behaviour of the dialog entries.
#include "internal.h"

namespace sim::detail {

void ResetDialog() {}

uint32_t DialogDefault(Call& call) { return ScriptedResult(call.ordinal); }

}  // namespace sim::detail
