// Coverage and texel set-up of the affine drawers, checked on coverage masks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "softrender/affine/affine_geometry.h"
#include "softrender_affine/affine_reference.h"

namespace {

// Read as left, top, right, bottom, with right and bottom exclusive (Cover asserts x + count <=
// right and y < bottom), so this area holds exactly the 64 pixels of Mask's grid.
constexpr AffineArea kArea8 = {0, 0, 8, 8};

// Coverage depends only on the screen positions, so the two texel fields of each corner are left
// at zero.
MemImgTriangle Tri(int x0, int y0, int x1, int y1, int x2, int y2) {
    MemImgTriangle t{};
    t.Corners[0] = {x0, y0, 0, 0};
    t.Corners[1] = {x1, y1, 0, 0};
    t.Corners[2] = {x2, y2, 0, 0};
    return t;
}

// Adds 1 to every covered pixel of a counter grid whose first entry is the
// area's top-left pixel.
void Cover(const MemImgTriangle& t, const AffineArea& area, std::vector<int>& grid) {
    // The grid must hold width × (bottom − top) counters, one per pixel of the area, row by row.
    const int width = area.right - area.left;
    AffineTriangleRows rows;
    // When set-up fails, for example for corners on one line, the grid is left unchanged; the
    // degenerate cases below rely on this to expect an empty mask.
    if (!SetupAffineTriangleRows(t, area, &rows)) return;
    // Each span is row y, first column x and count pixels; the asserts prove that every span is
    // already clipped to the half-open area.
    ForEachAffineTriangleSpan(rows, area, [&](int y, int x, int count) {
        ASSERT_GE(x, area.left);
        ASSERT_LE(x + count, area.right);
        ASSERT_GE(y, area.top);
        ASSERT_LT(y, area.bottom);
        // Example: area {2, 1, 5, 4} has width 3; a span at y = 2, x = 3, count 2 adds to entries
        // (2 − 1) × 3 + (3 − 2) = 4 and 5.
        for (int i = 0; i < count; ++i) ++grid[size_t(y - area.top) * width + (x - area.left) + i];
    });
}

// The covered rows as text: one line per row 0..7, '#' for a covered pixel.
std::string Mask(const MemImgTriangle& t) {
    std::vector<int> grid(64, 0);
    Cover(t, kArea8, grid);
    std::string text;
    for (int y = 0; y < 8; ++y) {
        // Any count above 1 prints as '2', so a pixel drawn twice shows up in the mask instead of
        // passing as covered.
        for (int x = 0; x < 8; ++x) text += grid[y * 8 + x] == 0 ? '.' : grid[y * 8 + x] == 1 ? '#' : '2';
        text += '\n';
    }
    return text;
}

struct CoverageCase {
    const char* name;
    MemImgTriangle triangle;
    const char* rows[5];  // rows 0 to 4; rows 5 to 7 are empty
};

// Each pixel is sampled at its integer point: in the first case (3, 1) lies on the edge x + y = 4,
// which faces right and down, so row 1 stops at column 2 and row 0 excludes the corner (4, 0).
TEST(AffineCoverage, TopLeftFillRule) {
    const CoverageCase cases[] = {
        {"right angle at top left",
         Tri(0, 0, 4, 0, 0, 4),
         {"####....", "###.....", "##......", "#.......", "........"}},
        {"lower half of square",
         Tri(0, 0, 4, 4, 0, 4),
         {"........", "#.......", "##......", "###.....", "........"}},
        {"upper half of square",
         Tri(0, 0, 4, 0, 4, 4),
         {"####....", ".###....", "..##....", "...#....", "........"}},
        {"middle corner on the left",
         Tri(2, 0, 0, 2, 4, 4),
         {"........", ".##.....", "###.....", "..##....", "........"}},
        {"middle corner on the right",
         Tri(2, 0, 4, 2, 0, 4),
         {"........", "..#.....", ".###....", ".#......", "........"}},
        {"one-pixel triangle",
         Tri(0, 0, 1, 0, 0, 1),
         {"#.......", "........", "........", "........", "........"}},
        {"above and left of the area",
         Tri(-1, -1, 3, -1, -1, 3),
         {"##......", "#.......", "........", "........", "........"}},
        {"top corner above the area",
         Tri(0, -2, -4, 2, 4, 4),
         {"##......", "##......", "###.....", "####....", "........"}},
        {"on one line", Tri(0, 0, 1, 1, 2, 2), {"........", "........", "........", "........", "........"}},
        {"two corners equal",
         Tri(0, 0, 0, 0, 3, 5),
         {"........", "........", "........", "........", "........"}},
        {"all on one row",
         Tri(0, 2, 3, 2, 7, 2),
         {"........", "........", "........", "........", "........"}},
    };
    for (const auto& c : cases) {
        std::string expected;
        for (const char* row : c.rows) expected += std::string(row) + "\n";
        expected += "........\n........\n........\n";
        // Every order of the corners covers the same pixels.
        const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (const auto& p : perms) {
            MemImgTriangle t{};
            for (int i = 0; i < 3; ++i) t.Corners[i] = c.triangle.Corners[p[i]];
            EXPECT_EQ(Mask(t), expected) << c.name << " order " << p[0] << p[1] << p[2];
        }
    }
}

TEST(AffineCoverage, AreaClipsEverySide) {
    // Area from (2, 1) to (5, 4), a 3 × 3 block, hence 9 counters; the huge triangle spans it on
    // every side, so each pixel must be counted exactly once.
    const AffineArea area = {2, 1, 5, 4};
    std::vector<int> grid(9, 0);
    Cover(Tri(-10, -10, 20, -10, -10, 20), area, grid);
    for (int v : grid) EXPECT_EQ(v, 1);
    // Wholly outside on each side: nothing.
    for (const auto& t :
         {Tri(-9, 0, -3, 0, -5, 6), Tri(6, 0, 9, 3, 6, 6), Tri(0, -9, 6, -4, 3, -2), Tri(0, 4, 6, 7, 3, 9)}) {
        std::vector<int> g(9, 0);
        Cover(t, area, g);
        for (int v : g) EXPECT_EQ(v, 0);
    }
}

// A fan of triangles around random inner points tiles a polygon: every lattice
// point inside is drawn exactly once, whatever the shared edges' slopes.
TEST(AffineCoverage, SharedEdgesNeverOverlapNorGap) {
    // Fixed seeds make every failing round reproducible.
    std::mt19937 rng(12345);
    // The area runs from −40 to 80 on both axes, 120 pixels wide; corners in −30..60 stay well
    // inside, so clipping cannot hide a gap or overlap.
    const AffineArea area = {-40, -40, 80, 80};
    const int w = 120;
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> coord(-30, 60);
        // A random convex quadrilateral as two triangles, and the same split
        // into four triangles around an inner point.
        int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        // Sorting makes (x0, y0) to (x1, y1) an axis-aligned rectangle; rectangles thinner than 2
        // are skipped so that an inner point strictly between the sides exists.
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        if (x1 - x0 < 2 || y1 - y0 < 2) continue;
        // The inner point is strictly inside, so none of the four fan triangles is degenerate.
        const int cx = std::uniform_int_distribution<int>(x0 + 1, x1 - 1)(rng);
        const int cy = std::uniform_int_distribution<int>(y0 + 1, y1 - 1)(rng);
        const int px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
        std::vector<int> fan(w * w, 0), halves(w * w, 0);  // the area is w x w
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            // Triangle i joins rectangle side i, taken in order around the rectangle, to the inner
            // point, so neighbouring triangles share an edge of arbitrary slope.
            Cover(Tri(px[i], py[i], px[j], py[j], cx, cy), area, fan);
        }
        // The two halves share the diagonal from (x1, y0) to (x0, y1).
        Cover(Tri(x0, y0, x1, y0, x0, y1), area, halves);
        Cover(Tri(x1, y0, x0, y1, x1, y1), area, halves);
        // Adding 40 turns area coordinates into grid indices, since the area's left and top are
        // −40.
        auto shifted = [&](const std::vector<int>& g, int x, int y) { return g[(y + 40) * w + (x + 40)]; };
        for (int y = -40; y < 80; ++y) {
            for (int x = -40; x < 80; ++x) {
                // Only the half-open rectangle is expected: its right and bottom sides are
                // excluded by the fill rule.
                const int expected = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 1 : 0;
                ASSERT_EQ(shifted(fan, x, y), expected) << "fan round " << round << " at " << x << "," << y;
                ASSERT_EQ(shifted(halves, x, y), expected)
                    << "halves round " << round << " at " << x << "," << y;
            }
        }
    }
}

