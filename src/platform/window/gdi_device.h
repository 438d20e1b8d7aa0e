// Device contexts whose pixels live outside the DIB module: window client
// areas, the screen (the desktop view) and DirectDraw surfaces. The DIB
// transfers describe such a device first and, when its pixels are not simply
// in memory, lock the one rectangle they touch.
#pragma once

#include "platform/window/wingdi.h"

// Size and layout of the device; pixels null means it must be locked.
bool PlatformDescribeDevice(HDC dc, GdiPixelTarget* target);
// Locks a rectangle (device co-ordinates, inside the device); the target's
// pixels point at the rectangle's top-left and its size is the rectangle's.
// With read, the rectangle holds what the device shows. One lock at a time.
bool PlatformLockDevice(HDC dc, const RECT& area, bool read, GdiPixelTarget* pixels);
// With written, what was written is shown; without changed, the writer
// found every pixel of a rectangle locked with read as it was, so an
// unchanged window is not drawn again.
void PlatformUnlockDevice(HDC dc, bool written, bool changed = true);
