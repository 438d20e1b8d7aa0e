#include "softrender/triangle3d/triangle3d_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "system/services/math.h"

namespace {

constexpr double kEdgeScale = 262144.0;  // 2^18
constexpr float kMinExtent = 1.1f;       // narrower or lower triangles are not drawn

// Minimum, middle and maximum of three vertices by one key. Each test asks
// whether the first value is not greater than the second, so the order of
// equal (or NaN) keys is fixed.
struct Order {
    const MemImgVertex *min, *mid, *max;
};

template <class Key>
Order Sort3(const MemImgVertex* p, Key key) {
    const MemImgVertex *p0 = &p[0], *p1 = &p[1], *p2 = &p[2];
    if (key(*p0) <= key(*p1)) {
        if (!(key(*p0) <= key(*p2))) return {p2, p0, p1};
        return key(*p2) <= key(*p1) ? Order{p0, p2, p1} : Order{p0, p1, p2};
    }
    if (!(key(*p1) <= key(*p2))) return {p2, p1, p0};
    return key(*p2) <= key(*p0) ? Order{p1, p2, p0} : Order{p1, p0, p2};
}

bool InRange(float c) { return std::fabs(c) <= kTri3DMaxCoordinate; }  // false for NaN

// The plane of one attribute through the corners A, M and B (ordered by x),
// with A's value fa and the differences d1 = f(B) - f(A), d2 = f(M) - f(A).
// Gradients are worked out in double and kept in single precision; the
// origin value wraps modulo 2^32, so that a triangle far from the origin with
// a steep gradient still gets the right values where it is drawn.
struct PlaneFrame {
    double ax, ay, e1x, e1y, e2x, e2y, det;
};

void SetPlane(const PlaneFrame& f, double fa, double d1, double d2, double scale, Triangle3DPlanes* planes,
              int attribute) {
    const float fx = float((d2 * f.e1y - d1 * f.e2y) / f.det);
    const float fy = float((d1 * f.e2x - d2 * f.e1x) / f.det);
    const float f0 = float(fa - f.ax * double(fx) - f.ay * double(fy));
    planes->origin[attribute] = uint32_t(uint64_t(DoubleToInt64(double(f0) * scale)));
    planes->col[attribute] = uint32_t(DoubleToInt(double(fx) * scale));
    planes->row[attribute] = uint32_t(DoubleToInt(double(fy) * scale));
}

float Slope(const MemImgVertex& from, const MemImgVertex& to) { return (to.x - from.x) / (to.y - from.y); }

// An edge starting with the segment from -> to at row centre yc.
Triangle3DEdge StartEdge(const MemImgVertex& from, const MemImgVertex& to, int64_t yc) {
    const float slope = Slope(from, to);
    Triangle3DEdge e;
    e.x = Triangle3DEdgeX(from.x, from.y, slope, yc);
    e.step = Triangle3DEdgeStep(slope);
    e.switchAt = INT64_MAX;
    e.x2 = e.y2 = e.slope2 = 0.0f;
    return e;
}

// The same edge continuing with the segment from -> to below from.
void AddSecondSegment(Triangle3DEdge* e, const MemImgVertex& from, const MemImgVertex& to) {
    e->switchAt = DoubleToInt64(double(from.y) * kEdgeScale);
    e->x2 = from.x;
    e->y2 = from.y;
    e->slope2 = Slope(from, to);
}

}  // namespace

int64_t Triangle3DEdgeX(float startX, float startY, float slope, int64_t yc) {
    const double y = double(yc) / kEdgeScale;
    const float x = float(double(startX) + (y - double(startY)) * double(slope));
    return DoubleToInt64(double(x) * kEdgeScale);
}

int64_t Triangle3DEdgeStep(float slope) { return DoubleToInt64(double(slope) * kEdgeScale); }

