// The model host's modes and what they share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modelhost/host_behaviours.h"
#include "plugin_version.h"

struct Options {
    std::string mode = "demo";
    std::string plugin;  // absolute path of the plug-in DLL
    std::string data;    // absolute path of the data folder
    bool fresh = false;  // start from fresh sample data
    std::vector<std::pair<int32_t, int16_t>> recordSizes;  // table number, record size the host reports
    std::vector<uint32_t> missing;                         // host entries the host does not export
};

// Each returns the process's exit code.
int RunDemo(const Options& options);
int RunInteractive(const Options& options);
// An approval during which the host's process dies, then a new start of the host.
int RunCrashDemo(const Options& options);
// The dying host of the crash demo: ends its process inside the host's handler.
int RunCrashApproval(const Options& options);

// A fresh simulated host playing the model: behaviours installed, the
// options' record sizes and missing entries applied. Call before loading the plug-in.
void PrepareHost(host::HostModel& model, const Options& options);
