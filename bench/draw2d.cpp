// 500 draws of a 32 x 32 sprite with an alpha channel at random positions on
// a 640 x 480 32-bit software back screen: through the draw front ends
// (DrawGraphAt, and DrawGraphRotated at 30 degrees and scale 1.5), through
// the renderer's own image draws of the same sprites (what the front end
// adds), and through pixman OVER with the same placements (the peer). Ratios
// are engine time over the other's, minimum over interleaved repetitions.
//
// What is measured is the 2D path in software rendering: the sprite is a 2D
// graph and the screen a software image, so no Direct3D device takes part
// (the engine starts one by default; this scene starts none, and draws of a
// 2D graph never reach one). The engine benchmarks refuse to run when a draw
// would go anywhere else or fail, as a failing draw is cheap and would
// flatter the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "graphics/draw2d/draw2d_target.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/memimg_context.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/test_graph.h"
#include "pixman_peer.h"
#include "ratio_report.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/kernels/blend_tables.h"
#include "softrender/test_images.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprite = 32, kDraws = 500;
constexpr double kAngle = 30.0 * 3.14159265358979 / 180.0, kScale = 1.5;

// A soft round sprite: opaque inside, a translucent ring, clear corners.
uint32_t SpritePixel(int x, int y) {
    const double r = std::hypot(x - 15.5, y - 15.5);
    const uint32_t a = r < 12 ? 255 : r < 16 ? static_cast<uint32_t>(255 * (16 - r) / 4) : 0;
    return a << 24 | static_cast<uint32_t>((x * 8) << 16 | (y * 8) << 8 | ((x + y) * 4 & 0xFF));
}

struct Scene {
    TestImage screen{kWidth, kHeight, MEMIMG_FORMAT_XRGB32};
    std::unique_ptr<screen_test::TestGraph> sprite;
    std::vector<int> xs, ys;
    Scene() {
        SetUseHardwareRendering(0);
        SetScreenMode(kWidth, kHeight, 32, 60);
        BuildMemImgBlendTables();
        SetDrawBlendState(MORVEL_BLEND_NONE, 255);
        SetDrawAreaWithin(0, 0, kWidth, kHeight, kWidth, kHeight);
        // The image stands for the software back screen the engine renders to.
        Screen.SoftwareDrawMode = Screen.GdiOutputMode = 1;
        Screen.DrawTargetImage = &screen.view;
        GetDrawState().DrawTarget = MORVEL_SCREEN_BACK;
        screen.Fill(0x204060);
        sprite = std::make_unique<screen_test::TestGraph>(kSprite, kSprite, MEMIMG_FORMAT_XRGB32, 0, 0, true);
        MEMIMG* image = sprite->Image();
        for (int y = 0; y < kSprite; ++y)
            for (int x = 0; x < kSprite; ++x) screen_test::TestGraph::Set(*image, x, y, SpritePixel(x, y));
        std::mt19937 rng(7);
        for (int i = 0; i < kDraws; ++i) {
            xs.push_back(static_cast<int>(rng() % (kWidth - kSprite)));
            ys.push_back(static_cast<int>(rng() % (kHeight - kSprite)));
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// True when draws of the scene's sprite take the software 2D path and
// succeed; else the benchmark is marked as failed.
bool OnSoftware2DPath(benchmark::State& state, int drawResult) {
    const Scene& s = TheScene();
    if (IsSoftware2DDrawing() && !s.sprite->Record()->Format.TextureFlag && drawResult == 0) return true;
    state.SkipWithError("the draw does not take the software 2D path");
    return false;
}

void EngineDrawGraphAt(benchmark::State& state) {
    Scene& s = TheScene();
    if (!OnSoftware2DPath(state, DrawGraphAt(s.xs[0], s.ys[0], s.sprite->Handle(), 0))) return;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) DrawGraphAt(s.xs[i], s.ys[i], s.sprite->Handle(), 0);
        benchmark::ClobberMemory();
    }
}

void RendererBlit(benchmark::State& state) {
    Scene& s = TheScene();
    MEMIMG source = s.sprite->View();
    for (auto _ : state) {
        const MemImgDrawContext context = MakeMemImgDrawContext();
        for (int i = 0; i < kDraws; ++i) BlitMemImgAt(context, &s.screen.view, &source, s.xs[i], s.ys[i], 0);
        benchmark::ClobberMemory();
    }
    ReleaseMemImg(&source);
}

void EngineDrawGraphRotated(benchmark::State& state) {
    Scene& s = TheScene();
    if (!OnSoftware2DPath(
            state, DrawGraphRotated(s.xs[0] + 16, s.ys[0] + 16, kScale, kAngle, s.sprite->Handle(), 0, 0)))
        return;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i)
            DrawGraphRotated(s.xs[i] + 16, s.ys[i] + 16, kScale, kAngle, s.sprite->Handle(), 0, 0);
        benchmark::ClobberMemory();
    }
}

