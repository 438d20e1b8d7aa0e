// Fixtures for the image readers, built in memory: BMP, TGA, DDS and raw
// "BGRA" bytes laid out by hand, PNG and JPEG written with their libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_loader.h"

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Runs one reader over bytes through a memory stream.
inline int LoadWith(GraphImageLoader loader, const Bytes& bytes, GraphImage* image) {
    MemoryStream* stream = OpenMemStream(bytes.data(), static_cast<int>(bytes.size()));
    StreamAccess access{*GetMemoryStreamFunctions(), stream};
    std::memset(image, 0, sizeof(*image));
    int result = loader(&access, image);
    CloseMemStream(stream);
    return result;
}

inline std::uint8_t PixelByte(const GraphImage& image, int x, int y, int byte = 0) {
    return static_cast<const std::uint8_t*>(
        image.Pixels)[y * image.Pitch + x * image.Format.BytesPerPixel + byte];
}

// The pixel value at (x, y), at the image format's pixel size.
inline std::uint32_t At(const GraphImage& image, int x, int y) {
    return ReadPixelValue(
        &static_cast<const std::uint8_t*>(image.Pixels)[y * image.Pitch + x * image.Format.BytesPerPixel],
        image.Format.BytesPerPixel);
}

// A BMP file: headers, `table` (colour entries or masks) right after the info
// header, then `data` at the pixel offset.
inline Bytes MakeBmp(int width, int height, int bitCount, std::uint32_t compression, const Bytes& table,
                     const Bytes& data) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 10, static_cast<std::uint32_t>(54 + table.size()));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(width));
    Put32(b, 22, static_cast<std::uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<std::uint32_t>(bitCount));
    Put32(b, 30, compression);
    Append(b, table);
    Append(b, data);
    return b;
}

// An 18-byte TGA header.
inline Bytes TgaHeader(int type, int width, int height, int depth, int descriptor, int idLength = 0,
                       int firstEntry = 0, int mapLength = 0, int mapBits = 0) {
    Bytes b(18, 0);
    b[0] = static_cast<std::uint8_t>(idLength);
    b[1] = mapLength ? 1 : 0;
    b[2] = static_cast<std::uint8_t>(type);
    Put16(b, 3, static_cast<std::uint32_t>(firstEntry));
    Put16(b, 5, static_cast<std::uint32_t>(mapLength));
    b[7] = static_cast<std::uint8_t>(mapBits);
    Put16(b, 12, static_cast<std::uint32_t>(width));
    Put16(b, 14, static_cast<std::uint32_t>(height));
    b[16] = static_cast<std::uint8_t>(depth);
    b[17] = static_cast<std::uint8_t>(descriptor);
    return b;
}

// A 128-byte DDS header.
inline Bytes DdsHeader(int width, int height, std::uint32_t pfFlags, std::uint32_t fourCC, int bitCount = 0,
                       std::uint32_t r = 0, std::uint32_t g = 0, std::uint32_t bl = 0, std::uint32_t a = 0,
                       std::uint32_t pitch = 0) {
    Bytes b(128, 0);
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    Put32(b, 4, 124);
    Put32(b, 8, pitch ? 0x8 : 0);
    Put32(b, 12, static_cast<std::uint32_t>(height));
    Put32(b, 16, static_cast<std::uint32_t>(width));
    Put32(b, 20, pitch);
    Put32(b, 76, 32);
    Put32(b, 80, pfFlags);
    Put32(b, 84, fourCC);
    Put32(b, 88, static_cast<std::uint32_t>(bitCount));
    Put32(b, 92, r), Put32(b, 96, g), Put32(b, 100, bl), Put32(b, 104, a);
    return b;
}

Bytes EncodePng(int width, int height, int colorType, int bitDepth, const Bytes& rows,
                const Bytes& paletteRgb = {}, const Bytes& trns = {}, bool interlaced = false);
// A PNG chunk: length, type, data and the checksum of type and data.
Bytes PngChunk(const char* type, const Bytes& data);

// A 1 x 1 grey PNG of 0x42 whose compressed stream goes on after its one row
// with `megabytes` MiB of zeros, made of one flushed block repeated (the
// stream's checksum then no longer matches, which libpng forgives too).
Bytes PngWithZerosAfterTheImage(int megabytes);

// A JPEG file's frame header made to claim another size (16 bits a side).
Bytes JpegWithFrameSize(Bytes jpeg, int width, int height);

// components 1 (grey), 3 (RGB) or 4 (CMYK); samples in that order.
Bytes EncodeJpeg(int width, int height, int components, const Bytes& samples, int quality = 95,
                 bool progressive = false);

inline void WriteFile(const std::string& name, const Bytes& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
