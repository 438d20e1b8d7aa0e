// Set-up of a 3D triangle: the rejects, the attribute planes sampled at pixel
// centres, and the rows and spans of pixels it covers.
//
// Coverage: a row is drawn when its centre lies strictly between the top and
// bottom vertex; within a row a pixel is drawn when its centre lies strictly
// right of the left edge and not right of the right edge. Edges are walked in
// 14.18 fixed point, kept in 64 bits so that no coordinate the set-up accepts
// can wrap.
#pragma once

#include <cstdint>

#include "softrender/triangle3d/triangle3d.h"

// The interpolated attributes, in the order of their planes.
enum Triangle3DAttribute : int {
    kTri3DU,  // u x rhw, 2^26 per unit
    kTri3DV,  // v x rhw, 2^26 per unit
    kTri3DW,  // rhw, 2^26 per unit
    kTri3DZ,  // z, 2^24 per unit
    kTri3DBlue,
    kTri3DGreen,
    kTri3DRed,
    kTri3DAlpha,  // the vertex colour bytes, 2^14 per unit
    kTri3DAttributeCount,
};

inline constexpr int kTri3DEdgeFracBits = 18;
inline constexpr int64_t kTri3DEdgeOne = int64_t{1} << kTri3DEdgeFracBits;
inline constexpr int64_t kTri3DEdgeHalf = kTri3DEdgeOne / 2;

// Attribute planes in fixed point, modulo 2^32: the value at the destination
// origin, the step per pixel to the right and the step per row down.
struct Triangle3DPlanes {
    uint32_t origin[kTri3DAttributeCount];
    uint32_t col[kTri3DAttributeCount];
    uint32_t row[kTri3DAttributeCount];

    // The value at the centre of pixel (x, y).
    uint32_t At(int attribute, int x, int y) const {
        const uint32_t r = origin[attribute] + uint32_t(y) * row[attribute] + Half(row[attribute]);
        return r + uint32_t(x) * col[attribute] + Half(col[attribute]);
    }
    // Half a signed step, truncated toward zero.
    static uint32_t Half(uint32_t step) { return uint32_t(int32_t(step) / 2); }
};

// The draw area: left and top inclusive, right and bottom exclusive, inside
// the destination.
struct Triangle3DArea {
    int left, top, right, bottom;
};

// x of an edge at row centre yc (14.18), from a segment's start point and
// slope: the position is rounded to single precision, then made fixed.
int64_t Triangle3DEdgeX(float startX, float startY, float slope, int64_t yc);
// An edge's step per row.
int64_t Triangle3DEdgeStep(float slope);

// One side of the triangle, walked row by row.
struct Triangle3DEdge {
    int64_t x;             // 14.18 x at the current row centre
    int64_t step;          // per row down
    int64_t switchAt;      // row centre from which the second segment holds; INT64_MAX: no second segment
    float x2, y2, slope2;  // the second segment's start point and slope

    void SwitchIfDue(int64_t yc) {
        if (yc < switchAt) return;
        x = Triangle3DEdgeX(x2, y2, slope2, yc);
        step = Triangle3DEdgeStep(slope2);
        switchAt = INT64_MAX;
    }
};

struct Triangle3DSpans {
    int firstRow;
    int64_t firstCentre;  // 14.18 centre of the first row
    int64_t end;          // rows are drawn while their centre is above this (14.18)
    Triangle3DEdge left, right;
};

struct Triangle3DSetup {
    Triangle3DPlanes planes;
    Triangle3DSpans spans;
};

// Largest |x| or |y| a vertex may have; farther vertices are refused.
inline constexpr float kTri3DMaxCoordinate = 16777216.0f;

// False when nothing is to be drawn: a vertex position that is not finite or
// beyond kTri3DMaxCoordinate, a triangle outside the area or wholly outside
// 0 <= z < 1, lower or narrower than 1.1 pixels, or with its corners on one
// line. colours: set up the colour planes too.
bool SetupTriangle3D(const MemImgVertex vertices[3], const Triangle3DArea& area, bool colours,
                     Triangle3DSetup* out);

// Calls span(y, x, count) for each row of the triangle from the top, with the
// covered pixels x .. x + count - 1 clipped to the area; rows left empty by
// the clipping are not reported.
template <class SpanFn>
void ForEachTriangle3DSpan(const Triangle3DSpans& spans, const Triangle3DArea& area, SpanFn&& span) {
    Triangle3DEdge left = spans.left, right = spans.right;
    int y = spans.firstRow;
    for (int64_t yc = spans.firstCentre; yc < spans.end; yc += kTri3DEdgeOne, ++y) {
        left.SwitchIfDue(yc);
        right.SwitchIfDue(yc);
        // Rounded down, so that pixels left of 0 stay left of 0. The sums wrap
        // rather than overflow on an edge the conversions could not represent.
        int64_t first = int64_t(uint64_t(left.x) + kTri3DEdgeHalf) >> kTri3DEdgeFracBits;
        int64_t last = int64_t(uint64_t(right.x) - kTri3DEdgeHalf) >> kTri3DEdgeFracBits;
        if (first < area.left) first = area.left;
        if (last >= area.right) last = int64_t{area.right} - 1;
        if (first <= last) span(y, int(first), int(last - first + 1));
        // Stepping wraps rather than overflows: only a segment too short to
        // hold a row centre can step that far, and it is never read again.
        left.x = int64_t(uint64_t(left.x) + uint64_t(left.step));
        right.x = int64_t(uint64_t(right.x) + uint64_t(right.step));
    }
}