// Arbitrary triangles sharing an edge: no pixel twice.
TEST(AffineCoverage, RandomNeighboursDoNotOverlap) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> coord(-20, 100);
    const AffineArea area = {0, 0, 80, 80};
    for (int round = 0; round < 2000; ++round) {
        const int ax = coord(rng), ay = coord(rng), bx = coord(rng), by = coord(rng);
        const int cx = coord(rng), cy = coord(rng), dx = coord(rng), dy = coord(rng);
        // c and d on opposite sides of the edge a-b.
        const long long sc = 1LL * (bx - ax) * (cy - ay) - 1LL * (by - ay) * (cx - ax);
        const long long sd = 1LL * (bx - ax) * (dy - ay) - 1LL * (by - ay) * (dx - ax);
        // Rounds with c or d on the line, or with both on the same side, are skipped.
        if (sc == 0 || sd == 0 || (sc > 0) == (sd > 0)) continue;
        std::vector<int> grid(80 * 80, 0);
        Cover(Tri(ax, ay, bx, by, cx, cy), area, grid);
        // Listing the shared edge as b, a gives the second triangle the same winding as the first,
        // because d lies on the other side of the edge.
        Cover(Tri(bx, by, ax, ay, dx, dy), area, grid);
        // Only overlap is checked here; gaps are covered by the fan test above.
        for (int v : grid) ASSERT_LE(v, 1) << "round " << round;
    }
}

