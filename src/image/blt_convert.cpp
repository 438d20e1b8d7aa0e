/*
 * Copies a rectangle of pixels from one colour format into another. Options cover mirroring,
 * colour-key skipping, key to alpha, a separate alpha image, dithering, colour clearing and alpha
 * taken from red. BltConvertColor first drops the options that cannot apply, then builds a
 * BlitGeometry that points at the first source and destination pixels. It then tries cheaper paths
 * in order: palette remap, palette destination, plain same-format copy, key to alpha on a shared
 * colour layout, the fixed format pairs, and last the per-pixel ConvertGeneral. Each path returns
 * once it has handled the copy, so this order decides which path a request takes.
 */
#include "image/blt_convert.h"

#include <cstring>

#include "image/blt_rows.h"

namespace {

// Thresholds 0 to 15 over a 4x4 cell of pixels; MakeRule scales them to the number of dropped
// bits.
constexpr int kOrderedDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

bool HasAlpha(const ColorFormat& f) { return f.AlphaWidth != 0; }

// A format matches only when its depth and all four masks are equal, so a format with alpha never
// matches a rule that gives alpha 0.
bool Masks(const ColorFormat& f, int depth, std::uint32_t r, std::uint32_t g, std::uint32_t b,
           std::uint32_t a) {
    return f.ColorBitDepth == depth && f.RedMask == r && f.GreenMask == g && f.BlueMask == b &&
           f.AlphaMask == a;
}
// Every 8-bit format counts as palette-indexed.
bool IsPalette(const ColorFormat& f) { return f.ColorBitDepth == 8; }
bool IsRgb565(const ColorFormat& f) { return Masks(f, 16, 0xF800, 0x07E0, 0x001F, 0); }
bool IsXrgb1555(const ColorFormat& f) { return Masks(f, 16, 0x7C00, 0x03E0, 0x001F, 0); }
bool IsArgb1555(const ColorFormat& f) { return Masks(f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
bool IsRgb888(const ColorFormat& f) { return Masks(f, 24, 0xFF0000, 0xFF00, 0xFF, 0); }
bool IsXrgb8888(const ColorFormat& f) { return Masks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0); }
bool IsArgb8888(const ColorFormat& f) { return Masks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u); }
// Passing the format's own alpha mask makes the alpha test always pass, so 32-bit RGB matches with
// or without alpha.
bool IsRgb32AnyAlpha(const ColorFormat& f) { return Masks(f, 32, 0xFF0000, 0xFF00, 0xFF, f.AlphaMask); }

// Keeps the top five bits of each channel of a 0x00RRGGBB value. Example: 0xFF8040 gives red 31,
// green 16 and blue 8, which is 0x7E08.
std::uint32_t Rgb555(std::uint32_t rgb) {
    return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
}

// ------------------------------------------------------------------ palettes

int CopyIndices(const BlitGeometry& g) {
    // Returns the largest index copied; BltConvertColor hands that on as its own result on this
    // path. With mirroring each row is written from its right end.
    int largest = 0;
    for (int y = 0; y < g.h; ++y) {
        const std::uint8_t* s = g.SrcRow(y);
        std::uint8_t* d = g.DestRow(y);
        for (int x = 0; x < g.w; ++x) {
            if (s[x] > largest) largest = s[x];
            d[g.mirror ? g.w - 1 - x : x] = s[x];
        }
    }
    return largest;
}

void RemapIndices(const BlitGeometry& g, const ColorFormat& dest, const ColorFormat& src) {
    // One nearest-entry search for each of the 256 source indices builds a map, and each pixel is
    // then a table lookup.
    std::uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& e = src.Palette[i];
        map[i] = static_cast<std::uint8_t>(FindNearestPaletteEntry(dest.Palette, e.Red, e.Green, e.Blue));
    }
    ForEachPixel<1, 1>(g.Unmirrored(), [&](std::uint32_t v) { return map[v]; });
}

