// Simulated host: default behaviour of the lines entries.
#include "internal.h"

namespace sim::detail {

void ResetLines() {}

uint32_t LinesDefault(Call& call) { return ScriptedResult(call.ordinal); }

}  // namespace sim::detail
