// The demo: a first installation of the plug-in in the model host, a scripted
// group selection and the approval of a sample document, with the outcome
// checked from the data files.
#include "modelhost/demo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "modelhost/files.h"
#include "modelhost/host_driver.h"
#include "modelhost/host_start.h"
#include "modelhost/terminal.h"
#include "modelhost/views.h"
#include "plugin_version.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

// Takes the plug-in through a fixed sequence in the model host and checks its effects. RunDemo
// lays out fresh data, builds the scripted answers, the model and its driver, then loads,
// attaches, sets up, runs the command, approves the document, detaches and unloads; the order
// matters because later checks rest on what earlier steps stored. Expectations are counted in one
// Checks object and let the run go on, while Stop ends it where a further step would make no
// sense. ExpectedStock works out separately what the approval should have issued, for comparison
// with the stock file.
constexpr char kCommandCaption[] = "Grupy zatwierdzane na stany ujemne";
// The stored selection has one character per group, so valid group numbers run from 0 to 450.
constexpr int kGroupCount = 451;

// Counts expectations and prints their outcome at once. A failed one does not end the run, so a
// single run can show several failures; Finish turns the counts into the exit code.
class Checks {
public:
    // found is printed only on failure, though callers build it in either case; an empty one
    // leaves the "; found" part out.
    void Expect(bool ok, const std::string& what, const std::string& found = std::string()) {
        ++total_;
        if (ok) {
            term::Out(term::Wrap("  ok      " + what, 10) + "\n");
            return;
        }
        ++failed_;
        term::Out(term::Wrap("  FAILED  " + what + (found.empty() ? "" : "; found " + found), 10) + "\n");
    }
    int Failed() const { return failed_; }
    int Total() const { return total_; }

private:
    int total_ = 0;
    int failed_ = 0;
};

