// Set-up of the 3D triangles: coverage against a point-by-point statement of
// the centre rules, attribute values at pixel centres against the exact
// planes, the rejects, and triangles that share edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "softrender/triangle3d/triangle3d_setup.h"

namespace {

MemImgVertex P(float x, float y, float z = 0.5f) {
    MemImgVertex v{};
    v.x = x, v.y = y, v.z = z, v.rhw = 1.0f;
    return v;
}

struct Tri {
    MemImgVertex v[3];
};

// Pixel counts of one or more triangles over an area, row-major from the
// area's top-left pixel.
struct Grid {
    Triangle3DArea area;
    std::vector<int> count;
    explicit Grid(Triangle3DArea a)
        : area(a), count(size_t(a.right - a.left) * size_t(a.bottom - a.top), 0) {}
    int& At(int x, int y) {
        return count[size_t(y - area.top) * size_t(area.right - area.left) + (x - area.left)];
    }
    // Adds the triangle; false when the set-up refuses it.
    bool Add(const MemImgVertex v[3]) {
        Triangle3DSetup setup;
        if (!SetupTriangle3D(v, area, false, &setup)) return false;
        ForEachTriangle3DSpan(setup.spans, area, [&](int y, int x, int n) {
            EXPECT_GE(x, area.left);
            EXPECT_LE(x + n, area.right);
            EXPECT_GE(y, area.top);
            EXPECT_LT(y, area.bottom);
            EXPECT_GT(n, 0);
            for (int i = 0; i < n; ++i) ++At(x + i, y);
        });
        return true;
    }
};

// The centre rules, pixel by pixel: 1 drawn, 0 not drawn, -1 too close to an
// edge for fixed point to decide (within eps pixels).
int ExactCovers(const MemImgVertex v[3], int px, int py, double eps) {
    const MemImgVertex* s[3] = {&v[0], &v[1], &v[2]};
    std::sort(s, s + 3, [](const MemImgVertex* a, const MemImgVertex* b) { return a->y < b->y; });
    const double yc = py + 0.5, xc = px + 0.5;
    const double ty = s[0]->y, my = s[1]->y, by = s[2]->y;
    if (std::fabs(yc - ty) < eps || std::fabs(yc - by) < eps) return -1;
    if (!(yc > ty && yc < by)) return 0;
    auto xAt = [&](const MemImgVertex* a, const MemImgVertex* b) {
        return double(a->x) + (yc - a->y) * (double(b->x) - a->x) / (double(b->y) - a->y);
    };
    const double xLong = xAt(s[0], s[2]);
    const double xShort = yc < my ? xAt(s[0], s[1]) : xAt(s[1], s[2]);
    const double xl = std::min(xLong, xShort), xr = std::max(xLong, xShort);
    if (std::fabs(xc - xl) < eps || std::fabs(xc - xr) < eps) return -1;
    return xc > xl && xc <= xr ? 1 : 0;
}

bool ExactRefuses(const MemImgVertex v[3]) {
    const float minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
    const float minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
    const double det = (double(v[1].x) - v[0].x) * (double(v[2].y) - v[0].y) -
                       (double(v[1].y) - v[0].y) * (double(v[2].x) - v[0].x);
    return maxX - minX < 1.1f || maxY - minY < 1.1f || det == 0.0;
}

TEST(Triangle3DSetup, CoverageFollowsTheCentreRulesOnRandomTriangles) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-6.0f, 38.0f);
    int checked = 0, undecided = 0;
    for (int round = 0; round < 3000; ++round) {
        Tri t;
        for (MemImgVertex& p : t.v) {
            p = P(coord(rng), coord(rng));
            // Some vertices on pixel centres or corners, where centres land on edges.
            if (rng() % 3 == 0) p.x = std::round(p.x * 2) / 2, p.y = std::round(p.y * 2) / 2;
        }
        Triangle3DArea area = {0, 0, 32, 32};
        if (rng() % 2) area = {int(rng() % 10), int(rng() % 10), 20 + int(rng() % 12), 20 + int(rng() % 12)};
        Grid grid(area);
        const bool drawn = grid.Add(t.v);
        const bool refused = ExactRefuses(t.v);
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                const int want = refused ? 0 : ExactCovers(t.v, x, y, 2e-3);
                if (want < 0) {
                    ++undecided;
                    continue;
                }
                ++checked;
                ASSERT_EQ(grid.At(x, y), want)
                    << "round " << round << " pixel " << x << ", " << y << " triangle (" << t.v[0].x << ", "
                    << t.v[0].y << ") (" << t.v[1].x << ", " << t.v[1].y << ") (" << t.v[2].x << ", "
                    << t.v[2].y << ")";
            }
        }
        if (!refused && drawn == false) {
            // Refused only when nothing of it lies in the area.
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x) ASSERT_NE(ExactCovers(t.v, x, y, 0.0), 1);
        }
    }
    // Corners on half pixels put many centres on edges; still, few are left
    // undecided.
    EXPECT_LT(undecided * 50, checked);
}

