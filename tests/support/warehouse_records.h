// Warehouse records as the tests build them: bytes that differ from record to
// record, the byte that says whether the record takes part, and its mode; and
// the modes the simulated host's records have now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    if (record.size() >= kMode + 2) std::memcpy(&mode, record.data() + kMode, 2);
    return mode;
}

inline sim::WarehouseBytes WithMode(sim::WarehouseBytes record, int16_t mode) {
    std::memcpy(record.data() + kMode, &mode, 2);
    return record;
}

// The mode of each of the simulated host's warehouse records, in file order.
inline std::vector<int16_t> Modes() {
    std::vector<int16_t> out;
    for (const sim::WarehouseBytes& record : sim::WarehouseRecords()) out.push_back(ModeOf(record));
    return out;
}

}  // namespace records
