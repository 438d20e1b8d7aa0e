// The software renderer's sprite draws against pixman and SDL2's blitter, and
// its plain copy against memcpy: a 256 x 256 sprite onto a 640 x 480
// X8R8G8B8 image, with the ratios of the shared printer.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if __has_include(<pixman.h>)
#include <pixman.h>
#define HAVE_PIXMAN 1
#endif

#include "ratio_report.h"
#include "softrender/blend_tables.h"
#include "softrender/draw_context.h"
#include "softrender/memimg_draw.h"
#include "softrender/test_images.h"

namespace {

constexpr int kSprite = 256, kDestW = 640, kDestH = 480, kX = 100, kY = 80;

// A disc sprite: opaque inside, a soft translucent rim, transparent outside.
struct Scene {
    TestImage dest{kDestW, kDestH, MEMIMG_FORMAT_XRGB32};
    TestImage alphaSprite{kSprite, kSprite, MEMIMG_FORMAT_XRGB32, false, true};
    TestImage keySprite{kSprite, kSprite, MEMIMG_FORMAT_XRGB32};
    std::vector<uint32_t> premultiplied = std::vector<uint32_t>(kSprite * kSprite);

    Scene() {
        BuildMemImgBlendTables();
        keySprite.base.TransColor = 0;
        for (int y = 0; y < kSprite; ++y) {
            for (int x = 0; x < kSprite; ++x) {
                const double r = std::hypot(x - 127.5, y - 127.5);
                const int a = r < 112 ? 255 : r > 127 ? 0 : static_cast<int>((127 - r) * 17);
                const uint32_t rgb = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                     static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                     static_cast<uint32_t>((x + y) & 0xFF);
                alphaSprite.Set(x, y, rgb | static_cast<uint32_t>(a) << 24);
                keySprite.Set(x, y, a == 0 ? 0 : rgb | 0xFF000000);
                auto pm = [&](int shift) { return ((rgb >> shift & 0xFF) * a / 255) << shift; };
                premultiplied[y * kSprite + x] = static_cast<uint32_t>(a) << 24 | pm(16) | pm(8) | pm(0);
            }
        }
        dest.Fill(0x00406080);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

MemImgDrawContext Context(int mode, int param) {
    MemImgDrawContext context;
    context.BlendMode = mode;
    context.BlendParam = param;
    context.DrawArea = {0, 0, kDestW, kDestH};
    return context;
}

void Ours(benchmark::State& st, int mode, int param, bool alpha, int trans) {
    Scene& s = TheScene();
    const MemImgDrawContext context = Context(mode, param);
    const MEMIMG* src = alpha ? &s.alphaSprite.view : &s.keySprite.view;
    for (auto _ : st) {
        BlitMemImgAt(context, &s.dest.view, src, kX, kY, trans);
        benchmark::ClobberMemory();
    }
}

void OursStretch(benchmark::State& st, bool alpha) {
    Scene& s = TheScene();
    const MemImgDrawContext context = Context(0, 255);
    const RECT rect = {kX, 0, kX + 2 * kSprite, 2 * kSprite};
    for (auto _ : st) {
        DrawMemImgStretch(context, &s.dest.view, alpha ? &s.alphaSprite.view : &s.keySprite.view, &rect,
                          alpha ? 1 : 0);
        benchmark::ClobberMemory();
    }
}

void Memcpy(benchmark::State& st) {
    Scene& s = TheScene();
    for (auto _ : st) {
        for (int y = 0; y < kSprite; ++y)
            std::memcpy(s.dest.At(kX, kY + y), s.keySprite.At(0, y), kSprite * 4);
        benchmark::ClobberMemory();
    }
}

void Sdl(benchmark::State& st, SDL_BlendMode blend, int alphaMod) {
    Scene& s = TheScene();
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(s.alphaSprite.base.Pixels, kSprite, kSprite, 32,
                                                          s.alphaSprite.base.Pitch, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(s.dest.base.Pixels, kDestW, kDestH, 32,
                                                          s.dest.base.Pitch, SDL_PIXELFORMAT_RGB888);
    SDL_SetSurfaceBlendMode(src, blend);
    SDL_SetSurfaceAlphaMod(src, static_cast<Uint8>(alphaMod));
    for (auto _ : st) {
        SDL_Rect at = {kX, kY, kSprite, kSprite};
        SDL_BlitSurface(src, nullptr, dst, &at);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

#ifdef HAVE_PIXMAN
void Pixman(benchmark::State& st, pixman_op_t op, int maskAlpha, bool scale2x) {
    Scene& s = TheScene();
    pixman_image_t* src =
        pixman_image_create_bits(scale2x && op == PIXMAN_OP_SRC ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, kSprite,
                                 kSprite, s.premultiplied.data(), kSprite * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kDestW, kDestH, reinterpret_cast<uint32_t*>(s.dest.base.Pixels), s.dest.base.Pitch);
    pixman_image_t* mask = nullptr;
    if (maskAlpha < 255) {
        pixman_color_t c = {0, 0, 0, static_cast<uint16_t>(maskAlpha * 257)};
        mask = pixman_image_create_solid_fill(&c);
    }
    int w = kSprite, h = kSprite, y = kY;
    if (scale2x) {
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
        w = 2 * kSprite;
        h = kDestH;
        y = 0;
    }
    for (auto _ : st) {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, kX, y, w, h);
        benchmark::ClobberMemory();
    }
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

BENCHMARK_CAPTURE(Ours, mode0_alpha, 0, 255, true, 1);
BENCHMARK_CAPTURE(Sdl, blend, SDL_BLENDMODE_BLEND, 255);
BENCHMARK_CAPTURE(Ours, mode1_p128_alpha, 1, 128, true, 1);
BENCHMARK_CAPTURE(Sdl, blend_mod128, SDL_BLENDMODE_BLEND, 128);
BENCHMARK_CAPTURE(Ours, mode1_p128_plain, 1, 128, false, 1);
BENCHMARK_CAPTURE(Ours, mode2_p255_alpha, 2, 255, true, 1);
BENCHMARK_CAPTURE(Sdl, add, SDL_BLENDMODE_ADD, 255);
BENCHMARK_CAPTURE(Ours, mode2_p255_plain, 2, 255, false, 1);
BENCHMARK_CAPTURE(Ours, copy_plain, 0, 255, false, 0);
BENCHMARK(Memcpy);
BENCHMARK_CAPTURE(OursStretch, stretch2x_copy, false);
BENCHMARK_CAPTURE(OursStretch, stretch2x_alpha, true);
#ifdef HAVE_PIXMAN
BENCHMARK_CAPTURE(Pixman, over, PIXMAN_OP_OVER, 255, false);
BENCHMARK_CAPTURE(Pixman, over_mask128, PIXMAN_OP_OVER, 128, false);
BENCHMARK_CAPTURE(Pixman, add, PIXMAN_OP_ADD, 255, false);
BENCHMARK_CAPTURE(Pixman, stretch2x_src, PIXMAN_OP_SRC, 255, true);
BENCHMARK_CAPTURE(Pixman, stretch2x_over, PIXMAN_OP_OVER, 255, true);
#endif

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::Main(argc, argv,
                             {
                                 {"Ours/mode0_alpha", "Pixman/over"},
                                 {"Ours/mode0_alpha", "Sdl/blend"},
                                 {"Ours/mode1_p128_alpha", "Pixman/over_mask128"},
                                 {"Ours/mode1_p128_alpha", "Sdl/blend_mod128"},
                                 {"Ours/mode1_p128_plain", "Pixman/over_mask128"},
                                 {"Ours/mode1_p128_plain", "Sdl/blend_mod128"},
                                 {"Ours/mode2_p255_alpha", "Pixman/add"},
                                 {"Ours/mode2_p255_alpha", "Sdl/add"},
                                 {"Ours/mode2_p255_plain", "Pixman/add"},
                                 {"Ours/mode2_p255_plain", "Sdl/add"},
                                 {"Ours/copy_plain", "Memcpy"},
                                 {"OursStretch/stretch2x_copy", "Pixman/stretch2x_src"},
                                 {"OursStretch/stretch2x_alpha", "Pixman/stretch2x_over"},
                             });
}
