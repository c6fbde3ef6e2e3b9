// The model host's data: catalogue, warehouse file, stock file, sample data.
#include "modelhost/model_data.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modelhost/files.h"
#include "modelhost/terminal.h"
#include "simhost/simhost.h"

namespace model {

// The carried fields of this model are exactly the ones the plug-in carries over.
static_assert(LineRecord::kCarried[0].offset == ModelLine::kModeSeen && LineRecord::kCarried[0].width == 4);
// Each entry is checked under its own index, so changing the order of kCarried stops the build
// just as a changed offset or width does.
static_assert(LineRecord::kCarried[1].offset == ModelLine::kApproved && LineRecord::kCarried[1].width == 4);
static_assert(LineRecord::kCarried[2].offset == ModelLine::kIssued && LineRecord::kCarried[2].width == 8);
static_assert(LineRecord::kCarried[3].offset == ModelLine::kValue && LineRecord::kCarried[3].width == 8);
static_assert(LineRecord::kCarried[4].offset == ModelLine::kLeft && LineRecord::kCarried[4].width == 8);
static_assert(LineRecord::kCarried[5].offset == ModelLine::kDocument && LineRecord::kCarried[5].width == 4);
static_assert(LineRecord::kCarried[6].offset == ModelLine::kPass && LineRecord::kCarried[6].width == 2);
static_assert(LineRecord::kCarried[7].offset == ModelLine::kOutcome && LineRecord::kCarried[7].width == 4);

// The list is built at the first call and lives until the program ends, so the pointers FindGroup
// returns stay good. Group 450 is the last position SelectedGroups reads, which makes it the edge
// case of the selection.
const std::vector<Group>& Groups() {
    static const std::vector<Group> kGroups = {
        {3, "Napoje"},
        {12, "Pieczywo"},
        {27, "Nabiał"},
        {150, "Chemia gospodarcza"},
        {450, "Opakowania zwrotne"},
    };
    return kGroups;
}

// The third value of a good is its group and has to be a number from Groups. The numbers 1 to 8
// also pick the rows of kSample in WriteSampleData, so a good added here gets no sample stock
// until that table and its loop grow too.
const std::vector<Good>& Goods() {
    static const std::vector<Good> kGoods = {
        {1, "Woda mineralna 1,5 l", 3, 1.99},   {2, "Sok jabłkowy 1 l", 3, 4.49},
        {3, "Chleb żytni", 12, 5.20},           {4, "Bułka kajzerka", 12, 0.79},
        {5, "Mleko 2% 1 l", 27, 3.29},          {6, "Masło 200 g", 27, 7.99},
        {7, "Płyn do naczyń", 150, 6.50},       {8, "Skrzynka na butelki", 450, 12.00},
    };
    return kGoods;
}

const Group* FindGroup(int number) {
    for (const Group& g : Groups())
        if (g.number == number) return &g;
    return nullptr;
}

// Null stands for a number not in the catalogue; the interactive mode uses that to refuse a typed
// good.
const Good* FindGood(int number) {
    for (const Good& g : Goods())
        if (g.number == number) return &g;
    return nullptr;
}

// The text is converted first and measured afterwards, so size counts bytes of the record and not
// of the UTF-8 text. At most size - 1 bytes are copied and the rest is zeroed: "Sklep" in a field
// of 8 gives 5 letters and 3 zeros, and a longer name is cut but still ends in a zero. The size
// must be at least 1, or size - 1 would wrap round.
void PutText(uint8_t* record, std::size_t offset, std::size_t size, const std::string& utf8) {
    const std::string bytes = sim::Utf8ToMazovia(utf8);
    const std::size_t n = std::min(bytes.size(), size - 1);
    std::memcpy(record + offset, bytes.data(), n);
    std::memset(record + offset + n, 0, size - n);
}

// strnlen stops at the first zero or at the end of the field, so a name that fills its field
// without a closing zero is not read into the next one.
std::string GetText(const uint8_t* record, std::size_t offset, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(record + offset);
    return sim::MazoviaToUtf8(std::string(text, strnlen(text, size)));
}

// ---- Warehouse file ----

namespace {

// The limit for reading the warehouse file and the stock file, 16 MiB each.
constexpr std::size_t kFileLimit = 16u << 20;

// Builds the file's records in the order of the list. The buffer starts as zeros, so bytes that
// belong to no field here are written as zero. The position of a warehouse is not stored;
// ReadWarehouses works it out again from the place of the record.
std::vector<uint8_t> WarehouseBytes(const std::vector<Warehouse>& warehouses) {
    std::vector<uint8_t> out(warehouses.size() * ModelWarehouse::kSize, 0);
    for (std::size_t i = 0; i < warehouses.size(); ++i) {
        uint8_t* record = out.data() + i * ModelWarehouse::kSize;
        const Warehouse& w = warehouses[i];
        Put<uint16_t>(record, ModelWarehouse::kNumber, w.number);
        record[ModelWarehouse::kInUse] = w.inUse ? 1 : 0;
        PutText(record, ModelWarehouse::kName, ModelWarehouse::kNameSize, w.name);
        Put<int16_t>(record, ModelWarehouse::kMode, w.mode);
    }
    return out;
}

// The part before the last backslash: C:\data\magazyny.dat gives C:\data. A path without a
// backslash comes back whole.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

}  // namespace

// Returns the records in file order, slots not in use included, or nullopt with the reason. A file
// with one bad length is refused as a whole. Here error may be null, unlike in ReadStock and
// UpdateStock.
std::optional<std::vector<Warehouse>> ReadWarehouses(const std::string& path, std::string* error) {
    std::string bytes;
    std::string why;
    {
        // The lock covers the reading alone and is released at the end of this block. The checks
        // and the decoding work on the copy in bytes.
        files::FolderLock lock(Folder(path));
        if (!lock.Held()) {
            if (error) *error = lock.Error();
            return std::nullopt;
        }
        if (!files::Read(path, kFileLimit, &bytes, &why)) {
            if (error) *error = why;
            return std::nullopt;
        }
    }
    constexpr std::size_t kSize = ModelWarehouse::kSize;
    // An empty file needs its own test: 0 leaves no remainder, so it would pass the next check and
    // come out as a valid list without warehouses.
    if (bytes.empty()) {
        if (error) *error = term::Path(path) + " is empty: it holds no warehouse record (each is " + std::to_string(kSize) + " bytes)";
        return std::nullopt;
    }
    // The record named in the message is counted from 0, like position. Three whole records and 10
    // bytes more give "record 3 is cut off after 10 bytes".
    if (bytes.size() % kSize != 0) {
        if (error)
            *error = term::Path(path) + " is " + std::to_string(bytes.size()) + " bytes long, not a whole number of " +
                     std::to_string(kSize) + "-byte records: record " + std::to_string(bytes.size() / kSize) +
                     " is cut off after " + std::to_string(bytes.size() % kSize) + " bytes";
        return std::nullopt;
    }
    std::vector<Warehouse> out;
    for (std::size_t at = 0; at < bytes.size(); at += kSize) {
        const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        Warehouse w;
        w.position = static_cast<int>(at / kSize);
        w.number = Get<uint16_t>(record, ModelWarehouse::kNumber);
        // Whatever is not zero counts as in use, although WarehouseBytes itself writes 1.
        w.inUse = record[ModelWarehouse::kInUse] != 0;
        w.name = term::Escape(GetText(record, ModelWarehouse::kName, ModelWarehouse::kNameSize));
        w.mode = Get<int16_t>(record, ModelWarehouse::kMode);
        out.push_back(w);
    }
    return out;
}

// Slots not in use are passed over, and of two records with the same number the first wins. The
// result points into the caller's list and is good only as long as that list is unchanged.
const Warehouse* FindWarehouse(const std::vector<Warehouse>& warehouses, int number) {
    for (const Warehouse& w : warehouses)
        if (w.inUse && w.number == number) return &w;
    return nullptr;
}

// ---- Stock ----

namespace {

// Brings a sum back to whole thousandths: 0.1 + 0.2 becomes 0.3 again. Stock::Text compares
// quantities for equality, and ReadQuantityText also ends in a division by 1000, so a quantity
// that returns to its old value compares as equal.
double Rounded(double quantity) { return std::round(quantity * 1000) / 1000; }

// Besides the trimmed text it can report where that text began. Stock::Load needs this to find the
// quantity again in the untouched line. For a line of blanks only, start is its length.
std::string TrimBlanks(const std::string& s, std::size_t* start = nullptr) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        if (start) *start = s.size();
        return std::string();
    }
    const std::size_t last = s.find_last_not_of(" \t");
    if (start) *start = first;
    return s.substr(first, last - first + 1);
}

