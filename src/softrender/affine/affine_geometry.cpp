/*
 * Computes, ahead of each affine draw, the numbers the walkers step through: exact per-row edge
 * positions, a triangle's texel gradients and clipped rows, a rotated image's corners and
 * inverse-mapped pixel box, and the part of a run whose source positions stay inside the source.
 * SetupAffineRotateBox reads the corners that ComputeAffineRotateCorners fills, so that call comes
 * first. Values meant to wrap are computed as uint32_t and reinterpreted as signed, and exact
 * products that could pass 64 bits use 128-bit integers.
 */
#include "softrender/affine/affine_geometry.h"

#include <algorithm>

#include "system/services/math.h"

namespace {

using Wide = __int128;

// Reinterprets a wrapped 32-bit result as signed, so 0xFFFFFFFF reads as -1.
int32_t WrapToInt(uint32_t value) { return int32_t(value); }

// Floor division for a positive divisor.
Wide FloorDiv(Wide num, Wide den, Wide* rem) {
    Wide q = num / den;
    Wide r = num % den;
    // Division truncates toward zero, so a negative remainder means the quotient is one too high:
    // -7 / 2 gives q -3, r -1, corrected to q -4, r 1.
    if (r < 0) {
        r += den;
        q -= 1;
    }
    *rem = r;
    return q;
}

}  // namespace

// Requires ya < yb, so den is positive. The floor quotient and remainder of num / den give x at
// row y exactly; e.g. edge (0, 0)-(3, 2) at y 1 has num 3, q 1, r 1 (x 1.5), dq 1, dr 1, and one
// Step gives q 3, r 0.
void AffineEdge::Start(int xa, int ya, int xb, int yb, int y) {
    den = int64_t(yb) - ya;
    const int64_t dx = int64_t(xb) - xa;
    Wide rem;
    const Wide num = Wide(xa) * den + Wide(int64_t(y) - ya) * dx;
    q = int64_t(FloorDiv(num, den, &rem));
    r = int64_t(rem);
    dq = int64_t(FloorDiv(dx, den, &rem));
    dr = int64_t(rem);
}

bool SetupAffineGradients(const MemImgTriangle& triangle, AffineGradients* out) {
    // Reference corner: the first with the smallest X, found by the same
    // exchange sort the other orders use, so ties keep the given order.
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 2; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (triangle.Corners[order[i]].X > triangle.Corners[order[j]].X) std::swap(order[i], order[j]);
        }
    }
    const auto& r = triangle.Corners[order[0]];
    const auto& p = triangle.Corners[order[1]];
    const auto& q = triangle.Corners[order[2]];
    // Whole-unit differences in 32-bit arithmetic that wraps.
    auto diff = [](int a, int b) { return uint32_t(a) - uint32_t(b); };
    // Corners p and q relative to r; u = refU + uCol * dx + uRow * dy is solved from these two
    // pairs by Cramer's rule over the determinant d.
    const uint32_t dxP = diff(p.X, r.X), dyP = diff(p.Y, r.Y), duP = diff(p.U, r.U), dvP = diff(p.V, r.V);
    const uint32_t dxQ = diff(q.X, r.X), dyQ = diff(q.Y, r.Y), duQ = diff(q.U, r.U), dvQ = diff(q.V, r.V);
    const int32_t d = WrapToInt(dyP * dxQ - dyQ * dxP);
    if (d == 0) return false;
    // Each gradient is scaled to 14.18 before the division; e.g. r (0, 0, u 0, v 0), p (0, 2, 0,
    // 4), q (4, 0, 8, 0) give d 8, uCol and vRow 2 * 262144, uRow and vCol 0.
    auto gradient = [d](uint32_t numerator) {
        return uint32_t(DoubleToInt(double(WrapToInt(numerator)) * 262144.0 / double(d)));
    };
    out->uCol = gradient(dyP * duQ - dyQ * duP);
    out->uRow = gradient(duP * dxQ - duQ * dxP);
    out->vCol = gradient(dyP * dvQ - dyQ * dvP);
    out->vRow = gradient(dvP * dxQ - dvQ * dxP);
    out->refX = r.X;
    out->refY = r.Y;
    out->refU = uint32_t(r.U) << kAffineFracBits;
    out->refV = uint32_t(r.V) << kAffineFracBits;
    return true;
}

