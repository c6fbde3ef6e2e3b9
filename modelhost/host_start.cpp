// What every mode of the model host shares: the sample data written, the simulated host prepared, one start of the host.
#include "modelhost/host_start.h"

#include "modelhost/files.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

// Readies the data folder and the simulated host for a plug-in. Sample data goes in only when the
// folder holds none of the model's files or --fresh allows replacing them. HostStart then prepares
// its host and goes through stock, load, attach and set-up, stopping at the first step that fails.
std::string StartFromSampleData(const Options& options) {
    const model::DataFolder folder{options.data};
    const model::FolderContents found = model::Contents(folder);
    if (found.Any() && !options.fresh)
        return "the data folder already holds " + found.Names() +
               ". This mode starts from fresh sample data and does not replace or remove files it did not "
               "create; run it with --fresh to replace them, or name another folder with --data.";
    std::string error;
    return model::WriteSampleData(folder, options.fresh, &error) ? std::string() : error;
}

void PrepareHost(host::HostModel& model, const Options& options) {
    sim::InterceptMessageBox();
    sim::Reset();
    model.Install();
    // Applied after the reset and Install; a table number the simulated host does not know is
    // passed over.
    for (const auto& [table, size] : options.recordSizes)
        if (sim::Descriptor* d = sim::Table(table)) d->recordSize = size;
    for (uint32_t ordinal : options.missing) sim::SetMissing(ordinal, true);
}

// Members are built in declaration order, as model refers to answers and driver to model;
// destruction runs backwards, so the plug-in unloads first.
HostStart::HostStart(const Options& options)
    : answers({}), model(model::DataFolder{options.data}, answers), driver(model) {
    PrepareHost(model, options);
    std::string error;
    std::string description;
    if (!model.LoadStock(&error))
        problem = error;
    else if (!driver.Load(options.plugin, &error))
        problem = error;
    else if (driver.Attach(&description) != 0)
        problem = "the plug-in declined the host";
    else if (driver.Setup(0) != 0)
        problem = "the plug-in's set-up failed";
}