std::string Shown(const std::string& text) { return term::Quote(text, 40); }

// A whole number from 1 to 65535, digits only.
bool ReadNumber(const std::string& text, int* value) {
    // Five digits keep n at 99999 or less, so it cannot overflow before the range test. Leading
    // zeros are allowed, so 007 and 7 are the same number and the same stock cell.
    if (text.empty() || text.size() > 5) return false;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) return false;
    *value = static_cast<int>(n);
    return true;
}

}  // namespace

// Counts in whole thousandths, so the digits are gathered exactly and the only rounding is in one
// division at the end. "2.5" gives 25 after one decimal, two more tens make 2500, and the result
// is 2.5. On failure value is left as it was.
bool ReadQuantityText(const std::string& text, double* value) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    long long thousandths = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        // Ten digits before the point and three after it make at most 13, which a long long holds
        // easily. Leading zeros count towards the ten.
        if (digits >= 10) return false;
        thousandths = thousandths * 10 + (text[i] - '0');
    }
    // At least one digit is needed before the point, so ".5" and a lone minus are refused. The
    // test after the point refuses "5." in the same way.
    if (digits == 0) return false;
    std::size_t decimals = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (++decimals > 3) return false;
            thousandths = thousandths * 10 + (text[i] - '0');
        }
        if (decimals == 0) return false;
    }
    // Something is left over, as in "5kg" or "1,5".
    if (i != text.size()) return false;
    for (; decimals < 3; ++decimals) thousandths *= 10;
    const double quantity = static_cast<double>(thousandths) / 1000;
    // Tested before the sign is put back, so the limit is the same for negative quantities.
    if (quantity > Stock::kLimit) return false;
    *value = negative ? -quantity : quantity;
    return true;
}

