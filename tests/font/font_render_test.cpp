/*
 * Tests for measuring and drawing strings through RenderFontString, the glyph writer helpers,
 * working colours and the draw-text front end. The helpers plant made-up glyph metrics over fully
 * inked cells in a font's software cache. They draw strings into test images with the whole image
 * as the default clip and find the box of pixels that differ from the background, so tests can
 * compare exact rectangles and colours. The TextFrontEnd fixture binds a 64 by 32 image as the
 * software screen, so front-end calls draw into it. Some tests change the global brightness, blend
 * state or palette and set them back before ending.
 */
#include <algorithm>
#include <array>
#include <set>

#include "font/glyph_writers.h"
#include "font_fixture.h"

namespace {

using TextRender = FontTest;

// Reads one character record from the start of text, the key GetGlyphEntry uses to find that
// character's cache entry.
FontCharRecord Char(const char* text) {
    FontCharRecord c;
    ReadFontChar(text, 1, &c);
    return c;
}

// Gives a cached character a made-up box whose whole cell is ink.
GlyphCacheEntry* FakeGlyph(int font, const char* text, int originX, int originYOffset, int width, int height,
                           int advance) {
    FontHandleData* f = GetFontHandleData(font);
    // GetGlyphEntry returns the character's entry, which already owns a cell; only its metrics are
    // replaced below, so results do not depend on the real outline.
    GlyphCacheEntry* e = GetGlyphEntry(f, Char(text));
    e->OriginX = static_cast<std::int16_t>(originX);
    e->OriginYOffset = static_cast<std::int16_t>(originYOffset);
    e->BoxWidth = static_cast<std::int16_t>(width);
    e->BoxHeight = static_cast<std::int16_t>(height);
    e->Advance = static_cast<std::int16_t>(advance);
    // The cell's rows start at CellTop times the pitch, and the cell spans CellSize rows. Filling
    // every byte with 0xFF sets every pixel in a one-bit cache and reads as coverage 15 in grey
    // caches, so any pixel drawn outside the box would show.
    std::memset(f->SoftCache + static_cast<std::size_t>(CellTop(f, e->Cell)) * f->SoftCachePitch, 0xFF,
                static_cast<std::size_t>(f->CellSize) * f->SoftCachePitch);
    return e;
}

RECT Touched(TestImage& image, std::uint32_t background) {
    // Starts inverted so the first differing pixel sets all four sides; if none differ, right
    // stays -1, which tests read as nothing drawn.
    RECT r = {1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < image.view.Height; ++y)
        for (int x = 0; x < image.view.Width; ++x)
            if (image.Get(x, y) != background) {
                r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
                // Right and bottom are exclusive, one past the last differing pixel.
                r.right = std::max<LONG>(r.right, x + 1), r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

// Draws with the draw flag set and scale 1. The length argument is -1, meaning the whole string.
// Returns the total advance.
int Draw(int font, TestImage& image, int x, int y, const char* text, std::uint32_t colour,
         const RECT* clip = nullptr, int vertical = 0, int transparent = 1, std::uint32_t edge = 0) {
    const RECT all = {0, 0, image.view.Width, image.view.Height};
    return RenderFontString(1, x, y, 0, 1.0, 1.0, text, colour, &image.view, clip ? clip : &all, transparent,
                            font, edge, -1, vertical, nullptr);
}

TEST_F(TextRender, MeasuringAddsAdvancesAndSpacing) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    FakeGlyph(font, "A", 0, 0, 4, 4, 8);
    FakeGlyph(font, "B", 0, 0, 4, 4, 9);
    SetFontExtraSpacingToHandle(1, font);
    // Horizontal measuring reports width then line height; vertical swaps the two.
    const int line = GetFontHandleData(font)->LineHeight;
    int size[2] = {};
    // Extra spacing 1 follows each character: A gives 8 + 1 and B gives 9 + 1, so 19.
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, "AB", 0, nullptr, nullptr, 1, font, 0, -1, 0, size), 19);
    EXPECT_EQ(size[0], 19);
    EXPECT_EQ(size[1], line);
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, "AB", 0, nullptr, nullptr, 1, font, 0, -1, 1, size), 19);
    EXPECT_EQ(size[0], line);
    EXPECT_EQ(size[1], 19);
    // Scales belong to texture caches; the software cache measures 1:1.
    EXPECT_EQ(RenderFontString(0, 0, 0, 1, 2.0, 2.0, "AB", 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr),
              19);
    // A length limit of one byte counts only A: 8 + 1 = 9.
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, "AB", 0, nullptr, nullptr, 1, font, 0, 1, 0, nullptr), 9);
    // Empty and null text both measure 0, while the invalid handle -1 below returns -1.
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, "", 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr), 0);
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr),
              0);
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, "AB", 0, nullptr, nullptr, 1, -1, 0, -1, 0, nullptr), -1);
}

