// The perspective writers' vector depth test and texel fetch against a
// scalar reference of the writers' rules, for every source kind, depth mode,
// blend graph and transparency flag, in every vector form: texels, skip
// bytes, blend-graph bytes and depth values must match exactly. Buffers are
// exactly as large as the pixels they hold, so a read or write past them
// shows under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "softrender/kernels/pixel_vector.h"
#include "softrender/vector_forms.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int kTexW = 37, kTexH = 23;

struct Scene {
    std::vector<uint8_t> tex, palette, graph;
    ptrdiff_t texPitch = 0, graphPitch = kTexW + 3;
    std::vector<uint32_t> at;
    std::vector<uint8_t> depth;
    uint32_t z = 0, dz = 0, key = 0;
};

template <class S>
Scene MakeScene(std::mt19937& rng, int count) {
    Scene s;
    s.texPitch = ptrdiff_t(kTexW) * S::kBytes + 8;
    s.tex.resize(size_t(s.texPitch) * kTexH);
    for (uint8_t& b : s.tex) b = uint8_t(rng());
    // Some texels fully transparent and some opaque, so every alpha class shows.
    if constexpr (S::kAlpha) {
        for (int y = 0; y < kTexH; ++y)
            for (int x = 0; x < kTexW; ++x) {
                const uint32_t pick = rng() % 4;
                if (pick < 2) s.tex[size_t(y * s.texPitch + x * 4 + 3)] = pick ? 255 : 0;
            }
    }
    s.palette.resize(256 * 4);
    for (uint8_t& b : s.palette) b = uint8_t(rng());
    s.graph.resize(size_t(s.graphPitch) * kTexH);
    for (uint8_t& b : s.graph) b = uint8_t(rng());
    s.at.resize(size_t(count));
    for (uint32_t& a : s.at) a = rng() % 5 == 0 ? kNone : (rng() % kTexH) << 16 | rng() % kTexW;
    // The key is the texel (or palette index) of some pixel, so the test meets it.
    const uint32_t some = s.at[0] == kNone ? 0 : s.at[0];
    const uint8_t* texel = s.tex.data() + (some >> 16) * s.texPitch + (some & 0xFFFF) * S::kBytes;
    s.key = S::kPalette ? *texel : S::Read(texel, s.palette.data()).key;
    s.depth.resize(size_t(count) * 2);
    for (uint8_t& b : s.depth) b = uint8_t(rng());
    // Depth values that wrap, climb or fall across the run.
    s.z = rng(), s.dz = rng() % 3 == 0 ? rng() : (rng() % 0x4000) - 0x2000;
    return s;
}

struct Outputs {
    std::vector<uint32_t> texels;
    std::vector<uint8_t> mask, graphBytes, depth;
};

// The writers' rules, pixel by pixel: the depth test (nearer or equal
// passes, written before any texel test), then the texel of a pixel that
// has one; a pixel not drawn gives texel 0 and its skip byte set.
template <class S, bool Test, bool Write, bool Graph, bool Trans>
Outputs Reference(const Scene& s) {
    const size_t n = s.at.size();
    Outputs o{std::vector<uint32_t>(n), std::vector<uint8_t>(n), std::vector<uint8_t>(n), s.depth};
    uint32_t z = s.z;
    for (size_t i = 0; i < n; ++i, z += s.dz) {
        bool drawn = true;
        if (Test) {
            const uint32_t value = (z >> 8) & 0xFFFF;
            const uint32_t stored = o.depth[2 * i] | uint32_t(o.depth[2 * i + 1]) << 8;
            if (stored < value)
                drawn = false;
            else if (Write)
                o.depth[2 * i] = uint8_t(value), o.depth[2 * i + 1] = uint8_t(value >> 8);
        }
        drawn = drawn && s.at[i] != kNone;
        bool skip = !drawn;
        if (drawn) {
            const uint32_t tu = s.at[i] & 0xFFFF, tv = s.at[i] >> 16;
            const DrawLoops::Texel t =
                S::Read(s.tex.data() + tv * s.texPitch + tu * S::kBytes, s.palette.data());
            o.texels[i] = t.raw;
            if (Trans && !S::kAlpha && t.key == s.key) skip = true;
            if (Graph) o.graphBytes[i] = s.graph[tv * s.graphPitch + tu];
        }
        o.mask[i] = skip ? 0xFF : 0;
    }
    return o;
}

template <class S, bool Test, bool Write, bool Graph, bool Trans>
void CheckCombo(PixelVectorForm form, std::mt19937& rng) {
    const PixelVectors::FetchFn fetch = PixelVectors::PerspectiveFetchFor<S, Test, Write, Graph, Trans>(form);
    ASSERT_NE(fetch, nullptr);
    for (int round = 0; round < 40; ++round) {
        const int count = 1 + int(rng() % 32);
        Scene s = MakeScene<S>(rng, count);
        const Outputs want = Reference<S, Test, Write, Graph, Trans>(s);
        Outputs got{std::vector<uint32_t>(size_t(count)), std::vector<uint8_t>(size_t(count)),
                    std::vector<uint8_t>(size_t(count)), s.depth};
        const PixelVectors::FetchArgs args = {s.at.data(),
                                              count,
                                              Test ? got.depth.data() : nullptr,
                                              s.z,
                                              s.dz,
                                              s.tex.data(),
                                              s.texPitch,
                                              s.palette.data(),
                                              Graph ? s.graph.data() : nullptr,
                                              s.graphPitch,
                                              s.key,
                                              round % 2 == 0,
                                              got.texels.data(),
                                              got.graphBytes.data(),
                                              got.mask.data()};
        fetch(args);
        SCOPED_TRACE(::testing::Message()
                     << "source kind alpha " << S::kAlpha << " palette " << S::kPalette << ", test " << Test
                     << " write " << Write << " graph " << Graph << " trans " << Trans << ", round " << round
                     << ", count " << count);
        EXPECT_EQ(got.texels, want.texels);
        EXPECT_EQ(got.depth, want.depth);
        if (!S::kAlpha) {
            EXPECT_EQ(got.mask, want.mask);
        }
        if (Graph) {
            EXPECT_EQ(got.graphBytes, want.graphBytes);
        }
    }
}

// Bits of a combination: depth test, depth write, blend graph, transparency.
template <class S, int... Bits>
void CheckSource(PixelVectorForm form, std::mt19937& rng, std::integer_sequence<int, Bits...>) {
    (CheckCombo<S, (Bits & 1) != 0, (Bits & 3) == 3, (Bits & 4) != 0, (Bits & 8) != 0>(form, rng), ...);
}

class PerspectiveFetchForms : public ::testing::TestWithParam<PixelVectorForm> {};

TEST_P(PerspectiveFetchForms, MatchesTheWritersRules) {
    if (!IsPixelVectorFormAvailable(GetParam())) GTEST_SKIP() << "form not available here";
    std::mt19937 rng(20261215);
    CheckSource<DrawLoops::SrcDirect32>(GetParam(), rng, std::make_integer_sequence<int, 16>());
    CheckSource<DrawLoops::SrcAlpha32>(GetParam(), rng, std::make_integer_sequence<int, 16>());
    CheckSource<DrawLoops::SrcPalette32>(GetParam(), rng, std::make_integer_sequence<int, 16>());
}

// The scalar form has no fetch of its own (the writers then read pixel by pixel).
INSTANTIATE_TEST_SUITE_P(Forms, PerspectiveFetchForms,
                         ::testing::Values(PixelVectorForm::Sse2, PixelVectorForm::Avx2), VectorFormTestName);

}  // namespace
