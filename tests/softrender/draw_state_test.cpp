#include <gtest/gtest.h>

#include "graphics/draw_state.h"
#include "softrender/blend_tables.h"

namespace {

TEST(DrawStateTest, SettersClamp) {
    const DrawState saved = GetDrawState();
    SetDrawBlendState(7, 300);
    EXPECT_EQ(GetDrawState().BlendMode, 7);
    EXPECT_EQ(GetDrawState().BlendParam, 255);
    SetDrawBlendState(1, -4);
    EXPECT_EQ(GetDrawState().BlendParam, 0);
    SetDrawBrightnessRGB(300, 128, -1);
    EXPECT_EQ(GetDrawState().DrawBright, 0x00FF8000u);
    SetDrawBrightnessPacked(0xAB123456);
    EXPECT_EQ(GetDrawState().DrawBright, 0x00123456u);
    SetDrawAreaWithin(50, -10, 20, 900, 640, 480);
    const RECT& a = GetDrawState().DrawArea;
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 50);
    EXPECT_EQ(a.bottom, 480);
    GetDrawState() = saved;
}

TEST(DrawStateTest, BlendGraphStateRebuildsBorderTable) {
    EXPECT_EQ(SetBlendGraphState(5, 0, 0), -1);  // no graphs exist yet
    EXPECT_EQ(SetBlendGraphState(-1, 128, 999), 0);
    EXPECT_EQ(GetDrawState().BlendGraphBorderRange, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(BlendGraphBorderTable[i], i);
    EXPECT_EQ(SetBlendGraphState(-1, 0, 0), 0);
    EXPECT_EQ(BlendGraphBorderTable[0], 255);
}

}  // namespace
