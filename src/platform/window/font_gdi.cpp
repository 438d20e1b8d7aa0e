// GDI fonts on fontconfig and FreeType. A font is a face (shared by every
// font made from the same file) with a size of its own; glyphs are rendered
// on demand with the face's hinting, 1-bit or grey, and emboldened or
// slanted where the face lacks the style asked for.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>

#include "platform/kernel/text_convert.h"
#include "platform/window/wingdi_font.h"

namespace {

// What "ＭＳ ゴシック" and the default face stand for here.
constexpr const char* kGothicFamily = "IPAGothic";
constexpr const char* kMsGothicUtf8 =
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

// One FreeType face per (file, index) entry of g_Faces. Every font opened from that file holds it,
// `users` counts them, and ReleaseFace closes the face and drops the entry when the count reaches
// zero.
struct SharedFace {
    FT_Face face = nullptr;
    int users = 0;
};

// The object an HFONT points to. `size` is this font's own FT_Size on the shared face, so fonts of
// one face at different heights keep separate scales. `metrics` is filled once by SizeFont.
// `embolden` and `slant` ask GetGlyphOutlineA to synthesise a style the face lacks.
struct FontObject {
    SharedFace* shared = nullptr;
    FT_Size size = nullptr;
    TEXTMETRICA metrics{};
    bool embolden = false;
    bool slant = false;
};

// FreeType objects are not thread-safe; every use of them holds this lock.
std::mutex g_FontMutex;
// Created on first use by Library() and kept for the rest of the process.
FT_Library g_Library = nullptr;
// A std::map keeps each element's address fixed across other inserts and erases, which is what
// lets fonts hold a plain SharedFace pointer into it.
std::map<std::pair<std::string, int>, SharedFace> g_Faces;
// Every live FontObject. FindFont accepts a handle only if it is listed here, so a deleted or
// unknown handle yields null and is never dereferenced.
std::unordered_set<const FontObject*> g_Fonts;

struct FaceChoice {
    std::string file;
    int index = 0;
};
// fontconfig's answers, by (UTF-8 family, bold, italic).
std::map<std::tuple<std::string, bool, bool>, FaceChoice> g_Choices;

// If FT_Init_FreeType fails, the library stays null and the next call tries again; callers treat
// null as failure.
FT_Library Library() {
    if (g_Library == nullptr && FT_Init_FreeType(&g_Library) != 0) g_Library = nullptr;
    return g_Library;
}

// fontconfig keeps its configuration until FcFini; it is released at exit so
// that nothing the layer asked for outlives the process's leak check.
struct FontconfigSession {
    FontconfigSession() { FcInit(); }
    ~FontconfigSession() { FcFini(); }
};

// Only successful matches are cached, so a family that fontconfig cannot resolve is asked about
// again on each call. Its only caller holds g_FontMutex, which also guards g_Choices.
bool ChooseFace(const std::string& family, bool bold, bool italic, FaceChoice* out) {
    // A function-local static, so FcInit runs once on the first choice and FcFini runs at exit.
    static FontconfigSession session;
    const auto key = std::make_tuple(family, bold, italic);
    if (auto found = g_Choices.find(key); found != g_Choices.end()) {
        *out = found->second;
        return true;
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Asking for the "ja" language steers fontconfig toward faces that cover Japanese text.
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Configuration rules are applied first, then fontconfig's defaults; FcFontMatch expects a
    // pattern prepared in that order.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    int index = 0;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
    // When the match carries no FC_INDEX, `index` stays 0, the first face in the file.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FaceChoice choice;
    if (found) {
        choice.file = reinterpret_cast<const char*>(file);
        choice.index = index;
    }
    FcPatternDestroy(match);
    if (!found) return false;
    g_Choices[key] = choice;
    *out = choice;
    return true;
}

SharedFace* OpenFace(const std::string& file, int index) {
    // operator[] creates an empty entry on the first request. A failed open leaves that entry with
    // a null face and no users, so the next request for the same file tries to open it again.
    SharedFace& shared = g_Faces[{file, index}];
    if (shared.face == nullptr) {
        FT_Library library = Library();
        if (library == nullptr || FT_New_Face(library, file.c_str(), index, &shared.face) != 0) {
            shared.face = nullptr;
            return nullptr;
        }
    }
    ++shared.users;
    return &shared;
}

void ReleaseFace(SharedFace* shared) {
    // Only the pointer is kept, so the map entry is found by a linear search for its address.
    if (--shared->users > 0) return;
    FT_Done_Face(shared->face);
    for (auto it = g_Faces.begin(); it != g_Faces.end(); ++it) {
        if (&it->second == shared) {
            g_Faces.erase(it);
            break;
        }
    }
}

// Divides and rounds halves upward, for a positive denominator. For 5/3 it gives (10+3)/6 = 2, and
// for 7/2 it gives (14+2)/4 = 4.
long RoundDiv(long long numerator, long long denominator) {
    return static_cast<long>((numerator * 2 + denominator) / (denominator * 2));
}

// The face's cell (ascent and descent in font units): the Windows metrics of
// the OS/2 table where present, which is what a cell height means for GDI.
void FaceCell(FT_Face face, long* ascent, long* descent) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType reports a missing OS/2 table with version 0xFFFF. A table whose Windows ascent and
    // descent are both zero is also passed over.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
    } else {
        *ascent = face->ascender;
        *descent = -face->descender;
    }
    // As a last resort the cell is one em, so cellUnits stays positive for SizeFont's divisions.
    if (*ascent + *descent <= 0) *ascent = face->units_per_EM, *descent = 0;
}