// The scanline walk against the point-by-point rule, for small triangles and
// for corners anywhere in the int range.
TEST(AffineCoverage, MatchesPointRule) {
    std::mt19937 rng(4242);
    // A 16 × 14 area around the origin.
    const AffineArea area = {-6, -5, 10, 9};
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::uniform_int_distribution<int> small(-9, 12);
    std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 20000; ++round) {
        int v[6];
        for (int& c : v) {
            const int k = pick(rng);
            // One coordinate in four is any int, one in four is exactly INT32_MIN or INT32_MAX,
            // and the other half are small values that land in or near the area.
            c = k == 0 ? any(rng) : k == 1 ? (pick(rng) < 2 ? INT32_MIN : INT32_MAX) : small(rng);
        }
        const MemImgTriangle t = Tri(v[0], v[1], v[2], v[3], v[4], v[5]);
        std::vector<int> grid(size_t(w) * h, 0);
        Cover(t, area, grid);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Exact equality with 1 or 0 also fails a pixel the walk visits twice.
                ASSERT_EQ(grid[size_t(y) * w + x], ReferenceInside(t, x + area.left, y + area.top) ? 1 : 0)
                    << "round " << round << " pixel " << x + area.left << "," << y + area.top;
            }
        }
    }
}

// Texel coordinates equal pixel coordinates, so each gradient step is one texel, 1 << 18 = 262144
// in the drawers' fixed point.
TEST(AffineGradients, IdentityMapping) {
    MemImgTriangle t{};
    t.Corners[0] = {0, 0, 0, 0};
    t.Corners[1] = {4, 0, 4, 0};
    t.Corners[2] = {0, 4, 0, 4};
    AffineGradients g;
    ASSERT_TRUE(SetupAffineGradients(t, &g));
    EXPECT_EQ(g.uCol, 262144u);
    EXPECT_EQ(g.vRow, 262144u);
    EXPECT_EQ(g.uRow, 0u);
    EXPECT_EQ(g.vCol, 0u);
    for (int y = -2; y < 6; ++y) {
        for (int x = -2; x < 6; ++x) {
            // The checks reach negative pixels: UAt(−2, y) must equal uint32_t(−2) << 18, so
            // results wrap modulo 2^32 rather than clamp.
            EXPECT_EQ(g.UAt(x, y), uint32_t(x) << 18);
            EXPECT_EQ(g.VAt(x, y), uint32_t(y) << 18);
        }
    }
    // Corners on one line give no gradients.
    EXPECT_FALSE(SetupAffineGradients(Tri(0, 0, 1, 1, 2, 2), &g));
}