// A channel brought to 8 bits, so that the palette search compares like with
// like whatever the source's channel widths.
int ChannelTo8(std::uint32_t v, std::uint32_t mask, int shift, int width) {
    // A channel that the source lacks reads as 0.
    if (width == 0) return 0;
    std::uint64_t c = (v & mask) >> shift;
    // Wider channels keep their top 8 bits, and narrower ones are scaled to 0..255. Example: a
    // 5-bit 31 gives 31*255/31 = 255, and a 5-bit 16 gives 16*255/31 = 131.
    if (width >= 8) return static_cast<int>(c >> (width - 8));
    return static_cast<int>(c * 255u / ((1u << width) - 1u));
}

void NearestEntries(const BlitGeometry& g, const ColorFormat& dest, const ColorFormat& src) {
    std::uint32_t lastValue = 0;
    std::uint32_t lastIndex = 0;
    bool haveLast = false;
    // Caches the last value and its index, so a run of one colour searches the palette only once.
    auto nearest = [&](std::uint32_t v) {
        if (!haveLast || v != lastValue) {
            lastValue = v;
            haveLast = true;
            lastIndex = static_cast<std::uint32_t>(
                FindNearestPaletteEntry(dest.Palette, ChannelTo8(v, src.RedMask, src.RedShift, src.RedWidth),
                                        ChannelTo8(v, src.GreenMask, src.GreenShift, src.GreenWidth),
                                        ChannelTo8(v, src.BlueMask, src.BlueShift, src.BlueWidth)));
        }
        return lastIndex;
    };
    BlitGeometry plain = g.Unmirrored();
    switch (src.BytesPerPixel) {
    case 2: ForEachPixel<2, 1>(plain, nearest); break;
    case 3: ForEachPixel<3, 1>(plain, nearest); break;
    case 4: ForEachPixel<4, 1>(plain, nearest); break;
    // Sources of any other size write nothing.
    default: break;
    }
}

// --------------------------------------------------------------- same format

template <int B>
void CopyMirroredOrKeyed(const BlitGeometry& g, bool skipKey, std::uint32_t key) {
    for (int y = 0; y < g.h; ++y) {
        const std::uint8_t* s = g.SrcRow(y);
        std::uint8_t* d = g.DestRow(y);
        for (int x = 0; x < g.w; ++x) {
            if (skipKey && ReadPixelValue(s + x * B, B) == key) continue;
            std::memcpy(d + (g.mirror ? g.w - 1 - x : x) * B, s + x * B, B);
        }
    }
}

void CopySameFormat(const BlitGeometry& g, bool skipKey, std::uint32_t key) {
    // The plain case copies w times the pixel size in bytes for each row; the two pitches may
    // differ.
    if (!g.mirror && !skipKey) {
        std::size_t bytes = static_cast<std::size_t>(g.w) * g.srcBpp;
        for (int y = 0; y < g.h; ++y) std::memcpy(g.DestRow(y), g.SrcRow(y), bytes);
        return;
    }
    switch (g.srcBpp) {
    // The key is cut to the pixel size so that it compares with the value read.
    case 1: CopyMirroredOrKeyed<1>(g, skipKey, key & 0xFF); break;
    case 2: CopyMirroredOrKeyed<2>(g, skipKey, key & 0xFFFF); break;
    case 3: CopyMirroredOrKeyed<3>(g, skipKey, key & 0xFFFFFF); break;
    default: CopyMirroredOrKeyed<4>(g, skipKey, key); break;
    }
}

// ------------------------------------------------------ key to alpha, same RGB

template <int B>
void KeyToAlphaSameLayout(const BlitGeometry& g, const ColorFormat& dest, std::uint32_t k) {
    // For 4-byte pixels the bits outside the colour masks are forced on before the compare;
    // narrower pixels are compared as read, with the key cut to their size.
    const std::uint32_t widen = B == 4 ? ~(dest.RedMask | dest.GreenMask | dest.BlueMask) : 0;
    const std::uint32_t cut = B == 4 ? 0xFFFFFFFFu : (1u << (8 * B)) - 1u;
    const std::uint32_t key = k & cut;
    ForEachPixel<B, B>(g, [&](std::uint32_t p) {
        p |= widen;
        // A pixel equal to the key loses its alpha bits, and every other pixel gets all of them.
        return p == key ? p & ~dest.AlphaMask : p | dest.AlphaMask;
    });
}

// ------------------------------------------------------------ format pairs

