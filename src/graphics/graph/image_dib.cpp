/*
 * Fills a DIB header and its red, green and blue masks from a software image's pixel format, so
 * GDI reads the image's memory as it is laid out.
 */
#include "graphics/graph/image_dib.h"

#include "image/color_format.h"

bool DescribeImageAsDib(const MEMIMG& image, BitfieldsInfo* info) {
    if (!IsMemImgValid(&image)) return false;
    const ColorFormat* format = image.Base->PixelFormat;
    // A 24-bit format gives 3 and is refused below.
    const int bytes = format->ColorBitDepth / 8;
    if (bytes != 2 && bytes != 4) return false;
    *info = BitfieldsInfo{};
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    // Pitch 2560 at 4 bytes per pixel gives a width of 640 pixels.
    info->header.biWidth = image.Base->Pitch / bytes;
    // A negative height puts the image's first row at the top.
    info->header.biHeight = -image.Height;
    info->header.biPlanes = 1;
    info->header.biBitCount = static_cast<WORD>(format->ColorBitDepth);
    info->header.biCompression = BI_BITFIELDS;
    info->masks[0] = format->RedMask;
    info->masks[1] = format->GreenMask;
    info->masks[2] = format->BlueMask;
    return true;
}
