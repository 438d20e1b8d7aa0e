// MEMIMG records over test-owned buffers, so draw tests need no allocator,
// with exact-size pixel buffers so the sanitizers catch any stray access.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "softrender/draw/memimg.h"

// Holds the pixel, palette and run-code storage plus the MemImgBase and MEMIMG records pointing
// into it; view.Base points at base and both share one Pixels pointer.
struct TestImage {
    MemImgBase base{};
    MEMIMG view{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> runCode;

    TestImage(int width, int height, int format, bool usePalette = false, bool useAlpha = false,
              int padding = 0) {
        base.RefCount = 1;
        base.Width = width;
        base.Height = height;
        base.ImageFormat = format;
        base.UsePalette = usePalette;
        base.UseAlpha = useAlpha;
        base.PitchLog2 = -1;
        // Padding ends every row and the buffer is exactly Pitch × height, so a read past the last
        // row runs off the vector.
        base.Pitch = width * MemImgBytesPerPixel(format, usePalette, useAlpha) + padding;
        pixels.assign(static_cast<size_t>(base.Pitch) * height, 0);
        base.Pixels = pixels.data();
        if (usePalette) {
            // The 2048 bytes hold Palette in the first half and PaletteCopy in the second.
            palette.assign(2048, 0);
            base.Palette = palette.data();
            base.PaletteCopy = palette.data() + 1024;
            base.PaletteUsed = 256;
        }
        view.Magic = MEMIMG_MAGIC;
        view.Width = width;
        view.Height = height;
        view.Pixels = base.Pixels;
        view.Base = &base;
    }
    // Copies are deleted because the records point into this object's own vectors and base.
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    int Bytes() const { return MemImgBytesPerPixel(&base); }
    uint8_t* At(int x, int y) { return base.Pixels + static_cast<size_t>(y) * base.Pitch + x * Bytes(); }
    uint32_t Get(int x, int y) {
        uint32_t v = 0;
        // Only Bytes() bytes reach a zeroed value, so narrow pixels read back with the other bytes
        // clear.
        std::memcpy(&v, At(x, y), Bytes());
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, Bytes()); }
    void Fill(uint32_t v) {
        for (int y = 0; y < base.Height; ++y)
            for (int x = 0; x < base.Width; ++x) Set(x, y, v);
    }

    // The spelling the affine drawer tests use.
    MEMIMG* operator&() { return &view; }
    int width() const { return base.Width; }
    int height() const { return base.Height; }
    uint8_t* at(int x, int y) { return At(x, y); }
    uint32_t get(int x, int y) { return Get(x, y); }
    void set(int x, int y, uint32_t v) { Set(x, y, v); }
    // runCode is left as it is.
    void fillRandom(std::mt19937& rng) {
        for (uint8_t& b : pixels) b = uint8_t(rng());
        for (uint8_t& b : palette) b = uint8_t(rng());
    }
    std::vector<uint8_t> bytes() const { return pixels; }
};
