// A warehouse record's fingerprint: FNV-1a over its bytes but its negative-stock mode.
#include "approval/record_fingerprint.h"

#include "approval/fnv.h"
#include "hostbind/host_records.h"

uint32_t RecordFingerprint(const uint8_t* record, int32_t recordSize) {
    int32_t length = recordSize < 0 ? 0 : recordSize;
    if (length > static_cast<int32_t>(WarehouseRecord::kSize)) length = WarehouseRecord::kSize;
    constexpr int32_t mode = WarehouseRecord::kNegativeStockMode;
    uint32_t hash = Fnv(kFnvBasis, record, static_cast<std::size_t>(length < mode ? length : mode));
    if (length > mode + 2) hash = Fnv(hash, record + mode + 2, static_cast<std::size_t>(length - mode - 2));
    return hash;
}
