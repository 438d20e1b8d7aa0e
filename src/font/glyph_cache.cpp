/*
 * Fills a font's glyph cache. Text is read one character at a time, each character is looked up in
 * the font's code table, and any that are not cached are rasterised with GetGlyphOutlineA. The
 * bitmap goes either into a software cache (a single column of cells, 1 or 8 bits per pixel) or
 * into a 16-bit work image that is then copied into a cell of a texture cache graph. Cache entries
 * are reused round-robin through NextEntry, and reusing an entry unbinds the code slot it held.
 * Before RenderGlyphs runs, the layout setup, the work image (texture path) and
 * PrepareFontCacheScreen, which recreates the screen surface and cache graphs whenever their flags
 * are set, must have done their part.
 */
#include "font/glyph_cache.h"

#include <algorithm>
#include <cstring>

#include "graphics/d3d/d3d_device.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "platform/window/wingdi_font.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

// The identity transform in GDI's fixed-point form, where {0, 1} is 1.0. GetGlyphOutlineA needs a
// matrix, and this one leaves the glyph unscaled.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The list CacheGlyphBatch writes into when the caller gives none. It is shared by all fonts and
// calls, so its contents last only until the next such call.
FontCharRecord g_InternalList[FONT_CHAR_LIST_MAX];

// The discs stamped around each character pixel for edge sizes 2 to 4.
constexpr const char* kDisc2[] = {".###.", "#####", "#####", "#####", ".###."};
constexpr const char* kDisc3[] = {"...#...", ".#####.", ".#####.", "#######",
                                  ".#####.", ".#####.", "...#..."};
constexpr const char* kDisc4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                  "#########", "#########", ".#######.", "..#####.."};

// Whether the edge shape of size e covers the offset (dx, dy), each -e..e.
bool EdgeCovers(int e, int dx, int dy) {
    // Sizes 1 and below give a plus shape: the centre and its four neighbours, because dx * dy is
    // 0 only on the axes. Sizes above 4 cover the whole square.
    if (e <= 1) return dx * dy == 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    if (e > 4) return true;
    const char* const* disc = e == 2 ? kDisc2 : e == 3 ? kDisc3 : kDisc4;
    // The row is dy + e and the column is dx + e. For e = 2 and (dx, dy) = (-2, -2) this reads
    // kDisc2[0][0], which is '.', so the corners stay out.
    return disc[dy + e][dx + e] == '#';
}

// One cell of the software cache as the glyph writers see it.
struct CellView {
    std::uint8_t* rows;  // the cell's first row
    int pitch;
    int size;
    // A cell is 1-bit only for fonts with no type flags. Antialiased or edged cells hold one byte
    // per pixel.
    int bits;  // 1 or 8

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size; }
    // Only for 8-bit cells, where the pixel index is also the byte index.
    std::uint8_t* Byte(int x, int y) const { return rows + static_cast<std::ptrdiff_t>(y) * pitch + x; }
    void SetBit(int x, int y) const {
        // Pixels are packed most significant bit first. For x = 10 this sets 0x20 in byte 1 of the
        // row.
        rows[static_cast<std::ptrdiff_t>(y) * pitch + x / 8] |= 0x80 >> (x % 8);
    }
};

// Calls stamp(x, y) for every cell pixel of the edge shape around (x, y).
template <class F>
void ForEachEdgePixel(const CellView& cell, int edge, int x, int y, F&& stamp) {
    // An edge size below 1 still stamps the plus shape of size 1.
    const int e = edge < 1 ? 1 : edge;
    for (int dy = -e; dy <= e; ++dy)
        for (int dx = -e; dx <= e; ++dx)
            if (EdgeCovers(e, dx, dy) && cell.Inside(x + dx, y + dy)) stamp(x + dx, y + dy);
}

// CellTop gives the cell's first row. Multiplied by the row pitch, it gives the byte offset of
// that row in the single-column cache.
CellView CellOf(const FontHandleData* font, int cell) {
    return CellView{font->SoftCache + static_cast<std::ptrdiff_t>(CellTop(font, cell)) * font->SoftCachePitch,
                    font->SoftCachePitch, font->CellSize, font->SoftCacheBits};
}

}  // namespace