// Signed distances of (x, y) from the four sides of a quadrilateral, turned
// so that inside is positive for a convex one; false when it is not convex.
bool SideDistances(const MemImgVertex q[4], double x, double y, double d[4]) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const MemImgVertex &a = q[i], &b = q[(i + 1) % 4], &c = q[(i + 2) % 4];
        const double cross =
            (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0 || (sign != 0 && s != sign)) return false;
        sign = s;
    }
    for (int i = 0; i < 4; ++i) {
        const MemImgVertex &a = q[i], &b = q[(i + 1) % 4];
        const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        d[i] = sign * ((double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x)) / len;
    }
    return true;
}

TEST(Triangle3DSetup, TrianglesSharingAnEdgeNeitherOverlapNorLeaveAGap) {
    std::mt19937 rng(11);
    int inside = 0, onDiagonal = 0;
    for (int round = 0; round < 3000; ++round) {
        MemImgVertex q[4];
        // Corners on half pixels put centres on the diagonal; corners on row
        // centres start one triangle's side of it a row after the other's.
        const int kind = round % 3;
        for (MemImgVertex& p : q) {
            float x = float(rng() % 640) / 20.0f, y = float(rng() % 640) / 20.0f;
            if (kind == 1) x = std::floor(x) + 0.5f, y = std::floor(y);
            if (kind == 2) x = std::floor(x) + 0.5f * float(rng() % 2), y = std::floor(y) + 0.5f;
            p = P(x, y);
        }
        double d[4];
        if (!SideDistances(q, 0, 0, d)) continue;
        const MemImgVertex first[3] = {q[0], q[1], q[2]}, second[3] = {q[2], q[3], q[0]};
        Grid grid({0, 0, 32, 32});
        grid.Add(first);
        grid.Add(second);
        const bool whole = !ExactRefuses(first) && !ExactRefuses(second);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                ASSERT_LE(grid.At(x, y), 1) << "round " << round << " pixel " << x << ", " << y;
                // A centre inside the quadrilateral, clear of its sides, is
                // drawn once, also where it lies on the diagonal; except on a
                // level diagonal through row centres, which the rows' rule
                // (a centre on a top or bottom vertex's row is not drawn)
                // leaves to neither.
                SideDistances(q, x + 0.5, y + 0.5, d);
                const bool levelDiagonal = q[0].y == q[2].y && float(y + 0.5) == q[0].y;
                if (whole && !levelDiagonal && std::min({d[0], d[1], d[2], d[3]}) > 1e-3) {
                    ASSERT_EQ(grid.At(x, y), 1)
                        << "round " << round << " pixel " << x << ", " << y << " quad (" << q[0].x << ", "
                        << q[0].y << ") (" << q[1].x << ", " << q[1].y << ") (" << q[2].x << ", " << q[2].y
                        << ") (" << q[3].x << ", " << q[3].y << ")";
                    ++inside;
                    if (ExactCovers(first, x, y, 1e-9) < 0 && ExactCovers(second, x, y, 1e-9) < 0)
                        ++onDiagonal;
                }
            }
        }
    }
    EXPECT_GT(inside, 100000);
    EXPECT_GT(onDiagonal, 100);
}

TEST(Triangle3DSetup, CentreRulesOnExactEdges) {
    // Corners on pixel centres: the top and bottom rows and the left edge's
    // centres are not drawn, the right edge's are.
    const MemImgVertex t[3] = {P(0.5f, 0.5f), P(4.5f, 0.5f), P(0.5f, 4.5f)};
    Grid grid({0, 0, 6, 6});
    ASSERT_TRUE(grid.Add(t));
    const int want[6][6] = {{0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0}, {0, 1, 1, 0, 0, 0},
                            {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(grid.At(x, y), want[y][x]) << x << ", " << y;
}

TEST(Triangle3DSetup, AMiddleVertexOnEitherSideGivesMirrorImages) {
    const MemImgVertex right[3] = {P(0, 0), P(8, 4), P(0, 8)};
    const MemImgVertex left[3] = {P(8, 0), P(0, 4), P(8, 8)};
    Grid a({0, 0, 8, 8}), b({0, 0, 8, 8});
    ASSERT_TRUE(a.Add(right));
    ASSERT_TRUE(b.Add(left));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(a.At(x, y), b.At(7 - x, y)) << x << ", " << y;
            EXPECT_EQ(a.At(x, y), ExactCovers(right, x, y, 0.0)) << x << ", " << y;
        }
    }
}

