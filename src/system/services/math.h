// Small numeric helpers shared by the engine: checked float-to-int
// conversion, float maths, exact 64x64 multiplication and 128/64 division,
// 4x4 matrices (row-major, row vectors, translation in row 3) and integer
// rectangles {left, top, right, bottom} with right and bottom one past the
// last pixel.
#pragma once

#include <cstdint>

#include "platform/kernel/win32.h"

struct Matrix4x4 {
    float m[16];  // element (row r, column c) is m[4 * r + c]
};

struct Vector3 {
    float x;
    float y;
    float z;
};

// Truncation toward zero whatever the rounding mode; a value outside the int
// range, an infinity or a NaN gives INT_MIN (-2147483648), never a trap.
int FloatToInt(float value);
int DoubleToInt(double value);
// The same for 64-bit integers: out of range, infinity and NaN give INT64_MIN.
std::int64_t DoubleToInt64(double value);
void RectDoubleToInt(double left, double top, double right, double bottom, RECT* out);

// The absolute value; INT_MIN stays INT_MIN (wrap-around, no overflow).
int AbsInt(int value);
float AbsFloat(float value);
float SqrtFloat(float value);
void SinCosFloat(float angle, float* sine, float* cosine);

// Unsigned numbers as 32-bit words, least significant first.
void Multiply64To128(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t product[4]);
// quotient = low 64 bits of dividend / divisor, shift and subtract. The
// divisor must not be 0 (a zero divisor gives an all-ones quotient).
void Divide128By64(const std::uint32_t dividend[4], const std::uint32_t divisor[2],
                   std::uint32_t quotient[2]);

int SetIdentityMatrix(Matrix4x4* out);
// out = a x b; out may be a or b; a null out stores nothing.
int MultiplyMatrix(Matrix4x4* out, const Matrix4x4* a, const Matrix4x4* b);
// Where the perspective helper reads the current screen size (the shell
// installs the graphics core's query at start-up); null: none is known.
using ScreenSizeQuery = int (*)(int* width, int* height);
void SetScreenSizeQuery(ScreenSizeQuery query);
// Left-handed perspective; an aspect below 0 means screen height / width of
// the current screen mode (1 while no screen size is known). -1 on degenerate
// input.
int BuildPerspectiveMatrix(Matrix4x4* out, float fieldOfView, float nearZ, float farZ, float aspect);
int BuildViewportMatrix(Matrix4x4* out, float centreX, float centreY, float width, float height);
int BuildLookAtMatrix(Matrix4x4* out, const Vector3* eye, const Vector3* target, const Vector3* up);
float DotProduct3(const Vector3* a, const Vector3* b);

// Clips rect to bounds in place: first made non-inverted, then every edge
// clamped into the bounds. Nothing left gives zero width or height.
int ClipRectToRect(RECT* rect, const RECT* bounds);
int OrderRectCorners(RECT* rect);
int GetRectExtent(const RECT* rect, int* width, int* height);