TEST_F(TextRender, ALengthEndingInsideACharacterTakesItWhole) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    FakeGlyph(font, "a", 0, 0, 1, 1, 5);
    FakeGlyph(font, "b", 0, 0, 1, 1, 6);
    FakeGlyph(font, sjis::kHyouji, 0, 0, 1, 1, 14);
    // The third character is two bytes, so a limit of 3 ends inside it.
    const std::string text = std::string("ab") + sjis::kHyouji;
    // The split character is still counted whole: 5 + 6 + 14 = 25.
    EXPECT_EQ(
        RenderFontString(0, 0, 0, 0, 1, 1, text.c_str(), 0, nullptr, nullptr, 1, font, 0, 3, 0, nullptr), 25);
}

TEST_F(TextRender, SpacesAdvanceWithoutDrawing) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    TestImage image(100, 20, MEMIMG_FORMAT_XRGB32);
    const std::string spaces = std::string("  ") + sjis::kIdeographicSpace;
    const int advance = Draw(font, image, 0, 0, spaces.c_str(), 0xFFFFFF);
    // These are the font's own advances at size 16: 8 for each ASCII space and 15 for the
    // ideographic space. Nothing is inked.
    EXPECT_EQ(advance, 8 + 8 + 15);
    EXPECT_EQ(Touched(image, 0).right, -1);
}

TEST_F(TextRender, VerticalTextTurnsEachBoxIntoItsColumn) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_EQ(GetFontHandleData(font)->LineHeight, 16);
    FakeGlyph(font, "A", 3, 2, 6, 10, 12);
    TestImage image(200, 100, MEMIMG_FORMAT_XRGB32);
    // Each vertical character moves down by its advance, so two As return 2 x 12 = 24.
    EXPECT_EQ(Draw(font, image, 100, 20, "AA", 0xFFFFFF, nullptr, 1), 24);
    const RECT r = Touched(image, 0);
    // Box row r lands on column x + 16 - 2 - 1 - r, so rows 0 to 9 cover columns 113 down to 104.
    EXPECT_EQ(r.left, 104);
    EXPECT_EQ(r.right, 114);  // columns 104 to 113
    EXPECT_EQ(r.top, 23);     // y + origin x
    // The second A starts 12 lower, and its box spans origin 3 plus width 6.
    EXPECT_EQ(r.bottom, 20 + 12 + 3 + 6);
}

TEST_F(TextRender, VerticalTopRowBecomesTheRightmostColumn) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    GlyphCacheEntry* e = FakeGlyph(font, "A", 0, 0, 3, 2, 4);
    FontHandleData* f = GetFontHandleData(font);
    // In the one-bit cache, the cell's first byte holds the leftmost eight pixels of the box's top
    // row, most significant bit first.
    std::uint8_t* cell = f->SoftCache + static_cast<std::size_t>(CellTop(f, e->Cell)) * f->SoftCachePitch;
    // Clears the whole cell so only the single bit set next can draw.
    std::memset(cell, 0, static_cast<std::size_t>(f->CellSize) * f->SoftCachePitch);
    cell[0] = 0x80;  // the box's top-left pixel only
    TestImage image(40, 40, MEMIMG_FORMAT_XRGB32);
    Draw(font, image, 0, 0, "A", 0xFFFFFF, nullptr, 1);
    const RECT r = Touched(image, 0);
    EXPECT_EQ(r.left, 16 - 0 - 2 + 1);  // the rightmost of the box's two columns
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 1);
    EXPECT_EQ(r.bottom - r.top, 1);
}