// Copies a GDI glyph bitmap into a software cell, shifted by (left, top) and clipped to the cell.
// Mono fonts without an edge set bits. Mono edged fonts write 1 for glyph pixels and 2 for edge
// pixels. Grey fonts store coverage 0 to 15, and edged grey fonts put the glyph in the low nibble
// and the strongest edge stamp in the high nibble.
void WriteGlyphBitmapToCell(const FontHandleData* font, int cellIndex, const std::uint8_t* bitmap, int pitch,
                            int width, int height, int left, int top) {
    const CellView cell = CellOf(font, cellIndex);
    const bool grey = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const bool edged = (font->Type & FONT_TYPE_EDGE) != 0;
    for (int by = 0; by < height; ++by) {
        const std::uint8_t* row = bitmap + static_cast<std::ptrdiff_t>(by) * pitch;
        const int y = top + by;
        if (y < 0 || y >= cell.size) continue;
        for (int bx = 0; bx < width; ++bx) {
            const int x = left + bx;
            if (x < 0 || x >= cell.size) continue;
            if (!grey) {
                // GGO_BITMAP rows are read most significant bit first; a clear bit is skipped.
                if (((row[bx / 8] >> (7 - bx % 8)) & 1) == 0) continue;
                if (!edged) {
                    cell.SetBit(x, y);
                    continue;
                }
                *cell.Byte(x, y) = 1;
                ForEachEdgePixel(cell, font->EdgeSize, x, y, [&](int ex, int ey) {
                    if (*cell.Byte(ex, ey) != 1) *cell.Byte(ex, ey) = 2;
                });
                continue;
            }
            // GGO_GRAY4_BITMAP gives levels 0 to 16. The clamp keeps larger bytes from pushing
            // coverage past 4 bits.
            const int level = row[bx] > 16 ? 16 : row[bx];
            if (level == 0) continue;
            // Level 16 becomes coverage 15. Level 1 becomes 0, the same stored value as an empty
            // pixel.
            const int coverage = level - 1;
            if (!edged) {
                *cell.Byte(x, y) = static_cast<std::uint8_t>(coverage);
                continue;
            }
            std::uint8_t* p = cell.Byte(x, y);
            *p = static_cast<std::uint8_t>((*p & 0xF0) | coverage);
            ForEachEdgePixel(cell, font->EdgeSize, x, y, [&](int ex, int ey) {
                std::uint8_t* q = cell.Byte(ex, ey);
                // The edge nibble only ever rises: it becomes the strongest coverage of any glyph
                // pixel whose edge reaches this spot.
                if ((*q >> 4) < coverage) *q = static_cast<std::uint8_t>((*q & 0x0F) | coverage << 4);
            });
        }
    }
}

namespace {

// The work image's pixels: white, the shape in the alpha bits.
struct WorkImageView {
    std::uint16_t* pixels;
    int pitch;  // in pixels
    int width, height;
    // All colour bits set. The glyph is always white, and its shape lives only in the alpha bits.
    std::uint16_t white;
    std::uint16_t alphaMask;
    int alphaShift, alphaMax;

    std::uint16_t& At(int x, int y) const { return pixels[static_cast<std::ptrdiff_t>(y) * pitch + x]; }
    // Coverage 0 to 15 as an alpha of the format's width.
    std::uint16_t Covered(int coverage) const {
        // Scales to the alpha width. With 4 alpha bits coverage maps to itself; with 1 bit, 15
        // gives 1 and 14 or less gives 0.
        return static_cast<std::uint16_t>(white | (coverage * alphaMax / 15) << alphaShift);
    }
    std::uint16_t Opaque() const { return static_cast<std::uint16_t>(white | alphaMask); }
};

// The pixels are taken as 16-bit, which CanUseTextureGlyphCache checks for both formats
// WorkImageFormat can pick, so the byte pitch is halved to count pixels.
WorkImageView WorkViewOf(const FontHandleData* font) {
    const GraphImage& image = font->WorkImage;
    const ColorFormat& f = image.Format;
    return WorkImageView{static_cast<std::uint16_t*>(image.Pixels),
                         image.Pitch / 2,
                         image.Width,
                         image.Height,
                         static_cast<std::uint16_t>(f.RedMask | f.GreenMask | f.BlueMask),
                         static_cast<std::uint16_t>(f.AlphaMask),
                         f.AlphaShift,
                         (1 << f.AlphaWidth) - 1};
}

void ClearWorkImage(const WorkImageView& view) {
    // White without alpha, like the cache graph's own fill, so filtering at
    // a box's rim blends towards white, not black.
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) view.At(x, y) = view.white;
}

}  // namespace

