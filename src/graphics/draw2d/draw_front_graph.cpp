// The graph draw front ends: at a point, stretched, rotated (about the centre
// or a pivot), on a free quadrilateral, mirrored and in parts.
#include <algorithm>
#include <cmath>

#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/draw2d/draw_front_frame.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_standin.h"
#include "graphics/graph/movie_graph_link.h"
#include "graphics/screen/shell_link.h"
#include "system/services/math.h"

namespace {

// The movie surface kind that RefreshMovie treats as an overlay.
constexpr int kOverlayMovie = 1;

// The checks every graph draw starts with. Sets *record and answers 0 to go
// on; 1 when there is nothing to draw (the caller answers 0); -1 for a bad
// call.
int BeginGraphDraw(int graph, const GraphRecord** record) {
    // An empty draw area answers 1 before the graph is looked up, so even an invalid handle then
    // ends with 0.
    if (GetDrawState().AreaEmpty) return 1;
    *record = GetGraphRecord(graph);
    if (!*record) return -1;
    // Coverage is checked only when a blend graph is set.
    if (GetDrawState().BlendGraph != -1 && CheckBlendGraphCovers(*record) != 0) return -1;
    ShellLink().WaitWhileInactive();
    return 0;
}

// Keeps a movie graph's picture current. True when the movie plays as an
// overlay: the caller then moves the overlay instead of drawing.
bool RefreshMovie(const GraphRecord& record) {
    // A graph without a movie answers false without any refresh.
    if (record.MovieHandle == -1) return false;
    UpdateMovieGraphFrame(record.Handle, 0);
    return GetMovieSurfaceKind(record.MovieHandle) == kOverlayMovie;
}

bool IsTexture(const GraphRecord& record) { return record.Format.TextureFlag != 0; }

// The draw's end: the path's result, or 0 for "nothing to draw".
int Finish(int begin) { return begin > 0 ? 0 : -1; }

}  // namespace

int CheckBlendGraphCovers(const GraphRecord* graph) {
    const GraphRecord* blend = GetGraphRecord(GetDrawState().BlendGraph);
    // Answers -1 for a null graph, an invalid blend graph, or a blend graph smaller in either
    // dimension. Example: a 64×64 blend graph with a 64×80 graph gives -1.
    if (!graph || !blend || blend->Width < graph->Width || blend->Height < graph->Height) return -1;
    return 0;
}

// The second argument is not read.
int UpdateMovieGraphFrame(int graph, int) {
    const GraphRecord* record = GetGraphRecord(graph);
    if (!record) return -1;
    if (record->MovieHandle == -1) return 0;
    return RefreshMovieFrame(record->MovieHandle);
}

int DrawMovieGraphOverlay(int graph, int x, int y, int scale, int showFlag) {
    const GraphRecord* record = GetGraphRecord(graph);
    // A graph without a movie answers 0.
    if (!record || record->MovieHandle == -1) return 0;
    return DrawMovieOverlay(x, y, scale, record->MovieHandle, showFlag);
}

int DrawGraphAt(int x, int y, int graph, int transFlag) {
    const GraphRecord* record = nullptr;
    if (const int begin = BeginGraphDraw(graph, &record)) return Finish(begin);
    // For an overlay movie, the overlay is moved to (x, y) at scale 1 and the draw answers -1.
    if (RefreshMovie(*record)) {
        DrawMovieGraphOverlay(graph, x, y, 1, 1);
        return -1;
    }
    // Worked out only when a draw of the software front screen or the box
    // passes need it.
    const auto affected = [&] {
        // Built in int64, so the edges cannot overflow. The box spans the whole graph's Width and
        // Height.
        return RectFrom64(x, y, int64_t{x} + record->Width, int64_t{y} + record->Height);
    };
    const bool direct3D = IsTexture(*record);
    return DrawInFrontEndFrame(direct3D, affected, [&] {
        // Direct3D receives the point both as ints and as floats.
        return direct3D ? G_D3D_DrawGraphAtPoint(x, y, static_cast<float>(x), static_cast<float>(y), record,
                                                 transFlag, 1)
                        : G_2D_BlitGraphRecord(x, y, record, transFlag);
    });
}

