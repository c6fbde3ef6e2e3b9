// A warehouse record's fingerprint, by which the journal knows a record wherever it stands: FNV-1a over its bytes but its negative-stock mode.
#pragma once

#include <cstdint>

// Over the first recordSize bytes (at most a whole warehouse record).
uint32_t RecordFingerprint(const uint8_t* record, int32_t recordSize);
