/*
 * Implements the shared numeric helpers: range-checked float-to-integer conversion, float maths
 * computed in double, 64x64 multiplication and 128/64 division on arrays of 32-bit words, 4x4
 * matrix builders and in-place RECT helpers. Every matrix builder first value-initialises its
 * output to all zeros and then sets elements through At, so element (r, c) is m[4r + c].
 * BuildPerspectiveMatrix reads the screen size only through the query installed by
 * SetScreenSizeQuery, and only when it is given a negative aspect.
 */
#include "system/services/math.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Null until SetScreenSizeQuery installs a query; while it is null, BuildPerspectiveMatrix sees a
// width of 0 and uses an aspect of 1.
ScreenSizeQuery g_ScreenSizeQuery = nullptr;

// Truncation toward zero maps every value strictly between the bounds into the int range:
// -2147483648.9 becomes INT_MIN and 2147483647.9 becomes INT_MAX. INT_MIN is therefore both a real
// result and the refusal value.
int ConvertTruncated(double value) {
    // The comparisons are false for NaN, so it lands in the refusal too.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT_MIN;
    return static_cast<int>(value);
}

// Returns a reference, so the builders can assign to an element directly.
float& At(Matrix4x4* matrix, int row, int column) { return matrix->m[4 * row + column]; }

