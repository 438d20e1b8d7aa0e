#include <cstdint>

#include "softrender/triangle3d/triangle3d_leaf.h"

namespace {

// Written without branches so that the compiler can work out several pixels
// at a time. Every step is one correctly rounded single-precision operation
// (and products are never fused), so wider registers give the same texels.
template <bool Signed>
[[gnu::always_inline]] inline void Fill(const Triangle3DTexelRun& run, uint32_t* out, int n, uint32_t u,
                                        uint32_t v, uint32_t w, uint32_t du, uint32_t dv, uint32_t dw) {
    // Locals: the stores through out could otherwise alias the members.
    const float fw = run.width, fh = run.height;
    const int32_t lc = run.lastColumn, lr = run.lastRow;
    // Blocks of a fixed length, which the compiler works out several pixels
    // at a time without a remainder loop.
    for (int block = 0; block < n; block += kTri3DRun, out += kTri3DRun)
        for (int j = 0; j < kTri3DRun; ++j, u += du, v += dv, w += dw)
            out[j] = Triangle3DTexel<Signed>(u, v, w, fw, fh, lc, lr);
}

// The run is most of the cost of a perspective pixel; where the processor
// has wider vector registers, a copy of it built for them is chosen at load.
[[gnu::target_clones("avx2", "default")]] void FillPositive(const Triangle3DTexelRun& run, uint32_t* out,
                                                            int n, uint32_t u, uint32_t v, uint32_t w,
                                                            uint32_t du, uint32_t dv, uint32_t dw) {
    Fill<false>(run, out, n, u, v, w, du, dv, dw);
}

[[gnu::target_clones("avx2", "default")]] void FillSigned(const Triangle3DTexelRun& run, uint32_t* out, int n,
                                                          uint32_t u, uint32_t v, uint32_t w, uint32_t du,
                                                          uint32_t dv, uint32_t dw) {
    Fill<true>(run, out, n, u, v, w, du, dv, dw);
}

// A run whose 1/w is the same positive W at every pixel (a floor or a wall
// seen square on, a quad whose depth changes only from row to row): the one
// division serves them all. It is the very division each pixel makes in
// Fill, of the same value, so every texel is the same.
[[gnu::target_clones("avx2", "default")]] void FillSameW(const Triangle3DTexelRun& run, uint32_t* out, int n,
                                                         uint32_t u, uint32_t v, uint32_t W, uint32_t du,
                                                         uint32_t dv) {
    const float fw = run.width, fh = run.height;
    const int32_t lc = run.lastColumn, lr = run.lastRow;
    const float r = 1.0f / float(int32_t(W));
    for (int block = 0; block < n; block += kTri3DRun, out += kTri3DRun)
        for (int j = 0; j < kTri3DRun; ++j, u += du, v += dv)
            out[j] = Triangle3DTexelOf(u, v, (u < W) & (v < W), r, fw, fh, lc, lr);
}

}  // namespace

void Triangle3DTexelRun::operator()(uint32_t* out, int count, uint32_t u, uint32_t v, uint32_t w, uint32_t du,
                                    uint32_t dv, uint32_t dw) const {
    const int n = (count + kTri3DRun - 1) / kTri3DRun * kTri3DRun;
    // 1/w is linear along the run: where it is positive at both ends without
    // wrapping in between (worked out on the unwrapped values), it is
    // positive throughout.
    const int64_t first = int32_t(w), last = first + int64_t(int32_t(dw)) * (n - 1);
    if (first > 0 && dw == 0)
        FillSameW(*this, out, n, u, v, w, du, dv);
    else if (first > 0 && last > 0 && last <= INT32_MAX)
        FillPositive(*this, out, n, u, v, w, du, dv, dw);
    else
        FillSigned(*this, out, n, u, v, w, du, dv, dw);
}
