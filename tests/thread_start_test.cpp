// The test program's wait at its end for its threads to start (support/thread_start.h).
#include <windows.h>

#include <gtest/gtest.h>

#include "thread_start.h"

namespace {

DWORD WINAPI WaitForGo(LPVOID go) { return WaitForSingleObject(static_cast<HANDLE>(go), INFINITE); }

// A thread that has not run yet (created suspended) is starting; once it runs
// its own code, or has ended, it no longer keeps the program from ending.
TEST(ThreadStart, AThreadCountsAsStartingUntilItRunsItsOwnCode) {
    ASSERT_TRUE(WaitForStartingThreads(10000)) << "no thread starting before the test";
    const HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, &WaitForGo, go, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(WaitForStartingThreads(0)) << "a thread created suspended";
    ResumeThread(thread);
    EXPECT_TRUE(WaitForStartingThreads(10000)) << "the thread, resumed, waits in its own code";
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(WaitForStartingThreads(0)) << "the thread has ended";
    CloseHandle(thread);
    CloseHandle(go);
}

}  // namespace