// A pair without a cell reads as 0 and is not created by asking. Add relies on this for its first
// change to a new pair.
double Stock::At(int good, int warehouse) const {
    auto found = cells_.find({good, warehouse});
    return found == cells_.end() ? 0.0 : found->second;
}

// Changes the quantity in memory; the file is not touched until someone writes Text. For a pair
// with a line already, the new quantity is enough, because Text puts it into that line.
void Stock::Set(int good, int warehouse, double quantity) {
    const StockKey key{good, warehouse};
    cells_[key] = Rounded(quantity);
    if (lineOf_.count(key)) return;
    // A new cell: a line of its own at the end, with the file's line ending.
    const std::string end = !lines_.empty() && lines_.front().text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // A last line without a line ending gets one first, or the new line would be joined to it.
    if (!lines_.empty() && !lines_.back().text.empty() && lines_.back().text.back() != '\n') lines_.back().text += end;
    Line line;
    line.text = std::to_string(good) + ";" + std::to_string(warehouse) + ";";
    // The line is built with its quantity still empty, such as "9;2;" and the line ending. This is
    // the place where Text puts the number in.
    line.quantityAt = line.text.size();
    line.text += end;
    line.cell = true;
    line.key = key;
    // NaN is equal to nothing, so the comparison in Text always finds this line changed.
    line.read = std::nan("");  // written out whatever its value
    // The size before push_back is the index the new line is about to have.
    lineOf_[key] = lines_.size();
    lines_.push_back(line);
}

void Stock::Add(int good, int warehouse, double delta) { Set(good, warehouse, At(good, warehouse) + delta); }