TEST(Triangle3DSetup, AnAreaCutBelowTheMiddleVertexTakesTheLowerEdge) {
    // The first drawn row lies below the middle vertex: its right edge is the
    // lower segment, not the upper one carried on.
    const MemImgVertex t[3] = {P(0, 0), P(20, 5), P(0, 30)};
    Triangle3DArea area = {0, 10, 32, 32};
    Grid grid(area);
    ASSERT_TRUE(grid.Add(t));
    for (int y = 10; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(grid.At(x, y), std::max(0, ExactCovers(t, x, y, 0.0))) << x << ", " << y;
}

TEST(Triangle3DSetup, RejectsAndLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        MemImgVertex v[3];
        bool drawn;
    };
    auto z = [](MemImgVertex v, float depth) { return v.z = depth, v; };
    const Case cases[] = {
        {"narrower than 1.1 though it covers a centre", {P(0.2f, 0.2f), P(1.25f, 0.2f), P(0.2f, 5)}, false},
        {"1.15 wide", {P(0.2f, 0.2f), P(1.35f, 0.2f), P(0.2f, 5)}, true},
        {"lower than 1.1", {P(0, 0.2f), P(9, 1.25f), P(0, 1.25f)}, false},
        {"collinear", {P(0, 0), P(4, 4), P(8, 8)}, false},
        {"all in front of z = 0", {z(P(0, 0), -0.1f), z(P(8, 0), -0.5f), z(P(0, 8), -0.01f)}, false},
        {"all at z = 1 or beyond", {z(P(0, 0), 1.0f), z(P(8, 0), 2.0f), z(P(0, 8), 1.5f)}, false},
        {"partly out of depth", {z(P(0, 0), -1.0f), z(P(8, 0), 2.0f), z(P(0, 8), 0.5f)}, true},
        {"a depth that is not a number", {z(P(0, 0), nan), z(P(8, 0), nan), z(P(0, 8), nan)}, true},
        {"a position that is not a number", {P(nan, 0), P(8, 0), P(0, 8)}, false},
        {"a position beyond 2^24", {P(-3e7f, 0), P(8, 0), P(0, 8)}, false},
        {"right of the area", {P(16.5f, 0), P(20, 0), P(17, 8)}, false},
        {"below the area", {P(0, 16.5f), P(8, 17), P(0, 20)}, false},
        {"left of the area", {P(-9, 0), P(-0.5f, 0), P(-9, 8)}, false},
    };
    for (const Case& c : cases) {
        Grid grid({0, 0, 16, 16});
        grid.Add(c.v);
        const int pixels = int(std::count(grid.count.begin(), grid.count.end(), 1));
        EXPECT_EQ(pixels > 0, c.drawn) << c.name;
    }
}

TEST(Triangle3DSetup, EdgesLeftOfZeroRoundDown) {
    // The right edge stays left of pixel 0's centre: pixel 0 is never drawn.
    const MemImgVertex t[3] = {P(-5, 0), P(0.3f, 0), P(-5, 10)};
    Grid grid({0, 0, 4, 12});
    grid.Add(t);
    EXPECT_EQ(std::count(grid.count.begin(), grid.count.end(), 1), 0);
}

TEST(Triangle3DSetup, FarAwayCornersAndTallAreas) {
    // Corners a million pixels out: the area is wholly inside.
    const MemImgVertex big[3] = {P(-1e6f, -1e6f), P(1e6f, 0), P(0, 1e6f)};
    Grid grid({0, 0, 32, 32});
    ASSERT_TRUE(grid.Add(big));
    EXPECT_EQ(std::count(grid.count.begin(), grid.count.end(), 1), 32 * 32);
    // Rows beyond any fixed table: 6000 rows.
    const MemImgVertex tall[3] = {P(0, -1), P(4, -1), P(0, 7000)};
    Grid rows({0, 0, 4, 6000});
    ASSERT_TRUE(rows.Add(tall));
    EXPECT_EQ(rows.At(0, 5999), 1);
    EXPECT_EQ(rows.At(1, 5999), 0);
    EXPECT_EQ(rows.At(3, 0), 1);
}

