#include "font/glyph_cache.h"

#include <algorithm>
#include <cstring>

#include "graphics/screen.h"
#include "graphics/surface2d.h"
#include "graphics/surface_data.h"
#include "platform/wingdi_font.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
constexpr int kSpaceCode = 0x20;
constexpr int kIdeographicSpaceCode = 0x4081;  // 0x81 0x40 read little-endian

FontCharRecord g_InternalList[FONT_CHAR_LIST_MAX];

// The discs stamped around each character pixel for edge sizes 2 to 4.
constexpr const char* kDisc2[] = {".###.", "#####", "#####", "#####", ".###."};
constexpr const char* kDisc3[] = {"...#...", ".#####.", ".#####.", "#######",
                                  ".#####.", ".#####.", "...#..."};
constexpr const char* kDisc4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                  "#########", "#########", ".#######.", "..#####.."};

// Whether the edge shape of size e covers the offset (dx, dy), each -e..e.
bool EdgeCovers(int e, int dx, int dy) {
    if (e <= 1) return dx * dy == 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    if (e > 4) return true;
    const char* const* disc = e == 2 ? kDisc2 : e == 3 ? kDisc3 : kDisc4;
    return disc[dy + e][dx + e] == '#';
}

// One cell of the software cache as the glyph writers see it.
struct CellView {
    std::uint8_t* rows;  // the cell's first row
    int pitch;
    int size;
    int bits;  // 1 or 8

    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size; }
    std::uint8_t* Byte(int x, int y) const { return rows + static_cast<std::ptrdiff_t>(y) * pitch + x; }
    void SetBit(int x, int y) const {
        rows[static_cast<std::ptrdiff_t>(y) * pitch + x / 8] |= 0x80 >> (x % 8);
    }
};

// Calls stamp(x, y) for every cell pixel of the edge shape around (x, y).
template <class F>
void ForEachEdgePixel(const CellView& cell, int edge, int x, int y, F&& stamp) {
    const int e = edge < 1 ? 1 : edge;
    for (int dy = -e; dy <= e; ++dy)
        for (int dx = -e; dx <= e; ++dx)
            if (EdgeCovers(e, dx, dy) && cell.Inside(x + dx, y + dy)) stamp(x + dx, y + dy);
}

CellView CellOf(const FontHandleData* font, int cell) {
    return CellView{font->SoftCache + static_cast<std::ptrdiff_t>(CellTop(font, cell)) * font->SoftCachePitch,
                    font->SoftCachePitch, font->CellSize, font->SoftCacheBits};
}

}  // namespace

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
            const int level = row[bx] > 16 ? 16 : row[bx];
            if (level == 0) continue;
            const int coverage = level - 1;
            if (!edged) {
                *cell.Byte(x, y) = static_cast<std::uint8_t>(coverage);
                continue;
            }
            std::uint8_t* p = cell.Byte(x, y);
            *p = static_cast<std::uint8_t>((*p & 0xF0) | coverage);
            ForEachEdgePixel(cell, font->EdgeSize, x, y, [&](int ex, int ey) {
                std::uint8_t* q = cell.Byte(ex, ey);
                if ((*q >> 4) < coverage) *q = static_cast<std::uint8_t>((*q & 0x0F) | coverage << 4);
            });
        }
    }
}

namespace {

int Clamp16(long value) { return static_cast<int>(std::clamp<long>(value, -32768, 32767)); }

}  // namespace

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
    layout.Height = static_cast<int>(std::min<long long>(capacity * cellSize, 0x7FFFFFFF));
    layout.CellsAlong = layout.Capacity;
    return layout;
}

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
    layout.CellsAlong = static_cast<int>(height / cellSize);
    return layout;
}