bool SetupTriangle3D(const MemImgVertex v[3], const Triangle3DArea& area, bool colours,
                     Triangle3DSetup* out) {
    for (int i = 0; i < 3; ++i) {
        if (!InRange(v[i].x) || !InRange(v[i].y)) return false;
    }
    const Order byX = Sort3(v, [](const MemImgVertex& p) { return p.x; });
    const Order byY = Sort3(v, [](const MemImgVertex& p) { return p.y; });
    const Order byZ = Sort3(v, [](const MemImgVertex& p) { return p.z; });
    const MemImgVertex &A = *byX.min, &M = *byX.mid, &B = *byX.max;
    const MemImgVertex &top = *byY.min, &mid = *byY.mid, &bottom = *byY.max;

    // Rejects, in this order; a z that is not a number passes.
    if (double(B.x) < area.left || double(A.x) >= area.right) return false;
    if (double(bottom.y) < area.top || double(top.y) >= area.bottom) return false;
    if (byZ.max->z < 0.0f || byZ.min->z >= 1.0f) return false;
    if (bottom.y - top.y < kMinExtent || B.x - A.x < kMinExtent) return false;

    // Attribute planes.
    PlaneFrame f;
    f.ax = A.x;
    f.ay = A.y;
    f.e1x = float(B.x - A.x);
    f.e1y = float(B.y - A.y);
    f.e2x = float(M.x - A.x);
    f.e2y = float(M.y - A.y);
    f.det = f.e2x * f.e1y - f.e2y * f.e1x;
    if (f.det == 0.0) return false;
    Triangle3DPlanes& planes = out->planes;
    auto floatPlane = [&](float a, float m, float b, double scale, int attribute) {
        SetPlane(f, a, double(b) - double(a), double(m) - double(a), scale, &planes, attribute);
    };
    constexpr double kPerspectiveScale = 67108864.0;  // 2^26
    floatPlane(A.u * A.rhw, M.u * M.rhw, B.u * B.rhw, kPerspectiveScale, kTri3DU);
    floatPlane(A.v * A.rhw, M.v * M.rhw, B.v * B.rhw, kPerspectiveScale, kTri3DV);
    floatPlane(A.rhw, M.rhw, B.rhw, kPerspectiveScale, kTri3DW);
    floatPlane(A.z, M.z, B.z, 16777216.0, kTri3DZ);
    if (colours) {
        auto colourPlane = [&](uint8_t MemImgVertex::*c, int attribute) {
            SetPlane(f, A.*c, double(int(B.*c) - int(A.*c)), double(int(M.*c) - int(A.*c)), 16384.0, &planes,
                     attribute);
        };
        colourPlane(&MemImgVertex::b, kTri3DBlue);
        colourPlane(&MemImgVertex::g, kTri3DGreen);
        colourPlane(&MemImgVertex::r, kTri3DRed);
        colourPlane(&MemImgVertex::a, kTri3DAlpha);
    } else {
        for (int a = kTri3DBlue; a <= kTri3DAlpha; ++a) planes.origin[a] = planes.col[a] = planes.row[a] = 0;
    }

    // Rows: from the first whose centre lies below the top vertex, while the
    // centre lies above the bottom vertex.
    Triangle3DSpans& s = out->spans;
    const int64_t topFixed = DoubleToInt64(double(top.y) * kEdgeScale);
    const int64_t firstRow = std::max<int64_t>((topFixed + kTri3DEdgeHalf) >> kTri3DEdgeFracBits, area.top);
    s.firstRow = int(firstRow);
    s.firstCentre = firstRow * kTri3DEdgeOne + kTri3DEdgeHalf;
    s.end =
        std::min<int64_t>(DoubleToInt64(double(bottom.y) * kEdgeScale), int64_t{area.bottom} * kTri3DEdgeOne);
    const int64_t yc = s.firstCentre;

    // Edges. A side with the middle vertex on it turns there; the other runs
    // from top to bottom.
    if (top.y == mid.y) {
        const bool topLeft = top.x <= mid.x;
        s.left = StartEdge(topLeft ? top : mid, bottom, yc);
        s.right = StartEdge(topLeft ? mid : top, bottom, yc);
    } else if (mid.y == bottom.y) {
        const bool midLeft = mid.x <= bottom.x;
        s.left = StartEdge(top, midLeft ? mid : bottom, yc);
        s.right = StartEdge(top, midLeft ? bottom : mid, yc);
    } else if (Slope(top, bottom) > Slope(top, mid)) {
        s.left = StartEdge(top, mid, yc);
        AddSecondSegment(&s.left, mid, bottom);
        s.right = StartEdge(top, bottom, yc);
    } else {
        s.left = StartEdge(top, bottom, yc);
        s.right = StartEdge(top, mid, yc);
        AddSecondSegment(&s.right, mid, bottom);
    }
    return true;
}
