// Test program start: the platform's message box and module file name are
// intercepted before any plug-in is loaded, since the plug-in uses them at load.
#include <gtest/gtest.h>

#include "simhost/simhost.h"

int main(int argc, char** argv) {
    sim::InterceptMessageBox();
    sim::InterceptModuleFileName();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