TEST_F(TextRender, ClippingCutsTheBoxAndReadsNothingOutsideIt) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    FakeGlyph(font, "A", 1, 2, 8, 10, 9);  // the whole cell is ink: only the box may show
    struct Case {
        RECT clip;
        RECT want;
    };
    // Drawing at (10, 5) puts the box at x 11 to 18 and y 7 to 16, from origins 1 and 2 and the 8
    // by 10 size. A clip starting at x 19 misses the box, so nothing may be drawn.
    const Case cases[] = {
        {{0, 0, 100, 100}, {11, 7, 19, 17}},   // whole box
        {{15, 0, 100, 100}, {15, 7, 19, 17}},  // cut on the left
        {{0, 10, 13, 12}, {11, 10, 13, 12}},   // cut on three sides
        {{19, 0, 100, 100}, {1 << 30, 1 << 30, -1, -1}},
        {{-50, -50, 500, 500}, {11, 7, 19, 17}},  // a clip beyond the image is cut to it
    };
    for (const Case& c : cases) {
        TestImage image(40, 30, MEMIMG_FORMAT_XRGB32);
        Draw(font, image, 10, 5, "A", 0x123456, &c.clip);
        const RECT r = Touched(image, 0);
        EXPECT_EQ(r.left, c.want.left) << c.clip.left;
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
        // Colour is checked only when something was drawn; otherwise right is -1.
        if (r.right > 0) {
            EXPECT_EQ(image.Get(r.left, r.top), 0x123456u);
        }
    }
    // Far off the image in every direction: nothing is written.
    TestImage image(40, 30, MEMIMG_FORMAT_XRGB32);
    // Positions far off every side, some near the int limits, with four characters so advances add
    // up; none may reach the image.
    for (int x : {-100000, 2000000000, -2000000000})
        for (int y : {-100000, 2000000000, -2000000000}) Draw(font, image, x, y, "AAAA", 0xFFFFFF);
    EXPECT_EQ(Touched(image, 0).right, -1);
}

TEST_F(TextRender, OpaqueDrawsClearTheBoxWhereThereIsNoInk) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    GlyphCacheEntry* e = FakeGlyph(font, "A", 0, 0, 4, 1, 4);
    FontHandleData* f = GetFontHandleData(font);
    // Row 0 of the box reads 1 0 1 0 from the top bits.
    f->SoftCache[static_cast<std::size_t>(CellTop(f, e->Cell)) * f->SoftCachePitch] = 0xA0;  // 1 0 1 0
    TestImage image(8, 2, MEMIMG_FORMAT_XRGB32);
    image.Fill(0x777777);
    // The final 0 turns transparency off, so box pixels without ink are written as 0 instead of
    // being left alone.
    Draw(font, image, 0, 0, "A", 0xFFFFFF, nullptr, 0, 0);
    EXPECT_EQ(image.Get(0, 0), 0xFFFFFFu);
    EXPECT_EQ(image.Get(1, 0), 0u);
    EXPECT_EQ(image.Get(2, 0), 0xFFFFFFu);
    EXPECT_EQ(image.Get(3, 0), 0u);
    EXPECT_EQ(image.Get(4, 0), 0x777777u) << "outside the box";
}

