// A 256 x 256 textured quad (two triangles, 1/w from 1.0 at the top to 0.5 at
// the bottom, so the same along each row; tilted: 1.0 at the top left to 0.5
// at the bottom right, changing along the rows too) onto a 640 x 480
// X8R8G8B8 image: the perspective drawer with and without the depth test
// and write, against the affine drawer's quad of the same size and texture
// and against pixman's transformed OVER of the same texture, in the same
// run. Blend mode 0 with an alpha texture, and mode 1 at p = 128 with an
// opaque one (pixman: OVER through a 50% mask).
//
// pixman gets a one-degree turn about the quad's centre, so that it samples
// through its general affine path as the drawers do, not its untransformed
// copy.
//
// With --benchmark_repetitions=N the ratios use each case's fastest run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "ratio_report.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"
#include "softrender/kernels/blend_tables.h"
#include "softrender/triangle3d/triangle3d.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define MORVEL_HAVE_PIXMAN 1
#endif

namespace {

constexpr int kDstW = 640, kDstH = 480, kSide = 256;
constexpr int kLeft = 192, kTop = 112;  // the quad's top-left corner

// A sprite with a soft round edge: opaque inside, a translucent ring, clear corners.
void FillSprite(uint32_t* px, bool alpha) {
    std::mt19937 rng(1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float r = std::hypot(x - 127.5f, y - 127.5f);
            const uint32_t a = !alpha ? 255 : r < 100 ? 255 : r < 128 ? uint32_t(255 * (128 - r) / 28) : 0;
            px[y * kSide + x] = a << 24 | (rng() & 0xFFFFFF);
        }
    }
}

struct Image {
    MemImgBase base{};
    MEMIMG view{};
    std::unique_ptr<uint8_t[]> pixels;
    Image(int w, int h, int format, bool alpha) : pixels(new uint8_t[size_t(w) * h * 4]) {
        const int bytes = format == MEMIMG_FORMAT_Z16 ? 2 : 4;
        base.RefCount = 1, base.Width = w, base.Height = h, base.Pitch = w * bytes;
        base.ImageFormat = format, base.UseAlpha = alpha, base.Pixels = pixels.get();
        view = {MEMIMG_MAGIC, w, h, base.Pixels, nullptr, &base};
    }
};

enum class Drawer { Perspective, PerspectiveZ, PerspectiveZTilted, PerspectiveVertexZ, Affine };

struct Setting {
    Drawer drawer;
    int mode;  // 0 with an alpha texture, 1 at p = 128 with an opaque one
};

