// The interactive mode: a menu over the same model host as the demo.
#include "modelhost/interactive.h"

#include <algorithm>
#include <sstream>

#include "modelhost/files.h"
#include "modelhost/host_driver.h"
#include "modelhost/host_start.h"
#include "modelhost/terminal.h"
#include "modelhost/views.h"
#include "plugin_version.h"

namespace {

// Runs a session in which the user drives the plug-in by hand. RunInteractive checks the folder
// and its files, loads, attaches and sets up the plug-in, then loops over the menu until the user
// quits or input ends. Approvals of the sample and of typed documents share one path, which prints
// what the driver recorded before, during and after. The host model lives for the whole session,
// so messages, faults and the plug-in's group flags carry over from one choice to the next, while
// settings and warehouses are read from disk each time they are shown.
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

// Counts accepted lines only; lines refused for their form or values do not use it up.
constexpr std::size_t kMaxLines = 100;

// An unreadable file is reported here and gives an empty list, so callers go on as if no warehouse
// were in use; in TypedDocument every warehouse number is then refused.
std::vector<model::Warehouse> Warehouses(const model::DataFolder& folder) {
    std::string error;
    auto warehouses = model::ReadWarehouses(folder.WarehouseFile(), &error);
    if (!warehouses) {
        term::OutWrapped("  The host cannot read its warehouse file: " + error, 4);
        return {};
    }
    return *warehouses;
}

// The driver does the whole approval and returns snapshots; this function only prints them. A
// failed approval returns early, so faults gathered by then stay in the model and are printed
// after the next approval that succeeds.
void Approve(host::HostDriver& driver, host::HostModel& model, const model::Document& document) {
    std::string error;
    // The message list grows over the whole session, so only a change in its length shows that
    // this approval added one.
    const std::size_t messagesBefore = model.Seen().messages.size();
    const std::optional<host::ApprovalRun> run = driver.Approve(document, &error);
    if (!run) {
        term::OutWrapped("  The host could not approve: " + error, 4);
        return;
    }
    const std::set<int> ticked = model.GroupsInForce();
    term::Out(run->throughPlugin ? "" : "  (The plug-in is not set up: the host's own handler approved alone.)\n");
    term::Out("\n");
    views::DocumentLines(document, *run, ticked);
    term::Out("\n");
    // The middle snapshot exists only when the host's handler recorded the file; a null pointer
    // tells the view there is none.
    views::WarehouseModes(run->before, run->during ? &*run->during : nullptr, &run->after);
    term::Out("\n");
    views::StockTable(run->before, run->stockBefore, &run->stockAfter, ticked);
    if (model.Seen().messages.size() != messagesBefore)
        term::Out("  The plug-in showed a message during the approval (see above).\n");
    if (!run->posted)
        term::Out("  The approved lines were not posted to stock: stany.txt is as it was.\n");
    // Faults are cleared once printed, so that the next approval does not report them again.
    for (const std::string& fault : model.Seen().faults) term::OutWrapped("  Host problem: " + fault, 4);
    model.Seen().faults.clear();
    if (!run->guardReport.empty())
        term::OutWrapped("  Host memory was written outside its bounds: " + run->guardReport, 4);
}

// Reads the lines of a document from the user; nullopt when nothing is to be approved.
std::optional<model::Document> TypedDocument(const model::DataFolder& folder, int number) {
    const std::vector<model::Warehouse> warehouses = Warehouses(folder);
    views::Catalogue(warehouses);
    term::Out("  Type one document line as: good warehouse quantity (for example: 1 1 25).\n"
              "  An empty line ends the document; at most " + std::to_string(kMaxLines) + " lines.\n");
    // The number also goes into the title: document 2 becomes "WZ 2/2025".
    model::Document document{number, "WZ " + std::to_string(number) + "/2025", {}};
    for (;;) {
        // No value means the input ended, which is different from an empty line: the first drops a
        // half-typed document, the second completes it.
        const std::optional<std::string> line = term::Ask("  line> ");
        if (!line) {
            term::Out(term::Wrap("  The input ended in the middle of the document: its " +
                                     std::to_string(document.lines.size()) +
                                     " lines are not approved (an empty line ends a document).", 4) + "\n");
            return std::nullopt;
        }
        if (term::Trim(*line).empty()) break;
        // Checked after the empty-line test, so a full document can still be ended. With 100 lines
        // held, a further one is refused and the loop goes on, leaving the approval to the user's
        // empty line.
        if (document.lines.size() == kMaxLines) {
            term::Out(term::Wrap("  A document of this model holds at most " + std::to_string(kMaxLines) +
                                     " lines; this one is not taken. Type an empty line to approve the " +
                                     std::to_string(kMaxLines) + " lines typed.", 4) + "\n");
            continue;
        }
        std::istringstream in(*line);
        std::string goodText, warehouseText, quantityText, rest;
        in >> goodText >> warehouseText >> quantityText;
        // Too few values leave quantityText empty, and a fourth lands in rest: "1 1" and "1 1 2 5"
        // are both refused.
        if (quantityText.empty() || (in >> rest)) {
            term::Out("  Please type three values: good warehouse quantity.\n");
            continue;
        }
        long good = 0;
        // The order of the tests matters. At most five characters, all digits, means stol sees
        // 99999 at the most and can neither throw nor overflow; good is assigned only in the last
        // test, just before the lookup. The text cannot be empty, because a third value was read
        // after it.
        if (goodText.size() > 5 || goodText.find_first_not_of("0123456789") != std::string::npos ||
            !model::FindGood(static_cast<int>(good = std::stol(goodText)))) {
            term::Out("  " + term::Quote(goodText) + " is not a good of the list above.\n");
            continue;
        }
        long warehouse = 0;
        // The same order of tests as for the good, with the lookup made in the list read when
        // typing began.
        if (warehouseText.size() > 5 || warehouseText.find_first_not_of("0123456789") != std::string::npos ||
            !model::FindWarehouse(warehouses, static_cast<int>(warehouse = std::stol(warehouseText)))) {
            term::Out("  " + term::Quote(warehouseText) + " is not a warehouse in use of the list above.\n");
            continue;
        }
        // A decimal comma is accepted by turning it into a point before reading: "0,125" is read
        // as 0.125. A refusal below quotes the changed text.
        std::replace(quantityText.begin(), quantityText.end(), ',', '.');
        double quantity = 0;  // read as the stock file reads one
        if (!model::ReadQuantityText(quantityText, &quantity) || quantity <= 0) {
            term::Out(term::Wrap("  " + term::Quote(quantityText) +
                                     " is not a positive quantity (like 5, 2.5 or 0,125; at most three decimals).",
                                 4) +
                      "\n");
            continue;
        }
        document.lines.push_back({static_cast<uint16_t>(good), static_cast<uint16_t>(warehouse), quantity});
    }
    // Reached by an empty line before any accepted one; the caller then approves nothing and keeps
    // the document number for the next attempt.
    if (document.lines.empty()) {
        term::Out("  The document has no lines; nothing to approve.\n");
        return std::nullopt;
    }
    return document;
}

// The set keeps the numbers in ascending order: 17 and 3 give "groups 3, 17", and an empty set
// gives "no group".
std::string GroupList(const std::set<int>& groups) {
    std::string out;
    for (int g : groups) out += (out.empty() ? "" : ", ") + std::to_string(g);
    return out.empty() ? std::string("no group") : "groups " + out;
}

void ShowSettings(const model::DataFolder& folder) {
    if (!files::Exists(folder.SettingsFile())) {
        term::OutWrapped("  " + term::Path(folder.SettingsFile()) + " does not exist yet.", 4);
        return;
    }
    std::string bytes;
    std::string error;
    if (!files::Read(folder.SettingsFile(), 1u << 20, &bytes, &error)) {
        term::OutWrapped("  " + error, 4);
        return;
    }
    term::OutWrapped("  " + term::Path(folder.SettingsFile()) + ":", 4);
    std::istringstream lines(bytes);
    for (std::string text; std::getline(lines, text);) {
        // getline splits at the line feed only, so the carriage return of a Windows line ending is
        // still there and would reach the terminal.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // Grupy_minus, 451 digits, is cut and summed up below; a folder or
        // file a setting names is kept whole; any other long line is broken.
        const std::size_t eq = text.find('=');
        // In a line without an equals sign eq is npos, and substr takes the whole line as key. A
        // section header therefore matches no setting name and is printed by the last branch.
        const std::string key = term::Trim(text.substr(0, eq));
        if (key == "Grupy_minus")
            term::Out("    " + term::Shorten(text, term::kWidth - 4) + "\n");
        else if (eq != std::string::npos && (key == "Katalog_wspolny" || key == "Dziennik"))
            term::OutWrapped("    " + term::Escape(text.substr(0, eq + 1)) + term::Path(term::Escape(text.substr(eq + 1))),
                             6);
        else
            term::OutWrapped("    " + term::Escape(text), 6);
    }
    // Without a stored selection the summary is left out, rather than claiming that no group is
    // selected.
    const std::optional<std::string> stored = model::StoredGroupSelection(folder);
    if (stored) term::Out("  Grupy_minus selects: " + GroupList(views::TickedGroups(folder)) + "\n");
}

// Sample data for a folder without any, or over it with --fresh; a folder
// that holds only some of the model's files is left alone. False when the
// mode cannot go on.
bool PrepareData(const Options& options) {
    const model::DataFolder folder{options.data};
    const model::FolderContents found = model::Contents(folder);
    // Only the warehouse and stock files decide. A folder with just wtyczki.ini passes both tests
    // and gets sample data beside the settings it has.
    if (!options.fresh && found.warehouses && found.stock) return true;
    if (!options.fresh && (found.warehouses || found.stock)) {
        // Exactly one of the two files is present here, since both together returned above, so the
        // one not found is the one to name.
        term::Out(term::Wrap("modelhost: the data folder holds " + found.Names() + " but not " +
                                 (found.warehouses ? "stany.txt" : "magazyny.dat") +
                                 ". Nothing was changed; run with --fresh to replace it with fresh sample data "
                                 "(that removes wtyczki.ini too), or name another folder with --data.", 2) + "\n");
        return false;
    }
    std::string error;
    if (!model::WriteSampleData(folder, options.fresh, &error)) {
        term::Out(term::Wrap("modelhost: " + error, 2) + "\n");
        return false;
    }
    term::Out(found.settings && !options.fresh ? "  (fresh sample data written; the wtyczki.ini there is kept)\n"
                                               : "  (fresh sample data written)\n");
    return true;
}

}  // namespace

