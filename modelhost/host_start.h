// The model host's options and what every mode shares: the sample data written, the simulated host prepared, one start of the host.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modelhost/host_behaviours.h"
#include "modelhost/host_driver.h"

struct Options {
    std::string mode = "demo";
    std::string plugin;  // absolute path of the plug-in DLL
    std::string data;    // absolute path of the data folder
    bool fresh = false;  // start from fresh sample data
    std::vector<std::pair<int32_t, int16_t>> recordSizes;  // table number, record size the host reports
    std::vector<uint32_t> missing;                         // host entries the host does not export
    int times = 1;  // approvals of the repeat mode
    unsigned stallSeconds = 0;  // repeat: the host's handler waits this long in its first approval
    std::string resumeWhen;     // and no longer than until this file exists, when named
};

// Writes the sample data into the options' data folder for demo and crash:
// into a folder without data, or over it with --fresh. Empty when done, else
// what stopped it (a folder that holds data and no --fresh among them).
std::string StartFromSampleData(const Options& options);

// A fresh simulated host playing the model: behaviours installed, the
// options' record sizes and missing entries applied. Call before loading the plug-in.
void PrepareHost(host::HostModel& model, const Options& options);

// One start of the host: a fresh model over the data folder, and the plug-in
// loaded, attached and set up. problem is empty when all went well.
struct HostStart {
    explicit HostStart(const Options& options);
    host::ScriptedAnswers answers;
    host::HostModel model;
    host::HostDriver driver;
    std::string problem;
};
