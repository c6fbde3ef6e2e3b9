// Tables the model host prints.
#include "modelhost/views.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "modelhost/files.h"
#include "modelhost/terminal.h"
#include "simhost/simhost.h"

namespace views {
namespace {

using term::PadLeft;
using term::PadRight;

// Yields 7 columns for groups of up to three digits, such as "[x]  12", which fits the group
// columns of both tables that use it.
std::string Tick(const std::set<int>& ticked, int group) {
    char text[32];
    std::snprintf(text, sizeof text, "[%s] %3d", ticked.count(group) ? "x" : " ", group);
    return text;
}

std::string GoodLabel(int number) {
    const model::Good* good = model::FindGood(number);
    return std::to_string(number) + " " + (good ? good->name : "(unknown good)");
}

// A missing file, or one with fewer records than the row asked for, shows as "-". Records are
// matched by their index in the vector, not by warehouse number.
std::string Mode(const std::vector<model::Warehouse>* file, std::size_t i) {
    if (!file || i >= file->size()) return "-";
    return std::to_string((*file)[i].mode);
}

// The pointers refer into the caller's vector, so it must outlive the result and not change while
// the result is in use.
std::vector<const model::Warehouse*> InUse(const std::vector<model::Warehouse>& warehouses) {
    std::vector<const model::Warehouse*> out;
    for (const model::Warehouse& w : warehouses)
        if (w.inUse) out.push_back(&w);
    return out;
}

}  // namespace

// A folder with no stored selection gives an empty set, just as one with nothing ticked does, so
// the tables show every box empty.
std::set<int> TickedGroups(const model::DataFolder& folder) {
    const std::optional<std::string> stored = model::StoredGroupSelection(folder);
    std::set<int> out;
    if (stored)
        for (int g : model::SelectedGroups(*stored)) out.insert(g);
    return out;
}

// The rows follow before; during and after may be null, and each adds its column only when given.
// With neither, the single column is headed "mode" instead of "before".
void WarehouseModes(const std::vector<model::Warehouse>& before, const std::vector<model::Warehouse>* during,
                    const std::vector<model::Warehouse>* after) {
    const bool approval = during || after;
    std::string out = "  Warehouse file magazyny.dat: the negative-stock mode of each record\n"
                      "  (2 allows negative stock)\n";
    out += "  Record  " + PadRight("Warehouse", 22) + "In use  " + PadLeft(approval ? "before" : "mode", 6);
    if (during) out += PadLeft("during", 8);
    if (after) out += PadLeft("after", 7);
    out += "\n";
    for (std::size_t i = 0; i < before.size(); ++i) {
        const model::Warehouse& w = before[i];
        // The widths repeat those of the heading: 2 blanks, 6 for the record, 2 blanks, 22, 8 and
        // 6. The warehouse is clipped to 21 so that a blank remains before the next column. A
        // change to one of these widths must be made in both places.
        out += "  " + PadLeft(std::to_string(w.position), 6) + "  " +
               PadRight(term::Clip(std::to_string(w.number) + " " + w.name, 21), 22) +
               PadRight(w.inUse ? "yes" : "no", 8) + PadLeft(Mode(&before, i), 6);
        if (during) out += PadLeft(Mode(during, i), 8);
        if (after) out += PadLeft(Mode(after, i), 7);
        out += "\n";
    }
    term::Out(out);
}

// Prints the stock of each good in the warehouses in use, with a second group of columns when
// after is given. One column width is worked out over all figures first, so every block of the
// table lines up with the others.
void StockTable(const std::vector<model::Warehouse>& warehouses, const model::Stock& before,
                const model::Stock* after, const std::set<int>& ticked) {
    const std::vector<const model::Warehouse*> all = InUse(warehouses);
    constexpr std::size_t kGood = 24;
    constexpr std::size_t kGroup = 9;
    // Every number column as wide as the widest quantity shown, and a blank.
    std::size_t number = 6;
    for (const model::Good& good : model::Goods())
        for (const model::Warehouse* w : all) {
            // Both stocks are measured, because an approval can make a figure wider, for instance
            // by a minus sign. The extra 1 is the blank that separates neighbouring columns.
            number = std::max(number, 1 + term::Width(model::FormatQuantity(before.At(good.number, w->number))));
            if (after)
                number = std::max(number, 1 + term::Width(model::FormatQuantity(after->At(good.number, w->number))));
        }
    // As many warehouse columns side by side as fit in the line; more
    // warehouses are shown in further blocks below.
    const std::size_t room = term::kWidth - 2 - kGood - kGroup - (after ? 3 : 0);
    // With after, 41 columns are left and each warehouse needs two of them: at a width of 6 that
    // makes 41 / 12 = 3 per block. Without after it is 44 / 6 = 7. The minimum of 1 keeps the loop
    // below moving when a single column is already too wide.
    const std::size_t perBlock = std::max<std::size_t>(1, room / (number * (after ? 2 : 1)));

    std::string out = "  Stock by warehouse ([x]: group ticked for negative stock)\n";
    // The test for 0 lets one block through even when no warehouse is in use, so the goods and
    // their groups are still listed. The std::min calls keep the last, shorter block inside the
    // vector.
    for (std::size_t first = 0; first < all.size() || first == 0; first += perBlock) {
        const std::vector<const model::Warehouse*> columns(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first)),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + perBlock)));
        // The width of one group of columns, over whose right end "before" and "after" are placed.
        const std::size_t block = columns.size() * number;
        if (first > 0) out += "\n";
        if (after)
            out += "  " + std::string(kGood + kGroup, ' ') + PadLeft("before", block) + "   " + PadLeft("after", block) +
                   "\n";
        out += "  " + PadRight("Good", kGood) + PadRight("Group", kGroup);
        std::string heads;
        for (const model::Warehouse* w : columns) heads += PadLeft(std::string("W") + std::to_string(w->number), number);
        out += heads;
        if (after) out += "   " + heads;
        out += "\n";
        for (const model::Good& good : model::Goods()) {
            out += "  " + PadRight(GoodLabel(good.number), kGood) + PadRight(Tick(ticked, good.group), kGroup);
            for (const model::Warehouse* w : columns)
                out += PadLeft(model::FormatQuantity(before.At(good.number, w->number)), number);
            if (after) {
                out += "   ";
                for (const model::Warehouse* w : columns)
                    out += PadLeft(model::FormatQuantity(after->At(good.number, w->number)), number);
            }
            out += "\n";
        }
        if (all.empty()) break;
    }
    // The legend, broken between warehouses (and inside an entry only when
    // it is longer than a line).
    std::string line = "  Warehouses:";
    for (const model::Warehouse* w : all) {
        // Comparing pointers is enough to find the last entry, which gets no comma, because each
        // warehouse is in the list once.
        const std::string entry = " W" + std::to_string(w->number) + " " + w->name + " (mode " +
                                  std::to_string(w->mode) + ")" + (w == all.back() ? "" : ",");
        // The second test keeps a line of blanks only from being printed when an entry alone is
        // longer than a line; Wrap then breaks that entry. The new line has 3 blanks because each
        // entry brings one itself, which makes the 4 that Wrap uses for its own continuation
        // lines.
        if (term::Width(line) + term::Width(entry) > term::kWidth && term::Trim(line) != "") {
            out += term::Wrap(line, 4) + "\n";
            line = "   ";
        }
        line += entry;
    }
    term::Out(out + term::Wrap(line, 4) + "\n");
}

