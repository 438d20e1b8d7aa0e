/*
 * Checks the GDI font layer: fonts made with CreateFontA are selected into memory DCs, and the
 * tests read back text metrics and glyph bitmaps from GetGlyphOutlineA. SelectedFont owns one font
 * and its DC, and restores the DC's previous object before deleting either. Glyph fetches a bitmap
 * with a size call followed by a fill call, and InkedPixels counts set pixels in either bitmap
 * format. The cases cover cell and em heights, face choice, row padding, advances for half- and
 * full-width codes, refused codes and arguments, selection and deletion, and synthesised bold and
 * italic.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/win32.h"
#include "platform/window/gdi_basic.h"
#include "platform/window/wingdi_font.h"

namespace {

// Each MAT2 entry is a FIXED with the fraction first, so {0, 1} is 1.0 and this matrix is the
// identity; the doubling matrix further down is refused.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A memory DC with one font selected; both go when it does.
class SelectedFont {
public:
    // Every font asks for SHIFTJIS_CHARSET, fixed pitch and non-antialiased quality; only height,
    // weight, italic and face vary between tests.
    SelectedFont(int height, int weight = FW_NORMAL, DWORD italic = 0, const char* face = "")
        : font_(CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face)),
          dc_(CreateCompatibleDC(nullptr)),
          old_(SelectObject(dc_, font_)) {}
    // The old object goes back into the DC first, because a font that is still selected cannot be
    // deleted, as the selection test shows.
    ~SelectedFont() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(font_);
    }
    HDC dc() const { return dc_; }
    HFONT font() const { return font_; }
    TEXTMETRICA Metrics() const {
        TEXTMETRICA tm{};
        EXPECT_TRUE(GetTextMetricsA(dc_, &tm));
        return tm;
    }
    // The glyph's bitmap as GDI hands it out, and its metrics.
    std::vector<unsigned char> Glyph(UINT code, UINT format, GLYPHMETRICS* gm) const {
        // A zero size with a null buffer asks only for the size and fills gm; the second call then
        // copies exactly that many bytes.
        const DWORD size = GetGlyphOutlineA(dc_, code, format, gm, 0, nullptr, &kIdentity);
        EXPECT_NE(size, GDI_ERROR) << std::hex << code;
        // On error an empty vector comes back, which InkedPixels counts as no ink.
        std::vector<unsigned char> bits(size == GDI_ERROR ? 0 : size);
        if (!bits.empty()) {
            EXPECT_EQ(GetGlyphOutlineA(dc_, code, format, gm, size, bits.data(), &kIdentity), size);
        }
        return bits;
    }

private:
    HFONT font_;
    HDC dc_;
    HGDIOBJ old_;
};

// Rows are taken as equal slices of the buffer, padding included. For GGO_BITMAP each pixel is one
// bit, most significant first, so x = 9 sits in byte 1, bit 6. For GGO_GRAY4_BITMAP each pixel is
// one byte and any non-zero level counts.
int InkedPixels(const std::vector<unsigned char>& bits, const GLYPHMETRICS& gm, UINT format) {
    if (bits.empty()) return 0;
    const std::size_t pitch = bits.size() / gm.gmBlackBoxY;
    int count = 0;
    for (UINT y = 0; y < gm.gmBlackBoxY; ++y)
        for (UINT x = 0; x < gm.gmBlackBoxX; ++x)
            count +=
                format == GGO_BITMAP ? (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1 : bits[y * pitch + x] > 0;
    return count;
}

// The system reports code page 932, the Shift-JIS code page.
TEST(GdiFont, OemCodePageIsShiftJis) { EXPECT_EQ(GetOEMCP(), 932u); }

TEST(GdiFont, MetricsFollowTheRequestedCellHeight) {
    for (int height : {12, 16, 32}) {
        SelectedFont f(height);
        ASSERT_NE(f.font(), nullptr);
        const TEXTMETRICA tm = f.Metrics();
        // A positive height is the cell height: it equals tmHeight and splits between ascent and
        // descent. For 16, the widest character must be between 12 and 17 pixels.
        EXPECT_EQ(tm.tmHeight, height);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
        EXPECT_GT(tm.tmAscent, tm.tmDescent);
        EXPECT_GE(tm.tmMaxCharWidth, height * 3 / 4) << "a full-width character fits the cell";
        EXPECT_LE(tm.tmMaxCharWidth, height + 1);
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    }
}

TEST(GdiFont, NegativeHeightIsTheEm) {
    // A negative height asks for the em, so the cell is at least 30 pixels, and the widest
    // character matches that of a 32-pixel cell.
    SelectedFont em(-30), cell(32);
    EXPECT_GE(em.Metrics().tmHeight, 30);
    EXPECT_EQ(em.Metrics().tmMaxCharWidth, cell.Metrics().tmMaxCharWidth);
}

TEST(GdiFont, MsGothicAndTheDefaultFaceAreOneFace) {
    // An empty face, the named face and a null face must all render the same bitmap.
    SelectedFont byDefault(16), byName(16, FW_NORMAL, 0, "ＭＳ ゴシック"), unknown(16, FW_NORMAL, 0, nullptr);
    GLYPHMETRICS a{}, b{}, c{};
    EXPECT_EQ(byDefault.Glyph(0x955C, GGO_BITMAP, &a), byName.Glyph(0x955C, GGO_BITMAP, &b));
    EXPECT_EQ(byDefault.Glyph(0x955C, GGO_BITMAP, &a), unknown.Glyph(0x955C, GGO_BITMAP, &c));
}

// fullWidth picks the advance the bitmap test expects for code.
struct GlyphCase {
    UINT code;
    bool fullWidth;
};
const GlyphCase kGlyphs[] = {
    {'A', false},   {'g', false},   {0x5C, false},   // the backslash stays one byte
    {0xB1, false},                                   // half-width katakana
    {0x82A0, true}, {0x955C, true}, {0x8EA6, true},  // あ, 表 (0x5C trail byte), 示
};

TEST(GdiFont, BitmapsHaveTheirBoxAndPaddedRows) {
    SelectedFont f(16);
    const TEXTMETRICA tm = f.Metrics();
    for (const GlyphCase& g : kGlyphs) {
        for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP}) {
            GLYPHMETRICS gm{};
            const std::vector<unsigned char> bits = f.Glyph(g.code, format, &gm);
            const UINT rowBytes =
                format == GGO_BITMAP ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) / 4 * 4;
            EXPECT_EQ(bits.size(), rowBytes * gm.gmBlackBoxY) << std::hex << g.code;
            EXPECT_GT(InkedPixels(bits, gm, format), 0);
            // Full-width codes advance by tmMaxCharWidth and half-width ones by half of it rounded
            // up, which is 9 for a width of 17.
            EXPECT_EQ(gm.gmCellIncX, g.fullWidth ? tm.tmMaxCharWidth : (tm.tmMaxCharWidth + 1) / 2);
            // The ink stays within the cell: no higher than the ascent above the baseline and no
            // deeper than the descent below it.
            EXPECT_LE(gm.gmptGlyphOrigin.y, tm.tmAscent);
            EXPECT_LE(static_cast<LONG>(gm.gmBlackBoxY) - gm.gmptGlyphOrigin.y, tm.tmDescent);
            if (format == GGO_GRAY4_BITMAP) {
                // GGO_GRAY4_BITMAP levels run from 0 to 16.
                for (unsigned char v : bits) EXPECT_LE(v, 16);
            }
        }
    }
}

TEST(GdiFont, BlankGlyphsNeedNoBytes) {
    SelectedFont f(16);
    // Blank codes report a size of 0 and a 1x1 box, yet still advance the pen.
    for (UINT code : {0x20u, 0x8140u}) {
        GLYPHMETRICS gm{};
        EXPECT_EQ(GetGlyphOutlineA(f.dc(), code, GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
        EXPECT_EQ(gm.gmBlackBoxX, 1u);
        EXPECT_EQ(gm.gmBlackBoxY, 1u);
        EXPECT_GT(gm.gmCellIncX, 0);
    }
}

TEST(GdiFont, RefusesWhatItCannotDraw) {
    SelectedFont f(16);
    GLYPHMETRICS gm{};
    unsigned char small[4];
    const MAT2 doubled = {{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 0x8100, GGO_BITMAP, &gm, 0, nullptr, &kIdentity),
              GDI_ERROR);  // bad trail
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 0x81, GGO_BITMAP, &gm, 0, nullptr, &kIdentity),
              GDI_ERROR);  // lone lead
    // A code beyond 16 bits, a scaling matrix, a null matrix, an unknown format and a buffer too
    // small for the glyph are each refused.
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 0x10000, GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 'A', GGO_BITMAP, &gm, 0, nullptr, &doubled), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 'A', 99, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc(), 0x955C, GGO_BITMAP, &gm, sizeof small, small, &kIdentity), GDI_ERROR);

    // A fresh DC holds only its stock system font, and neither metrics nor glyphs can be read from
    // it.
    HDC bare = CreateCompatibleDC(nullptr);
    TEXTMETRICA tm;
    EXPECT_FALSE(GetTextMetricsA(bare, &tm));
    EXPECT_EQ(GetGlyphOutlineA(bare, 'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    DeleteDC(bare);
}

TEST(GdiFont, SelectionSwapsFontsAndKeepsSelectedOnesAlive) {
    HFONT a = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, "");
    HFONT b = CreateFontA(32, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, "");
    HDC dc = CreateCompatibleDC(nullptr);
    // Selecting returns the object it replaces: first the stock system font, then a when b takes
    // its place.
    HGDIOBJ system = SelectObject(dc, a);
    EXPECT_EQ(system, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(dc, b), a);
    // A selected font cannot be deleted; once the system font is back, both fonts delete, and a
    // second delete of b fails.
    EXPECT_FALSE(DeleteObject(b)) << "selected";
    EXPECT_EQ(SelectObject(dc, system), b);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b)) << "already gone";
    DeleteDC(dc);
}

// The face has neither a bold nor an italic style: both are made from the
// regular outlines, wider and leaning right.
TEST(GdiFont, BoldAndItalicAreSynthesisedWhereTheFaceHasNone) {
    // Weight 599 still renders the regular bitmap while 700 adds ink, and italic widens the box of
    // l.
    SelectedFont regular(32), bold(32, 700), thin(32, 599), italic(32, FW_NORMAL, 1);
    GLYPHMETRICS r{}, b{}, t{}, i{};
    const auto regularBits = regular.Glyph('l', GGO_BITMAP, &r);
    const auto boldBits = bold.Glyph('l', GGO_BITMAP, &b);
    EXPECT_EQ(thin.Glyph('l', GGO_BITMAP, &t), regularBits);
    EXPECT_GT(InkedPixels(boldBits, b, GGO_BITMAP), InkedPixels(regularBits, r, GGO_BITMAP));
    italic.Glyph('l', GGO_BITMAP, &i);
    EXPECT_GT(i.gmBlackBoxX, r.gmBlackBoxX);
}

}  // namespace
