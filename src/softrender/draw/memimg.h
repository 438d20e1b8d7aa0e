// src/softrender/draw/: the software renderer's image (MEMIMG) and its views
// and transfers; unscaled, mirrored and stretched image draws; rectangles,
// lines and circles; and the files that compile every draw loop once per blend
// mode.
//
// MEMIMG: the software renderer's image. A MEMIMG is a view (position, size,
// pixel pointers) on a shared, reference-counted MemImgBase that owns the
// pixel buffer and everything derived from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/kernel/win32.h"

struct ColorFormat;
struct DDPIXELFORMAT;

// Pixel format number of an image.
enum MemImgFormat : int {
    MEMIMG_FORMAT_RGB565 = 0,  // 16-bit R5G6B5; 4 bytes with alpha (alpha in byte 2); 1 with a palette
    MEMIMG_FORMAT_XRGB32 = 1,  // 32-bit X8R8G8B8; byte 3 is alpha when the image has alpha; 1 with a palette
    MEMIMG_FORMAT_MASK8 = 2,   // 8-bit single channel (blend graphs, the mask screen)
    MEMIMG_FORMAT_Z16 = 3,     // 16-bit single channel (the Z buffer)
};

constexpr uint32_t MEMIMG_MAGIC = 0x12345678;

struct MemImgBase {
    int RefCount;       // valid views on this base
    int Width, Height;  // size of the whole image
    int Pitch;          // bytes from one row to the next
    int PitchLog2;      // log2 of Pitch when it is a power of two, else -1
    const ColorFormat* PixelFormat;
    uint32_t TransColor;    // raw pixel value (a palette index for palette images)
    int ImageFormat;        // MemImgFormat
    int UsePalette;         // 1: one index byte per pixel
    int PaletteUsed;        // palette entries in use
    int UseAlpha;           // 1: the pixels carry alpha
    int PremulValid;        // 1: PremulBuffer matches the pixels
    int RunCodeValid;       // 1: RunCode matches the pixels
    int ExternalPixels;     // 1: Pixels belongs to the caller
    uint8_t* Palette;       // 2,048-byte block (palette in the first half) or null
    uint8_t* PaletteCopy;   // Palette + 1,024, or null
    uint8_t* Pixels;        // Pitch * Height bytes
    uint8_t* PremulBuffer;  // Pitch * Height bytes, or null
    uint8_t* RunCode;       // (Width + 5) * Height bytes, or null
};

struct MEMIMG {
    uint32_t Magic;         // MEMIMG_MAGIC while valid, 0 after release
    int Width, Height;      // size of the view
    uint8_t* Pixels;        // the view's top-left pixel in the base's buffer
    uint8_t* PremulPixels;  // the same pixel in the premultiplied buffer, or null
    MemImgBase* Base;
};

// Creates an image into a cleared or released record. pitch -1 picks one;
// externalPixels, when not null, become the pixel buffer with the given pitch.
// Returns 0, or -1 (the record stays invalid and nothing is kept allocated).
int CreateMemImg(MEMIMG* image, int width, int height, int pitch, uint32_t transColor, int format,
                 int usePalette, int useAlpha, int workBuffers, void* externalPixels);
// Makes image a view of *base over the caller's pixels (pixelBytes of them,
// rows at the pitch CreateMemImg would pick), with neither palette nor alpha:
// nothing is allocated, and no release ever frees the base or the pixels,
// which the caller keeps for as long as the view is used. 0, or -1 for what
// CreateMemImg refuses or pixels too few.
int CreateMemImgOnBase(MEMIMG* image, MemImgBase* base, int width, int height, int format, void* pixels,
                       size_t pixelBytes);
// A screen image: format -1 picks 32-bit unless screenColorBits is 16.
int CreateMemImgForScreen(MEMIMG* image, int width, int height, int format, int screenColorBits);
int CreateZBufferMemImg(MEMIMG* image, int width, int height);
// Makes view a view of the rectangle (x, y, width, height) of source; a
// rectangle not inside source leaves view untouched.
void DeriveMemImg(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
// Inline: every draw checks its images, and the check is two compares.
inline int IsMemImgValid(const MEMIMG* image) {
    return image && image->Magic == MEMIMG_MAGIC && image->Base != nullptr ? 1 : 0;
}
// Drops the view; the last view of a base frees it.
void ReleaseMemImg(MEMIMG* image);
const ColorFormat* GetMemImgColorFormat(int format, int useAlpha, int usePalette);
const DDPIXELFORMAT* GetMemImgDDPixelFormat(int format, int useAlpha, int usePalette);

// Bytes per pixel of a base, from its format and flags.
constexpr int MemImgBytesPerPixel(int format, int usePalette, int useAlpha) {
    if (usePalette) return 1;
    switch (format) {
    case MEMIMG_FORMAT_RGB565: return useAlpha ? 4 : 2;
    case MEMIMG_FORMAT_XRGB32: return 4;
    case MEMIMG_FORMAT_MASK8: return 1;
    case MEMIMG_FORMAT_Z16: return 2;
    default: return 0;
    }
}
inline int MemImgBytesPerPixel(const MemImgBase* base) {
    return MemImgBytesPerPixel(base->ImageFormat, base->UsePalette, base->UseAlpha);
}
