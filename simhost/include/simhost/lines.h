// Simulated host document lines: the line array and count handed to the Tspr_dok
// handler, the line backup (52328, 52327), the host's further processing of an
// approval (52470) and the pair 52330/52331 over the lines and the header.
#pragma once

#include <string>
#include <vector>

#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace sim {

inline constexpr int16_t kLineSize = 515;
inline constexpr size_t kHeaderFlagWord = 403;  // 16 bits in the current record of table 44

// One document as the host hands it to the Tspr_dok handler: the count
// (argument 3), the line array (argument 4) and the line-table descriptor
// (argument 6, whose record size is the size of one line). The count, the
// array, the descriptor and every line are guarded blocks.
struct Document {
    int32_t* count = nullptr;
    uint8_t** lines = nullptr;  // capacity pointers, each to a line buffer of lineBytes
    Descriptor* lineTable = nullptr;
    int32_t capacity = 0;
    size_t lineBytes = 0;
};

// Replaces the document: count lines in use, room for capacity lines (at least
// count), zero-filled line buffers of lineBytes (0: the record size, at least 1).
SIMHOST_API Document NewDocument(int32_t count, int32_t capacity = 0, int16_t recordSize = kLineSize,
                                 size_t lineBytes = 0);
SIMHOST_API Document CurrentDocument();

// ---- The line backup ----
// 52328 hands out an array with one guarded entry of the record size (none
// below 0) for every line position the document has room for, and at least the
// count; every entry is filled with kBackupFill. The companion value receives
// a token that 52327 must bring back with the array; 52327 frees the backup and
// leaves the pointer null.
inline constexpr uint8_t kBackupFill = 0xCD;
// With fail set, 52328 leaves the pointer null.
SIMHOST_API void FailBackup(bool fail);
SIMHOST_API int BackupsHandedOut();
SIMHOST_API int BackupsGivenBack();
// What went wrong between the plug-in and the two entries: a request whose
// pointer or companion was not cleared, a return of something never handed
// out, a wrong companion, and guard bytes found broken when 52327 takes a
// backup back or NewDocument replaces the document (freed blocks are no longer
// watched).
SIMHOST_API std::vector<std::string> BackupFaults();

// ---- Scripted changes ----
inline constexpr int32_t kHeaderLine = -1;  // the current record of table 44
// The call-th call (from 0, since Reset) of ordinal 52470 or 52330 writes bytes
// at offset of line `line` of the document (or of the header), after it has
// recorded what it saw.
SIMHOST_API void ScriptEdit(uint32_t ordinal, int call, int32_t line, size_t offset, std::vector<uint8_t> bytes);
// The call-th call of 52470 sets the count whose address it was handed.
SIMHOST_API void ScriptCount(int call, int32_t count);

// What one call of 52470 or 52330 found, before its own scripted changes.
struct Seen {
    uint32_t ordinal = 0;
    int32_t count = 0;             // 52470: the count at the address; 52330: the count argument
    uint16_t headerFlags = 0;      // the flag word of the current record of table 44
    std::vector<std::string> lines;  // the document's lines below the count, when the array is the document's
};
SIMHOST_API std::vector<Seen> LinesSeen();
// Forgets what was seen so far (each call of 52330 keeps a copy of the lines,
// so a long run clears it as it clears the call log).
SIMHOST_API void ClearLinesSeen();

}  // namespace sim
