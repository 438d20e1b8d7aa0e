// Graph draws on the 2D path: unscaled, stretched, rotated, on triangles and
// quadrilaterals, and triangle lists through the 3D triangle rasteriser.
#include <algorithm>
#include <cmath>

#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw2d_target.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/screen/screen_state.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "system/services/math.h"

namespace {

// Answers the surface record of the graph's first piece. Answers null when the graph is null or
// has no pieces. Every draw in this file reads only that first piece.
const Surface2DRecord* GraphPiece(const GraphRecord* graph) {
    return graph && graph->PieceCount >= 1 ? GetSurface2DRecord(graph->PieceHandles[0]) : nullptr;
}

// The piece's own pixels with the origin at 0, 0. Draws that may show any part of the piece use
// this as their source rectangle.
RECT WholePiece(const Surface2DRecord& piece) { return RECT{0, 0, piece.PieceWidth, piece.PieceHeight}; }

// Keeps a rectangle of piece pixels inside the piece.
RECT InsidePiece(RECT rect, const Surface2DRecord& piece) {
    const RECT whole = WholePiece(piece);
    ClipRectToRect(&rect, &whole);
    return rect;
}

// Every image draw here sets useBlendGraph, so the state's blend graph can apply. copyAllowed
// stays false, and only G_2D_BlitGraph turns it on afterwards. In software drawing the empty
// lockRect passed by callers is not read.
Draw2DRequest ImageRequest(const Surface2DRecord* piece, RECT sourceRect, RECT lockRect) {
    Draw2DRequest request;
    request.piece = piece;
    request.sourceRect = sourceRect;
    request.lockRect = lockRect;
    request.useBlendGraph = true;
    return request;
}

// The pixels a draw between these float extremes can touch, one pixel wider
// on every side than their truncation, so that rounding in the renderer can
// never put a pixel outside what the bracket locks.
RECT CoverOf(double minX, double minY, double maxX, double maxY) {
    // Values are clamped to ±3e9 before floor and ceil, so the int64 casts stay in range; a
    // non-finite value spreads the cover to the int limit. Example: minX 10.3 floors to 10, giving
    // left 9; maxX 20.2 ceils to 21, giving right 23, so pixel 22 is still inside the exclusive
    // right edge.
    auto low = [](double v) {
        return std::isfinite(v) ? static_cast<int64_t>(std::floor(std::clamp(v, -3e9, 3e9))) - 1
                                : int64_t{INT_MIN};
    };
    auto high = [](double v) {
        return std::isfinite(v) ? static_cast<int64_t>(std::ceil(std::clamp(v, -3e9, 3e9))) + 2
                                : int64_t{INT_MAX};
    };
    return RectFrom64(low(minX), low(minY), high(maxX), high(maxY));
}

}  // namespace

// Draws only the first piece, at (x, y). It answers 0 whatever happens: a null graph, a graph with
// no pieces and a failed draw all give 0, because G_2D_BlitGraph's result is not returned.
int G_2D_BlitGraphRecord(int x, int y, const GraphRecord* graph, int transFlag) {
    if (graph && graph->PieceCount >= 1) G_2D_BlitGraph(x, y, graph->PieceHandles[0], transFlag);
    return 0;
}