// The texture-path counterpart of WriteGlyphBitmapToCell. The glyph lands in the work image's left
// cell, and for edged fonts the edge lands in the right cell, offset by CellSize.
void WriteGlyphBitmapToWorkImage(const FontHandleData* font, const std::uint8_t* bitmap, int pitch, int width,
                                 int height, int left, int top) {
    const WorkImageView view = WorkViewOf(font);
    const bool grey = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const bool edged = (font->Type & FONT_TYPE_EDGE) != 0;
    const int cell = font->CellSize;
    // The character in the left half, its edge in the right half (edged
    // fonts): each half one cell wide and the work image's height high.
    const CellView half{nullptr, 0, std::min(cell, view.height), 8};
    // Grey edge coverage is gathered here first (0 to 16 per pixel, row stride cell), because
    // stamps must combine before they are turned into alpha.
    std::uint8_t* edgeLevels = nullptr;
    if (edged && grey) {
        edgeLevels = static_cast<std::uint8_t*>(TrackedAllocZero(static_cast<std::size_t>(cell) * half.size));
        if (edgeLevels == nullptr) {
            // The work image stays as RenderGlyphs cleared it, so this character is uploaded
            // blank.
            WriteLog("アンチエイリアス文字取得用バッファの確保に失敗しました\n");
            return;
        }
    }
    for (int by = 0; by < height; ++by) {
        const std::uint8_t* row = bitmap + static_cast<std::ptrdiff_t>(by) * pitch;
        const int y = top + by;
        // Rows are clipped to the half's size and columns to one cell, so a glyph never spills
        // into the edge half.
        if (y < 0 || y >= half.size) continue;
        for (int bx = 0; bx < width; ++bx) {
            const int x = left + bx;
            if (x < 0 || x >= cell) continue;
            if (!grey) {
                if (((row[bx / 8] >> (7 - bx % 8)) & 1) == 0) continue;
                view.At(x, y) = view.Opaque();
                if (edged)
                    ForEachEdgePixel(half, font->EdgeSize, x, y,
                                     [&](int ex, int ey) { view.At(cell + ex, ey) = view.Opaque(); });
                continue;
            }
            const int level = row[bx] > 16 ? 16 : row[bx];
            if (level == 0) continue;
            view.At(x, y) = view.Covered(level - 1);
            if (!edged) continue;
            // Overlapping stamps add up like coverages: each takes its share
            // of what the others left uncovered.
            ForEachEdgePixel(half, font->EdgeSize, x, y, [&](int ex, int ey) {
                std::uint8_t& e = edgeLevels[static_cast<std::ptrdiff_t>(ey) * cell + ex];
                // Stamps combine as coverages. From 0, a level 8 stamp gives (256 - 16 * 8) / 16 =
                // 8, and a second level 8 stamp gives (256 - 8 * 8) / 16 = 12. The value never
                // exceeds 16.
                e = static_cast<std::uint8_t>((256 - (16 - e) * (16 - level)) / 16);
            });
        }
    }
    // Only grey edged fonts have gathered edge levels to write out.
    if (edgeLevels == nullptr) return;
    for (int y = 0; y < half.size; ++y)
        for (int x = 0; x < cell; ++x) {
            const int e = edgeLevels[static_cast<std::ptrdiff_t>(y) * cell + x];
            // A level of 1 becomes coverage 0: white with no alpha, the same as a cleared pixel.
            if (e >= 1) view.At(cell + x, y) = view.Covered(e - 1);
        }
    TrackedFree(edgeLevels);
}

namespace {

// Keeps GDI metrics within the 16-bit fields of a cache entry.
int Clamp16(long value) { return static_cast<int>(std::clamp<long>(value, -32768, 32767)); }

}  // namespace

// A setting of 0 or less sizes the cache from the cell area: for 32-pixel cells that is 327680 /
// 1024 = 320 cells, never fewer than 20. The cells form one column, one cell wide and capacity
// cells high.
GlyphCacheLayout SoftwareGlyphCacheLayout(int cellSize, int countSetting) {
    GlyphCacheLayout layout{};
    long long capacity = countSetting;
    if (capacity <= 0) {
        capacity = 327680 / (static_cast<long long>(cellSize) * cellSize);
        if (capacity < 20) capacity = 20;
    }
    if (capacity > FONT_CACHE_CAPACITY_MAX) capacity = FONT_CACHE_CAPACITY_MAX;
    layout.Capacity = static_cast<int>(capacity);
    layout.Width = cellSize;
    // Capped at the int range. SetupSoftwareGlyphCache rejects any layout whose full height would
    // not fit.
    layout.Height = static_cast<int>(std::min<long long>(capacity * cellSize, 0x7FFFFFFF));
    layout.CellsAlong = layout.Capacity;
    return layout;
}