int SetupSoftwareGlyphCache(FontHandleData* font, int countSetting) {
    font->SoftCacheBits = font->Type == 0 ? 1 : 8;
    const GlyphCacheLayout layout = SoftwareGlyphCacheLayout(font->CellSize, countSetting);
    font->Capacity = layout.Capacity;
    font->CacheWidth = layout.Width;
    font->CacheHeight = layout.Height;
    font->CellsAlong = layout.CellsAlong;
    font->SoftCachePitch = (font->CellSize * font->SoftCacheBits + 7) / 8;
    const std::size_t bytes = static_cast<std::size_t>(font->CacheHeight) * font->SoftCachePitch;
    if (static_cast<long long>(layout.Capacity) * font->CellSize > 0x7FFFFFFF ||
        (font->SoftCache = static_cast<std::uint8_t*>(TrackedAllocZero(bytes, __FILE__, __LINE__))) ==
            nullptr) {
        WriteLog("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle\n");
        return -1;
    }
    font->CacheScreenNeedsCreating = 1;
    return 0;
}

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
        SetSurface2DDeleteNotify(piece, &font->CacheScreenNeedsCreating);
    }
    return 0;
}

MEMIMG* FontCacheScreenImage(const FontHandleData* font) {
    const Surface2DRecord* piece = GetSurface2DRecord(font->CacheScreen);
    SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    if (data == nullptr || !data->MemImgBacked || !IsMemImgValid(&data->Image)) return nullptr;
    return &data->Image;
}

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

int CacheGlyphBatch(FontHandleData* font, FontCharRecord* list, const char* text, int length, int* count,
                    int* consumed) {
    if (list == nullptr) list = g_InternalList;
    const int textLength = static_cast<int>(std::strlen(text));
    if (length < 0 || length > textLength) length = textLength;
    const char* const end = text + length;
    FontCharRecord pending[FONT_CHAR_LIST_MAX];
    int listed = 0, renderCount = 0;
    const char* p = text;
    while (p < end && listed < FONT_CHAR_LIST_MAX) {
        FontCharRecord& c = list[listed++];
        p += ReadFontChar(p, font->CharSet, &c);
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
    if (text == nullptr) {
        if (count) *count = 0;
        return 0;
    }
    return CacheGlyphBatch(font, list, text, length, count, nullptr);
}

GlyphCacheEntry* RenderGlyphs(FontHandleData* font, int count, const FontCharRecord* list) {
    if (font == nullptr || count <= 0 || list == nullptr || FontSystemCannotDraw()) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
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
        const CellView cell = CellOf(font, entry->Cell);
        std::memset(cell.rows, 0, static_cast<std::size_t>(cell.size) * cell.pitch);

        const UINT gdiCode = c.Bytes[1] ? static_cast<UINT>(c.Bytes[0]) << 8 | c.Bytes[1] : c.Bytes[0];
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineA(dc, gdiCode, format, &gm, 0, nullptr, &kIdentity);
        if (size == GDI_ERROR) {
            // A code with no character draws nothing and takes no room.
            WriteLog("GetGlyphOutline 関数が失敗しました\n");
        } else if (code == kSpaceCode || code == kIdeographicSpaceCode) {
            entry->Advance = static_cast<std::int16_t>(gm.gmCellIncX);
        } else {
            entry->OriginX = static_cast<std::int16_t>(Clamp16(gm.gmptGlyphOrigin.x));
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
                    TrackedAllocZero(static_cast<std::size_t>(size) + 2 * static_cast<std::size_t>(pitch),
                                     __FILE__, __LINE__));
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
                    WriteGlyphBitmapToCell(font, entry->Cell, buffer + pitch, pitch, readable, rows, edge,
                                           edge);
                }
                TrackedFree(buffer);
            }
        }
        if (edge > 0) {
            entry->Advance = static_cast<std::int16_t>(Clamp16(entry->Advance + 2L * edge));
            entry->BoxWidth = static_cast<std::int16_t>(std::min(entry->BoxWidth + 2 * edge, font->CellSize));
            entry->BoxHeight =
                static_cast<std::int16_t>(std::min(entry->BoxHeight + 2 * edge, font->CellSize));
        }
        last = entry;
        if (++font->NextEntry >= font->Capacity) font->NextEntry = 0;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return last;
}

GlyphCacheEntry* RenderGlyphsToFontCache(int fontHandle, int count, const FontCharRecord* list) {
    return RenderGlyphs(GetFontHandleData(fontHandle), count, list);
}

GlyphCacheEntry* GetGlyphEntry(FontHandleData* font, const FontCharRecord& c) {
    const FontCodeSlot& slot = font->CodeTable[FontCharCode(c)];
    if (slot.Cached) return slot.Entry;
    return RenderGlyphs(font, 1, &c);
}
