// Reading pixels back: the window's picture into the software front screen
// before the first front-screen draw after a present, and the opaque-alpha
// fill of copied pixels.
#include <algorithm>
#include <cstring>

#include "graphics/draw2d/draw2d.h"
#include "graphics/graph/image_dib.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "image/color_format.h"

int CaptureFrontBufferToSoftScreen() {
    if (!Screen.GdiOutputMode || !Screen.FrontScreenStale) return 0;
    BitfieldsInfo info;
    if (!DescribeImageAsDib(Screen.FrontImage, &info)) return 0;
    const int width = ScreenWidthOrDefault(), height = ScreenHeightOrDefault();
    HWND window = ShellLink().WindowHandle();
    HDC windowDc = GetDC(window);
    if (!windowDc) return 0;
    // The window's pixels through a bitmap of its own layout, read out in the
    // image's layout. The bitmap is as wide as the image's rows, so the rows
    // land on the image's rows whatever its padding.
    if (HDC memoryDc = CreateCompatibleDC(windowDc)) {
        if (HBITMAP bitmap = CreateCompatibleBitmap(windowDc, info.header.biWidth, height)) {
            HGDIOBJ previous = SelectObject(memoryDc, bitmap);
            BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
            SelectObject(memoryDc, previous);
            GetDIBits(memoryDc, bitmap, 0, static_cast<UINT>(height), Screen.FrontImage.Pixels,
                      AsBitmapInfo(info), DIB_RGB_COLORS);
            DeleteObject(bitmap);
        }
        DeleteDC(memoryDc);
    }
    ReleaseDC(window, windowDc);
    Screen.FrontScreenStale = 0;
    return 0;
}

int SetOpaqueAlphaInRect(const RECT* rect, void* pixels, int pitch, const ColorFormat* format, int alpha) {
    if (!rect || !pixels || !format || format->SpareMask == 0) return 0;
    const int bytes = format->BytesPerPixel;
    if (bytes != 2 && bytes != 4) return 0;
    const int left = std::min(rect->left, rect->right), right = std::max(rect->left, rect->right);
    const int top = std::min(rect->top, rect->bottom), bottom = std::max(rect->top, rect->bottom);
    const uint32_t value = (static_cast<uint32_t>(alpha) << format->SpareShift) & format->SpareMask;
    auto* base = static_cast<uint8_t*>(pixels);
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = base + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(left) * bytes;
        for (int x = left; x < right; ++x, p += bytes) {
            if (bytes == 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v |= value;
                std::memcpy(p, &v, 4);
            } else {
                uint16_t v;
                std::memcpy(&v, p, 2);
                v = static_cast<uint16_t>(v | value);
                std::memcpy(p, &v, 2);
            }
        }
    }
    return 0;
}
