// Fonts whose glyph cache lives in a texture graph, drawn through the
// Direct3D device: which fonts get one, its layout, and the text it draws
// compared with the same text of a font with a cache in memory drawn through
// the 2D path on the same screen, in every font type, orientation and blend
// mode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "font/font.h"
#include "font/font_handle.h"
#include "font/font_render.h"
#include "font/glyph_cache.h"
#include "font/text_draw.h"
#include "graphics/d3d_fixture.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"

namespace {

using d3d_test::Direct3DScreenTest;

constexpr int kTargetWidth = 120, kTargetHeight = 60;
// The two places the same text is drawn at: by the device, and through the
// 2D path.
constexpr int kDeviceX = 20, kDeviceY = 20, kSoftX = 20, kSoftY = 200;

// The back screen's pixels (0x00RRGGBB) of a rectangle.
std::vector<std::uint32_t> BackPixels(int left, int top) {
    G_D3D_FlushAndEndScene();
    std::vector<std::uint32_t> out;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    IDirectDrawSurface7* back = GetBackBufferSurface();
    if (back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return out;
    for (int y = 0; y < kTargetHeight; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(desc.lpSurface) + (top + y) * desc.lPitch);
        for (int x = 0; x < kTargetWidth; ++x) out.push_back(row[left + x] & 0xFFFFFF);
    }
    back->Unlock(nullptr);
    return out;
}

int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
        most = d > most ? d : most;
    }
    return most;
}

// A picture of both renderings side by side (device left), for looking at.
void SavePicture(const std::string& name, const std::vector<std::uint32_t>& device,
                 const std::vector<std::uint32_t>& soft) {
    FILE* f = std::fopen((name + ".ppm").c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", kTargetWidth * 2, kTargetHeight);
    for (int y = 0; y < kTargetHeight; ++y)
        for (int half = 0; half < 2; ++half)
            for (int x = 0; x < kTargetWidth; ++x) {
                const std::uint32_t p =
                    (half ? soft : device)[static_cast<std::size_t>(y) * kTargetWidth + x];
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                              static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, f);
            }
    std::fclose(f);
}

class TextureCacheTest : public Direct3DScreenTest {
protected:
    void TearDown() override {
        FontSystem.Standard.NoTextureCache = 0;
        FontSystem.Standard.CacheCharCount = 0;
        Direct3DScreenTest::TearDown();
    }
    void StartDevice() {
        ASSERT_EQ(StartHardware(false), 0);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        ASSERT_EQ(G_D3D_IsUsable(), 1);
    }
    // A font with a cache in memory, made while the device is up.
    static int SoftwareFont(int size, int type, int edge) {
        FontSystem.Standard.NoTextureCache = 1;
        const int font = CreateFontToHandle(nullptr, size, 4, type, -1, edge, 0, -1, -1);
        FontSystem.Standard.NoTextureCache = 0;
        return font;
    }
};

