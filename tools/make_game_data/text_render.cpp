/*
 * Turns UTF-8 strings into coverage masks with FreeType and reshapes masks for outlines and glows.
 * A single face is opened on the first render and kept in a static object whose destructor
 * releases FreeType and fontconfig at program end. RenderText decodes the string once, then
 * measures the total advance in a first pass to size the mask. A second pass draws each glyph at
 * the same pen positions. Dilate and Blur read masks through At, which treats everything outside
 * the mask as zero coverage.
 */
#include "text_render.h"

#include "font/gothic_face.h"  // the face file as fontconfig finds it

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <cstdlib>

namespace {

// The face, opened on first use and released with the program (fontconfig's
// configuration too, so leak checkers see nothing left).
struct Typeface {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Runs at program exit. The face is released before the library that owns it, and FcFini runs
    // even when no face was opened.
    ~Typeface() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        FcFini();
    }
};

FT_Face GothicFace() {
    static Typeface typeface;
    FT_Library& library = typeface.library;
    FT_Face& face = typeface.face;
    // Later calls return the cached face. FreeType calls return nonzero on failure, so any failed
    // step, or an empty path, ends the program with status 1. std::exit still runs the destructor
    // of the already-constructed static Typeface, so a library opened before a failed face is
    // still released.
    if (face) return face;
    std::string path = GothicFaceFile();
    if (path.empty() || FT_Init_FreeType(&library) || FT_New_Face(library, path.c_str(), 0, &face)) {
        std::fprintf(stderr, "make_game_data: cannot open the gothic face (%s)\n", path.c_str());
        std::exit(1);
    }
    return face;
}

// Next code point of a UTF-8 string (the generator's own texts, so well formed).
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    unsigned char c = s[i++];
    if (c < 0x80) return c;
    // The lead byte sets the number of continuation bytes and which of its own bits it keeps: mask
    // 0x07 for 4 bytes, 0x0F for 3 and 0x1F for 2. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29
    // = 0xE9. The loop stops early at the end of the string.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3F >> extra);
    while (extra-- > 0 && i < s.size()) cp = (cp << 6) | (s[i++] & 0x3F);
    return cp;
}

}  // namespace

TextMask RenderText(const std::string& utf8, int pixelSize, float bold, int spacing, int pad, bool mono) {
    const FT_Int32 load = mono ? FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO : FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING;
    FT_Face face = GothicFace();
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    // Metrics are in 26.6 fixed point, so >> 6 gives whole pixels; the descender is negative,
    // hence the minus sign.
    int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    int descent = static_cast<int>(-face->size->metrics.descender >> 6);
    // Extra margin for emboldening is int(bold + 1): 1 for bold 0 or 0.7, and 3 for bold 2.
    int extra = static_cast<int>(bold + 1);

    // First pass measures, second draws.
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < utf8.size();) cps.push_back(NextCodePoint(utf8, i));
    int penWidth = 0;
    for (char32_t cp : cps) {
        FT_Load_Char(face, cp, load);
        // Each character adds its advance, the spacing and the whole part of bold. The drawing
        // pass advances by the same sum, so glyphs land where they were measured.
        penWidth += static_cast<int>(face->glyph->advance.x >> 6) + spacing + static_cast<int>(bold);
    }
    TextMask m;
    m.width = penWidth + 2 * pad + 2 * extra;
    m.height = ascent + descent + 2 * pad + 2 * extra;
    m.cover.assign(static_cast<std::size_t>(m.width) * m.height, 0.0f);
    int pen = pad + extra, baseline = pad + extra + ascent;
    for (char32_t cp : cps) {
        FT_Load_Char(face, cp, load);
        if (bold > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(bold * 64));
        FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& bm = face->glyph->bitmap;
        // bitmap_top is measured upward from the baseline, so it is subtracted; glyph pixels that
        // fall outside the mask are dropped.
        int left = pen + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned col = 0; col < bm.width; ++col) {
                int x = left + static_cast<int>(col), y = top + static_cast<int>(r);
                if (x < 0 || y < 0 || x >= m.width || y >= m.height) continue;
                float& dst = m.cover[static_cast<std::size_t>(y) * m.width + x];
                // Mono bitmaps pack 8 pixels per byte, leftmost in the top bit, while grey bitmaps
                // use one byte per pixel, scaled here to 0..1. Taking the max keeps overlapping
                // glyphs from summing past 1.
                float value = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                  ? float((bm.buffer[r * bm.pitch + col / 8] >> (7 - col % 8)) & 1)
                                  : bm.buffer[r * bm.pitch + col] / 255.0f;
                dst = std::max(dst, value);
            }
        pen += static_cast<int>(face->glyph->advance.x >> 6) + spacing + static_cast<int>(bold);
    }
    return m;
}

TextMask Dilate(const TextMask& m, int r) {
    TextMask out = m;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // Each output pixel takes the strongest source pixel within radius r + 0.5. The weight
            // is 1 up to r - 0.5 and falls to 0 at r + 0.5: for r = 2, offset (2, 1) lies 2.24
            // away and counts 0.26. Offsets past the edge read as 0.
            float best = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    float d = std::hypot(float(dx), float(dy));
                    if (d > r + 0.5f) continue;
                    // Soft rim: the outermost ring counts by how far inside it lies.
                    float weight = Clamp01(r + 0.5f - d);
                    best = std::max(best, m.At(x + dx, y + dy) * weight);
                }
            out.cover[static_cast<std::size_t>(y) * m.width + x] = best;
        }
    return out;
}

TextMask Blur(const TextMask& m, int r) {
    TextMask a = m, b = m;
    // Each pass blurs rows from a into b, then columns from b back into a. Samples past the edge
    // count as 0 while the divisor stays 2r + 1, so coverage fades near the borders.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                float sum = 0;
                for (int d = -r; d <= r; ++d) sum += a.At(x + d, y);
                b.cover[static_cast<std::size_t>(y) * m.width + x] = sum / (2 * r + 1);
            }
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                float sum = 0;
                for (int d = -r; d <= r; ++d) sum += b.At(x, y + d);
                a.cover[static_cast<std::size_t>(y) * m.width + x] = sum / (2 * r + 1);
            }
    }
    return a;
}
