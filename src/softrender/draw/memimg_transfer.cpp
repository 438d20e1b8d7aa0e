/*
 * Copies pixels between MEMIMG views and GraphImage buffers, and fills rectangles of a view with a
 * raw pixel value. Each copy is first cut by ClipCopy to the part inside both images, then handed
 * to BltConvertColor to convert between pixel formats. Loading a GraphImage also fills a palette
 * image's palette and marks the base's premultiplied copy and run code stale, rebuilding both only
 * for a whole-image load into a whole-base view with a run-code buffer.
 */
#include "softrender/draw/memimg_transfer.h"

#include <algorithm>
#include <cstring>

#include "image/blt_convert.h"
#include "image/graph_image.h"
#include "softrender/kernels/draw_loops.h"
#include "system/services/math.h"

namespace {

// A copy of a w x h rectangle from (sx, sy) of a source to (dx, dy) of a
// destination, cut to the part that lies inside both. False when nothing does.
bool ClipCopy(int& sx, int& sy, int& w, int& h, int& dx, int& dy, int sourceW, int sourceH, int destW,
              int destH) {
    // Both starts move forward by whichever is more negative and the length shrinks with them,
    // then the length is capped by what is left in each image; e.g. s -3, d 2, len 10 into a
    // 20-wide source and 8-wide destination gives s 0, d 5, len 3. 64-bit sums keep negated or
    // added extremes from overflowing.
    auto axis = [](int& s, int& len, int& d, int sourceLen, int destLen) {
        const int64_t lead = std::max<int64_t>({0, -int64_t{s}, -int64_t{d}});
        int64_t ss = s + lead, dd = d + lead;
        int64_t n = int64_t{len} - lead;
        n = std::min<int64_t>({n, sourceLen - ss, destLen - dd});
        if (n <= 0) return false;
        s = static_cast<int>(ss);
        d = static_cast<int>(dd);
        len = static_cast<int>(n);
        return true;
    };
    // The x axis is cut first; if it succeeds and y fails, sx, dx and w are already rewritten,
    // which callers ignore since they stop on false.
    return axis(sx, w, dx, sourceW, destW) && axis(sy, h, dy, sourceH, destH);
}

// Reads 1, 2 or 4 bytes through memcpy, so no alignment is needed, and leaves the rest of the
// value zero.
uint32_t PixelAt(const uint8_t* row, int x, int bytes) {
    uint32_t v = 0;
    std::memcpy(&v, row + x * bytes, static_cast<size_t>(bytes));
    return v;
}

// The premultiplied copy of an alpha image's pixels.
void BuildPremultiplied(const MEMIMG* image) {
    const MemImgBase* b = image->Base;
    for (int y = 0; y < image->Height; ++y) {
        const uint8_t* src = image->Pixels + static_cast<ptrdiff_t>(y) * b->Pitch;
        uint8_t* dst = image->PremulPixels + static_cast<ptrdiff_t>(y) * b->Pitch;
        for (int x = 0; x < image->Width; ++x) {
            const uint8_t* s = src + 4 * x;
            uint8_t* d = dst + 4 * x;
            if (b->ImageFormat == MEMIMG_FORMAT_XRGB32) {
                const uint32_t a = s[3];
                // Channels are scaled by alpha with a shift by 8, so 200 at alpha 128 becomes 100
                // and even alpha 255 gives 199.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] * a >> 8);
                d[3] = static_cast<uint8_t>(a);
            } else {
                // Each 565 field is multiplied in place, masked to the field moved up 8 bits, then
                // shifted back: blue 31 at alpha 128 is 3,968, masked to 3,840, giving 15.
                const uint32_t c = DrawLoops::Load16(s), a = s[2];
                const uint32_t v = ((((c & 0x1F) * a) & 0x1F00) | (((c & 0xF800) * a) & 0xF80000) |
                                    (((c & 0x7E0) * a) & 0x7E000)) >>
                                   8;
                DrawLoops::Store32(d, v);
                d[2] = static_cast<uint8_t>(a);
            }
        }
    }
}

}  // namespace

