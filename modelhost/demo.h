// The demo mode.
#pragma once

#include "modelhost/host_start.h"

// The exit code of the process.
int RunDemo(const Options& options);