bool SetupAffineTriangleRows(const MemImgTriangle& triangle, const AffineArea& area,
                             AffineTriangleRows* out) {
    const MemImgTriangle::Corner* c[3] = {&triangle.Corners[0], &triangle.Corners[1], &triangle.Corners[2]};
    for (int i = 0; i < 2; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (c[i]->Y > c[j]->Y) std::swap(c[i], c[j]);
        }
    }
    const auto& t = *c[0];
    const auto& m = *c[1];
    const auto& b = *c[2];
    // Which side of the long edge (top to bottom) the middle corner lies on;
    // zero means the three corners are on one line.
    const Wide cross =
        Wide(int64_t(m.X) - t.X) * (int64_t(b.Y) - t.Y) - Wide(int64_t(m.Y) - t.Y) * (int64_t(b.X) - t.X);
    // This also rejects a zero-height triangle, whose equal Y make both products zero. E.g. t (0,
    // 0), m (2, 2), b (0, 4) give cross 8, so the long edge at x 0 is the left side.
    if (cross == 0) return false;
    out->longEdgeLeft = cross > 0;
    out->top[0] = t.X, out->top[1] = t.Y;
    out->middle[0] = m.X, out->middle[1] = m.Y;
    out->bottom[0] = b.X, out->bottom[1] = b.Y;
    out->yMiddle = m.Y;
    // Rows whose lattice points can lie inside: from the top corner's row down
    // to the row above the bottom corner (that row's points are on a bottom edge).
    out->yBegin = std::max(t.Y, area.top);
    out->yEnd = std::min(b.Y, area.bottom);
    return out->yBegin < out->yEnd && area.left < area.right;
}

void ComputeAffineRotateCorners(int x, int y, int srcWidth, int srcHeight, float angle, float scale,
                                AffineRotateCorners* out) {
    float sinM, cosM, sinA, cosA;
    SinCosFloat(-angle, &sinM, &cosM);
    SinCosFloat(angle, &sinA, &cosA);
    out->sm = FloatToInt(sinM * 262144.0f);
    out->cm = FloatToInt(cosM * 262144.0f);
    out->sa = FloatToInt(sinA * 262144.0f);
    out->ca = FloatToInt(cosA * 262144.0f);
    const int32_t sa = out->sa, ca = out->ca;
    const uint32_t cx = uint32_t(x) << kAffineFracBits;
    const uint32_t cy = uint32_t(y) << kAffineFracBits;
    const float hw = float(srcWidth) * scale * 0.5f;
    const float hh = float(srcHeight) * scale * 0.5f;
    // Each corner is the centre plus the half extents (±hw, ±hh) turned by the angle; e.g. a 10 x
    // 6 source at angle 0 and scale 1 puts corner 0 at (x - 5, y - 3) in whole pixels.
    const float a = float(ca) * hw;
    const float bb = float(sa) * hw;
    const float e = float(ca) * hh;
    const float f = float(sa) * hh;
    auto at = [](uint32_t centre, float offset) { return WrapToInt(centre + uint32_t(FloatToInt(offset))); };
    out->x[0] = at(cx, f - a), out->y[0] = at(cy, -e - bb);
    out->x[1] = at(cx, -a - f), out->y[1] = at(cy, e - bb);
    out->x[2] = at(cx, a - f), out->y[2] = at(cy, e + bb);
    out->x[3] = at(cx, a + f), out->y[3] = at(cy, bb - e);
}