// First turns each result of the run into a row of finished texts, then measures the rows and only
// then prints. The column widths and the choice between one and two rows per line depend on all
// the entries, so nothing can be written earlier.
void DocumentLines(const model::Document& document, const host::ApprovalRun& run, const std::set<int>& ticked) {
    struct Row {
        std::string number, name, group, warehouse, asked, stock, issued, by, outcome;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        const host::LineResult& r = run.lines[i];
        const int good = r.line.good;
        const int warehouse = r.line.warehouse;
        Row row;
        switch (r.outcome) {
            case model::kIssuedInFull:
                // Stock after the run is one figure per good and warehouse, not per line. When two
                // lines issued in full draw on the same stock and it ends at -3, both read "below
                // 0". If the run was not posted, that figure is not consulted.
                row.outcome = !run.posted ? "not posted" : run.stockAfter.At(good, warehouse) < 0 ? "below 0" : "in full";
                break;
            case model::kCappedAtStock:
                row.outcome = run.posted ? "capped" : "not posted";
                break;
            case model::kRejected:
                // Shown as refused whether or not the run was posted, unlike the two outcomes
                // above.
                row.outcome = "refused";
                break;
            default:
                row.outcome = "-";
        }
        row.by = r.pass == model::kApprovalPass ? "approval" : r.pass == model::kProcessingPass ? "processing" : "-";
        std::string mode = "-";
        // The mode is the one from before the run, matching the legend's "its own mode"; a
        // warehouse that is not found shows "-".
        if (const model::Warehouse* w = model::FindWarehouse(run.before, warehouse)) mode = std::to_string(w->mode);
        const model::Good* g = model::FindGood(good);
        row.number = std::to_string(i + 1);
        row.name = g ? g->name : "(unknown good)";
        row.group = Tick(ticked, r.group);
        row.warehouse = std::string("W") + std::to_string(warehouse) + " (" + mode + ")";
        row.asked = model::FormatQuantity(r.line.quantity);
        row.stock = model::FormatQuantity(run.stockBefore.At(good, warehouse));
        row.issued = model::FormatQuantity(r.issued);
        rows.push_back(row);
    }
    // Columns as wide as their widest entry; the good's name takes what is
    // left of the line, at most 20 letters and at least 8. When even that
    // does not fit (quantities of ten digits and more), each line's
    // quantities go on a row of their own below it.
    std::size_t warehouseWidth = 6, asked = 5, stock = 5, issued = 6, outcome = 7;
    // The widths start at the length of the headings and only grow, so a heading always fits its
    // column.
    for (const Row& row : rows) {
        warehouseWidth = std::max(warehouseWidth, term::Width(row.warehouse));
        asked = std::max(asked, term::Width(row.asked));
        stock = std::max(stock, term::Width(row.stock));
        issued = std::max(issued, term::Width(row.issued));
        outcome = std::max(outcome, term::Width(row.outcome));
    }
    constexpr std::size_t kGroupWidth = 8;
    constexpr std::size_t kBy = 11;
    // The sum has to follow the pieces put together below, in the same order. With all columns at
    // their smallest it is 58, which leaves the full 21 for the name; a "not posted" outcome makes
    // it 61 and leaves 18.
    const std::size_t fixed = 2 + 4 + kGroupWidth + (warehouseWidth + 1) + asked + (stock + 1) + (issued + 1) + 1 +
                              kBy + outcome;
    // The 9 columns are the shortest name of 8 letters and the blank after it. So one row is used
    // as long as the other columns take 70 or less.
    const bool oneRow = fixed + 9 <= term::kWidth;
    const std::size_t name = oneRow ? std::min<std::size_t>(21, term::kWidth - fixed) : 21;

    std::string out = "  Document " + document.label + ", as approved\n";
    out += "  " + PadLeft("Ln", 3) + " " + PadRight("Good", name) + PadRight("Group", kGroupWidth) +
           PadRight("Whs", warehouseWidth + 1);
    if (oneRow) out += PadLeft("Asked", asked) + PadLeft("Stock", stock + 1) + PadLeft("Issued", issued + 1);
    out += " " + PadRight("Set by", kBy) + "Outcome\n";
    for (const Row& row : rows) {
        // Clipping to one less than the column keeps a blank between the name and the group.
        std::string line = "  " + PadLeft(row.number, 3) + " " + PadRight(term::Clip(row.name, name - 1), name) +
                           PadRight(row.group, kGroupWidth) + PadRight(row.warehouse, warehouseWidth + 1);
        if (oneRow) line += PadLeft(row.asked, asked) + PadLeft(row.stock, stock + 1) + PadLeft(row.issued, issued + 1);
        line += ' ';
        line += PadRight(row.by, kBy);
        line += row.outcome;
        out += line;
        out += '\n';
        if (!oneRow)
            out += term::Wrap("      Asked " + row.asked + ", stock " + row.stock + ", issued " + row.issued, 8) + "\n";
    }
    out += "  Stock: before the approval. Whs: the warehouse, with its own mode.\n";
    if (run.overrideRan)
        out += "  Set by: approval = the host's approval under the plug-in's override;\n"
               "          processing = the host's further processing under the own modes.\n";
    else
        out += "  Set by: approval = the host's approval under the own modes (no override\n"
               "          of the plug-in ran); processing = its further processing.\n";
    out += "  Outcome: in full; below 0 = in full, stock below zero; capped = capped at\n"
           "           the stock; refused = unknown good or warehouse";
    out += run.posted ? ".\n" : ";\n           not posted = the lines were not posted to stock: stany.txt is as\n"
                                "           it was.\n";
    term::Out(out);
}

