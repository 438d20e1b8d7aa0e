// The drawing state: its defaults and what its reset keeps, the setters'
// clamping and their no-op on unchanged values, the draw area, draw-target
// selection and its roll-back, transforms, and the colour codes of every
// screen format.
#include "screen_fixture.h"
#include "softrender/draw/memimg_transfer.h"

namespace {

using screen_test::ScreenTest;

// g_Waits counts the calls that pass through CountingWait, and g_ShellWait keeps the shell's own
// wait so that counting adds to the shell's behaviour instead of replacing it.
int g_Waits = 0;
int (*g_ShellWait)() = nullptr;
// Increments the count and then forwards to the saved shell wait, so g_ShellWait must be set
// before this function is installed anywhere.
int CountingWait() {
    ++g_Waits;
    return g_ShellWait();
}

// Counts the inactive waits the drawing state makes, on top of the shell's.
class CountedWaits {
public:
    // Saves the current link, builds a copy whose only change is the wait, and installs that copy;
    // g_ShellWait is set before SetGraphicsShellLink so that any wait made after installation
    // already has a target to forward to, and the count is zeroed last.
    CountedWaits() {
        link_ = ShellLink();
        GraphicsShellLink counting = link_;
        g_ShellWait = link_.WaitWhileInactive;
        counting.WaitWhileInactive = CountingWait;
        SetGraphicsShellLink(&counting);
        g_Waits = 0;
    }
    // Puts the saved link back so that later tests see the shell's own wait and not CountingWait.
    ~CountedWaits() { SetGraphicsShellLink(&link_); }

private:
    GraphicsShellLink link_;
};

// An empty callback; only its address matters, as the value the reset must keep.
void NoRestore() {}

// Every setter below moves a field off its default, so the reset that follows must visibly restore
// each one, while the restore callback and the transparent colour must survive it.
TEST_F(ScreenTest, ResetGivesEveryDefaultAndKeepsTheRestoreCallbackAndTransparentColour) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SetGraphRestoreCallback(NoRestore);
    SetTransparentColorRGB(1, 2, 3);
    SetDrawBlendState(MORVEL_BLEND_ADD, 77);
    SetDrawBrightnessRGB(1, 2, 3);
    SetDrawFilterMode(1);
    SetNewGraphColorBitDepth(16);
    SetAlphaTestGraphCreateFlag(0);
    SetVerticalBlankWaitFlag(0);
    // The reset sizes its defaults to the new 800 x 600 target, which is why the area, the target
    // size and the viewport below use 800 and 600 and not the 640 x 480 of the start.
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);  // resets the drawing state

    const DrawState& s = GetDrawState();
    EXPECT_EQ(s.RestoreCallback, &NoRestore);
    // The three channels 1, 2 and 3 are packed as R << 16 | G << 8 | B.
    EXPECT_EQ(s.TransparentColor, 0x010203u);
    EXPECT_EQ(s.DrawTarget, MORVEL_SCREEN_FRONT);
    EXPECT_EQ(s.DrawArea.left, 0);
    EXPECT_EQ(s.DrawArea.right, 800);
    EXPECT_EQ(s.DrawArea.bottom, 600);
    EXPECT_EQ(s.DrawAreaF.right, 800.0f);
    EXPECT_EQ(s.TargetWidth, 800);
    EXPECT_EQ(s.TargetHeight, 600);
    EXPECT_EQ(s.AreaEmpty, 0);
    EXPECT_EQ(s.ZEnable, 0);
    EXPECT_EQ(s.ZWrite, 0);
    EXPECT_EQ(s.ZFunc, 4);
    EXPECT_EQ(s.ZBias, 0);
    EXPECT_EQ(s.CullMode, 0);
    EXPECT_EQ(s.TextureAddress, 3);
    EXPECT_EQ(s.FogEnable, 0);
    EXPECT_FLOAT_EQ(s.VertexZ, 0.2f);
    EXPECT_EQ(s.FilterMode, 0);
    EXPECT_EQ(s.BlendMode, 0);
    EXPECT_EQ(s.BlendParam, 0);
    EXPECT_EQ(s.BlendGraph, -1);
    EXPECT_EQ(s.BlendGraphBorderParam, 0);
    EXPECT_EQ(s.BlendGraphBorderRange, 0);
    // Full brightness is 255 in each of the three channels, with nothing in the top byte.
    EXPECT_EQ(s.DrawBright, 0x00FFFFFFu);
    EXPECT_EQ(s.CreateColorBitDepth, 0);
    EXPECT_EQ(s.UseDirect3D, 1);
    EXPECT_EQ(s.CreateDrawValid, 0);
    EXPECT_EQ(s.CreateAlphaChannel, 0);
    EXPECT_EQ(s.CreateAlphaTest, 1);
    EXPECT_EQ(s.CreateSystemMem, 0);
    EXPECT_EQ(s.CreateUnmanagedTexture, 0);
    EXPECT_EQ(s.NoVSync, 0);
    EXPECT_EQ(s.FlipCount, 0u);
    // The transforms of an 800 x 600 target.
    EXPECT_EQ(s.WorldMatrix.m[0], 1.0f);
    EXPECT_EQ(s.WorldMatrix.m[12], 0.0f);
    // The viewport scales x by half the width (400) and y by minus half the height (-300, so y
    // points down), and moves the origin to the centre (400, 300).
    EXPECT_EQ(s.ViewportMatrix.m[0], 400.0f);
    EXPECT_EQ(s.ViewportMatrix.m[5], -300.0f);
    EXPECT_EQ(s.ViewportMatrix.m[12], 400.0f);
    EXPECT_EQ(s.ViewportMatrix.m[13], 300.0f);
    // Only checked for being set; their exact values are not pinned here.
    EXPECT_NE(s.ProjectionMatrix.m[0], 0.0f);
    EXPECT_NE(s.ViewMatrix.m[14], 0.0f);
}

