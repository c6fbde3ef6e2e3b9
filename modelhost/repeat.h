// The repeat mode.
#pragma once

#include "modelhost/host_start.h"

// Approves the sample document options.times times on the data as it is,
// printing one line per document line; for several hosts on one data folder.
// The exit code of the process.
int RunRepeat(const Options& options);
