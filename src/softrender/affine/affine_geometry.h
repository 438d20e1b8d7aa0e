// Geometry of the affine drawers: which destination pixels a triangle or a
// rotated image covers, and which source position each of them samples.
//
// Coverage is exact. Pixel (px, py) is sampled at the lattice point (px, py),
// the point a vertex at (x, y) sits on, and a top-left fill rule decides the
// points that lie on an edge: a triangle keeps the points on its left and top
// edges and leaves those on its right and bottom edges to its neighbour, so
// two triangles that share an edge never draw a pixel twice and leave no gap.
// Source positions are 14.18 fixed point (262144 units per texel) in 32-bit
// arithmetic that wraps; every pixel loop bounds-tests them before a read.
#pragma once

#include <cstdint>

// Destination rectangle a draw may touch: left and top inclusive, right and
// bottom exclusive; always inside the destination image.
struct AffineArea {
    int left, top, right, bottom;
};

// The affine triangle handed to the triangle drawer: three corners, each a
// destination pixel (X, Y) and the source texel point (U, V) it shows.
struct MemImgTriangle {
    struct Corner {
        int X, Y, U, V;
    } Corners[3];
};

// A w x h source on four corners (x, y pairs: top-left, top-right,
// bottom-left, bottom-right) as two triangles sharing the top-right and
// bottom-left corners.
inline void SplitQuadIntoTriangles(const int corners[8], int w, int h, MemImgTriangle out[2]) {
    out[0].Corners[0] = {corners[0], corners[1], 0, 0};
    out[0].Corners[1] = {corners[2], corners[3], w, 0};
    out[0].Corners[2] = {corners[4], corners[5], 0, h};
    out[1].Corners[0] = {corners[2], corners[3], w, 0};
    out[1].Corners[1] = {corners[4], corners[5], 0, h};
    out[1].Corners[2] = {corners[6], corners[7], w, h};
}

inline constexpr int kAffineFracBits = 18;
inline constexpr uint32_t kAffineOne = 1u << kAffineFracBits;

// Texel position of a pixel: u(px, py) = refU + (px - refX) * uCol
// + (py - refY) * uRow, the same for v, all modulo 2^32.
struct AffineGradients {
    int refX, refY;
    uint32_t refU, refV;
    uint32_t uCol, vCol, uRow, vRow;

    uint32_t UAt(int px, int py) const {
        return refU + (uint32_t(px) - uint32_t(refX)) * uCol + (uint32_t(py) - uint32_t(refY)) * uRow;
    }
    uint32_t VAt(int px, int py) const {
        return refV + (uint32_t(px) - uint32_t(refX)) * vCol + (uint32_t(py) - uint32_t(refY)) * vRow;
    }
};

// Texel gradients of a triangle, measured from its leftmost corner (the first
// one with the smallest X). The gradients are truncated, so positions are exact
// at that corner and drift from there. Returns false when the corners lie on
// one line (nothing to draw).
bool SetupAffineGradients(const MemImgTriangle& triangle, AffineGradients* out);

// The columns c of [0, count) whose position start + c * step (modulo 2^32)
// lies in [0, limit), as [*first, *end). Exact when the positions along the
// run stay inside the int32 range and limit is at most 2^31; returns false
// otherwise, and the caller tests every pixel.
bool AffineRunInRange(uint32_t start, uint32_t step, int count, uint32_t limit, int* first, int* end);

// An edge from (xa, ya) to (xb, yb), ya < yb, walked one row at a time: its
// x at the current row is exactly q + r / den with 0 <= r < den.
struct AffineEdge {
    int64_t q, r, dq, dr, den;

    void Start(int xa, int ya, int xb, int yb, int y);
    // First lattice column at or right of the edge.
    int64_t Ceil() const { return q + (r != 0); }
    void Step() {
        q += dq;
        r += dr;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
};

// The rows of a triangle inside a draw area, ready to be walked.
struct AffineTriangleRows {
    int yBegin, yEnd;                  // rows to walk, [yBegin, yEnd); empty when equal
    int yMiddle;                       // first row of the lower short edge
    bool longEdgeLeft;                 // the edge from top to bottom corner bounds the left side
    int top[2], middle[2], bottom[2];  // corners as (x, y), ordered by y
};

// False when the triangle covers no row of the area or is degenerate.
bool SetupAffineTriangleRows(const MemImgTriangle& triangle, const AffineArea& area, AffineTriangleRows* out);

// Calls span(y, x, count) for every row of the triangle inside the area, top to
// bottom, with the covered columns x .. x + count - 1 clipped to the area.
template <class SpanFn>
inline void ForEachAffineTriangleSpan(const AffineTriangleRows& rows, const AffineArea& area, SpanFn&& span) {
    if (rows.yBegin >= rows.yEnd) return;
    const int* t = rows.top;
    const int* m = rows.middle;
    const int* b = rows.bottom;
    AffineEdge longEdge, shortEdge;
    longEdge.Start(t[0], t[1], b[0], b[1], rows.yBegin);
    bool upper = rows.yBegin < rows.yMiddle;
    if (upper) {
        shortEdge.Start(t[0], t[1], m[0], m[1], rows.yBegin);
    } else {
        shortEdge.Start(m[0], m[1], b[0], b[1], rows.yBegin);
    }
    for (int y = rows.yBegin; y < rows.yEnd; ++y) {
        if (upper && y == rows.yMiddle) {
            upper = false;
            shortEdge.Start(m[0], m[1], b[0], b[1], y);
        }
        const AffineEdge& leftEdge = rows.longEdgeLeft ? longEdge : shortEdge;
        const AffineEdge& rightEdge = rows.longEdgeLeft ? shortEdge : longEdge;
        int64_t x0 = leftEdge.Ceil();
        int64_t x1 = rightEdge.Ceil();  // exclusive: points on a right edge belong to the neighbour
        if (x0 < area.left) x0 = area.left;
        if (x1 > area.right) x1 = area.right;
        if (x0 < x1) span(y, int(x0), int(x1 - x0));
        longEdge.Step();
        shortEdge.Step();
    }
}

// Set-up of an unmirrored rotated draw: the clipped box of destination pixels
// to visit and the source position of each, stepped per column and per row.
struct AffineRotateBox {
    int left, top, cols, rows;
    uint32_t u0, v0;      // source position of pixel (left, top)
    uint32_t uCol, vCol;  // per column to the right
    uint32_t uRow, vRow;  // per row down
};

// The four corners of a rotated image in 14.18 (top-left, bottom-left,
// bottom-right, top-right of the source, in that order) and the sines and
// cosines of the angle (sa, ca) and of its negation (sm, cm), times 262144.
struct AffineRotateCorners {
    int32_t x[4], y[4];
    int32_t sa, ca, sm, cm;
};

void ComputeAffineRotateCorners(int x, int y, int srcWidth, int srcHeight, float angle, float scale,
                                AffineRotateCorners* out);

// False when nothing is to be drawn: the box misses the area or the image has
// no height (all corners on one row, as at scale 0).
bool SetupAffineRotateBox(int x, int y, int srcWidth, int srcHeight, float scale,
                          const AffineRotateCorners& corners, const AffineArea& area, AffineRotateBox* out);
