// The graph geometry fuzz target's body over a fixed sweep of random inputs,
// so every test build (the sanitizer build among them) runs it.
#include <gtest/gtest.h>

#include <random>

#include "../../fuzz/graph_geometry.cpp"
#include "graphics/screen/screen_state.h"

TEST(GraphGeometrySweep, RandomGridsAndRectanglesLeaveNothingBehind) {
    std::mt19937 random(15);
    for (int run = 0; run < 2000; ++run) {
        std::vector<std::uint8_t> bytes(8 + random() % 120);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        // Small grids often, so divisions also succeed.
        if (run % 2)
            bytes[2] = static_cast<std::uint8_t>(random() % 9), bytes[3] = 1 + random() % 4,
            bytes[4] = 1 + random() % 4, bytes[5] = 1 + random() % 12, bytes[6] = 0,
            bytes[7] = 1 + random() % 12;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ASSERT_EQ(GraphTable.Count, 0) << run;
    }
    Screen = ScreenState{};
}
