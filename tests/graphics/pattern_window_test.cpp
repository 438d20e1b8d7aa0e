// The test picture in a real window, for the screenshot test under Xvfb
// (pattern_window.test.sh): runs only when MORVEL_PATTERN_WINDOW names a
// file to create once the picture is shown; then keeps the window serviced
// until it is closed. MORVEL_PATTERN_SCALE sets the window scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "morvel.h"
#include "system/shell/window_state.h"
#include "test_pattern.h"

namespace {

TEST(PatternWindow, ShowsTheTestPictureUntilClosed) {
    const char* ready = std::getenv("MORVEL_PATTERN_WINDOW");
    if (!ready) GTEST_SKIP() << "for the screenshot test only";
    const char* scale = std::getenv("MORVEL_PATTERN_SCALE");
    ChangeWindowMode(1);
    EngineLife.WindowScale = scale ? std::atof(scale) : 1.0;
    SetScreenMode(test_pattern::kWidth, test_pattern::kHeight, 32, 60);
    ASSERT_EQ(InitializeEngine(), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    ASSERT_EQ(PresentScreen(), 0);
    if (FILE* f = std::fopen(ready, "w")) std::fclose(f);
    // Repaints come from the engine's own window procedure while this waits.
    while (ProcessEngineMessages() == 0) {}
    ShutdownEngine();
}

}  // namespace