TEST_F(TextureCacheTest, FontsTakeATextureCacheOnlyWhenTheDeviceDrawsGraphs) {
    StartDevice();
    struct Case {
        const char* name;
        int size, type, edge, countSetting;
        int noTexture;
        int textureCache;
    } cases[] = {
        {"plain", 16, 0, -1, 0, 0, 1},         {"grey", 16, 2, -1, 0, 0, 1},
        {"edged", 16, 1, 2, 0, 0, 1},          {"edgedGrey", 16, 3, 2, 0, 0, 1},
        {"countSetting", 16, 0, -1, 50, 0, 1}, {"refused", 16, 0, -1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int keptDepth = GetNewGraphColorBitDepth();
        FontSystem.Standard.NoTextureCache = c.noTexture;
        FontSystem.Standard.CacheCharCount = c.countSetting;
        const int font = CreateFontToHandle(nullptr, c.size, 4, c.type, -1, c.edge, 0, -1, -1);
        ASSERT_NE(font, -1);
        const FontHandleData* data = GetFontHandleData(font);
        ASSERT_EQ(data->TextureCache, c.textureCache);
        if (!c.textureCache) {
            EXPECT_NE(data->SoftCache, nullptr);
            EXPECT_EQ(data->GlyphCacheGraph, -1);
            DeleteFontHandle(font);
            continue;
        }
        const GlyphCacheLayout layout = TextureGlyphCacheLayout(data->CellSize, c.countSetting);
        EXPECT_EQ(data->Capacity, layout.Capacity);
        EXPECT_EQ(data->CacheWidth, layout.Width);
        EXPECT_EQ(data->CellsAlong, layout.CellsAlong);
        EXPECT_EQ(data->SoftCache, nullptr);
        const GraphRecord* graph = GetGraphRecord(data->GlyphCacheGraph);
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->Format.TextureFlag, 1);
        EXPECT_EQ(graph->Format.ColorBitDepth, 16);
        const bool edged = (c.type & 1) != 0, grey = (c.type & 2) != 0;
        EXPECT_EQ(graph->Format.AlphaChFlag, grey ? 1 : 0);
        EXPECT_EQ(graph->Format.AlphaTestFlag, grey ? 0 : 1);
        int w = 0, h = 0;
        GetGraphDimensions(data->GlyphCacheGraph, &w, &h);
        EXPECT_EQ(w, edged ? 2 * data->CacheWidth : data->CacheWidth);
        EXPECT_EQ(h, data->CacheHeight);
        EXPECT_EQ(data->EdgeCacheGraph != -1, edged);
        EXPECT_EQ(data->WorkImage.Width, edged ? 2 * data->CellSize : data->CellSize);
        EXPECT_EQ(data->WorkImage.Height, data->CellSize + (edged ? 2 * data->EdgeSize : 0));
        EXPECT_EQ(data->WorkImage.Format.AlphaWidth, grey ? 4 : 1);
        // The program's own graph settings are untouched.
        EXPECT_EQ(GetAlphaChannelGraphCreateFlag(), 0);
        EXPECT_EQ(GetNewGraphColorBitDepth(), keptDepth);
        EXPECT_EQ(GetDrawState().UseDirect3D, 1);
        const int glyphGraph = data->GlyphCacheGraph, edgeGraph = data->EdgeCacheGraph;
        EXPECT_EQ(DeleteFontHandle(font), 0);
        EXPECT_EQ(IsGraphHandleValid(glyphGraph), 0);
        if (edged) {
            EXPECT_EQ(IsGraphHandleValid(edgeGraph), 0);
        }
    }
}

struct DrawCase {
    const char* name;
    int type, edge, vertical;
    int blendMode, blendParam;
    int tolerance;   // largest channel difference allowed
    int mismatches;  // pixels allowed beyond it
};

void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

class TextureTextDraws : public TextureCacheTest, public ::testing::WithParamInterface<DrawCase> {};

// The same text drawn by the device (texture cache) and through the 2D path
// (cache in memory) sets the same pixels: exactly for on/off pixels without
// blending; within the rounding of 4-bit texture alpha against the 2D path's
// 8-bit coverage for grey text and the blend modes. Edged grey text differs
// a little more where edge stamps overlap: the texture cache adds their
// coverages, the cache in memory keeps the largest.
TEST_P(TextureTextDraws, MatchTheTwoDimensionalPath) {
    const DrawCase& c = GetParam();
    StartDevice();
    const char* text = c.vertical ? "A\x95\x5C\x82\xA0" : "Ag\x95\x5C\x8E\xA6\x82\xA0";  // 表示 あ
    const int device = CreateFontToHandle(nullptr, 16, 4, c.type, -1, c.edge, 0, -1, -1);
    ASSERT_NE(device, -1);
    ASSERT_EQ(GetFontHandleData(device)->TextureCache, 1);
    const int soft = SoftwareFont(16, c.type, c.edge);
    ASSERT_NE(soft, -1);
    // A background with something in every channel, for the blend modes.
    ClearDrawTarget();
    G_D3D_FillBox(0, 0, 640, 480, MakeColorCode(40, 90, 140));
    SetDrawBlendState(c.blendMode, c.blendParam);
    const unsigned colour = MakeColorCode(250, 200, 60), edgeColour = MakeColorCode(200, 30, 90);
    EXPECT_EQ(DrawTextWithFontHandle(kDeviceX, kDeviceY, text, colour, device, edgeColour, c.vertical), 0);
    EXPECT_EQ(DrawTextWithFontHandle(kSoftX, kSoftY, text, colour, soft, edgeColour, c.vertical), 0);
    SetDrawBlendState(MORVEL_BLEND_NONE, 255);
    const std::vector<std::uint32_t> fromDevice = BackPixels(kDeviceX, kDeviceY);
    const std::vector<std::uint32_t> fromSoft = BackPixels(kSoftX, kSoftY);
    ASSERT_EQ(fromDevice.size(), fromSoft.size());
    // MORVEL_SAVE_PICTURES names a folder to put the pictures in.
    if (const char* folder = std::getenv("MORVEL_SAVE_PICTURES"))
        SavePicture(std::string(folder) + "/texture_text_" + c.name, fromDevice, fromSoft);
    const std::uint32_t background = fromSoft[0];
    int inked = 0, beyond = 0;
    std::string where;
    for (std::size_t i = 0; i < fromSoft.size(); ++i) {
        inked += fromSoft[i] != background;
        if (ChannelDifference(fromDevice[i], fromSoft[i]) <= c.tolerance) continue;
        if (++beyond <= 5) {
            char line[80];
            std::snprintf(line, sizeof line, " (%d, %d): device %06x, 2D %06x",
                          static_cast<int>(i % kTargetWidth), static_cast<int>(i / kTargetWidth),
                          fromDevice[i], fromSoft[i]);
            where += line;
        }
    }
    EXPECT_GT(inked, 60);
    EXPECT_LE(beyond, c.mismatches) << where;
}

