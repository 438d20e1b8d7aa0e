// GDI fonts: CreateFontA, the metrics of the font selected into a memory
// device context, and single glyphs as 1-bit or 17-level grey bitmaps.
// Faces are found through fontconfig and drawn by FreeType; codes are
// Shift-JIS (one byte, or lead x 256 + trail).
#pragma once

#include "platform/window/wingdi.h"

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD HANGEUL_CHARSET = 129;

constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD VARIABLE_PITCH = 2;

// The font every memory DC starts with; selecting it back deselects a font.
constexpr int SYSTEM_FONT = 13;

// height > 0: cell height (ascent + descent) in pixels; height < 0: character
// height (the em) in pixels; 0: 16 pixels. A weight of 600 or more on a face
// without a bold style is emboldened; italic on a face without an italic style
// is slanted. The face name is Shift-JIS; null or empty, and "ＭＳ ゴシック",
// name the Japanese gothic face. Null when no face can be opened at all.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);

struct TEXTMETRICA {
    LONG tmHeight;  // ascent + descent: the requested cell height
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;  // cell height less the em
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    BYTE tmItalic;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
// Metrics of the font selected into the DC; FALSE when none is selected.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

struct FIXED {
    WORD fract;
    short value;
};
struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};
struct GLYPHMETRICS {
    UINT gmBlackBoxX;  // box of the inked pixels; 1 x 1 for a blank glyph
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;  // box's left from the pen, box's top above the baseline
    short gmCellIncX;       // advance
    short gmCellIncY;
};

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;        // 1 bit a pixel, most significant bit left, rows padded to 4 bytes
constexpr UINT GGO_GRAY4_BITMAP = 5;  // a byte a pixel, 0 to 16, rows padded to 4 bytes
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// The glyph of a Shift-JIS code in the DC's font, top row first. With no
// buffer (or size 0) answers the bytes the bitmap needs; otherwise writes it
// and answers the same. A blank glyph needs 0 bytes. GDI_ERROR for a code
// with no character, a DC without a font, a transform other than the
// identity, an unknown format or a buffer too small.
DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* transform);

// ---- for the layer's own device contexts (dib.cpp)
bool PlatformIsFontObject(HGDIOBJ object);
BOOL PlatformDeleteFont(HGDIOBJ font);
// The font selected into a memory DC, or null (dib.cpp).
HGDIOBJ PlatformSelectedFont(HDC dc);