// Sizes the font so that its cell is `height` pixels (or its em -height) and
// fills its metrics.
bool SizeFont(FontObject* font, int height, int weight, bool italic, DWORD charSet, DWORD pitch) {
    FT_Face face = font->shared->face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return false;
    long ascentUnits = 0, descentUnits = 0;
    FaceCell(face, &ascentUnits, &descentUnits);
    const long cellUnits = ascentUnits + descentUnits;
    // A height of 0 is taken as a 16-pixel cell.
    if (height == 0) height = 16;
    long cell = 0;
    long em64 = 0;  // the em in 1/64 pixel
    // With units_per_EM 1000, ascent 960 and descent 240 (cellUnits 1200), height 16 gives em64 =
    // RoundDiv(1024000, 1200) = 853, about 13.3 pixels. Height -16 gives em64 1024 and cell
    // RoundDiv(19200, 1000) = 19.
    if (height > 0) {
        cell = height;
        em64 = RoundDiv(static_cast<long long>(height) * 64 * face->units_per_EM, cellUnits);
    } else {
        em64 = static_cast<long>(-static_cast<long long>(height)) * 64;
        cell =
            RoundDiv(static_cast<long long>(-static_cast<long long>(height)) * cellUnits, face->units_per_EM);
    }
    // An em between 1 and 4096 pixels and a cell between 1 and 8192 are accepted. Outside that
    // range the font is refused and CreateFontA returns null.
    if (em64 < 64 || em64 > 64 * 4096 || cell < 1 || cell > 8192) return false;
    // At 72 dpi a point is a pixel, so em64 is the pixel em in 26.6 fixed point. The font's own
    // size is activated first so the setting lands on it.
    if (FT_Activate_Size(font->size) != 0 || FT_Set_Char_Size(face, 0, em64, 72, 72) != 0) return false;

    TEXTMETRICA& m = font->metrics;
    m.tmHeight = cell;
    // Continuing the example above: ascent RoundDiv(16*960, 1200) = 13, descent 3, and internal
    // leading 16 - RoundDiv(853, 64) = 3.
    m.tmAscent = RoundDiv(static_cast<long long>(cell) * ascentUnits, cellUnits);
    m.tmDescent = cell - m.tmAscent;
    m.tmInternalLeading = cell - RoundDiv(em64, 64);
    if (m.tmInternalLeading < 0) m.tmInternalLeading = 0;
    m.tmExternalLeading = 0;
    const auto scale = [&](long units) {
        return RoundDiv(static_cast<long long>(units) * em64,
                        static_cast<long long>(face->units_per_EM) * 64);
    };
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    m.tmAveCharWidth = os2 != nullptr && os2->xAvgCharWidth > 0 ? scale(os2->xAvgCharWidth)
                                                                : scale(face->max_advance_width) / 2;
    m.tmMaxCharWidth = scale(face->max_advance_width);
    // One extra pixel is reported for synthetic bold.
    if (font->embolden) m.tmMaxCharWidth += 1;
    m.tmWeight = weight > 0 ? weight : FW_NORMAL;
    m.tmItalic = italic ? 1 : 0;
    // As GDI reports it, the low bit set means a variable pitch.
    m.tmPitchAndFamily = static_cast<BYTE>(FT_IS_FIXED_WIDTH(face) || pitch == FIXED_PITCH ? 0 : 1);
    m.tmCharSet = static_cast<BYTE>(charSet);
    return true;
}

