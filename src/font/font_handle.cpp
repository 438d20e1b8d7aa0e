/*
 * Makes and destroys up to FONT_HANDLE_MAX font records, each a GDI font measured into a square
 * cache cell with either a texture glyph cache or a software one in memory. A handle packs the
 * font type, a check code and the slot, and GetFontHandleData resolves it back to the record. The
 * standard font is kept as settings in FontSystem.Standard. RefreshStandardFont rebuilds it when
 * those settings differ from the live font, ResetFontSystem deletes every font and makes the
 * standard one again, and RecreateAllFontHandles rebuilds each font in its own slot under its own
 * check code. StartupFontSystem sets the defaults and must run before the others.
 */
#include "font/font_handle.h"

#include <cstring>

#include "font/glyph_cache.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/screen/screen.h"
#include "platform/window/wingdi_font.h"
#include "system/services/handle.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

FontSystemState FontSystem;

namespace {

// The face used when a font has no name.
constexpr const char* kMsGothic = "ＭＳ ゴシック";

// Maps the engine's character sets to GDI ones: 1 to Shift-JIS, 2 to Hangeul, anything else to the
// default set.
DWORD GdiCharSet(int charSet) {
    switch (charSet) {
    case 1: return SHIFTJIS_CHARSET;
    case 2: return HANGEUL_CHARSET;
    default: return DEFAULT_CHARSET;
    }
}

// Thickness is in hundreds of GDI weight (6 gives 600). Glyphs are fixed pitch and not antialiased
// by GDI.
HFONT MakeGdiFont(int size, int thickness, int italic, DWORD charSet, const char* face) {
    return CreateFontA(size, 0, 0, 0, thickness * 100, italic ? 1 : 0, 0, 0, charSet, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// The GDI font with the fall-backs: the named face in the font's character
// set, the default one, Shift-JIS; without a name the gothic face, then the
// gothic face upright, then any face upright.
HFONT CreateFontWithFallbacks(const FontHandleData* font, int charSet) {
    HFONT gdi = nullptr;
    if (font->FaceName[0] != '\0') {
        gdi = MakeGdiFont(font->Size, font->Thickness, font->Italic, GdiCharSet(charSet), font->FaceName);
        if (!gdi)
            gdi = MakeGdiFont(font->Size, font->Thickness, font->Italic, DEFAULT_CHARSET, font->FaceName);
        if (!gdi)
            gdi = MakeGdiFont(font->Size, font->Thickness, font->Italic, SHIFTJIS_CHARSET, font->FaceName);
        if (!gdi) WriteLog("指定のフォントの作成に失敗しました\n");
        return gdi;
    }
    gdi = MakeGdiFont(font->Size, font->Thickness, font->Italic, GdiCharSet(charSet), kMsGothic);
    // The second and third tries drop italics as well as the character set.
    if (!gdi) gdi = MakeGdiFont(font->Size, font->Thickness, 0, DEFAULT_CHARSET, kMsGothic);
    if (!gdi) gdi = MakeGdiFont(font->Size, font->Thickness, 0, DEFAULT_CHARSET, nullptr);
    if (!gdi) WriteLog("フォントの作成に失敗しました\n");
    return gdi;
}

// Reads the font's metrics and derives its cell and line height. false
// (logged) when no device context can take the font.
bool MeasureFont(FontHandleData* font) {
    // A memory DC is used only to read the metrics; the previous object is selected back before
    // the DC is deleted.
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        WriteLog("ＤＣの取得に失敗しました\n");
        return false;
    }
    HGDIOBJ old = SelectObject(dc, font->Font);
    TEXTMETRICA tm{};
    // A failed SelectObject answers null, so no metrics are read then.
    const bool ok = old != nullptr && GetTextMetricsA(dc, &tm);
    if (old) SelectObject(dc, old);
    DeleteDC(dc);
    if (!ok) {
        WriteLog("ＤＣの取得に失敗しました\n");
        return false;
    }
    // Cells this large could not be allocated anyway; keep the arithmetic
    // that follows far from overflow.
    const int edge = (font->Type & FONT_TYPE_EDGE) ? font->EdgeSize : 0;
    if (tm.tmMaxCharWidth > 4096 || tm.tmHeight > 4096 || edge > 1024) {
        WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle\n");
        return false;
    }
    FontCellAndLineHeight(tm.tmMaxCharWidth, tm.tmHeight, edge, &font->CellSize, &font->LineHeight);
    // A cell of 0 would give no cache room, so it fails the measurement.
    return font->CellSize > 0;
}

// Also runs on records that are only partly built, from the failure paths of CreateFontToHandle.
// It does not clear the font's slot: callers do that first.
void FreeFont(FontHandleData* font) {
    if (font->Font) DeleteObject(font->Font);
    TrackedFree(font->SoftCache);
    DeleteSurface2D(font->CacheScreen);
    DeleteFontCacheGraphs(font);
    if (font->WorkImage.Pixels) TrackedFree(font->WorkImage.Pixels);
    if (font->DeleteFlag) *font->DeleteFlag = 1;
    TrackedFree(font);
}

// Compares every setting except the extra spacing, which RefreshStandardFont applies after any
// rebuild.
bool SameAsSettings(const FontHandleData* font, const StandardFontSettings& s) {
    return CompareText(font->FaceName, s.FaceName) == 0 && font->Type == s.Type && font->Size == s.Size &&
           font->Thickness == s.Thickness && font->CharSet == s.CharSet && font->EdgeSize == s.EdgeSize &&
           font->Italic == s.Italic;
}

}  // namespace

// For a widest character of 8, a height of 16 and no edge: (8 + 2 + 7) / 8 * 8 = 16 and the line
// is 16, so the cell is 16. With an edge of 1 the line becomes 18, so the cell grows to 18.
void FontCellAndLineHeight(int maxCharWidth, int height, int edgeSize, int* cell, int* lineHeight) {
    int c = (maxCharWidth + 2 + 2 * edgeSize + 7) / 8 * 8;
    int line = height + 2 * edgeSize;
    // An odd line height is rounded up: 15 becomes 16.
    if (line & 1) ++line;
    if (c < line) c = line;
    *cell = c;
    *lineHeight = line;
}

bool FontSystemCannotDraw() { return IsDirectDrawOutputMode() && GetDirectDrawObject() == nullptr; }

// Resolves the handle only when its type, check code and slot match a live record.
FontHandleData* GetFontHandleData(int fontHandle) {
    return FindResourceHandleRecord(fontHandle, HANDLETYPE_FONT, FontSystem.Fonts, FONT_HANDLE_MAX);
}

int IsFontHandleValid(int handle) { return GetFontHandleData(handle) ? 1 : 0; }

int IsLeadByteOfCharSet(const unsigned char* byte, int charSet) {
    if (!byte) return 0;
    if (charSet == 2) return *byte >= 0x80 ? 1 : 0;
    return IsShiftJisLeadByte(*byte) ? 1 : 0;
}

int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int slot, int checkCode) {
    if (FontSystemCannotDraw()) return -1;
    // -1 asks for the defaults: type 0, the Korean set when the OEM code page is 949 and Shift-JIS
    // otherwise, size 16 and thickness 6. Only the edge and antialias bits of the type are kept.
    if (fontType == -1) fontType = 0;
    fontType &= FONT_TYPE_EDGE | FONT_TYPE_ANTIALIAS;
    // An edge size above 1 forces the edge bit, and a negative one becomes 1. A size of exactly 1
    // leaves the type as given.
    if (edgeSize > 1) fontType |= FONT_TYPE_EDGE;
    if (edgeSize < 0) edgeSize = 1;
    if (charSet == -1) charSet = GetOEMCP() == 949 ? 2 : 1;
    if (size == -1) size = 16;
    if (thickness == -1) thickness = 6;

    // -1 takes the first free slot. An explicit slot, as RecreateAllFontHandles passes, must be in
    // range and free.
    if (slot == -1) {
        for (slot = 0; slot < FONT_HANDLE_MAX && FontSystem.Fonts[slot]; ++slot) {}
        if (slot == FONT_HANDLE_MAX) {
            WriteLogFormat("作成できるフォントハンドル数 %d の限界を超えました", FONT_HANDLE_MAX);
            return -1;
        }
    } else if (slot < 0 || slot >= FONT_HANDLE_MAX || FontSystem.Fonts[slot]) {
        return -1;
    }

    auto* font = static_cast<FontHandleData*>(TrackedAllocZero(sizeof(FontHandleData)));
    if (font == nullptr) {
        WriteLog("フォント管理用メモリ領域の確保に失敗しました\n");
        return -1;
    }
    // Marked as none before anything can fail, so FreeFont on this record finds no graphs or
    // screen to delete.
    font->CacheScreen = font->GlyphCacheGraph = font->EdgeCacheGraph = -1;
    // An 8-bit screen gets no antialiasing.
    if (GetScreenColorBits() == 8) fontType &= ~FONT_TYPE_ANTIALIAS;
    font->EdgeSize = edgeSize;
    font->Type = fontType;
    font->Size = size;
    font->Thickness = thickness;
    font->Italic = italic;
    font->ExtraSpacing = 0;
    // -1 takes the running counter, which wraps to 0 after HANDLE_CHECK_CODE_MAX.
    if (checkCode == -1) {
        checkCode = FontSystem.CheckCounter;
        FontSystem.CheckCounter =
            FontSystem.CheckCounter >= HANDLE_CHECK_CODE_MAX ? 0 : FontSystem.CheckCounter + 1;
    }
    font->CheckCode = checkCode & HANDLE_CHECK_CODE_MAX;
    font->TextureCache = CanUseTextureGlyphCache() ? 1 : 0;

    // At most 255 characters are copied, and the zeroed allocation keeps the text terminated. A
    // null face leaves the name empty, which selects the gothic fall-backs.
    if (faceName) {
        std::strncpy(font->FaceName, faceName, sizeof font->FaceName - 1);
    }
    font->Font = CreateFontWithFallbacks(font, charSet);
    if (font->Font == nullptr || !MeasureFont(font)) {
        FreeFont(font);
        return -1;
    }
    // Registered before the cache is prepared through the handle; fail() removes the registration
    // again before freeing.
    FontSystem.Fonts[slot] = font;
    const int handle = MakeResourceHandle(HANDLETYPE_FONT, font->CheckCode, slot);
    const auto fail = [&] {
        FontSystem.Fonts[slot] = nullptr;
        FreeFont(font);
        return -1;
    };
    // When the texture cache cannot be prepared, the font goes on with the software cache below. A
    // failed work image, however, fails the whole creation.
    if (font->TextureCache) {
        SetupTextureGlyphCacheLayout(font, FontSystem.Standard.CacheCharCount);
        if (PrepareFontCacheScreen(handle) != 0) {
            // The cache in memory serves as well, only slower.
            WriteLog("テクスチャ文字キャッシュの作成に失敗しました\n");
            DeleteFontCacheGraphs(font);
            font->TextureCache = 0;
            font->CacheGraphNeedsCreating = 0;
        } else if (MakeGlyphWorkImage(font) != 0) {
            return fail();
        }
    }
    if (!font->TextureCache) {
        if (SetupSoftwareGlyphCache(font, FontSystem.Standard.CacheCharCount) != 0) return fail();
        if (PrepareFontCacheScreen(handle) != 0) {
            WriteLog("フォント用描画スクリーンの作成に失敗しました\n");
            return fail();
        }
    }
    // The character set and the delete flag are set only once everything has succeeded.
    ClearGlyphCache(font);
    font->CharSet = charSet;
    font->DeleteFlag = nullptr;
    return handle;
}