// Converts with one of the fixed pair rules; false when no rule fits.
bool ConvertFormatPair(const BlitGeometry& g, const ColorFormat& dest, const ColorFormat& src,
                       bool keyToAlpha, std::uint32_t key) {
    const PaletteEntry* pal = src.Palette;
    auto entry = [pal](std::uint32_t i) { return PaletteEntryValue(pal[i]); };
    // Without key to alpha, any source alpha is ignored and the destination's alpha or top bit is
    // set full.
    if (!keyToAlpha) {
        if (IsPalette(src)) {
            if (IsRgb565(dest)) {
                ForEachPixel<1, 2>(g, [&](std::uint32_t i) {
                    std::uint32_t e = entry(i);
                    // The entry value is handled as 0x00RRGGBB, so these shifts take the top 5
                    // bits of red, 6 of green and 5 of blue.
                    return ((e >> 8) & 0xF800) | ((e >> 5) & 0x07E0) | ((e >> 3) & 0x001F);
                });
                return true;
            }
            if (IsXrgb1555(dest)) {
                ForEachPixel<1, 2>(g, [&](std::uint32_t i) { return Rgb555(entry(i)) | 0x8000; });
                return true;
            }
            if (IsXrgb8888(dest)) {
                ForEachPixel<1, 4>(g, [&](std::uint32_t i) { return entry(i) | 0xFF000000u; });
                return true;
            }
            return false;
        }
        if (IsRgb888(src)) {
            if (IsRgb565(dest)) {
                ForEachPixel<3, 2>(g, [](std::uint32_t p) {
                    return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
                });
                return true;
            }
            if (IsXrgb1555(dest)) {
                ForEachPixel<3, 2>(g, [](std::uint32_t p) { return Rgb555(p) | 0x8000; });
                return true;
            }
            if (IsRgb32AnyAlpha(dest)) {
                ForEachPixel<3, 4>(g, [](std::uint32_t p) { return p | 0xFF000000u; });
                return true;
            }
            return false;
        }
        if (IsXrgb8888(src) && IsRgb565(dest)) {
            ConvertRowsXrgb8888ToRgb565(g);
            return true;
        }
        if (IsRgb565(src)) {
            if (IsRgb888(dest)) {
                ForEachPixel<2, 3>(g, Rgb565ToXrgbBits);
                return true;
            }
            if (IsXrgb8888(dest)) {
                ConvertRowsRgb565ToXrgb8888(g);
                return true;
            }
            if (IsXrgb1555(dest)) {
                ConvertRowsRgb565ToXrgb1555(g);
                return true;
            }
            return false;
        }
        if (IsXrgb1555(src) && IsRgb565(dest)) {
            ConvertRowsXrgb1555ToRgb565(g);
            return true;
        }
        return false;
    }

    // Key-to-alpha pairs: a pixel whose colour equals the key keeps its alpha clear, and every
    // other pixel gets full alpha. Palette sources compare the entry's colour against the key.
    if (IsPalette(src)) {
        if (IsArgb1555(dest)) {
            ForEachPixel<1, 2>(g, [&](std::uint32_t i) {
                std::uint32_t e = entry(i);
                return Rgb555(e) | (e == key ? 0u : 0x8000u);
            });
            return true;
        }
        if (IsArgb8888(dest)) {
            ForEachPixel<1, 4>(g, [&](std::uint32_t i) {
                std::uint32_t e = entry(i);
                return e == key ? e : e | 0xFF000000u;
            });
            return true;
        }
        return false;
    }
    // The key is brought to 5-5-5 so that it compares with converted pixels; every colour that
    // shares the key's top five bits in each channel therefore matches it.
    const std::uint32_t key555 = Rgb555(key);
    if (IsRgb888(src)) {
        if (IsArgb1555(dest)) {
            ForEachPixel<3, 2>(g, [&](std::uint32_t p) {
                std::uint32_t v = Rgb555(p);
                return v == key555 ? v : v | 0x8000u;
            });
            return true;
        }
        if (IsArgb8888(dest)) {
            ForEachPixel<3, 4>(g, [&](std::uint32_t p) { return p == key ? p : p | 0xFF000000u; });
            return true;
        }
        return false;
    }
    if (IsRgb565(src) && IsArgb1555(dest)) {
        ForEachPixel<2, 2>(g, [&](std::uint32_t p) {
            // RGB565 becomes 555 by dropping green's lowest bit: red and green's top five bits
            // move down by one.
            std::uint32_t v = ((p & 0xFFC0) >> 1) | (p & 0x001F);
            return v == key555 ? v : v | 0x8000u;
        });
        return true;
    }
    return false;
}

