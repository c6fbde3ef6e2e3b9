// The interactive mode: a menu over the same model host as the demo.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "modelhost/host_driver.h"
#include "modelhost/modes.h"
#include "modelhost/terminal.h"
#include "modelhost/views.h"

namespace {

constexpr char kMenu[] =
    "\nModel host menu\n"
    "  1  Pick commodity groups (the plug-in's command)\n"
    "  2  Show stock and warehouse modes\n"
    "  3  Approve the sample document\n"
    "  4  Approve a document you type\n"
    "  5  Show the compatibility report (ordinal 30008 with flag 1)\n"
    "  6  Show the settings file wtyczki.ini\n"
    "  7  Show the end of the plug-in's log (the file Dziennik names)\n"
    "  q  Quit\n";

constexpr std::size_t kMaxLines = 100;

std::vector<model::Warehouse> Warehouses(const model::DataFolder& folder) {
    std::string error;
    auto warehouses = model::ReadWarehouses(folder.WarehouseFile(), &error);
    if (!warehouses) {
        term::Out("  The host cannot read its warehouse file: " + error + "\n");
        return {};
    }
    return *warehouses;
}

void Approve(host::HostDriver& driver, host::HostModel& model, const model::Document& document) {
    std::string error;
    const std::size_t messagesBefore = model.Seen().messages.size();
    const std::optional<host::ApprovalRun> run = driver.Approve(document, &error);
    if (!run) {
        term::Out("  The host could not approve: " + error + "\n");
        return;
    }
    const std::set<int> ticked = views::TickedGroups(model.Folder());
    term::Out(run->throughPlugin ? "" : "  (The plug-in is not set up: the host's own handler approved alone.)\n");
    term::Out("\n");
    views::DocumentLines(document, *run, ticked);
    term::Out("\n");
    views::WarehouseModes(run->before, run->during ? &*run->during : nullptr, &run->after);
    term::Out("\n");
    views::StockTable(run->before, run->stockBefore, &run->stockAfter, ticked);
    if (model.Seen().messages.size() != messagesBefore)
        term::Out("  The plug-in showed a message during the approval (see above).\n");
    for (const std::string& fault : model.Seen().faults) term::Out("  Host problem: " + fault + "\n");
    model.Seen().faults.clear();
    if (!run->guardReport.empty()) term::Out("  Host memory was written outside its bounds: " + run->guardReport + "\n");
}

// Reads the lines of a document from the user; nullopt when nothing is to be approved.
std::optional<model::Document> TypedDocument(const model::DataFolder& folder, int number) {
    const std::vector<model::Warehouse> warehouses = Warehouses(folder);
    views::Catalogue(warehouses);
    term::Out("  Type one document line as: good warehouse quantity (for example: 1 1 25).\n"
              "  An empty line ends the document.\n");
    model::Document document{number, "WZ " + std::to_string(number) + "/2025", {}};
    for (;;) {
        const std::optional<std::string> line = term::Ask("  line> ");
        if (!line) return std::nullopt;
        if (term::Trim(*line).empty()) break;
        std::istringstream in(*line);
        std::string goodText, warehouseText, quantityText, rest;
        in >> goodText >> warehouseText >> quantityText;
        if (quantityText.empty() || (in >> rest)) {
            term::Out("  Please type three values: good warehouse quantity.\n");
            continue;
        }
        char* end = nullptr;
        const long good = std::strtol(goodText.c_str(), &end, 10);
        if (*end != '\0' || !model::FindGood(static_cast<int>(good))) {
            term::Out("  \"" + goodText + "\" is not a good of the list above.\n");
            continue;
        }
        const long warehouse = std::strtol(warehouseText.c_str(), &end, 10);
        if (*end != '\0' || !model::FindWarehouse(warehouses, static_cast<int>(warehouse))) {
            term::Out("  \"" + warehouseText + "\" is not a warehouse in use of the list above.\n");
            continue;
        }
        for (char& c : quantityText)
            if (c == ',') c = '.';
        const double quantity = std::strtod(quantityText.c_str(), &end);
        if (*end != '\0' || !std::isfinite(quantity) || quantity <= 0 || quantity > 1e9) {
            term::Out("  \"" + quantityText + "\" is not a positive quantity.\n");
            continue;
        }
        document.lines.push_back(
            {static_cast<uint16_t>(good), static_cast<uint16_t>(warehouse), std::round(quantity * 1000) / 1000});
        if (document.lines.size() == kMaxLines) {
            term::Out("  That is the most lines this model takes in one document.\n");
            break;
        }
    }
    if (document.lines.empty()) {
        term::Out("  The document has no lines; nothing to approve.\n");
        return std::nullopt;
    }
    return document;
}

void ShowSettings(const model::DataFolder& folder) {
    FILE* file = std::fopen(folder.SettingsFile().c_str(), "rb");
    if (!file) {
        term::Out("  " + folder.SettingsFile() + " does not exist yet.\n");
        return;
    }
    term::Out("  " + folder.SettingsFile() + ":\n");
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        term::Out("    " + text + "\n");
    }
    std::fclose(file);
    const std::optional<std::string> stored = model::StoredGroupSelection(folder);
    if (stored) {
        std::string groups;
        for (int g : model::SelectedGroups(*stored)) groups += (groups.empty() ? "" : ", ") + std::to_string(g);
        term::Out("  Grupy_minus selects: " + (groups.empty() ? std::string("no group") : "groups " + groups) + "\n");
    }
}

}  // namespace