namespace {

// The stretched draws after their corners are integers; the Direct3D path
// also takes the corners as floats.
int DrawStretchedCorners(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                         int graph, int transFlag) {
    const GraphRecord* record = nullptr;
    if (const int begin = BeginGraphDraw(graph, &record)) return Finish(begin);
    // The box comes from the ordered corners, so reversed corners still give a positive box.
    const RECT affected = OrderedRect(x1, y1, x2, y2);
    if (RefreshMovie(*record)) {
        // The overlay scale is the integer quotient of the x span over the width, and 0 for a zero
        // width. Example: x1 10, x2 74 and width 32 give 2; reversed corners give a negative
        // scale.
        const int scale = record->Width ? static_cast<int>((int64_t{x2} - x1) / record->Width) : 0;
        DrawMovieGraphOverlay(graph, x1, y1, scale, 1);
        return -1;
    }
    const bool direct3D = IsTexture(*record);
    return DrawInFrontEndFrame(direct3D, affected, [&] {
        return direct3D ? G_D3D_DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, record, transFlag, 0)
                        : G_2D_BlitGraphStretched(x1, y1, x2, y2, record, transFlag);
    });
}

}  // namespace

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transFlag) {
    return DrawStretchedCorners(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                                static_cast<float>(x2), static_cast<float>(y2), graph, transFlag);
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transFlag) {
    // The 2D path gets truncated corners; Direct3D keeps the floats.
    return DrawStretchedCorners(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2), x1, y1, x2,
                                y2, graph, transFlag);
}

int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transFlag, int turnFlag) {
    // The integer form goes through the float form.
    return DrawGraphRotatedF(static_cast<float>(x), static_cast<float>(y), scale, angle, graph, transFlag,
                             turnFlag);
}

int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int transFlag, int turnFlag) {
    const GraphRecord* record = nullptr;
    if (const int begin = BeginGraphDraw(graph, &record)) return Finish(begin);
    // The bounding box of the four corners turned and scaled about the
    // centre, the centre's coordinates truncated first.
    auto affected = [&] {
        const int w = record->Width, h = record->Height;
        const double cx = FloatToInt(x), cy = FloatToInt(y);
        const double c = std::cos(angle), s = std::sin(angle);
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        // An odd size is split with the extra pixel after the centre: w = 5 gives offsets -2 and
        // 3. The box uses double std::cos and std::sin, is built about the origin, and is then
        // shifted by the truncated centre.
        for (const int ox : {-(w / 2), w - w / 2})
            for (const int oy : {-(h / 2), h - h / 2}) {
                const double px = ox * scale * c - oy * scale * s, py = ox * scale * s + oy * scale * c;
                minX = std::min(minX, px), maxX = std::max(maxX, px);
                minY = std::min(minY, py), maxY = std::max(maxY, py);
            }
        return RectFrom64(DoubleToInt(cx + minX), DoubleToInt(cy + minY), DoubleToInt(cx + maxX),
                          DoubleToInt(cy + maxY));
    };
    // The overlay answer is not used here, so a movie graph is drawn like any other.
    RefreshMovie(*record);
    const bool direct3D = IsTexture(*record);
    return DrawInFrontEndFrame(direct3D, affected, [&] {
        return direct3D ? G_D3D_DrawGraphRotated(x, y, scale, angle, record, transFlag, turnFlag)
                        : G_2D_BlitGraphRotated(x, y, scale, angle, record, transFlag, turnFlag);
    });
}

