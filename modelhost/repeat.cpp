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
// prints "STALLED", waits S seconds under the plug-in's override (with
// --resume-when FILE no longer than until FILE exists) and prints "RESUMED"
// before it approves. With MODELHOST_TIMING=1 in the environment,
// each approval also prints "TIME n from taken released to walked": when the
// host's approval began, when the plug-in first called 52465 (its first
// warehouse walk, just after it took the lock), when it called 33197 (just
// after it gave the lock back), when the approval ended, and when it last
// called 52465 (its restore's walk, still under the lock), in microseconds of
// the system's performance counter (one clock for every process of the
// machine), for scripts/handover_bench.sh and the tests of several hosts.
#include "modelhost/repeat.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "modelhost/host_start.h"
#include "modelhost/terminal.h"
#include "simhost/simhost.h"

namespace {

long long Microseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<long long>(static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart));
}

}  // namespace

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
    host.model.StallNextApproval(options.stallSeconds, options.resumeWhen);
    const char* timing = std::getenv("MODELHOST_TIMING");
    const bool timed = timing && std::strcmp(timing, "1") == 0;
    long long taken = 0, released = 0, walked = 0;
    // 52465 and 33197 as the model answers them (1), noting when.
    if (timed) {
        sim::SetBehaviour(52465, [&taken, &walked](sim::Call&) -> uint32_t {
            walked = Microseconds();
            if (taken == 0) taken = walked;
            return 1;
        });
        sim::SetBehaviour(33197, [&released](sim::Call&) -> uint32_t {
            released = Microseconds();
            return 1;
        });
    }
    for (int n = 1; n <= options.times; ++n) {
        std::string error;
        const long long from = timed ? Microseconds() : 0;
        taken = released = walked = 0;
        const std::optional<host::ApprovalRun> run = host.driver.Approve(document, &error);
        if (timed) term::Outf("TIME %d %lld %lld %lld %lld %lld\n", n, from, taken, released, Microseconds(), walked);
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
