/*
 * Describes pixel layouts as ColorFormat records and converts colours to and from pixel values in
 * them. Builders fill a record either from a fixed layout or from per-channel bit masks, deriving
 * each channel's shift and width from its mask. They also work out the spare bits: bits inside the
 * depth that no channel claims. Packing, converting and unpacking then shift each channel by those
 * shifts and widths. Packing writes every spare bit as one, and one-byte formats pack to a palette
 * index found by nearest colour.
 */
#include "image/color_format.h"

#include <cstring>

#include "platform/ddraw/ddraw_types.h"

namespace {

// Colour reduction applied by the transfers that honour the setting; nothing
// changes it, so transfers run undithered.
int g_DitherMode = 0;

struct ShiftWidth {
    std::uint8_t shift;
    std::uint8_t width;
};

// The lowest run of set bits: where it starts and how long it is.
ShiftWidth MaskShiftWidth(std::uint32_t mask) {
    // A zero mask must return early, since the first loop would never stop on it.
    if (mask == 0) return {0, 0};
    std::uint8_t shift = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    // Only the lowest run of set bits counts: 0x07E0 gives shift 5, width 6.
    std::uint8_t width = 0;
    while (mask & 1u) {
        mask >>= 1;
        ++width;
    }
    return {shift, width};
}

std::uint32_t DepthMask(int bitCount) {
    // Shifting a 32-bit 1 by 32 is undefined, so full and empty depths are answered directly.
    if (bitCount >= 32) return 0xFFFFFFFFu;
    if (bitCount <= 0) return 0;
    return (1u << bitCount) - 1u;
}

// Sets only the channel fields and FormatKind; each caller sets the depth, byte size and spare
// fields itself.
void SetChannels8888(ColorFormat* f) {
    f->RedWidth = 8, f->RedShift = 16, f->RedMask = 0xFF0000;
    f->GreenWidth = 8, f->GreenShift = 8, f->GreenMask = 0xFF00;
    f->BlueWidth = 8, f->BlueShift = 0, f->BlueMask = 0xFF;
    f->AlphaWidth = 0, f->AlphaShift = 0, f->AlphaMask = 0;
    f->FormatKind = 0;
}

void FillFromMasks(ColorFormat* f, int bitCount, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                   std::uint32_t a) {
    f->ColorBitDepth = static_cast<std::uint16_t>(bitCount);
    // The byte size is the depth divided by 8 with the remainder dropped.
    f->BytesPerPixel = static_cast<std::uint16_t>(bitCount / 8);
    f->RedMask = r, f->GreenMask = g, f->BlueMask = b, f->AlphaMask = a;
    // Spare bits are the depth's bits no channel claims: 32 bits with 8-8-8 colour and no alpha
    // gives 0xFF000000, shift 24, width 8.
    f->SpareMask = DepthMask(bitCount) & ~(r | g | b | a);
    ShiftWidth sw = MaskShiftWidth(r);
    f->RedShift = sw.shift, f->RedWidth = sw.width;
    sw = MaskShiftWidth(g);
    f->GreenShift = sw.shift, f->GreenWidth = sw.width;
    sw = MaskShiftWidth(b);
    f->BlueShift = sw.shift, f->BlueWidth = sw.width;
    sw = MaskShiftWidth(a);
    f->AlphaShift = sw.shift, f->AlphaWidth = sw.width;
    sw = MaskShiftWidth(f->SpareMask);
    f->SpareShift = sw.shift, f->SpareWidth = sw.width;
}

// Scales an 8-bit value to the channel's width from its top bits. For example 200 into width 5 at
// shift 11 is 200 >> 3 = 25, placed at bit 11. A 10-bit channel gets 200 << 2, with the low bits
// zero.
std::uint32_t PackChannel(int c, int width, int shift) {
    if (width == 0) return 0;
    std::uint32_t v = static_cast<std::uint32_t>(c) & 0xFFu;
    v = width >= 8 ? v << (width - 8) : v >> (8 - width);
    return v << shift;
}

std::uint32_t FitWidth(std::uint32_t v, int from, int to) {
    // The 64-bit intermediate keeps shifts of 32 defined, for example when a channel is fitted to
    // or from width 0.
    std::uint64_t wide = v;
    return static_cast<std::uint32_t>(from > to ? wide >> (from - to) : wide << (to - from));
}

int UnpackChannel(std::uint32_t value, std::uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    std::uint32_t max = DepthMask(width);
    // Spreads the raw channel over 0 to 255: width 5, raw 16 gives 16*255/31 = 131. The product is
    // 64-bit because a wide channel times 255 overflows 32 bits.
    return static_cast<int>(static_cast<std::uint64_t>((value & mask) >> shift) * 255u / max);
}

}  // namespace

