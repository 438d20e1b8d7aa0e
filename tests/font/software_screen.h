// The screen as a started software screen would have it, without starting
// one: software rendering, the mode, and the screen's pixel format (the
// format colour codes are made in and read back from).
#pragma once

#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "softrender/draw/memimg.h"

inline void UseSoftwareScreenMode(int width, int height, int bits) {
    SetUseHardwareRendering(0);
    SetScreenMode(width, height, bits, 60);
    if (bits != 8)
        Screen.ScreenColorFormat =
            *GetMemImgColorFormat(bits == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32, 0, 0);
}