// The caller must hold g_FontMutex, since this reads g_Fonts.
FontObject* FindFont(HGDIOBJ handle) {
    auto* font = reinterpret_cast<FontObject*>(handle);
    return g_Fonts.count(font) ? font : nullptr;
}

// The Unicode character of a Shift-JIS code, or 0 when it names none.
char32_t UnicodeOfCode(UINT code) {
    if (code > 0xFFFF) return 0;
    char bytes[2];
    std::size_t length = 0;
    if (code > 0xFF) bytes[length++] = static_cast<char>(code >> 8);
    bytes[length++] = static_cast<char>(code & 0xFF);
    const auto utf8 = morvel::platform::Cp932ToUtf8Exact(std::string_view(bytes, length));
    if (!utf8 || utf8->empty()) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8->data());
    const std::size_t n = utf8->size();
    if (s[0] < 0x80) return n == 1 ? s[0] : 0;
    if ((s[0] & 0xE0) == 0xC0 && n == 2) return (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    if ((s[0] & 0xF0) == 0xE0 && n == 3) return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    if ((s[0] & 0xF8) == 0xF0 && n == 4)
        return (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
    return 0;
}

// A mono row packs 8 pixels per byte, so (width+7)/8 bytes are examined. Padding beyond the width
// is skipped, and the absolute pitch is used as the row stride.
bool HasInk(const FT_Bitmap& bitmap) {
    const unsigned rowBytes = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (bitmap.width + 7) / 8 : bitmap.width;
    const unsigned stride = static_cast<unsigned>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    for (unsigned y = 0; y < bitmap.rows; ++y)
        for (unsigned x = 0; x < rowBytes; ++x)
            if (bitmap.buffer[y * stride + x] != 0) return true;
    return false;
}

// Each field must match exactly, fraction included; any other transform makes GetGlyphOutlineA
// fail.
bool IsIdentity(const MAT2* m) {
    return m->eM11.value == 1 && m->eM11.fract == 0 && m->eM22.value == 1 && m->eM22.fract == 0 &&
           m->eM12.value == 0 && m->eM12.fract == 0 && m->eM21.value == 0 && m->eM21.fract == 0;
}

}  // namespace

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet, DWORD,
                  DWORD, DWORD, DWORD pitchAndFamily, LPCSTR faceName) {
    // An empty face name and the Gothic name in kMsGothicUtf8 both resolve to kGothicFamily.
    std::string family = faceName ? morvel::platform::Cp932ToUtf8(faceName) : std::string();
    if (family.empty() || family == kMsGothicUtf8) family = kGothicFamily;
    // A weight of 600 or more asks for bold.
    const bool bold = weight >= 600;
    std::lock_guard lock(g_FontMutex);
    FaceChoice choice;
    if (!ChooseFace(family, bold, italic != 0, &choice)) return nullptr;
    auto* font = new FontObject;
    font->shared = OpenFace(choice.file, choice.index);
    // Each failure path undoes exactly what has succeeded so far: the size, then the face
    // reference, then the object.
    if (font->shared == nullptr || FT_New_Size(font->shared->face, &font->size) != 0) {
        if (font->shared) ReleaseFace(font->shared);
        delete font;
        return nullptr;
    }
    // The face's own style decides, not fontconfig's answer: its rules may
    // report a synthesised style as the face's.
    const FT_Long style = font->shared->face->style_flags;
    font->embolden = bold && (style & FT_STYLE_FLAG_BOLD) == 0;
    font->slant = italic != 0 && (style & FT_STYLE_FLAG_ITALIC) == 0;
    // Only the low two bits of pitchAndFamily, the pitch request, reach SizeFont.
    if (!SizeFont(font, height, weight, italic != 0, charSet, pitchAndFamily & 3)) {
        FT_Done_Size(font->size);
        ReleaseFace(font->shared);
        delete font;
        return nullptr;
    }
    // The font is registered only once it is complete, and its handle is the object's address.
    g_Fonts.insert(font);
    return reinterpret_cast<HFONT>(font);
}

bool PlatformIsFontObject(HGDIOBJ object) {
    std::lock_guard lock(g_FontMutex);
    return FindFont(object) != nullptr;
}

