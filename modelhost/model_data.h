// The model host's data: a small, made-up model of a trade program's data, just
// rich enough to show what the plug-in does. It is not the real host's logic.
//
//   groups and goods    a fixed catalogue (below); each good belongs to one group
//   warehouses          magazyny.dat: fixed 210-byte records (layout in ModelWarehouse)
//   stock               stany.txt: one line "good;warehouse;quantity" per stock cell
//   settings            wtyczki.ini: the plug-in's settings, a real Windows profile file
//   documents           in memory only: lines built as LineRecords (layout in ModelLine)
//                       with a Tspr header record (layout in ModelHeader)
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostbind/host_records.h"

namespace model {

// ---- Catalogue ----
struct Group {
    int16_t number;  // 0 to 450
    const char* name;  // UTF-8
};
struct Good {
    uint16_t number;  // 1 and up; 0 marks a blank line
    const char* name;  // UTF-8
    int16_t group;
    double price;
};
const std::vector<Group>& Groups();
const std::vector<Good>& Goods();
const Group* FindGroup(int number);
const Good* FindGood(int number);

// ---- Warehouse file ----
// A warehouse record as this model lays it out. Bytes 2 and 22 are the ones
// the plug-in reads and writes (hostbind/host_records.h); the rest is the model's.
namespace ModelWarehouse {
inline constexpr std::size_t kSize = WarehouseRecord::kSize;       // 210
inline constexpr std::size_t kNumber = 0;                            // 16 bits
inline constexpr std::size_t kInUse = WarehouseRecord::kTakesPart;   // 8 bits: 0 = slot not in use
inline constexpr std::size_t kName = 4;                              // Mazovia, zero-terminated
inline constexpr std::size_t kNameSize = 18;
inline constexpr std::size_t kMode = WarehouseRecord::kNegativeStockMode;  // 16 bits
inline constexpr int16_t kAllowsNegative = WarehouseRecord::kNegativeStockAllowed;
static_assert(kName + kNameSize <= kMode);
}  // namespace ModelWarehouse

struct Warehouse {
    int position = 0;  // record position in the file
    uint16_t number = 0;
    bool inUse = false;
    std::string name;  // UTF-8
    int16_t mode = 0;  // negative-stock mode; 2 allows negative stock
};
// The whole file, or nullopt with the reason in error: the file cannot be
// opened, is empty, or ends in the middle of a record. Control bytes in a
// name are shown escaped (\x07).
std::optional<std::vector<Warehouse>> ReadWarehouses(const std::string& path, std::string* error);
const Warehouse* FindWarehouse(const std::vector<Warehouse>& warehouses, int number);  // in use only

// ---- Stock ----
// stany.txt: one line "good;warehouse;quantity" per stock cell (blanks
// around a field allowed), lines starting with # are comments, blank lines
// are kept. Good and warehouse are whole numbers 1 to 65535; a quantity is a
// decimal number with a point and at most three decimals, at most
// 1,000,000,000 either way. The file is read whole or not at all; writing it
// back changes only the quantity of the cells that changed (new cells are
// added at its end) and keeps every other byte.
using StockKey = std::pair<int, int>;  // good, warehouse
class Stock {
public:
    static constexpr double kLimit = 1e9;
    double At(int good, int warehouse) const;
    void Set(int good, int warehouse, double quantity);
    void Add(int good, int warehouse, double delta);
    const std::map<StockKey, double>& Cells() const { return cells_; }
    // False, with "FILE line N: ... what is wrong" in error, when any line is
    // neither blank, a comment nor a cell, or repeats a cell.
    bool Load(const std::string& path, std::string* error);
    // The file's text with the changes made since Load.
    std::string Text() const;
    // The number of the line the last Load refused; 0 when it refused none
    // (it read the file whole, or could not read it at all).
    std::size_t FaultLine() const { return faultLine_; }

private:
    struct Line {
        std::string text;  // as read, line end included
        std::size_t quantityAt = 0, quantityLength = 0;  // the quantity's bytes in text (cells only)
        bool cell = false;
        StockKey key;
        double read = 0;  // the quantity as read
    };
    std::vector<Line> lines_;
    std::map<StockKey, double> cells_;
    std::map<StockKey, std::size_t> lineOf_;
    std::size_t faultLine_ = 0;
};

// A quantity as the stock file holds one: an optional minus, digits, and
// optionally a point with one to three digits, read exactly, at most kLimit.
bool ReadQuantityText(const std::string& text, double* value);

// The folder's stock as it is now, read under the folder's lock.
bool ReadStock(const std::string& dir, Stock* stock, std::string* error);
// One read-modify-write of the stock file under the folder's lock: reads it,
// adds each delta, writes it back; after holds the result.
bool UpdateStock(const std::string& dir, const std::map<StockKey, double>& deltas, Stock* after, std::string* error);

// ---- Documents ----
struct DocumentLine {
    uint16_t good;
    uint16_t warehouse;
    double quantity;
};
struct Document {
    int32_t number;
    std::string label;  // UTF-8
    std::vector<DocumentLine> lines;
};

// A document line as a LineRecord. The plug-in reads the group number and the
// identity fields and copies the carried fields without interpreting them; the
// meanings below are this model's own.
namespace ModelLine {
inline constexpr std::size_t kSize = LineRecord::kSize;  // 515
inline constexpr std::size_t kGood = 0;                  // 16 bits; 0: blank line
inline constexpr std::size_t kWarehouse = 2;             // 16 bits
inline constexpr std::size_t kName = 4;                  // Mazovia, zero-terminated
inline constexpr std::size_t kNameSize = 60;
inline constexpr std::size_t kQuantity = 100;  // double: the quantity asked for
inline constexpr std::size_t kPrice = 108;     // double: unit price
inline constexpr std::size_t kGroup = LineRecord::kGroupNumber;  // 214, signed 16 bits
// Carried fields, filled by the host's approval processing:
inline constexpr std::size_t kOutcome = 140;    // 32 bits, Outcome below
inline constexpr std::size_t kModeSeen = 200;   // 32 bits: warehouse mode the processing saw
inline constexpr std::size_t kApproved = 307;   // 32 bits: 1 once processed
inline constexpr std::size_t kIssued = 443;     // double: quantity issued
inline constexpr std::size_t kValue = 451;      // double: value issued
inline constexpr std::size_t kLeft = 459;       // double: stock left after this line
inline constexpr std::size_t kDocument = 467;   // 32 bits: document number
inline constexpr std::size_t kPass = 507;       // 16 bits, Pass below
// Identity fields:
inline constexpr std::size_t kIdDocument = LineRecord::kIdentity1;  // 509
inline constexpr std::size_t kIdLine = LineRecord::kIdentity2;      // 511
inline constexpr std::size_t kIdGood = LineRecord::kIdentity3;      // 513
static_assert(kName + kNameSize <= kQuantity && kPrice + 8 <= kOutcome);
}  // namespace ModelLine

enum Outcome : int32_t {
    kNotProcessed = 0,
    kIssuedInFull = 1,
    kCappedAtStock = 2,
    kRejected = 3,  // unknown good or warehouse, or a quantity that is not positive
};
enum Pass : int16_t {
    kNoPass = 0,
    kApprovalPass = 1,    // the host's handler of Tspr_dok, approving the document
    kProcessingPass = 2,  // the host's further processing (host entry 52470)
};

// The Tspr current record as this model lays it out; byte 403 is the flag
// word whose bit 0x400 the plug-in sets for the first processing run.
namespace ModelHeader {
inline constexpr std::size_t kSize = HeaderRecord::kSize;  // 1268
inline constexpr std::size_t kDocument = 0;                 // 32 bits
inline constexpr std::size_t kLabel = 4;                    // Mazovia, zero-terminated
inline constexpr std::size_t kLabelSize = 32;
inline constexpr std::size_t kLineCount = 40;    // 32 bits: non-blank lines (host entry 52331)
inline constexpr std::size_t kTotalValue = 48;   // double: value issued (host entry 52330)
inline constexpr std::size_t kFlagWord = HeaderRecord::kFlagWord;  // 403
inline constexpr std::size_t kApproved = 405;   // 16 bits: 1 once approved
}  // namespace ModelHeader

template <typename T>
T Get(const uint8_t* record, std::size_t offset) {
    T value;
    __builtin_memcpy(&value, record + offset, sizeof value);
    return value;
}
template <typename T>
void Put(uint8_t* record, std::size_t offset, T value) {
    __builtin_memcpy(record + offset, &value, sizeof value);
}
// Zero-terminated Mazovia text at offset, at most size bytes with the terminator.
void PutText(uint8_t* record, std::size_t offset, std::size_t size, const std::string& utf8);
std::string GetText(const uint8_t* record, std::size_t offset, std::size_t size);  // as UTF-8

// ---- Sample data and the data folder ----
struct DataFolder {
    std::string dir;  // absolute Windows path, no trailing backslash
    std::string WarehouseFile() const { return dir + "\\magazyny.dat"; }
    std::string StockFile() const { return dir + "\\stany.txt"; }
    std::string SettingsFile() const { return dir + "\\wtyczki.ini"; }
    // The plug-in's lock file and journal: the sample settings name the data
    // folder as the plug-in's shared folder.
    std::string LockFile() const { return dir + "\\MinusGrupy.lck"; }
    static constexpr char kLogName[] = "dziennik.txt";
    std::string LogFile() const { return dir + "\\" + kLogName; }  // where the demo has the plug-in log
};
// What of the model's files the folder holds.
struct FolderContents {
    bool warehouses = false, stock = false, settings = false;
    bool Any() const { return warehouses || stock || settings; }
    std::string Names() const;  // "magazyny.dat, stany.txt"
};
FolderContents Contents(const DataFolder& folder);
// Creates the folder when needed and writes the sample warehouses and stock.
// With replace (--fresh) it writes over those files and removes wtyczki.ini
// and the demo's log (dziennik.txt and its earlier part dziennik.txt.1),
// so the plug-in meets a first installation; without it, it creates only
// files that are not there and fails rather than touch one that is. A new
// wtyczki.ini gets one setting: the data folder as the plug-in's shared folder.
bool WriteSampleData(const DataFolder& folder, bool replace, std::string* error);

Document SampleDocument();
// The groups the demo ticks in the group dialog.
std::vector<int> DemoGroups();

// Quantity for display: up to three decimals, no trailing zeros.
std::string FormatQuantity(double quantity);

}  // namespace model

namespace model {
// The plug-in's settings as they stand in wtyczki.ini, read by the model host
// itself for its tables and checks (nullopt when the key is not there).
std::optional<std::string> StoredSetting(const DataFolder& folder, const char* key);  // in [Parvolen]
std::optional<std::string> StoredGroupSelection(const DataFolder& folder);  // Grupy_minus
std::optional<std::string> StoredNoticeSetting(const DataFolder& folder);   // Pytaj
std::optional<std::string> StoredLogSetting(const DataFolder& folder);      // Dziennik
// Switches the plug-in's log on: Dziennik names the file.
// Dziennik in wtyczki.ini: the plug-in's log goes to LogFile().
bool StoreLogSetting(const DataFolder& folder);
// Group numbers whose stored character is not the digit 0 (what the plug-in selects on load).
std::vector<int> SelectedGroups(const std::string& stored);
}  // namespace model
