// The crash demo and its dying host.
#pragma once

#include "modelhost/host_start.h"

// An approval during which the host's process dies, then a new start of the
// host; the exit code of the process.
int RunCrashDemo(const Options& options);
// The dying host of the crash demo: ends its process inside the host's handler.
int RunCrashApproval(const Options& options);