int BuildPaletteColorFormat(ColorFormat* f) {
    f->ColorBitDepth = 8;
    f->BytesPerPixel = 1;
    SetChannels8888(f);
    f->SpareMask = 0xFF000000u;
    return 0;
}

int BuildGrayPaletteColorFormat(ColorFormat* f) {
    BuildPaletteColorFormat(f);
    // Each of the 256 entries is filled from its own index, on top of the 8-bit layout.
    for (int i = 0; i < 256; ++i) {
        auto c = static_cast<std::uint8_t>(i);
        f->Palette[i] = {c, c, c, 0};
    }
    return 0;
}

int BuildRgb32ColorFormat(ColorFormat* f) {
    f->ColorBitDepth = 32;
    f->BytesPerPixel = 4;
    SetChannels8888(f);
    // In X8R8G8B8 the top byte is spare, so PackColorValue fills it with ones.
    f->SpareMask = 0xFF000000u;
    f->SpareShift = 24;
    f->SpareWidth = 8;
    return 0;
}

int BuildArgb32ColorFormat(ColorFormat* f) {
    f->ColorBitDepth = 32;
    f->BytesPerPixel = 4;
    SetChannels8888(f);
    f->AlphaWidth = 8, f->AlphaShift = 24, f->AlphaMask = 0xFF000000u;
    f->SpareMask = 0;
    return 0;
}

int BuildRgb24ColorFormat(ColorFormat* f) {
    f->ColorBitDepth = 24;
    f->BytesPerPixel = 3;
    SetChannels8888(f);
    f->SpareMask = 0;
    return 0;
}

int BuildColorFormat(ColorFormat* f, int bitCount, std::uint32_t redMask, std::uint32_t greenMask,
                     std::uint32_t blueMask, std::uint32_t alphaMask) {
    FillFromMasks(f, bitCount, redMask, greenMask, blueMask, alphaMask);
    f->FormatKind = 0;
    return 0;
}

int BuildColorFormatFromPixelFormat(const DDPIXELFORMAT* pf, ColorFormat* f) {
    // Unlike BuildColorFormat, this leaves FormatKind as the caller had it.
    FillFromMasks(f, static_cast<int>(pf->dwRGBBitCount), pf->dwRBitMask, pf->dwGBitMask, pf->dwBBitMask,
                  pf->dwRGBAlphaBitMask);
    return 0;
}

int MakeRGBPixelFormat(MorvelPixelFormat* pf, int bitCount, std::uint32_t redMask, std::uint32_t greenMask,
                       std::uint32_t blueMask, std::uint32_t alphaMask) {
    static_assert(sizeof(MorvelPixelFormat) == sizeof(DDPIXELFORMAT),
                  "the public record mirrors the display's");
    static_assert(MORVEL_PIXEL_FORMAT_RGB == DDPF_RGB && MORVEL_PIXEL_FORMAT_ALPHA_PIXELS == DDPF_ALPHAPIXELS,
                  "the public flags are the display's");
    const DDPIXELFORMAT filled =
        MakeRgbPixelFormatNoAlphaFlag(static_cast<DWORD>(bitCount), redMask, greenMask, blueMask, alphaMask);
    // The byte copy relies on the static_asserts above: both records have the same size and the
    // flag values match.
    std::memcpy(pf, &filled, sizeof filled);
    return 0;
}

