// Text drawn on DirectDraw surfaces (hardware mode): straight into the
// locked target, or composed in the font's cache screen and blended on, and
// through converted work copies on screens whose pixel format the renderer
// does not draw in. Each draw must put exactly the pixels the software draw
// of the same text sets, in the colour asked for.
#include <cstdint>
#include <ostream>
#include <vector>

#include "font/font.h"
#include "font/font_render.h"
#include "font/glyph_cache.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/screen_fixture.h"
#include "softrender/draw/memimg_transfer.h"
#include "softrender/test_images.h"

namespace {

using screen_test::ScreenTest;

// Text goes to (kX, kY), while the target and the reference are read over kWidth × kHeight from
// (0, 0), so the margins left of and above the text are checked too.
constexpr int kX = 10, kY = 6, kWidth = 80, kHeight = 30;

// The rectangle of the draw target as red, green and blue at 8 bits each.
std::vector<std::uint32_t> TargetPixels(int bits, bool is555) {
    std::vector<std::uint32_t> out;
    IDirectDrawSurface7* surface = Screen.DrawTargetSurface;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    RECT r = {0, 0, kWidth, kHeight};
    // A failed lock returns an empty vector, which the caller's size assert then stops at.
    if (FAILED(surface->Lock(&r, &desc, DDLOCK_WAIT, nullptr))) return out;
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + y * desc.lPitch;
        for (int x = 0; x < kWidth; ++x) {
            if (bits == 32) {
                const std::uint8_t* p = row + x * 4;
                // 32-bit pixels sit in memory as blue, green, red; they are packed back to
                // 0xRRGGBB.
                out.push_back(static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]));
                continue;
            }
            const unsigned v = row[x * 2] | row[x * 2 + 1] << 8;
            const unsigned red = is555 ? v >> 10 & 31 : v >> 11 & 31;
            // 555 green is doubled onto the 6-bit scale, so 5-bit 31 becomes 62 and reads back as
            // 62 × 255 / 63 = 250.
            const unsigned green = is555 ? (v >> 5 & 31) * 2 : v >> 5 & 63;
            const unsigned blue = v & 31;
            out.push_back((red * 255 / 31) << 16 | (green * 255 / 63) << 8 | blue * 255 / 31);
        }
    }
    surface->Unlock(&r);
    return out;
}

// Which pixels the same text sets when drawn in software.
std::vector<bool> ReferenceInk(int font, const char* text) {
    TestImage image(kWidth, kHeight, MEMIMG_FORMAT_XRGB32);
    // White text and edge; any nonzero pixel afterwards counts as ink.
    const TextWorkingColours white = {0xFFFFFF, 0xFFFFFF};
    RenderFontStringInColours(1, kX, kY, 0, 1.0, 1.0, text, white, &image.view, nullptr, 1, font, -1, 0,
                              nullptr);
    std::vector<bool> ink;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ink.push_back(image.Get(x, y) != 0);
    return ink;
}

// One target format and blend setting, with the band [redLow, redHigh] that red must fall in on
// every ink pixel.
struct SurfaceCase {
    const char* name;
    int bits;
    bool is555;
    int blendMode, blendParam;
    bool blendGraph;  // forces the locked draw through the work copy
    unsigned redLow, redHigh;
};

void PrintTo(const SurfaceCase& c, std::ostream* out) { *out << c.name; }

class TextOnSurfaces : public ScreenTest, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(TextOnSurfaces, SetTheSoftwareDrawsPixelsInTheirColour) {
    const SurfaceCase& c = GetParam();
    const char* text = "Ag\x95\x5C";  // a 0x5C trail byte among them
    // Set before Start so the 16-bit screen comes up in the 555 layout.
    profile_.sixteenBitsAre555 = c.is555;
    ASSERT_EQ(Start(false, 640, 480, c.bits, 60, true), 0);
    // The comparison below needs the hardware path, not the software draw mode.
    ASSERT_EQ(Screen.SoftwareDrawMode, 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    // Cleared so every pixel the text does not set must read 0.
    ClearDrawTarget();
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_GE(font, 0);
    if (c.blendGraph) {
        const int graph = MakeEmptyGraph(64, 64, 1);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(SetBlendGraphState(graph, 0, 0), 0);
    }
    // The blend is set only around the draw and reset right after, before the reference draw and
    // the read-back.
    SetDrawBlendState(c.blendMode, c.blendParam);
    EXPECT_EQ(DrawTextWithFontHandle(kX, kY, text, MakeColorCode(255, 0, 0), font, 0, 0), 0);
    SetDrawBlendState(MORVEL_BLEND_NONE, 255);
    SetBlendGraphState(-1, 0, 0);

    const std::vector<bool> ink = ReferenceInk(font, text);
    const std::vector<std::uint32_t> drawn = TargetPixels(c.bits, c.is555);
    ASSERT_EQ(drawn.size(), ink.size());
    int inked = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) {
        const int x = static_cast<int>(i) % kWidth, y = static_cast<int>(i) / kWidth;
        // red is the top byte of 0x00RRGGBB; rest holds green and blue, which red text must leave
        // at 0.
        const unsigned red = drawn[i] >> 16, rest = drawn[i] & 0xFFFF;
        if (!ink[i]) {
            EXPECT_EQ(drawn[i], 0u) << "no ink at " << x << ", " << y;
            continue;
        }
        ++inked;
        // Plain cases need full red. The Half cases, parameter 128 over black, allow a band round
        // 128, wider on 16 bits where red keeps 5 bits: 15 and 16 read back as 123 and 131.
        EXPECT_GE(red, c.redLow) << x << ", " << y;
        EXPECT_LE(red, c.redHigh) << x << ", " << y;
        EXPECT_EQ(rest, 0u) << x << ", " << y;
    }
    // Guards against both sides being blank, which would pass every check above.
    EXPECT_GT(inked, 40);
}

