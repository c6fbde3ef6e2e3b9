// Simulated host: default behaviour of the warehouse entries.
#include "internal.h"

namespace sim::detail {

void ResetWarehouse() {}

uint32_t WarehouseDefault(Call& call) { return ScriptedResult(call.ordinal); }

}  // namespace sim::detail
