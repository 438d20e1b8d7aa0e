// Which vector instructions the draw loops use: none (the scalar per-pixel
// kernel, which every build has), SSE2 (every x86-64 processor), AVX2
// where the processor and the system have it, or AVX-512: the AVX2 form with
// 512-bit loops for the draws whose 256-bit loops are short of registers and
// instructions (add and subtract of alpha texels). Every form gives the same
// pixels; the widest available one is used unless a test or benchmark picks
// another.
#pragma once

// The vector forms this build has: SSE2 wherever the compiler targets it,
// AVX2 and AVX-512 besides on x86 with a compiler that builds single
// functions for them.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define MORVEL_PIXEL_SSE2 1
#else
#define MORVEL_PIXEL_SSE2 0
#endif
#if MORVEL_PIXEL_SSE2 && (defined(__x86_64__) || defined(__i386__))
#define MORVEL_PIXEL_AVX2 1
#else
#define MORVEL_PIXEL_AVX2 0
#endif
#define MORVEL_PIXEL_AVX512 MORVEL_PIXEL_AVX2

enum class PixelVectorForm : int { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// What draws use now; read once per draw.
PixelVectorForm ActivePixelVectorForm();
// The widest form this build and processor have.
PixelVectorForm BestPixelVectorForm();
bool IsPixelVectorFormAvailable(PixelVectorForm form);
// Makes draws use form from now on (tests and benchmarks run every form in
// turn); false, changing nothing, when it is not available here.
bool SetPixelVectorForm(PixelVectorForm form);
const char* PixelVectorFormName(PixelVectorForm form);