// Without a setting, the cache starts at 512 by 512 and doubles the smaller side (the width when
// they are equal) until it holds 10 cells. For 200-pixel cells that is 512 by 512 with 4 cells,
// then 1024 by 512 with 5 * 2 = 10.
GlyphCacheLayout TextureGlyphCacheLayout(int cellSize, int countSetting) {
    GlyphCacheLayout layout{};
    long long width = 512, height = 512, capacity = 0;
    if (countSetting <= 0) {
        capacity = (width / cellSize) * (height / cellSize);
        while (capacity < 10) {
            if (width > height)
                height *= 2;
            else
                width *= 2;
            capacity = (width / cellSize) * (height / cellSize);
        }
    } else {
        // root ends as the integer square root of the setting. For a setting of 10 and 24-pixel
        // cells: root 3, side 96, a 128 by 128 graph, and (128 / 24)^2 = 25 cells.
        long long root = 0;
        while ((root + 1) * (root + 1) <= countSetting) ++root;
        const long long side = (root + 1) * cellSize;
        width = 8;
        while (width < side) width *= 2;
        height = width;
        capacity = (width / cellSize) * (width / cellSize);
    }
    if (capacity > FONT_CACHE_CAPACITY_MAX) capacity = FONT_CACHE_CAPACITY_MAX;
    layout.Width = static_cast<int>(width);
    layout.Height = static_cast<int>(height);
    layout.Capacity = static_cast<int>(capacity);
    // The number of cells stacked in one column of the graph.
    layout.CellsAlong = static_cast<int>(height / cellSize);
    return layout;
}

int SetupSoftwareGlyphCache(FontHandleData* font, int countSetting) {
    // Antialiased or edged fonts need a byte per pixel to hold coverage or the 1/2 marks.
    font->SoftCacheBits = font->Type == 0 ? 1 : 8;
    const GlyphCacheLayout layout = SoftwareGlyphCacheLayout(font->CellSize, countSetting);
    font->Capacity = layout.Capacity;
    font->CacheWidth = layout.Width;
    font->CacheHeight = layout.Height;
    font->CellsAlong = layout.CellsAlong;
    // Row bytes, rounded up. A 20-pixel cell at 1 bit needs (20 + 7) / 8 = 3 bytes.
    font->SoftCachePitch = (font->CellSize * font->SoftCacheBits + 7) / 8;
    const std::size_t bytes = static_cast<std::size_t>(font->CacheHeight) * font->SoftCachePitch;
    // Allocation happens only if the height check passes, because || short-circuits.
    if (static_cast<long long>(layout.Capacity) * font->CellSize > 0x7FFFFFFF ||
        (font->SoftCache = static_cast<std::uint8_t*>(TrackedAllocZero(bytes))) == nullptr) {
        WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle\n");
        return -1;
    }
    // Makes the next PrepareFontCacheScreen create the screen surface.
    font->CacheScreenNeedsCreating = 1;
    return 0;
}

namespace {

// The two 16-bit texture formats the cache graph is made in: 4 bits of each
// channel for coverage, 5-5-5-1 for on/off pixels.
bool FormatIs(const ColorFormat* f, int red, int green, int blue, int alpha) {
    return f != nullptr && f->ColorBitDepth == 16 && f->RedWidth == red && f->GreenWidth == green &&
           f->BlueWidth == blue && f->AlphaWidth == alpha;
}

// The same two picks CanUseTextureGlyphCache checks: 4-4-4-4 for coverage and 5-5-5-1 for on/off
// pixels.
const ColorFormat* WorkImageFormat(const FontHandleData* font) {
    return (font->Type & FONT_TYPE_ANTIALIAS) ? G_D3D_PickTextureFormat(1, 0, 0, 0)
                                              : G_D3D_PickTextureFormat(0, 1, 0, 0);
}

}  // namespace

// The texture cache is used only when it is not switched off, Direct3D is set and usable, the
// program is not in software draw mode, and both work image formats have the expected 16-bit
// layouts.
bool CanUseTextureGlyphCache() {
    if (FontSystem.Standard.NoTextureCache || GetDrawState().UseDirect3D != 1 || !G_D3D_IsUsable() ||
        IsSoftwareDrawMode())
        return false;
    return FormatIs(G_D3D_PickTextureFormat(1, 0, 0, 0), 4, 4, 4, 4) &&
           FormatIs(G_D3D_PickTextureFormat(0, 1, 0, 0), 5, 5, 5, 1);
}

void SetupTextureGlyphCacheLayout(FontHandleData* font, int countSetting) {
    const GlyphCacheLayout layout = TextureGlyphCacheLayout(font->CellSize, countSetting);
    font->Capacity = layout.Capacity;
    font->CacheWidth = layout.Width;
    font->CacheHeight = layout.Height;
    font->CellsAlong = layout.CellsAlong;
    // Only records the need; PrepareFontCacheScreen makes the graphs when TextureCache is set.
    font->CacheGraphNeedsCreating = 1;
}