// u falls from 8 to 0 as x goes from 0 to 4, −2 texels per column; v rises from 0 to 8 as y goes
// from 0 to 4, +2 per row.
TEST(AffineGradients, MirroredAndHalved) {
    MemImgTriangle t{};
    t.Corners[0] = {4, 0, 0, 0};
    t.Corners[1] = {0, 0, 8, 0};
    t.Corners[2] = {4, 4, 0, 8};
    AffineGradients g;
    ASSERT_TRUE(SetupAffineGradients(t, &g));
    // The step is read back as signed to see the negative −2 × 262144.
    EXPECT_EQ(int32_t(g.uCol), -2 * 262144);
    EXPECT_EQ(int32_t(g.vRow), 2 * 262144);
    // Exact at the reference corner, the leftmost one: (0, 0) shows texel (8, 0).
    EXPECT_EQ(g.UAt(0, 0), 8u << 18);
    // u = 8 − 2x gives 8 − 6 = 2 at x = 3, and v = 2y gives 4 at y = 2.
    EXPECT_EQ(g.UAt(3, 2), 2u << 18);
    EXPECT_EQ(g.VAt(3, 2), 4u << 18);
}

}  // namespace

namespace {

// The in-range columns of a run against testing every column.
TEST(AffineRunInRange, MatchesEveryColumnTested) {
    std::mt19937 rng(31337);
    int proven = 0;
    for (int round = 0; round < 200000; ++round) {
        // The limit is a whole number of texels, 1 to 40, in the same 1 << 18 units as start and
        // step.
        const uint32_t limit = (1u + rng() % 40) << 18;
        const int count = 1 + int(rng() % 60);
        uint32_t start, step;
        switch (rng() % 3) {
        case 0: start = rng(), step = rng(); break;  // anything
        case 1:
            // Start lies between −10 and 50 texels and the step is under ±2 texels, so runs often
            // cross 0 or the limit; the default case uses whole-texel steps from −3 to 3, zero
            // included.
            start = uint32_t(int(rng() % (60 << 18)) - (10 << 18)),
            step = uint32_t(int(rng() % (1 << 20)) - (1 << 19));
            break;
        default:
            start = uint32_t(int(rng() % (60 << 18)) - (10 << 18)), step = uint32_t(int(rng() % 7) - 3) << 18;
            break;
        }
        int first = -1, end = -1;
        // The function may decline with false; only runs it accepts are checked, and they must
        // form one half-open range [first, end) within [0, count).
        if (!AffineRunInRange(start, step, count, limit, &first, &end)) continue;
        ++proven;
        ASSERT_LE(0, first);
        ASSERT_LE(first, end);
        ASSERT_LE(end, count);
        for (int c = 0; c < count; ++c) {
            // The comparison is unsigned, so a negative start reads as a huge value and lies
            // outside.
            const bool inside = start + uint32_t(c) * step < limit;
            ASSERT_EQ(inside, c >= first && c < end)
                << start << " " << step << " " << count << " " << limit << " c " << c;
        }
    }
    // More than half the rounds must be accepted, so declining cannot pass the test by itself.
    EXPECT_GT(proven, 100000);
    int first, end;
    EXPECT_FALSE(AffineRunInRange(0x7FFFFFF0u, 0x100u, 4, 1u << 20, &first, &end));  // wraps along the run
    EXPECT_FALSE(AffineRunInRange(0, 1, 4, 0x80000001u, &first, &end));              // limit beyond 2^31
}

}  // namespace
