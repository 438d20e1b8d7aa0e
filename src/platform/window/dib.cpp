// DIB sections and memory device contexts live in process memory; every
// transfer converts through one pixel model (0x00RRGGBB per pixel).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/window/gdi_basic.h"
#include "platform/window/gdi_device.h"
#include "platform/window/wingdi.h"
#include "platform/window/wingdi_font.h"

namespace {

// ------------------------------------------------------------------ layouts

struct DibLayout {
    // `height` is a row count whatever the sign in the header; `topDown` says memory row 0 is the
    // picture's top. `stride` is bytes per row padded to 4. `masks` matter for 16 and 32 bits.
    // `colors` points into a palette this struct does not own and is set only for 8 bits or fewer.
    int width = 0;
    int height = 0;  // row count
    bool topDown = false;
    int bitCount = 0;
    std::size_t stride = 0;
    DWORD masks[3] = {};
    const RGBQUAD* colors = nullptr;
    int colorCount = 0;
};

struct MaskChannel {
    // `shift` is the position of the lowest set bit, and `width` is the count of contiguous set
    // bits from there.
    DWORD mask;
    int shift;
    int width;
};

MaskChannel ChannelOf(DWORD mask) {
    // Example: 0x03E0 gives shift 5 and width 5; 0xFF0000 gives shift 16 and width 8. A zero mask
    // gives width 0, so the channel reads and writes 0. Only the lowest run of set bits is
    // counted.
    MaskChannel c{mask, 0, 0};
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1u) == 0) ++c.shift;
    while (c.shift + c.width < 32 && ((mask >> (c.shift + c.width)) & 1u)) ++c.width;
    return c;
}

// Widths of 8 or more keep their top 8 bits. Narrower channels are scaled so their maximum maps to
// 255; for example, 5-bit 31 gives 255 and 16 gives 131.
std::uint32_t To8(std::uint32_t v, const MaskChannel& c) {
    if (c.width == 0) return 0;
    std::uint64_t x = (v & c.mask) >> c.shift;
    if (c.width >= 8) return static_cast<std::uint32_t>(x >> (c.width - 8));
    return static_cast<std::uint32_t>(x * 255u / ((1u << c.width) - 1u));
}

// The reverse of To8 by truncation: 255 into 5 bits gives 31, and 131 gives 16. The result is
// moved to the channel's place and masked.
std::uint32_t From8(std::uint32_t v8, const MaskChannel& c) {
    if (c.width == 0) return 0;
    std::uint64_t x = c.width >= 8 ? static_cast<std::uint64_t>(v8) << (c.width - 8) : v8 >> (8 - c.width);
    return static_cast<std::uint32_t>((x << c.shift) & c.mask);
}