// --------------------------------------------------------- general conversion

// One channel's way from its source bits to its destination bits.
struct ChannelRule {
    std::uint32_t srcMask = 0;
    int srcShift = 0;
    int srcWidth = 0;
    int destWidth = 0;
    int destShift = 0;
    std::uint32_t destMask = 0;
    // Dithering: dropped bits, their count, and the ordered thresholds.
    int dropped = 0;
    std::uint32_t thresholds[16] = {};
    // Running remainder for dither mode 2, kept per channel across the whole copy and never reset
    // per row.
    std::uint64_t carry = 0;

    std::uint32_t Raw(std::uint32_t v) const {
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) & srcMask) >> srcShift);
    }
};

// Narrowing keeps the top bits; widening shifts left and fills the new low bits in proportion.
// Example: a 5-bit 31 widened to 8 bits gives 248 + 31*7/31 = 255, and 16 gives 128 + 16*7/31 =
// 131.
std::uint32_t AdjustWidth(std::uint32_t c, int sw, int dw) {
    if (sw == 0) return 0;
    if (sw > dw) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(c) >> (sw - dw));
    if (sw == dw) return c;
    int k = dw - sw;
    std::uint64_t wide = c;
    std::uint64_t srcMax = (std::uint64_t{1} << sw) - 1;
    return static_cast<std::uint32_t>((wide << k) + wide * ((std::uint64_t{1} << k) - 1) / srcMax);
}

ChannelRule MakeRule(std::uint32_t srcMask, int srcShift, int srcWidth, const ColorFormat& d, int which) {
    ChannelRule r;
    r.srcMask = srcMask, r.srcShift = srcShift, r.srcWidth = srcWidth;
    switch (which) {
    case 0: r.destWidth = d.RedWidth, r.destShift = d.RedShift, r.destMask = d.RedMask; break;
    case 1: r.destWidth = d.GreenWidth, r.destShift = d.GreenShift, r.destMask = d.GreenMask; break;
    case 2: r.destWidth = d.BlueWidth, r.destShift = d.BlueShift, r.destMask = d.BlueMask; break;
    default: r.destWidth = d.AlphaWidth, r.destShift = d.AlphaShift, r.destMask = d.AlphaMask; break;
    }
    // Thresholds exist only when bits are dropped. Example: with 3 dropped bits, a table entry of
    // 8 becomes (8 << 3) / 16 = 4.
    if (srcWidth > r.destWidth) {
        r.dropped = srcWidth - r.destWidth;
        for (int i = 0; i < 16; ++i)
            r.thresholds[i] = static_cast<std::uint32_t>(
                (static_cast<std::uint64_t>(kOrderedDither[i / 4][i % 4]) << r.dropped) / 16);
    }
    return r;
}

struct GeneralOptions {
    bool adjust;
    // 0 for none, 1 for ordered thresholds by position, any other non-zero value for the carried
    // remainder.
    int dither;
    bool clearColor;
    bool alphaFromRed;
    bool skipKey;
    std::uint32_t skipValue;
    bool keyToAlpha;
    std::uint32_t keyRgb;
};