// The plane through three values at the vertices, at (x, y).
double PlaneAt(const MemImgVertex v[3], const double f[3], double x, double y) {
    const double det = (double(v[1].x) - v[0].x) * (double(v[2].y) - v[0].y) -
                       (double(v[2].x) - v[0].x) * (double(v[1].y) - v[0].y);
    const double l1 =
        ((x - v[0].x) * (double(v[2].y) - v[0].y) - (double(v[2].x) - v[0].x) * (y - v[0].y)) / det;
    const double l2 =
        ((double(v[1].x) - v[0].x) * (y - v[0].y) - (x - v[0].x) * (double(v[1].y) - v[0].y)) / det;
    return f[0] + l1 * (f[1] - f[0]) + l2 * (f[2] - f[0]);
}

TEST(Triangle3DSetup, AttributesAreSampledAtPixelCentres) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-4.0f, 36.0f), unit(0.0f, 1.0f), rhw(0.2f, 1.0f);
    int samples = 0;
    for (int round = 0; round < 400; ++round) {
        MemImgVertex v[3];
        for (MemImgVertex& p : v) {
            p = P(coord(rng), coord(rng), unit(rng));
            p.rhw = rhw(rng), p.u = unit(rng), p.v = unit(rng);
            p.b = uint8_t(rng()), p.g = uint8_t(rng()), p.r = uint8_t(rng()), p.a = uint8_t(rng());
        }
        const double area2 = std::fabs((double(v[1].x) - v[0].x) * (double(v[2].y) - v[0].y) -
                                       (double(v[2].x) - v[0].x) * (double(v[1].y) - v[0].y));
        if (area2 < 60) continue;  // slivers have gradients too steep for a fixed tolerance
        Triangle3DSetup setup;
        const Triangle3DArea area = {0, 0, 32, 32};
        if (!SetupTriangle3D(v, area, true, &setup)) continue;
        const double z[3] = {v[0].z, v[1].z, v[2].z};
        const double w[3] = {v[0].rhw, v[1].rhw, v[2].rhw};
        const double uw[3] = {v[0].u * v[0].rhw, v[1].u * v[1].rhw, v[2].u * v[2].rhw};
        const double red[3] = {double(v[0].r), double(v[1].r), double(v[2].r)};
        ForEachTriangle3DSpan(setup.spans, area, [&](int y, int x0, int n) {
            for (int x = x0; x < x0 + n; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const Triangle3DPlanes& pl = setup.planes;
                EXPECT_NEAR(int32_t(pl.At(kTri3DZ, x, y)) / 16777216.0, PlaneAt(v, z, cx, cy), 2e-5);
                EXPECT_NEAR(int32_t(pl.At(kTri3DW, x, y)) / 67108864.0, PlaneAt(v, w, cx, cy), 2e-5);
                EXPECT_NEAR(int32_t(pl.At(kTri3DU, x, y)) / 67108864.0, PlaneAt(v, uw, cx, cy), 2e-5);
                EXPECT_NEAR(int32_t(pl.At(kTri3DRed, x, y)) / 16384.0, PlaneAt(v, red, cx, cy), 0.02);
                ++samples;
            }
        });
    }
    EXPECT_GT(samples, 20000);
}

TEST(Triangle3DSetup, TexturePositionsStayRightFarFromTheOrigin) {
    // A small triangle 3000 pixels out with u running 0 to 1 over 16 pixels:
    // u x rhw at the origin is far outside the 2^26 format, yet the values
    // where it is drawn are the plane's.
    MemImgVertex v[3] = {P(3000, 2), P(3016, 2), P(3000, 18)};
    v[1].u = 1.0f;
    v[2].v = 1.0f;
    Triangle3DSetup setup;
    const Triangle3DArea area = {2990, 0, 3030, 24};
    ASSERT_TRUE(SetupTriangle3D(v, area, false, &setup));
    int samples = 0;
    ForEachTriangle3DSpan(setup.spans, area, [&](int y, int x0, int n) {
        for (int x = x0; x < x0 + n; ++x) {
            EXPECT_NEAR(int32_t(setup.planes.At(kTri3DU, x, y)) / 67108864.0, (x + 0.5 - 3000) / 16, 1e-5);
            EXPECT_NEAR(int32_t(setup.planes.At(kTri3DV, x, y)) / 67108864.0, (y + 0.5 - 2) / 16, 1e-5);
            ++samples;
        }
    });
    EXPECT_EQ(samples, 16 * 17 / 2);  // rows of 16 pixels down to 1
}

}  // namespace
