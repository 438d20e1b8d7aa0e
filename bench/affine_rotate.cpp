// A 256 x 256 sprite rotated by 30 degrees and scaled 1.5x onto a 640 x 480
// X8R8G8B8 image: the rotated draw against pixman with the same affine
// transform (nearest filter, OVER), in the same run. The ratio counter is
// pixman's time divided by ours (above 1: we are faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <cstring>
#include <memory>
#include <random>

#include "graphics/draw_state.h"
#include "softrender/affine_draw.h"
#include "softrender/blend_tables.h"
#include "softrender/memimg.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define MORVEL_HAVE_PIXMAN 1
#endif

namespace {

constexpr int kDstW = 640, kDstH = 480, kSrc = 256;
constexpr float kAngle = 30.0f * 3.14159265358979f / 180.0f;
constexpr float kScale = 1.5f;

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

// A sprite with a soft round edge: opaque inside, translucent ring, clear corners.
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

void Ours(benchmark::State& state, int mode, bool alpha) {
    static const bool tables = (BuildMemImgBlendTables(), true);
    (void)tables;
    Image src(kSrc, kSrc, alpha), dst(kDstW, kDstH, false);
    FillSprite(src.pixels.get());
    std::memset(dst.pixels.get(), 0x40, size_t(kDstW) * kDstH * 4);
    SetDrawBlendState(mode, mode == 1 ? 128 : 255);
    SetDrawBrightnessPacked(0xFFFFFF);
    SetDrawAreaWithin(0, 0, kDstW, kDstH, kDstW, kDstH);
    for (auto _ : state) {
        DrawMemImgRotate(&dst.view, &src.view, kDstW / 2, kDstH / 2, kAngle, kScale, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
}

void BM_RotateMode0Alpha(benchmark::State& state) { Ours(state, 0, true); }
void BM_RotateMode1Param128(benchmark::State& state) { Ours(state, 1, false); }

#ifdef MORVEL_HAVE_PIXMAN
// pixman samples pixel centres; the same mapping (destination centre to the
// sprite's centre, turned and scaled) is set as its inverse transform.
void Pixman(benchmark::State& state, bool constantMask) {
    std::unique_ptr<uint32_t[]> srcPx(new uint32_t[kSrc * kSrc]), dstPx(new uint32_t[kDstW * kDstH]);
    FillSprite(srcPx.get());
    if (constantMask) {
        for (int i = 0; i < kSrc * kSrc; ++i) srcPx[i] |= 0xFF000000;
    } else {
        // pixman wants premultiplied colour.
        for (int i = 0; i < kSrc * kSrc; ++i) {
            const uint32_t p = srcPx[i], a = p >> 24;
            srcPx[i] = a << 24 | ((p >> 16 & 255) * a / 255) << 16 | ((p >> 8 & 255) * a / 255) << 8 | (p & 255) * a / 255;
        }
    }
    std::memset(dstPx.get(), 0x40, size_t(kDstW) * kDstH * 4);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrc, kSrc, srcPx.get(), kSrc * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, dstPx.get(), kDstW * 4);
    pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* mask = constantMask ? pixman_image_create_solid_fill(&half) : nullptr;
    pixman_f_transform ft;
    pixman_f_transform_init_translate(&ft, -kDstW / 2.0, -kDstH / 2.0);
    pixman_f_transform_rotate(&ft, nullptr, std::cos(-kAngle), std::sin(-kAngle));
    pixman_f_transform_scale(&ft, nullptr, 1 / kScale, 1 / kScale);
    pixman_f_transform_translate(&ft, nullptr, kSrc / 2.0, kSrc / 2.0);
    pixman_transform t;
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    // The sprite's bounding box on the destination.
    const double half_diag = kSrc * kScale * (std::fabs(std::cos(kAngle)) + std::fabs(std::sin(kAngle))) / 2;
    const int x0 = int(kDstW / 2 - half_diag) - 1, y0 = int(kDstH / 2 - half_diag) - 1;
    const int side = int(2 * half_diag) + 3;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, x0, y0, 0, 0, x0, y0, side, side);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    if (mask) pixman_image_unref(mask);
}
void BM_PixmanOverAlpha(benchmark::State& state) { Pixman(state, false); }
void BM_PixmanOverHalfMask(benchmark::State& state) { Pixman(state, true); }
BENCHMARK(BM_PixmanOverAlpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOverHalfMask)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_RotateMode0Alpha)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateMode1Param128)->Unit(benchmark::kMicrosecond);

// Prints, after the usual table, each of our cases against its peer.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("mode 0, source alpha vs pixman OVER", "BM_RotateMode0Alpha", "BM_PixmanOverAlpha");
        Ratio("mode 1, p = 128 vs pixman OVER with a 50% mask", "BM_RotateMode1Param128", "BM_PixmanOverHalfMask");
    }

private:
    void Ratio(const char* what, const std::string& ours, const std::string& peer) {
        if (times_.count(ours) && times_.count(peer) && times_[ours] > 0) {
            std::printf("ratio %s: %.2fx (peer time / our time)\n", what, times_[peer] / times_[ours]);
        }
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