// A horizontal line's characters reach the device together. 1-bit text
// matches the 2D path exactly whatever the text and edge colours (one of
// them white needs no colour modulation, the other does), cut by a narrow
// draw area, and with a cache smaller than the line, where characters
// rendered late in the line take the cells of earlier ones.
TEST_F(TextureCacheTest, LinesMatchTheTwoDimensionalPathInEveryColourClipAndCacheSize) {
    StartDevice();
    const char* text = "Ag\x95\x5C\x8E\xA6\x82\xA0xyzW";  // 表示 あ
    const unsigned white = MakeColorCode(255, 255, 255), black = MakeColorCode(0, 0, 0);
    const unsigned gold = MakeColorCode(250, 200, 60);
    struct Case {
        const char* name;
        int type, edge;
        unsigned colour, edgeColour;
        bool clipped;
        int countSetting;
    } cases[] = {
        {"white on black edge", 1, 2, white, black, false, 0},
        {"black on white edge", 1, 1, black, white, false, 0},
        {"gold on white edge, clipped", 1, 2, gold, white, true, 0},
        {"plain white, clipped", 0, -1, white, black, true, 0},
        {"plain gold, four cells", 0, -1, gold, black, false, 1},
        {"white on black edge, four cells", 1, 1, white, black, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontSystem.Standard.CacheCharCount = c.countSetting;
        const int device = CreateFontToHandle(nullptr, 16, 4, c.type, -1, c.edge, 0, -1, -1);
        ASSERT_NE(device, -1);
        ASSERT_EQ(GetFontHandleData(device)->TextureCache, 1);
        if (c.countSetting > 0) {
            ASSERT_LT(GetFontHandleData(device)->Capacity, 10);
        }
        const int soft = SoftwareFont(16, c.type, c.edge);
        ASSERT_NE(soft, -1);
        FontSystem.Standard.CacheCharCount = 0;
        ClearDrawTarget();
        G_D3D_FillBox(0, 0, 640, 480, MakeColorCode(40, 90, 140));
        const int cutLeft = 31, cutTop = 6, cutRight = 85, cutBottom = 17;
        for (const auto& [font, x, y] :
             {std::tuple{device, kDeviceX, kDeviceY}, std::tuple{soft, kSoftX, kSoftY}}) {
            if (c.clipped) SetDrawAreaRect(x + cutLeft, y + cutTop, x + cutRight, y + cutBottom);
            EXPECT_EQ(DrawTextWithFontHandle(x, y, text, c.colour, font, c.edgeColour, 0), 0);
            SetDrawAreaRect(0, 0, 640, 480);
        }
        const std::vector<std::uint32_t> fromDevice = BackPixels(kDeviceX, kDeviceY);
        const std::vector<std::uint32_t> fromSoft = BackPixels(kSoftX, kSoftY);
        ASSERT_EQ(fromDevice.size(), fromSoft.size());
        int inked = 0, different = 0;
        for (std::size_t i = 0; i < fromSoft.size(); ++i) {
            inked += fromSoft[i] != fromSoft[0];
            different += fromDevice[i] != fromSoft[i];
        }
        EXPECT_GT(inked, c.clipped ? 20 : 100);
        EXPECT_EQ(different, 0);
        DeleteFontHandle(device);
        DeleteFontHandle(soft);
    }
}

INSTANTIATE_TEST_SUITE_P(FontTypes, TextureTextDraws,
                         ::testing::Values(DrawCase{"Plain", 0, -1, 0, 0, 255, 0, 0},
                                           DrawCase{"PlainVertical", 0, -1, 1, 0, 255, 0, 0},
                                           DrawCase{"Edged", 1, 2, 0, 0, 255, 0, 0},
                                           DrawCase{"EdgedVertical", 1, 1, 1, 0, 255, 0, 0},
                                           DrawCase{"Grey", 2, -1, 0, 0, 255, 18, 0},
                                           DrawCase{"GreyVertical", 2, -1, 1, 0, 255, 18, 0},
                                           DrawCase{"EdgedGrey", 3, 1, 0, 0, 255, 40, 6},
                                           DrawCase{"AlphaHalf", 0, -1, 0, MORVEL_BLEND_ALPHA, 128, 3, 0},
                                           DrawCase{"Add", 0, -1, 0, MORVEL_BLEND_ADD, 160, 3, 0},
                                           DrawCase{"Sub", 0, -1, 0, MORVEL_BLEND_SUB, 200, 3, 0},
                                           DrawCase{"GreyAlphaHalf", 2, -1, 0, MORVEL_BLEND_ALPHA, 128, 12,
                                                    0}));

TEST_F(TextureCacheTest, DrawsRestoreTheBlendGraphAndBrightnessAndCheckTheTarget) {
    StartDevice();
    const int font = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
    ASSERT_EQ(GetFontHandleData(font)->TextureCache, 1);
    const int blendGraph = MakeEmptyGraph(64, 64, 0);
    ASSERT_GE(blendGraph, 0);
    ASSERT_EQ(SetBlendGraphState(blendGraph, 10, 20), 0);
    SetDrawBrightnessRGB(200, 150, 100);
    const DrawState& state = GetDrawState();
    const RECT area = state.DrawArea;
    EXPECT_EQ(DrawTextWithFontHandle(600, 10, "AB", MakeColorCode(255, 255, 255), font, 0, 1), 0);
    EXPECT_EQ(state.BlendGraph, blendGraph);
    EXPECT_EQ(state.BlendGraphBorderParam, 10);
    EXPECT_EQ(state.BlendGraphBorderRange, 20);
    EXPECT_EQ(state.DrawBright, 0xC89664u);
    EXPECT_EQ(state.DrawArea.right, area.right);
    EXPECT_EQ(state.DrawArea.bottom, area.bottom);
    SetBlendGraphState(-1, 0, 0);
    // A target the device cannot draw on refuses the text.
    D3D.TargetNotDrawable = 1;
    EXPECT_EQ(G_D3D_DrawText(0, 0, "A", 0, font, 0, 0), -1);
    D3D.TargetNotDrawable = 0;
}

// Something deleting every graph (the program, or a rebuild of the display)
// takes the cache graphs along; the next draw makes them again with an empty
// cache, and the text is drawn as before.
TEST_F(TextureCacheTest, DeletedCacheGraphsAreMadeAgainWithAnEmptyCache) {
    StartDevice();
    for (int type : {0, 3}) {
        SCOPED_TRACE(type);
        const int font = CreateFontToHandle(nullptr, 16, 4, type, -1, 1, 0, -1, -1);
        FontHandleData* data = GetFontHandleData(font);
        ASSERT_EQ(data->TextureCache, 1);
        ClearDrawTarget();
        ASSERT_EQ(DrawTextWithFontHandle(kDeviceX, kDeviceY, "Ag", MakeColorCode(255, 255, 255), font, 0, 0),
                  0);
        const std::vector<std::uint32_t> before = BackPixels(kDeviceX, kDeviceY);
        ASSERT_NE(data->NextEntry, 0);

        DeleteAllGraphHandles(0);
        EXPECT_EQ(data->CacheGraphNeedsCreating, 1);
        ClearDrawTarget();
        ASSERT_EQ(DrawTextWithFontHandle(kDeviceX, kDeviceY, "Ag", MakeColorCode(255, 255, 255), font, 0, 0),
                  0);
        EXPECT_EQ(data->CacheGraphNeedsCreating, 0);
        EXPECT_EQ(IsGraphHandleValid(data->GlyphCacheGraph), 1);
        EXPECT_EQ(data->NextEntry, 2);
        EXPECT_EQ(BackPixels(kDeviceX, kDeviceY), before);
        DeleteFontHandle(font);
    }
}

}  // namespace
