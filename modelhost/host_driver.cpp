// The host's calls into the plug-in.
#include "modelhost/host_driver.h"

#include <cstring>

#include "hostbind/host_records.h"
#include "modelhost/terminal.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace host {
namespace {

namespace ML = model::ModelLine;
namespace MH = model::ModelHeader;
using model::Get;
using model::Put;

// Drives one plug-in through its life as the host would: load, attach, setup, command, document
// approvals, unload. Approve turns a document into raw header and line records, calls whatever
// event handler the line table holds at that moment, then reads the results back from the same
// memory. The driver and the host model share the warehouse file, the stock and the Seen counters,
// so effects are found by comparing values from before and after the call. Load must succeed
// before Attach or Setup, which call the exports without checking them.
constexpr uint32_t kApprovalEvent = 0x4100;
constexpr int32_t kHeaderTable = 44;
constexpr int32_t kLineTable = 45;

using AttachFn = int32_t(__stdcall*)(const void* hostValue, char* buffer);
using SetupFn = int32_t(__stdcall*)(int32_t flag);

template <typename Fn>
Fn Export(HMODULE module, uint32_t ordinal) {
    // The ordinal travels in the low word of the name pointer, as GetProcAddress expects, and an
    // absent export comes back as null.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(
        GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)))));
}

// Lossless only where pointers are 32 bits wide, as the handler's arguments require.
uint32_t U(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// What the host hands its handler as the event's second argument: its own document context.
struct ApprovalContext {
    int32_t document;
};

}  // namespace

bool HostDriver::Load(const std::string& path, std::string* error) {
    Unload();
    plugin_ = static_cast<HMODULE>(sim::LoadPlugin(path, error));
    if (!plugin_) {
        *error = term::MarkPath(*error, path);
        return false;
    }
    if (!Export<AttachFn>(plugin_, 30001) || !Export<SetupFn>(plugin_, 30008)) {
        *error = term::Path(path) + " does not export ordinals 30001 and 30008";
        Unload();
        return false;
    }
    return true;
}

void HostDriver::Unload() {
    // The host's flag pointer leads into the plug-in's memory, so it is dropped before FreeLibrary
    // unmaps it.
    host_.ForgetPlugin();
    if (plugin_) FreeLibrary(plugin_);
    plugin_ = nullptr;
}