// Returns 1 when start-up cannot finish and 0 after the menu. A plug-in that declines the host or
// fails its set-up does not end the session.
int RunInteractive(const Options& options) {
    const model::DataFolder folder{options.data};
    term::Out("Model host " PLUGIN_VERSION_TEXT ", interactive: the plug-in in a model of its host program\n");
    term::OutWrapped("  plug-in      " + term::Path(options.plugin), 4);
    term::OutWrapped("  data folder  " + term::Path(folder.dir), 4);
    if (!PrepareData(options)) return 1;
    // Every approval writes stany.txt here, and every read and write takes
    // the folder's lock, a file in it.
    std::string error;
    // When both data files already exist, PrepareData returns without writing, so without this
    // test a read-only folder would show up only later, in the middle of an approval.
    if (!files::CanWrite(folder.dir, &error)) {
        term::OutWrapped("modelhost: the data folder " + term::Path(folder.dir) +
                             " cannot be written: " + error +
                             ". The model host keeps its lock file there and an approval rewrites stany.txt "
                             "there. Nothing was changed; make the folder writable, or name another folder "
                             "with --data.",
                         2);
        return 1;
    }

    // Declared before the model, which keeps a reference to it and so must not outlive it.
    host::TerminalAnswers answers;
    host::HostModel model(folder, answers);
    PrepareHost(model, options);
    if (!model.LoadStock(&error)) {
        // A line the reader refused can be corrected; anything else (a file
        // that cannot be opened or read, a lock) is told as it is.
        term::OutWrapped("modelhost: " + error + ". Nothing was changed" +
                             (model.Stock().FaultLine() > 0
                                  ? "; correct the line, or start from sample data with --fresh."
                                  : "."),
                         2);
        return 1;
    }
    // Read only to find out early whether it can be; the result is dropped, and later uses read
    // the file again.
    if (!model::ReadWarehouses(folder.WarehouseFile(), &error)) {
        term::OutWrapped("modelhost: " + error + ". Nothing was changed.", 2);
        return 1;
    }

    // Declared after the model so that it is destroyed first: its destructor unloads the plug-in
    // while the model is still there, on the early returns below too.
    host::HostDriver driver(model);
    term::Out("\nThe host loads the plug-in and attaches it.\n");
    if (!driver.Load(options.plugin, &error)) {
        term::Out(term::Wrap("modelhost: " + error, 2) + "\n");
        return 1;
    }
    std::string description;
    const int32_t attached = driver.Attach(&description);
    term::Outf("  PluginAttach -> %d, description:\n    \"%s\"\n", attached, term::RenderInline(description).c_str());
    if (attached != 0) {
        term::Out("  The plug-in declined this host; the host shows its report and does not set\n"
                  "  it up.\n");
        // Flag 1 asks for the report instead of the set-up. The menu still opens, and an approval
        // can then run through the host's own handler.
        driver.Setup(1);
    } else {
        const int32_t setUp = driver.Setup(0);
        term::Outf("  PluginSetup -> %d%s\n", setUp, setUp == 0 ? "" : " (the plug-in is not set up)");
    }

    // Goes up only when a typed document is complete, so an abandoned one does not use up its
    // number.
    int nextDocument = 2;
    for (;;) {
        term::Out(kMenu);
        const std::optional<std::string> choice = term::Ask("Choice: ");
        // The end of input counts as q, so a piped session also leaves the loop and reaches the
        // detach below.
        const std::string c = choice ? term::Trim(*choice) : std::string("q");
        if (c == "1") {
            if (!driver.RunCommand()) {
                term::Out("  The plug-in has not added its command to the host (it is not set up).\n");
                continue;
            }
            const std::set<int> stored = views::TickedGroups(folder);
            const std::optional<std::set<int>> flags = model.Flags();
            const std::set<int> inForce = model.GroupsInForce();
            term::Out("  Stored selection (Grupy_minus): " + GroupList(stored) + "\n");
            term::Out("  In force at the next approval:  " + GroupList(inForce) + "\n");
            // Flags has no value until a dialog has run. A difference means the plug-in holds a
            // selection that was not stored: with group 3 stored and 3 and 5 still ticked after
            // Anuluj, both 3 and 5 are in force.
            if (flags && *flags != stored) {
                // A dialog with no recorded ending counts as cancelled.
                const bool cancelled = !model.Seen().lastDialogOk.value_or(false);
                term::OutWrapped(std::string(cancelled ? "  The dialog ended with Anuluj, which stores nothing"
                                                       : "  The dialog ended with OK, but its selection was not "
                                                         "stored") +
                                     ". The plug-in's flags keep what the dialog showed at its end (" +
                                     GroupList(*flags) +
                                     "), and each approval adds the stored groups to them and clears none: the "
                                     "plug-in works with " + GroupList(inForce) +
                                     " until a dialog ends with OK or the program ends.",
                                 4);
            }
        } else if (c == "2") {
            const std::vector<model::Warehouse> warehouses = Warehouses(folder);
            // Reads stany.txt again, so a change made to it outside the program shows up here.
            if (!model.LoadStock(&error)) term::Out(term::Wrap("  " + error, 4) + "\n");
            views::WarehouseModes(warehouses, nullptr, nullptr);
            term::Out("\n");
            views::StockTable(warehouses, model.Stock(), nullptr, model.GroupsInForce());
        } else if (c == "3") {
            Approve(driver, model, model::SampleDocument());
        } else if (c == "4") {
            if (const std::optional<model::Document> document = TypedDocument(folder, nextDocument)) {
                ++nextDocument;
                Approve(driver, model, *document);
            }
        } else if (c == "5") {
            driver.Setup(1);
            // The note is for a plug-in that accepted the host; after a refusal the report stands
            // by itself.
            if (attached == 0)
                term::Out(term::Wrap("  (The plug-in is loaded and working: it fits this host, whose interface "
                                     "version and record sizes are its own. Asked for its report when nothing "
                                     "differs, it shows its message about different versions all the same; "
                                     "that message does not apply here.)", 3) + "\n");
        } else if (c == "6") {
            ShowSettings(folder);
        } else if (c == "7") {
            views::LogTail(folder, options.plugin, 40);
        } else if (c == "q" || c == "Q" || c == "quit") {
            break;
        } else {
            term::Out(term::Wrap("  " + term::Quote(c) + " is not on the menu: type 1 to 7, or q to quit.", 4) + "\n");
        }
    }
    term::Out("\nThe host detaches the plug-in and unloads it.\n");
    // Detach calls into the plug-in, so it has to come before Unload releases the library.
    driver.Detach();
    driver.Unload();
    return 0;
}
