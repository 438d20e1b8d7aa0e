// A 256 x 256 sprite rotated by 30 degrees and scaled 1.5x onto a 640 x 480
// X8R8G8B8 image: the rotated draw against pixman with the same affine
// transform (nearest filter, OVER), in the same run. After the usual table
// the ratios are measured once more with the two draws interleaved, round by
// round, so that other load on the machine hits both alike (the shared ratio
// printer's form: our best time over the peer's, below 1: we are faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "pixman_peer.h"
#include "ratio_report.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"
#include "softrender/kernels/blend_tables.h"

namespace {

constexpr int kDstW = 640, kDstH = 480, kSrc = 256;
constexpr float kAngle = 30.0f * 3.14159265358979f / 180.0f;
constexpr float kScale = 1.5f;

// A sprite with a soft round edge: opaque inside, a translucent ring, clear corners.
void FillSprite(uint32_t* px) {
    std::mt19937 rng(1);
    for (int y = 0; y < kSrc; ++y) {
        for (int x = 0; x < kSrc; ++x) {
            const float r = std::hypot(x - 127.5f, y - 127.5f);
            const uint32_t a = r < 100 ? 255 : r < 128 ? uint32_t(255 * (128 - r) / 28) : 0;
            px[y * kSrc + x] = a << 24 | (rng() & 0xFFFFFF);
        }
    }
}

struct Image {
    MemImgBase base{};
    MEMIMG view{};
    std::unique_ptr<uint32_t[]> pixels;
    Image(int w, int h, bool alpha) : pixels(new uint32_t[size_t(w) * h]) {
        base.Width = w, base.Height = h, base.Pitch = w * 4, base.ImageFormat = MEMIMG_FORMAT_XRGB32;
        base.UseAlpha = alpha, base.Pixels = reinterpret_cast<uint8_t*>(pixels.get());
        view = {MEMIMG_MAGIC, w, h, base.Pixels, nullptr, &base};
    }
};

// Our rotated draw: mode 0 with a source with alpha (with or without the
// transparency flag), or mode 1 at p = 128.
struct OursSetting {
    int mode;
    int trans;
};
class OursCase {
public:
    explicit OursCase(OursSetting setting)
        : mode_(setting.mode),
          trans_(setting.trans),
          src_(kSrc, kSrc, setting.mode == 0),
          dst_(kDstW, kDstH, false) {
        static const bool tables = (BuildMemImgBlendTables(), true);
        (void)tables;
        FillSprite(src_.pixels.get());
        std::memset(dst_.pixels.get(), 0x40, size_t(kDstW) * kDstH * 4);
    }
    void Run() {
        MemImgDrawContext context;
        context.BlendMode = mode_;
        context.BlendParam = mode_ == 1 ? 128 : 255;
        context.DrawArea = {0, 0, kDstW, kDstH};
        DrawMemImgRotate(context, &dst_.view, &src_.view, kDstW / 2, kDstH / 2, kAngle, kScale, trans_, 0);
    }

private:
    int mode_, trans_;
    Image src_, dst_;
};

#ifdef MORVEL_HAVE_PIXMAN
// pixman with the same mapping (destination centre to the sprite's centre,
// turned and scaled) as its inverse transform; OVER of premultiplied a8r8g8b8,
// or of an opaque sprite through a 50% solid mask for the blend.
class PixmanCase {
public:
    explicit PixmanCase(bool halfMask)
        : srcPx_(new uint32_t[kSrc * kSrc]), dstPx_(new uint32_t[kDstW * kDstH]) {
        FillSprite(srcPx_.get());
        for (int i = 0; i < kSrc * kSrc; ++i) {
            const uint32_t p = srcPx_[i], a = halfMask ? 255 : p >> 24;
            srcPx_[i] = pixman_peer::Premultiplied(p, a);
        }
        std::memset(dstPx_.get(), 0x40, size_t(kDstW) * kDstH * 4);
        src_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrc, kSrc, srcPx_.get(), kSrc * 4);
        dst_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, dstPx_.get(), kDstW * 4);
        pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
        mask_ = halfMask ? pixman_image_create_solid_fill(&half) : nullptr;
        pixman_peer::SetTurned(src_, -kDstW / 2.0, -kDstH / 2.0, kAngle, kScale, kSrc / 2.0, kSrc / 2.0);
        pixman_image_set_filter(src_, PIXMAN_FILTER_NEAREST, nullptr, 0);
        pixman_image_set_repeat(src_, PIXMAN_REPEAT_NONE);
        // The sprite's bounding box on the destination.
        const pixman_peer::Box box = pixman_peer::TurnedBox(kDstW / 2, kDstH / 2, kSrc, kAngle, kScale);
        x0_ = box.x0, y0_ = box.y0, side_ = box.side;
    }
    ~PixmanCase() {
        pixman_image_unref(src_);
        pixman_image_unref(dst_);
        if (mask_) pixman_image_unref(mask_);
    }
    void Run() {
        pixman_image_composite32(PIXMAN_OP_OVER, src_, mask_, dst_, x0_, y0_, 0, 0, x0_, y0_, side_, side_);
    }

private:
    std::unique_ptr<uint32_t[]> srcPx_, dstPx_;
    pixman_image_t *src_, *dst_, *mask_;
    int x0_, y0_, side_;
};
#endif

template <class Case, class Arg>
void Measure(benchmark::State& state, Arg arg) {
    Case c(arg);
    for (auto _ : state) {
        c.Run();
        benchmark::ClobberMemory();
    }
}

void BM_RotateMode0Alpha(benchmark::State& state) { Measure<OursCase>(state, OursSetting{0, 0}); }
void BM_RotateMode0AlphaTrans(benchmark::State& state) { Measure<OursCase>(state, OursSetting{0, 1}); }
void BM_RotateMode1Param128(benchmark::State& state) { Measure<OursCase>(state, OursSetting{1, 0}); }
BENCHMARK(BM_RotateMode0Alpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateMode0AlphaTrans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateMode1Param128)->Unit(benchmark::kMicrosecond);
#ifdef MORVEL_HAVE_PIXMAN
void BM_PixmanOverAlpha(benchmark::State& state) { Measure<PixmanCase>(state, false); }
void BM_PixmanOverHalfMask(benchmark::State& state) { Measure<PixmanCase>(state, true); }
BENCHMARK(BM_PixmanOverAlpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOverHalfMask)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef MORVEL_HAVE_PIXMAN
    const int rounds = 200;
    OursCase alpha(OursSetting{0, 0}), alphaTrans(OursSetting{0, 1}), blend(OursSetting{1, 0});
    PixmanCase over(false), overHalf(true);
    using bench_ratio::InterleavedRatio;
    using bench_ratio::PrintRatio;
    PrintRatio("rotate mode 0, source alpha", "pixman OVER",
               InterleavedRatio([&] { alpha.Run(); }, [&] { over.Run(); }, rounds));
    PrintRatio("rotate mode 0, source alpha, transparency flag", "pixman OVER",
               InterleavedRatio([&] { alphaTrans.Run(); }, [&] { over.Run(); }, rounds));
    PrintRatio("rotate mode 1 at 128", "pixman OVER with a 50% mask",
               InterleavedRatio([&] { blend.Run(); }, [&] { overHalf.Run(); }, rounds));
#endif
    return 0;
}
