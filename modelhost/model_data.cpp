// The model host's data: catalogue, warehouse file, stock file, sample data.
#include "modelhost/model_data.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simhost/simhost.h"

namespace model {

// The carried fields of this model are exactly the ones the plug-in carries over.
static_assert(LineRecord::kCarried[0].offset == ModelLine::kModeSeen && LineRecord::kCarried[0].width == 4);
static_assert(LineRecord::kCarried[1].offset == ModelLine::kApproved && LineRecord::kCarried[1].width == 4);
static_assert(LineRecord::kCarried[2].offset == ModelLine::kIssued && LineRecord::kCarried[2].width == 8);
static_assert(LineRecord::kCarried[3].offset == ModelLine::kValue && LineRecord::kCarried[3].width == 8);
static_assert(LineRecord::kCarried[4].offset == ModelLine::kLeft && LineRecord::kCarried[4].width == 8);
static_assert(LineRecord::kCarried[5].offset == ModelLine::kDocument && LineRecord::kCarried[5].width == 4);
static_assert(LineRecord::kCarried[6].offset == ModelLine::kPass && LineRecord::kCarried[6].width == 2);
static_assert(LineRecord::kCarried[7].offset == ModelLine::kOutcome && LineRecord::kCarried[7].width == 4);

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

const Good* FindGood(int number) {
    for (const Good& g : Goods())
        if (g.number == number) return &g;
    return nullptr;
}

void PutText(uint8_t* record, std::size_t offset, std::size_t size, const std::string& utf8) {
    const std::string bytes = sim::Utf8ToMazovia(utf8);
    const std::size_t n = std::min(bytes.size(), size - 1);
    std::memcpy(record + offset, bytes.data(), n);
    std::memset(record + offset + n, 0, size - n);
}

std::string GetText(const uint8_t* record, std::size_t offset, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(record + offset);
    return sim::MazoviaToUtf8(std::string(text, strnlen(text, size)));
}

// ---- Warehouse file ----

std::optional<std::vector<Warehouse>> ReadWarehouses(const std::string& path, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<Warehouse> out;
    uint8_t record[ModelWarehouse::kSize];
    for (int position = 0; std::fread(record, 1, sizeof record, file) == sizeof record; ++position) {
        Warehouse w;
        w.position = position;
        w.number = Get<uint16_t>(record, ModelWarehouse::kNumber);
        w.inUse = record[ModelWarehouse::kInUse] != 0;
        w.name = GetText(record, ModelWarehouse::kName, ModelWarehouse::kNameSize);
        w.mode = Get<int16_t>(record, ModelWarehouse::kMode);
        out.push_back(w);
    }
    std::fclose(file);
    return out;
}

bool WriteWarehouses(const std::string& path, const std::vector<Warehouse>& warehouses) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = true;
    for (const Warehouse& w : warehouses) {
        uint8_t record[ModelWarehouse::kSize] = {};
        Put<uint16_t>(record, ModelWarehouse::kNumber, w.number);
        record[ModelWarehouse::kInUse] = w.inUse ? 1 : 0;
        PutText(record, ModelWarehouse::kName, ModelWarehouse::kNameSize, w.name);
        Put<int16_t>(record, ModelWarehouse::kMode, w.mode);
        ok = ok && std::fwrite(record, 1, sizeof record, file) == sizeof record;
    }
    return std::fclose(file) == 0 && ok;
}

const Warehouse* FindWarehouse(const std::vector<Warehouse>& warehouses, int number) {
    for (const Warehouse& w : warehouses)
        if (w.inUse && w.number == number) return &w;
    return nullptr;
}

// ---- Stock ----

double Stock::At(int good, int warehouse) const {
    auto found = cells_.find({good, warehouse});
    return found == cells_.end() ? 0.0 : found->second;
}

void Stock::Set(int good, int warehouse, double quantity) { cells_[{good, warehouse}] = quantity; }

void Stock::Add(int good, int warehouse, double delta) { cells_[{good, warehouse}] += delta; }

bool Stock::Load(const std::string& path, std::vector<std::string>* warnings) {
    cells_.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char line[256];
    for (int number = 1; std::fgets(line, sizeof line, file); ++number) {
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
        int good = 0;
        int warehouse = 0;
        char quantity[64] = {};
        char* end = nullptr;
        double value = 0;
        const bool read = std::sscanf(line, "%d;%d;%63[^\r\n]", &good, &warehouse, quantity) == 3 &&
                          (value = std::strtod(quantity, &end), end != quantity && *end == '\0') &&
                          std::isfinite(value);
        if (!read || good <= 0 || warehouse <= 0) {
            if (warnings) warnings->push_back("stany.txt line " + std::to_string(number) + " is not good;warehouse;quantity");
            continue;
        }
        cells_[{good, warehouse}] = value;
    }
    std::fclose(file);
    return true;
}

