#include "softrender/triangle3d_leaf.h"

namespace {

// Written without branches so that the compiler can work out several pixels
// at a time. Every step is one correctly rounded single-precision operation
// (and products are never fused), so wider registers give the same texels.
template <bool Signed>
[[gnu::always_inline]] inline void Fill(const Triangle3DTexelRun& run, uint32_t* out, uint32_t u, uint32_t v,
                                        uint32_t w, uint32_t du, uint32_t dv, uint32_t dw) {
    // Locals: the stores through out could otherwise alias the members.
    const float fw = run.width, fh = run.height;
    const int32_t lc = run.lastColumn, lr = run.lastRow;
    for (int j = 0; j < kTri3DRun; ++j, u += du, v += dv, w += dw) {
        out[j] = Triangle3DTexel<Signed>(u, v, w, fw, fh, lc, lr);
    }
}

// The run is most of the cost of a perspective pixel; where the processor
// has wider vector registers, a copy of it built for them is chosen at load.
[[gnu::target_clones("avx2", "default")]] void FillPositive(const Triangle3DTexelRun& run, uint32_t* out,
                                                            uint32_t u, uint32_t v, uint32_t w, uint32_t du,
                                                            uint32_t dv, uint32_t dw) {
    Fill<false>(run, out, u, v, w, du, dv, dw);
}

[[gnu::target_clones("avx2", "default")]] void FillSigned(const Triangle3DTexelRun& run, uint32_t* out,
                                                          uint32_t u, uint32_t v, uint32_t w, uint32_t du,
                                                          uint32_t dv, uint32_t dw) {
    Fill<true>(run, out, u, v, w, du, dv, dw);
}

}  // namespace

void Triangle3DTexelRun::operator()(uint32_t* out, uint32_t u, uint32_t v, uint32_t w, uint32_t du,
                                    uint32_t dv, uint32_t dw) const {
    // 1/w is linear along the run: positive at both ends, positive
    // throughout.
    const int32_t last = int32_t(w + uint32_t(kTri3DRun - 1) * dw);
    if (int32_t(w) > 0 && last > 0 && (dw >> 31) == (uint32_t(last - int32_t(w)) >> 31))
        FillPositive(*this, out, u, v, w, du, dv, dw);
    else
        FillSigned(*this, out, u, v, w, du, dv, dw);
}