// The name generator gives each instance its case name, the one PrintTo shows.
INSTANTIATE_TEST_SUITE_P(Formats, TextOnSurfaces,
                         ::testing::Values(SurfaceCase{"Xrgb32Plain", 32, false, 0, 255, false, 255, 255},
                                           SurfaceCase{"Xrgb32Half", 32, false, 1, 128, false, 120, 136},
                                           SurfaceCase{"Rgb565Plain", 16, false, 0, 255, false, 255, 255},
                                           SurfaceCase{"Rgb565Half", 16, false, 1, 128, false, 115, 140},
                                           SurfaceCase{"Xrgb555Plain", 16, true, 0, 255, false, 255, 255},
                                           SurfaceCase{"Xrgb555BlendGraph", 16, true, 0, 255, true, 255, 255},
                                           SurfaceCase{"Xrgb555Half", 16, true, 1, 128, false, 115, 140}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return info.param.name; });

TEST_F(ScreenTest, FontCacheScreensAreSurfacePiecesMadeAgainAfterADeletion) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    const int font = CreateFontToHandle(nullptr, 16, 4, 2, -1, -1, 0, -1, -1);
    ASSERT_GE(font, 0);
    FontHandleData* data = GetFontHandleData(font);
    const int piece = data->CacheScreen;
    const Surface2DRecord* record = GetSurface2DRecord(piece);
    ASSERT_NE(record, nullptr);
    // A cache screen is a surface piece of the screen's size, 640 × 480 here, with no graph behind
    // it.
    EXPECT_EQ(record->GraphHandle, -1);
    EXPECT_EQ(record->PieceWidth, 640);
    EXPECT_EQ(record->PieceHeight, 480);
    ASSERT_NE(FontCacheScreenImage(data), nullptr);
    // The font made with type 2 is expected to have a cache screen with alpha.
    EXPECT_EQ(FontCacheScreenImage(data)->Base->UseAlpha, 1) << "an antialiased font's";

    // Something deleted it: the next draw through it makes it again.
    DeleteSurface2D(piece);
    // Deleting the piece alone must flag the font and clear its image while the font lives on.
    EXPECT_EQ(data->CacheScreenNeedsCreating, 1);
    EXPECT_EQ(FontCacheScreenImage(data), nullptr);
    // The draw must succeed and clear the flag; the new piece gets a new handle.
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "A", MakeColorCode(255, 255, 255), font, 0, 0), 0);
    EXPECT_EQ(data->CacheScreenNeedsCreating, 0);
    const int remade = data->CacheScreen;
    EXPECT_NE(remade, piece);
    EXPECT_NE(FontCacheScreenImage(data), nullptr);
    DeleteFontHandle(font);
    EXPECT_EQ(GetSurface2DRecord(remade), nullptr) << "the font's deletion takes its piece";
}

TEST_F(ScreenTest, TextOnTheSoftwareFrontScreenContinuesOnTheWindowAndIsShown) {
    ASSERT_EQ(Start(true), 0);
    ASSERT_EQ(Screen.SoftwareDrawMode, 1);
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_GE(font, 0);
    // The window shows red; the software front screen does not hold it.
    ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
    // Red is presented from the back screen, then the front image is filled black: window pixels
    // still red afterwards show the draw did not present the whole front image.
    FillMemImg(&Screen.BackImage, nullptr, 0x00FF0000);
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_FRONT), 0);
    FillMemImg(&Screen.FrontImage, nullptr, 0);

    const int presents = PlatformWindowPresentCount(Window());
    EXPECT_EQ(DrawTextWithFontHandle(640, 5, "A", MakeColorCode(255, 255, 0), font, 0, 0), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), presents) << "right of the area: nothing";
    EXPECT_EQ(DrawTextWithFontHandle(kX, kY, "AB", MakeColorCode(255, 255, 0), font, 0, 0), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), presents + 1);

    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    // width, from the window picture, is its row stride below; only the top-left kWidth × kHeight
    // is compared.
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    const std::vector<bool> ink = ReferenceInk(font, "AB");
    int inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool set = ink[static_cast<std::size_t>(y * kWidth + x)];
            inked += set;
            // Ink must read yellow, every other pixel the red from before.
            EXPECT_EQ(rgb[static_cast<std::size_t>(y * width + x)], set ? 0xFFFF00u : 0xFF0000u)
                << x << ", " << y;
        }
    EXPECT_GT(inked, 20);
}

}  // namespace