bool IsSupportedDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Describes uncompressed rows from a header and what follows it; false for
// anything the layer does not draw.
bool DescribeDib(const BITMAPINFO* info, DibLayout* out) {
    if (info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    DibLayout l;
    l.bitCount = h.biBitCount;
    // The most negative height is rejected because negating it below would overflow.
    if (!IsSupportedDepth(l.bitCount) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return false;
    l.width = h.biWidth;
    l.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    l.topDown = h.biHeight < 0;
    // Example: width 3 at 24 bits is 72 bits, (72+31)/32*4 = 12 bytes per row.
    l.stride = (static_cast<std::size_t>(l.width) * l.bitCount + 31) / 32 * 4;
    // Keeps stride times height within int, so the sizes computed from it later cannot overflow.
    if (l.stride > std::numeric_limits<int>::max() / static_cast<std::size_t>(l.height)) return false;
    if (h.biCompression == BI_BITFIELDS) {
        if (l.bitCount != 16 && l.bitCount != 32) return false;
        // The three masks are the three DWORDs that follow the header.
        std::memcpy(l.masks, info->bmiColors, sizeof(l.masks));
    } else if (h.biCompression == BI_RGB) {
        if (l.bitCount == 16) {
            // Uncompressed 16-bit rows are 5-5-5. 24-bit pixels are read byte by byte, so their
            // masks are never used.
            l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
        } else {
            l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
        }
    } else {
        return false;
    }
    if (l.bitCount <= 8) {
        int full = 1 << l.bitCount;
        // Zero, or a count at or above the full palette, means the full palette. For example, 8
        // bits with biClrUsed 16 gives 16 entries, and with 300 gives 256.
        l.colorCount =
            h.biClrUsed != 0 && h.biClrUsed < static_cast<DWORD>(full) ? static_cast<int>(h.biClrUsed) : full;
        // Points into the caller's BITMAPINFO; CreateDIBSection repoints it at its own copy.
        l.colors = info->bmiColors;
    }
    *out = l;
    return true;
}

// One row's pixel as 0x00RRGGBB.
struct PixelReader {
    // Holds a reference, so the reader must not outlive the layout it was built from.
    const DibLayout& l;
    MaskChannel r, g, b;
    explicit PixelReader(const DibLayout& layout)
        : l(layout),
          r(ChannelOf(layout.masks[0])),
          g(ChannelOf(layout.masks[1])),
          b(ChannelOf(layout.masks[2])) {}
    std::uint32_t Read(const std::uint8_t* row, int x) const {
        switch (l.bitCount) {
        // The leftmost pixel is the most significant bit. For example, x = 10 is byte 1, bit 5.
        case 1: return Color((row[x >> 3] >> (7 - (x & 7))) & 1);
        // The high nibble holds the even pixel.
        case 4: return Color((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
        case 8: return Color(row[x]);
        case 16: return Masked(static_cast<std::uint32_t>(row[2 * x] | row[2 * x + 1] << 8));
        // 24-bit pixels are stored blue, green, red, which reads straight out as 0x00RRGGBB.
        case 24: return static_cast<std::uint32_t>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
        default: {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            return Masked(v);
        }
        }
    }
    std::uint32_t Color(int index) const {
        // An index beyond the palette reads as black.
        if (index >= l.colorCount) return 0;
        const RGBQUAD& q = l.colors[index];
        return static_cast<std::uint32_t>(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue);
    }
    std::uint32_t Masked(std::uint32_t v) const { return To8(v, r) << 16 | To8(v, g) << 8 | To8(v, b); }
};

struct PixelWriter {
    const DibLayout& l;
    MaskChannel r, g, b;
    // The cache of the last palette match. The start value has a nonzero top byte, which no
    // 0x00RRGGBB input has, so the first call always searches. Both fields are mutable so Write
    // can stay const.
    mutable std::uint32_t lastColor = 0xFFFFFFFFu;
    mutable int lastIndex = 0;
    explicit PixelWriter(const DibLayout& layout)
        : l(layout),
          r(ChannelOf(layout.masks[0])),
          g(ChannelOf(layout.masks[1])),
          b(ChannelOf(layout.masks[2])) {}
    void Write(std::uint8_t* row, int x, std::uint32_t c) const {
        switch (l.bitCount) {
        case 1: {
            int bit = 7 - (x & 7);
            // Read-modify-write keeps the other pixels that share the byte.
            row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << bit)) | Nearest(c) << bit);
            break;
        }
        case 4: {
            int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | Nearest(c) << shift);
            break;
        }
        case 8: row[x] = static_cast<std::uint8_t>(Nearest(c)); break;
        case 16: {
            std::uint32_t v = Pack(c);
            row[2 * x] = static_cast<std::uint8_t>(v);
            row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            break;
        }
        case 24:
            row[3 * x] = static_cast<std::uint8_t>(c);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
            break;
        default: {
            std::uint32_t v = Pack(c);
            std::memcpy(row + 4 * x, &v, 4);
            break;
        }
        }
    }
    std::uint32_t Pack(std::uint32_t c) const {
        return From8((c >> 16) & 0xFF, r) | From8((c >> 8) & 0xFF, g) | From8(c & 0xFF, b);
    }
    // Nearest by squared RGB distance, with ties keeping the lower index; an empty palette gives
    // index 0. For example, with black and white, 0x808080 is 49152 from black and 48387 from
    // white, so it maps to white.
    int Nearest(std::uint32_t c) const {
        if (c == lastColor) return lastIndex;
        int best = 0;
        std::uint32_t bestDistance = 0xFFFFFFFFu;
        int cr = (c >> 16) & 0xFF, cg = (c >> 8) & 0xFF, cb = c & 0xFF;
        for (int i = 0; i < l.colorCount; ++i) {
            const RGBQUAD& q = l.colors[i];
            int dr = q.rgbRed - cr, dg = q.rgbGreen - cg, db = q.rgbBlue - cb;
            auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
            if (d < bestDistance) bestDistance = d, best = i;
        }
        lastColor = c;
        lastIndex = best;
        return best;
    }
};