int DeleteFontHandle(int fontHandle) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    // The slot is cleared before the record is freed, so the handle stops resolving at once.
    FontSystem.Fonts[GetResourceHandleSlot(fontHandle)] = nullptr;
    FreeFont(font);
    return 0;
}

int SetFontExtraSpacingToHandle(int spacing, int fontHandle) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    font->ExtraSpacing = spacing;
    return 0;
}

int SetFontDeleteFlagPointer(int fontHandle, int* flag) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    font->DeleteFlag = flag;
    // The flag reads 0 now and becomes 1 when FreeFont destroys the font.
    if (flag) *flag = 0;
    return 0;
}

int GetFontHandleInfo(char* faceName, int* size, int* thickness, int fontHandle) {
    const FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    // The caller's buffer must hold the whole face name, up to 255 characters.
    if (faceName) CopyText(faceName, font->FaceName);
    if (size) *size = font->Size;
    if (thickness) *thickness = font->Thickness;
    return 0;
}

int GetFontHandleSize(int fontHandle) {
    const FontHandleData* font = GetFontHandleData(fontHandle);
    return font ? font->Size : -1;
}

int GetStandardFontHandle() { return FontSystem.Standard.Handle; }

// Rebuilds only when the live standard font differs from the settings. With no live font, the
// delete simply fails and a new font is made. Without the edge bit the edge size is passed as -1,
// which becomes 1.
int RefreshStandardFont() {
    StandardFontSettings& s = FontSystem.Standard;
    const FontHandleData* current = GetFontHandleData(s.Handle);
    if (current && SameAsSettings(current, s)) return 0;
    DeleteFontHandle(s.Handle);
    s.Handle = CreateFontToHandle(s.FaceName, s.Size, s.Thickness, s.Type, s.CharSet,
                                  (s.Type & FONT_TYPE_EDGE) ? s.EdgeSize : -1, s.Italic, -1, -1);
    SetFontExtraSpacingToHandle(s.ExtraSpacing, s.Handle);
    return 0;
}

