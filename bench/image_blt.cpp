// BltConvertColor between R5G6B5 and X8R8G8B8, 1024 x 1024, against pixman's
// composite with the SRC operator on the same formats.
#include <benchmark/benchmark.h>

#include <vector>

#include "image/blt_convert.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
// MORVEL_HAVE_PIXMAN is what turns on the pixman pair of benchmarks below. It is set when either
// header location exists, and otherwise only the BltConvertColor benchmarks are built.
#define MORVEL_HAVE_PIXMAN 1
#elif __has_include(<pixman-1/pixman.h>)
#include <pixman-1/pixman.h>
#define MORVEL_HAVE_PIXMAN 1
#endif

namespace {

// Both buffers hold kSide * kSide pixels. A row is therefore 1024 * 4 = 4096 bytes for 32-bit
// pixels and 1024 * 2 = 2048 bytes for 16-bit ones; those are the pitches passed below.
constexpr int kSide = 1024;

struct Buffers {
    std::vector<std::uint32_t> argb = std::vector<std::uint32_t>(kSide * kSide);
    std::vector<std::uint16_t> rgb565 = std::vector<std::uint16_t>(kSide * kSide);
    Buffers() {
        for (std::size_t i = 0; i < argb.size(); ++i) {
            // Multiplying the index by a constant and truncating to the element width gives each
            // pixel a value that varies with its index, so the conversion does not run over
            // uniform data.
            argb[i] = static_cast<std::uint32_t>(i * 2654435761u);
            rgb565[i] = static_cast<std::uint16_t>(i * 40503u);
        }
    }
};

ColorFormat Format565() {
    ColorFormat f{};
    BuildColorFormat(&f, 16, 0xF800, 0x07E0, 0x001F, 0);
    return f;
}
ColorFormat Format8888() {
    ColorFormat f{};
    BuildRgb32ColorFormat(&f);
    return f;
}

// One Buffers and both formats are built once, outside the timed loop. Each iteration converts the
// whole image in the chosen direction, with the source left as it is and the destination
// overwritten.
void BltBench(benchmark::State& state, bool from565) {
    Buffers b;
    ColorFormat f565 = Format565(), f8888 = Format8888();
    RECT rect{0, 0, kSide, kSide};
    void* p565 = b.rgb565.data();
    void* p8888 = b.argb.data();
    for (auto _ : state) {
        // For 565 to 8888, the 32-bit buffer, its 4096-byte pitch and its format go first, and the
        // 16-bit buffer with its 2048-byte pitch second. The other case swaps the two sides.
        if (from565)
            BltConvertColor(p8888, kSide * 4, &f8888, p565, kSide * 2, &f565, nullptr, 0, nullptr, 0, 0,
                            &rect, 0, 0, 0, 0, 0, 0, 0, 0);
        else
            BltConvertColor(p565, kSide * 2, &f565, p8888, kSide * 4, &f8888, nullptr, 0, nullptr, 0, 0,
                            &rect, 0, 0, 0, 0, 0, 0, 0, 0);
        // Makes the stores into the destination count as observable, so the conversion is not
        // dropped as unused.
        benchmark::ClobberMemory();
    }
}
void BM_Blt565To8888(benchmark::State& state) { BltBench(state, true); }
void BM_Blt8888To565(benchmark::State& state) { BltBench(state, false); }

#ifdef MORVEL_HAVE_PIXMAN
void PixmanSrc(benchmark::State& state, bool from565) {
    Buffers b;
    // pixman wraps the existing buffers instead of allocating its own, with strides in bytes. The
    // 16-bit buffer is cast because pixman takes a uint32_t pointer.
    pixman_image_t* i565 = pixman_image_create_bits(PIXMAN_r5g6b5, kSide, kSide,
                                                    reinterpret_cast<uint32_t*>(b.rgb565.data()), kSide * 2);
    pixman_image_t* i8888 = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, b.argb.data(), kSide * 4);
    pixman_image_t* src = from565 ? i565 : i8888;
    pixman_image_t* dest = from565 ? i8888 : i565;
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dest, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    // Both images are released only after the loop. They point into b, which lives until the
    // function returns.
    pixman_image_unref(i565);
    pixman_image_unref(i8888);
}
void BM_Pixman565To8888(benchmark::State& state) { PixmanSrc(state, true); }
void BM_Pixman8888To565(benchmark::State& state) { PixmanSrc(state, false); }
BENCHMARK(BM_Pixman565To8888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman8888To565)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK(BM_Blt565To8888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Blt8888To565)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