BOOL PlatformDeleteFont(HGDIOBJ object) {
    std::lock_guard lock(g_FontMutex);
    FontObject* font = FindFont(object);
    if (font == nullptr) return FALSE;
    g_Fonts.erase(font);
    FT_Done_Size(font->size);
    ReleaseFace(font->shared);
    delete font;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    if (metrics == nullptr) return FALSE;
    const HGDIOBJ selected = PlatformSelectedFont(dc);
    std::lock_guard lock(g_FontMutex);
    const FontObject* font = FindFont(selected);
    if (font == nullptr) return FALSE;
    *metrics = font->metrics;
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* transform) {
    // Only the identity transform and the 1-bit, 4-bit grey and metrics-only formats are served;
    // anything else returns GDI_ERROR.
    if (metrics == nullptr || transform == nullptr || !IsIdentity(transform)) return GDI_ERROR;
    if (format != GGO_BITMAP && format != GGO_GRAY4_BITMAP && format != GGO_METRICS) return GDI_ERROR;
    const char32_t unicode = UnicodeOfCode(character);
    // Code 0 passes with Unicode 0; FT_Get_Char_Index then yields glyph 0, the face's
    // missing-glyph shape.
    if (unicode == 0 && character != 0) return GDI_ERROR;
    const HGDIOBJ selected = PlatformSelectedFont(dc);
    std::lock_guard lock(g_FontMutex);
    FontObject* font = FindFont(selected);
    if (font == nullptr) return GDI_ERROR;
    FT_Face face = font->shared->face;
    const bool mono = format != GGO_GRAY4_BITMAP;
    // Other fonts on the same face may have activated their own sizes, so this font's size is made
    // current before the glyph is loaded.
    if (FT_Activate_Size(font->size) != 0) return GDI_ERROR;
    const FT_UInt glyph = FT_Get_Char_Index(face, unicode);
    // Embedded bitmaps are skipped so the glyph is an outline, which oblique and embolden
    // transform before rendering.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, glyph, flags) != 0) return GDI_ERROR;
    FT_GlyphSlot slot = face->glyph;
    if (font->slant) FT_GlyphSlot_Oblique(slot);
    if (font->embolden) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return GDI_ERROR;

    const FT_Bitmap& bitmap = slot->bitmap;
    // A glyph with no set pixel, such as a space, is reported as a 1x1 box at origin 0 and returns
    // 0 bytes, with its advance still set.
    const bool blank = bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr || !HasInk(bitmap);
    const UINT width = blank ? 1 : bitmap.width, rows = blank ? 1 : bitmap.rows;
    *metrics = GLYPHMETRICS{};
    metrics->gmBlackBoxX = width;
    metrics->gmBlackBoxY = rows;
    metrics->gmptGlyphOrigin.x = blank ? 0 : slot->bitmap_left;
    metrics->gmptGlyphOrigin.y = blank ? 0 : slot->bitmap_top;
    // The advance is in 1/64 pixel and is rounded to the nearest pixel: 544 becomes (544+32)>>6 =
    // 9.
    metrics->gmCellIncX = static_cast<short>((slot->advance.x + 32) >> 6);
    metrics->gmCellIncY = 0;
    if (format == GGO_METRICS) return 0;
    if (blank) return 0;

    // Mono rows are padded to 32 bits and grey rows to 4 bytes. Width 20 gives a mono pitch of 4
    // and a grey pitch of 20; width 21 gives a grey pitch of 24.
    const DWORD pitch = mono ? (width + 31) / 32 * 4 : (width + 3) / 4 * 4;
    const DWORD size = pitch * rows;
    // A null buffer or a zero size is a query, answered with the bytes needed.
    if (buffer == nullptr || bufferSize == 0) return size;
    if (bufferSize < size) return GDI_ERROR;
    auto* out = static_cast<unsigned char*>(buffer);
    std::memset(out, 0, size);
    if ((mono && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) ||
        (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY))
        return GDI_ERROR;
    for (UINT y = 0; y < rows; ++y) {
        const unsigned char* src =
            bitmap.pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch
                              : bitmap.buffer + static_cast<std::ptrdiff_t>(rows - 1 - y) * -bitmap.pitch;
        unsigned char* dst = out + y * pitch;
        if (mono) {
            // Only the bytes covering the width are copied; the padding stays zero from the
            // memset.
            std::memcpy(dst, src, (width + 7) / 8);
        } else {
            // Grey levels are rescaled to GGO_GRAY4's range of 0 to 16 with rounding. With 256
            // greys, 255 maps to (4080+127)/255 = 16 and 128 maps to 8.
            const int grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
            for (UINT x = 0; x < width; ++x)
                dst[x] = static_cast<unsigned char>((src[x] * 16 + grays / 2) / grays);
        }
    }
    return size;
}
