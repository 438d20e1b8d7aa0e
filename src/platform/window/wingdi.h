// Device-independent bitmaps: DIB sections, memory device contexts and the
// DIB transfers, implemented in memory. Window device contexts belong to the
// window side of the layer, which lets these transfers reach its pixels
// through SetGdiDeviceTargetResolver.
#pragma once

#include "platform/kernel/win32.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows stored top row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The header followed by its colour table (or, for BI_BITFIELDS, three masks);
// callers allocate room for as many entries as the header needs.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Sections of 1, 4, 8, 16, 24 or 32 bits, BI_RGB or (16 and 32 bits)
// BI_BITFIELDS; rows are padded to 4 bytes and the memory is zeroed.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// A bitmap in the device's own pixel layout (top row first), zeroed; null for
// a device the layer cannot describe or a size below 1.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// A bitmap answers its BITMAP record (bmHeight is the row count).
int GetObjectA(HGDIOBJ object, int size, void* out);

// Uncompressed DIB rows (1 to 32 bits, BI_RGB or BI_BITFIELDS) drawn into the
// device context's pixels with conversion; the source origin (xSrc, ySrc) is
// the DIB's lower-left corner for bottom-up rows, its upper-left for
// top-down ones. Returns the scan lines set, 0 on failure.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Scaled transfer (nearest pixel). The source rectangle's origin counts from
// the picture's lower-left corner, also for top-down rows. Extents of
// opposite signs mirror; a negative extent covers x + w + 1 to x. Only
// SRCCOPY is supported.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
// Copies a rectangle between device contexts (memory, window, screen or
// DirectDraw surface), converting layouts. Only SRCCOPY is supported.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop);
// Transfers finish before they return; there is nothing to flush.
BOOL GdiFlush();
// Reads a DIB section's rows in the caller's format; with null bits it fills
// the header (and colour table) of the bitmap instead.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// Pixels that a device context other than a memory one draws into. Windows,
// the screen and DirectDraw surfaces are the layer's own devices; a resolver
// installed here (tests) replaces them.
struct GdiPixelTarget {
    void* pixels;  // top row first
    int width;
    int height;
    int pitch;
    int bitsPerPixel;  // 16 or 32
    DWORD redMask, greenMask, blueMask;
};
using GdiDeviceTargetResolver = BOOL (*)(HDC dc, GdiPixelTarget* target);
void SetGdiDeviceTargetResolver(GdiDeviceTargetResolver resolver);