std::string Join(const std::vector<int>& numbers) {
    // The separator goes in only once something stands before it: 3 and 5 give "3, 5", and an
    // empty list gives "none".
    std::string out;
    for (int n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out.empty() ? "none" : out;
}

// What the stock must be after the approval: lines of selected groups issue
// their whole quantity, and so do lines whose warehouse allows negative stock
// by its own mode; every other line issues at most what is left in stock.
model::Stock ExpectedStock(const model::Stock& before, const std::vector<model::Warehouse>& warehouses,
                           const model::Document& document, const std::set<int>& selected) {
    model::Stock expected = before;
    // Runs down from line to line, so lines of the same good and warehouse share one stock: with 5
    // there, capped lines of 3 and 4 issue 3 and 2.
    std::map<model::StockKey, double> left = before.Cells();
    for (const model::DocumentLine& line : document.lines) {
        const model::Good* good = model::FindGood(line.good);
        const model::Warehouse* warehouse = model::FindWarehouse(warehouses, line.warehouse);
        // Written as !(quantity > 0) so that a NaN is skipped as well. It also keeps the upper
        // bound of the clamp below above its lower one, which std::clamp requires.
        if (!good || !warehouse || !(line.quantity > 0)) continue;
        // A cell that is missing is created with 0, so a capped line of a good without stock
        // issues nothing.
        double& available = left[{line.good, line.warehouse}];
        const bool whole = selected.count(good->group) || warehouse->mode == model::ModelWarehouse::kAllowsNegative;
        // A whole line may take the stock below zero: 5 issued from 2 leaves -3. A capped line on
        // stock that is already negative issues 0, because the clamp stops there, and not a
        // negative quantity.
        const double issued = whole ? line.quantity : std::clamp(available, 0.0, line.quantity);
        available -= issued;
        expected.Add(line.good, line.warehouse, -issued);
    }
    return expected;
}

std::string StockDifferences(const model::Stock& expected, const model::Stock& found) {
    std::string out;
    // Keys come from both sides, so a cell that only one of them has is compared too; the set also
    // keeps the output in key order.
    std::set<model::StockKey> keys;
    for (const auto& [key, q] : expected.Cells()) keys.insert(key);
    for (const auto& [key, q] : found.Cells()) keys.insert(key);
    for (const model::StockKey& key : keys) {
        const double e = expected.At(key.first, key.second);
        const double f = found.At(key.first, key.second);
        // The quantities are doubles that went through subtractions, so tiny rounding differences
        // must not count as errors.
        if (std::fabs(e - f) > 1e-9)
            out += (out.empty() ? "" : ", ") + std::string("good ") + std::to_string(key.first) + " in W" +
                   std::to_string(key.second) + " " + model::FormatQuantity(f) + " instead of " +
                   model::FormatQuantity(e);
    }
    return out;
}

// Returns the exit code of the demo: 0 when no check failed, else 1. The text in passed is shown
// only in the first case.
int Finish(const Checks& checks, const std::string& passed) {
    term::Out("\n");
    if (checks.Failed() == 0) {
        term::Out(term::Wrap("DEMO PASSED: " + std::to_string(checks.Total()) + " checks held. " + passed, 2) + "\n");
        return 0;
    }
    term::Outf("DEMO FAILED: %d of %d checks did not hold (marked FAILED above).\n", checks.Failed(), checks.Total());
    return 1;
}

// For failures after which the remaining steps cannot run. It always returns 1, so a caller can
// end with return Stop(...), and the checks counted so far are not summed up.
int Stop(const std::string& why) {
    term::Out("\n");
    term::Out(term::Wrap("DEMO FAILED: " + why, 2) + "\n");
    return 1;
}

// The record sizes the options make the host report that differ from the
// plug-in's own, as "Tspr_dok 520 bytes instead of 515".
std::string DifferingSizes(const Options& options) {
    std::string out;
    for (const auto& [table, size] : options.recordSizes) {
        // A number other than 44 or 45 is treated as w3, here and in the next line, so a further
        // table would need a case in both.
        const char* name = table == 44 ? "Tspr" : table == 45 ? "Tspr_dok" : "w3";
        const int own = table == 44 ? HeaderRecord::kSize : table == 45 ? LineRecord::kSize : WarehouseRecord::kSize;
        // A size equal to the plug-in's own is left out. If all are equal the result is empty, and
        // RunDemo then expects the plug-in to accept the host.
        if (size != own)
            out += (out.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(size) + " bytes instead of " +
                   std::to_string(own);
    }
    return out;
}

}  // namespace

int RunDemo(const Options& options) {
    const model::DataFolder folder{options.data};
    const model::Document document = model::SampleDocument();
    const std::vector<int> groups = model::DemoGroups();
    const std::set<int> selected(groups.begin(), groups.end());

    term::Out("Model host " PLUGIN_VERSION_TEXT " demo: the plug-in in a model of its host program\n");
    term::OutWrapped("  plug-in      " + term::Path(options.plugin), 4);
    term::OutWrapped("  data folder  " + term::Path(folder.dir), 4);
    std::string error = StartFromSampleData(options);
    if (!error.empty()) return Stop(error);
    // The plug-in's log, switched on in the data folder.
    if (!model::StoreLogSetting(folder)) return Stop("cannot write " + term::Path(folder.SettingsFile()));
    term::OutWrapped("  log          " + term::Path(folder.LogFile()) + " (Dziennik in wtyczki.ini)", 4);
    const std::string differing = DifferingSizes(options);

    std::vector<std::string> script;
    for (int g : groups) script.push_back(std::to_string(g));
    script.push_back("ok");
    host::ScriptedAnswers answers(script);
    host::HostModel model(folder, answers);
    PrepareHost(model, options);
    if (!model.LoadStock(&error)) return Stop(error);
    host::HostDriver driver(model);
    // A reference to the model's running record, not a snapshot: its counters and messages cover
    // the whole run. Checks on a single step therefore compare with a count taken beforehand.
    host::Observed& seen = model.Seen();
    Checks checks;

    term::Out("\n1. The host loads the plug-in and attaches it (ordinal 30001)\n");
    if (!driver.Load(options.plugin, &error)) return Stop(error);
    std::string description;
    const int32_t attached = driver.Attach(&description);
    term::Outf("  PluginAttach -> %d, description:\n    \"%s\"\n", attached, term::RenderInline(description).c_str());
    // With record sizes made to differ the expectation turns round: -1 is the right answer, and
    // the demo finishes in this branch without the normal set-up.
    if (!differing.empty()) {
        // The host was made to differ: declining it is what the plug-in must do.
        checks.Expect(attached == -1, "the plug-in declines a host whose records differ (" + differing +
                                          "): PluginAttach returned -1", std::to_string(attached));
        if (attached != 0) {
            // Counted first, so that a message shown earlier cannot pass for the report.
            const std::size_t before = seen.messages.size();
            term::Out("  The host asks for the plug-in's report (ordinal 30008 with flag 1):\n");
            driver.Setup(1);
            checks.Expect(seen.messages.size() > before, "the plug-in's report explains why", "no report");
        }
        driver.Unload();
        return Finish(checks, "The plug-in declined the host whose records differ from its own (" + differing +
                                  "), as it must, and its report said why; the host did not set it up.");
    }
    checks.Expect(attached == 0, "the plug-in fits the host (PluginAttach returned 0)", std::to_string(attached));
    if (attached != 0) {
        term::Out("  The host asks for the plug-in's report (ordinal 30008 with flag 1):\n");
        driver.Setup(1);
        return Stop("the plug-in declined this host, so the host does not set it up.");
    }

    term::Out("\n2. The host sets the plug-in up (ordinal 30008 with flag 0)\n");
    const int32_t setUp = driver.Setup(0);
    term::Outf("  PluginSetup -> %d\n", setUp);
    checks.Expect(setUp == 0, "the set-up succeeded (PluginSetup returned 0)", std::to_string(setUp));
    // The pointer is kept to the end: the same descriptor must show the plug-in's hook now and the
    // host's own handler again after the detach. Both checks test it for null first.
    const sim::Descriptor* lineTable = sim::Table(45);
    checks.Expect(lineTable && lineTable->eventHandler != sim::LineTableHandler(),
                  "the plug-in's hook is the event handler of Tspr_dok", "the host's own handler");
    const std::optional<host::Command>& command = model.RegisteredCommand();
    checks.Expect(command && term::RenderInline(command->caption) == kCommandCaption,
                  std::string("the host's menu has the command \"") + kCommandCaption + "\"",
                  command ? std::string("\"") + term::RenderInline(command->caption) + "\"" : "no command");
    checks.Expect(seen.notices == 1, "the installation notice appeared", std::to_string(seen.notices) + " notices");
    // Only the exact text "0" or a missing setting fails here; the value itself is not compared
    // with anything else.
    const std::optional<std::string> pytaj = model::StoredNoticeSetting(folder);
    checks.Expect(pytaj && *pytaj != "0", "wtyczki.ini holds Pytaj, non-zero, so the notice stays away from now on",
                  pytaj ? "Pytaj=" + *pytaj : "no Pytaj");
    if (setUp != 0) return Stop("the plug-in was not set up.");

    term::Out("\n3. The host sets it up once more, as at its next start: no notice this time\n");
    // The plug-in is detached but not unloaded, so the second set-up runs in the same loaded
    // module. Since notices is a running total, 1 still means that no second notice came.
    driver.Detach();
    const int32_t setUpAgain = driver.Setup(0);
    checks.Expect(setUpAgain == 0 && seen.notices == 1, "the second set-up showed no notice",
                  std::to_string(seen.notices) + " notices, PluginSetup " + std::to_string(setUpAgain));

    term::Out("\n4. The user runs the command and ticks groups " + Join(groups) + " in its dialog (scripted)\n");
    // A missing command is recorded as a failed check and the run goes on, so the selection and
    // the approval are still examined.
    if (!driver.RunCommand()) {
        checks.Expect(false, "the plug-in's command can be run", "no command registered");
    } else {
        checks.Expect(seen.dialogs == 1, "the command opened the group dialog", std::to_string(seen.dialogs) + " dialogs");
    }
    std::string wanted(kGroupCount, '0');
    // Group g is the character at index g: groups 3 and 5 alone would give 000101 followed by
    // zeros. The groups must lie below kGroupCount, as the index is not checked.
    for (int g : groups) wanted[static_cast<std::size_t>(g)] = '1';
    const std::optional<std::string> stored = model::StoredGroupSelection(folder);
    // The whole text is compared, so a group too many or a wrong length fails just as a missing
    // group does.
    checks.Expect(stored && *stored == wanted, "wtyczki.ini holds Grupy_minus with exactly groups " + Join(groups),
                  stored ? "groups " + Join(model::SelectedGroups(*stored)) + " in " + std::to_string(stored->size()) +
                               " characters"
                         : "no Grupy_minus");

    term::Out("\n5. The host approves document " + document.label + " (event 0x4100 of Tspr_dok)\n");
    // Lets the check for errors below pass over messages from the set-up steps.
    const std::size_t messagesBefore = seen.messages.size();
    const std::optional<host::ApprovalRun> run = driver.Approve(document, &error);
    if (!run) return Stop("the host could not approve: " + error);
    term::Out("\n");
    views::DocumentLines(document, *run, selected);
    term::Out("\n");
    views::WarehouseModes(run->before, run->during ? &*run->during : nullptr, &run->after);
    term::Out("\n");
    views::StockTable(run->before, run->stockBefore, &run->stockAfter, selected);
    term::Out("\n");

    // Both values start as the result for an approval without a usable snapshot. They are replaced
    // only when run->during is there and has as many records as run->before, which also makes
    // indexing both with i valid.
    std::string during = "the host's handler did not run";
    bool allowed = false;
    if (run->during && run->during->size() == run->before.size()) {
        allowed = true;
        during.clear();
        for (std::size_t i = 0; i < run->before.size(); ++i) {
            const model::Warehouse& b = run->before[i];
            // A warehouse in use must show mode 2 whatever its own mode is, while a slot not in
            // use must keep its own: with mode 1 it has to stay at 1.
            const int16_t want = b.inUse ? model::ModelWarehouse::kAllowsNegative : b.mode;
            const int16_t got = (*run->during)[i].mode;
            if (got != want) {
                allowed = false;
                during += (during.empty() ? "" : ", ") + std::string("record ") + std::to_string(i) + " mode " +
                          std::to_string(got) + " instead of " + std::to_string(want);
            }
        }
    }
    checks.Expect(allowed, "while the host approved, every warehouse in use had mode 2 (the slot not in use kept its own)",
                  during);
    std::string back;
    // Read from the file again instead of relying on run->after, so that the check covers what was
    // really stored.
    const auto reread = model::ReadWarehouses(folder.WarehouseFile(), &error);
    bool restored = reread && reread->size() == run->before.size();
    // restored is part of the condition, so the loop ends at the first record that differs and
    // back names that one only. A different number of records skips the loop.
    for (std::size_t i = 0; restored && i < reread->size(); ++i)
        if ((*reread)[i].mode != run->before[i].mode || (*reread)[i].inUse != run->before[i].inUse) {
            restored = false;
            back = "record " + std::to_string(i) + " mode " + std::to_string((*reread)[i].mode) + " instead of " +
                   std::to_string(run->before[i].mode);
        }
    checks.Expect(restored, "afterwards magazyny.dat holds every warehouse's own mode again", reread ? back : error);

    model::Stock onDisk;
    if (!onDisk.Load(folder.StockFile(), &error)) checks.Expect(false, "stany.txt can be read after the approval", error);
    // Takes the modes from run->before, the warehouses' own. With the modes seen during the
    // approval every line from a warehouse in use would count as whole, and the cap on groups not
    // ticked would go unchecked.
    const std::string differences =
        StockDifferences(ExpectedStock(run->stockBefore, run->before, document, selected), onDisk);
    checks.Expect(differences.empty(),
                  "stany.txt: ticked groups issued in full (below zero), the others capped at their stock",
                  differences);
    checks.Expect(seen.postings == 1, "the approved lines were posted to stock once",
                  std::to_string(seen.postings) + " postings");
    std::string shown;
    for (std::size_t i = messagesBefore; i < seen.messages.size(); ++i)
        shown += (shown.empty() ? "" : "; ") + seen.messages[i].title + ": " + seen.messages[i].text;
    checks.Expect(shown.empty(), "the plug-in reported no error during the approval", shown);
    // Joins the approval's guard report with the faults of the whole run so far, so a fault from
    // an earlier step fails this check too.
    std::string faults = run->guardReport;
    for (const std::string& f : seen.faults) faults += (faults.empty() ? "" : "; ") + f;
    checks.Expect(faults.empty(), "every host buffer kept its bounds and the host's files were readable", faults);

    term::Out("\n6. The host detaches the plug-in (30001 with no host value) and unloads it\n");
    // The two checks that follow stand between detach and unload: a handler still pointing into
    // the plug-in would lead to code that is gone once the module is unloaded.
    driver.Detach();
    checks.Expect(!model.RegisteredCommand(), "the command is gone from the host's menu", "still there");
    checks.Expect(lineTable && lineTable->eventHandler == sim::LineTableHandler(),
                  "the host's own handler of Tspr_dok is back", "another handler");
    driver.Unload();

    term::Out("\n7. What the plug-in wrote in its log\n");
    const std::optional<std::string> log = views::LogTail(folder, options.plugin, 19);
    // Both the heading of the block and its line about the finished reconciliation must be in the
    // tail, so a block that breaks off in between does not count. A missing log fails the check
    // through the first test.
    const bool approvalLogged = log && log->find("| zatwierdzanie dokumentu\r\n") != std::string::npos &&
                                log->find("uzgodnienie pozycji: wykonane do końca") != std::string::npos;
    checks.Expect(approvalLogged, "the log holds the approval's block, whole", log ? "no such block" : "no log");
    return Finish(checks, "Lines of the ticked groups went below zero, lines of the other groups were capped at "
                          "their stock, and every warehouse has its own mode back.");
}