// ------------------------------------------------------------------ objects

constexpr std::uint32_t kDcTag = 0x4D444330;      // "MDC0"
constexpr std::uint32_t kBitmapTag = 0x4D424D30;  // "MBM0"

struct GdiObject {
    // The tag is read only after the registry confirms the address, to tell a device context from
    // a bitmap.
    std::uint32_t tag;
};

struct DibSection : GdiObject {
    // Keeps its own palette copy; `layout.colors` points into `colors`, and `bits` is owned.
    BITMAPINFOHEADER header{};
    RGBQUAD colors[256]{};
    DibLayout layout;
    std::unique_ptr<std::uint8_t[]> bits;
    bool stock = false;
};

struct MemoryDc : GdiObject {
    // Never null: a new device context starts with the stock bitmap.
    DibSection* selected = nullptr;
    // A font handle selected here; DeleteObject refuses to delete a font while any device context
    // holds it.
    HGDIOBJ font = nullptr;  // null: the system font
};

std::mutex g_GdiMutex;
// Handles are object addresses; only addresses in this set are accepted back by Lookup.
std::unordered_set<const GdiObject*> g_GdiObjects;
// When set, it replaces the platform lookup for device contexts that are not memory DCs.
GdiDeviceTargetResolver g_Resolver = nullptr;

// Every memory DC starts with this 1 x 1 bitmap selected, as on the system.
DibSection* StockBitmap() {
    // Built once and never registered or deleted. Palette index 0 is black and index 1 is white,
    // and its one pixel is index 0.
    static DibSection* stock = [] {
        auto* s = new DibSection;
        s->tag = kBitmapTag;
        s->stock = true;
        s->header.biSize = sizeof(BITMAPINFOHEADER), s->header.biWidth = 1, s->header.biHeight = 1;
        s->header.biPlanes = 1, s->header.biBitCount = 1;
        s->colors[1] = {255, 255, 255, 0};
        s->layout.width = s->layout.height = 1;
        s->layout.bitCount = 1;
        s->layout.stride = 4;
        s->layout.colors = s->colors;
        s->layout.colorCount = 2;
        s->bits.reset(new std::uint8_t[4]());
        return s;
    }();
    return stock;
}

// The stock bitmap is checked before the registry because it is never registered. An address is
// found in the set before its tag is read, and a handle of the wrong kind answers null.
template <class T>
T* Lookup(const void* handle, std::uint32_t tag) {
    if (handle == nullptr) return nullptr;
    auto* object = static_cast<const GdiObject*>(handle);
    if (object == StockBitmap())
        return tag == kBitmapTag ? static_cast<T*>(static_cast<GdiObject*>(StockBitmap())) : nullptr;
    std::lock_guard<std::mutex> lock(g_GdiMutex);
    if (g_GdiObjects.count(object) == 0 || object->tag != tag) return nullptr;
    return static_cast<T*>(const_cast<GdiObject*>(object));
}

// Where a device context's pixels are, described like a DIB. A device whose
// pixels must be locked (a window, the screen, the desktop view of a
// surface) has no bits until a transfer locks the rectangle it writes.
struct DeviceTarget {
    // For a memory DC, `bits` points at the selected bitmap. For a device needing a lock, `bits`
    // is null and `dc` is kept for the lock calls.
    DibLayout layout;
    std::uint8_t* bits = nullptr;
    HDC dc = nullptr;
    bool needsLock = false;
};

bool DescribeTarget(const GdiPixelTarget& t, DeviceTarget* target) {
    // Only 16- and 32-bit devices with a positive size are described. Their rows are always
    // top-down with the device pitch, and they have no palette.
    if ((t.bitsPerPixel != 16 && t.bitsPerPixel != 32) || t.width <= 0 || t.height <= 0) return false;
    DibLayout& l = target->layout;
    l.width = t.width, l.height = t.height, l.topDown = true, l.bitCount = t.bitsPerPixel;
    l.stride = static_cast<std::size_t>(t.pitch);
    l.masks[0] = t.redMask, l.masks[1] = t.greenMask, l.masks[2] = t.blueMask;
    target->bits = static_cast<std::uint8_t*>(t.pixels);
    return true;
}

