// The repeat mode: one host that approves the sample document again and
// again on the data as it stands, for several hosts working on one data folder
// at once. Each document line of each approval is printed as
//
//   LINE approval good warehouse group mode-seen pass outcome issued asked
//
// (the columns are told in the usage text of main.cpp), and each message the
// host showed as "MESSAGE title: text", broken over lines of the terminal's
// width whose further lines start with eight blanks. The last line is
// "REPEAT DONE n".
// With --stall-in-handler S the host's own handler, in the first approval,
// prints "STALLED", waits S seconds under the plug-in's override and prints
// "RESUMED" before it approves.
#include "modelhost/modes.h"
#include "modelhost/terminal.h"

int RunRepeat(const Options& options) {
    HostStart host(options);
    if (!host.problem.empty()) {
        term::OutWrapped("REPEAT FAILED: " + host.problem, 2);
        return 1;
    }
    const model::Document document = model::SampleDocument();
    std::size_t told = 0;
    auto showMessages = [&] {
        const std::vector<host::Message>& messages = host.model.Seen().messages;
        for (; told < messages.size(); ++told)
            term::OutWrapped("MESSAGE " + messages[told].title + ": " + messages[told].text, 8);
    };
    showMessages();
    host.model.StallNextApproval(options.stallSeconds);
    for (int n = 1; n <= options.times; ++n) {
        std::string error;
        const std::optional<host::ApprovalRun> run = host.driver.Approve(document, &error);
        if (!run) {
            term::OutWrapped("REPEAT FAILED: " + error, 2);
            return 1;
        }
        for (const host::LineResult& r : run->lines)
            term::Outf("LINE %d %u %u %d %d %d %d %s %s\n", n, r.line.good, r.line.warehouse, r.group, r.modeSeen,
                       r.pass, r.outcome, model::FormatQuantity(r.issued).c_str(),
                       model::FormatQuantity(r.line.quantity).c_str());
        showMessages();
    }
    host.driver.Detach();
    host.driver.Unload();
    showMessages();
    term::Outf("REPEAT DONE %d\n", options.times);
    return 0;
}