bool SetupAffineRotateBox(int x, int y, int srcWidth, int srcHeight, float scale,
                          const AffineRotateCorners& corners, const AffineArea& area, AffineRotateBox* out) {
    const int32_t* cxs = corners.x;
    const int32_t* cys = corners.y;
    if (cys[0] == cys[1] && cys[1] == cys[2] && cys[2] == cys[3]) return false;  // no height
    const int32_t minX = *std::min_element(cxs, cxs + 4), maxX = *std::max_element(cxs, cxs + 4);
    const int32_t minY = *std::min_element(cys, cys + 4), maxY = *std::max_element(cys, cys + 4);
    // Whole pixels by floor, so the box moves evenly across the left and top edges.
    RECT box = {(minX >> kAffineFracBits) - 2, (minY >> kAffineFracBits) - 2, (maxX >> kAffineFracBits) + 4,
                (maxY >> kAffineFracBits) + 4};
    const RECT bounds = {area.left, area.top, area.right, area.bottom};
    ClipRectToRect(&box, &bounds);
    if (box.left == box.right || box.top == box.bottom) return false;

    const uint32_t sm = uint32_t(corners.sm), cm = uint32_t(corners.cm);
    const int32_t ca = corners.ca;
    const float inv = 1.0f / scale;

    // Inverse mapping of pixel (px, py): 32-bit integer rotation, then one
    // single-precision scaling, truncated; the centre maps to (W/2, H/2).
    const uint32_t halfW = uint32_t(srcWidth >> 1) << kAffineFracBits;
    const uint32_t halfH = uint32_t(srcHeight >> 1) << kAffineFracBits;
    // Turns the pixel's offset from the centre back by the angle (cm and sm belong to -angle),
    // divides by scale and adds the source centre, so pixel (x, y) maps to (halfW, halfH).
    auto sourceU = [&](int px, int py) {
        const uint32_t dx = uint32_t(px) - uint32_t(x), dy = uint32_t(py) - uint32_t(y);
        return uint32_t(FloatToInt(float(WrapToInt(dx * cm - dy * sm)) * inv)) + halfW;
    };
    auto sourceV = [&](int px, int py) {
        const uint32_t dx = uint32_t(px) - uint32_t(x), dy = uint32_t(py) - uint32_t(y);
        return uint32_t(FloatToInt(float(WrapToInt(dy * cm + dx * sm)) * inv)) + halfH;
    };
    out->left = box.left;
    out->top = box.top;
    out->cols = box.right - box.left;
    out->rows = box.bottom - box.top;
    out->u0 = sourceU(box.left, box.top);
    out->v0 = sourceV(box.left, box.top);
    // Row steps are the mean change from the top row to box.bottom, one past the last row,
    // truncated by signed division; e.g. a change of 4 * 262144 over 4 rows gives 262144.
    out->uRow = uint32_t(WrapToInt(sourceU(box.left, box.bottom) - out->u0) / out->rows);
    out->vRow = uint32_t(WrapToInt(sourceV(box.left, box.bottom) - out->v0) / out->rows);
    // One pixel right adds cm to the rotated u and sm to v, so the column steps are those over
    // scale; the u step takes ca, the cosine of the angle itself.
    out->uCol = uint32_t(FloatToInt(float(ca) * inv));
    out->vCol = uint32_t(FloatToInt(float(WrapToInt(sm)) * inv));
    return true;
}

// Solves 0 <= start + step * c < limit for c, per sign of step; e.g. start -5, step 2, limit 10,
// count 10 gives [3, 8), where c 3 lands on 1 and c 7 on 9.
bool AffineRunInRange(uint32_t start, uint32_t step, int count, uint32_t limit, int* first, int* end) {
    if (count <= 0 || limit > 0x80000000u) return false;
    const int64_t s0 = int32_t(start), st = int32_t(step);
    const int64_t last = s0 + st * (count - 1);
    if (last < INT32_MIN || last > INT32_MAX) return false;  // would wrap along the run
    const int64_t lim = limit;
    auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int64_t lo = 0, hi = count;
    if (st > 0) {
        lo = std::max(lo, -floorDiv(s0, st));  // ceil(-s0 / st)
        hi = std::min(hi, floorDiv(lim - 1 - s0, st) + 1);
    } else if (st < 0) {
        // For a negative step the upper bound gives the first column and zero gives the end; e.g.
        // start 9, step -2, limit 10 gives [0, 5).
        lo = std::max(lo, floorDiv(s0 - lim, -st) + 1);
        hi = std::min(hi, floorDiv(s0, -st) + 1);
    } else if (s0 < 0 || s0 >= lim) {
        hi = 0;
    }
    lo = std::min<int64_t>(lo, count);
    *first = int(lo);
    *end = int(std::clamp<int64_t>(hi, lo, count));
    return true;
}