bool ResolveTarget(HDC dc, DeviceTarget* target) {
    if (auto* memory = Lookup<MemoryDc>(dc, kDcTag)) {
        // A DC holding only the stock bitmap is no target.
        if (memory->selected == nullptr || memory->selected->stock) return false;
        target->layout = memory->selected->layout;
        target->bits = memory->selected->bits.get();
        return true;
    }
    GdiPixelTarget t{};
    if (g_Resolver != nullptr) {
        // A resolver must supply pixels and a positive pitch; locked devices are not offered on
        // this path.
        if (!g_Resolver(dc, &t) || t.pixels == nullptr || t.pitch <= 0) return false;
        return DescribeTarget(t, target);
    }
    if (!PlatformDescribeDevice(dc, &t) || !DescribeTarget(t, target)) return false;
    target->dc = dc;
    target->needsLock = t.pixels == nullptr;
    // Null pixels mean the device is locked per transfer. Otherwise a positive pitch is required.
    return target->needsLock || t.pitch > 0;
}

// The target's pixels for one rectangle: in place, or locked. The view's
// origin is the rectangle's top-left when locked.
struct TargetView {
    // When locked, `bits` starts at the locked rectangle, and rows and columns are counted from
    // `originX` and `originY`.
    std::uint8_t* bits = nullptr;
    std::size_t stride = 0;
    int originX = 0, originY = 0;
    bool locked = false;
};

// In-place targets expose the whole device with origin 0,0. Locked targets expose only `area`, and
// the lock must have the depth the layout promised. `read` tells the platform whether the current
// pixels are needed.
bool OpenView(const DeviceTarget& target, const RECT& area, bool read, TargetView* view) {
    if (!target.needsLock) {
        view->bits = target.bits;
        view->stride = target.layout.stride;
        return true;
    }
    GdiPixelTarget locked{};
    if (!PlatformLockDevice(target.dc, area, read, &locked) || locked.bitsPerPixel != target.layout.bitCount)
        return false;
    view->bits = static_cast<std::uint8_t*>(locked.pixels);
    view->stride = static_cast<std::size_t>(locked.pitch);
    view->originX = area.left;
    view->originY = area.top;
    view->locked = true;
    return true;
}

void CloseView(const DeviceTarget& target, const TargetView& view, bool written, bool changed = true) {
    // In-place views need no closing.
    if (view.locked) PlatformUnlockDevice(target.dc, written, changed);
}

bool SameDirectLayout(const DibLayout& a, const DibLayout& b) {
    // Direct byte copies need identical 16- or 32-bit layouts; everything else converts pixel by
    // pixel.
    if (a.bitCount != b.bitCount || (a.bitCount != 16 && a.bitCount != 32)) return false;
    return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
}

// Memory row of a picture row (0 = top).
std::size_t MemoryRow(const DibLayout& l, int pictureRow) {
    // Example: a bottom-up picture of height 10 keeps picture row 0 in memory row 9.
    return static_cast<std::size_t>(l.topDown ? pictureRow : l.height - 1 - pictureRow);
}

// A transfer of a rectangle of source picture pixels onto a destination
// rectangle, with per-axis mirroring and nearest-pixel scaling.
struct Transfer {
    int srcX, srcY, srcW, srcH;  // source picture rectangle (top-origin)
    int destX, destY, destW, destH;
    bool flipX, flipY;
};

