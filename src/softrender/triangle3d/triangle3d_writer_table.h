// The table of one blend mode's 3D triangle writers, for the mode files that
// instantiate them; nothing else includes this.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "softrender/triangle3d/triangle3d_leaf.h"
#include "softrender/triangle3d/triangle3d_writers.h"

namespace triangle3d_detail {

// Bits of a table index: 0 16-bit, 1 vertex shading, 2 palette, 3 alpha,
// 4 blend graph, 5 white, 6 transparency, 7-8 depth mode. Settings that do
// not apply (alpha of a palette texture, whiteness under vertex shading, the
// unused fourth depth mode) fold onto one writer.
inline constexpr size_t kIndexCount = 512;

constexpr size_t IndexOf(const Triangle3DWriterChoice& c) {
    const bool vertex = c.shading == Triangle3DShading::Vertex;
    return size_t(c.depth16) | size_t(vertex) << 1 | size_t(c.palette) << 2 | size_t(c.alpha) << 3 |
           size_t(c.graph) << 4 | size_t(c.white) << 5 | size_t(c.trans) << 6 | size_t(c.depth) << 7;
}

template <int Mode, size_t I>
constexpr Triangle3DRowFn WriterAt() {
    constexpr bool depth16 = I & 1, vertex = I >> 1 & 1, palette = I >> 2 & 1;
    constexpr bool alpha = (I >> 3 & 1) && !palette, graph = I >> 4 & 1, white = (I >> 5 & 1) || vertex;
    constexpr bool trans = I >> 6 & 1;
    constexpr size_t depthBits = I >> 7 & 3;
    constexpr Triangle3DDepth depth = depthBits == 0   ? Triangle3DDepth::None
                                      : depthBits == 1 ? Triangle3DDepth::Test
                                                       : Triangle3DDepth::TestWrite;
    using D = std::conditional_t<depth16, BlendKernel::Depth16, BlendKernel::Depth32>;
    using Src = DrawLoops::Source<D, palette, alpha>;
    constexpr Triangle3DShading shading = vertex ? Triangle3DShading::Vertex : Triangle3DShading::Bright;
    return &Triangle3DRow<Src, shading, Mode, graph, white, trans, depth>;
}

template <int Mode, size_t... I>
constexpr std::array<Triangle3DRowFn, sizeof...(I)> MakeWriters(std::index_sequence<I...>) {
    return {WriterAt<Mode, I>()...};
}

}  // namespace triangle3d_detail

template <int Mode>
Triangle3DRowFn Triangle3DWriters<Mode>::Select(const Triangle3DWriterChoice& choice) {
    using namespace triangle3d_detail;
    static constexpr std::array<Triangle3DRowFn, kIndexCount> kWriters =
        MakeWriters<Mode>(std::make_index_sequence<kIndexCount>{});
    return kWriters[IndexOf(choice)];
}