TEST_F(FontTest, WorkingColoursScaleByBrightnessAndLoseBlacksBits) {
    struct Case {
        int bits;
        std::uint32_t colour, edge;
        int red, green, blue;  // draw brightness
        std::uint32_t text, edgeWant;
    };
    // With brightness 0x80, 0xFF, 0x00, red 0x12 becomes 0x09, green keeps 0x34 and blue is
    // dropped, giving 0x093400; the blue-only edge becomes 0. The 32-bit text loses its top byte.
    // In 16-bit mode, zero red brightness clears the red bits of 0xFFFF, leaving 0x07FF.
    const Case cases[] = {
        {32, 0xFF123456, 0x00FFFFFF, 255, 255, 255, 0x123456, 0xFFFFFF},
        {32, 0x00123456, 0x0000FF, 0x80, 0xFF, 0x00, 0x093400, 0},
        {16, 0xFFFF, 0xF800, 255, 255, 255, 0xFFFF, 0xF800},
        {16, 0xFFFF, 0xF800, 0, 255, 255, 0x07FF, 0},
        // A grey ramp palette: white keeps the index, half brightness finds
        // the entry of the halved grey.
        {8, 0x2A, 0x10, 255, 255, 255, 0x2A, 0x10},
        {8, 0x2A, 0x10, 128, 128, 128, 0x15, 0x08},
    };
    // The palette is global screen state, so it is saved here and copied back at the end.
    const auto keptPalette = std::to_array(Screen.PaletteEntries);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<BYTE>(i);
        // A grey ramp makes each index equal its grey level, so 0x2A at half brightness maps to
        // index 0x15.
        Screen.PaletteEntries[i] = PALETTEENTRY{v, v, v, 0};
    }
    for (const Case& c : cases) {
        // Each case sets the screen depth first, since working colours are built for the current
        // mode.
        UseSoftwareScreenMode(640, 480, c.bits);
        SetDrawBrightnessRGB(c.red, c.green, c.blue);
        const TextWorkingColours got = MakeTextWorkingColours(c.colour, c.edge);
        EXPECT_EQ(got.Text, c.text) << c.bits << " " << std::hex << c.colour;
        EXPECT_EQ(got.Edge, c.edgeWant) << c.bits << " " << std::hex << c.edge;
    }
    std::copy(keptPalette.begin(), keptPalette.end(), Screen.PaletteEntries);
    SetDrawBrightnessRGB(255, 255, 255);
}

TEST(GlyphWriters, PixelValuesByTypeAndDepth) {
    using glyph_writers::PixelFor;
    std::uint32_t v = 0;
    const std::uint32_t text = 0xFF0000, edge = 0x0000FF;
    // In type 1, value 2 is an edge pixel; the cache tests below show edge pixels stored as 2 and
    // ink as 1.
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth32, 1>(2, text, 0xAA0000FF, &v)));
    EXPECT_EQ(v, 0x0000FFu) << "the edge's low 24 bits";
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth32, 2>(7, text, edge, &v)));
    // Grey coverage 7 becomes alpha 7 x 16 = 0x70 in the top byte, over the text colour.
    EXPECT_EQ(v, 0x70FF0000u);
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth16Alpha, 2>(15, 0xF800, 0, &v)));
    // With 16-bit alpha, the colour stays in the low 16 bits and alpha 15 x 16 = 0xF0 sits in bits
    // 16 to 23.
    EXPECT_EQ(v, 0x00F0F800u);
    // Zero coverage returns false, so the caller writes nothing for that pixel.
    EXPECT_FALSE((PixelFor<GlyphTarget::Depth32, 2>(0, text, edge, &v)));
    // Edged grey: full character, edge alone, nothing, and a mix.
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth32, 3>(0x3F, text, edge, &v)));
    // Character nibble 15 gives the text colour at full alpha.
    EXPECT_EQ(v, 0xFFFF0000u);
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth32, 3>(0x50, text, edge, &v)));
    // An edge nibble of 5 alone gives the edge colour at alpha 0x50.
    EXPECT_EQ(v, 0x500000FFu);
    EXPECT_FALSE((PixelFor<GlyphTarget::Depth32, 3>(0x00, text, edge, &v)));
    // g 5, e 10: alpha 10 x 10 + 80 = 180, t = 4096 x 5 / 180 = 113; red
    // 0 + 255 x 113 / 256 = 112, blue 255 + floor(-255 x 113 / 256) = 142.
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth32, 3>(0xA5, text, edge, &v)));
    EXPECT_EQ(v, 0xB470008Eu);
    EXPECT_TRUE((PixelFor<GlyphTarget::Depth16Alpha, 3>(0xA5, 0xF800, 0x001F, &v)));
    EXPECT_EQ(v, (180u << 16) | (13u << 11) | 17u);  // 31 x 113 / 256 = 13; 31 - 14 = 17
    // Null is returned for these two target and type combinations with these flags, and a writer
    // for the 8-bit one-bit case.
    EXPECT_EQ(glyph_writers::SelectWriter(GlyphTarget::Depth16, 2, false, true), nullptr);
    EXPECT_EQ(glyph_writers::SelectWriter(GlyphTarget::Depth8, 3, false, true), nullptr);
    EXPECT_NE(glyph_writers::SelectWriter(GlyphTarget::Depth8, 1, true, false), nullptr);
}