int DrawGraphRotatedAroundPivot(int x, int y, int pivotX, int pivotY, double scale, double angle, int graph,
                                int transFlag, int turnFlag) {
    // Without a turn or a scale, the graph's top-left is the point less the pivot. Example: x 100,
    // pivot 16 gives 84.
    if (angle == 0.0 && scale == 1.0) {
        const int left = static_cast<int>(int64_t{x} - pivotX), top = static_cast<int>(int64_t{y} - pivotY);
        return turnFlag ? DrawGraphMirrored(left, top, graph, transFlag)
                        : DrawGraphAt(left, top, graph, transFlag);
    }
    int w = 0, h = 0;
    GetGraphDimensions(graph, &w, &h);
    // Without a turn, a scale becomes a stretched draw. Example: x 100, pivot 16, scale 2, w 32
    // gives 68..132. turnFlag swaps the x edges, which mirrors.
    if (angle == 0.0) {
        float left = static_cast<float>(x - pivotX * scale), top = static_cast<float>(y - pivotY * scale);
        float right = static_cast<float>(left + w * scale), bottom = static_cast<float>(top + h * scale);
        if (turnFlag) std::swap(left, right);
        return DrawGraphStretchedF(left, top, right, bottom, graph, transFlag);
    }
    // The pivot's offset from the centre, scaled and turned, places the centre.
    const double mx = (w * 0.5 - pivotX) * scale, my = (h * 0.5 - pivotY) * scale;
    float sine = 0, cosine = 0;
    SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    // The centre is the point plus the pivot-to-centre offset turned by the angle. The pivot form
    // then draws as a rotation about that centre.
    const double cx = x + cosine * mx - sine * my, cy = y + cosine * my + sine * mx;
    return DrawGraphRotatedF(static_cast<float>(cx), static_cast<float>(cy), scale, angle, graph, transFlag,
                             turnFlag);
}

int DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                    int transFlag) {
    const GraphRecord* record = nullptr;
    if (const int begin = BeginGraphDraw(graph, &record)) return Finish(begin);
    // Clockwise corners become top-left, top-right, bottom-left, bottom-right.
    const float corners[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
    // The box is of the truncated corners; its right and bottom are the extreme coordinates with
    // no +1.
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int i = 0; i < 4; ++i) {
        const int64_t cx = FloatToInt(corners[2 * i]), cy = FloatToInt(corners[2 * i + 1]);
        minX = std::min(minX, cx), maxX = std::max(maxX, cx);
        minY = std::min(minY, cy), maxY = std::max(maxY, cy);
    }
    const RECT affected = RectFrom64(minX, minY, std::max<int64_t>(maxX, 0), std::max<int64_t>(maxY, 0));
    RefreshMovie(*record);
    const bool direct3D = IsTexture(*record);
    return DrawInFrontEndFrame(direct3D, affected, [&] {
        // Direct3D gets the reordered float corners; the 2D path truncates them.
        return direct3D ? G_D3D_DrawGraphQuad(corners, record, transFlag)
                        : G_2D_BlitGraphQuadF(corners, record, transFlag);
    });
}

int DrawGraphMirrored(int x, int y, int graph, int transFlag) {
    int w = 0, h = 0;
    GetGraphDimensions(graph, &w, &h);
    // The edges are passed reversed: x + w as the first x and x as the second. Example: x 10 and w
    // 32 stretch from 42 to 10, drawing the graph mirrored at the same place.
    return DrawGraphStretched(static_cast<int>(int64_t{x} + w), y, x, static_cast<int>(int64_t{y} + h), graph,
                              transFlag);
}

namespace {

// Narrows the draw area to a destination rectangle for one draw and puts it
// back after, whatever the draw answers. The areas are written as they are:
// the narrowed area is this draw's clip, not a new setting.
class NarrowedDrawArea {
public:
    explicit NarrowedDrawArea(RECT destination)
        : state_(GetDrawState()), area_(state_.DrawArea), areaF_(state_.DrawAreaF) {
        // The destination is clipped to the current area. The float area is built from the clipped
        // integer rectangle.
        ClipRectToRect(&destination, &area_);
        state_.DrawArea = destination;
        state_.DrawAreaF =
            FloatRect{static_cast<float>(destination.left), static_cast<float>(destination.top),
                      static_cast<float>(destination.right), static_cast<float>(destination.bottom)};
    }
    // Restores both the integer and the float areas saved at construction.
    ~NarrowedDrawArea() {
        state_.DrawArea = area_;
        state_.DrawAreaF = areaF_;
    }
    NarrowedDrawArea(const NarrowedDrawArea&) = delete;
    NarrowedDrawArea& operator=(const NarrowedDrawArea&) = delete;

private:
    DrawState& state_;
    RECT area_;
    FloatRect areaF_;
};

}  // namespace