// The face argument is ignored; -1 stands for the default size 16 or thickness 6.
int SetStandardFontSizeAndThickness(const char*, int size, int thickness) {
    if (FontSystemCannotDraw()) return -1;
    FontSystem.Standard.Size = size == -1 ? 16 : size;
    FontSystem.Standard.Thickness = thickness == -1 ? 6 : thickness;
    return RefreshStandardFont();
}

int ResetFontSystem() {
    if (FontSystemCannotDraw()) return -1;
    WriteLog("フォントの初期化を行います\n");
    IncreaseLogIndent();
    // The standard font's settings are copied out because the delete loop below frees its record.
    struct {
        char face[256];
        int size, thickness, type, charSet, edgeSize, italic;
    } kept{};
    const FontHandleData* standard = GetFontHandleData(FontSystem.Standard.Handle);
    if (standard) {
        CopyText(kept.face, standard->FaceName);
        kept.size = standard->Size;
        kept.thickness = standard->Thickness;
        kept.type = standard->Type;
        kept.charSet = standard->CharSet;
        kept.edgeSize = standard->EdgeSize;
        kept.italic = standard->Italic;
    }
    for (int slot = 0; slot < FONT_HANDLE_MAX; ++slot) {
        // Each handle is built again from its slot and check code so that every font goes through
        // DeleteFontHandle.
        if (FontSystem.Fonts[slot])
            DeleteFontHandle(MakeResourceHandle(HANDLETYPE_FONT, FontSystem.Fonts[slot]->CheckCode, slot));
    }
    // With no standard font before, the default font is made: empty face, size 16 and thickness 6.
    FontSystem.Standard.Handle = standard
                                     ? CreateFontToHandle(kept.face, kept.size, kept.thickness, kept.type,
                                                          kept.charSet, kept.edgeSize, kept.italic, -1, -1)
                                     : CreateFontToHandle("", 16, 6, -1, -1, -1, 0, -1, -1);
    DecreaseLogIndent();
    WriteLog("フォントの初期化は正常に終了しました\n");
    return 0;
}

