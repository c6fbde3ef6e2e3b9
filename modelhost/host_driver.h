// The host's calls into the plug-in: loading it, attach, set-up, the
// compatibility report, running its command, approving a document, detach.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modelhost/host_behaviours.h"
#include "modelhost/model_data.h"

namespace host {

// One line of an approved document as the host found it afterwards.
struct LineResult {
    model::DocumentLine line;
    int16_t group = 0;
    int32_t outcome = model::kNotProcessed;
    int32_t modeSeen = 0;
    int16_t pass = model::kNoPass;
    double issued = 0;
};

struct ApprovalRun {
    int32_t handlerResult = 0;
    bool throughPlugin = false;  // the table's handler was the plug-in's, not the host's own
    // The host's handler found a warehouse in use at another mode than its
    // own: the plug-in's override was in force while the host approved.
    bool overrideRan = false;
    bool posted = false;  // the approved lines were posted to stany.txt
    std::vector<model::Warehouse> before, after;
    std::optional<std::vector<model::Warehouse>> during;  // as the host's handler found the file
    model::Stock stockBefore, stockAfter;
    std::vector<LineResult> lines;
    std::string guardReport;  // empty when every host buffer kept its guard bytes
};

class HostDriver {
public:
    explicit HostDriver(HostModel& host) : host_(host) {}
    ~HostDriver() { Unload(); }

    bool Load(const std::string& path, std::string* error);
    void Unload();
    bool Loaded() const { return plugin_ != nullptr; }

    // 30001 with a host value: fills the description, 0 when the plug-in fits.
    int32_t Attach(std::string* description);
    int32_t Setup(int32_t flag);  // 30008
    void Detach();                // 30001 with a null host value
    // Runs the registered command's handler; false when there is no command.
    bool RunCommand();
    // Approves the document through the event handler of Tspr_dok, whichever it is now.
    std::optional<ApprovalRun> Approve(const model::Document& document, std::string* error);

private:
    HostModel& host_;
    HMODULE plugin_ = nullptr;
};

}  // namespace host
