// Warehouse records as the tests build them: bytes that differ from record to
// record, the byte that says whether the record takes part, and its mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simhost/warehouse.h"

namespace records {

inline constexpr std::size_t kTakesPart = 2;
inline constexpr std::size_t kMode = 22;

inline sim::WarehouseBytes Warehouse(int number, uint8_t takesPart, int16_t mode) {
    sim::WarehouseBytes record(sim::kWarehouseRecordSize);
    for (std::size_t j = 0; j < record.size(); ++j) record[j] = static_cast<uint8_t>(number * 31 + j * 7 + 1);
    record[kTakesPart] = takesPart;
    std::memcpy(record.data() + kMode, &mode, 2);
    return record;
}

inline int16_t ModeOf(const sim::WarehouseBytes& record) {
    int16_t mode = 0;
    std::memcpy(&mode, record.data() + kMode, 2);
    return mode;
}

}  // namespace records