TEST_F(ScreenTest, BlendStateClampsAndSkipsUnchangedPairs) {
    ASSERT_EQ(Start(true), 0);
    CountedWaits waits;
    // 300 is clamped to 255, and because the pair changed, the drawing state makes one inactive
    // wait.
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 300);
    EXPECT_EQ(GetDrawState().BlendParam, 255);
    EXPECT_EQ(g_Waits, 1);
    // The stored pair is (alpha, 255), so the comparison must be made after clamping: 300 clamps
    // to the same 255 and nothing happens.
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 300);  // the same pair: nothing, not even the wait
    EXPECT_EQ(g_Waits, 1);
    // -5 clamps to 0, which is a new pair and so costs a second wait.
    SetDrawBlendState(MORVEL_BLEND_ALPHA, -5);
    EXPECT_EQ(GetDrawState().BlendParam, 0);
    EXPECT_EQ(g_Waits, 2);
    // Modes outside the table are refused and change nothing.
    for (const int mode : {-1, 12, 42}) {
        EXPECT_EQ(SetDrawBlendState(mode, 0), -1) << mode;
        EXPECT_EQ(GetDrawState().BlendMode, 1) << mode;
    }
    EXPECT_EQ(g_Waits, 2);
    // The refusal log line ends with the refused value, here the last one tried.
    EXPECT_TRUE(HasLine("描画ブレンドモードの値が不正です 42"));
    EXPECT_EQ(SetDrawBlendState(MORVEL_BLEND_PRODUCT, 0), 0);
    EXPECT_EQ(GetDrawState().BlendMode, MORVEL_BLEND_PRODUCT);
    // Channels are clamped: 300 becomes 0xFF, -1 becomes 0 and 128 stays 0x80, which packs to
    // 0x00FF0080.
    SetDrawBrightnessRGB(300, -1, 128);
    EXPECT_EQ(GetDrawState().DrawBright, 0x00FF0080u);
}