bool Stock::Save(const std::string& path) const {
    const std::string temporary = path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fputs("# Stock of the model host, one line per good and warehouse: good;warehouse;quantity\n", file) >= 0;
    for (const auto& [key, quantity] : cells_)
        ok = ok && std::fprintf(file, "%d;%d;%s\n", key.first, key.second, FormatQuantity(quantity).c_str()) > 0;
    ok = std::fclose(file) == 0 && ok;
    // Replace the file only once the new one is complete.
    return ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// ---- Sample data ----

namespace {

bool MakeFolders(const std::string& dir) {
    for (std::size_t i = 3; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '\\') {
            const std::string part = dir.substr(0, i);
            if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        }
    }
    return true;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool HasData(const DataFolder& folder) {
    return FileExists(folder.WarehouseFile()) && FileExists(folder.StockFile());
}

bool WriteSampleData(const DataFolder& folder, std::string* error) {
    if (!MakeFolders(folder.dir)) {
        *error = "cannot create the data folder " + folder.dir;
        return false;
    }
    const std::vector<Warehouse> warehouses = {
        {0, 1, true, "Magazyn główny", 0},
        {1, 2, true, "Sklep", 1},
        {2, 3, true, "Hurtownia", ModelWarehouse::kAllowsNegative},
        {3, 4, false, "Magazyn zamknięty", 0},  // a slot not in use: the plug-in leaves it alone
    };
    if (!WriteWarehouses(folder.WarehouseFile(), warehouses)) {
        *error = "cannot write " + folder.WarehouseFile();
        return false;
    }
    Stock stock;
    const double kSample[8][3] = {
        {10, 4, 40}, {6, 0, 12}, {8, 5, 20}, {30, 15, 6}, {12, 5, 24}, {30, 8, 10}, {9, 4, 0}, {0, 2, 5},
    };
    for (int good = 1; good <= 8; ++good)
        for (int warehouse = 1; warehouse <= 3; ++warehouse) stock.Set(good, warehouse, kSample[good - 1][warehouse - 1]);
    if (!stock.Save(folder.StockFile())) {
        *error = "cannot write " + folder.StockFile();
        return false;
    }
    if (!DeleteFileA(folder.SettingsFile().c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        *error = "cannot remove " + folder.SettingsFile();
        return false;
    }
    // Every model host on this data shares the plug-in's lock in the data folder.
    if (!WritePrivateProfileStringA("Parvolen", "Katalog_wspolny", folder.dir.c_str(), folder.SettingsFile().c_str())) {
        *error = "cannot write " + folder.SettingsFile();
        return false;
    }
    return true;
}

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

std::vector<int> DemoGroups() { return {3, 27}; }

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
namespace {
std::optional<std::string> StoredSetting(const DataFolder& folder, const char* key) {
    static constexpr char kAbsent[] = "\x7f<absent>";
    char value[2048] = {};
    GetPrivateProfileStringA("Parvolen", key, kAbsent, value, sizeof value, folder.SettingsFile().c_str());
    if (std::strcmp(value, kAbsent) == 0) return std::nullopt;
    return std::string(value);
}
}  // namespace

std::optional<std::string> StoredGroupSelection(const DataFolder& folder) { return StoredSetting(folder, "Grupy_minus"); }
std::optional<std::string> StoredNoticeSetting(const DataFolder& folder) { return StoredSetting(folder, "Pytaj"); }
std::optional<std::string> StoredLogSetting(const DataFolder& folder) { return StoredSetting(folder, "Dziennik"); }

bool StoreLogSetting(const DataFolder& folder, const std::string& path) {
    return WritePrivateProfileStringA("Parvolen", "Dziennik", path.c_str(), folder.SettingsFile().c_str()) != 0;
}

std::vector<int> SelectedGroups(const std::string& stored) {
    std::vector<int> out;
    for (std::size_t i = 0; i < stored.size() && i < 451; ++i)
        if (stored[i] != '0') out.push_back(static_cast<int>(i));
    return out;
}
}  // namespace model