TEST_F(TextRender, EveryDepthGetsItsPixelWidth) {
    struct Case {
        int format;
        bool palette, alpha;
        int type;
        std::uint32_t colour, want;
    };
    const Case cases[] = {
        {MEMIMG_FORMAT_XRGB32, false, false, 0, 0x123456, 0x123456},
        {MEMIMG_FORMAT_RGB565, false, false, 0, 0xF81F, 0xF81F},
        {MEMIMG_FORMAT_RGB565, false, true, 2, 0xF81F, 0xF0F81F},
        {MEMIMG_FORMAT_RGB565, true, false, 0, 0x2A, 0x2A},
    };
    for (const Case& c : cases) {
        // Palette images run in 8-bit mode, XRGB32 in 32-bit and the rest in 16-bit, matching the
        // working colour to the image format.
        UseSoftwareScreenMode(640, 480, c.palette ? 8 : c.format == MEMIMG_FORMAT_XRGB32 ? 32 : 16);
        const int font = CreateFontToHandle(nullptr, 16, 4, c.type, -1, -1, 0, -1, -1);
        FakeGlyph(font, "A", 0, 0, 2, 2, 3);
        TestImage image(4, 4, c.format, c.palette, c.alpha);
        // Palette images get background index 0x11, so untouched pixels are distinct from drawn
        // ones.
        image.Fill(c.palette ? 0x11 : 0);
        Draw(font, image, 1, 1, "A", c.colour);
        // Grey cells filled with 0xFF read as coverage 15 (the high nibble
        // is an edge that plain grey fonts ignore).
        EXPECT_EQ(image.Get(1, 1), c.want) << c.format;
        // The corners lie outside the 2 by 2 box at (1, 1), so they keep the fill.
        EXPECT_EQ(image.Get(0, 0), c.palette ? 0x11u : 0u);
        EXPECT_EQ(image.Get(3, 3), c.palette ? 0x11u : 0u);
        DeleteFontHandle(font);
    }
}

TEST_F(TextRender, LongTextsAreDrawnWhole) {
    const int font = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    std::string text;
    // 600 characters is more than one 256-character caching batch, and each letter advances 6 at
    // size 12.
    for (int i = 0; i < 600; ++i) text += static_cast<char>('A' + i % 26);
    TestImage image(600 * 6 + 10, 14, MEMIMG_FORMAT_XRGB32);
    EXPECT_EQ(Draw(font, image, 0, 0, text.c_str(), 0xFFFFFF), 600 * 6);
    EXPECT_GE(Touched(image, 0).right, 599 * 6) << "the last character is there";
}

class TextFrontEnd : public FontTest {
protected:
    // The base SetUp runs first, then the member image is bound as the software screen; the member
    // is initialised before SetUp runs.
    void SetUp() override {
        FontTest::SetUp();
        UseSoftwareScreen(&screen.view);
    }
    TestImage screen{64, 32, MEMIMG_FORMAT_XRGB32};
};

TEST_F(TextFrontEnd, ChecksItsArguments) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "", 0xFFFFFF, font, 0, 0), 0);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, nullptr, 0xFFFFFF, font, 0, 0), 0);
    // An invalid handle returns -1 and writes the handle error line to the log.
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "A", 0xFFFFFF, font + 1, 0, 0), -1);
    EXPECT_NE(LogLines().find("フォントハンドル値が異常です\r\n"), std::string::npos);
    // A draw area 0 wide is checked before the handle, so the same bad handle now returns 0.
    SetDrawAreaWithin(5, 5, 5, 20, 64, 32);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "A", 0xFFFFFF, font + 1, 0, 0), 0) << "empty area first";
    SetDrawAreaWithin(0, 0, 64, 32, 64, 32);
    // With no screen bound, the draw fails with -1.
    UseSoftwareScreen(nullptr);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "A", 0xFFFFFF, font, 0, 0), -1) << "no screen to draw on";
}