// Splits the file into lines and keeps the text of each beside the quantities, so that Text can
// give back all that was not changed. It starts from empty, so a failed load leaves no stock at
// all. faultLine_ stays 0 when the file cannot be read and holds the line number, from 1, when a
// line is refused.
bool Stock::Load(const std::string& path, std::string* error) {
    lines_.clear();
    cells_.clear();
    lineOf_.clear();
    faultLine_ = 0;
    std::string bytes;
    if (!files::Read(path, kFileLimit, &bytes, error)) return false;
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    const std::size_t mark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 mark, kept
    for (std::size_t begin = 0, number = 1; begin < bytes.size(); ++number) {
        const std::size_t newline = bytes.find('\n', begin);
        // The line keeps its line ending in text; a last line without one runs to the end of the
        // file.
        const std::size_t end = newline == std::string::npos ? bytes.size() : newline + 1;
        Line line;
        line.text = bytes.substr(begin, end - begin);
        // A mark can stand only at the start of the file, so it is cut from the first line's
        // content. Positions found in content need contentAt added to be right in line.text.
        const std::size_t contentAt = begin == 0 ? mark : 0;
        std::string content = line.text.substr(contentAt);
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
        begin = end;
        // Empties everything read so far, so a refused file never leaves half its stock behind. It
        // returns false so that the callers can write "return bad(...)".
        auto bad = [&](const std::string& what) {
            *error = name + " line " + std::to_string(number) + " " + Shown(content) + ": " + what;
            faultLine_ = number;
            lines_.clear();
            cells_.clear();
            lineOf_.clear();
            return false;
        };
        const std::string trimmed = TrimBlanks(content);
        // Empty lines and comments are kept as lines without a cell, which Text returns unchanged.
        // Blanks may stand before the "#".
        if (trimmed.empty() || trimmed[0] == '#') {
            lines_.push_back(line);
            continue;
        }
        const std::size_t first = content.find(';');
        // With no first semicolon, second takes over npos, so the next test catches zero or one
        // semicolon and also a third.
        const std::size_t second = first == std::string::npos ? first : content.find(';', first + 1);
        if (second == std::string::npos || content.find(';', second + 1) != std::string::npos)
            return bad("a stock line is good;warehouse;quantity, three fields separated by semicolons");
        int good = 0;
        int warehouse = 0;
        std::size_t quantityStart = 0;
        const std::string goodText = TrimBlanks(content.substr(0, first));
        const std::string warehouseText = TrimBlanks(content.substr(first + 1, second - first - 1));
        const std::string quantityText = TrimBlanks(content.substr(second + 1), &quantityStart);
        if (!ReadNumber(goodText, &good)) return bad("the good " + Shown(goodText) + " is not a whole number from 1 to 65535");
        if (!ReadNumber(warehouseText, &warehouse))
            return bad("the warehouse " + Shown(warehouseText) + " is not a whole number from 1 to 65535");
        double quantity = 0;
        if (!ReadQuantityText(quantityText, &quantity))
            return bad("the quantity " + Shown(quantityText) +
                       " is not a number like 12, -3 or 2.125 (a point, at most three decimals, at most 1000000000)");
        const StockKey key{good, warehouse};
        // A pair may have one line only, since a changed quantity is written back to a single
        // place. Comments and empty lines are entries of lines_ too, so index + 1 is the line
        // number in the file.
        if (auto seen = lineOf_.find(key); seen != lineOf_.end()) {
            const std::size_t earlier = seen->second + 1;  // one entry per line
            return bad("good " + std::to_string(good) + " in warehouse " + std::to_string(warehouse) +
                       " has a line already (line " + std::to_string(earlier) + ")");
        }
        line.cell = true;
        line.key = key;
        line.read = quantity;
        // For "1;2; 5" the second semicolon is at 3 and one blank follows it, so the quantity is
        // at 0 + 3 + 1 + 1 = 5. In a first line with a mark it would be 8.
        line.quantityAt = contentAt + second + 1 + quantityStart;
        line.quantityLength = quantityText.size();
        lineOf_[key] = lines_.size();
        cells_[key] = quantity;
        lines_.push_back(line);
    }
    return true;
}