TEST_F(ScreenTest, DrawAreaIsOrderedClampedAndMayBeEmpty) {
    ASSERT_EQ(Start(true), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    // Corners given the wrong way round are ordered: (100, 50, 20, 10) becomes left 20, top 10,
    // right 100, bottom 50.
    SetDrawAreaRect(100, 50, 20, 10);
    RECT area{};
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.left, 20);
    EXPECT_EQ(area.top, 10);
    EXPECT_EQ(area.right, 100);
    EXPECT_EQ(area.bottom, 50);
    // The area is clamped to the 640 x 480 back screen, so -40 becomes 0 and 900 becomes 640 or
    // 480.
    SetDrawAreaRect(-40, -40, 900, 900);
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);

    // An empty area makes draws do nothing until it is set again.
    SetDrawAreaRect(30, 0, 30, 480);
    // Left and right are both 30, so the area has zero width and is flagged as empty.
    EXPECT_EQ(GetDrawState().AreaEmpty, 1);
    // Clearing the back image to zero makes any pixel that a draw touches show up.
    FillMemImg(&Screen.BackImage, nullptr, 0);
    EXPECT_EQ(DrawLineSegment(0, 5, 640, 5, MakeColorCode(255, 255, 255), 1), 0);
    EXPECT_EQ(DrawCircleShape(30, 30, 10, MakeColorCode(255, 255, 255), 1), 0);
    // Points at row 5 of the back image, stepping by Pitch; the pixels are read as 32-bit values.
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(Screen.BackImage.Pixels + 5 * Screen.BackImage.Base->Pitch);
    // The circle spans rows 20 to 40 and cannot reach row 5, so x = 30 staying black shows that
    // the line was skipped.
    EXPECT_EQ(row[30] & 0xFFFFFF, 0u);
    // Setting a real area clears the flag, and the same line now paints x = 30 white.
    SetDrawAreaRect(0, 0, 640, 480);
    EXPECT_EQ(GetDrawState().AreaEmpty, 0);
    EXPECT_EQ(DrawLineSegment(0, 5, 640, 5, MakeColorCode(255, 255, 255), 1), 0);
    EXPECT_EQ(row[30] & 0xFFFFFF, 0xFFFFFFu);
}

// The front and back screens are both 640 x 480, so switching between them keeps the area 10, 20,
// 100, 200 that was set on the front.
TEST_F(ScreenTest, ATargetOfTheSameSizeKeepsTheDrawArea) {
    ASSERT_EQ(Start(true), 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    SetDrawAreaRect(10, 20, 100, 200);
    ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
    RECT area{};
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.bottom, 200);
    EXPECT_EQ(GetDrawTarget(), MORVEL_SCREEN_BACK);
    // Selection also repoints the screen's image and Z image at the back image and its Z buffer.
    EXPECT_EQ(Screen.DrawTargetImage, &Screen.BackImage);
    EXPECT_EQ(Screen.DrawTargetZImage, &Screen.ZImage);
}

// A target that cannot be selected leaves the previous one in force on both
// sides, without selecting through the public operation again.
TEST_F(ScreenTest, AFailedSelectionPutsThePreviousTargetBack) {
    ASSERT_EQ(Start(true), 0);
    ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
    SetDrawAreaRect(5, 5, 50, 50);
    // The call returns -1 while the target, its image and the area of (5, 5, 50, 50) all stay as
    // they were.
    EXPECT_EQ(SelectDrawTarget(0x08000123), -1);  // a graph handle no graph answers to
    EXPECT_EQ(GetDrawTarget(), MORVEL_SCREEN_BACK);
    EXPECT_EQ(Screen.DrawTargetImage, &Screen.BackImage);
    RECT area{};
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.right, 50);
}

TEST_F(ScreenTest, SelectionNeedsGraphManagement) {
    // Before Start, graph management is not running, so even a screen target is refused.
    EXPECT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), -1);
    ASSERT_EQ(Start(true), 0);
    EXPECT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
}