void RendererRotate(benchmark::State& state) {
    Scene& s = TheScene();
    MEMIMG source = s.sprite->View();
    for (auto _ : state) {
        const MemImgDrawContext context = MakeMemImgDrawContext();
        for (int i = 0; i < kDraws; ++i)
            DrawMemImgRotate(context, &s.screen.view, &source, s.xs[i] + 16, s.ys[i] + 16,
                             static_cast<float>(kAngle), static_cast<float>(kScale), 0, 0);
        benchmark::ClobberMemory();
    }
    ReleaseMemImg(&source);
}

BENCHMARK(EngineDrawGraphAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineDrawGraphRotated)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererRotate)->Unit(benchmark::kMicrosecond);

#ifdef MORVEL_HAVE_PIXMAN
// The same sprite premultiplied as a8r8g8b8, OVER an x8r8g8b8 screen.
struct PixmanScene {
    std::vector<uint32_t> spritePx, screenPx;
    pixman_image_t *sprite, *screen;
    PixmanScene() : spritePx(kSprite * kSprite), screenPx(size_t(kWidth) * kHeight, 0x204060) {
        for (int y = 0; y < kSprite; ++y)
            for (int x = 0; x < kSprite; ++x) {
                spritePx[size_t(y) * kSprite + x] = pixman_peer::Premultiplied(SpritePixel(x, y));
            }
        sprite = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, spritePx.data(), kSprite * 4);
        screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenPx.data(), kWidth * 4);
        pixman_image_set_filter(sprite, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    ~PixmanScene() {
        pixman_image_unref(sprite);
        pixman_image_unref(screen);
    }
};

void PixmanOver(benchmark::State& state) {
    Scene& s = TheScene();
    PixmanScene p;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, p.sprite, nullptr, p.screen, 0, 0, 0, 0, s.xs[i],
                                     s.ys[i], kSprite, kSprite);
        benchmark::ClobberMemory();
    }
}

void PixmanAffineOver(benchmark::State& state) {
    Scene& s = TheScene();
    PixmanScene p;
    // Destination pixels map back to the sprite: about its centre, turned
    // back and scaled down. The transform is set once per draw position.
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            const double cx = s.xs[i] + 16, cy = s.ys[i] + 16;
            const pixman_peer::Box box = pixman_peer::TurnedBox(cx, cy, kSprite, kAngle, kScale);
            pixman_peer::SetTurned(p.sprite, box.x0 - cx, box.y0 - cy, kAngle, kScale, kSprite / 2.0,
                                   kSprite / 2.0);
            pixman_image_composite32(PIXMAN_OP_OVER, p.sprite, nullptr, p.screen, 0, 0, 0, 0, box.x0, box.y0,
                                     box.side, box.side);
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(PixmanOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(PixmanAffineOver)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::Main(argc, argv,
                             {{"EngineDrawGraphAt", "RendererBlit"},
                              {"EngineDrawGraphAt", "PixmanOver"},
                              {"EngineDrawGraphRotated", "RendererRotate"},
                              {"EngineDrawGraphRotated", "PixmanAffineOver"}},
                             5);
}
