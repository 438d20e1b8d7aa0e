// The software renderer's sprite draws against pixman, on one 640 x 480
// X8R8G8B8 destination that both draw into, from the same sprite pixels
// (pixman's copy premultiplied, as it wants them):
//  - disc: 256 x 256, opaque inside, a soft rim, clear corners;
//  - translucent: 256 x 256, every texel translucent;
//  - soft32: 500 sprites of 32 x 32 with soft edges at fixed random places.
// Each in mode 0 with and without the transparency flag, mode 1 at 128 and
// mode 2 at 255, through the per-pixel vector loop and through the run-code
// loop (the same sprite with its run code), in each vector form; against
// pixman OVER, OVER through a 50% mask, and ADD onto A8R8G8B8 (its fast
// paths). Also the plain copy against memcpy, and the 2x stretch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if __has_include(<pixman.h>)
#include <pixman.h>
#define HAVE_PIXMAN 1
#endif

#include "ratio_report.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/draw/memimg_transfer.h"
#include "softrender/kernels/blend_tables.h"
#include "softrender/kernels/pixel_vector_form.h"
#include "softrender/test_images.h"

namespace {

constexpr int kDestW = 640, kDestH = 480;
constexpr int kSoftSprites = 500, kSoftSide = 32;

// A sprite drawn both ways: the engine's image (without and with run code)
// and pixman's premultiplied copy.
struct Sprite {
    int side;
    TestImage plain, coded;
    std::vector<uint8_t> runCode;
    std::vector<uint32_t> premultiplied;

    template <class AlphaAt>
    Sprite(int side, AlphaAt alphaAt)
        : side(side),
          plain(side, side, MEMIMG_FORMAT_XRGB32, false, true),
          coded(side, side, MEMIMG_FORMAT_XRGB32, false, true),
          runCode(static_cast<size_t>(side + 5) * side),
          premultiplied(static_cast<size_t>(side) * side) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const uint32_t a = alphaAt(x, y);
                const uint32_t rgb = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                     static_cast<uint32_t>((y * 5) & 0xFF) << 8 |
                                     static_cast<uint32_t>((x + y) & 0xFF);
                plain.Set(x, y, rgb | a << 24);
                coded.Set(x, y, rgb | a << 24);
                auto pm = [&](int shift) { return ((rgb >> shift & 0xFF) * a / 255) << shift; };
                premultiplied[static_cast<size_t>(y) * side + x] = a << 24 | pm(16) | pm(8) | pm(0);
            }
        }
        BuildMemImgRunCode(&coded.view, runCode.data());
        coded.base.RunCode = runCode.data();
        coded.base.RunCodeValid = 1;
    }
};

// A round sprite: opaque within inner, fading to clear at outer.
uint32_t RoundAlpha(int x, int y, double centre, double inner, double outer) {
    const double r = std::hypot(x - centre, y - centre);
    if (r <= inner) return 255;
    if (r >= outer) return 0;
    return static_cast<uint32_t>(1 + 253 * (outer - r) / (outer - inner));
}

struct Scene {
    TestImage dest{kDestW, kDestH, MEMIMG_FORMAT_XRGB32};
    TestImage keySprite{256, 256, MEMIMG_FORMAT_XRGB32};
    Sprite disc{256, [](int x, int y) { return RoundAlpha(x, y, 127.5, 112, 127); }};
    Sprite translucent{256, [](int x, int y) { return static_cast<uint32_t>(1 + (x * 3 + y * 5) % 254); }};
    // About 37% of the texels translucent, 42% opaque, 21% clear.
    Sprite soft{kSoftSide, [](int x, int y) { return RoundAlpha(x, y, 15.5, 11.6, 16); }};
    std::vector<POINT> softAt;