void ConvertGeneral(const BlitGeometry& g, const ColorFormat& dest, const ColorFormat& src,
                    const std::uint8_t* alphaPixels, int alphaPitch, const ColorFormat& alphaFmt,
                    const RECT& rect, const GeneralOptions& o) {
    ChannelRule red = MakeRule(src.RedMask, src.RedShift, src.RedWidth, dest, 0);
    ChannelRule green = MakeRule(src.GreenMask, src.GreenShift, src.GreenWidth, dest, 1);
    ChannelRule blue = MakeRule(src.BlueMask, src.BlueShift, src.BlueWidth, dest, 2);
    const bool alphaImage = alphaPixels != nullptr;
    ChannelRule alpha = alphaImage ? MakeRule(alphaFmt.RedMask, alphaFmt.RedShift, alphaFmt.RedWidth, dest, 3)
                                   : MakeRule(src.AlphaMask, src.AlphaShift, src.AlphaWidth, dest, 3);
    const bool destAlpha = HasAlpha(dest);
    const bool srcAlpha = HasAlpha(src);
    // The value used for alpha when neither an alpha image nor the source supplies one.
    const std::uint32_t fullAlpha = dest.AlphaShift < 32 ? dest.AlphaMask >> dest.AlphaShift : 0;
    const std::uint32_t rgbMask = dest.RedMask | dest.GreenMask | dest.BlueMask;
    const int sb = src.BytesPerPixel, db = dest.BytesPerPixel, ab = alphaFmt.BytesPerPixel;
    // One-byte sources and one-byte alpha images are read as palette indices.
    const bool paletteSrc = sb == 1;
    const bool paletteAlpha = ab == 1;

    auto channel = [&](ChannelRule& rule, std::uint32_t v, int x, int y, bool mayDither) {
        std::uint32_t raw = rule.Raw(v);
        // With adjust off, the raw source bits go straight to the destination position.
        if (!o.adjust) return raw;
        std::uint32_t c = AdjustWidth(raw, rule.srcWidth, rule.destWidth);
        // Limiting dropped to below 32 keeps the mask shift defined.
        if (mayDither && o.dither != 0 && rule.dropped > 0 && rule.dropped < 32) {
            std::uint32_t f = raw & ((1u << rule.dropped) - 1u);
            bool raise;
            if (o.dither == 1) {
                // Ordered mode raises the channel when the dropped bits exceed the threshold at
                // row y mod 4, column x mod 4.
                raise = f > rule.thresholds[(y & 3) * 4 + (x & 3)];
            } else {
                // Carry mode adds up the dropped bits; each time they reach one whole destination
                // step, the pixel is raised and the step is taken off. Example: with 3 dropped
                // bits, remainders 5 and 5 give carry 5, then 10, which raises and leaves 2.
                rule.carry += f;
                raise = rule.carry >= (std::uint64_t{1} << rule.dropped);
                if (raise) rule.carry -= std::uint64_t{1} << rule.dropped;
            }
            if (raise) {
                std::uint32_t max = rule.destMask >> rule.destShift;
                // A raise never goes past the channel's largest value.
                if (c < max) ++c;
            }
        }
        return c;
    };

    for (int y = 0; y < g.h; ++y) {
        const std::uint8_t* s = g.SrcRow(y);
        std::uint8_t* d = g.DestRow(y);
        // The alpha image is addressed at the source rectangle's position, not at the
        // destination's.
        const std::uint8_t* a = alphaImage
                                    ? alphaPixels + static_cast<std::ptrdiff_t>(rect.top + y) * alphaPitch +
                                          static_cast<std::ptrdiff_t>(rect.left) * ab
                                    : nullptr;
        for (int x = 0; x < g.w; ++x) {
            std::uint32_t v = ReadPixelValue(s + x * sb, sb);
            // Keyed pixels leave the destination untouched; the compare uses the raw value, before
            // any palette lookup.
            if (o.skipKey && v == o.skipValue) continue;
            // After this lookup, the source's masks apply to the entry value.
            if (paletteSrc) v = PaletteEntryValue(src.Palette[v]);

            std::uint32_t r = channel(red, v, x, y, true);
            std::uint32_t gr = channel(green, v, x, y, true);
            std::uint32_t b = channel(blue, v, x, y, true);
            std::uint32_t al;
            if (alphaImage) {
                std::uint32_t av = ReadPixelValue(a + x * ab, ab);
                if (paletteAlpha) av = PaletteEntryValue(alphaFmt.Palette[av]);
                al = channel(alpha, av, x, y, true);
            } else if (srcAlpha) {
                // Source alpha sent to a destination without alpha becomes 0, which the
                // destination's empty alpha mask drops in any case.
                al = destAlpha ? channel(alpha, v, x, y, true) : 0;
            } else {
                al = fullAlpha;
            }
            // Red has already been width-adjusted here; taking it before clearColor zeroes the
            // colour keeps its value as alpha.
            if (o.alphaFromRed) al = r;
            if (o.clearColor) r = gr = b = 0;

            std::uint32_t out =
                ((r << red.destShift) & dest.RedMask) | ((gr << green.destShift) & dest.GreenMask) |
                ((b << blue.destShift) & dest.BlueMask) | ((al << alpha.destShift) & dest.AlphaMask);
            if (o.keyToAlpha)
                out = (out & rgbMask) == (o.keyRgb & rgbMask) ? out & ~dest.AlphaMask : out | dest.AlphaMask;
            // 1- and 3-byte pixels never get the spare bits.
            if (db != 1 && db != 3) out |= dest.SpareMask;
            WritePixelValue(d + (g.mirror ? g.w - 1 - x : x) * db, db, out);
        }
    }
}