// Prints the last lines of the log but returns its whole text, for callers that search it. Each
// way out with nullopt has first told the user why there is no log to show.
std::optional<std::string> LogTail(const model::DataFolder& folder, const std::string& pluginPath,
                                   std::size_t lines) {
    const std::optional<std::string> setting = model::StoredLogSetting(folder);
    // A setting of blanks only counts as no file, the same as a missing one. The code below relies
    // on this when it looks at the first character of the path.
    if (!setting || term::Trim(*setting).empty()) {
        term::OutWrapped("  The plug-in's log is off: Dziennik in [Parvolen] of " + term::Path(folder.SettingsFile()) +
                             " names no file.",
                         4);
        return std::nullopt;
    }
    // The setting is in the system's code page, as the plug-in reads it.
    std::string path = sim::Utf8(files::FromAnsi(term::Trim(*setting)));
    const bool absolute = path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':');
    // A relative name is taken from the plug-in's folder: for C:\x\p.dll and log.txt the result is
    // C:\x\log.txt. If the plug-in path has no backslash, npos + 1 is 0 and the name stays as it
    // is.
    if (!absolute) path = pluginPath.substr(0, pluginPath.find_last_of('\\') + 1) + path;
    std::string text, error;
    // Escaped first and marked second, since Escape would turn the path marks into visible text.
    const std::string shown = term::Path(term::Escape(path));
    // Asked before the test for existence, so that a folder gets a message of its own rather than
    // failing later as an unreadable file.
    if (files::IsFolder(path)) {
        term::OutWrapped("  Dziennik in " + term::Path(folder.SettingsFile()) + " names " + shown +
                             ", a folder, not a file: the plug-in cannot write its log there. Name a file, "
                             "for example one in that folder.",
                         4);
        return std::nullopt;
    }
    if (!files::Exists(path)) {
        term::OutWrapped("  The plug-in's log " + shown + " does not exist yet.", 4);
        return std::nullopt;
    }
    if (!files::Read(path, 4u << 20, &text, &error)) {
        term::Out(term::Wrap("  " + error, 4) + "\n");
        return std::nullopt;
    }
    // The UTF-8 byte order mark is removed before splitting, so it neither shows in the first line
    // nor reaches the caller.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> all;
    // A line break at the end of the file starts no further line: "a\nb\n" counts as 2 lines, as
    // does "a\nb". Empty lines in between are counted.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        all.push_back(line);
        at = end + 1;
    }
    // With 50 lines in the file and 10 asked for, printing starts at index 40 and the heading says
    // 10 of 50. A shorter file is shown from its start.
    const std::size_t first = all.size() > lines ? all.size() - lines : 0;
    std::string out = term::Wrap("  The end of the plug-in's log " + shown + " (" + std::to_string(all.size() - first) +
                                     " of " + std::to_string(all.size()) + " lines):", 4) + "\n";
    // Escaping happens after the split, so line breaks still divide the log while other control
    // bytes, tabs among them, show as \xNN.
    for (std::size_t i = first; i < all.size(); ++i) out += term::Wrap("    " + term::Escape(all[i]), 6) + "\n";
    term::Out(out);
    return text;
}

// Lists every good with its group, but only the warehouses in use. A group that is not found
// leaves its name empty and keeps its number.
void Catalogue(const std::vector<model::Warehouse>& warehouses) {
    std::string out = "  Goods:\n";
    for (const model::Good& g : model::Goods()) {
        const model::Group* group = model::FindGroup(g.group);
        out += "    " + PadLeft(std::to_string(g.number), 2) + "  " + PadRight(g.name, 22) + "group " +
               std::to_string(g.group) + " " + (group ? group->name : "") + "\n";
    }
    out += "  Warehouses:\n";
    for (const model::Warehouse* w : InUse(warehouses))
        out += "    " + PadLeft(std::to_string(w->number), 2) + "  " + PadRight(term::Clip(w->name, 21), 22) + "mode " +
               std::to_string(w->mode) + (w->mode == model::ModelWarehouse::kAllowsNegative ? " (allows negative stock)" : "") +
               "\n";
    term::Out(out);
}

}  // namespace views