// Kinds are 0 transparent and 1 opaque, plus 2 for partial alpha in alpha images; each byte holds
// kind << 6 | (count - 1) for a run of up to 64, and 0xC0 ends a row. A row of 70 opaque then 2
// key pixels gives 0x7F, 0x45, 0x01, 0xC0, so a row never needs more than Width + 1 bytes.
void BuildMemImgRunCode(const MEMIMG* image, uint8_t* code) {
    const MemImgBase* b = image->Base;
    const int bytes = MemImgBytesPerPixel(b);
    const int alphaByte = b->ImageFormat == MEMIMG_FORMAT_XRGB32 ? 3 : 2;
    for (int y = 0; y < image->Height; ++y) {
        const uint8_t* row = image->Pixels + static_cast<ptrdiff_t>(y) * b->Pitch;
        auto kindAt = [&](int x) {
            if (b->UseAlpha) {
                const uint8_t a = row[x * bytes + alphaByte];
                return a == 0 ? 0 : a == 255 ? 1 : 2;
            }
            // Without alpha a pixel is transparent when its raw value, a palette index for palette
            // images, equals TransColor.
            return PixelAt(row, x, bytes) == b->TransColor ? 0 : 1;
        };
        int x = 0;
        while (x < image->Width) {
            const int kind = kindAt(x);
            int count = 1;
            while (count < 64 && x + count < image->Width && kindAt(x + count) == kind) ++count;
            *code++ = static_cast<uint8_t>(kind << 6 | (count - 1));
            x += count;
        }
        *code++ = 0xC0;
    }
}

// A null sourceRect means the whole source; the clipped rectangle stays in source coordinates and
// (x, y) moves with it. Returns -1 when nothing overlaps, else the converter's result.
int TransferMemImgToMemImg(MEMIMG* dest, const MEMIMG* source, const RECT* sourceRect, int x, int y) {
    if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return -1;
    const RECT whole = {0, 0, source->Width, source->Height};
    const RECT r = sourceRect ? *sourceRect : whole;
    int sx = r.left, sy = r.top, w = r.right - r.left, h = r.bottom - r.top;
    if (!ClipCopy(sx, sy, w, h, x, y, source->Width, source->Height, dest->Width, dest->Height)) return -1;
    const RECT clipped = {sx, sy, sx + w, sy + h};
    return BltConvertColor(dest->Pixels, dest->Base->Pitch, dest->Base->PixelFormat, source->Pixels,
                           source->Base->Pitch, source->Base->PixelFormat, nullptr, 0, nullptr, x, y,
                           &clipped, 0, 0, 0, 0, 0, 0, 0, 0);
}

int TransferGraphImageToMemImg(const GraphImage* graph, const GraphImage* alphaGraph, MEMIMG* image, int srcX,
                               int srcY, int width, int height, int destX, int destY, int keyToAlpha) {
    if (!graph || !IsMemImgValid(image)) return -1;
    MemImgBase* b = image->Base;
    const bool whole = width == image->Width && height == image->Height;
    int sx = srcX, sy = srcY, w = width, h = height, dx = destX, dy = destY;
    int sourceW = graph->Width, sourceH = graph->Height;
    if (alphaGraph) {
        sourceW = std::min(sourceW, alphaGraph->Width);
        sourceH = std::min(sourceH, alphaGraph->Height);
    }
    if (!ClipCopy(sx, sy, w, h, dx, dy, sourceW, sourceH, image->Width, image->Height)) return -1;
    const RECT rect = {sx, sy, sx + w, sy + h};

    if (b->ImageFormat == MEMIMG_FORMAT_MASK8 || b->ImageFormat == MEMIMG_FORMAT_Z16) {
        // The single channel takes the source's red channel.
        BltConvertColor(image->Pixels, b->Pitch, b->PixelFormat, graph->Pixels, graph->Pitch, &graph->Format,
                        nullptr, 0, nullptr, dx, dy, &rect, 0, 0, 0, 0, 1, 1, 0, 0);
        return 0;
    }
    const int result =
        BltConvertColor(image->Pixels, b->Pitch, b->PixelFormat, graph->Pixels, graph->Pitch, &graph->Format,
                        alphaGraph ? alphaGraph->Pixels : nullptr, alphaGraph ? alphaGraph->Pitch : 0,
                        alphaGraph ? &alphaGraph->Format : nullptr, dx, dy, &rect, 0, keyToAlpha,
                        b->TransColor, 0, 0, 0, 0, 0);
    if (result < 0) return result;
    // A palette load without an alpha graph records the converter's result plus one as the entries
    // in use, e.g. 15 gives 16.
    if (!alphaGraph && b->UsePalette) b->PaletteUsed = result + 1;
    if (b->UsePalette) {
        const bool d32 = b->ImageFormat == MEMIMG_FORMAT_XRGB32;
        // All 256 entries are stored in the destination depth: 0x00RRGGBB at 32 bits, or 565 with
        // the low bits dropped at 16, so (255, 128, 64) becomes 0xFC08.
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry& e = graph->Format.Palette[i];
            if (d32) {
                DrawLoops::Store32(b->Palette + 4 * i,
                                   static_cast<uint32_t>(e.Red) << 16 | e.Green << 8 | e.Blue);
            } else {
                DrawLoops::Store16(b->Palette + 2 * i, static_cast<uint32_t>(e.Red & 0xF8) << 8 |
                                                           (e.Green & 0xFC) << 3 | e.Blue >> 3);
            }
        }
        std::memcpy(b->PaletteCopy, b->Palette, d32 ? 1024 : 512);
    }
    b->PremulValid = 0;
    b->RunCodeValid = 0;
    // The run code and the premultiplied copy describe the whole image, so
    // only a load of the whole image into a view that is the whole image
    // renews them.
    const bool wholeImage = whole && w == width && h == height && image->Pixels == b->Pixels &&
                            image->Width == b->Width && image->Height == b->Height;
    // Only bases created with work buffers have RunCode; the premultiplied copy is rebuilt only
    // where a buffer for it exists.
    if (wholeImage && b->RunCode) {
        if (b->UseAlpha && b->PremulBuffer) {
            BuildPremultiplied(image);
            b->PremulValid = 1;
        }
        BuildMemImgRunCode(image, b->RunCode);
        b->RunCodeValid = 1;
    }
    return 0;
}