// `rowOf` answers a source picture row's bytes, or null when not supplied.
template <class RowOf>
int RunTransfer(const DibLayout& src, RowOf rowOf, const DeviceTarget& dest, const Transfer& t) {
    // Returns the number of destination rows written.
    if (t.srcW <= 0 || t.srcH <= 0 || t.destW <= 0 || t.destH <= 0) return 0;
    const DibLayout& dl = dest.layout;
    // Only the part of the destination rectangle inside the device is touched.
    RECT area = {
        std::max(t.destX, 0), std::max(t.destY, 0),
        static_cast<LONG>(std::min<long long>(static_cast<long long>(t.destX) + t.destW, dl.width)),
        static_cast<LONG>(std::min<long long>(static_cast<long long>(t.destY) + t.destH, dl.height))};
    // Example: destX -5, destW 20 on a 10-pixel-wide device gives columns 0 to 10. The sums are
    // done in long long so large extents cannot overflow.
    if (area.left >= area.right || area.top >= area.bottom) return 0;
    const bool wholeRows =
        t.srcW == t.destW && t.srcH == t.destH && !t.flipX && !t.flipY && SameDirectLayout(src, dl);
    // Whole rows are compared with what the device holds (a locked window
    // holds what it shows), so a picture that did not change is not shown
    // again.
    TargetView view;
    if (!OpenView(dest, area, wholeRows, &view)) return 0;
    const int destBytes = dl.bitCount / 8;
    auto destRow = [&](int dy) {
        const std::size_t row = view.locked ? static_cast<std::size_t>(dy - view.originY) : MemoryRow(dl, dy);
        return view.bits + row * view.stride;
    };
    int rows = 0;
    if (wholeRows) {
        // destX - srcX is where source column 0 lands. For example, destX 10, srcX 4 and a 20-wide
        // source put columns 0 to 19 at 6 to 25, so the copied range is [max(left,6),
        // min(right,26)).
        const int first = std::max<int>(area.left, t.destX - t.srcX);
        const int last = std::min<int>(area.right, t.destX - t.srcX + src.width);
        const std::size_t bytes = first < last ? static_cast<std::size_t>(last - first) * destBytes : 0;
        bool changed = false;
        for (int dy = area.top; dy < area.bottom; ++dy) {
            int sy = t.srcY + (dy - t.destY);
            if (first >= last || sy < 0 || sy >= src.height) continue;
            const std::uint8_t* srow = rowOf(sy);
            if (srow == nullptr) continue;
            // A locked view starts at area.left, so the column is made relative to it.
            std::uint8_t* to = destRow(dy) + static_cast<std::size_t>(first - view.originX) * destBytes;
            const std::uint8_t* from =
                srow + static_cast<std::size_t>(t.srcX + (first - t.destX)) * destBytes;
            // Only differing bytes count as a change, and CloseView reports that to the platform.
            if (std::memcmp(to, from, bytes) != 0) {
                std::memcpy(to, from, bytes);
                changed = true;
            }
            ++rows;
        }
        CloseView(dest, view, true, changed);
        return rows;
    }
    PixelReader reader(src);
    PixelWriter writer(dl);
    for (int j = 0; j < t.destH; ++j) {
        int dy = t.destY + j;
        if (dy < area.top || dy >= area.bottom) continue;
        // Nearest-pixel scaling. For example, srcH 3 and destH 6 give source rows 0,0,1,1,2,2; a
        // flip counts them from the far end instead.
        int sj = static_cast<int>(static_cast<long long>(j) * t.srcH / t.destH);
        int sy = t.srcY + (t.flipY ? t.srcH - 1 - sj : sj);
        if (sy < 0 || sy >= src.height) continue;
        const std::uint8_t* srow = rowOf(sy);
        if (srow == nullptr) continue;
        std::uint8_t* drow = destRow(dy);
        for (int i = 0; i < t.destW; ++i) {
            int dx = t.destX + i;
            if (dx < area.left || dx >= area.right) continue;
            int si = static_cast<int>(static_cast<long long>(i) * t.srcW / t.destW);
            int sx = t.srcX + (t.flipX ? t.srcW - 1 - si : si);
            if (sx < 0 || sx >= src.width) continue;
            writer.Write(drow, dx - view.originX, reader.Read(srow, sx));
        }
        // Counted once per row with a source row, however many of its pixels were clipped.
        ++rows;
    }
    CloseView(dest, view, true);
    return rows;
}

// A signed extent starting at `origin` as a start and a length; a negative
// extent covers origin + extent + 1 up to origin.
void Span(int origin, int extent, int* start, int* length) {
    // Example: origin 10 and extent -4 give start 7 and length 4, covering 7 to 10.
    if (extent >= 0) {
        *start = origin, *length = extent;
    } else {
        *start = origin + extent + 1, *length = -extent;
    }
}

}  // namespace