// Edged fonts get a double-width image, with the glyph on the left and the edge on the right. It
// is 2 * edge rows taller than a cell. For 24-pixel cells with edge 2: 48 by 28 pixels, 96 bytes
// per row at 2 bytes per pixel.
int MakeGlyphWorkImage(FontHandleData* font) {
    const ColorFormat* format = WorkImageFormat(font);
    const int edge = (font->Type & FONT_TYPE_EDGE) ? font->EdgeSize : 0;
    GraphImage& image = font->WorkImage;
    image.Format = *format;
    image.Width = edge ? font->CellSize * 2 : font->CellSize;
    image.Height = font->CellSize + 2 * edge;
    image.Pitch = image.Width * format->BytesPerPixel;
    image.Pixels = TrackedAllocZero(static_cast<std::size_t>(image.Pitch) * image.Height);
    if (image.Pixels == nullptr) {
        WriteLog("文字キャッシュ処理用メモリの確保に失敗しました\n");
        return -1;
    }
    return 0;
}

void DeleteFontCacheGraphs(FontHandleData* font) {
    // The edge graph shares the glyph graph's pixels: it goes first. The
    // deletions also drop the graph's pointer at the font's flag.
    if (font->EdgeCacheGraph != -1 && IsGraphHandleValid(font->EdgeCacheGraph))
        DeleteGraphHandle(font->EdgeCacheGraph, 0);
    if (font->GlyphCacheGraph != -1 && IsGraphHandleValid(font->GlyphCacheGraph))
        DeleteGraphHandle(font->GlyphCacheGraph, 0);
    // Reset even when a handle was already invalid, so later checks see no graph.
    font->EdgeCacheGraph = font->GlyphCacheGraph = -1;
}

namespace {

// Makes the glyph cache graph (and its right half, the edge graph) as
// 16-bit texture graphs, whatever the program set for the graphs it makes.
int MakeFontCacheGraphs(FontHandleData* font) {
    // A graph of a pair deleted alone leaves the other: both go.
    DeleteFontCacheGraphs(font);
    // These global creation settings are saved and restored before the result is checked, so a
    // failure leaves them as they were.
    DrawState& state = GetDrawState();
    const int keptAlpha = GetAlphaChannelGraphCreateFlag(), keptDepth = GetNewGraphColorBitDepth(),
              keptAlphaTest = GetAlphaTestGraphCreateFlag(), keptUseDirect3D = state.UseDirect3D;
    const bool grey = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const bool edged = (font->Type & FONT_TYPE_EDGE) != 0;
    // Coverage needs a real alpha channel; on/off pixels use an alpha-test graph instead.
    SetAlphaChannelGraphCreateFlag(grey ? 1 : 0);
    SetAlphaTestGraphCreateFlag(grey ? 0 : 1);
    SetNewGraphColorBitDepth(16);
    state.UseDirect3D = 1;
    // Edged fonts get a double-width graph. The edge graph is a derived view of its right half,
    // which UploadGlyphToCacheGraph writes through the main graph.
    const int graph = MakeEmptyGraph(edged ? font->CacheWidth * 2 : font->CacheWidth, font->CacheHeight, 0);
    const int edgeGraph =
        graph >= 0 && edged ? DeriveSubGraph(font->CacheWidth, 0, font->CacheWidth, font->CacheHeight, graph)
                            : -1;
    SetAlphaChannelGraphCreateFlag(keptAlpha);
    SetAlphaTestGraphCreateFlag(keptAlphaTest);
    SetNewGraphColorBitDepth(keptDepth);
    // The program's own setting comes back, not whether textures could be
    // made: a program that asked for Direct3D keeps asking for it.
    state.UseDirect3D = keptUseDirect3D;
    const GraphRecord* record = graph >= 0 ? GetGraphRecord(graph) : nullptr;
    // Anything but a texture graph is useless to the cache, so the pair is dropped and the call
    // fails.
    if (record == nullptr || !record->Format.TextureFlag || (edged && edgeGraph < 0)) {
        if (edgeGraph >= 0) DeleteGraphHandle(edgeGraph, 0);
        if (graph >= 0) DeleteGraphHandle(graph, 0);
        return -1;
    }
    font->GlyphCacheGraph = graph;
    font->EdgeCacheGraph = edgeGraph;
    // Both graphs raise the same flag, so losing either one gets both rebuilt.
    SetGraphDeleteNotify(graph, &font->CacheGraphNeedsCreating);
    if (edgeGraph >= 0) SetGraphDeleteNotify(edgeGraph, &font->CacheGraphNeedsCreating);
    FillGraphWithColor(graph, 255, 255, 255, 0);
    // The new graph holds no glyphs, so every entry and code slot is dropped.
    ClearGlyphCache(font);
    return 0;
}

}  // namespace

