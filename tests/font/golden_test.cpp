// Text drawn by the engine compared, pixel for pixel, with the same text laid
// out here straight from FreeType with the same face file and size: a wrong
// glyph, offset, clip or turn shows as a difference.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "gothic_face.h"

namespace {

// Levels of one picture: 0/1 for 1-bit text, 0 to 16 for grey text.
struct Levels {
    // Row-major: (x, y) is v[y * width + x]; the constructor fills 0, so a pixel no glyph touches
    // reads as no ink.
    int width = 0, height = 0;
    std::vector<int> v;
    Levels(int w, int h) : width(w), height(h), v(static_cast<std::size_t>(w) * h, 0) {}
    // At reads 0 outside the picture, so the neighbour checks of the edged tests need no bounds
    // tests; Ref does no check, and every caller keeps inside.
    int At(int x, int y) const { return x < 0 || y < 0 || x >= width || y >= height ? 0 : v[y * width + x]; }
    int& Ref(int x, int y) { return v[y * width + x]; }
};

// The reference: FreeType at a cell height of `size` pixels (the em scaled
// from the face's Windows ascent and descent), hinted like GDI's glyphs.
class Reference {
public:
    // face_ stays null when the face file does not open; Ok reports that, and each test asserts it
    // first.
    Reference() {
        FT_Init_FreeType(&library_);
        FT_New_Face(library_, GothicFaceFile().c_str(), 0, &face_);
    }
    ~Reference() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    bool Ok() const { return face_ != nullptr; }

