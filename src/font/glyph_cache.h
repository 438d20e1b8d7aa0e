// Each font's glyph cache: characters rendered once into square cells, found
// again through the font's code table, the oldest reused when it is full.
#pragma once

#include "font/font_handle.h"

struct GlyphCacheLayout {
    int Width, Height;  // pixels
    int Capacity;       // characters
    int CellsAlong;     // cells per column
};

// A software cache: one cell wide, `capacity` cells high. countSetting 0
// picks 327,680 / cell² characters, at least 20; never above 2,024.
GlyphCacheLayout SoftwareGlyphCacheLayout(int cellSize, int countSetting);
// A texture cache: a power-of-two square (or a 512-pixel side doubled until
// 10 characters fit, for countSetting 0); never above 2,024 characters.
GlyphCacheLayout TextureGlyphCacheLayout(int cellSize, int countSetting);

// Sets up the software cache of a font whose metrics are known. 0, or -1
// (logged) when its memory cannot be had.
int SetupSoftwareGlyphCache(FontHandleData* font, int countSetting);
// Whether new fonts keep their cache in a texture graph: the program allows
// it, Direct3D draws the graphs and offers the two 16-bit formats (4-4-4-4
// and 5-5-5-1) the cache is made in.
bool CanUseTextureGlyphCache();
// The texture cache's layout; its graphs are made by PrepareFontCacheScreen.
void SetupTextureGlyphCacheLayout(FontHandleData* font, int countSetting);
// The image one character is put together in before it goes into the cache
// graph. 0, or -1 (logged) without memory.
int MakeGlyphWorkImage(FontHandleData* font);
void DeleteFontCacheGraphs(FontHandleData* font);
int ClearFontGlyphCache(int fontHandle);
void ClearGlyphCache(FontHandleData* font);
// Makes the font's cache screen (a screen-sized 2D surface piece) or, for a
// texture cache, its cache graphs, when they are missing: at first, or after
// something deleted them (new graphs start with an empty cache). 0, or -1.
int PrepareFontCacheScreen(int fontHandle);
// The cache screen's pixels, or null while it is missing.
MEMIMG* FontCacheScreenImage(const FontHandleData* font);

// The code-table index of a character record: its bytes read little-endian.
inline int FontCharCode(const FontCharRecord& c) { return c.Bytes[0] | c.Bytes[1] << 8; }
// The codes of the two spaces: they take room and draw nothing.
constexpr int FONT_SPACE_CODE = 0x20;
constexpr int FONT_IDEOGRAPHIC_SPACE_CODE = 0x4081;  // 0x81 0x40

// Reads one character at `text`: two bytes for a lead byte of the character
// set (also when a length limit falls between them, so a character is never
// split), one otherwise or when a NUL follows. Returns the bytes used.
int ReadFontChar(const char* text, int charSet, FontCharRecord* out);

// Splits the first length bytes (-1: the whole text) into the character list
// (null: an internal one of 256) and renders the characters not yet cached
// in one batch. At most 256 characters are listed. 0, or -1 for an invalid
// handle.
int CacheGlyphsOfString(FontCharRecord* list, const char* text, int fontHandle, int length, int* count);
// The same over a font record; *consumed receives the bytes the listed
// characters take, so a longer text is walked in batches.
int CacheGlyphBatch(FontHandleData* font, FontCharRecord* list, const char* text, int length, int* count,
                    int* consumed);
// Renders the listed characters into the next entries in turn. Returns the
// entry of the last one, or null for an invalid handle, an empty list or
// while fonts cannot be drawn.
GlyphCacheEntry* RenderGlyphsToFontCache(int fontHandle, int count, const FontCharRecord* list);
GlyphCacheEntry* RenderGlyphs(FontHandleData* font, int count, const FontCharRecord* list);
// The cached entry of a character, rendered alone when missing.
GlyphCacheEntry* GetGlyphEntry(FontHandleData* font, const FontCharRecord& c);

// Writes a GDI bitmap (GGO_BITMAP bits for type 0 and 1, grey levels 0 to 16
// for types 2 and 3; rows `pitch` bytes apart) of width x height pixels into
// a cell of the software cache with its top-left corner at (left, top),
// stamping the edge shape for edged fonts. Only the box's own pixels, and
// only those inside the cell, are written.
void WriteGlyphBitmapToCell(const FontHandleData* font, int cell, const std::uint8_t* bitmap, int pitch,
                            int width, int height, int left, int top);

// The same for a texture cache: the character goes into the work image,
// white with its shape in the alpha bits, the edge into the right half.
void WriteGlyphBitmapToWorkImage(const FontHandleData* font, const std::uint8_t* bitmap, int pitch, int width,
                                 int height, int left, int top);

// Where a cell's top-left corner lies in the cache.
inline int CellLeft(const FontHandleData* font, int cell) { return cell / font->CellsAlong * font->CellSize; }
inline int CellTop(const FontHandleData* font, int cell) { return cell % font->CellsAlong * font->CellSize; }
