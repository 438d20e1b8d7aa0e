// A software screen image described as a DIB for the GDI transfers between it
// and the window.
#pragma once

#include "platform/window/gdi_basic.h"
#include "platform/window/wingdi.h"
#include "softrender/draw/memimg.h"

// A BITMAPINFO with room for the three channel masks.
struct BitfieldsInfo {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

// The image's rows as a top-down bit-field DIB. Its width is the image's
// pitch in pixels, so that the DIB's rows and the image's rows coincide
// whatever padding the image has. False for an invalid image or one that is
// not 16- or 32-bit.
bool DescribeImageAsDib(const MEMIMG& image, BitfieldsInfo* info);

inline const BITMAPINFO* AsBitmapInfo(const BitfieldsInfo& info) {
    return reinterpret_cast<const BITMAPINFO*>(&info);
}
inline BITMAPINFO* AsBitmapInfo(BitfieldsInfo& info) { return reinterpret_cast<BITMAPINFO*>(&info); }