int DrawGraphSubRect(int x, int y, int sourceX, int sourceY, int width, int height, int graph, int transFlag,
                     int mirrorFlag) {
    // The whole graph is drawn at x - sourceX, so the narrowed area shows only the source
    // rectangle. Example: x 100, sourceX 16, width 20 draws at 84, and columns 16..36 appear in
    // 100..120. Early returns still restore the area through the destructor.
    NarrowedDrawArea narrowed(RectFrom64(x, y, int64_t{x} + width, int64_t{y} + height));
    if (mirrorFlag) {
        int w = 0;
        if (GetGraphDimensions(graph, &w, nullptr) != 0) return -1;
        // The mirrored graph's left edge is chosen so that the source span lands reversed in x..x
        // + width. Example: w 64, x 100, sourceX 16, width 20 give a left edge of 72, and source
        // column 35 lands at 100.
        return DrawGraphMirrored(ClampToInt(int64_t{x} + sourceX + width - w),
                                 ClampToInt(int64_t{y} - sourceY), graph, transFlag);
    }
    return DrawGraphAt(ClampToInt(int64_t{x} - sourceX), ClampToInt(int64_t{y} - sourceY), graph, transFlag);
}

int DrawGraphSubRectStretched(int x1, int y1, int x2, int y2, int sourceX, int sourceY, int width, int height,
                              int graph, int transFlag) {
    int w = 0, h = 0;
    if (GetGraphDimensions(graph, &w, &h) != 0) return -1;
    // Without a source extent there is no scale.
    if (width <= 0 || height <= 0) return -1;
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    const RECT dest = OrderedRect(x1, y1, x2, y2);
    NarrowedDrawArea narrowed(dest);
    // Destination pixels per source pixel on each axis.
    const double scaleX = (static_cast<double>(dest.right) - dest.left) / width;
    const double scaleY = (static_cast<double>(dest.bottom) - dest.top) / height;
    // The destination is pushed outward by the scaled parts of the graph that lie before and after
    // the source rectangle. Example: dest 100..140, sourceX 16, width 20, w 64 give scale 2 and
    // corners 68..196. Mirrored, the corners are 172..44, which the stretched draw reverses.
    auto span = [](LONG low, LONG high, int source, int size, double scale, bool mirror, int* a, int* b) {
        const int64_t before = DoubleToInt(source * scale),
                      after = DoubleToInt((size - static_cast<double>(source)) * scale);
        *a = ClampToInt(mirror ? high + before : low - before);
        *b = ClampToInt(mirror ? high - after : low + after);
    };
    int X1, X2, Y1, Y2;
    span(dest.left, dest.right, sourceX, w, scaleX, mirrorX, &X1, &X2);
    span(dest.top, dest.bottom, sourceY, h, scaleY, mirrorY, &Y1, &Y2);
    // The narrowed area keeps the stretched whole graph inside the destination.
    return DrawGraphStretched(X1, Y1, X2, Y2, graph, transFlag);
}

// Skips the area and blend checks of the draws. It waits, flushes Direct3D, and reads back through
// Direct3D for texture graphs and through the 2D path otherwise.
int CopyDrawTargetAreaToGraph(int x1, int y1, int x2, int y2, int graph, int flag) {
    const GraphRecord* record = GetGraphRecord(graph);
    if (!record) return -1;
    ShellLink().WaitWhileInactive();
    G_D3D_FlushAndEndScene();
    return IsTexture(*record) ? G_D3D_GetDrawScreenGraph(x1, y1, x2, y2, record, flag)
                              : G_2D_GetDrawScreenGraph(x1, y1, x2, y2, record);
}
