// The Win32 window's tests: GoogleTest's own main, after the process takes the screen's density
// as poise.exe does.
#include "Win32Console.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    poise::win32test::PrepareProcess();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