class OursCase {
public:
    explicit OursCase(Setting s)
        : s_(s),
          tex_(kSide, kSide, MEMIMG_FORMAT_XRGB32, s.mode == 0),
          dst_(kDstW, kDstH, MEMIMG_FORMAT_XRGB32, false),
          z_(kDstW, kDstH, MEMIMG_FORMAT_Z16, false) {
        BuildMemImgBlendTables();
        FillSprite(reinterpret_cast<uint32_t*>(tex_.pixels.get()), s.mode == 0);
        std::memset(dst_.pixels.get(), 0x40, size_t(kDstW) * kDstH * 4);
        std::memset(z_.pixels.get(), 0xFF, size_t(kDstW) * kDstH * 2);
        ctx_.BlendMode = s.mode;
        ctx_.BlendParam = s.mode == 1 ? 128 : 255;
        ctx_.DrawArea = {0, 0, kDstW, kDstH};
        auto vertex = [&](float x, float y, float rhw, float u, float v) {
            MemImgVertex p{};
            p.x = float(kLeft) + x, p.y = float(kTop) + y, p.z = 0.5f, p.rhw = rhw, p.u = u, p.v = v;
            p.b = p.g = p.r = 255;
            p.a = s.mode == 1 ? 128 : 255;  // vertex shading: the alpha is the blend weight
            return p;
        };
        const float side = float(kSide);
        const float right = s.drawer == Drawer::PerspectiveZTilted ? 0.75f : 1.0f;  // rhw at the top right
        const float left = s.drawer == Drawer::PerspectiveZTilted ? 0.75f : 0.5f;   // and the bottom left
        const MemImgVertex q[4] = {vertex(0, 0, 1.0f, 0, 0), vertex(side, 0, right, 1, 0),
                                   vertex(0, side, left, 0, 1), vertex(side, side, 0.5f, 1, 1)};
        first_[0] = q[0], first_[1] = q[1], first_[2] = q[2];
        second_[0] = q[3], second_[1] = q[2], second_[2] = q[1];
        flags_ = s.drawer == Drawer::Perspective ? 0 : TRIANGLE3D_ZWRITE;
        if (s.drawer == Drawer::PerspectiveVertexZ) flags_ |= TRIANGLE3D_VERTEX_COLOUR;
    }
    void Run() {
        if (s_.drawer == Drawer::Affine) {
            const int c[8] = {kLeft, kTop,         kLeft + kSide, kTop,
                              kLeft, kTop + kSide, kLeft + kSide, kTop + kSide};
            DrawMemImgQuad(ctx_, &dst_.view, &tex_.view, c, 0);
            return;
        }
        MEMIMG* z = s_.drawer == Drawer::Perspective ? nullptr : &z_.view;
        DrawMemImgTriangle3D(ctx_, &dst_.view, z, &tex_.view, first_, flags_);
        DrawMemImgTriangle3D(ctx_, &dst_.view, z, &tex_.view, second_, flags_);
    }

private:
    Setting s_;
    Image tex_, dst_, z_;
    MemImgDrawContext ctx_;
    MemImgVertex first_[3], second_[3];
    unsigned flags_ = 0;
};

template <class Case, class Arg>
void Measure(benchmark::State& state, Arg arg) {
    Case c(arg);
    for (auto _ : state) {
        c.Run();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

#define OURS(name, drawer, mode)                                                                 \
    void BM_##name(benchmark::State& state) { Measure<OursCase>(state, Setting{drawer, mode}); } \
    BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)

OURS(PerspectiveMode0Alpha, Drawer::Perspective, 0);
OURS(PerspectiveZMode0Alpha, Drawer::PerspectiveZ, 0);
OURS(PerspectiveVertexZMode0Alpha, Drawer::PerspectiveVertexZ, 0);
OURS(AffineQuadMode0Alpha, Drawer::Affine, 0);
OURS(PerspectiveMode1, Drawer::Perspective, 1);
OURS(PerspectiveZMode1, Drawer::PerspectiveZ, 1);
OURS(PerspectiveZTiltedMode1, Drawer::PerspectiveZTilted, 1);
OURS(PerspectiveVertexZMode1, Drawer::PerspectiveVertexZ, 1);
OURS(AffineQuadMode1, Drawer::Affine, 1);

#ifdef MORVEL_HAVE_PIXMAN
// pixman: OVER of premultiplied a8r8g8b8, or of the opaque texture through a
// 50% solid mask, turned one degree about the quad's centre, nearest texel.
class PixmanCase {
public:
    explicit PixmanCase(bool halfMask)
        : srcPx_(new uint32_t[kSide * kSide]), dstPx_(new uint32_t[kDstW * kDstH]) {
        FillSprite(srcPx_.get(), !halfMask);
        for (int i = 0; i < kSide * kSide; ++i) {
            const uint32_t p = srcPx_[i], a = p >> 24;
            srcPx_[i] = a << 24 | ((p >> 16 & 255) * a / 255) << 16 | ((p >> 8 & 255) * a / 255) << 8 |
                        (p & 255) * a / 255;
        }
        std::memset(dstPx_.get(), 0x40, size_t(kDstW) * kDstH * 4);
        src_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, srcPx_.get(), kSide * 4);
        dst_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, dstPx_.get(), kDstW * 4);
        pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
        mask_ = halfMask ? pixman_image_create_solid_fill(&half) : nullptr;
        const double turn = 3.14159265358979 / 180, centre = kSide / 2.0;
        pixman_f_transform ft;
        pixman_f_transform_init_translate(&ft, -centre, -centre);
        pixman_f_transform_rotate(&ft, nullptr, std::cos(turn), std::sin(turn));
        pixman_f_transform_translate(&ft, nullptr, centre, centre);
        pixman_transform t;
        pixman_transform_from_pixman_f_transform(&t, &ft);
        pixman_image_set_transform(src_, &t);
        pixman_image_set_filter(src_, PIXMAN_FILTER_NEAREST, nullptr, 0);
        pixman_image_set_repeat(src_, PIXMAN_REPEAT_NONE);
    }
    ~PixmanCase() {
        pixman_image_unref(src_);
        pixman_image_unref(dst_);
        if (mask_) pixman_image_unref(mask_);
    }
    void Run() {
        pixman_image_composite32(PIXMAN_OP_OVER, src_, mask_, dst_, 0, 0, 0, 0, kLeft, kTop, kSide, kSide);
    }