    // The text laid out horizontally from (0, 0); edged fonts grow every box
    // by the edge on each side.
    Levels Layout(const std::u32string& text, int size, bool grey, bool bold, int edge, int width,
                  int height) {
        // The em is size × units_per_EM / (usWinAscent + usWinDescent) pixels, in 26.6 units at 72
        // dpi so a point is a pixel: with 1000 units per em and a 1200-unit cell, size 16 gives
        // lround(853.3) = 853, about 13.3 pixels.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        const double cellUnits = os2->usWinAscent + os2->usWinDescent;
        FT_Set_Char_Size(face_, 0, std::lround(size * 64.0 * face_->units_per_EM / cellUnits), 72, 72);
        // The baseline's row: a 960-unit ascent in that cell gives lround(12.8) = 13.
        const int ascent = static_cast<int>(std::lround(size * os2->usWinAscent / cellUnits));
        Levels out(width, height);
        int pen = 0;
        for (char32_t c : text) {
            // Embedded bitmaps are skipped so every glyph comes from its outline, hinted for the
            // render mode below.
            FT_Load_Char(face_, c, FT_LOAD_NO_BITMAP | (grey ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO));
            if (bold) FT_GlyphSlot_Embolden(face_->glyph);
            FT_Render_Glyph(face_->glyph, grey ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
            const FT_Bitmap& b = face_->glyph->bitmap;
            for (unsigned y = 0; y < b.rows; ++y) {
                for (unsigned x = 0; x < b.width; ++x) {
                    const unsigned char* row = b.buffer + static_cast<int>(y) * b.pitch;
                    // Grey coverage 0 to 255 is rounded to 0 to 16: 255 gives 16, 128 gives 8.
                    // Mono bits go from the most significant: x = 10 is bit 5 of byte 1.
                    const int level = grey ? (row[x] * 16 + 127) / 255 : (row[x / 8] >> (7 - x % 8)) & 1;
                    // Each glyph moves right by edge and each advance adds 2 × edge, so every
                    // glyph box gains edge pixels on both sides.
                    const int px = pen + edge + face_->glyph->bitmap_left + static_cast<int>(x);
                    // bitmap_top counts rows above the baseline, so row 0 lands ascent -
                    // bitmap_top rows down.
                    const int py = edge + ascent - face_->glyph->bitmap_top + static_cast<int>(y);
                    // Only ink is written, so a neighbour's blank pixels never erase a glyph;
                    // pixels outside the picture are dropped.
                    if (level && px >= 0 && py >= 0 && px < width && py < height) out.Ref(px, py) = level;
                }
            }
            // advance.x is 26.6, rounded to whole pixels: 554 gives (554 + 32) >> 6 = 9.
            pen += static_cast<int>((face_->glyph->advance.x + 32) >> 6) + 2 * edge;
        }
        return out;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Writes the engine's picture above the reference's when MORVEL_FONT_PNG
// names a directory, for a person to look at.
void SavePicture(const std::string& name, TestImage& engine, const Levels& reference, int maxLevel) {
    const char* dir = std::getenv("MORVEL_FONT_PNG");
    if (dir == nullptr) return;
    const int w = engine.view.Width, h = engine.view.Height;
    // Engine rows 0 to h - 1, then two separator rows left at the 0x40 fill, then reference rows
    // from h + 2.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * (2 * h + 2) * 3, 0x40);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = engine.Get(x, y);
            std::uint8_t* e = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const std::uint32_t a = p >> 24;
            // White with an alpha strictly between 0 and 255 is grey text and is shown as that
            // alpha; opaque white and the edge colour show as their RGB.
            const bool alpha = a != 0 && (p & 0xFFFFFF) == 0xFFFFFF && a != 0xFF;
            e[0] = alpha ? a : p >> 16 & 0xFF, e[1] = alpha ? a : p >> 8 & 0xFF, e[2] = alpha ? a : p & 0xFF;
            std::uint8_t* r = &rgb[(static_cast<std::size_t>(y + h + 2) * w + x) * 3];
            // maxLevel is 1 or 16, so level 8 of 16 shows as 127.
            r[0] = r[1] = r[2] = static_cast<std::uint8_t>(reference.At(x, y) * 255 / maxLevel);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(2 * h + 2);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, (std::string(dir) + "/" + name + ".png").c_str(), 0, rgb.data(), 0,
                            nullptr);
}

// The engine's multibyte string and the same text as code points for FreeType, kept alike
// character for character.
struct GoldenText {
    const char* name;
    const char* sjis;
    std::u32string unicode;
};
const GoldenText kTexts[] = {
    {"ascii", "Morvel 1.0: A-Z, {x}", U"Morvel 1.0: A-Z, {x}"},
    {"kana", "あいうえお　カタカナｶﾀｶﾅ", U"あいうえお　カタカナｶﾀｶﾅ"},
    {"kanji", "日本語の表示と能力", U"日本語の表示と能力"},  // 表, 能: 0x5C trail bytes
};

class Golden : public FontTest {
protected:
    // A pixel counts as text or edge only when it equals one of these exactly.
    static constexpr std::uint32_t kText = 0xFFFFFF, kEdge = 0x0000FF;
    Reference reference;

    // Draws the text in a fresh image and returns it with the font's line.
    int DrawText(TestImage& image, int font, const char* text, int vertical) {
        return RenderFontString(1, 0, 0, 0, 1, 1, text, kText, &image.view, nullptr, 1, font, kEdge, -1,
                                vertical, nullptr);
    }
};

TEST_F(Golden, OneBitTextMatchesFreeType) {
    ASSERT_TRUE(reference.Ok());
    for (int size : {12, 16, 32}) {
        for (const GoldenText& t : kTexts) {
            // Thickness 6 is compared with an emboldened reference, 4 with a plain one.
            for (int thickness : {4, 6}) {
                const int font = CreateFontToHandle(nullptr, size, thickness, 0, -1, -1, 0, -1, -1);
                // Text past the right side is cut from both pictures alike, since Layout drops
                // pixels outside the same bounds.
                TestImage image(size * 16, size + 4, MEMIMG_FORMAT_XRGB32);
                DrawText(image, font, t.sjis, 0);
                const Levels want = reference.Layout(t.unicode, size, false, thickness >= 6, 0,
                                                     image.view.Width, image.view.Height);
                int differ = 0, ink = 0;
                for (int y = 0; y < image.view.Height; ++y) {
                    for (int x = 0; x < image.view.Width; ++x) {
                        // Counted so a blank reference cannot pass by matching a blank image.
                        ink += want.At(x, y);
                        // A pixel differs when exactly one side has ink; engine ink is exactly
                        // kText.
                        differ += (image.Get(x, y) == kText) != (want.At(x, y) == 1);
                    }
                }
                EXPECT_GT(ink, 20) << t.name << " " << size;
                EXPECT_EQ(differ, 0) << t.name << " at " << size << ", thickness " << thickness;
                SavePicture(std::string("mono_") + t.name + "_" + std::to_string(size) + "_" +
                                std::to_string(thickness),
                            image, want, 1);
                DeleteFontHandle(font);
            }
        }
    }
}

TEST_F(Golden, GreyTextMatchesFreeType) {
    ASSERT_TRUE(reference.Ok());
    for (int size : {12, 16, 32}) {
        for (const GoldenText& t : kTexts) {
            const int font = CreateFontToHandle(nullptr, size, 4, 2, -1, -1, 0, -1, -1);
            TestImage image(size * 16, size + 4, MEMIMG_FORMAT_XRGB32);
            DrawText(image, font, t.sjis, 0);
            const Levels want =
                reference.Layout(t.unicode, size, true, false, 0, image.view.Width, image.view.Height);
            int differ = 0;
            for (int y = 0; y < image.view.Height; ++y) {
                for (int x = 0; x < image.view.Width; ++x) {
                    const int level = want.At(x, y);
                    // Levels 0 and 1 expect nothing; level L from 2 expects white with alpha (L -
                    // 1) × 16 in the top byte: level 16 gives 0xF0FFFFFF, level 2 gives
                    // 0x10FFFFFF.
                    const std::uint32_t expected =
                        level >= 2 ? kText | static_cast<std::uint32_t>(level - 1) * 16 << 24 : 0;
                    differ += image.Get(x, y) != expected;
                }
            }
            EXPECT_EQ(differ, 0) << t.name << " at " << size;
            SavePicture(std::string("grey_") + t.name + "_" + std::to_string(size), image, want, 16);
            DeleteFontHandle(font);
        }
    }
}

TEST_F(Golden, EdgedTextIsTheGlyphInsideItsPlus) {
    ASSERT_TRUE(reference.Ok());
    for (int size : {12, 16, 32}) {
        for (const GoldenText& t : kTexts) {
            const int font = CreateFontToHandle(nullptr, size, 4, 1, -1, 1, 0, -1, -1);
            TestImage image(size * 18, size + 6, MEMIMG_FORMAT_XRGB32);
            DrawText(image, font, t.sjis, 0);
            const Levels ink =
                reference.Layout(t.unicode, size, false, false, 1, image.view.Width, image.view.Height);
            int differ = 0;
            for (int y = 0; y < image.view.Height; ++y) {
                for (int x = 0; x < image.view.Width; ++x) {
                    const bool inked = ink.At(x, y);
                    // Glyph pixels must be text; pixels with ink directly left, right, above or
                    // below must be edge; the rest stay 0. Diagonal ink alone makes no edge.
                    const bool near =
                        ink.At(x - 1, y) || ink.At(x + 1, y) || ink.At(x, y - 1) || ink.At(x, y + 1);
                    const std::uint32_t expected = inked ? kText : near ? kEdge : 0;
                    differ += image.Get(x, y) != expected;
                }
            }
            EXPECT_EQ(differ, 0) << t.name << " at " << size;
            SavePicture(std::string("edge_") + t.name + "_" + std::to_string(size), image, ink, 1);
            DeleteFontHandle(font);
        }
    }
}

TEST_F(Golden, EdgedGreyTextKeepsFullCoverageAndStaysNearTheGlyph) {
    ASSERT_TRUE(reference.Ok());
    const int size = 16, edge = 2;
    for (const GoldenText& t : kTexts) {
        const int font = CreateFontToHandle(nullptr, size, 4, 3, -1, edge, 0, -1, -1);
        TestImage image(size * 20, size + 8, MEMIMG_FORMAT_XRGB32);
        DrawText(image, font, t.sjis, 0);
        const Levels levels =
            reference.Layout(t.unicode, size, true, false, edge, image.view.Width, image.view.Height);
        int wrong = 0;
        for (int y = 0; y < image.view.Height; ++y) {
            for (int x = 0; x < image.view.Width; ++x) {
                // near: any pixel of level 2 or more within the 5 × 5 square centred on (x, y).
                bool near = false;
                for (int dy = -edge; dy <= edge; ++dy)
                    for (int dx = -edge; dx <= edge; ++dx) near |= levels.At(x + dx, y + dy) >= 2;
                const std::uint32_t p = image.Get(x, y);
                // Full coverage must be opaque text; partly covered pixels near the glyph go
                // unchecked.
                if (levels.At(x, y) == 16) wrong += p != (kText | 0xFF000000u);
                // Far from all coverage nothing may be drawn, edge included.
                if (!near) wrong += p != 0;
            }
        }
        EXPECT_EQ(wrong, 0) << t.name;
        SavePicture(std::string("edgegrey_") + t.name, image, levels, 16);
        DeleteFontHandle(font);
    }
}

// Vertical text is the horizontal line turned a quarter clockwise: the pixel
// at (x, y) of the line lands at (line height - 1 - y, x) of the column.
TEST_F(Golden, VerticalTextIsTheLineTurned) {
    ASSERT_TRUE(reference.Ok());
    for (int size : {12, 16, 32}) {
        for (const GoldenText& t : kTexts) {
            const int font = CreateFontToHandle(nullptr, size, 4, 0, -1, -1, 0, -1, -1);
            // The column's width is one line: the font's LineHeight.
            const int line = GetFontHandleData(font)->LineHeight;
            TestImage image(line, size * 16, MEMIMG_FORMAT_XRGB32);
            DrawText(image, font, t.sjis, 1);
            const Levels flat = reference.Layout(t.unicode, size, false, false, 0, size * 16, line);
            Levels turned(line, size * 16);
            for (int y = 0; y < line; ++y)
                for (int x = 0; x < size * 16; ++x) turned.Ref(line - 1 - y, x) = flat.At(x, y);
            int differ = 0;
            for (int y = 0; y < image.view.Height; ++y)
                for (int x = 0; x < image.view.Width; ++x)
                    differ += (image.Get(x, y) == kText) != (turned.At(x, y) == 1);
            EXPECT_EQ(differ, 0) << t.name << " at " << size;
            SavePicture(std::string("vertical_") + t.name + "_" + std::to_string(size), image, turned, 1);
            DeleteFontHandle(font);
        }
    }
}

}  // namespace
