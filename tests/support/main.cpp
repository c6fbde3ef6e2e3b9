// Test program start: the platform's message box is intercepted before any
// plug-in is loaded, since the plug-in may show it from its load.
#include <gtest/gtest.h>

#include "simhost/simhost.h"

int main(int argc, char** argv) {
    sim::InterceptMessageBox();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