// The device context argument is not used; every new memory DC is the same.
HDC CreateCompatibleDC(HDC) {
    auto* dc = new MemoryDc;
    dc->tag = kDcTag;
    dc->selected = StockBitmap();
    std::lock_guard<std::mutex> lock(g_GdiMutex);
    g_GdiObjects.insert(dc);
    return reinterpret_cast<HDC>(static_cast<GdiObject*>(dc));
}

BOOL DeleteDC(HDC handle) {
    auto* dc = Lookup<MemoryDc>(handle, kDcTag);
    if (dc == nullptr) return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_GdiMutex);
        // Unregistered before deletion so no Lookup finds a freed object. The selected bitmap is
        // left alone.
        g_GdiObjects.erase(dc);
    }
    delete dc;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared first so every failure leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    DibLayout layout;
    if (usage != DIB_RGB_COLORS || !DescribeDib(info, &layout)) return nullptr;
    auto section = std::make_unique<DibSection>();
    section->tag = kBitmapTag;
    section->header = info->bmiHeader;
    section->header.biSize = sizeof(BITMAPINFOHEADER);
    section->header.biSizeImage = static_cast<DWORD>(layout.stride * layout.height);
    if (layout.bitCount <= 8) {
        // Copies only the palette entries in use and repoints the layout at this object's own
        // array.
        std::memcpy(section->colors, info->bmiColors, sizeof(RGBQUAD) * layout.colorCount);
        layout.colors = section->colors;
    }
    section->layout = layout;
    // Zero-filled. If the allocation fails, the unique_ptr frees the section and null is returned.
    section->bits.reset(new (std::nothrow) std::uint8_t[layout.stride * layout.height]());
    if (!section->bits) return nullptr;
    if (bits) *bits = section->bits.get();
    DibSection* raw = section.release();
    std::lock_guard<std::mutex> lock(g_GdiMutex);
    g_GdiObjects.insert(raw);
    return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(raw));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    DeviceTarget device;
    if (width <= 0 || height <= 0 || !ResolveTarget(dc, &device)) return nullptr;
    const DibLayout& l = device.layout;
    if (l.bitCount != 16 && l.bitCount != 32) return nullptr;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // Top-down with the device's own masks, so blits between it and the device take the whole-row
    // path.
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(l.bitCount);
    info.header.biCompression = BI_BITFIELDS;
    // The masks follow the header, exactly where DescribeDib reads them.
    std::memcpy(info.masks, l.masks, sizeof(info.masks));
    return CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, nullptr, nullptr,
                            0);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    auto* dc = Lookup<MemoryDc>(handle, kDcTag);
    const HGDIOBJ systemFont = GetStockObject(SYSTEM_FONT);
    if (dc != nullptr && (object == systemFont || PlatformIsFontObject(object))) {
        // The system font is stored as null and handed back as the stock object.
        const HGDIOBJ previous = dc->font ? dc->font : systemFont;
        dc->font = object == systemFont ? nullptr : object;
        return previous;
    }
    auto* bitmap = Lookup<DibSection>(object, kBitmapTag);
    // Only memory DCs take bitmaps; the previous bitmap is returned so the caller can select it
    // back.
    if (dc == nullptr || bitmap == nullptr) return nullptr;
    DibSection* previous = dc->selected;
    dc->selected = bitmap;
    return reinterpret_cast<HGDIOBJ>(static_cast<GdiObject*>(previous));
}

BOOL DeleteObject(HGDIOBJ object) {
    if (PlatformIsFontObject(object)) {
        {
            // A font still selected into a device context is not deleted.
            std::lock_guard<std::mutex> lock(g_GdiMutex);
            for (const GdiObject* o : g_GdiObjects)
                if (o->tag == kDcTag && static_cast<const MemoryDc*>(o)->font == object) return FALSE;
        }
        return PlatformDeleteFont(object);
    }
    auto* bitmap = Lookup<DibSection>(object, kBitmapTag);
    if (bitmap == nullptr) return FALSE;
    // The stock bitmap is never freed, but deleting it counts as success.
    if (bitmap->stock) return TRUE;
    std::lock_guard<std::mutex> lock(g_GdiMutex);
    // A bitmap still selected into a device context is not deleted.
    for (const GdiObject* o : g_GdiObjects)
        if (o->tag == kDcTag && static_cast<const MemoryDc*>(o)->selected == bitmap) return FALSE;
    g_GdiObjects.erase(bitmap);
    delete bitmap;
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
    auto* bitmap = Lookup<DibSection>(object, kBitmapTag);
    if (bitmap == nullptr) return 0;
    // A null output buffer asks only for the size needed.
    if (out == nullptr) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP b{};
    b.bmWidth = bitmap->layout.width;
    b.bmHeight = bitmap->layout.height;
    b.bmWidthBytes = static_cast<LONG>(bitmap->layout.stride);
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(bitmap->layout.bitCount);
    // The stock bitmap reports no bits.
    b.bmBits = bitmap->stock ? nullptr : bitmap->bits.get();
    std::memcpy(out, &b, sizeof(b));
    return sizeof(BITMAP);
}

