// Truevision TGA files: colour-mapped and true-colour, plain and run-length
// encoded, 16, 24 or 32 bits per colour.
#include <algorithm>
#include <cstring>

#include "image/reader_io.h"
#include "system/services/log.h"

namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr std::size_t kFooterBytes = 26;
constexpr int kMaxSide = 8192;

int Corrupt() { return WriteLog("ＴＧＡファイルのデータが壊れています\n"); }

void BuildTgaFormat(ColorFormat* f, int depth) {
    if (depth == 16) {
        BuildColorFormat(f, 16, 0x7C00, 0x03E0, 0x001F, 0);
    } else if (depth == 24) {
        BuildColorFormat(f, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    } else {
        BuildColorFormat(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    }
    f->SpareShift = 0;
    f->SpareWidth = 0;
}

// Run-length packets into `count` pixels of `bpp` bytes. A packet's values
// are pixels, or, with a palette, one-byte indices into it. Packets may cross
// row ends; a packet reaching past the image is cut at its end, and data that
// ends before the image is full is a fault.
bool DecodeRunLength(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t count,
                     std::size_t bpp, const std::uint8_t* palette) {
    const std::size_t valueBytes = palette ? 1 : bpp;
    auto pixel = [&](const std::uint8_t* value) { return palette ? palette + *value * bpp : value; };
    std::size_t written = 0, i = 0;
    while (written < count) {
        if (i >= size) return false;
        const std::uint8_t b = data[i++];
        std::size_t n = (b & 0x7Fu) + 1;
        if (n > count - written) n = count - written;
        if (b & 0x80) {
            if (size - i < valueBytes) return false;
            for (std::size_t k = 0; k < n; ++k) std::memcpy(out + (written + k) * bpp, pixel(data + i), bpp);
            i += valueBytes;
        } else {
            if ((size - i) / valueBytes < n) return false;
            if (palette)
                for (std::size_t k = 0; k < n; ++k)
                    std::memcpy(out + (written + k) * bpp, pixel(data + i + k), bpp);
            else
                std::memcpy(out + written * bpp, data + i, n * bpp);
            i += n * valueBytes;
        }
        written += n;
    }
    return true;
}

}  // namespace

int LoadTgaGraphImage(StreamAccess* access, GraphImage* image) {
    // The footer, when the file has one, ends the run-length data early.
    bool footer = false;
    const long long fileSize = StreamSeek(access, 0, SEEK_FROM_END) ? StreamTell(access) : 0;
    if (fileSize >= static_cast<long long>(kFooterBytes) &&
        StreamSeek(access, -static_cast<long long>(kFooterBytes), SEEK_FROM_END)) {
        std::uint8_t f[kFooterBytes];
        footer = StreamReadExact(access, f, sizeof(f)) && std::memcmp(f + 8, "TRUEVISION-XFILE", 16) == 0 &&
                 Le32(f) == 0;
    }

    std::uint8_t h[kHeaderBytes];
    if (!StreamSeek(access, 0, SEEK_FROM_START) || !StreamReadExact(access, h, sizeof(h))) return -1;
    const int idLength = h[0];
    const int colorMapType = h[1];
    const int type = h[2];
    const int firstEntry = Le16(h + 3);
    const int mapLength = Le16(h + 5);
    const int mapEntryBits = h[7];
    const int width = Le16(h + 12), height = Le16(h + 14);
    const int descriptor = h[17];
    const bool mapped = type == 1 || type == 9;
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    if (Le16(h + 8) != 0 || Le16(h + 10) != 0 || width > kMaxSide || height > kMaxSide) return -1;
    const int depth = mapped ? mapEntryBits : h[16];
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    const std::size_t bpp = static_cast<std::size_t>(depth / 8);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // Colour-mapped pixels are looked up as they are read: the picture is all
    // the reader holds that grows with the image. A file without signature
    // is not claimed by a refusal: -1 lets the data go on to other readers.
    if (!PictureFitsLimits("ＴＧＡ", width, height, PictureBytes(pixels, bpp))) return -1;

    long long position = kHeaderBytes + idLength;
    // A colour map in a true-colour file is skipped, so the pixels are read
    // from where they are.
    if (!mapped && colorMapType == 1)
        position += static_cast<long long>(mapLength) * ((mapEntryBits + 7) / 8);
    if (!StreamSeek(access, position, SEEK_FROM_START)) return Corrupt();
    // Uncompressed pixels are stored whole: a file that does not hold them is
    // refused before the picture is allocated.
    const std::size_t mapBytes = mapped ? static_cast<std::size_t>(mapLength) * bpp : 0;
    if ((type == 1 || type == 2) &&
        static_cast<unsigned long long>(StreamRemaining(access)) < mapBytes + pixels * (mapped ? 1 : bpp))
        return Corrupt();

    BuildTgaFormat(&image->Format, depth);
    image->Width = width;
    image->Height = height;
    image->Pitch = width * static_cast<int>(bpp);
    ReaderBuffer decoded;
    if (!decoded.Allocate(pixels * bpp, false)) return -1;

    auto readRunLength = [&](ReaderBuffer& data) {
        long long end = footer ? fileSize - static_cast<long long>(kFooterBytes) : fileSize;
        long long here = StreamTell(access);
        return end > here && data.Allocate(static_cast<std::size_t>(end - here), false) &&
               StreamReadExact(access, data.get(), data.size());
    };

    std::uint8_t palette[256 * 4] = {};
    if (mapped) {
        if (firstEntry + mapLength > 256) return Corrupt();
        if (!StreamReadExact(access, palette + firstEntry * bpp, mapBytes)) return Corrupt();
    }
    if (type == 1) {
        if (pixels == 0) return Corrupt();
        ReaderBuffer row;
        if (!row.Allocate(static_cast<std::size_t>(width), false)) return -1;
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
            if (!StreamReadExact(access, row.get(), row.size())) return Corrupt();
            std::uint8_t* out = decoded.get() + y * static_cast<std::size_t>(width) * bpp;
            for (int x = 0; x < width; ++x) std::memcpy(out + x * bpp, palette + row.get()[x] * bpp, bpp);
        }
    } else if (type == 2) {
        if (!StreamReadExact(access, decoded.get(), pixels * bpp)) return Corrupt();
    } else {
        ReaderBuffer data;
        if (!readRunLength(data)) return Corrupt();
        if (!DecodeRunLength(data.get(), data.size(), decoded.get(), pixels, bpp, mapped ? palette : nullptr))
            return Corrupt();
    }

    const bool topFirst = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    if (topFirst && !rightToLeft) {
        image->Pixels = decoded.Release();
        return 0;
    }
    // Rows top first and pixels left to right, put in order where they lie:
    // a second buffer would double what a small run-length file can cost.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    std::uint8_t* rows = decoded.get();
    if (!topFirst)
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(rows + static_cast<std::size_t>(y) * rowBytes,
                             rows + static_cast<std::size_t>(y + 1) * rowBytes,
                             rows + static_cast<std::size_t>(height - 1 - y) * rowBytes);
    if (rightToLeft)
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = rows + static_cast<std::size_t>(y) * rowBytes;
            for (int x = 0; x < width / 2; ++x)
                std::swap_ranges(row + static_cast<std::size_t>(x) * bpp,
                                 row + static_cast<std::size_t>(x + 1) * bpp,
                                 row + static_cast<std::size_t>(width - 1 - x) * bpp);
        }
    image->Pixels = decoded.Release();
    return 0;
}