// Pixels are left alone: a cell is cleared when RenderGlyphs reuses it. Entries past Capacity get
// cell -1.
void ClearGlyphCache(FontHandleData* font) {
    std::memset(font->CodeTable, 0, sizeof font->CodeTable);
    std::memset(font->Entries, 0, sizeof font->Entries);
    for (int i = 0; i < FONT_CACHE_ENTRY_COUNT; ++i) font->Entries[i].Cell = i < font->Capacity ? i : -1;
    font->NextEntry = 0;
}

int ClearFontGlyphCache(int fontHandle) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    ClearGlyphCache(font);
    return 0;
}

// Creates whatever its flags say is missing: a screen-sized system-memory surface for this font's
// text, and the cache graphs for texture fonts.
int PrepareFontCacheScreen(int fontHandle) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    if (font->CacheScreenNeedsCreating) {
        int width = 0, height = 0;
        GetScreenSize(&width, &height);
        // In system memory, so text is written straight into its pixels; with
        // an alpha channel exactly when the font's coverage must blend.
        GraphFormatBlock format{};
        format.AlphaChFlag = (font->Type & FONT_TYPE_ANTIALIAS) ? 1 : 0;
        format.SystemMemFlag = 1;
        format.ColorBitDepth = static_cast<std::uint8_t>(GetScreenColorBits());
        const int piece = AddSurface2D(width, height, 0, 0, -1, nullptr, 0, 0, format);
        // A failure leaves the flag set, so the next draw tries again.
        if (piece < 0) return -1;
        font->CacheScreenNeedsCreating = 0;
        font->CacheScreen = piece;
        // Deleting the surface sets the flag again, so it is remade on demand.
        SetSurface2DDeleteNotify(piece, &font->CacheScreenNeedsCreating);
    }
    if (font->TextureCache && font->CacheGraphNeedsCreating) {
        // A failure leaves the flag set, so the next draw tries again.
        if (MakeFontCacheGraphs(font) != 0) return -1;
        font->CacheGraphNeedsCreating = 0;
    }
    return 0;
}

// Null unless the surface exists and is backed by a valid software image that text can be written
// into.
MEMIMG* FontCacheScreenImage(const FontHandleData* font) {
    const Surface2DRecord* piece = GetSurface2DRecord(font->CacheScreen);
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    if (data == nullptr || !data->MemImgBacked || !IsMemImgValid(&data->Image)) return nullptr;
    return &data->Image;
}

// Returns the bytes taken, 1 or 2. Bytes[2] always stays 0.
int ReadFontChar(const char* text, int charSet, FontCharRecord* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    out->Bytes[0] = p[0];
    out->Bytes[1] = 0;
    out->Bytes[2] = 0;
    // A lead byte takes its trail byte even past the length limit, so a
    // character is never split; a lead byte at the text's end stands alone.
    if (IsLeadByteOfCharSet(p, charSet) && p[1] != 0) {
        out->Bytes[1] = p[1];
        return 2;
    }
    return 1;
}

// Reads at most FONT_CHAR_LIST_MAX characters into list and renders the uncached ones in one
// batch. consumed tells the caller where to continue when the list filled up before the end.
int CacheGlyphBatch(FontHandleData* font, FontCharRecord* list, const char* text, int length, int* count,
                    int* consumed) {
    if (list == nullptr) list = g_InternalList;
    const int textLength = static_cast<int>(std::strlen(text));
    // A negative length, or one past the end, means the whole string.
    if (length < 0 || length > textLength) length = textLength;
    const char* const end = text + length;
    FontCharRecord pending[FONT_CHAR_LIST_MAX];
    int listed = 0, renderCount = 0;
    const char* p = text;
    while (p < end && listed < FONT_CHAR_LIST_MAX) {
        FontCharRecord& c = list[listed++];
        p += ReadFontChar(p, font->CharSet, &c);
        // A character repeated before it is cached is queued once per occurrence, each taking its
        // own entry. The capacity cap keeps one batch from cycling through more entries than
        // exist.
        if (!font->CodeTable[FontCharCode(c)].Cached && renderCount < FONT_CHAR_LIST_MAX &&
            renderCount < font->Capacity)
            pending[renderCount++] = c;
    }
    if (renderCount > 0) RenderGlyphs(font, renderCount, pending);
    if (count) *count = listed;
    if (consumed) *consumed = static_cast<int>(p - text);
    return 0;
}