int G_2D_BlitGraph(int x, int y, int piece, int transFlag) {
    const Surface2DRecord* record = GetSurface2DRecord(piece);
    if (!record) return -1;
    // The whole piece is read and nothing is locked. This holds as is for software drawing; the
    // DirectDraw branch below narrows both rectangles.
    Draw2DRequest request = ImageRequest(record, WholePiece(*record), RECT{});
    if (!IsSoftware2DDrawing()) {
        // Only what lands inside the draw area is locked, or copied.
        RECT place = RectFrom64(x, y, int64_t{x} + record->PieceWidth, int64_t{y} + record->PieceHeight);
        const RECT area = GetDrawState().DrawArea;
        ClipRectToRect(&place, &area);
        // An intersection that is empty answers 0 without opening a draw.
        if (place.left == place.right || place.top == place.bottom) return 0;
        request.lockRect = place;
        // The source is the clipped place shifted back by (x, y), so the copied part of the piece
        // matches the pixels that land in the area.
        request.sourceRect = RectFrom64(int64_t{place.left} - x, int64_t{place.top} - y,
                                        int64_t{place.right} - x, int64_t{place.bottom} - y);
        request.copyAllowed = true;
    }
    Opened2DDraw opened;
    if (Open2DDraw(request, &opened) != 0) return -1;
    // When Open2DDraw reports a direct blit, this caller makes the copy itself. BltFast copies
    // from the lock state's source surface to the top-left of its target rectangle. The source
    // rectangle is copied out because BltFast takes a non-const RECT pointer.
    if (opened.directBlit) {
        const Surface2DLockState& lock = Surface2DLock;
        RECT source = lock.SourceRect;
        // transFlag chooses the source colour key. DDBLTFAST_WAIT makes the blit wait while a
        // surface is busy.
        const DWORD key = transFlag ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY;
        lock.TargetSurface->BltFast(static_cast<DWORD>(lock.TargetRect.left),
                                    static_cast<DWORD>(lock.TargetRect.top), lock.SourceSurface, &source,
                                    key | DDBLTFAST_WAIT);
    } else {
        // Otherwise the software renderer draws at (x, y). On a locked target, Open2DDraw has
        // already cut the context's draw area to the lock.
        BlitMemImgAt(opened.context, opened.dest, opened.source, x, y, transFlag);
    }
    // Close2DDraw runs after either branch, so the queued blit is flushed and any source view is
    // released.
    Close2DDraw(&opened);
    return 0;
}

int G_2D_BlitGraphStretched(int x1, int y1, int x2, int y2, const GraphRecord* graph, int transFlag) {
    const Surface2DRecord* piece = GraphPiece(graph);
    if (!piece) return -1;
    const RECT corners = {x1, y1, x2, y2};
    auto draw = [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source) {
        DrawMemImgStretch(context, dest, source, &corners, transFlag);
    };
    // In software the corners go to the renderer unchanged and the whole piece is the source;
    // nothing is locked.
    if (IsSoftware2DDrawing()) return Run2DDraw(ImageRequest(piece, WholePiece(*piece), RECT{}), draw);

    // Reversed corners mean a mirror; OrderedRect gives the sorted box that is used for sizes and
    // clipping.
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    const RECT ordered = OrderedRect(x1, y1, x2, y2);
    const int64_t width = int64_t{ordered.right} - ordered.left,
                  height = int64_t{ordered.bottom} - ordered.top;
    // A zero width or height answers -1 before the divisions below.
    if (width == 0 || height == 0) return -1;
    // Same size and not mirrored: the draw goes through the plain blit, which may become a
    // hardware copy.
    if (width == piece->PieceWidth && height == piece->PieceHeight && !mirrorX && !mirrorY)
        return G_2D_BlitGraphRecord(x1, y1, graph, transFlag);
    // 16.16 steps from destination to source pixels.
    const int64_t stepX = width * 65536 / piece->PieceWidth, stepY = height * 65536 / piece->PieceHeight;
    RECT cut = ordered;
    const RECT area = GetDrawState().DrawArea;
    ClipRectToRect(&cut, &area);
    // Nothing inside the draw area answers -1 here, where G_2D_BlitGraph answers 0.
    if (cut.left == cut.right || cut.top == cut.bottom) return -1;
    auto sourceRange = [](int64_t cutStart, int64_t start, int64_t cutLength, int64_t step, int64_t size,
                          bool mirror, LONG* from, LONG* to) {
        // first is the number of source pixels skipped before the cut starts. last adds the cut's
        // length in source pixels, rounded up. Example: step 131072 with a cut from 10 to 50
        // (start 0) gives first 5 and last 25. Mirrored on a size of 32, that becomes 7..27.
        const int64_t first = cutStart > start ? (cutStart - start) * 65536 / step : 0;
        const int64_t last = first + (cutLength * 65536 + step - 1) / step;
        *from = ClampToInt(mirror ? size - last : first);
        *to = ClampToInt(mirror ? size - first : last);
    };
    RECT source;
    sourceRange(cut.left, ordered.left, int64_t{cut.right} - cut.left, stepX, piece->PieceWidth, mirrorX,
                &source.left, &source.right);
    sourceRange(cut.top, ordered.top, int64_t{cut.bottom} - cut.top, stepY, piece->PieceHeight, mirrorY,
                &source.top, &source.bottom);
    // The source range is clipped to the piece; the lock is the clipped destination.
    return Run2DDraw(ImageRequest(piece, InsidePiece(source, *piece), cut), draw);
}