TEST_F(TextFrontEnd, DrawsIntoTheAreaOnly) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    // The area is 12 wide, much narrower than four Ms at size 16.
    SetDrawAreaWithin(0, 0, 12, 32, 64, 32);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "MMMM", 0xFFFFFF, font, 0, 0), 0);
    const RECT r = Touched(screen, 0);
    EXPECT_GT(r.right, 0);
    EXPECT_LE(r.right, 12);
}

TEST_F(TextFrontEnd, BlendModesGoThroughTheCacheScreen) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    screen.Fill(0x000000);
    // Half alpha blend; the state is reset right after so later draws are unaffected.
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
    EXPECT_EQ(DrawTextWithFontHandle(2, 2, "I", 0xFFFFFF, font, 0, 0), 0);
    SetDrawBlendState(MORVEL_BLEND_NONE, 255);
    std::uint32_t brightest = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) brightest = std::max(brightest, screen.Get(x, y) & 0xFF);
    EXPECT_GT(brightest, 0x60u);
    EXPECT_LT(brightest, 0xA0u) << "white at half strength";
    // After drawing, the front end has restored the draw area and brightness it changed.
    EXPECT_EQ(GetDrawState().DrawArea.right, 640) << "area put back";
    EXPECT_EQ(GetDrawState().DrawBright, 0xFFFFFFu);
}

TEST_F(TextFrontEnd, AntialiasedTextBlendsByCoverage) {
    // Font type 2 is antialiased grey, at size 32 so "O" has many edge pixels.
    const int font = CreateFontToHandle(nullptr, 32, 4, 2, -1, -1, 0, -1, -1);
    screen.Fill(0x000000);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "O", 0xFFFFFF, font, 0, 0), 0);
    std::set<std::uint32_t> blues;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) blues.insert(screen.Get(x, y) & 0xFF);
    EXPECT_TRUE(blues.count(0));
    EXPECT_GE(*blues.rbegin(), 0xE0u) << "full-coverage pixels";
    EXPECT_GT(blues.size(), 3u) << "and partial ones between";
}

TEST_F(TextFrontEnd, BrightnessScalesTextAndEdge) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 1, -1, 1, 0, -1, -1);
    screen.Fill(0x111111);
    SetDrawBrightnessRGB(128, 255, 0);
    EXPECT_EQ(DrawTextWithFontHandle(0, 0, "H", 0xFFFFFF, font, 0x0000FF, 0), 0);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) colours.insert(screen.Get(x, y));
    // Brightness 128, 255, 0 turns white into 0x80FF00 and the blue edge into black. Only the
    // background, text and edge colours appear.
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0x111111, 0x80FF00, 0x000000}))
        << "the blue edge x 0 is black";
    screen.Fill(0);
    SetDrawBrightnessRGB(255, 255, 255);
    DrawTextWithFontHandle(0, 0, "H", 0xFF0000, font, 0x00FF00, 0);
    colours.clear();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) colours.insert(screen.Get(x, y));
    // At full brightness, the red text and green edge are written exactly, without mixing.
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0, 0xFF0000, 0x00FF00}));
}

TEST_F(TextFrontEnd, StandardFontAndFormattedText) {
    EXPECT_EQ(DrawTextWithStandardFont(0, 0, "Hi", 0xFFFFFF, 0), 0);
    EXPECT_GT(Touched(screen, 0).right, 0);
    TestImage before(64, 32, MEMIMG_FORMAT_XRGB32);
    // Keeps the standard-font picture so the formatted call can be compared pixel for pixel.
    std::memcpy(before.pixels.data(), screen.pixels.data(), screen.pixels.size());
    screen.Fill(0);
    EXPECT_EQ(DrawFormattedText(0, 0, 0xFFFFFF, "%s", "Hi"), 0);
    EXPECT_EQ(screen.pixels, before.pixels);
}

}  // namespace
