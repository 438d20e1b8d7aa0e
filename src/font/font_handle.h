// Font handles: up to 40 fonts, each a GDI font with its own glyph cache, and
// the standard font that formatted text is drawn with.
#pragma once

#include <cstdint>

#include "image/graph_image.h"
#include "morvel.h"
#include "platform/kernel/win32.h"
#include "softrender/draw/memimg.h"

constexpr int FONT_HANDLE_MAX = 40;
constexpr int FONT_CACHE_ENTRY_COUNT = 2025;  // the last one only ends the list
constexpr int FONT_CACHE_CAPACITY_MAX = 2024;
constexpr int FONT_CODE_COUNT = 65536;
constexpr int FONT_CHAR_LIST_MAX = 256;

// Font type bits.
constexpr int FONT_TYPE_EDGE = 1;
constexpr int FONT_TYPE_ANTIALIAS = 2;

struct FontCodeSlot;

struct GlyphCacheEntry {
    std::int16_t InUse;
    std::int16_t OriginX;        // box left from the pen
    std::int16_t OriginYOffset;  // box top below the line's top
    std::int16_t Advance;
    int Cell;  // fixed: entry i owns cell i; -1 for the entry that ends the list
    std::int16_t BoxWidth, BoxHeight;
    FontCodeSlot* CodeSlot;  // the code-table slot pointing here
};

struct FontCodeSlot {
    int Cached;
    GlyphCacheEntry* Entry;
};

// One character of a character list: its bytes, lead byte first, and a 0.
struct FontCharRecord {
    std::uint8_t Bytes[3];
};

struct FontHandleData {
    int CheckCode;
    int* DeleteFlag;  // set to 1 when the font goes; null when none is registered
    GlyphCacheEntry Entries[FONT_CACHE_ENTRY_COUNT];
    // Indexed by the character's bytes read as a little-endian 16-bit number.
    FontCodeSlot CodeTable[FONT_CODE_COUNT];
    int NextEntry;
    int Capacity;
    std::uint8_t* SoftCache;  // one cell wide, Capacity cells high
    int SoftCachePitch;
    int SoftCacheBits;  // 1 for type 0, else 8
    char FaceName[256];
    int Thickness;  // weight in hundreds
    int Size;       // the height handed to CreateFontA
    int LineHeight;
    int Italic;
    int ExtraSpacing;
    int CellSize;
    HFONT Font;
    int Type;
    int CharSet;  // 1 Shift-JIS, 2 Korean
    int EdgeSize;
    int CacheWidth, CacheHeight;
    int CellsAlong;  // cells per column
    // The screen-sized 2D surface piece text is put together in before it is
    // blended onto the target (-1 none); made again whenever something
    // deleted it, which sets the flag.
    int CacheScreen;
    int CacheScreenNeedsCreating;
    int GlyphCacheGraph, EdgeCacheGraph;
    int CacheGraphNeedsCreating;
    GraphImage WorkImage;
    int TextureCache;  // 1 when the cache lives in a texture graph
};

struct StandardFontSettings {
    int NoTextureCache;
    int CacheCharCount;  // 0: automatic
    int Handle;
    char FaceName[128];
    int Size;
    int Thickness;
    int Type;
    int CharSet;
    int EdgeSize;
    int Italic;
    int ExtraSpacing;
};

struct FontSystemState {
    FontHandleData* Fonts[FONT_HANDLE_MAX];
    int CheckCounter;
    StandardFontSettings Standard;
};
extern FontSystemState FontSystem;

// The record of a valid handle, or null.
FontHandleData* GetFontHandleData(int fontHandle);
int IsFontHandleValid(int handle);
int SetFontDeleteFlagPointer(int fontHandle, int* flag);
int IsLeadByteOfCharSet(const unsigned char* byte, int charSet);
int RefreshStandardFont();
int ResetFontSystem();
int RecreateAllFontHandles();
int StartupFontSystem();
int ShutdownFontSystem();
// True while the display is to be drawn through DirectDraw but none exists:
// no font can be made or drawn then.
bool FontSystemCannotDraw();

// A font's square cache cell (the widest character, 2 pixels and the edge,
// rounded up to 8, at least the line height) and its line height (the GDI
// height and the edge, made even).
void FontCellAndLineHeight(int maxCharWidth, int height, int edgeSize, int* cell, int* lineHeight);
