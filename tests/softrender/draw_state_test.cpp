/*
 * Checks the process-wide draw state: its setters clamp what they are given, MakeMemImgDrawContext
 * copies mode, parameter, brightness, area and blend graph into a context, and the border table a
 * context points at is rebuilt from whatever parameter and range the state holds. The fixture
 * copies the whole state in SetUp and writes it back in TearDown, so each test may change it
 * freely.
 */
#include <gtest/gtest.h>

#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/memimg_context.h"
#include "softrender/test_images.h"

namespace {

class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetDrawState(); }
    void TearDown() override { GetDrawState() = saved_; }
    DrawState saved_;
};

TEST_F(DrawStateTest, SettersClamp) {
    // Mode 7 is stored as given, while the parameter is clamped to 0..255: 300 becomes 255 and -4
    // becomes 0.
    SetDrawBlendState(7, 300);
    EXPECT_EQ(GetDrawState().BlendMode, 7);
    EXPECT_EQ(GetDrawState().BlendParam, 255);
    SetDrawBlendState(MORVEL_BLEND_ALPHA, -4);
    EXPECT_EQ(GetDrawState().BlendParam, 0);
    // Each channel is clamped on its own and packed red, green, blue from bit 16 down, so 300, 128
    // and -1 give 0xFF, 0x80 and 0x00.
    SetDrawBrightnessRGB(300, 128, -1);
    EXPECT_EQ(GetDrawState().DrawBright, 0x00FF8000u);
    SetDrawBrightnessPacked(0xAB123456);
    EXPECT_EQ(GetDrawState().DrawBright, 0x00123456u);
    // The corners come reversed and partly outside 640 by 480; the test expects x sorted to 20..50
    // and y clipped from -10..900 to 0..480.
    SetDrawAreaWithin(50, -10, 20, 900, 640, 480);
    const RECT& a = GetDrawState().DrawArea;
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 50);
    EXPECT_EQ(a.bottom, 480);
}

TEST_F(DrawStateTest, ContextCarriesTheState) {
    SetDrawBlendState(MORVEL_BLEND_INV_SOURCE, 77);
    SetDrawBrightnessRGB(1, 2, 3);
    SetDrawAreaWithin(5, 6, 70, 80, 640, 480);
    const MemImgDrawContext c = MakeMemImgDrawContext();
    EXPECT_EQ(c.BlendMode, 10);
    EXPECT_EQ(c.BlendParam, 77);
    EXPECT_EQ(c.DrawBright, 0x00010203u);
    EXPECT_EQ(c.DrawArea.left, 5);
    EXPECT_EQ(c.DrawArea.top, 6);
    EXPECT_EQ(c.DrawArea.right, 70);
    EXPECT_EQ(c.DrawArea.bottom, 80);
    EXPECT_EQ(c.BlendGraph, nullptr);
}

TEST_F(DrawStateTest, BlendGraphBorderFollowsTheState) {
    EXPECT_EQ(SetBlendGraphState(5, 0, 0), -1);  // no graphs exist yet
    // Graph -1 is accepted, and a range of 999 is stored as 255.
    EXPECT_EQ(SetBlendGraphState(-1, 128, 999), 0);
    EXPECT_EQ(GetDrawState().BlendGraphBorderRange, 255);
    TestImage mask(4, 4, MEMIMG_FORMAT_MASK8);
    MemImgDrawContext c = MakeMemImgDrawContext(&mask.view);
    EXPECT_EQ(c.BlendGraph, &mask.view);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(c.BlendGraphBorder->Opacity[i], i);
    EXPECT_EQ(SetBlendGraphState(-1, 255, 0), 0);
    c = MakeMemImgDrawContext(&mask.view);
    EXPECT_EQ(c.BlendGraphBorder->Opacity[0], 0);
    EXPECT_EQ(c.BlendGraphBorder->Opacity[255], 1);
}

// The core keeps one border table for the state's current parameter and
// range: it follows a state written without the setter (a wholesale restore)
// too, and a context without a blend graph never points at it.
TEST_F(DrawStateTest, KeptBorderTableFollowsEveryStateChange) {
    TestImage mask(4, 4, MEMIMG_FORMAT_MASK8);
    const struct {
        int param, range;
    } kCases[] = {{255, 0}, {128, 255}, {0, 0}, {37, 90}, {37, 91}, {38, 91}};
    for (const auto& k : kCases) {
        // Written straight into the state, without going through SetBlendGraphState.
        GetDrawState().BlendGraphBorderParam = k.param;
        GetDrawState().BlendGraphBorderRange = k.range;
        const MemImgDrawContext c = MakeMemImgDrawContext(&mask.view);
        const BlendGraphBorderTable expected = BuildBlendGraphBorderTable(k.param, k.range);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(c.BlendGraphBorder->Opacity[i], expected.Opacity[i]) << i;
        EXPECT_EQ(MakeMemImgDrawContext().BlendGraphBorder, &kDefaultBlendGraphBorder);
    }
}

}  // namespace