// The caller supplies only the scan lines startScan to startScan + lines - 1, in memory order.
// rowOf answers null for any other row, and RunTransfer skips it. The return value is `lines`,
// however many rows landed.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    DibLayout src;
    DeviceTarget dest;
    if (bits == nullptr || usage != DIB_RGB_COLORS || !DescribeDib(info, &src) || !ResolveTarget(dc, &dest))
        return 0;
    if (width > static_cast<DWORD>(src.width) || height > static_cast<DWORD>(src.height)) return 0;
    const auto* base = static_cast<const std::uint8_t*>(bits);
    // Rows present: scan lines startScan .. startScan + lines - 1, in memory order.
    auto rowOf = [&](int pictureRow) -> const std::uint8_t* {
        std::size_t memoryRow = MemoryRow(src, pictureRow);
        // An unsigned comparison, so rows below startScan fail the first test rather than
        // wrapping.
        if (memoryRow < startScan || memoryRow - startScan >= lines) return nullptr;
        return base + (memoryRow - startScan) * src.stride;
    };
    Transfer t{};
    t.srcX = xSrc;
    t.srcW = t.destW = static_cast<int>(width);
    t.srcH = t.destH = static_cast<int>(height);
    // For bottom-up sources ySrc counts from the bottom. For example, height 100, ySrc 10 and
    // height 20 give picture rows 70 to 89.
    t.srcY = src.topDown ? ySrc : src.height - ySrc - t.srcH;
    t.destX = xDest, t.destY = yDest;
    RunTransfer(src, rowOf, dest, t);
    return static_cast<int>(lines);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    DibLayout src;
    DeviceTarget dest;
    if (bits == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY || !DescribeDib(info, &src) ||
        !ResolveTarget(dc, &dest))
        return 0;
    // A top-down source echoes a negative destination height: the picture
    // stays upright, as with the system's own top-down handling.
    if (src.topDown && destHeight < 0) destHeight = -destHeight;
    Transfer t{};
    Span(xDest, destWidth, &t.destX, &t.destW);
    Span(yDest, destHeight, &t.destY, &t.destH);
    int sx, sw, sy, sh;
    Span(xSrc, srcWidth, &sx, &sw);
    Span(ySrc, srcHeight, &sy, &sh);
    t.srcX = sx, t.srcW = sw, t.srcH = sh;
    // The source origin is the picture's lower-left corner, for top-down
    // rows as well.
    t.srcY = src.height - sy - sh;
    t.flipX = (destWidth < 0) != (srcWidth < 0);
    t.flipY = (destHeight < 0) != (srcHeight < 0);
    const auto* base = static_cast<const std::uint8_t*>(bits);
    // Assumes every row of the picture is present in `bits`, so no row is skipped.
    auto rowOf = [&](int pictureRow) { return base + MemoryRow(src, pictureRow) * src.stride; };
    RunTransfer(src, rowOf, dest, t);
    return t.srcH;
}

