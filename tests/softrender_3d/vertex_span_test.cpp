// The vertex-coloured writers' vector kernel against their scalar per-pixel
// blend, for every blend mode, with and without a blend graph, for each
// texel class the writers hand it (skip bytes, alpha, alpha with the
// transparency flag), in every vector form: every destination pixel must
// match exactly. Colours cross 0 and 256 and step by large amounts, spans
// are shorter and longer than a vector, and buffers are exactly as large as
// the kernel may touch, so a stray read or write shows under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "softrender/kernels/pixel_vector.h"
#include "softrender/triangle3d/triangle3d_leaf.h"
#include "softrender/triangle3d/vertex_blend.h"
#include "softrender/vector_forms.h"

namespace {

using PixelVectors::Texels;

struct VertexSpanCase {
    std::vector<uint32_t> texels, dst;
    std::vector<uint8_t> graph, mask;
    uint32_t colour[4], step[4];
};

// An accumulator from a little below 0 to a little above 256 (in 18.14),
// stepping so that a span of up to 40 pixels crosses both ends or, now and
// then, wraps.
void RandomVertexColour(std::mt19937& rng, uint32_t* start, uint32_t* step) {
    *start = uint32_t(int32_t(rng() % (300u << 14)) - (20 << 14));
    switch (rng() % 4) {
    case 0: *step = 0; break;
    case 1: *step = uint32_t(int32_t(rng() % (32u << 14)) - (16 << 14)); break;
    case 2: *step = uint32_t(int32_t(rng() % (2u << 14)) - (1 << 14)); break;
    default: *step = rng(); break;
    }
}

VertexSpanCase MakeVertexSpan(std::mt19937& rng, int count) {
    VertexSpanCase s{std::vector<uint32_t>(size_t(count)),
                     std::vector<uint32_t>(size_t(count)),
                     std::vector<uint8_t>(size_t(count)),
                     std::vector<uint8_t>(size_t(count) + PixelVectors::kGatherPad),
                     {},
                     {}};
    for (uint32_t& t : s.texels) {
        t = rng();
        const uint32_t pick = rng() % 4;  // alpha 0 and 255 often, so every class shows
        if (pick < 2) t = (t & 0xFFFFFF) | (pick ? 0xFF000000u : 0);
    }
    for (uint32_t& d : s.dst) d = rng();
    for (uint8_t& g : s.graph) g = uint8_t(rng());
    for (uint8_t& m : s.mask) m = rng() % 3 == 0 ? 0xFF : 0;
    for (int c = 0; c < 4; ++c) RandomVertexColour(rng, &s.colour[c], &s.step[c]);
    return s;
}

// What the scalar writers do with the same pixels.
template <int Mode, bool Graph, Texels T>
std::vector<uint32_t> VertexSpanReference(const VertexSpanCase& s, const uint8_t* border) {
    constexpr bool kAlpha = T != Texels::Masked, kTrans = T == Texels::AlphaTrans;
    std::vector<uint32_t> out = s.dst;
    for (size_t i = 0; i < out.size(); ++i) {
        if (T == Texels::Masked && s.mask[i]) continue;
        uint32_t acc[4];
        for (int c = 0; c < 4; ++c) acc[c] = s.colour[c] + uint32_t(i) * s.step[c];
        const VertexBlend::Shade shade = {
            {Triangle3DColour(acc[0]), Triangle3DColour(acc[1]), Triangle3DColour(acc[2])},
            Triangle3DColour(acc[3])};
        const uint32_t t = s.texels[i];
        VertexBlend::StepPixel<BlendKernel::Depth32, Mode, Graph, kAlpha, kTrans>(t, t, t >> 24, s.graph[i],
                                                                                  0, shade, out[i], border);
    }
    return out;
}

template <int Mode, bool Graph, Texels T>
void CheckVertexCombo(PixelVectorForm form, std::mt19937& rng, const uint8_t* border) {
    const PixelVectors::VertexSpanFn span = PixelVectors::VertexSpanFor<Mode, Graph, T>(form);
    ASSERT_NE(span, nullptr);
    for (int round = 0; round < 30; ++round) {
        const int count = 1 + int(rng() % 40);
        VertexSpanCase s = MakeVertexSpan(rng, count);
        const std::vector<uint32_t> want = VertexSpanReference<Mode, Graph, T>(s, border);
        const BlendKernel::BlendSetup k =
            BlendKernel::MakeBlendSetup(int(rng() % 256), uint32_t(rng()), border);
        PixelVectors::VertexSpanArgs args = {
            {reinterpret_cast<uint8_t*>(s.dst.data()), s.texels.data(), Graph ? s.graph.data() : nullptr,
             s.mask.data(), count, &k, uint32_t(rng())},
            {},
            {}};
        std::memcpy(args.colour, s.colour, sizeof s.colour);
        std::memcpy(args.colourStep, s.step, sizeof s.step);
        span(args);
        SCOPED_TRACE(::testing::Message() << "mode " << Mode << " graph " << Graph << " class " << int(T)
                                          << ", round " << round << ", count " << count);
        ASSERT_EQ(s.dst, want);
    }
}

template <Texels T, size_t... I>
void CheckVertexClass(PixelVectorForm form, std::mt19937& rng, const uint8_t* border,
                      std::index_sequence<I...>) {
    constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};
    (CheckVertexCombo<kModes[I / 2], I % 2 == 1, T>(form, rng, border), ...);
}

class VertexSpanForms : public ::testing::TestWithParam<PixelVectorForm> {};

TEST_P(VertexSpanForms, MatchesTheScalarBlend) {
    if (!IsPixelVectorFormAvailable(GetParam())) GTEST_SKIP() << "form not available here";
    std::mt19937 rng(20261215);
    uint8_t border[256];
    for (int i = 0; i < 256; ++i) border[i] = i % 5 == 0 ? uint8_t(i % 2 ? 255 : 0) : uint8_t(rng());
    const auto all = std::make_index_sequence<14>();
    CheckVertexClass<Texels::Masked>(GetParam(), rng, border, all);
    CheckVertexClass<Texels::Alpha>(GetParam(), rng, border, all);
    CheckVertexClass<Texels::AlphaTrans>(GetParam(), rng, border, all);
}

// The scalar form has no kernel of its own (the writers then blend pixel by pixel).
INSTANTIATE_TEST_SUITE_P(Forms, VertexSpanForms,
                         ::testing::Values(PixelVectorForm::Sse2, PixelVectorForm::Avx2), VectorFormTestName);

}  // namespace
