// Simulated host warehouse file (number 3): records of 210 bytes served through
// 51425, 52465, 50516, 52228, 52232, 52235, 52286, 52287, 52230 and 52302.
//
// 51425 hands out the file's descriptor, whose current record buffer is a
// guarded block of 210 bytes. 50516 opens the file and fills in the record
// count; 52286 copies the record at a position into the current record buffer,
// 52287 stores the buffer as the record at a position; 52302 closes the file.
// What is written is really stored, and a test can read every record back.
//
// When the file name names a file on the disk, the records are kept in it as
// well (210 bytes each, from offset 0): the whole file when a test sets the
// records, one record when a test changes one (as another program would), and
// each 52287 through the host's own handle, open from 50516 to 52302. Every
// such write gives the file a last-write time later than the one before, as a
// file system with fine times does; with coarse times, the 2 seconds it falls
// in (FAT), so that writes within them leave the time as it was. Reads come
// from the records kept in memory, which are the file as every handle sees it.
#pragma once

#include <string>
#include <vector>

#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace sim {

inline constexpr int kWarehouseRecordSize = 210;
inline constexpr uint32_t kWarehouseFileNumber = 3;
// The answers of a successful read (52286) and write (52287), told apart so that
// a test can see which one became a status.
inline constexpr uint32_t kWarehouseReadOk = 0x286;
inline constexpr uint32_t kWarehouseWriteOk = 0x287;
// The handle 50516 gives for the open file.
inline constexpr uint32_t kWarehouseHandle = 0x3A50;

using WarehouseBytes = std::vector<uint8_t>;  // one record, kWarehouseRecordSize bytes

// Replaces the whole file; each record is cut or zero-padded to 210 bytes.
SIMHOST_API void SetWarehouseRecords(const std::vector<WarehouseBytes>& records);
SIMHOST_API std::vector<WarehouseBytes> WarehouseRecords();
SIMHOST_API WarehouseBytes WarehouseRecordAt(int position);  // empty when out of range
// Changes one stored record in place (as another user of the data would).
SIMHOST_API void SetWarehouseRecordAt(int position, const WarehouseBytes& record);

// The file name 51425 writes into its 260-byte buffer (at most 259 bytes and
// a terminator); a path that names no file by default.
SIMHOST_API void SetWarehouseFileName(const std::string& name);
// The file on the disk keeps its last-write times in 2-second steps (until Reset).
SIMHOST_API void CoarseWarehouseFileTimes(bool coarse);

// The descriptor that 51425 hands out.
SIMHOST_API Descriptor* WarehouseDescriptor();
SIMHOST_API bool WarehouseOpen();  // between a successful 50516 and 52302

// Failures: the next opens fail while set; a read of position k fails (-1: none);
// writes of the given positions fail and store nothing.
SIMHOST_API void FailWarehouseOpen(bool fail);
SIMHOST_API void FailWarehouseReadAt(int position);
SIMHOST_API void FailWarehouseWritesAt(const std::vector<int>& positions);

// What the host noticed the plug-in doing against the protocol of the file:
// a read or write while the file is closed, with another handle or descriptor,
// outside the file, a close of a file that is not open. Empty when all was well.
SIMHOST_API std::vector<std::string> WarehouseProtocolFaults();

}  // namespace sim
