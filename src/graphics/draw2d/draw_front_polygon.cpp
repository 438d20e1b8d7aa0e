// The vertex-polygon front end, and wide lines, which are polygons of four
// vertices.
#include <algorithm>
#include <cmath>

#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/draw2d/draw_front_frame.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/movie_graph_link.h"
#include "graphics/screen/shell_link.h"
#include "softrender/kernels/blend_tables.h"
#include "system/services/log.h"
#include "system/services/math.h"
#include "system/services/memory.h"

namespace {

// Triangles a vertex count makes in a kind, or -1 for a count the kind
// refuses. Unknown kinds make none.
int64_t TriangleCount(int count, int kind) {
    if (count < 0) return -1;
    switch (kind) {
    case POLYGON_TRIANGLE_LIST: return count % 3 == 0 ? count / 3 : -1;
    case POLYGON_TRIANGLE_STRIP:
    case POLYGON_TRIANGLE_FAN: return count >= 3 ? count - 2 : -1;
    default: return 0;
    }
}

// The k-th triangle's vertex indices (k from 0).
void TriangleIndices(int kind, int k, int out[3]) {
    if (kind == POLYGON_TRIANGLE_LIST) {
        out[0] = 3 * k, out[1] = 3 * k + 1, out[2] = 3 * k + 2;
        return;
    }
    if (k == 0) {
        out[0] = 0, out[1] = 1, out[2] = 2;
        return;
    }
    const int v = k + 2;  // the vertex that adds this triangle
    if (kind == POLYGON_TRIANGLE_FAN) {
        out[0] = v, out[1] = 0, out[2] = v - 1;
    } else if (v % 2 == 1) {
        out[0] = v, out[1] = v - 1, out[2] = v - 2;
    } else {
        out[0] = v, out[1] = v - 2, out[2] = v - 1;
    }
}

// How the drawing state turns an input vertex into one the rasteriser takes:
// coloured by the draw brightness, its alpha scaled by the blend parameter in
// blending modes, moved by the draw offset. Worked out once per polygon.
class RasterVertexMaker {
public:
    explicit RasterVertexMaker(const DrawState& state) {
        const auto& mul = GetMemImgBlendTables().BlendMulTable;
        const uint32_t bright = state.DrawBright;
        blue_ = mul[bright & 0xFF];
        green_ = mul[(bright >> 8) & 0xFF];
        red_ = mul[(bright >> 16) & 0xFF];
        alpha_ = state.BlendMode != MORVEL_BLEND_NONE ? mul[state.BlendParam & 0xFF] : nullptr;
        dx_ = static_cast<float>(state.DrawOffsetRect.left);
        dy_ = static_cast<float>(state.DrawOffsetRect.top);
    }

    MemImgVertex operator()(const VertexPolygonVertex& in) const {
        MemImgVertex out{};
        out.x = in.x + dx_;
        out.y = in.y + dy_;
        out.z = 0.0f;
        out.rhw = 1.0f;
        out.b = static_cast<uint8_t>(blue_[in.b]);
        out.g = static_cast<uint8_t>(green_[in.g]);
        out.r = static_cast<uint8_t>(red_[in.r]);
        out.a = alpha_ ? static_cast<uint8_t>(alpha_[in.a]) : in.a;
        out.u = in.u;
        out.v = in.v;
        return out;
    }

private:
    const int32_t *blue_, *green_, *red_, *alpha_;  // rows of the blend multiply table
    float dx_, dy_;
};

// The vertices' bounding box widened by one pixel on every side.
RECT PolygonBounds(const VertexPolygonVertex* vertices, int count) {
    if (count <= 0) return RECT{};
    float minX = vertices[0].x, maxX = minX, minY = vertices[0].y, maxY = minY;
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, vertices[i].x), maxX = std::max(maxX, vertices[i].x);
        minY = std::min(minY, vertices[i].y), maxY = std::max(maxY, vertices[i].y);
    }
    return RectFrom64(int64_t{FloatToInt(minX)} - 1, int64_t{FloatToInt(minY)} - 1,
                      int64_t{FloatToInt(maxX)} + 1, int64_t{FloatToInt(maxY)} + 1);
}

// Triangles of a polygon converted without a heap allocation.
constexpr int64_t kLocalPolygonTriangles = 8;

}  // namespace

int DrawVertexPolygon(const VertexPolygonVertex* vertices, int count, int kind, int graph, int transFlag) {
    const DrawState& state = GetDrawState();
    if (state.AreaEmpty) return 0;
    const GraphRecord* record = nullptr;
    if (graph != POLYGON_NO_GRAPH) {
        record = GetGraphRecord(graph);
        if (!record) return -1;
    }
    const bool direct3D = record ? record->Format.TextureFlag != 0 : PrimitivesUseDirect3D();
    ShellLink().WaitWhileInactive();
    if (record && record->MovieHandle != -1) UpdateMovieGraphFrame(graph, 0);

    const int64_t triangles = TriangleCount(count, kind);
    if (triangles < 0 || (count > 0 && !vertices)) return -1;
    if (triangles == 0) return 0;
    // The quads and short strips most callers draw fit on the stack; only a
    // longer list is taken from the heap.
    MemImgVertex local[kLocalPolygonTriangles * 3];
    MemImgVertex* list = local;
    if (triangles > kLocalPolygonTriangles) {
        const auto bytes = static_cast<size_t>(triangles) * 3 * sizeof(MemImgVertex);
        list = static_cast<MemImgVertex*>(TrackedAlloc(bytes));
        if (!list) return WriteLog("ポリゴン頂点バッファの確保に失敗しました in DrawVertexPolygon\n");
    }
    const RasterVertexMaker toRaster(state);
    for (int k = 0; k < triangles; ++k) {
        int index[3];
        TriangleIndices(kind, k, index);
        for (int c = 0; c < 3; ++c) list[3 * k + c] = toRaster(vertices[index[c]]);
    }
    const int triangleCount = static_cast<int>(triangles);
    const auto affected = [&] { return PolygonBounds(vertices, count); };
    const int result = DrawInFrontEndFrame(direct3D, affected, [&] {
        return direct3D ? G_D3D_DrawGraphPolygon(list, triangleCount, record, transFlag ? 1 : 0, 0, 0)
                        : G_2D_DrawTriangleList(list, triangleCount, record, transFlag, 0, 0);
    });
    if (list != local) TrackedFree(list);
    return result;
}

int DrawWideLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    if (thickness < 1) thickness = 1;
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction, and no area to fill.
    if (length == 0.0) return 0;
    const double half = thickness / 2.0;
    const double nx = dy / length * half, ny = -dx / length * half;
    int r = 0, g = 0, b = 0;
    RGBFromColorValue(colour, &r, &g, &b);
    auto vertex = [&](double x, double y) {
        return VertexPolygonVertex{
            static_cast<float>(x),   static_cast<float>(y),   0.0f, 0.0f, static_cast<uint8_t>(b),
            static_cast<uint8_t>(g), static_cast<uint8_t>(r), 255};
    };
    const VertexPolygonVertex strip[4] = {vertex(x1 + nx, y1 + ny), vertex(x2 + nx, y2 + ny),
                                          vertex(x1 - nx, y1 - ny), vertex(x2 - nx, y2 - ny)};
    DrawVertexPolygon(strip, 4, POLYGON_TRIANGLE_STRIP, POLYGON_NO_GRAPH, 0);
    return 0;
}
