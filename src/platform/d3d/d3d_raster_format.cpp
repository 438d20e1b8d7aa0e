// Pixel layouts of the rasterizer: channels as runs of bits, widened to 8
// bits with rounding (so 5-bit 31 and 6-bit 63 become 255) and narrowed by
// truncation (so a widened value narrows back to itself).
#include "platform/d3d/d3d_raster.h"

namespace platform_d3d {

namespace {

// Finds the lowest set bit of mask as shift and counts the set bits above it as width. For 0x07E0
// that gives shift 5 and width 6, and 0x07E0 >> 5 equals 63, so it passes. A mask with gaps such
// as 0x0F0F fails, because 0x0F0F shifted by 0 is not 0xF.
bool Channel(uint32_t mask, int* shift, int* width) {
    *shift = 0;
    *width = 0;
    // An empty mask is an absent channel, accepted with shift and width 0.
    if (mask == 0) return true;
    while (((mask >> *shift) & 1u) == 0) ++*shift;
    while (*shift + *width < 32 && ((mask >> (*shift + *width)) & 1u)) ++*width;
    // One contiguous run of at most 8 bits.
    return *width <= 8 && (mask >> *shift) == (1u << *width) - 1u;
}

// Rounds a width-bit value to 0..255. With width 5, max is 31, so 31 gives (7905 + 15) / 31 = 255
// and 16 gives 4095 / 31 = 132, which narrows back to 16 when three bits are dropped.
uint32_t Widen(uint32_t v, int width) {
    if (width >= 8) return v;
    const uint32_t max = (1u << width) - 1u;
    return (v * 255u + max / 2) / max;
}

}  // namespace

// Accepts only RGB layouts of 2 or 4 bytes whose red, green and blue are each one run of at most 8
// bits; out is written only when it returns true.
bool MakeRasterFormat(const DDPIXELFORMAT& pf, RasterFormat* out) {
    if (pf.dwFlags & (DDPF_FOURCC | DDPF_PALETTEINDEXED8 | DDPF_ZBUFFER | DDPF_LUMINANCE | DDPF_BUMPDUDV |
                      DDPF_BUMPLUMINANCE | DDPF_ALPHA))
        return false;
    if (!(pf.dwFlags & DDPF_RGB) || (pf.dwRGBBitCount != 16 && pf.dwRGBBitCount != 32)) return false;
    RasterFormat f;
    f.bytes = static_cast<int>(pf.dwRGBBitCount / 8);
    f.mask[0] = pf.dwRBitMask;
    f.mask[1] = pf.dwGBitMask;
    f.mask[2] = pf.dwBBitMask;
    // The alpha mask is taken only when the format declares alpha pixels; otherwise alpha is an
    // absent channel.
    f.mask[3] = (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0;
    for (int c = 0; c < 4; ++c) {
        if (!Channel(f.mask[c], &f.shift[c], &f.width[c])) return false;
        if (c < 3 && f.width[c] == 0) return false;
    }
    // Exact layouts get a kind that DecodePixel and EncodePixel handle with direct shifts. A
    // 4-byte layout with another alpha mask is kGeneric, and every other layout keeps
    // RasterFormat's default kind.
    if (f.bytes == 4 && f.mask[0] == 0xFF0000 && f.mask[1] == 0xFF00 && f.mask[2] == 0xFF)
        f.kind = f.mask[3] == 0xFF000000u ? RasterFormat::kArgb8888
                 : f.mask[3] == 0         ? RasterFormat::kXrgb8888
                                          : RasterFormat::kGeneric;
    else if (f.bytes == 2 && f.mask[0] == 0xF800 && f.mask[1] == 0x07E0 && f.mask[2] == 0x1F &&
             f.mask[3] == 0)
        f.kind = RasterFormat::kRgb565;
    *out = f;
    return true;
}

void DecodePixel(const RasterFormat& f, uint32_t raw, uint32_t rgba[4]) {
    switch (f.kind) {
    case RasterFormat::kXrgb8888:
        rgba[0] = (raw >> 16) & 0xFF, rgba[1] = (raw >> 8) & 0xFF, rgba[2] = raw & 0xFF, rgba[3] = 255;
        return;
    case RasterFormat::kArgb8888:
        rgba[0] = (raw >> 16) & 0xFF, rgba[1] = (raw >> 8) & 0xFF, rgba[2] = raw & 0xFF, rgba[3] = raw >> 24;
        return;
    // The per-channel path, also used for kRgb565: each channel is masked, shifted down and
    // widened, and an absent channel reads 255. So 565 raw 0xF800 decodes to red 255, green 0,
    // blue 0, alpha 255.
    default:
        for (int c = 0; c < 4; ++c)
            rgba[c] = f.width[c] ? Widen((raw & f.mask[c]) >> f.shift[c], f.width[c]) : 255u;
        return;
    }
}

// Expects channels in 0..255; each is narrowed by dropping low bits, and channels the format lacks
// are left out.
uint32_t EncodePixel(const RasterFormat& f, const uint32_t rgba[4]) {
    switch (f.kind) {
    case RasterFormat::kXrgb8888: return rgba[0] << 16 | rgba[1] << 8 | rgba[2];
    case RasterFormat::kArgb8888: return rgba[3] << 24 | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
    case RasterFormat::kRgb565: return (rgba[0] >> 3) << 11 | (rgba[1] >> 2) << 5 | rgba[2] >> 3;
    default: {
        uint32_t raw = 0;
        for (int c = 0; c < 4; ++c)
            if (f.width[c]) raw |= ((rgba[c] >> (8 - f.width[c])) << f.shift[c]) & f.mask[c];
        return raw;
    }
    }
}

uint32_t EncodeColor(const RasterFormat& f, uint32_t argb) {
    // Reorders a packed ARGB value into the red, green, blue, alpha order EncodePixel takes.
    const uint32_t rgba[4] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24};
    return EncodePixel(f, rgba);
}

}  // namespace platform_d3d