    Scene() {
        BuildMemImgBlendTables();
        dest.Fill(0x00406080);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) keySprite.Set(x, y, disc.plain.Get(x, y) | 0xFF000000);
        std::mt19937 rng(2026);
        for (int i = 0; i < kSoftSprites; ++i) {
            softAt.push_back({static_cast<LONG>(rng() % (kDestW - kSoftSide + 1)),
                              static_cast<LONG>(rng() % (kDestH - kSoftSide + 1))});
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

enum class Shape { Disc, Translucent, Soft };

const Sprite& SpriteOf(Shape shape) {
    Scene& s = TheScene();
    return shape == Shape::Disc ? s.disc : shape == Shape::Translucent ? s.translucent : s.soft;
}

// Where the sprites of a shape go: one in the middle, or the soft ones all over.
template <class Draw>
void ForEachPlace(Shape shape, Draw&& draw) {
    if (shape == Shape::Soft) {
        for (const POINT& at : TheScene().softAt) draw(static_cast<int>(at.x), static_cast<int>(at.y));
    } else {
        draw(192, 112);
    }
}

struct Case {
    int mode, param, trans;
};

void Engine(benchmark::State& state, Shape shape, Case c, bool runCode, PixelVectorForm form) {
    if (!SetPixelVectorForm(form)) {
        state.SkipWithError("vector form not available");
        return;
    }
    Scene& s = TheScene();
    MemImgDrawContext context;
    context.BlendMode = c.mode;
    context.BlendParam = c.param;
    context.DrawArea = {0, 0, kDestW, kDestH};
    const Sprite& sprite = SpriteOf(shape);
    const MEMIMG* src = runCode ? &sprite.coded.view : &sprite.plain.view;
    for (auto _ : state) {
        ForEachPlace(shape, [&](int x, int y) { BlitMemImgAt(context, &s.dest.view, src, x, y, c.trans); });
        benchmark::ClobberMemory();
    }
    SetPixelVectorForm(BestPixelVectorForm());
}

#ifdef HAVE_PIXMAN
enum class Peer { Over, OverMask128, AddArgb };

void Pixman(benchmark::State& state, Shape shape, Peer peer) {
    Scene& s = TheScene();
    const Sprite& sprite = SpriteOf(shape);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, sprite.side, sprite.side,
                                 const_cast<uint32_t*>(sprite.premultiplied.data()), sprite.side * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(peer == Peer::AddArgb ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kDestW, kDestH,
                                 reinterpret_cast<uint32_t*>(s.dest.base.Pixels), s.dest.base.Pitch);
    pixman_image_t* mask = nullptr;
    if (peer == Peer::OverMask128) {
        pixman_color_t half = {0, 0, 0, 128 * 257};
        mask = pixman_image_create_solid_fill(&half);
    }
    const pixman_op_t op = peer == Peer::AddArgb ? PIXMAN_OP_ADD : PIXMAN_OP_OVER;
    for (auto _ : state) {
        ForEachPlace(shape, [&](int x, int y) {
            pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, x, y, sprite.side, sprite.side);
        });
        benchmark::ClobberMemory();
    }
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

// The plain copy (mode 0, no flag, no alpha: whole rows) against memcpy of
// the same rows through a call whose size the compiler cannot see.
void EngineCopy(benchmark::State& state) {
    Scene& s = TheScene();
    MemImgDrawContext context;
    context.DrawArea = {0, 0, kDestW, kDestH};
    for (auto _ : state) {
        BlitMemImgAt(context, &s.dest.view, &s.keySprite.view, 192, 112, 0);
        benchmark::ClobberMemory();
    }
}
void* (*volatile g_CopyRow)(void*, const void*, size_t) = &std::memcpy;
void Memcpy(benchmark::State& state) {
    Scene& s = TheScene();
    size_t rowBytes = 256 * 4;
    benchmark::DoNotOptimize(rowBytes);
    for (auto _ : state) {
        for (int y = 0; y < 256; ++y) g_CopyRow(s.dest.At(192, 112 + y), s.keySprite.At(0, y), rowBytes);
        benchmark::ClobberMemory();
    }
}

// The disc stretched to twice its size (mode 0; the key sprite as a plain copy).
void EngineStretch(benchmark::State& state, bool alpha) {
    Scene& s = TheScene();
    MemImgDrawContext context;
    context.DrawArea = {0, 0, kDestW, kDestH};
    const RECT rect = {64, 0, 64 + 512, 512};
    for (auto _ : state) {
        DrawMemImgStretch(context, &s.dest.view, alpha ? &s.disc.plain.view : &s.keySprite.view, &rect,
                          alpha ? 1 : 0);
        benchmark::ClobberMemory();
    }
}
#ifdef HAVE_PIXMAN
void PixmanStretch(benchmark::State& state, bool alpha) {
    Scene& s = TheScene();
    pixman_image_t* src =
        alpha ? pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, s.disc.premultiplied.data(), 1024)
              : pixman_image_create_bits(PIXMAN_x8r8g8b8, 256, 256,
                                         reinterpret_cast<uint32_t*>(s.keySprite.base.Pixels),
                                         s.keySprite.base.Pitch);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kDestW, kDestH, reinterpret_cast<uint32_t*>(s.dest.base.Pixels), s.dest.base.Pitch);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 64, 0,
                                 512, kDestH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

struct Named {
    const char* name;
    Shape shape;
};
constexpr Named kShapes[] = {
    {"disc", Shape::Disc}, {"translucent", Shape::Translucent}, {"soft32", Shape::Soft}};

struct NamedCase {
    const char* name;
    Case c;
    const char* peer;  // the pixman case it is held against
};
constexpr NamedCase kCases[] = {
    {"mode0_flag", {0, 255, 1}, "over"},
    {"mode0_noflag", {0, 255, 0}, "over"},
    {"mode1_p128", {1, 128, 1}, "over_mask128"},
    {"mode2_p255", {2, 255, 1}, "add_argb"},
};
constexpr PixelVectorForm kForms[] = {PixelVectorForm::Avx512, PixelVectorForm::Avx2, PixelVectorForm::Sse2,
                                      PixelVectorForm::Scalar};

// Registers every case and returns the pairs to compare.
bench_ratio::Pairs Register() {
    bench_ratio::Pairs pairs;
    for (const Named& shape : kShapes) {
#ifdef HAVE_PIXMAN
        const std::pair<const char*, Peer> peers[] = {
            {"over", Peer::Over}, {"over_mask128", Peer::OverMask128}, {"add_argb", Peer::AddArgb}};
        for (const auto& [name, peer] : peers) {
            benchmark::RegisterBenchmark((std::string("Pixman/") + shape.name + "/" + name).c_str(), Pixman,
                                         shape.shape, peer)
                ->Unit(benchmark::kMicrosecond);
        }
#endif
        for (PixelVectorForm form : kForms) {
            if (!IsPixelVectorFormAvailable(form)) continue;
            for (const NamedCase& c : kCases) {
                // The run-code loop is taken only with the transparency flag.
                for (bool runCode : {false, true}) {
                    if (runCode && c.c.trans != 1) continue;
                    const std::string name = std::string("Engine/") + shape.name + "/" + c.name + "/" +
                                             (runCode ? "runcode/" : "vector/") + PixelVectorFormName(form);
                    benchmark::RegisterBenchmark(name.c_str(), Engine, shape.shape, c.c, runCode, form)
                        ->Unit(benchmark::kMicrosecond);
                    pairs.push_back({name, std::string("Pixman/") + shape.name + "/" + c.peer});
                    if (runCode) {
                        pairs.push_back({name, std::string("Engine/") + shape.name + "/" + c.name +
                                                   "/vector/" + PixelVectorFormName(form)});
                    }
                }
            }
        }
    }
    benchmark::RegisterBenchmark("Engine/copy", EngineCopy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Memcpy/copy", Memcpy)->Unit(benchmark::kMicrosecond);
    pairs.push_back({"Engine/copy", "Memcpy/copy"});
    benchmark::RegisterBenchmark("Engine/stretch2x_copy", EngineStretch, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Engine/stretch2x_alpha", EngineStretch, true)
        ->Unit(benchmark::kMicrosecond);
#ifdef HAVE_PIXMAN
    benchmark::RegisterBenchmark("Pixman/stretch2x_src", PixmanStretch, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Pixman/stretch2x_over", PixmanStretch, true)->Unit(benchmark::kMicrosecond);
    pairs.push_back({"Engine/stretch2x_copy", "Pixman/stretch2x_src"});
    pairs.push_back({"Engine/stretch2x_alpha", "Pixman/stretch2x_over"});
#endif
    return pairs;
}

}  // namespace

int main(int argc, char** argv) {
    const bench_ratio::Pairs pairs = Register();
    return bench_ratio::Main(argc, argv, pairs, 10);
}
