// Test images for the affine drawers: MEMIMG records over exact-size buffers
// (pitch = width x bytes per pixel, no padding), so the sanitizers catch any
// read or write one byte outside an image.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphics/draw_state.h"
#include "softrender/affine_draw.h"
#include "softrender/blend_tables.h"
#include "softrender/memimg.h"

struct TestImage {
    MemImgBase base{};
    MEMIMG view{};
    std::unique_ptr<uint8_t[]> pixels;
    std::unique_ptr<uint8_t[]> palette;  // 2,048 bytes, as a palette image has
    int bpp = 0;

    TestImage(int width, int height, int format, bool usePalette = false, bool useAlpha = false) {
        base.RefCount = 1;
        base.Width = width;
        base.Height = height;
        base.ImageFormat = format;
        base.UsePalette = usePalette;
        base.UseAlpha = useAlpha;
        bpp = MemImgBytesPerPixel(format, usePalette, useAlpha);
        base.Pitch = width * bpp;
        base.PitchLog2 = -1;
        pixels.reset(new uint8_t[size_t(base.Pitch) * height]());
        base.Pixels = pixels.get();
        if (usePalette) {
            palette.reset(new uint8_t[2048]());
            base.Palette = palette.get();
            base.PaletteCopy = palette.get() + 1024;
            base.PaletteUsed = 256;
        }
        view.Magic = MEMIMG_MAGIC;
        view.Width = width;
        view.Height = height;
        view.Pixels = base.Pixels;
        view.Base = &base;
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    MEMIMG* operator&() { return &view; }
    int width() const { return base.Width; }
    int height() const { return base.Height; }
    uint8_t* at(int x, int y) { return base.Pixels + size_t(y) * base.Pitch + size_t(x) * bpp; }
    uint32_t get(int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, at(x, y), bpp > 4 ? 4 : bpp);
        return v;
    }
    void set(int x, int y, uint32_t v) { std::memcpy(at(x, y), &v, bpp > 4 ? 4 : bpp); }
    void fillRandom(std::mt19937& rng) {
        for (int i = 0; i < base.Pitch * base.Height; ++i) base.Pixels[i] = uint8_t(rng());
        if (palette) {
            for (int i = 0; i < 2048; ++i) palette[i] = uint8_t(rng());
        }
    }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(base.Pixels, base.Pixels + size_t(base.Pitch) * base.Height);
    }
};

// Sets the drawing state a test draws with: the whole target as draw area.
inline void SetAffineState(int mode, int param, uint32_t bright, int width, int height) {
    static const bool tables = (BuildMemImgBlendTables(), true);
    (void)tables;
    SetDrawBlendState(mode, param);
    SetDrawBrightnessPacked(bright);
    SetDrawAreaWithin(0, 0, width, height, width, height);
    BuildBlendGraphBorderTable(0, 0);
}