int32_t HostDriver::Attach(std::string* description) {
    static const int kHostValue = 1;
    char buffer[64] = {};
    const int32_t result = Export<AttachFn>(plugin_, 30001)(&kHostValue, buffer);
    // The length is bounded by the buffer, so a description filling all 64 bytes without a
    // terminator is still read within bounds.
    if (description) *description = std::string(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

int32_t HostDriver::Setup(int32_t flag) { return Export<SetupFn>(plugin_, 30008)(flag); }

void HostDriver::Detach() {
    // The null host value is what tells this call from Attach, which uses the same export. Unload
    // does not make this call itself.
    if (plugin_) Export<AttachFn>(plugin_, 30001)(nullptr, nullptr);
}

bool HostDriver::RunCommand() {
    const std::optional<Command>& command = host_.RegisteredCommand();
    if (!command || !command->handler) return false;
    command->handler();
    return true;
}

std::optional<ApprovalRun> HostDriver::Approve(const model::Document& document, std::string* error) {
    sim::Descriptor* lineTable = sim::Table(kLineTable);
    sim::Descriptor* headerTable = sim::Table(kHeaderTable);
    if (!lineTable || !headerTable || !lineTable->eventHandler) {
        *error = "the host has no Tspr_dok handler or no Tspr header";
        return std::nullopt;
    }
    ApprovalRun run;
    std::string readError;
    auto before = model::ReadWarehouses(host_.Folder().WarehouseFile(), &readError);
    if (!before) {
        *error = readError;
        return std::nullopt;
    }
    run.before = *before;
    if (!host_.LoadStock(error)) return std::nullopt;
    run.stockBefore = host_.Stock();

    // The header: the current record of Tspr.
    uint8_t* header = headerTable->current;
    // The record is reused between approvals, so clearing it keeps totals of the previous document
    // out of this one.
    std::memset(header, 0, MH::kSize);
    Put<int32_t>(header, MH::kDocument, document.number);
    model::PutText(header, MH::kLabel, MH::kLabelSize, document.label);

    // The lines, each a LineRecord in host memory.
    const auto count = static_cast<int32_t>(document.lines.size());
    // At least one slot is allocated, so an empty document still passes a real array with a count
    // of 0.
    auto** lines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(sizeof(uint8_t*) * std::max<std::size_t>(count, 1)));
    for (int32_t i = 0; i < count; ++i) {
        const model::DocumentLine& l = document.lines[static_cast<std::size_t>(i)];
        // An unknown good still gets a line, with an empty name, price 0 and group 0.
        const model::Good* good = model::FindGood(l.good);
        uint8_t* line = lines[i] = sim::AllocGuarded(ML::kSize);
        Put<uint16_t>(line, ML::kGood, l.good);
        Put<uint16_t>(line, ML::kWarehouse, l.warehouse);
        model::PutText(line, ML::kName, ML::kNameSize, good ? good->name : "");
        Put<double>(line, ML::kQuantity, l.quantity);
        Put<double>(line, ML::kPrice, good ? good->price : 0.0);
        Put<int16_t>(line, ML::kGroup, good ? good->group : 0);
        Put<uint16_t>(line, ML::kIdDocument, static_cast<uint16_t>(document.number));
        Put<uint16_t>(line, ML::kIdLine, static_cast<uint16_t>(i + 1));
        Put<uint16_t>(line, ML::kIdGood, l.good);
    }
    // The handler receives this copy's address and may change it; reading back and freeing keep to
    // count, the number really allocated.
    int32_t lineCount = count;
    ApprovalContext context{document.number};

    Observed& seen = host_.Seen();
    // Without the reset, a handler that records nothing would leave the previous approval's
    // snapshot to be reported here.
    seen.warehousesDuring.reset();
    const int postingsBefore = seen.postings;
    const int failuresBefore = seen.postingFailures;
    auto handler = reinterpret_cast<HostEventHandler>(lineTable->eventHandler);
    // Decided before the call, by whether the table still points to the host's own handler.
    run.throughPlugin = lineTable->eventHandler != sim::LineTableHandler();
    run.handlerResult = handler(kApprovalEvent, U(&context), U(&lineCount), U(lines), 0, U(lineTable), 0,
                                static_cast<uint32_t>(document.number), 0, 0, 0);
    // With no plug-in in the way the host posts the approved lines itself.
    bool postedOnce = seen.postings > postingsBefore;
    if (!run.throughPlugin && !postedOnce) {
        host_.Post(lines, lineCount);
        postedOnce = true;
    }
    // Counters run across approvals, so only their change matters: if failures go from 2 to 3
    // during this one, posted is false even though a posting was tried.
    run.posted = postedOnce && seen.postingFailures == failuresBefore;

    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* line = lines[i];
        LineResult r;
        r.line = document.lines[static_cast<std::size_t>(i)];
        r.group = Get<int16_t>(line, ML::kGroup);
        r.outcome = Get<int32_t>(line, ML::kOutcome);
        r.modeSeen = Get<int32_t>(line, ML::kModeSeen);
        r.pass = Get<int16_t>(line, ML::kPass);
        r.issued = Get<double>(line, ML::kIssued);
        run.lines.push_back(r);
    }
    run.during = seen.warehousesDuring;
    // Slots are matched by index, hence the size check. A warehouse in use with mode 1 before and
    // 0 during sets overrideRan; unused slots are ignored.
    if (run.throughPlugin && run.during && run.during->size() == run.before.size())
        for (std::size_t i = 0; i < run.before.size(); ++i)
            if (run.before[i].inUse && (*run.during)[i].mode != run.before[i].mode) run.overrideRan = true;
    auto after = model::ReadWarehouses(host_.Folder().WarehouseFile(), &readError);
    if (after) run.after = *after;
    run.stockAfter = host_.Stock();

    // Checked while the blocks still exist, and a failed check always leaves a non-empty report.
    if (!sim::AllGuardsIntact(&run.guardReport) && run.guardReport.empty()) run.guardReport = "guard bytes changed";
    for (int32_t i = 0; i < count; ++i) sim::FreeGuarded(lines[i]);
    sim::FreeGuarded(reinterpret_cast<uint8_t*>(lines));
    sim::ClearCalls();
    return run;
}

}  // namespace host