bool ValidBytes(int bytes) { return bytes >= 1 && bytes <= 4; }

}  // namespace

// Returns -1 for an empty or inverted rectangle or for pixel sizes outside 1..4, the largest index
// on the plain palette copy, and 0 otherwise. The two formats and srcRect are dereferenced
// unchecked, and nothing here clips the rectangle or the destination position.
int BltConvertColor(void* destPixels, int destPitch, const ColorFormat* destFormat, const void* srcPixels,
                    int srcPitch, const ColorFormat* srcFormat, const void* alphaPixels, int alphaPitch,
                    const ColorFormat* alphaFormat, int destX, int destY, const RECT* srcRect, int mirror,
                    int keyToAlpha, std::uint32_t keyColor, int ditherMode, int clearColor, int alphaFromRed,
                    int skipKey, int remapPalette) {
    const ColorFormat& dest = *destFormat;
    const ColorFormat& src = *srcFormat;
    static const ColorFormat kNoFormat{};
    // Without an alpha format, an empty format takes its place; it is read only while an alpha
    // image is in use.
    const ColorFormat& alphaFmt = alphaFormat ? *alphaFormat : kNoFormat;

    const bool destAlpha = HasAlpha(dest);
    // Alpha is carried when the destination has alpha and an alpha image or the source supplies
    // it; the alpha image is used only when the source has no alpha of its own.
    const bool alphaNeeded = destAlpha && (alphaPixels != nullptr || HasAlpha(src));
    const bool alphaImageInUse = destAlpha && alphaPixels != nullptr && !HasAlpha(src);
    // Key to alpha is dropped when real alpha is available, when the destination has no alpha, or
    // when alpha comes from red.
    if (alphaNeeded || !destAlpha || alphaFromRed == 1) keyToAlpha = 0;
    // Key skipping is dropped when real alpha is available or when mirroring.
    if (alphaNeeded || mirror != 0) skipKey = 0;

    const RECT& rect = *srcRect;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return -1;
    if (!ValidBytes(src.BytesPerPixel) || !ValidBytes(dest.BytesPerPixel) ||
        (alphaImageInUse && !ValidBytes(alphaFmt.BytesPerPixel)))
        return -1;

    BlitGeometry g;
    // Offsets are computed in ptrdiff_t, so that row times pitch does not overflow int on large
    // images.
    g.dest = static_cast<std::uint8_t*>(destPixels) + static_cast<std::ptrdiff_t>(destY) * destPitch +
             static_cast<std::ptrdiff_t>(destX) * dest.BytesPerPixel;
    g.destPitch = destPitch;
    g.destBpp = dest.BytesPerPixel;
    g.src = static_cast<const std::uint8_t*>(srcPixels) + static_cast<std::ptrdiff_t>(rect.top) * srcPitch +
            static_cast<std::ptrdiff_t>(rect.left) * src.BytesPerPixel;
    g.srcPitch = srcPitch;
    g.srcBpp = src.BytesPerPixel;
    g.w = w;
    g.h = h;
    g.mirror = mirror != 0;

    // 1. Palette to palette with different colours: nearest destination entry.
    if (remapPalette != 0 && src.BytesPerPixel == 1 && dest.BytesPerPixel == 1 &&
        std::memcmp(src.Palette, dest.Palette, sizeof(src.Palette)) != 0) {
        RemapIndices(g, dest, src);
        return 0;
    }
    // 2. Palette destination.
    if (dest.ColorBitDepth == 8) {
        // Palette to palette with clear or skip falls through to the later paths.
        if (src.ColorBitDepth == 8) {
            if (clearColor == 0 && skipKey == 0) return CopyIndices(g);
        } else if (src.BytesPerPixel >= 2) {
            NearestEntries(g, dest, src);
            return 0;
        } else {
            // Any other source writes nothing and returns 0.
            return 0;
        }
    }
    // 3. Same format.
    if (keyToAlpha == 0 && !alphaImageInUse && clearColor == 0 && alphaFromRed == 0 &&
        src.ColorBitDepth == dest.ColorBitDepth && src.RedMask == dest.RedMask &&
        src.GreenMask == dest.GreenMask && src.BlueMask == dest.BlueMask && src.AlphaMask == dest.AlphaMask &&
        src.BytesPerPixel == dest.BytesPerPixel) {
        // skipKey is already 0 when mirroring, so this copy is plain, mirrored or keyed.
        CopySameFormat(g, skipKey == 1, keyColor);
        return 0;
    }
    // 4. Keyed skipping always takes the general conversion.
    if (skipKey != 1) {
        // 5. Key to alpha between formats of the same colour layout.
        if (destAlpha && keyToAlpha == 1 && clearColor == 0 && alphaFromRed == 0 &&
            src.ColorBitDepth == dest.ColorBitDepth && src.BytesPerPixel == dest.BytesPerPixel &&
            src.RedMask == dest.RedMask && src.GreenMask == dest.GreenMask && src.BlueMask == dest.BlueMask) {
            // The 0x00RRGGBB key is packed into the destination format with alpha 255.
            std::uint32_t k =
                PackColorValue(&dest, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF, keyColor & 0xFF, 255);
            switch (dest.BytesPerPixel) {
            case 1: KeyToAlphaSameLayout<1>(g, dest, k); break;
            case 2: KeyToAlphaSameLayout<2>(g, dest, k); break;
            case 3: KeyToAlphaSameLayout<3>(g, dest, k); break;
            default: KeyToAlphaSameLayout<4>(g, dest, k); break;
            }
            return 0;
        }
        // 6. The common format pairs.
        if (ditherMode == 0 && clearColor == 0 && alphaFromRed == 0 && mirror == 0 &&
            alphaPixels == nullptr && ConvertFormatPair(g, dest, src, keyToAlpha == 1, keyColor))
            return 0;
    }

    // 7. Pixel by pixel.
    GeneralOptions o{};
    // Width adjustment is turned on by differing red or green widths, or by an alpha image whose
    // width differs from the destination's alpha.
    o.adjust = src.RedWidth != dest.RedWidth || src.GreenWidth != dest.GreenWidth ||
               (alphaImageInUse && alphaFmt.RedWidth != dest.AlphaWidth);
    // Dithering applies only with width adjustment and in modes 1 or 2.
    o.dither = o.adjust && (ditherMode == 1 || ditherMode == 2) ? ditherMode : 0;
    o.clearColor = clearColor != 0;
    o.alphaFromRed = alphaFromRed != 0;
    o.skipKey = skipKey == 1;
    // A palette source is keyed by its index, like the same-format copy.
    o.skipValue = keyColor;
    // Without key to alpha, the skip key is cut to the source's pixel size. Example: a 2-byte
    // source is keyed on keyColor & 0xFFFF.
    if (keyToAlpha == 0 && src.BytesPerPixel < 4) o.skipValue &= (1u << (8 * src.BytesPerPixel)) - 1u;
    o.keyToAlpha = keyToAlpha == 1;
    if (o.keyToAlpha)
        o.keyRgb =
            PackColorValue(&dest, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF, keyColor & 0xFF, 255);
    // The alpha image is passed only while in use; otherwise alpha comes from the source or is set
    // full.
    ConvertGeneral(g, dest, src, alphaImageInUse ? static_cast<const std::uint8_t*>(alphaPixels) : nullptr,
                   alphaPitch, alphaFmt, rect, o);
    return 0;
}