void UpdateColorFormatSpareMask(ColorFormat* f) {
    // When the channel widths fill the depth there are no spare bits. Otherwise the unclaimed bits
    // become spare: 16-bit 5-5-5 sums to 15, giving 0x8000. Only the mask changes here.
    int widths = f->RedWidth + f->GreenWidth + f->BlueWidth + f->AlphaWidth;
    if (widths == f->ColorBitDepth)
        f->SpareMask = 0;
    else
        f->SpareMask =
            DepthMask(f->ColorBitDepth) & ~(f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask);
}

int IsSameColorFormat(const ColorFormat* a, const ColorFormat* b) {
    // Two depth-0 formats of different kinds never match. Otherwise depth and all four masks
    // decide.
    if (a->ColorBitDepth == 0 && b->ColorBitDepth == 0 && a->FormatKind != b->FormatKind) return 0;
    return a->ColorBitDepth == b->ColorBitDepth && a->RedMask == b->RedMask && a->GreenMask == b->GreenMask &&
                   a->BlueMask == b->BlueMask && a->AlphaMask == b->AlphaMask
               ? 1
               : 0;
}

int FindNearestPaletteEntry(const PaletteEntry* palette, int r, int g, int b) {
    // The largest possible distance is 3*255*255 = 195075, below this start, so entry 0 is always
    // taken first. The strict comparison keeps the lowest index on ties.
    std::uint32_t best = 0xFFFFFFu;
    int index = 0;
    for (int i = 0; i < 256; ++i) {
        int db = palette[i].Blue - b, dg = palette[i].Green - g, dr = palette[i].Red - r;
        auto d = static_cast<std::uint32_t>(db * db + dg * dg + dr * dr);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

std::uint32_t PackColorValue(const ColorFormat* f, int r, int g, int b, int a) {
    // For one-byte formats the value is a palette index, and alpha is ignored.
    if (f->BytesPerPixel == 1)
        return static_cast<std::uint32_t>(FindNearestPaletteEntry(f->Palette, r, g, b));
    // Channel bits never overlap, so adding acts as OR. The spare mask sets every unclaimed bit to
    // one.
    return PackChannel(r, f->RedWidth, f->RedShift) + PackChannel(g, f->GreenWidth, f->GreenShift) +
           PackChannel(b, f->BlueWidth, f->BlueShift) + PackChannel(a, f->AlphaWidth, f->AlphaShift) +
           f->SpareMask;
}

std::uint32_t ConvertColorValue(const ColorFormat* d, const ColorFormat* s, std::uint32_t value) {
    std::uint32_t r = FitWidth((value & s->RedMask) >> s->RedShift, s->RedWidth, d->RedWidth);
    std::uint32_t g = FitWidth((value & s->GreenMask) >> s->GreenShift, s->GreenWidth, d->GreenWidth);
    std::uint32_t b = FitWidth((value & s->BlueMask) >> s->BlueShift, s->BlueWidth, d->BlueWidth);
    // A source without alpha gives the destination's alpha all ones, making the pixel fully
    // opaque.
    std::uint32_t a = s->AlphaWidth == 0
                          ? d->AlphaMask >> d->AlphaShift
                          : FitWidth((value & s->AlphaMask) >> s->AlphaShift, s->AlphaWidth, d->AlphaWidth);
    // Each channel is kept inside its own bits, so a wider source never
    // spills into a neighbour.
    return ((r << d->RedShift) & d->RedMask) | ((g << d->GreenShift) & d->GreenMask) |
           ((b << d->BlueShift) & d->BlueMask) | ((a << d->AlphaShift) & d->AlphaMask) | d->SpareMask;
}

int UnpackColorValue(const ColorFormat* f, std::uint32_t value, int* r, int* g, int* b, int* a) {
    // Each null output pointer is skipped, so callers ask only for the channels they need.
    if (r) *r = UnpackChannel(value, f->RedMask, f->RedShift, f->RedWidth);
    if (g) *g = UnpackChannel(value, f->GreenMask, f->GreenShift, f->GreenWidth);
    if (b) *b = UnpackChannel(value, f->BlueMask, f->BlueShift, f->BlueWidth);
    if (a) *a = UnpackChannel(value, f->AlphaMask, f->AlphaShift, f->AlphaWidth);
    return 0;
}

int GetColorDitherMode() { return g_DitherMode; }
