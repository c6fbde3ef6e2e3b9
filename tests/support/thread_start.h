// The end of a test program waits for every thread of it to have started.
//
// Under Wine (8.0, i386) a process that ends while one of its threads is still
// starting can die of a segmentation fault after its last line (exit status
// 139): the ending kills that thread before it can take a signal. GoogleTest
// starts such a thread of its own whenever a thread first uses its per-thread
// state (a SCOPED_TRACE, a failure), so a short test could end while it starts.
#pragma once

#include <windows.h>

// Returns once every other thread of the process runs its own code (it has
// passed its thread-attach notifications) or has ended; false when one was
// still starting after the given time.
bool WaitForStartingThreads(DWORD milliseconds);
