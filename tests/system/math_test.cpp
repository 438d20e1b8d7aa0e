/*
 * Checks the numeric helpers. Float-to-integer conversions truncate toward zero and turn
 * out-of-range, infinite and NaN values into the minimum integer. It also covers small scalar
 * functions and a 64-by-64 to 128-bit multiply and 128-by-64 divide on arrays of 32-bit words. The
 * matrix builders and product are checked, with rows in consecutive elements and translation in
 * m[12] to m[14], and so are the rectangle helpers.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>

#include "system/services/math.h"

TEST(FloatToInt, TruncatesAndRefusesOutOfRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int expected;
    };
    // 2147483647.9 truncates into range as INT_MAX, while 2147483648.0 is out of range and gives
    // INT_MIN. -2147483648.9 truncates to INT_MIN, which is also the in-range minimum.
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {-0.5, 0},
        {2147483647.0, INT_MAX},
        {2147483647.9, INT_MAX},
        {2147483648.0, INT_MIN},
        {-2147483648.0, INT_MIN},
        {-2147483648.9, INT_MIN},
        {-2147483649.0, INT_MIN},
        {1e300, INT_MIN},
        {inf, INT_MIN},
        {-inf, INT_MIN},
        {nan, INT_MIN},
    };
    // The rounding mode is saved, and each conversion runs under three modes so no result can come
    // from rounding. The mode is restored afterwards.
    const int savedRounding = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD}) {
        std::fesetround(mode);
        for (const Case& c : cases) {
            EXPECT_EQ(DoubleToInt(c.value), c.expected) << c.value;
        }
        const float inff = std::numeric_limits<float>::infinity();
        EXPECT_EQ(FloatToInt(2.9f), 2);
        EXPECT_EQ(FloatToInt(-2.9f), -2);
        EXPECT_EQ(FloatToInt(2147483520.0f), 2147483520);  // largest float below 2^31
        EXPECT_EQ(FloatToInt(2147483648.0f), INT_MIN);
        EXPECT_EQ(FloatToInt(-2147483648.0f), INT_MIN);
        EXPECT_EQ(FloatToInt(3e9f), INT_MIN);
        EXPECT_EQ(FloatToInt(inff), INT_MIN);
        EXPECT_EQ(FloatToInt(-inff), INT_MIN);
        EXPECT_EQ(FloatToInt(std::numeric_limits<float>::quiet_NaN()), INT_MIN);
    }
    std::fesetround(savedRounding);
    EXPECT_EQ(DoubleToInt64(-2.9), -2);
    // 1e15 + 0.5 is exact in a double and truncates to 1e15.
    EXPECT_EQ(DoubleToInt64(1e15 + 0.5), 1000000000000000);
    EXPECT_EQ(DoubleToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(9223372036854774784.0), 9223372036854774784);  // largest double below 2^63
    EXPECT_EQ(DoubleToInt64(9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(std::numeric_limits<double>::infinity()), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(std::numeric_limits<double>::quiet_NaN()), INT64_MIN);
    RECT r;
    // Each corner converts on its own; 1e20 is out of range, so only the right edge becomes
    // INT_MIN.
    RectDoubleToInt(1.9, -1.9, 1e20, 5.5, &r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, -1);
    EXPECT_EQ(r.right, INT_MIN);
    EXPECT_EQ(r.bottom, 5);
}

TEST(SmallMath, AbsSqrtSinCos) {
    EXPECT_EQ(AbsInt(-5), 5);
    // INT_MIN has no positive counterpart in 32 bits and comes back unchanged.
    EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
    EXPECT_EQ(AbsFloat(-1.5f), 1.5f);
    EXPECT_EQ(AbsFloat(2.0f), 2.0f);
    EXPECT_EQ(SqrtFloat(16.0f), 4.0f);
    float s = 0.0f;
    float c = 0.0f;
    SinCosFloat(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    SinCosFloat(1.5707964f, &s, &c);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_NEAR(c, 0.0f, 1e-7f);
}

TEST(WideArithmetic, MultiplyAndDivide) {
    // Words are least significant first: index 0 holds the low 32 bits.
    const std::uint32_t max[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t product[4];
    Multiply64To128(max, max, product);
    // 2^128 - 2^65 + 1
    EXPECT_EQ(product[0], 1u);
    EXPECT_EQ(product[1], 0u);
    EXPECT_EQ(product[2], 0xFFFFFFFEu);
    EXPECT_EQ(product[3], 0xFFFFFFFFu);
    std::uint32_t quotient[2];
    Divide128By64(product, max, quotient);
    // (2^64 - 1)^2 divided by 2^64 - 1 gives 2^64 - 1 back, filling both quotient words.
    EXPECT_EQ(quotient[0], 0xFFFFFFFFu);
    EXPECT_EQ(quotient[1], 0xFFFFFFFFu);

    struct Case {
        std::uint64_t a, b, d, q;
    };
    // Each row computes a * b / d. 2^63 * 10^6 needs more than 64 bits before dividing by 10^7
    // leaves 922337203685477580, and 7 * 1 / 8 truncates to 0.
    const Case cases[] = {
        {3579545, 1000000, 3579545, 1000000},
        {1ull << 63, 1000000, 10000000, 922337203685477580ull},
        {12345, 1000000, 1, 12345000000ull},
        {7, 1, 8, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t a[2] = {static_cast<std::uint32_t>(c.a), static_cast<std::uint32_t>(c.a >> 32)};
        const std::uint32_t b[2] = {static_cast<std::uint32_t>(c.b), static_cast<std::uint32_t>(c.b >> 32)};
        const std::uint32_t d[2] = {static_cast<std::uint32_t>(c.d), static_cast<std::uint32_t>(c.d >> 32)};
        Multiply64To128(a, b, product);
        Divide128By64(product, d, quotient);
        EXPECT_EQ((static_cast<std::uint64_t>(quotient[1]) << 32) | quotient[0], c.q);
    }
}

TEST(Matrices, PerspectiveViewportLookAtMultiply) {
    Matrix4x4 m;
    // A far plane only 0.005 beyond the near plane is refused with -1, and so is a zero field of
    // view.
    EXPECT_EQ(BuildPerspectiveMatrix(&m, 1.0f, 1.0f, 1.005f, 1.0f), -1);
    EXPECT_EQ(BuildPerspectiveMatrix(&m, 0.0f, 1.0f, 100.0f, 1.0f), -1);
    // A 90-degree view puts cot(45 degrees) = 1 in m[0] and m[5]. m[10] matches far / (far - near)
    // = 101 / 100, and m[14] matches -near * far / (far - near).
    ASSERT_EQ(BuildPerspectiveMatrix(&m, 3.14159265f / 2, 1.0f, 101.0f, 1.0f), 0);
    EXPECT_NEAR(m.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[10], 1.01f);
    EXPECT_FLOAT_EQ(m.m[14], -1.01f);
    EXPECT_EQ(m.m[11], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    // A negative aspect reads the screen size through the installed query;
    // without one it is square.
    ASSERT_EQ(BuildPerspectiveMatrix(&m, 3.14159265f / 2, 1.0f, 101.0f, -1.0f), 0);
    EXPECT_NEAR(m.m[0], 1.0f, 1e-6f);
    SetScreenSizeQuery([](int* width, int* height) {
        *width = 640;
        *height = 480;
        return 0;
    });
    ASSERT_EQ(BuildPerspectiveMatrix(&m, 3.14159265f / 2, 1.0f, 101.0f, -1.0f), 0);
    // A 640 by 480 screen gives an aspect of 4/3, and m[0] becomes 1 divided by it.
    EXPECT_NEAR(m.m[0], 0.75f, 1e-6f);
    SetScreenSizeQuery(nullptr);

    BuildViewportMatrix(&m, 320.0f, 240.0f, 640.0f, 480.0f);
    // Half the width goes in m[0] and minus half the height in m[5], so y grows downward on
    // screen; the offset goes in the last row.
    const float viewport[16] = {320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], viewport[i]) << i;

    const Vector3 eye = {0, 0, -10};
    const Vector3 target = {0, 0, 0};
    const Vector3 up = {0, 1, 0};
    BuildLookAtMatrix(&m, &eye, &target, &up);
    // An eye 10 units behind the origin on z with up along y gives no rotation and a translation
    // of +10 in z.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    // Adding 0.0f turns a negative zero into a positive one before the comparison.
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i] + 0.0f, view[i]) << i;

    Matrix4x4 a;
    Matrix4x4 b;
    for (int i = 0; i < 16; ++i) {
        a.m[i] = static_cast<float>(i + 1);
        b.m[i] = static_cast<float>((i * 7) % 5 - 2);
    }
    Matrix4x4 separate;
    MultiplyMatrix(&separate, &a, &b);
    Matrix4x4 inPlace = a;
    // An output that aliases the first input must give the same product as a separate output.
    MultiplyMatrix(&inPlace, &inPlace, &b);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace.m[i], separate.m[i]);
    // m[0] is row 0 of a times column 0 of b, which sits at indices 0, 4, 8 and 12.
    EXPECT_EQ(separate.m[0], 1 * b.m[0] + 2 * b.m[4] + 3 * b.m[8] + 4 * b.m[12]);
    Matrix4x4 identity;
    SetIdentityMatrix(&identity);
    MultiplyMatrix(&separate, &a, &identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(separate.m[i], a.m[i]);
    // A null output is accepted, and the call returns 0.
    EXPECT_EQ(MultiplyMatrix(nullptr, &a, &b), 0);
    const Vector3 x = {1, 2, 3};
    EXPECT_EQ(DotProduct3(&x, &x), 14.0f);
}

TEST(Rectangles, ClipOrderExtent) {
    const RECT screen = {0, 0, 640, 480};
    struct Case {
        RECT in;
        RECT out;
    };
    // Each edge is clamped into the screen. A rectangle wholly outside collapses onto the nearest
    // edge, and one with right before left has right raised to left.
    const Case cases[] = {
        {{-10, -10, 50, 50}, {0, 0, 50, 50}}, {{700, 10, 800, 20}, {640, 10, 640, 20}},
        {{50, 50, 10, 10}, {50, 50, 50, 50}}, {{100, 100, 200, 200}, {100, 100, 200, 200}},
        {{-50, -50, -10, -10}, {0, 0, 0, 0}}, {{10, 500, 20, 600}, {10, 480, 20, 480}},
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        EXPECT_EQ(ClipRectToRect(&r, &screen), 0);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    RECT r = {50, 60, 10, 20};
    OrderRectCorners(&r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 60);
    int w = 0;
    int h = 0;
    GetRectExtent(&r, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 40);
    // Null outputs are allowed, and the call still returns 0.
    EXPECT_EQ(GetRectExtent(&r, nullptr, nullptr), 0);
}
