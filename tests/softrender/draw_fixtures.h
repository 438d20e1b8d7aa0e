// Random sources, destinations and blend graphs for the draw tests, biased so
// that transparent keys and alpha 0 and 255 turn up often.
#pragma once
#include <cstdint>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "reference_blend.h"
#include "softrender/draw/draw_context.h"
#include "softrender/kernels/blend_tables.h"
#include "test_images.h"

struct SourceKind {
    const char* name;
    int format;
    bool palette, alpha;
};

inline constexpr SourceKind kSourceKinds[] = {
    {"pal32", MEMIMG_FORMAT_XRGB32, true, false},     {"direct32", MEMIMG_FORMAT_XRGB32, false, false},
    {"alpha32", MEMIMG_FORMAT_XRGB32, false, true},   {"pal16", MEMIMG_FORMAT_RGB565, true, false},
    {"direct16", MEMIMG_FORMAT_RGB565, false, false}, {"alpha16", MEMIMG_FORMAT_RGB565, false, true},
};

inline constexpr uint32_t kTransIndex = 3;
inline constexpr uint32_t kTrans32 = 0x00FF00FF;
inline constexpr uint32_t kTrans16 = 0xF81F;

// A source of the given kind filled with random pixels.
inline std::unique_ptr<TestImage> MakeSource(const SourceKind& kind, int w, int h, std::mt19937& rng) {
    auto img =
        std::make_unique<TestImage>(w, h, kind.format, kind.palette, kind.alpha, static_cast<int>(rng() % 3));
    const bool d32 = kind.format == MEMIMG_FORMAT_XRGB32;
    if (kind.palette) {
        img->base.TransColor = kTransIndex;
        for (int i = 0; i < 256; ++i) {
            const uint32_t v = rng();
            if (d32)
                std::memcpy(&img->palette[i * 4], &v, 4);
            else
                std::memcpy(&img->palette[i * 2], &v, 2);
        }
    } else {
        img->base.TransColor = d32 ? kTrans32 : kTrans16;
    }
    for (int y = 0; y < h; ++y) {
        // Some rows are all opaque or all transparent, so the loops that
        // take groups of such texels at once are exercised.
        const uint32_t rowKind = rng() % 4;
        for (int x = 0; x < w; ++x) {
            uint32_t v = rng();
            const uint32_t pick = rowKind < 2 && kind.alpha ? rowKind : rng() % 4;
            if (kind.palette) {
                v = pick == 0 ? kTransIndex : v & 0xFF;
            } else if (kind.alpha) {
                const uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : (v >> 24);
                v = d32 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFFFF) | a << 16 | (rng() & 0xFF) << 24;
            } else if (pick == 0) {
                v = d32 ? kTrans32 : kTrans16;
            } else if (pick == 1 && d32) {
                v = kTrans32 ^ 0x01000000;  // differs from the key in byte 3 only
            }
            img->Set(x, y, v);
        }
    }
    return img;
}

inline std::unique_ptr<TestImage> MakeDest(int format, int w, int h, std::mt19937& rng) {
    auto img = std::make_unique<TestImage>(w, h, format, false, false, static_cast<int>(rng() % 5));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->Set(x, y, rng());
    return img;
}

inline std::unique_ptr<TestImage> MakeGraph(int w, int h, std::mt19937& rng) {
    auto img =
        std::make_unique<TestImage>(w, h, MEMIMG_FORMAT_MASK8, false, false, static_cast<int>(rng() % 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->Set(x, y, rng() & 0xFF);
    return img;
}

// What the reference needs of one source pixel.
struct RefTexel {
    uint32_t raw, key;
    int64_t alpha;
};

inline RefTexel ReadRefTexel(TestImage& src, int x, int y) {
    const uint32_t v = src.Get(x, y);
    const bool d32 = src.base.ImageFormat == MEMIMG_FORMAT_XRGB32;
    if (src.base.UsePalette) {
        uint32_t e = 0;
        std::memcpy(&e, &src.palette[v * (d32 ? 4 : 2)], d32 ? 4 : 2);
        return {e, v, 0};
    }
    if (src.base.UseAlpha) return {d32 ? v : (v & 0xFFFF), v, d32 ? v >> 24 : (v >> 16) & 0xFF};
    return {v, v, 0};
}

// The run code of an image, written plainly from its rules.
inline std::vector<uint8_t> ReferenceRunCode(TestImage& img) {
    std::vector<uint8_t> code;
    const bool d32 = img.base.ImageFormat == MEMIMG_FORMAT_XRGB32;
    for (int y = 0; y < img.base.Height; ++y) {
        int x = 0;
        while (x < img.base.Width) {
            auto kindAt = [&](int px) {
                const uint32_t v = img.Get(px, y);
                if (img.base.UsePalette) return v == img.base.TransColor ? 0 : 1;
                if (img.base.UseAlpha) {
                    const uint32_t a = d32 ? v >> 24 : (v >> 16) & 0xFF;
                    return a == 0 ? 0 : a == 255 ? 1 : 2;
                }
                return v == img.base.TransColor ? 0 : 1;
            };
            const int kind = kindAt(x);
            int count = 1;
            while (x + count < img.base.Width && count < 64 && kindAt(x + count) == kind) ++count;
            code.push_back(static_cast<uint8_t>(kind << 6 | (count - 1)));
            x += count;
        }
        code.push_back(0xC0);
    }
    return code;
}

// The run kind of every pixel, decoded from a run code.
inline std::vector<int> RunKinds(const std::vector<uint8_t>& code, int w, int h) {
    std::vector<int> kinds(static_cast<size_t>(w) * h, 0);
    size_t pos = 0;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        for (;;) {
            const uint8_t b = code[pos++];
            if ((b >> 6) == 3) break;
            for (int i = 0; i <= (b & 0x3F); ++i) kinds[static_cast<size_t>(y) * w + x++] = b >> 6;
        }
    }
    return kinds;
}

// The mode a draw really runs, or -1 when it draws nothing.
inline int RefEffectiveMode(int mode, int p) {
    const bool drawn = (mode >= 0 && mode <= 4) || mode == 10 || mode == 11;
    if (!drawn || (p == 0 && mode >= 1 && mode <= 3)) return -1;
    return mode == 1 && p == 255 ? 0 : mode;
}

// A draw test with the drawing context its draws take.
class DrawContextTest : public ::testing::Test {
protected:
    void State(int mode, int p, uint32_t bright, RECT area) {
        ctx_.BlendMode = mode;
        ctx_.BlendParam = p;
        ctx_.DrawBright = bright;
        ctx_.DrawArea = area;
    }
    // Sets the context's border table to the one of borderParam, borderRange.
    void Border(int borderParam, int borderRange) {
        border_ = BuildBlendGraphBorderTable(borderParam, borderRange);
        ctx_.BlendGraphBorder = &border_;
    }
    MemImgDrawContext ctx_;
    BlendGraphBorderTable border_ = BuildBlendGraphBorderTable(0, 0);
};
