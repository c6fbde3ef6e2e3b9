// Tables the model host prints.
#include "modelhost/views.h"

#include <cstdio>

#include "modelhost/terminal.h"

namespace views {
namespace {

using term::PadLeft;
using term::PadRight;

std::string Tick(const std::set<int>& ticked, int group) {
    char text[32];
    std::snprintf(text, sizeof text, "[%s] %3d", ticked.count(group) ? "x" : " ", group);
    return text;
}

std::string GoodLabel(int number) {
    const model::Good* good = model::FindGood(number);
    return std::to_string(number) + " " + (good ? good->name : "(unknown good)");
}

std::string Mode(const std::vector<model::Warehouse>* file, std::size_t i) {
    if (!file || i >= file->size()) return "-";
    return std::to_string((*file)[i].mode);
}

std::vector<const model::Warehouse*> InUse(const std::vector<model::Warehouse>& warehouses) {
    std::vector<const model::Warehouse*> out;
    for (const model::Warehouse& w : warehouses)
        if (w.inUse) out.push_back(&w);
    return out;
}

}  // namespace

std::set<int> TickedGroups(const model::DataFolder& folder) {
    const std::optional<std::string> stored = model::StoredGroupSelection(folder);
    std::set<int> out;
    if (stored)
        for (int g : model::SelectedGroups(*stored)) out.insert(g);
    return out;
}

void WarehouseModes(const std::vector<model::Warehouse>& before, const std::vector<model::Warehouse>* during,
                    const std::vector<model::Warehouse>* after) {
    const bool approval = during || after;
    std::string out = "  Warehouse file magazyny.dat, negative-stock mode of each record (2 allows negative stock)\n";
    out += "  Record  " + PadRight("Warehouse", 22) + "In use  " + PadLeft(approval ? "before" : "mode", 6);
    if (during) out += PadLeft("during", 8);
    if (after) out += PadLeft("after", 7);
    out += "\n";
    for (std::size_t i = 0; i < before.size(); ++i) {
        const model::Warehouse& w = before[i];
        out += "  " + PadLeft(std::to_string(w.position), 6) + "  " +
               PadRight(std::to_string(w.number) + " " + w.name, 22) + PadRight(w.inUse ? "yes" : "no", 8) +
               PadLeft(Mode(&before, i), 6);
        if (during) out += PadLeft(Mode(during, i), 8);
        if (after) out += PadLeft(Mode(after, i), 7);
        out += "\n";
    }
    term::Out(out);
}

void StockTable(const std::vector<model::Warehouse>& warehouses, const model::Stock& before,
                const model::Stock* after, const std::set<int>& ticked) {
    const std::vector<const model::Warehouse*> columns = InUse(warehouses);
    constexpr std::size_t kGood = 24;
    constexpr std::size_t kGroup = 9;
    constexpr std::size_t kNumber = 7;
    const std::size_t block = columns.size() * kNumber;

    std::string out = "  Stock by warehouse ([x]: group ticked for negative stock)\n";
    if (after)
        out += "  " + std::string(kGood + kGroup, ' ') + term::Centre("before", block) + "   " +
               PadLeft("after", (block + 5) / 2) + "\n";
    out += "  " + PadRight("Good", kGood) + PadRight("Group", kGroup);
    std::string heads;
    for (const model::Warehouse* w : columns) heads += PadLeft(std::string("W") + std::to_string(w->number), kNumber);
    out += heads;
    if (after) out += "   " + heads;
    out += "\n";
    for (const model::Good& good : model::Goods()) {
        out += "  " + PadRight(GoodLabel(good.number), kGood) + PadRight(Tick(ticked, good.group), kGroup);
        for (const model::Warehouse* w : columns)
            out += PadLeft(model::FormatQuantity(before.At(good.number, w->number)), kNumber);
        if (after) {
            out += "   ";
            for (const model::Warehouse* w : columns)
                out += PadLeft(model::FormatQuantity(after->At(good.number, w->number)), kNumber);
        }
        out += "\n";
    }
    std::string legend = "  Warehouses:";
    for (const model::Warehouse* w : columns)
        legend += " W" + std::to_string(w->number) + " " + w->name + " (mode " + std::to_string(w->mode) + ")" +
                  (w == columns.back() ? "" : ",");
    term::Out(out + legend + "\n");
}

void DocumentLines(const model::Document& document, const host::ApprovalRun& run, const std::set<int>& ticked) {
    std::string out = "  Document " + document.label + ", as approved\n";
    out += "  Line  " + PadRight("Good", 24) + PadRight("Group", 9) + PadRight("Warehouse", 11) + PadLeft("Asked", 6) +
           PadLeft("Stock", 7) + PadLeft("Issued", 8) + "  " + PadRight("Set by", 12) + "Outcome\n";
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        const host::LineResult& r = run.lines[i];
        const int good = r.line.good;
        const int warehouse = r.line.warehouse;
        std::string outcome;
        switch (r.outcome) {
            case model::kIssuedInFull:
                outcome = run.stockAfter.At(good, warehouse) < 0 ? "in full, stock below zero" : "in full";
                break;
            case model::kCappedAtStock:
                outcome = "capped at the stock";
                break;
            case model::kRejected:
                outcome = "rejected (unknown good or warehouse)";
                break;
            default:
                outcome = "not processed";
        }
        const char* by = r.pass == model::kApprovalPass     ? "approval"
                         : r.pass == model::kProcessingPass ? "processing"
                                                            : "-";
        std::string mode = "-";
        if (const model::Warehouse* w = model::FindWarehouse(run.before, warehouse)) mode = std::to_string(w->mode);
        out += "  " + PadLeft(std::to_string(i + 1), 4) + "  " + PadRight(GoodLabel(good), 24) +
               PadRight(Tick(ticked, r.group), 9) + PadRight(std::string("W") + std::to_string(warehouse) + " (" + mode + ")", 11) +
               PadLeft(model::FormatQuantity(r.line.quantity), 6) +
               PadLeft(model::FormatQuantity(run.stockBefore.At(good, warehouse)), 7) +
               PadLeft(model::FormatQuantity(r.issued), 8) + "  " + PadRight(by, 12) + outcome + "\n";
    }
    out += "  (Stock: before the approval; Warehouse: its own mode; Set by: the host's approval under the\n"
           "   plug-in's override, or the host's further processing under the warehouses' own modes)\n";
    term::Out(out);
}