int RunInteractive(const Options& options) {
    const model::DataFolder folder{options.data};
    term::Out("Model host " PLUGIN_VERSION_TEXT ", interactive: the plug-in in a model of its host program\n");
    term::Out("  plug-in      " + options.plugin + "\n");
    term::Out("  data folder  " + folder.dir + "\n");
    if (options.fresh || !model::HasData(folder)) {
        std::string error;
        if (!model::WriteSampleData(folder, &error)) {
            term::Out("modelhost: " + error + "\n");
            return 1;
        }
        term::Out("  (fresh sample data written)\n");
    }

    host::TerminalAnswers answers;
    host::HostModel model(folder, answers);
    PrepareHost(model, options);
    std::vector<std::string> warnings;
    if (!model.LoadStock(&warnings)) {
        term::Out("modelhost: cannot read " + folder.StockFile() + "\n");
        return 1;
    }
    for (const std::string& w : warnings) term::Out("  warning: " + w + "\n");

    host::HostDriver driver(model);
    std::string error;
    term::Out("\nThe host loads the plug-in and attaches it.\n");
    if (!driver.Load(options.plugin, &error)) {
        term::Out("modelhost: " + error + "\n");
        return 1;
    }
    std::string description;
    const int32_t attached = driver.Attach(&description);
    term::Outf("  PluginAttach -> %d, description \"%s\"\n", attached, term::RenderInline(description).c_str());
    if (attached != 0) {
        term::Out("  The plug-in declined this host; the host shows its report and does not set it up.\n");
        driver.Setup(1);
    } else {
        const int32_t setUp = driver.Setup(0);
        term::Outf("  PluginSetup -> %d%s\n", setUp, setUp == 0 ? "" : " (the plug-in is not set up)");
    }

    int nextDocument = 2;
    for (;;) {
        term::Out(kMenu);
        const std::optional<std::string> choice = term::Ask("Choice: ");
        const std::string c = choice ? term::Trim(*choice) : std::string("q");
        if (c == "1") {
            if (!driver.RunCommand()) {
                term::Out("  The plug-in has not added its command to the host (it is not set up).\n");
                continue;
            }
            const std::set<int> ticked = views::TickedGroups(folder);
            std::string groups;
            for (int g : ticked) groups += (groups.empty() ? "" : ", ") + std::to_string(g);
            term::Out("  Stored selection (Grupy_minus): " + (groups.empty() ? std::string("no group") : groups) + "\n");
        } else if (c == "2") {
            const std::vector<model::Warehouse> warehouses = Warehouses(folder);
            views::WarehouseModes(warehouses, nullptr, nullptr);
            term::Out("\n");
            views::StockTable(warehouses, model.Stock(), nullptr, views::TickedGroups(folder));
        } else if (c == "3") {
            Approve(driver, model, model::SampleDocument());
        } else if (c == "4") {
            if (const std::optional<model::Document> document = TypedDocument(folder, nextDocument)) {
                ++nextDocument;
                Approve(driver, model, *document);
            }
        } else if (c == "5") {
            driver.Setup(1);
        } else if (c == "6") {
            ShowSettings(folder);
        } else if (c == "7") {
            views::LogTail(folder, options.plugin, 40);
        } else if (c == "q" || c == "Q" || c == "quit") {
            break;
        } else {
            term::Out("  \"" + c + "\" is not on the menu: type 1 to 7, or q to quit.\n");
        }
    }
    term::Out("\nThe host detaches the plug-in and unloads it.\n");
    driver.Detach();
    driver.Unload();
    return 0;
}