int G_2D_BlitGraphRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                          int transFlag, int turnFlag) {
    const Surface2DRecord* piece = GraphPiece(graph);
    if (!piece) return -1;
    // The centre is truncated with FloatToInt. Angle and scale are narrowed to float for the
    // renderer.
    const int cx = FloatToInt(x), cy = FloatToInt(y);
    const float angleF = static_cast<float>(angle), scaleF = static_cast<float>(scale);
    auto draw = [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source) {
        DrawMemImgRotate(context, dest, source, cx, cy, angleF, scaleF, transFlag, turnFlag);
    };
    RECT lock = {};
    if (!IsSoftware2DDrawing()) {
        float sine = 0, cosine = 0;
        // The lock is the bounding box of the scaled piece's four corners, turned about the
        // truncated centre with the same float sine and cosine. CoverOf then widens it so renderer
        // rounding stays inside.
        SinCosFloat(angleF, &sine, &cosine);
        const double hw = piece->PieceWidth * scale / 2, hh = piece->PieceHeight * scale / 2;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const double ox : {-hw, hw})
            for (const double oy : {-hh, hh}) {
                const double px = cx + ox * cosine - oy * sine, py = cy + ox * sine + oy * cosine;
                minX = std::min(minX, px), maxX = std::max(maxX, px);
                minY = std::min(minY, py), maxY = std::max(maxY, py);
            }
        lock = CoverOf(minX, minY, maxX, maxY);
    }
    // The source is the whole piece, since any part of it may land inside the lock.
    return Run2DDraw(ImageRequest(piece, WholePiece(*piece), lock), draw);
}

int G_2D_BlitGraphQuadF(const float corners[8], const GraphRecord* graph, int transFlag) {
    int truncated[8];
    // Each corner coordinate is truncated by FloatToInt before the integer quad draw.
    for (int i = 0; i < 8; ++i) truncated[i] = FloatToInt(corners[i]);
    return G_2D_BlitGraphQuad(truncated, graph, transFlag);
}

int G_2D_BlitGraphQuad(const int corners[8], const GraphRecord* graph, int transFlag) {
    // A null graph answers 0. The quad becomes two triangles, sized by the graph's Width and
    // Height. The results of both triangle draws are not checked, so the answer is 0.
    if (!graph) return 0;
    MemImgTriangle triangles[2];
    SplitQuadIntoTriangles(corners, graph->Width, graph->Height, triangles);
    G_2D_BlitGraphTriangle(triangles[0], graph, transFlag, 0);
    G_2D_BlitGraphTriangle(triangles[1], graph, transFlag, 0);
    return 0;
}

