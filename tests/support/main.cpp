// Test program start: the platform's message box and module file name are
// intercepted before any plug-in is loaded, since the plug-in uses them at load.
// Before any test runs, the plug-in must load into a full simulated host: if
// it cannot (no file beside the program, not a DLL, its start-up declined),
// the program stops with that one failure instead of running every test
// against a plug-in that is not there. It ends only once no thread of it is
// still starting (thread_start.h).
#include <gtest/gtest.h>

#include <cstdio>

#include "plugin.h"
#include "simhost/simhost.h"
#include "thread_start.h"

namespace {

class PluginLoads : public testing::Environment {
public:
    void SetUp() override {
        sim::Reset();
        Plugin plugin;
        ASSERT_TRUE(plugin.Load()) << "No test of this program can run: " << plugin.LoadError();
        plugin.Unload();
        sim::Reset();
    }
};

}  // namespace

int main(int argc, char** argv) {
    sim::InterceptMessageBox();
    sim::InterceptModuleFileName();
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new PluginLoads);
    const int result = RUN_ALL_TESTS();
    if (!WaitForStartingThreads(10000)) std::fprintf(stderr, "A thread of this program was still starting after 10 s.\n");
    return result;
}
