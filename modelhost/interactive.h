// The interactive mode.
#pragma once

#include "modelhost/host_start.h"

// The exit code of the process.
int RunInteractive(const Options& options);
