// Simulated host: the warehouse file (number 3) behind the file entries.
#include "simhost/warehouse.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "internal.h"

namespace sim {
namespace {

// Positions index this list, and reads are answered from here, not from the disk. Each element is
// exactly kWarehouseRecordSize bytes, which the copies to and from the descriptor's buffer rely
// on.
std::vector<WarehouseBytes> Records;
// Null until the first ResetWarehouse. Its current buffer is where a read leaves the record and
// where a write takes it from.
Descriptor* FileDescriptor = nullptr;
bool IsOpen = false;
bool OpenFails = false;
// -1 matches no position, because a negative one is refused before this is compared.
int ReadFailsAt = -1;
std::set<int> WritesFailAt;
// -1 means nothing has been read since the file was opened or reset, so a write at that point is
// recorded as a fault.
int LastReadPosition = -1;
std::vector<std::string> Faults;

constexpr char kDefaultFileName[] = "C:\\TALVEN\\DANE\\W3.DAT";
std::string FileName = kDefaultFileName;

// The file on the disk, when the name names one: the records are kept in it
// too, written through the host's own handle while the file is open.
HANDLE Disk = INVALID_HANDLE_VALUE;
bool CoarseTimes = false;
// ResetWarehouse leaves this alone, so exact times keep rising across resets within one process.
ULONGLONG LastTime = 0;

// A missing file and a folder of that name both give false; the records then live in memory alone.
bool OnDisk() {
    const DWORD attributes = GetFileAttributesA(FileName.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE OpenDisk() {
    // Sharing for read and write lets KeepOnDisk open the file while Disk still holds it.
    // OPEN_EXISTING means that no file is created here.
    return CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A write's last-write time: later than every one before it (and never on a
// whole 10 ms), or with coarse times the 2 seconds it falls in, as FAT keeps it.
void Stamp(HANDLE file) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG t = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    if (CoarseTimes) {
        // File times count units of 100 ns, so 20000000 is 2 seconds: 50000000 becomes 40000000,
        // and two writes within the same 2 seconds get the same time.
        t -= t % 20000000;
    } else {
        // The clock may not have moved since the last write, so the time is pushed 10 microseconds
        // past it. With LastTime 99900 and an older clock, t becomes 100000, a whole 10 ms, and
        // the next line makes it 100001.
        if (t <= LastTime) t = LastTime + 100;
        if (t % 100000 == 0) ++t;
    }
    LastTime = t;
    const FILETIME time = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    // Done after the data is written, so that this time replaces the one the write itself gave;
    // creation and access times stay as they are.
    SetFileTime(file, nullptr, nullptr, &time);
}

void WriteToDisk(HANDLE file, int position, const WarehouseBytes& record) {
    DWORD written = 0;
    SetFilePointer(file, position * kWarehouseRecordSize, nullptr, FILE_BEGIN);
    WriteFile(file, record.data(), kWarehouseRecordSize, &written, nullptr);
    Stamp(file);
}

// Another program's write of the whole file, or of one record (-1: all).
void KeepOnDisk(int position) {
    if (!OnDisk()) return;
    const HANDLE file = OpenDisk();
    if (file == INVALID_HANDLE_VALUE) return;
    if (position < 0) {
        // The file is emptied first, so that a shorter list leaves no old records behind its end.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        for (size_t i = 0; i < Records.size(); ++i) WriteToDisk(file, static_cast<int>(i), Records[i]);
    } else {
        WriteToDisk(file, position, Records[static_cast<size_t>(position)]);
    }
    CloseHandle(file);
}

WarehouseBytes Sized(WarehouseBytes record) {
    // Short records are padded with zeros and long ones cut.
    record.resize(kWarehouseRecordSize, 0);
    return record;
}

// A warehouse that takes part, its number in the first two bytes, a name and a mode.
WarehouseBytes DefaultRecord(uint16_t number, int16_t mode) {
    WarehouseBytes record(kWarehouseRecordSize, 0);
    std::memcpy(record.data(), &number, 2);
    record[2] = 1;
    const std::string name = "Magazyn " + std::to_string(number);
    // The name takes at most 13 bytes ("Magazyn 65535"), bytes 3 to 15, so it ends well before the
    // mode at byte 22 and the zero fill terminates it.
    std::memcpy(record.data() + 3, name.data(), name.size());
    std::memcpy(record.data() + 22, &mode, 2);
    return record;
}

void Fault(const std::string& text) { Faults.push_back(text); }

template <typename T>
T* Ptr(uint32_t value) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

// The inverse of Ptr. Call arguments are 32 bits wide, so comparing addresses this way needs
// pointers of that width too.
uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Checks a record access (52286 and 52287: 0, position, descriptor, 0, handle).
bool RecordAccessAllowed(const Call& call, const char* what) {
    // Read as signed, so that 0xFFFFFFFF is -1 and counts as outside the file. The tests below
    // stop at the first that fails, giving one fault per refused access.
    const int32_t position = static_cast<int32_t>(call.args[1]);
    std::string fault;
    if (!IsOpen) fault = "while the file is closed";
    else if (call.args[4] != kWarehouseHandle) fault = "with a handle that is not the file's";
    else if (call.args[2] != Addr(FileDescriptor)) fault = "with a descriptor that is not the file's";
    else if (position < 0 || position >= static_cast<int32_t>(Records.size())) fault = "outside the file";
    else if (call.args[0] != 0 || call.args[3] != 0) fault = "with non-zero constant arguments";
    if (fault.empty()) return true;
    Fault(std::string(what) + " of position " + std::to_string(position) + " " + fault);
    return false;
}

}  // namespace

void SetWarehouseRecords(const std::vector<WarehouseBytes>& records) {
    // The descriptor's buffer and LastReadPosition are not touched, so a caller that read a record
    // earlier still holds the old bytes.
    Records.clear();
    for (const WarehouseBytes& r : records) Records.push_back(Sized(r));
    KeepOnDisk(-1);
}

std::vector<WarehouseBytes> WarehouseRecords() { return Records; }

WarehouseBytes WarehouseRecordAt(int position) {
    // Outside the file the answer is an empty record, which differs in size from a real one.
    if (position < 0 || position >= static_cast<int>(Records.size())) return {};
    return Records[static_cast<size_t>(position)];
}

void SetWarehouseRecordAt(int position, const WarehouseBytes& record) {
    if (position < 0 || position >= static_cast<int>(Records.size())) return;
    Records[static_cast<size_t>(position)] = Sized(record);
    KeepOnDisk(position);
}

Descriptor* WarehouseDescriptor() { return FileDescriptor; }
bool WarehouseOpen() { return IsOpen; }
void FailWarehouseOpen(bool fail) { OpenFails = fail; }
void FailWarehouseReadAt(int position) { ReadFailsAt = position; }
void FailWarehouseWritesAt(const std::vector<int>& positions) {
    WritesFailAt = std::set<int>(positions.begin(), positions.end());
}
std::vector<std::string> WarehouseProtocolFaults() { return Faults; }

void SetWarehouseFileName(const std::string& name) {
    // 259 characters and the terminator fill exactly the 260-byte buffer that 51425 copies the
    // name into.
    FileName = name.substr(0, 259);
    // A file already open through Disk stays the old one until it is closed; the new name counts
    // from the next open.
    KeepOnDisk(-1);
}
void CoarseWarehouseFileTimes(bool coarse) { CoarseTimes = coarse; }

namespace detail {

void ResetWarehouse() {
    FileName = kDefaultFileName;
    if (Disk != INVALID_HANDLE_VALUE) CloseHandle(Disk);
    Disk = INVALID_HANDLE_VALUE;
    CoarseTimes = false;
    if (FileDescriptor) {
        // The buffer goes first, since its address is kept in the descriptor. Addresses handed out
        // before a reset are invalid afterwards.
        FreeGuarded(FileDescriptor->current);
        FreeGuarded(reinterpret_cast<uint8_t*>(FileDescriptor));
    }
    FileDescriptor = reinterpret_cast<Descriptor*>(AllocGuarded(sizeof(Descriptor)));
    FileDescriptor->recordSize = kWarehouseRecordSize;
    FileDescriptor->current = AllocGuarded(kWarehouseRecordSize);
    // Assigned without KeepOnDisk, so a reset writes nothing to a file.
    Records = {DefaultRecord(1, 0), DefaultRecord(2, 1), DefaultRecord(3, 0)};
    IsOpen = false;
    OpenFails = false;
    ReadFailsAt = -1;
    WritesFailAt.clear();
    LastReadPosition = -1;
    Faults.clear();
}

uint32_t WarehouseDefault(Call& call) {
    switch (call.ordinal) {
        case 51425: {  // (file, address of the descriptor pointer, 260-byte buffer, 0)
            if (call.args[0] != kWarehouseFileNumber) {
                Fault("51425 for file " + std::to_string(call.args[0]));
                return 0;
            }
            if (auto** table = Ptr<Descriptor*>(call.args[1])) *table = FileDescriptor;
            if (char* buffer = Ptr<char>(call.args[2])) std::memcpy(buffer, FileName.c_str(), FileName.size() + 1);
            return 1;
        }
        case 50516: {  // (file, buffer, descriptor, address of the record count)
            // Tested before the protocol checks, so a scripted failure records no fault and leaves
            // the caller's count unchanged.
            if (OpenFails) return 0;
            // This and the next two checks record a fault but still let the open succeed; a
            // missing count refuses it.
            if (IsOpen) Fault("50516 while the file is already open");
            if (call.args[0] != kWarehouseFileNumber) Fault("50516 for file " + std::to_string(call.args[0]));
            if (call.args[2] != Addr(FileDescriptor)) Fault("50516 with a descriptor that is not the file's");
            auto* count = Ptr<int32_t>(call.args[3]);
            if (!count) {
                Fault("50516 without a record count");
                return 0;
            }
            *count = static_cast<int32_t>(Records.size());
            IsOpen = true;
            if (Disk == INVALID_HANDLE_VALUE && OnDisk()) Disk = OpenDisk();
            LastReadPosition = -1;
            return kWarehouseHandle;
        }
        case 52286: {  // read
            if (!RecordAccessAllowed(call, "read")) return 0;
            const int position = static_cast<int>(call.args[1]);
            // A scripted failure leaves the buffer and LastReadPosition as they were, so writing
            // this position next is recorded as a fault unless it was also the last one read.
            if (position == ReadFailsAt) return 0;
            std::memcpy(FileDescriptor->current, Records[static_cast<size_t>(position)].data(),
                        kWarehouseRecordSize);
            LastReadPosition = position;
            return kWarehouseReadOk;
        }
        case 52287: {  // write
            if (!RecordAccessAllowed(call, "write")) return 0;
            const int position = static_cast<int>(call.args[1]);
            // Recorded but not refused: after a read of position 0, a write of position 1 adds a
            // fault and still stores the buffer in record 1.
            if (position != LastReadPosition)
                Fault("write of position " + std::to_string(position) + " after a read of position " +
                      std::to_string(LastReadPosition));
            if (WritesFailAt.count(position)) return 0;
            std::memcpy(Records[static_cast<size_t>(position)].data(), FileDescriptor->current,
                        kWarehouseRecordSize);
            // Disk is invalid when no file of that name existed at the open; the write then
            // changes memory alone and still succeeds.
            if (Disk != INVALID_HANDLE_VALUE) WriteToDisk(Disk, position, Records[static_cast<size_t>(position)]);
            return kWarehouseWriteOk;
        }
        case 52302: {  // (status, 0, address of the handle, 0)
            auto* handle = Ptr<int32_t>(call.args[2]);
            if (!IsOpen) Fault("52302 while the file is closed");
            else if (!handle || static_cast<uint32_t>(*handle) != kWarehouseHandle)
                Fault("52302 without the file's handle");
            // Closing succeeds even after a fault: the caller's handle is zeroed and the file
            // counts as closed, so later record accesses are refused until the next 50516.
            if (handle) *handle = 0;
            IsOpen = false;
            if (Disk != INVALID_HANDLE_VALUE) CloseHandle(Disk);
            Disk = INVALID_HANDLE_VALUE;
            return 1;
        }
        default:  // 52465, 52228, 52232, 52235, 52230 only acknowledge
            return ScriptedResult(call.ordinal);
    }
}

}  // namespace detail
}  // namespace sim