// Worked example: Cross({1,0,0}, {0,1,0}) = {0,0,1}.
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides each component by the length; for example, {3,0,4} gives {0.6,0,0.8}.
Vector3 Normalised(const Vector3& v) {
    const float length = SqrtFloat(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// 128-bit helpers over two 64-bit halves.
struct U128 {
    // low holds bits 0 to 63 and high holds bits 64 to 127.
    std::uint64_t low;
    std::uint64_t high;
};
bool Less(const U128& a, const U128& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
// Bit 63 of low moves into bit 0 of high.
U128 ShiftLeft1(const U128& a) { return {a.low << 1, (a.high << 1) | (a.low >> 63)}; }
U128 Subtract(const U128& a, const U128& b) {
    // Borrows one from high when low wraps: {0,1} - {1,0} = {0xFFFFFFFFFFFFFFFF,0}.
    return {a.low - b.low, a.high - b.high - (a.low < b.low ? 1u : 0u)};
}
}  // namespace

int FloatToInt(float value) { return ConvertTruncated(static_cast<double>(value)); }
int DoubleToInt(double value) { return ConvertTruncated(value); }

std::int64_t DoubleToInt64(double value) {
    // 2^63 is exact in a double; every double below it converts.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

// Each edge is converted on its own, so one out-of-range edge becomes INT_MIN while the others
// keep their values.
void RectDoubleToInt(double left, double top, double right, double bottom, RECT* out) {
    out->left = DoubleToInt(left);
    out->top = DoubleToInt(top);
    out->right = DoubleToInt(right);
    out->bottom = DoubleToInt(bottom);
}

// The negation is done in unsigned arithmetic, where wrap-around is defined; -5 becomes 0u -
// 0xFFFFFFFB = 5.
int AbsInt(int value) { return value < 0 ? static_cast<int>(0u - static_cast<unsigned>(value)) : value; }

float AbsFloat(float value) { return value < 0.0f ? -value : value; }

float SqrtFloat(float value) { return std::sqrt(value); }

void SinCosFloat(float angle, float* sine, float* cosine) {
    // Both functions are evaluated in double, and each result is rounded to float only when it is
    // stored.
    const double a = angle;
    *sine = static_cast<float>(std::sin(a));
    *cosine = static_cast<float>(std::cos(a));
}

// Schoolbook multiplication in base 2^32. The largest t is (2^32-1)^2 + 2(2^32-1) = 2^64-1, so the
// carry never overflows. For example, {0xFFFFFFFF,0} x {2,0} gives {0xFFFFFFFE,1,0,0}.
void Multiply64To128(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t product[4]) {
    std::uint32_t result[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            const std::uint64_t t = static_cast<std::uint64_t>(a[i]) * b[j] + result[i + j] + carry;
            result[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        result[i + 2] = static_cast<std::uint32_t>(carry);
    }
    // The product is built in a local and copied only at the end, so product may share memory with
    // a or b.
    std::memcpy(product, result, sizeof(result));
}

void Divide128By64(const std::uint32_t dividend[4], const std::uint32_t divisor[2],
                   std::uint32_t quotient[2]) {
    // Reassembles the four words, least significant first, into the two halves.
    U128 remainder = {(static_cast<std::uint64_t>(dividend[1]) << 32) | dividend[0],
                      (static_cast<std::uint64_t>(dividend[3]) << 32) | dividend[2]};
    const U128 d = {(static_cast<std::uint64_t>(divisor[1]) << 32) | divisor[0], 0};
    U128 q = {0, 0};
    if (d.low == 0) {
        quotient[0] = quotient[1] = 0xFFFFFFFFu;
        return;
    }
    // Long division one bit at a time, from the dividend's top bit down; the
    // same quotient as repeatedly subtracting the largest d x 2^(k-1) <= R.
    U128 partial = {0, 0};
    // partial stays below d before each shift. With d below 2^64, partial is always below 2^65 and
    // fits in U128. For example, a dividend of 2^64 divided by 2 gives q = 2^63, stored as the
    // words {0, 0x80000000}.
    for (int bit = 127; bit >= 0; --bit) {
        partial = ShiftLeft1(partial);
        const std::uint64_t word = bit >= 64 ? remainder.high : remainder.low;
        partial.low |= (word >> (bit & 63)) & 1u;
        q = ShiftLeft1(q);
        if (!Less(partial, d)) {
            partial = Subtract(partial, d);
            q.low |= 1u;
        }
    }
    // Only the low 64 bits of q are stored.
    quotient[0] = static_cast<std::uint32_t>(q.low);
    quotient[1] = static_cast<std::uint32_t>(q.low >> 32);
}

int SetIdentityMatrix(Matrix4x4* out) {
    *out = Matrix4x4{};
    for (int i = 0; i < 4; ++i) At(out, i, i) = 1.0f;
    return 0;
}

int MultiplyMatrix(Matrix4x4* out, const Matrix4x4* a, const Matrix4x4* b) {
    Matrix4x4 result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a->m[4 * r + k] * b->m[4 * k + c];
            result.m[4 * r + c] = sum;
        }
    }
    // The product is computed into a local first, so out may be a or b.
    if (out != nullptr) *out = result;
    return 0;
}

void SetScreenSizeQuery(ScreenSizeQuery query) { g_ScreenSizeQuery = query; }

int BuildPerspectiveMatrix(Matrix4x4* out, float fieldOfView, float nearZ, float farZ, float aspect) {
    if (aspect < 0.0f) {
        int width = 0;
        int height = 0;
        // The query's return value is ignored, and a width the query leaves at 0 falls back to an
        // aspect of 1. For a 640 x 480 screen the aspect is 480/640 = 0.75.
        if (g_ScreenSizeQuery) g_ScreenSizeQuery(&width, &height);
        aspect = width != 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    }
    float s = 0.0f;
    float c = 0.0f;
    SinCosFloat(fieldOfView * 0.5f, &s, &c);
    // Rejects near and far planes within 0.01 of each other, and a field of view whose half-angle
    // sine is near 0. In both cases it returns -1 before out is written.
    if (AbsFloat(farZ - nearZ) < 0.01f || AbsFloat(s) < 0.01f) return -1;
    // For a field of view of pi/2, s = c = 0.7071, so cot = 1. With near 1 and far 101, q = 1.01
    // and element (3,2) = -1.01.
    const float cot = c / s;
    const float q = farZ / (farZ - nearZ);
    *out = Matrix4x4{};
    At(out, 0, 0) = aspect * cot;
    At(out, 1, 1) = cot;
    At(out, 2, 2) = q;
    // Copies the view-space z into w, which the later divide by w uses.
    At(out, 2, 3) = 1.0f;
    At(out, 3, 2) = -q * nearZ;
    return 0;
}

int BuildViewportMatrix(Matrix4x4* out, float centreX, float centreY, float width, float height) {
    *out = Matrix4x4{};
    At(out, 0, 0) = width * 0.5f;
    // The negative y scale turns y-up into screen y-down. With width 640 and centreX 320, x = -1
    // maps to 0 and x = 1 maps to 640.
    At(out, 1, 1) = height * -0.5f;
    At(out, 2, 2) = 1.0f;
    At(out, 3, 3) = 1.0f;
    At(out, 3, 0) = centreX;
    At(out, 3, 1) = centreY;
    return 0;
}

int BuildLookAtMatrix(Matrix4x4* out, const Vector3* eye, const Vector3* target, const Vector3* up) {
    const Vector3 d0 = {target->x - eye->x, target->y - eye->y, target->z - eye->z};
    // r0 = up x forward and u0 = forward x right. For an eye at the origin, target {0,0,1} and up
    // {0,1,0}, the axes are {1,0,0}, {0,1,0} and {0,0,1}, which gives the identity.
    const Vector3 r0 = Cross(*up, d0);
    const Vector3 u0 = Cross(d0, r0);
    const Vector3 axes[3] = {Normalised(r0), Normalised(u0), Normalised(d0)};
    *out = Matrix4x4{};
    for (int column = 0; column < 3; ++column) {
        At(out, 0, column) = axes[column].x;
        At(out, 1, column) = axes[column].y;
        At(out, 2, column) = axes[column].z;
        // Row 3 holds minus each axis dotted with the eye, so the eye maps to the origin.
        At(out, 3, column) = -DotProduct3(&axes[column], eye);
    }
    At(out, 3, 3) = 1.0f;
    return 0;
}

float DotProduct3(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

int ClipRectToRect(RECT* rect, const RECT* bounds) {
    // An inverted rect collapses to zero extent at its left and top edges; it is not swapped.
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](LONG& edge, LONG nearEdge, LONG farEdge) {
        if (edge > farEdge) {
            edge = farEdge;
        } else if (edge < nearEdge) {
            edge = nearEdge;
        }
    };
    // Example: {-10,0,50,20} clipped to {0,0,40,40} gives {0,0,40,20}. A rect fully to the right,
    // such as {50,0,60,10}, ends with both left and right at 40, so its width is 0.
    clamp(rect->bottom, bounds->top, bounds->bottom);
    clamp(rect->top, bounds->top, bounds->bottom);
    clamp(rect->right, bounds->left, bounds->right);
    clamp(rect->left, bounds->left, bounds->right);
    return 0;
}

int OrderRectCorners(RECT* rect) {
    // Unlike ClipRectToRect, this swaps the edges and keeps the extent.
    if (rect->right < rect->left) {
        const LONG t = rect->left;
        rect->left = rect->right;
        rect->right = t;
    }
    if (rect->bottom < rect->top) {
        const LONG t = rect->top;
        rect->top = rect->bottom;
        rect->bottom = t;
    }
    return 0;
}

int GetRectExtent(const RECT* rect, int* width, int* height) {
    // Null outputs are skipped. An inverted rect gives a negative width or height.
    if (width != nullptr) *width = rect->right - rect->left;
    if (height != nullptr) *height = rect->bottom - rect->top;
    return 0;
}