int GetDIBits(HDC, HBITMAP handle, UINT startScan, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    auto* bitmap = Lookup<DibSection>(handle, kBitmapTag);
    if (bitmap == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return 0;
    const DibLayout& sl = bitmap->layout;
    // A null output asks only for the header and palette, and returns the height.
    if (bits == nullptr) {
        info->bmiHeader = bitmap->header;
        if (sl.bitCount <= 8) std::memcpy(info->bmiColors, bitmap->colors, sizeof(RGBQUAD) * sl.colorCount);
        return sl.height;
    }
    DeviceTarget dest;
    if (!DescribeDib(info, &dest.layout) || dest.layout.width != sl.width ||
        dest.layout.height != sl.height || startScan >= static_cast<UINT>(sl.height))
        return 0;
    // Example: height 10, startScan 8 and 5 lines are cut to 2.
    if (lines > static_cast<UINT>(sl.height) - startScan) lines = static_cast<UINT>(sl.height) - startScan;
    auto* out = static_cast<std::uint8_t*>(bits);
    PixelReader reader(sl);
    PixelWriter writer(dest.layout);
    for (UINT k = 0; k < lines; ++k) {
        std::size_t memoryRow = startScan + k;
        // Output rows follow the caller's layout order, so a bottom-up request starts from the
        // picture's bottom. Each pixel is converted through the 0x00RRGGBB model.
        int pictureRow =
            dest.layout.topDown ? static_cast<int>(memoryRow) : sl.height - 1 - static_cast<int>(memoryRow);
        const std::uint8_t* srow = bitmap->bits.get() + MemoryRow(sl, pictureRow) * sl.stride;
        std::uint8_t* drow = out + k * dest.layout.stride;
        for (int x = 0; x < sl.width; ++x) writer.Write(drow, x, reader.Read(srow, x));
    }
    return static_cast<int>(lines);
}

// A plain global, read by ResolveTarget with no lock.
void SetGdiDeviceTargetResolver(GdiDeviceTargetResolver resolver) { g_Resolver = resolver; }

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop) {
    DeviceTarget from, to;
    if (rop != SRCCOPY || width <= 0 || height <= 0 || !ResolveTarget(source, &from) ||
        !ResolveTarget(dest, &to))
        return FALSE;
    // The source rectangle, cut to the source device; the destination moves
    // with the cut.
    RECT area = {
        std::max(xSrc, 0), std::max(ySrc, 0),
        static_cast<LONG>(std::min<long long>(static_cast<long long>(xSrc) + width, from.layout.width)),
        static_cast<LONG>(std::min<long long>(static_cast<long long>(ySrc) + height, from.layout.height))};
    // Example: xSrc -3 gives area.left 0, and the destination moves right by 3. A copy that falls
    // wholly outside the source still succeeds.
    if (area.left >= area.right || area.top >= area.bottom) return TRUE;
    // Read first, so that a copy within one device never reads what it wrote.
    DibLayout copyLayout = from.layout;
    copyLayout.width = area.right - area.left;
    copyLayout.height = area.bottom - area.top;
    copyLayout.topDown = true;
    // The copy keeps the source's depth and masks with tightly packed top-down rows, so
    // RunTransfer can copy whole rows when the destination matches.
    copyLayout.stride = static_cast<std::size_t>(copyLayout.width) * (copyLayout.bitCount / 8);
    std::vector<std::uint8_t> copy(copyLayout.stride * static_cast<std::size_t>(copyLayout.height));
    TargetView view;
    if (!OpenView(from, area, true, &view)) return FALSE;
    for (int row = 0; row < copyLayout.height; ++row) {
        int sy = area.top + row;
        std::size_t memoryRow =
            view.locked ? static_cast<std::size_t>(sy - view.originY) : MemoryRow(from.layout, sy);
        int firstX = area.left - view.originX;
        std::memcpy(copy.data() + row * copyLayout.stride,
                    view.bits + memoryRow * view.stride +
                        static_cast<std::size_t>(firstX) * (copyLayout.bitCount / 8),
                    copyLayout.stride);
    }
    // Closed as unwritten, so the platform does not present the source.
    CloseView(from, view, false);
    Transfer t{};
    t.srcW = t.destW = copyLayout.width;
    t.srcH = t.destH = copyLayout.height;
    t.destX = x + (area.left - xSrc);
    t.destY = y + (area.top - ySrc);
    auto rowOf = [&](int pictureRow) {
        return copy.data() + static_cast<std::size_t>(pictureRow) * copyLayout.stride;
    };
    RunTransfer(copyLayout, rowOf, to, t);
    return TRUE;
}

// Every call in this file finishes its drawing before returning, so there is nothing to flush.
BOOL GdiFlush() { return TRUE; }

HGDIOBJ PlatformSelectedFont(HDC handle) {
    auto* dc = Lookup<MemoryDc>(handle, kDcTag);
    // Null both for the system font and for a handle that is not a memory DC.
    return dc ? dc->font : nullptr;
}