std::optional<std::string> LogTail(const model::DataFolder& folder, const std::string& pluginPath,
                                   std::size_t lines) {
    const std::optional<std::string> setting = model::StoredLogSetting(folder);
    if (!setting || term::Trim(*setting).empty()) {
        term::Out("  The plug-in's log is off: Dziennik in [Parvolen] of " + folder.SettingsFile() +
                  " names no file.\n");
        return std::nullopt;
    }
    std::string path = term::Trim(*setting);
    const bool absolute = path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':');
    if (!absolute) path = pluginPath.substr(0, pluginPath.find_last_of('\\') + 1) + path;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        term::Out("  The plug-in's log " + path + " does not exist yet.\n");
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> all;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        all.push_back(line);
        at = end + 1;
    }
    const std::size_t first = all.size() > lines ? all.size() - lines : 0;
    std::string out = "  The end of the plug-in's log " + path + " (" + std::to_string(all.size() - first) + " of " +
                      std::to_string(all.size()) + " lines):\n";
    for (std::size_t i = first; i < all.size(); ++i) out += "    " + all[i] + "\n";
    term::Out(out);
    return text;
}

void Catalogue(const std::vector<model::Warehouse>& warehouses) {
    std::string out = "  Goods:\n";
    for (const model::Good& g : model::Goods()) {
        const model::Group* group = model::FindGroup(g.group);
        out += "    " + PadLeft(std::to_string(g.number), 2) + "  " + PadRight(g.name, 22) + "group " +
               std::to_string(g.group) + " " + (group ? group->name : "") + "\n";
    }
    out += "  Warehouses:\n";
    for (const model::Warehouse* w : InUse(warehouses))
        out += "    " + PadLeft(std::to_string(w->number), 2) + "  " + PadRight(w->name, 22) + "mode " +
               std::to_string(w->mode) + (w->mode == model::ModelWarehouse::kAllowsNegative ? " (allows negative stock)" : "") +
               "\n";
    term::Out(out);
}

}  // namespace views