// Puts the file together again from its lines. Only the digits of a changed quantity are replaced,
// so comments, spacing, order and line endings survive an approval.
std::string Stock::Text() const {
    std::string out;
    for (const Line& line : lines_) {
        if (!line.cell) {
            out += line.text;
            continue;
        }
        // at() finds a value for each line with a cell, because Load and Set fill cells_ and
        // lineOf_ together.
        const double now = cells_.at(line.key);
        // An unchanged quantity keeps its spelling: "2.50" is not rewritten as "2.5".
        if (now == line.read) {
            out += line.text;
            continue;
        }
        out += line.text.substr(0, line.quantityAt) + FormatQuantity(now) +
               line.text.substr(line.quantityAt + line.quantityLength);
    }
    return out;
}

bool ReadStock(const std::string& dir, Stock* stock, std::string* error) {
    files::FolderLock lock(dir);
    if (!lock.Held()) {
        *error = lock.Error();
        return false;
    }
    return stock->Load(dir + "\\stany.txt", error);
}

// Applies all the changes or none. The lock is held from the reading to the writing, so another
// process that takes it cannot change the file in between and lose its update. Nothing is written
// until each change has passed the limit, and after is filled only once the write has succeeded.
bool UpdateStock(const std::string& dir, const std::map<StockKey, double>& deltas, Stock* after, std::string* error) {
    files::FolderLock lock(dir);
    if (!lock.Held()) {
        *error = lock.Error();
        return false;
    }
    Stock stock;
    if (!stock.Load(dir + "\\stany.txt", error)) return false;
    for (const auto& [key, delta] : deltas) {
        // A change of 0 is passed over, or it would add a line for a pair the file does not list.
        if (delta == 0) continue;
        // The limit is the one ReadQuantityText applies, so a sum beyond it would make a file that
        // the next load refuses.
        if (std::fabs(stock.At(key.first, key.second) + delta) > Stock::kLimit) {
            *error = "good " + std::to_string(key.first) + " in warehouse " + std::to_string(key.second) +
                     " would pass 1000000000; stany.txt was left as it is";
            return false;
        }
        stock.Add(key.first, key.second, delta);
    }
    if (!files::Write(dir + "\\stany.txt", stock.Text(), true, error)) return false;
    *after = stock;
    return true;
}

// ---- Sample data and the data folder ----