int G_2D_BlitGraphTriangle(const MemImgTriangle& triangle, const GraphRecord* graph, int transFlag,
                           uint32_t colour) {
    // A null graph draws a triangle in the flat colour. A graph without a piece answers -1.
    const Surface2DRecord* piece = nullptr;
    if (graph) {
        piece = GraphPiece(graph);
        if (!piece) return -1;
    }
    Draw2DRequest request;
    request.piece = piece;
    request.useBlendGraph = piece != nullptr;
    // colours[0] points at the colour parameter, which lives through the Run2DDraw call. The
    // lambda captures colour by reference, so it draws with whatever value the open leaves there.
    if (!piece) request.colours[0] = &colour;
    if (!IsSoftware2DDrawing()) {
        // The bounds are int64, so the +1 on the exclusive edges below cannot overflow.
        int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
        int64_t minU = INT64_MAX, minV = INT64_MAX, maxU = INT64_MIN, maxV = INT64_MIN;
        for (const MemImgTriangle::Corner& c : triangle.Corners) {
            minX = std::min<int64_t>(minX, c.X), maxX = std::max<int64_t>(maxX, c.X);
            minY = std::min<int64_t>(minY, c.Y), maxY = std::max<int64_t>(maxY, c.Y);
            minU = std::min<int64_t>(minU, c.U), maxU = std::max<int64_t>(maxU, c.U);
            minV = std::min<int64_t>(minV, c.V), maxV = std::max<int64_t>(maxV, c.V);
        }
        // The lock holds every corner pixel: the inclusive maxima plus 1 give exclusive edges.
        request.lockRect = RectFrom64(minX, minY, maxX + 1, maxY + 1);
        // The source is the U, V range of the corners, clipped to the piece.
        if (piece) request.sourceRect = InsidePiece(RectFrom64(minU, minV, maxU + 1, maxV + 1), *piece);
    }
    return Run2DDraw(request, [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source) {
        DrawMemImgTriangle(context, dest, source, &triangle, transFlag, colour);
    });
}

int G_2D_DrawTriangleList(const MemImgVertex* vertices, int triangleCount, const GraphRecord* graph,
                          int transFlag, int flatOption, int depthOption) {
    // A null vertex array or a count of zero or less answers 0. The array is read as 3 ×
    // triangleCount vertices.
    if (!vertices || triangleCount <= 0) return 0;
    const Surface2DRecord* piece = nullptr;
    if (graph) {
        piece = GraphPiece(graph);
        if (!piece) return -1;
    }
    const bool software = IsSoftware2DDrawing();
    // A depth image is used only in software drawing with depthOption 1; otherwise zImage stays
    // null.
    MEMIMG* zImage = software && depthOption == 1 ? ScreenZImageForDepthDraw() : nullptr;
    // Polygons are shaded by their vertex colours on either destination, so
    // software and DirectDraw drawing give the same pixels.
    unsigned flags = transFlag ? TRIANGLE3D_TRANSPARENT : 0;
    // flatOption 1 keeps only the transparency flag. Any other value adds vertex colours and piece
    // depth writes, plus depth writes when the state's ZWrite is set.
    if (flatOption != 1) {
        if (GetDrawState().ZWrite) flags |= TRIANGLE3D_ZWRITE;
        flags |= TRIANGLE3D_PIECE_ZWRITE | TRIANGLE3D_VERTEX_COLOUR;
    }
    Draw2DRequest request;
    request.piece = piece;
    if (!software) {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        // The index is int64, so triangleCount × 3 cannot overflow.
        for (int64_t i = 0; i < int64_t{triangleCount} * 3; ++i) {
            const double vx = vertices[i].x, vy = vertices[i].y;
            minX = std::min(minX, vx), maxX = std::max(maxX, vx);
            minY = std::min(minY, vy), maxY = std::max(maxY, vy);
        }
        // The vertices are floats, so CoverOf widens their box. The whole piece is the source
        // because the UVs are not scanned.
        request.lockRect = CoverOf(minX, minY, maxX, maxY);
        if (piece) request.sourceRect = WholePiece(*piece);
    }
    return Run2DDraw(request, [&](const MemImgDrawContext& context, MEMIMG* dest, const MEMIMG* source) {
        // Triangle k uses vertices 3k, 3k+1 and 3k+2.
        for (int k = 0; k < triangleCount; ++k)
            DrawMemImgTriangle3D(context, dest, zImage, source, &vertices[3 * k], flags);
    });
}