int CacheGlyphsOfString(FontCharRecord* list, const char* text, int fontHandle, int length, int* count) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    // An empty request succeeds with no characters.
    if (text == nullptr) {
        if (count) *count = 0;
        return 0;
    }
    return CacheGlyphBatch(font, list, text, length, count, nullptr);
}

namespace {

// Copies the work image into the entry's cell of the cache graph (and the
// edge half into the edge graph's cell).
void UploadGlyphToCacheGraph(const FontHandleData* font, const GlyphCacheEntry& entry) {
    // Copies from the work image into the entry's cell.
    if (font->GlyphCacheGraph < 0 || !IsGraphHandleValid(font->GlyphCacheGraph)) return;
    const int left = CellLeft(font, entry.Cell), top = CellTop(font, entry.Cell);
    // Without an edge, the whole cell square is copied, so the cleared pixels around the glyph
    // overwrite whatever was in the cell before.
    if ((font->Type & FONT_TYPE_EDGE) == 0) {
        const RECT whole = {0, 0, font->CellSize, font->CellSize};
        RecreateGraphFromGraphImageRect(nullptr, &font->WorkImage, nullptr, &whole, left, top,
                                        font->GlyphCacheGraph);
        return;
    }
    // With an edge, only the box is copied: the glyph half into the cell, and the edge half to the
    // same cell CacheWidth further right, inside the edge graph's region.
    if (entry.BoxWidth <= 0 || entry.BoxHeight <= 0) return;
    const RECT box = {0, 0, entry.BoxWidth, entry.BoxHeight};
    const RECT edgeBox = {font->CellSize, 0, font->CellSize + entry.BoxWidth, entry.BoxHeight};
    RecreateGraphFromGraphImageRect(nullptr, &font->WorkImage, nullptr, &box, left, top,
                                    font->GlyphCacheGraph);
    RecreateGraphFromGraphImageRect(nullptr, &font->WorkImage, nullptr, &edgeBox, left + font->CacheWidth,
                                    top, font->GlyphCacheGraph);
}

}  // namespace

