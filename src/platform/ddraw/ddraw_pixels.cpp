// Pixel layouts and the copies and fills of the DirectDraw side. Copies of
// equal layout and size move whole rows; anything else goes pixel by pixel
// through 8-bit channels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw_internal.h"

namespace platform_ddraw {

namespace {

// One colour channel of a raw pixel: its mask, the index of the mask's lowest set bit, and how
// many set bits run upward from there.
struct Channel {
    DWORD mask = 0;
    int shift = 0;
    int width = 0;
};

// A mask of 0 keeps shift and width at 0, so To8 and From8 give 0 for that channel. For 0x07E0 the
// first loop stops at shift 5 and the second counts width 6. Set bits above a gap are not counted,
// and the width loop stops at bit 32 so a mask reaching bit 31 is never shifted by 32.
Channel ChannelOf(DWORD mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1u) == 0) ++c.shift;
    while (c.shift + c.width < 32 && ((mask >> (c.shift + c.width)) & 1u)) ++c.width;
    return c;
}

// Channels of 8 bits or more keep their top 8 bits, so a 10-bit 0x3FF gives 0xFF. Narrower
// channels scale by 255 over their largest value: 5-bit 31 gives 255 and 5-bit 16 gives 16*255/31
// = 131.
DWORD To8(DWORD value, const Channel& c) {
    if (c.width == 0) return 0;
    DWORD v = (value & c.mask) >> c.shift;
    if (c.width >= 8) return v >> (c.width - 8);
    return v * 255u / ((1u << c.width) - 1u);
}

// The reverse of To8 uses shifts only: widening leaves the new low bits zero, and narrowing drops
// low bits, so 131 into 5 bits gives 16. The final mask trims anything outside the channel.
DWORD From8(DWORD v8, const Channel& c) {
    if (c.width == 0) return 0;
    DWORD v = c.width >= 8 ? v8 << (c.width - 8) : v8 >> (8 - c.width);
    return (v << c.shift) & c.mask;
}