int RecreateAllFontHandles() {
    for (int slot = 0; slot < FONT_HANDLE_MAX; ++slot) {
        const FontHandleData* font = FontSystem.Fonts[slot];
        if (font == nullptr) continue;
        // The fields are copied before the delete frees the record. Making the font again in the
        // same slot with the same check code keeps the old handle value valid. When that fails the
        // slot stays empty.
        char face[256];
        CopyText(face, font->FaceName);
        const int checkCode = font->CheckCode, type = font->Type, charSet = font->CharSet, size = font->Size,
                  thickness = font->Thickness, edgeSize = font->EdgeSize, italic = font->Italic,
                  spacing = font->ExtraSpacing;
        DeleteFontHandle(MakeResourceHandle(HANDLETYPE_FONT, checkCode, slot));
        const int handle =
            CreateFontToHandle(face, size, thickness, type, charSet, edgeSize, italic, slot, checkCode);
        if (IsFontHandleValid(handle)) SetFontExtraSpacingToHandle(spacing, handle);
    }
    return 0;
}

int StartupFontSystem() {
    // Zeroing the state leaves the standard face empty and no font in any slot; ResetFontSystem
    // then makes the default font.
    FontSystem = FontSystemState{};
    StandardFontSettings& s = FontSystem.Standard;
    s.Handle = -1;
    s.Type = 0;
    s.Size = 16;
    s.Thickness = 6;
    s.CharSet = 1;
    s.EdgeSize = 1;
    s.Italic = 0;
    s.ExtraSpacing = 0;
    ResetFontSystem();
    return 0;
}

int ShutdownFontSystem() {
    // After the reset only a fresh standard font is left, and it is deleted next, so no font
    // remains.
    ResetFontSystem();
    DeleteFontHandle(FontSystem.Standard.Handle);
    FontSystem.Standard.Handle = -1;
    return 0;
}