TEST_F(ScreenTest, TheFrontScreenOfAWindowIsOffsetByTheClientArea) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    RECT client{};
    GetWindowClientScreenRect(&client);
    // On the front screen of a window, drawing is offset by the client area's position on the
    // desktop; the back screen has no offset.
    EXPECT_EQ(GetDrawState().DrawOffsetRect.left, client.left);
    EXPECT_EQ(GetDrawState().DrawOffsetRect.top, client.top);
    EXPECT_EQ(IsDrawTargetPresentSurface(), 1);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    EXPECT_EQ(GetDrawState().DrawOffsetRect.left, 0);
    EXPECT_EQ(IsDrawTargetPresentSurface(), 0);
    RECT onDesktop{};
    GetScreenRectOnDesktop(&onDesktop);
    // The screen rectangle on the desktop starts at the client's left edge and spans the 640-pixel
    // width.
    EXPECT_EQ(onDesktop.left, client.left);
    EXPECT_EQ(onDesktop.right, client.left + 640);
}

TEST_F(ScreenTest, VerticalBlankWaitFlagAndFlipCounter) {
    ASSERT_EQ(Start(true), 0);
    // Any non-zero flag is read back as 1.
    SetVerticalBlankWaitFlag(5);
    EXPECT_EQ(GetWaitVSyncFlag(), 1);
    SetVerticalBlankWaitFlag(0);
    EXPECT_EQ(GetWaitVSyncFlag(), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    // Each PresentScreen adds one to the counter, and ResetFlipCounter brings it back to 0.
    const uint64_t before = GetFlipCounter();
    PresentScreen();
    PresentScreen();
    EXPECT_EQ(GetFlipCounter(), before + 2);
    ResetFlipCounter();
    EXPECT_EQ(GetFlipCounter(), 0u);
}

TEST_F(ScreenTest, GraphCreationFlagsFollowTheRenderingMode) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    // In hardware mode the video-memory flag is the inverse of the system-memory flag.
    SetVideoMemGraphCreateFlag(1);
    EXPECT_EQ(GetSystemMemGraphCreateFlag(), 0);
    SetVideoMemGraphCreateFlag(0);
    EXPECT_EQ(GetSystemMemGraphCreateFlag(), 1);
    SetSystemMemGraphCreateFlag(0);
    EXPECT_EQ(GetSystemMemGraphCreateFlag(), 0);
    // After the switch away from hardware rendering, the system-memory flag reads 1 whatever
    // either setter asks, and texture graphs cannot be made.
    SetUseHardwareRendering(0);
    // In GDI output every graph is in system memory.
    SetSystemMemGraphCreateFlag(0);
    EXPECT_EQ(GetSystemMemGraphCreateFlag(), 1);
    SetVideoMemGraphCreateFlag(1);
    EXPECT_EQ(GetSystemMemGraphCreateFlag(), 1);
    EXPECT_EQ(CanCreateTextureGraphs(), 0);
    // Unlike brightness, these channels are cut to their low byte rather than clamped: 300 gives
    // 0x2C, -1 gives 0xFF and 7 stays 7, which packs to 0x2CFF07.
    SetTransparentColorRGB(300, -1, 7);
    EXPECT_EQ(GetDrawState().TransparentColor, 0x2CFF07u);
    // A blend graph whose handle has no graph behind it is refused here.
    EXPECT_EQ(SetBlendGraphState(0x08000001, 0, 0), -1);
}

// One screen format and one colour: name names the test instance, hardware and bits choose the
// start-up, sixteenIs555 chooses the 16-bit layout, and expected is the packed code.
struct ColourCase {
    const char* name;
    bool hardware;
    int bits;
    bool sixteenIs555;
    int r, g, b;
    unsigned int expected;
};

// The ScreenTest fixture, given a ColourCase parameter.
class ColourCodes : public ScreenTest, public ::testing::WithParamInterface<ColourCase> {};