// Bytes are read little-endian; 24-bit values have a zero top byte. Any other bit count reads 4
// bytes through memcpy, which works at any alignment.
DWORD ReadRaw(const std::uint8_t* p, int bits) {
    switch (bits) {
    case 8: return p[0];
    case 16: return static_cast<DWORD>(p[0] | p[1] << 8);
    case 24: return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16);
    default: {
        DWORD v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Mirrors ReadRaw: for 24 bits only the three low bytes of v are stored, so a pixel never spills
// into its neighbour.
void WriteRaw(std::uint8_t* p, int bits, DWORD v) {
    switch (bits) {
    case 8: p[0] = static_cast<std::uint8_t>(v); break;
    case 16:
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        break;
    case 24:
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        break;
    default: std::memcpy(p, &v, 4); break;
    }
}

// Raw values of one layout to and from 0x00RRGGBB.
struct Converter {
    // The layout is held by reference, so a Converter must not outlive the PixelLayout it was
    // built from.
    const PixelLayout& layout;
    Channel r, g, b;
    explicit Converter(const PixelLayout& l)
        : layout(l), r(ChannelOf(l.red)), g(ChannelOf(l.green)), b(ChannelOf(l.blue)) {}
    // An 8-bit layout without a palette is read as grey: multiplying by 0x010101 repeats the byte
    // in each channel, so 0x80 gives 0x808080. With a palette, the index is masked to 0..255 and
    // its entry is looked up.
    DWORD ToRgb(DWORD raw) const {
        if (layout.bits == 8) {
            if (!layout.palette) return raw * 0x010101u;
            const PALETTEENTRY& e = layout.palette[raw & 0xFF];
            return static_cast<DWORD>(e.peRed) << 16 | static_cast<DWORD>(e.peGreen) << 8 | e.peBlue;
        }
        return To8(raw, r) << 16 | To8(raw, g) << 8 | To8(raw, b);
    }
    // Other layouts place each 8-bit channel into its mask through From8.
    DWORD FromRgb(DWORD rgb) const {
        if (layout.bits == 8) return Nearest(rgb);
        return From8((rgb >> 16) & 0xFF, r) | From8((rgb >> 8) & 0xFF, g) | From8(rgb & 0xFF, b);
    }
    // Without a palette the result is the grey level, the mean of the three channels. With one,
    // all 256 entries are searched for the least squared distance; the strict < keeps the lowest
    // index on ties. The palette must hold 256 entries.
    DWORD Nearest(DWORD rgb) const {
        if (!layout.palette) return ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
        int best = 0;
        // -1 means no entry has been measured yet, so entry 0 is always taken first.
        long bestDistance = -1;
        int cr = rgb >> 16 & 0xFF, cg = rgb >> 8 & 0xFF, cb = rgb & 0xFF;
        for (int i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = layout.palette[i];
            long dr = e.peRed - cr, dg = e.peGreen - cg, db = e.peBlue - cb;
            long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
        }
        return static_cast<DWORD>(best);
    }
};

// Decides whether raw values can move unchanged. For 8 bits, indices are copied as they are when
// both sides share a palette or either side has none; other depths need equal masks.
bool SameLayout(const PixelLayout& a, const PixelLayout& b) {
    if (a.bits != b.bits) return false;
    if (a.bits == 8) return a.palette == b.palette || !a.palette || !b.palette;
    if (a.bits == 32) return a.red == b.red && a.green == b.green && a.blue == b.blue;
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

// The palette pointer is kept only for indexed formats.
PixelLayout LayoutOf(const DDPIXELFORMAT& format, const PALETTEENTRY* palette) {
    PixelLayout l;
    if (format.dwFlags & DDPF_PALETTEINDEXED8) {
        l.bits = 8;
        l.red = l.green = l.blue = 0;
        l.palette = palette;
        return l;
    }
    if (format.dwFlags & DDPF_ZBUFFER) {
        // The depth bit count is taken as it stands, and the depth mask sits in green, so depth
        // values pass through the green channel in conversions.
        l.bits = static_cast<int>(format.dwZBufferBitDepth);
        l.red = l.blue = 0;
        l.green = format.dwZBitMask;
        return l;
    }
    if (format.dwFlags & DDPF_FOURCC) {
        // Packed 4:2:2 luma and chroma: two bytes a pixel, copied raw.
        l.bits = 16;
        // With no masks, two such layouts count as the same and copy raw, while conversion to any
        // other layout gives 0.
        l.red = l.green = l.blue = 0;
        return l;
    }
    l.bits = static_cast<int>(format.dwRGBBitCount);
    l.red = format.dwRBitMask;
    l.green = format.dwGBitMask;
    l.blue = format.dwBBitMask;
    return l;
}

// Any depth other than 8 or 16, 24 included, is reported as 32-bit with red in bits 16-23.
DDPIXELFORMAT DisplayPixelFormat(int bits) {
    if (bits == 8) {
        DDPIXELFORMAT f = MakeRgbPixelFormat(8, 0, 0, 0);
        f.dwFlags |= DDPF_PALETTEINDEXED8;
        return f;
    }
    if (bits == 16)
        return Profile().sixteenBitsAre555 ? MakeRgbPixelFormat(16, 0x7C00, 0x03E0, 0x001F)
                                           : MakeRgbPixelFormat(16, 0xF800, 0x07E0, 0x001F);
    return MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF);
}

// Only 16 or 32 bits: an 8-bit display is presented at 32 bits.
PixelLayout PresentationLayout(int displayBits) {
    if (displayBits == 16) return LayoutOf(DisplayPixelFormat(16), nullptr);
    return LayoutOf(DisplayPixelFormat(32), nullptr);
}

// The written area is the whole destination, cut to clip when one is given. Clip is in destination
// coordinates, with 0,0 at dest.pixels. An empty cut writes nothing.
void CopyPixels(const PixelRect& dest, const PixelRect& source, const DWORD* sourceKey, const RECT* clip) {
    if (dest.width <= 0 || dest.height <= 0 || source.width <= 0 || source.height <= 0) return;
    RECT area = {0, 0, dest.width, dest.height};
    if (clip) {
        area.left = std::max<LONG>(area.left, clip->left);
        area.top = std::max<LONG>(area.top, clip->top);
        area.right = std::min<LONG>(area.right, clip->right);
        area.bottom = std::min<LONG>(area.bottom, clip->bottom);
        if (area.left >= area.right || area.top >= area.bottom) return;
    }
    // Bytes per pixel, so 24 bits gives 3.
    const int destBytes = dest.layout.bits / 8, sourceBytes = source.layout.bits / 8;
    const bool unscaled = dest.width == source.width && dest.height == source.height;
    const bool same = SameLayout(dest.layout, source.layout);
    // Same size, same layout and no key: rows move as bytes. memmove keeps overlapping rows of one
    // surface correct.
    if (unscaled && same && !sourceKey) {
        std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * destBytes;
        for (LONG y = area.top; y < area.bottom; ++y)
            std::memmove(dest.pixels + y * dest.pitch + area.left * destBytes,
                         source.pixels + y * source.pitch + area.left * sourceBytes, bytes);
        return;
    }
    Converter in(source.layout), out(dest.layout);
    // Overlapping copies within one surface read from a copy of the source rows.
    std::vector<std::uint8_t> rowCopy(static_cast<std::size_t>(source.width) * sourceBytes);
    for (LONG y = area.top; y < area.bottom; ++y) {
        // Nearest row: 100 source rows shown over 200 destination rows map y 150 to 150*100/200 =
        // 75. The product is taken in long long so it cannot overflow int.
        int sy = static_cast<int>(static_cast<long long>(y) * source.height / dest.height);
        std::memcpy(rowCopy.data(), source.pixels + sy * source.pitch, rowCopy.size());
        std::uint8_t* drow = dest.pixels + y * dest.pitch;
        for (LONG x = area.left; x < area.right; ++x) {
            // Columns scale the same way; unscaled copies use x as it is.
            int sx = unscaled ? x : static_cast<int>(static_cast<long long>(x) * source.width / dest.width);
            DWORD raw = ReadRaw(rowCopy.data() + sx * sourceBytes, source.layout.bits);
            // The key is compared with the raw source value before any conversion, so it is in the
            // source's format. Keyed pixels leave the destination as it was.
            if (sourceKey && raw == *sourceKey) continue;
            // When layouts differ, each pixel passes through 0x00RRGGBB.
            if (!same) raw = out.FromRgb(in.ToRgb(raw));
            WriteRaw(drow + x * destBytes, dest.layout.bits, raw);
        }
    }
}

// Returns whether the destination may have changed. A copy needing a key, scaling or conversion
// goes through CopyPixels and always reports true. A plain copy compares each row first and
// rewrites only rows that differ, so an identical picture returns false. No clip is applied.
bool CopyChangedPixels(const PixelRect& dest, const PixelRect& source, const DWORD* sourceKey) {
    const bool rowCopy = !sourceKey && dest.width == source.width && dest.height == source.height &&
                         SameLayout(dest.layout, source.layout);
    if (!rowCopy) {
        CopyPixels(dest, source, sourceKey);
        return true;
    }
    // The sizes are equal here, so checking the destination covers both.
    if (dest.width <= 0 || dest.height <= 0) return false;
    const std::size_t bytes = static_cast<std::size_t>(dest.width) * (dest.layout.bits / 8);
    bool changed = false;
    for (int y = 0; y < dest.height; ++y) {
        std::uint8_t* to = dest.pixels + static_cast<std::ptrdiff_t>(y) * dest.pitch;
        const std::uint8_t* from = source.pixels + static_cast<std::ptrdiff_t>(y) * source.pitch;
        if (std::memcmp(to, from, bytes) == 0) continue;
        std::memmove(to, from, bytes);
        changed = true;
    }
    return changed;
}

// value is written as the raw pixel's bytes, low byte first; a 16-bit 0x07E0 fills with bytes E0
// 07. Depths outside 8 to 32 bits do nothing.
void FillPixels(const PixelRect& dest, DWORD value) {
    const int bytes = dest.layout.bits / 8;
    if (dest.width <= 0 || dest.height <= 0 || bytes < 1 || bytes > 4) return;
    const std::size_t rowBytes = static_cast<std::size_t>(dest.width) * bytes;
    std::uint8_t pixel[4];
    // The 4 low bytes of value in memory order; only the first bytes-per-pixel of them are used.
    for (int i = 0; i < 4; ++i) pixel[i] = static_cast<std::uint8_t>(value >> (8 * i));
    // A pixel whose bytes are all alike (black, white, any 8-bit value) is
    // a byte fill.
    if (std::all_of(pixel, pixel + bytes, [&](std::uint8_t b) { return b == pixel[0]; })) {
        for (int y = 0; y < dest.height; ++y)
            std::memset(dest.pixels + static_cast<std::ptrdiff_t>(y) * dest.pitch, pixel[0], rowBytes);
        return;
    }
    // Otherwise rows are stored from a block of whole pixels whose size is
    // a multiple of every pixel size (1 to 4 bytes) and of a vector store:
    // constant-size copies of it compile to plain vector stores, at any
    // alignment of the row. (Copying the first row into the others is
    // slower: every row is then read as well as written.)
    constexpr std::size_t kBlock = 192;
    std::uint8_t block[kBlock];
    // 192 divides by 1, 2, 3 and 4, so the block ends on a pixel boundary: it holds 64 pixels of 3
    // bytes.
    for (std::size_t i = 0; i < kBlock; ++i) block[i] = pixel[i % static_cast<std::size_t>(bytes)];
    for (int y = 0; y < dest.height; ++y) {
        std::uint8_t* row = dest.pixels + static_cast<std::ptrdiff_t>(y) * dest.pitch;
        std::size_t done = 0;
        // Whole blocks first, then a tail of fewer than 192 bytes, possibly none. A 100-pixel
        // 32-bit row of 400 bytes takes two blocks and a 16-byte tail.
        for (; done + kBlock <= rowBytes; done += kBlock) std::memcpy(row + done, block, kBlock);
        std::memcpy(row + done, block, rowBytes - done);
    }
}

}  // namespace platform_ddraw