void TransferMemImgToGraphImage(GraphImage* graph, const MEMIMG* image, int srcX, int srcY, int width,
                                int height, int destX, int destY, uint32_t keyColor, int skipKey) {
    if (!graph || !IsMemImgValid(image)) return;
    const MemImgBase* b = image->Base;
    if ((b->ImageFormat != MEMIMG_FORMAT_RGB565 && b->ImageFormat != MEMIMG_FORMAT_XRGB32) || b->UsePalette ||
        b->UseAlpha)
        return;
    if (!ClipCopy(srcX, srcY, width, height, destX, destY, image->Width, image->Height, graph->Width,
                  graph->Height))
        return;
    const RECT rect = {srcX, srcY, srcX + width, srcY + height};
    BltConvertColor(graph->Pixels, graph->Pitch, &graph->Format, image->Pixels, b->Pitch, b->PixelFormat,
                    nullptr, 0, nullptr, destX, destY, &rect, 0, 0, keyColor, 0, 0, 0, skipKey, 0);
}

namespace {

// Rows of 16-bit and 32-bit images need not be aligned to their pixel size,
// so the run is written through memcpy from a block of copies.
template <typename Pixel>
void FillRun(uint8_t* out, size_t count, Pixel value) {
    // The block is 64 bytes, 16 four-byte or 32 two-byte pixels: 100 four-byte pixels take six
    // block copies and a tail of 4.
    constexpr size_t kBlock = 64 / sizeof(Pixel);
    Pixel block[kBlock];
    std::fill_n(block, kBlock, value);
    for (; count >= kBlock; count -= kBlock, out += sizeof block) std::memcpy(out, block, sizeof block);
    std::memcpy(out, block, count * sizeof(Pixel));
}

}  // namespace

void FillMemImg(MEMIMG* image, const RECT* rect, uint32_t value) {
    if (!IsMemImgValid(image)) return;
    const RECT bounds = {0, 0, image->Width, image->Height};
    RECT r = rect ? *rect : bounds;
    ClipRectToRect(&r, &bounds);
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The size comes from the base's format description; a missing one or any size other than 1, 2
    // or 4 draws nothing.
    const int bytes = image->Base->PixelFormat ? image->Base->PixelFormat->BytesPerPixel : 0;
    if (bytes != 1 && bytes != 2 && bytes != 4) return;
    // One typed run per row, so the compiler writes whole vectors: a clear
    // of the screen (and its depth image) runs every frame.
    const auto width = static_cast<size_t>(r.right - r.left);
    for (LONG y = r.top; y < r.bottom; ++y) {
        // The value is truncated to the pixel size: 16 bits for 2-byte pixels, the low byte for
        // 1-byte.
        uint8_t* p = image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch + r.left * bytes;
        if (bytes == 4)
            FillRun(p, width, value);
        else if (bytes == 2)
            FillRun(p, width, static_cast<uint16_t>(value));
        else
            std::memset(p, static_cast<int>(value & 0xFF), width);
    }
}