// Each channel cut to its width and moved to its place, plus the bits that
// belong to no channel; software screens use the software renderer's format.
TEST_P(ColourCodes, MakeColorCodePacksForTheScreenFormat) {
    const ColourCase& c = GetParam();
    // The profile is set before Start so that the 16-bit screen comes up in the 555 or the 565
    // layout.
    profile_.sixteenBitsAre555 = c.sixteenIs555;
    ASSERT_EQ(Start(false, 640, 480, c.bits, 60, c.hardware), 0);
    // Starting without hardware must give software draw mode, and starting with it must not.
    ASSERT_EQ(IsSoftwareDrawMode(), c.hardware ? 0 : 1);
    EXPECT_EQ(MakeColorCode(c.r, c.g, c.b), c.expected);
    int r = 0, g = 0, b = 0;
    // The channels come back at their width's precision, for example 128 in a 6-bit green gives 32
    // << 2; packing them again must give the same code.
    ASSERT_EQ(RGBFromColorValue(c.expected, &r, &g, &b), 0);
    // Channels come back at their width's precision.
    EXPECT_EQ(MakeColorCode(r, g, b), c.expected);
}

// Examples: in 565, (255, 128, 7) gives 31 << 11 | 32 << 5 | 0 = 0xFC00; in 555 it gives 31 << 10
// | 16 << 5 = 0x7E00 plus the unused top bit 0x8000, so 0xFE00; in 32 bits the unused top byte is
// 0xFF; the clamped case turns 300, -5 and 256 into 255, 0 and 255.
INSTANTIATE_TEST_SUITE_P(
    Formats, ColourCodes,
    ::testing::Values(ColourCase{"software32", false, 32, false, 255, 128, 7, 0xFFFF8007u},
                      ColourCase{"software32_low", false, 32, false, 8, 4, 255, 0xFF0804FFu},
                      ColourCase{"software16", false, 16, false, 255, 128, 7, 0xFC00u},
                      ColourCase{"software16_low", false, 16, false, 8, 4, 255, 0x083Fu},
                      ColourCase{"hardware565", true, 16, false, 255, 128, 7, 0xFC00u},
                      ColourCase{"hardware565_low", true, 16, false, 8, 4, 255, 0x083Fu},
                      ColourCase{"hardware555", true, 16, true, 255, 128, 7, 0xFE00u},
                      ColourCase{"hardware555_low", true, 16, true, 8, 4, 255, 0x841Fu},
                      ColourCase{"hardware8888", true, 32, false, 255, 128, 7, 0xFFFF8007u},
                      ColourCase{"clamped", true, 32, false, 300, -5, 256, 0xFFFF00FFu}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// On an 8-bit screen the nearest palette entry wins, the first of equally
// near ones.
TEST_F(ScreenTest, EightBitColourCodesTakeTheFirstOfEquallyNearEntries) {
    // Every entry is grey 200, far from the colours asked for, except entry 7 (10, 0, 0) and entry
    // 9 (0, 10, 0).
    ASSERT_EQ(Start(false, 640, 480, 8, 60, true), 0);
    for (PALETTEENTRY& e : Screen.PaletteEntries) e = PALETTEENTRY{200, 200, 200, 0};
    Screen.PaletteEntries[7] = PALETTEENTRY{10, 0, 0, 0};
    Screen.PaletteEntries[9] = PALETTEENTRY{0, 10, 0, 0};
    // The distance is the sum of squares: (5, 5, 0) is 25 + 25 = 50 from both entry 7 and entry 9,
    // so 7 wins as the first; (0, 9, 0) is 1 from entry 9 and 181 from entry 7.
    EXPECT_EQ(MakeColorCode(5, 5, 0), 7u);  // 7 and 9 are 50 away each
    EXPECT_EQ(MakeColorCode(0, 9, 0), 9u);
}

}  // namespace