// Renders each listed character into the next entry in round-robin order and returns the entry of
// the last one. It returns null if GDI cannot give a DC with the font selected.
GlyphCacheEntry* RenderGlyphs(FontHandleData* font, int count, const FontCharRecord* list) {
    if (font == nullptr || count <= 0 || list == nullptr || FontSystemCannotDraw()) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // SelectObject returns null on failure, so old doubles as the success check.
    HGDIOBJ old = dc ? SelectObject(dc, font->Font) : nullptr;
    TEXTMETRICA tm{};
    if (old == nullptr || !GetTextMetricsA(dc, &tm)) {
        WriteLog("テキストキャッシュサーフェスのＤＣの取得に失敗しました\n");
        if (old) SelectObject(dc, old);
        if (dc) DeleteDC(dc);
        return nullptr;
    }
    const bool grey = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const int edge = (font->Type & FONT_TYPE_EDGE) ? font->EdgeSize : 0;
    const UINT format = grey ? GGO_GRAY4_BITMAP : GGO_BITMAP;
    GlyphCacheEntry* last = nullptr;
    for (int i = 0; i < count; ++i) {
        const FontCharRecord& c = list[i];
        const int code = FontCharCode(c);
        GlyphCacheEntry* entry = &font->Entries[font->NextEntry];
        // Reusing an entry unbinds the character it held, so that character is rendered again when
        // next asked for.
        if (entry->InUse) {
            entry->CodeSlot->Cached = 0;
            entry->CodeSlot->Entry = nullptr;
            entry->InUse = 0;
        }
        FontCodeSlot* slot = &font->CodeTable[code];
        slot->Cached = 1;
        slot->Entry = entry;
        entry->CodeSlot = slot;
        entry->InUse = 1;
        entry->OriginX = entry->OriginYOffset = entry->Advance = 0;
        entry->BoxWidth = entry->BoxHeight = 0;
        if (font->TextureCache) {
            ClearWorkImage(WorkViewOf(font));
        } else {
            const CellView cell = CellOf(font, entry->Cell);
            std::memset(cell.rows, 0, static_cast<std::size_t>(cell.size) * cell.pitch);
        }

        // Two-byte characters go to GDI as lead << 8 | trail.
        const UINT gdiCode = c.Bytes[1] ? static_cast<UINT>(c.Bytes[0]) << 8 | c.Bytes[1] : c.Bytes[0];
        GLYPHMETRICS gm{};
        // With no buffer, GetGlyphOutlineA only returns the bitmap size it needs and fills the
        // metrics.
        const DWORD size = GetGlyphOutlineA(dc, gdiCode, format, &gm, 0, nullptr, &kIdentity);
        if (size == GDI_ERROR) {
            // A code with no character draws nothing and takes no room.
            WriteLog("GetGlyphOutline 関数が失敗しました\n");
        } else if (code == FONT_SPACE_CODE || code == FONT_IDEOGRAPHIC_SPACE_CODE) {
            entry->Advance = static_cast<std::int16_t>(gm.gmCellIncX);
        } else {
            entry->OriginX = static_cast<std::int16_t>(Clamp16(gm.gmptGlyphOrigin.x));
            // The glyph's offset below the line's top. An origin 3 pixels below the ascent line of
            // a font with ascent 20 gives 20 - 17 = 3.
            entry->OriginYOffset = static_cast<std::int16_t>(Clamp16(tm.tmAscent - gm.gmptGlyphOrigin.y));
            entry->Advance = static_cast<std::int16_t>(gm.gmCellIncX);
            const int boxWidth = static_cast<int>(std::min<UINT>(gm.gmBlackBoxX, font->CellSize));
            const int boxHeight = static_cast<int>(std::min<UINT>(gm.gmBlackBoxY, font->CellSize));
            entry->BoxWidth = static_cast<std::int16_t>(boxWidth);
            entry->BoxHeight = static_cast<std::int16_t>(boxHeight);
            // A blank glyph has a box but no bitmap; a box of no height has
            // no rows to divide the size by.
            const int pitch = gm.gmBlackBoxY > 0 ? static_cast<int>(size / gm.gmBlackBoxY) & ~3 : 0;
            if (size > 0 && pitch > 0) {
                auto* buffer = static_cast<std::uint8_t*>(
                    TrackedAllocZero(static_cast<std::size_t>(size) + 2 * static_cast<std::size_t>(pitch)));
                if (buffer == nullptr) {
                    WriteLog("アンチエイリアス文字取得用バッファの確保に失敗しました\n");
                    entry->BoxWidth = entry->BoxHeight = 0;
                } else if (GetGlyphOutlineA(dc, gdiCode, format, &gm, size, buffer + pitch, &kIdentity) ==
                           GDI_ERROR) {
                    WriteLog("GetGlyphOutline 関数が失敗しました\n");
                    entry->BoxWidth = entry->BoxHeight = entry->Advance = 0;
                } else {
                    // Never read past a row: the pixels a row really holds.
                    const int readable = std::min(static_cast<int>(gm.gmBlackBoxX), grey ? pitch : pitch * 8);
                    const int rows =
                        std::min(static_cast<int>(gm.gmBlackBoxY), static_cast<int>(size) / pitch);
                    if (font->TextureCache)
                        WriteGlyphBitmapToWorkImage(font, buffer + pitch, pitch, readable, rows, edge, edge);
                    else
                        WriteGlyphBitmapToCell(font, entry->Cell, buffer + pitch, pitch, readable, rows, edge,
                                               edge);
                }
                TrackedFree(buffer);
            }
        }
        if (edge > 0) {
            // The edge adds edge pixels on each side. An advance of 12 with edge 2 becomes 16, and
            // the box grows by the same amount up to the cell size.
            entry->Advance = static_cast<std::int16_t>(Clamp16(entry->Advance + 2L * edge));
            entry->BoxWidth = static_cast<std::int16_t>(std::min(entry->BoxWidth + 2 * edge, font->CellSize));
            entry->BoxHeight =
                static_cast<std::int16_t>(std::min(entry->BoxHeight + 2 * edge, font->CellSize));
        }
        if (font->TextureCache) UploadGlyphToCacheGraph(font, *entry);
        last = entry;
        // Wraps at Capacity, so the oldest entry is the next one reused.
        if (++font->NextEntry >= font->Capacity) font->NextEntry = 0;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return last;
}

GlyphCacheEntry* RenderGlyphsToFontCache(int fontHandle, int count, const FontCharRecord* list) {
    return RenderGlyphs(GetFontHandleData(fontHandle), count, list);
}

// Returns the cached entry, or renders one. The result is null only when RenderGlyphs returns
// null. A character GDI cannot draw still gets an entry with zero sizes.
GlyphCacheEntry* GetGlyphEntry(FontHandleData* font, const FontCharRecord& c) {
    const FontCodeSlot& slot = font->CodeTable[FontCharCode(c)];
    if (slot.Cached) return slot.Entry;
    return RenderGlyphs(font, 1, &c);
}