std::string FolderContents::Names() const {
    // Gives a list for a message, such as "magazyny.dat, wtyczki.ini", and an empty text when none
    // is there.
    std::string out;
    for (const auto& [present, name] : {std::pair{warehouses, "magazyny.dat"}, std::pair{stock, "stany.txt"},
                                        std::pair{settings, "wtyczki.ini"}})
        if (present) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

FolderContents Contents(const DataFolder& folder) {
    FolderContents c;
    c.warehouses = files::Exists(folder.WarehouseFile());
    c.stock = files::Exists(folder.StockFile());
    c.settings = files::Exists(folder.SettingsFile());
    return c;
}

bool WriteSampleData(const DataFolder& folder, bool replace, std::string* error) {
    // The folder has to exist before the lock is taken, because the lock is a file in it.
    if (!files::MakeFolders(folder.dir, error)) return false;
    files::FolderLock lock(folder.dir);
    if (!lock.Held()) {
        *error = lock.Error();
        return false;
    }
    const std::vector<Warehouse> warehouses = {
        {0, 1, true, "Magazyn główny", 0},
        {1, 2, true, "Sklep", 1},
        {2, 3, true, "Hurtownia", ModelWarehouse::kAllowsNegative},
        {3, 4, false, "Magazyn zamknięty", 0},  // a slot not in use: the plug-in leaves it alone
    };
    const std::vector<uint8_t> records = WarehouseBytes(warehouses);
    if (!files::Write(folder.WarehouseFile(), std::string(records.begin(), records.end()), replace, error))
        return false;
    Stock stock;
    const double kSample[8][3] = {
        {10, 4, 40}, {6, 0, 12}, {8, 5, 20}, {30, 15, 6}, {12, 5, 24}, {30, 8, 10}, {9, 4, 0}, {0, 2, 5},
    };
    // Rows are goods and columns are warehouses, both counted from 1 outside the table: good 3 in
    // warehouse 1 is kSample[2][0], which is 8. Warehouse 4 is not in use and gets no lines.
    for (int good = 1; good <= 8; ++good)
        for (int warehouse = 1; warehouse <= 3; ++warehouse) stock.Set(good, warehouse, kSample[good - 1][warehouse - 1]);
    const std::string text =
        "# Stock of the model host, one line per good and warehouse: good;warehouse;quantity\n" + stock.Text();
    if (!files::Write(folder.StockFile(), text, replace, error)) return false;
    // Fresh data, a fresh start: no settings, and no log of the demo's.
    if (replace && !(files::Remove(folder.SettingsFile(), error) && files::Remove(folder.LogFile(), error) &&
                     files::Remove(folder.LogFile() + ".1", error)))
        return false;
    // Every model host on this data shares the plug-in's lock in the data
    // folder. The plug-in opens it through the ANSI functions, so the folder
    // is named in a form they can reach. A wtyczki.ini the user had is kept
    // as it is.
    if (files::Exists(folder.SettingsFile())) return true;
    // With replace the settings were removed just above, so this point is reached and the folder
    // is stored anew.
    if (!files::WriteProfile(folder.SettingsFile(), "Parvolen", "Katalog_wspolny", files::AnsiPath(folder.dir))) {
        *error = "cannot write " + term::Path(folder.SettingsFile());
        return false;
    }
    return true;
}

// The quantities asked are chosen against kSample, so a change there can spoil the cases. Seven of
// the eight lines ask for more than the stock, only good 6 does not, and the warehouses cover the
// three modes.
Document SampleDocument() {
    return Document{
        1,
        "WZ 1/2025",
        {
            {1, 1, 25},  // Woda, group 3, main warehouse (mode 0): asks 25 of 10
            {3, 1, 20},  // Chleb, group 12, main warehouse: asks 20 of 8
            {5, 2, 12},  // Mleko, group 27, shop (mode 1): asks 12 of 5
            {7, 2, 10},  // Płyn, group 150, shop: asks 10 of 4
            {4, 3, 15},  // Bułka, group 12, wholesale (mode 2): asks 15 of 6
            {6, 1, 5},   // Masło, group 27, main warehouse: asks 5 of 30
            {2, 2, 6},   // Sok, group 3, shop: asks 6 of 0
            {8, 1, 3},   // Skrzynka, group 450, main warehouse: asks 3 of 0
        },
    };
}

// Four lines of the sample document belong to these groups and four do not, so one approval shows
// both kinds.
std::vector<int> DemoGroups() { return {3, 27}; }

// Writes the shortest form that ReadQuantityText reads back: 2.5 goes from "2.500" to "2.5".
// Trimming zeros stops at the point, so 100 ends as "100" and not as "1". A tiny negative such as
// -0.0001 would end as "-0" and is written as "0".
std::string FormatQuantity(double quantity) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", quantity);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

}  // namespace model

namespace model {
std::optional<std::string> StoredSetting(const DataFolder& folder, const char* key) {
    return files::ReadProfile(folder.SettingsFile(), "Parvolen", key);
}

std::optional<std::string> StoredGroupSelection(const DataFolder& folder) { return StoredSetting(folder, "Grupy_minus"); }
std::optional<std::string> StoredNoticeSetting(const DataFolder& folder) { return StoredSetting(folder, "Pytaj"); }
std::optional<std::string> StoredLogSetting(const DataFolder& folder) { return StoredSetting(folder, "Dziennik"); }

bool StoreLogSetting(const DataFolder& folder) {
    // The plug-in reads the path in the system's code page: the folder in a
    // form that has one, and a file name in plain letters.
    return files::WriteProfile(folder.SettingsFile(), "Parvolen", "Dziennik",
                               files::AnsiPath(folder.dir) + "\\" + DataFolder::kLogName);
}

// The position of a character is the group's number: "0001" selects group 3. Every character other
// than 0 counts as ticked, groups beyond the end of a short text are not selected, and what
// follows position 450 is ignored. The result is in ascending order.
std::vector<int> SelectedGroups(const std::string& stored) {
    std::vector<int> out;
    for (std::size_t i = 0; i < stored.size() && i < 451; ++i)
        if (stored[i] != '0') out.push_back(static_cast<int>(i));
    return out;
}
}  // namespace model
