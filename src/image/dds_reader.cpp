// DirectDraw surface files: the top-level image only, uncompressed in the
// format of its masks or of a Direct3D format code, or block-compressed
// (the five DXT codes) and decoded to A8R8G8B8.
#include <cstring>

#include "image/reader_io.h"
#include "platform/ddraw/ddraw_types.h"
#include "system/services/log.h"

namespace {

constexpr std::size_t kDescriptionBytes = 124;
constexpr std::uint32_t DDSD_PITCH = 0x8;
constexpr int kMaxSide = 16384;

struct DdsFormatCode {
    std::int32_t code;
    int bits;
    std::uint32_t red, green, blue, alpha;
};

constexpr DdsFormatCode kDdsFormatCodes[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {27, 8, 0xE0, 0x1C, 0x03, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u},
    {-1, 255, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
};

int Corrupt() { return WriteLog("ＤＤＳファイルのデータが壊れています\n"); }

int Unsupported() { return WriteLog("ＤＤＳファイルのピクセルフォーマットには対応していません\n"); }

// 1 to 5 for the codes "DXT1" to "DXT5", else 0.
int BlockCodeNumber(std::uint32_t fourCC) {
    if ((fourCC & 0x00FFFFFFu) != 0x00545844u) return 0;  // "DXT"
    int digit = static_cast<int>(fourCC >> 24) - '0';
    return digit >= 1 && digit <= 5 ? digit : 0;
}

struct Rgba {
    std::uint32_t r, g, b, a;
};

void DecodeColourBlock(const std::uint8_t* block, bool bc1, Rgba colours[4]) {
    const std::uint16_t c0 = Le16(block), c1 = Le16(block + 2);
    auto expand = [](std::uint16_t c) {
        return Rgba{((c >> 11) & 31u) * 255u / 31u, ((c >> 5) & 63u) * 255u / 63u, (c & 31u) * 255u / 31u,
                    255u};
    };
    colours[0] = expand(c0);
    colours[1] = expand(c1);
    const Rgba& a = colours[0];
    const Rgba& b = colours[1];
    if (!bc1 || c0 > c1) {
        colours[2] = {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255};
        colours[3] = {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255};
    } else {
        colours[2] = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255};
        colours[3] = colours[2];
        colours[3].a = 0;
    }
}

// The 16 alphas of an alpha block (codes 2 to 5).
void DecodeAlphaBlock(const std::uint8_t* block, int code, std::uint32_t alpha[16]) {
    if (code <= 3) {
        for (int k = 0; k < 16; ++k) alpha[k] = ((block[k / 2] >> (4 * (k & 1))) & 0xFu) * 17u;
        return;
    }
    const std::uint32_t a0 = block[0], a1 = block[1];
    std::uint32_t table[8] = {a0, a1};
    if (a0 > a1) {
        for (std::uint32_t i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (std::uint32_t i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    for (int k = 0; k < 16; ++k) alpha[k] = table[(bits >> (3 * k)) & 7u];
}

// Premultiplied colours back to straight alpha; alpha 0 leaves black and a
// channel above its alpha saturates.
std::uint32_t Unpremultiply(std::uint32_t c, std::uint32_t a) {
    if (a == 0) return 0;
    std::uint32_t v = c * 255u / a;
    return v > 255u ? 255u : v;
}

// One row of blocks (codes 1 to 5), the `by`-th, into the A8R8G8B8 rows it
// covers.
void DecodeBlockRow(const std::uint8_t* data, int code, int width, int height, int by, std::uint8_t* out) {
    const std::size_t blockBytes = code == 1 ? 8 : 16;
    const int across = (width + 3) / 4;
    const bool premultiplied = code == 2 || code == 4;
    for (int bx = 0; bx < across; ++bx, data += blockBytes) {
        const std::uint8_t* colourBlock = code == 1 ? data : data + 8;
        Rgba colours[4];
        DecodeColourBlock(colourBlock, code == 1, colours);
        std::uint32_t alpha[16];
        if (code != 1) DecodeAlphaBlock(data, code, alpha);
        const std::uint32_t indices = Le32(colourBlock + 4);
        for (int k = 0; k < 16; ++k) {
            const int x = bx * 4 + (k & 3), y = by * 4 + k / 4;
            if (x >= width || y >= height) continue;
            Rgba c = colours[(indices >> (2 * k)) & 3u];
            if (code != 1) {
                c.a = alpha[k];
                if (premultiplied)
                    c.r = Unpremultiply(c.r, c.a), c.g = Unpremultiply(c.g, c.a),
                    c.b = Unpremultiply(c.b, c.a);
            }
            std::uint8_t* p = out + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
            p[3] = static_cast<std::uint8_t>(c.a);
        }
    }
}

// A channel described by a mask: one run of bits within the depth.
struct MaskChannel {
    std::uint32_t mask;
    int shift;
    int width;
};

bool DescribeChannel(std::uint32_t mask, int bitCount, MaskChannel* channel) {
    *channel = {mask, 0, 0};
    if (mask == 0) return true;
    if (bitCount < 32 && (mask >> bitCount) != 0) return false;
    channel->shift = __builtin_ctz(mask);
    const std::uint32_t run = mask >> channel->shift;
    if ((run & (run + 1)) != 0) return false;
    channel->width = __builtin_popcount(run);
    return true;
}

// The channel of a pixel value as 8 bits: the top 8 of a wider channel, a
// narrower one spread over the whole range.
std::uint32_t ChannelTo8(std::uint32_t value, const MaskChannel& c) {
    const std::uint32_t v = (value & c.mask) >> c.shift;
    if (c.width >= 8) return v >> (c.width - 8);
    return v * 255u / ((1u << c.width) - 1u);
}

// A picture of 32-bit pixels decoded from `count` stored rows of `rowBytes`
// (rows of pixels or of blocks), read one at a time: the picture is all the
// reader holds that grows with the image. decode(stored row, its index,
// picture) fills in what the row covers. Answers 0, IMAGE_TOO_LARGE or -1.
template <typename DecodeRow>
int DecodeRowsTo32(StreamAccess* access, GraphImage* image, int width, int height, std::size_t rowBytes,
                   int count, DecodeRow decode) {
    if (!PictureFitsLimits("ＤＤＳ", width, height, PictureBytes(4ull * width, height)))
        return IMAGE_TOO_LARGE;
    if (static_cast<unsigned long long>(StreamRemaining(access)) < PictureBytes(rowBytes, count))
        return Corrupt();
    ReaderBuffer row, out;
    if (!row.Allocate(rowBytes, false) || !out.Allocate(static_cast<std::size_t>(width) * height * 4, false))
        return -1;
    for (int i = 0; i < count; ++i) {
        if (!StreamReadExact(access, row.get(), rowBytes)) return Corrupt();
        decode(row.get(), i, out.get());
    }
    image->Width = width, image->Height = height, image->Pitch = 4 * width;
    image->Pixels = out.Release();
    return 0;
}

// Luminance files (with or without alpha) become 32-bit pixels with the
// luminance in all three colour channels: A8R8G8B8 with alpha, X8R8G8B8
// (spare byte set) without. The pixels are read at `pitch`.
int DecodeLuminance(StreamAccess* access, GraphImage* image, int width, int height, int bitCount,
                    std::uint32_t luminanceMask, std::uint32_t alphaMask, std::size_t pitch) {
    MaskChannel luminance, alpha;
    if ((bitCount != 8 && bitCount != 16) || luminanceMask == 0 ||
        !DescribeChannel(luminanceMask, bitCount, &luminance) ||
        !DescribeChannel(alphaMask, bitCount, &alpha) || (luminanceMask & alphaMask) != 0)
        return Unsupported();
    const int bytes = bitCount / 8;
    image->Format = ColorFormat{};
    if (alpha.width)
        BuildArgb32ColorFormat(&image->Format);
    else
        BuildRgb32ColorFormat(&image->Format);
    return DecodeRowsTo32(access, image, width, height, pitch, height,
                          [&](const std::uint8_t* row, int y, std::uint8_t* out) {
                              std::uint8_t* o = out + static_cast<std::size_t>(y) * width * 4;
                              for (int x = 0; x < width; ++x, o += 4) {
                                  const std::uint32_t v = bytes == 1 ? row[x] : Le16(row + 2 * x);
                                  const auto grey = static_cast<std::uint8_t>(ChannelTo8(v, luminance));
                                  o[0] = o[1] = o[2] = grey;
                                  o[3] = static_cast<std::uint8_t>(alpha.width ? ChannelTo8(v, alpha) : 0xFF);
                              }
                          });
}

}  // namespace

int LoadDdsGraphImage(StreamAccess* access, GraphImage* image) {
    std::uint8_t magic[4];
    if (!StreamReadExact(access, magic, 4) || std::memcmp(magic, "DDS", 3) != 0) return -1;
    std::uint8_t d[kDescriptionBytes];
    if (!StreamReadExact(access, d, sizeof(d))) return Corrupt();
    // Offsets below are of the whole file minus the 4-byte magic.
    const std::uint32_t flags = Le32(d + 4);
    const std::uint32_t height = Le32(d + 8), width = Le32(d + 12), pitchField = Le32(d + 16);
    const std::uint32_t pfFlags = Le32(d + 76);
    const std::uint32_t fourCC = Le32(d + 80);
    const std::uint32_t bitCount = Le32(d + 84);
    const std::uint32_t masks[4] = {Le32(d + 88), Le32(d + 92), Le32(d + 96), Le32(d + 100)};

    int blockCode = 0;
    bool luminance = false;
    if (pfFlags == DDPF_FOURCC) {
        const DdsFormatCode* row = kDdsFormatCodes;
        while (row->code != -1 && static_cast<std::uint32_t>(row->code) != fourCC) ++row;
        if (row->code != -1) {
            BuildColorFormat(&image->Format, row->bits, row->red, row->green, row->blue, row->alpha);
        } else if ((blockCode = BlockCodeNumber(fourCC)) == 0) {
            return Unsupported();
        }
    } else if (pfFlags & DDPF_FOURCC) {
        if ((blockCode = BlockCodeNumber(fourCC)) == 0) return Unsupported();
    } else if (pfFlags & DDPF_LUMINANCE) {
        luminance = true;  // the pixels are decoded below
    } else if ((pfFlags & DDPF_RGB) == 0 || (pfFlags & DDPF_ALPHAPIXELS) != 0) {
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return Corrupt();
        BuildColorFormat(&image->Format, static_cast<int>(bitCount), masks[0], masks[1], masks[2], masks[3]);
    } else {
        // Colour without alpha, the common opaque kinds: the alpha-mask
        // field means nothing without DDPF_ALPHAPIXELS.
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return Corrupt();
        BuildColorFormat(&image->Format, static_cast<int>(bitCount), masks[0], masks[1], masks[2], 0);
    }
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return Corrupt();
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (luminance) {
        const std::size_t rowBytes = bitCount / 8 * static_cast<std::size_t>(w);
        std::size_t pitch = rowBytes;
        if (flags & DDSD_PITCH) {
            if (pitchField < rowBytes || pitchField > rowBytes + 4096) return Corrupt();
            pitch = pitchField;
        }
        return DecodeLuminance(access, image, w, h, static_cast<int>(bitCount), masks[0],
                               (pfFlags & DDPF_ALPHAPIXELS) ? masks[3] : 0, pitch);
    }

    if (blockCode != 0) {
        image->Format = ColorFormat{};
        BuildArgb32ColorFormat(&image->Format);
        // Partial blocks at the right and bottom edges are stored like whole
        // ones and decoded into the pixels they cover.
        const std::size_t rowBytes = static_cast<std::size_t>((w + 3) / 4) * (blockCode == 1 ? 8 : 16);
        return DecodeRowsTo32(access, image, w, h, rowBytes, (h + 3) / 4,
                              [&](const std::uint8_t* row, int by, std::uint8_t* out) {
                                  DecodeBlockRow(row, blockCode, w, h, by, out);
                              });
    }

    const std::size_t rowBytes = static_cast<std::size_t>(image->Format.BytesPerPixel) * width;
    std::size_t pitch = rowBytes;
    if (flags & DDSD_PITCH) {
        // The pitch must hold a row and stay near it.
        if (pitchField < rowBytes || pitchField > rowBytes + 4096) return Corrupt();
        pitch = pitchField;
    }
    if (!PictureFitsLimits("ＤＤＳ", w, h, PictureBytes(pitch, h))) return IMAGE_TOO_LARGE;
    if (static_cast<unsigned long long>(StreamRemaining(access)) < PictureBytes(pitch, h)) return Corrupt();
    ReaderBuffer pixels;
    if (!pixels.Allocate(pitch * h, false)) return -1;
    if (!StreamReadExact(access, pixels.get(), pixels.size())) return Corrupt();
    image->Width = w, image->Height = h, image->Pitch = static_cast<int>(pitch);
    image->Pixels = pixels.Release();
    return 0;
}