private:
    std::unique_ptr<uint32_t[]> srcPx_, dstPx_;
    pixman_image_t *src_, *dst_, *mask_;
};

void BM_PixmanOverAlpha(benchmark::State& state) { Measure<PixmanCase>(state, false); }
void BM_PixmanOverHalfMask(benchmark::State& state) { Measure<PixmanCase>(state, true); }
BENCHMARK(BM_PixmanOverAlpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOverHalfMask)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    const int status = bench_ratio::Main(argc, argv,
                                         {
                                             {"BM_PerspectiveZMode0Alpha", "BM_AffineQuadMode0Alpha"},
                                             {"BM_PerspectiveMode0Alpha", "BM_AffineQuadMode0Alpha"},
                                             {"BM_PerspectiveZMode1", "BM_AffineQuadMode1"},
                                             {"BM_PerspectiveMode1", "BM_AffineQuadMode1"},
                                             {"BM_PerspectiveZTiltedMode1", "BM_AffineQuadMode1"},
                                             {"BM_PerspectiveVertexZMode0Alpha", "BM_AffineQuadMode0Alpha"},
                                             {"BM_PerspectiveVertexZMode1", "BM_AffineQuadMode1"},
                                             {"BM_PerspectiveZMode0Alpha", "BM_PixmanOverAlpha"},
                                             {"BM_PerspectiveZMode1", "BM_PixmanOverHalfMask"},
                                             {"BM_AffineQuadMode0Alpha", "BM_PixmanOverAlpha"},
                                         });
    // The same comparisons with the two sides run in turn, which meet the
    // same load on a busy machine.
    using bench_ratio::InterleavedRatio;
    using bench_ratio::PrintRatio;
    constexpr int kRounds = 100;
    OursCase zAlpha(Setting{Drawer::PerspectiveZ, 0}), affineAlpha(Setting{Drawer::Affine, 0});
    OursCase zBlend(Setting{Drawer::PerspectiveZ, 1}), affineBlend(Setting{Drawer::Affine, 1});
    PrintRatio("interleaved perspective with depth, mode 0 alpha", "affine quad",
               InterleavedRatio([&] { zAlpha.Run(); }, [&] { affineAlpha.Run(); }, kRounds));
    PrintRatio("interleaved perspective with depth, mode 1", "affine quad",
               InterleavedRatio([&] { zBlend.Run(); }, [&] { affineBlend.Run(); }, kRounds));
#ifdef MORVEL_HAVE_PIXMAN
    PixmanCase over(false), overHalf(true);
    PrintRatio("interleaved perspective with depth, mode 0 alpha", "pixman OVER",
               InterleavedRatio([&] { zAlpha.Run(); }, [&] { over.Run(); }, kRounds));
    PrintRatio("interleaved perspective with depth, mode 1", "pixman OVER with a 50% mask",
               InterleavedRatio([&] { zBlend.Run(); }, [&] { overHalf.Run(); }, kRounds));
#endif
    return status;
}
