// What a window shows: one SDL renderer and one streaming texture per window,
// the size of its client area and in the display's format. The texture holds
// the client area's pixels; writing a rectangle locks just that rectangle,
// and unlocking it shows the picture at once (the renderer scales it onto a
// full-screen window). The desktop view maps desktop co-ordinates onto the
// client areas of this process's windows, which are the only pixels of the
// desktop a program can reach here.
#pragma once

#include <vector>

#include "platform/ddraw/ddraw_internal.h"

namespace platform_ddraw {

class Surface;

// Locks a rectangle of a window's client area (client co-ordinates, inside
// the client area). Only one lock at a time. False when the window cannot be
// shown (no SDL window, empty rectangle).
bool LockWindowPixels(HWND window, const RECT& area, PixelRect* locked);
// Unlocks; with present, shows the picture. Without changed (the writer
// found every pixel as it was) nothing is drawn, unless the window lost what
// it showed.
void UnlockWindowPixels(HWND window, bool present, bool changed = true);
// Makes the window's renderer and texture now, so that the first picture
// does not wait for them; false when the window cannot show anything.
bool PrepareWindowPresenter(HWND window);
// The window system lost what the window showed (exposed, resized): it is
// drawn again at the next present, even of an unchanged picture.
void InvalidateWindowPresenter(std::uintptr_t windowId);
void DestroyWindowPresenter(std::uintptr_t windowId);
// The window's client area on the desktop; false for an unknown window.
bool WindowClientOnDesktop(HWND window, RECT* client);

// Overlays: a surface's picture in front of the desktop, its source
// rectangle shown over a desktop rectangle through a texture of the
// surface's own format. Each window that shows composes the overlays over
// its picture; their pixels are read from the surface every time.
void ShowOverlay(Surface* surface, const RECT& source, const RECT& dest);
void HideOverlay(Surface* surface);
// Shows again the windows an overlay lies over (its picture changed).
void RepresentOverlay(Surface* surface);

// A rectangle of the desktop, locked through the windows under it.
struct DesktopLock {
    RECT area = {};
    HWND clip = nullptr;    // only this window's client area counts (null: every window)
    HWND direct = nullptr;  // the one window locked in place, when the area lies inside it
    std::vector<std::uint8_t> buffer;
    PixelRect rect;
};
// With read, the rectangle starts as the windows show it (black elsewhere).
bool LockDesktopArea(const RECT& area, HWND clip, bool read, DesktopLock* lock);
// Without changed, a written lock held every pixel as it was (see
// UnlockWindowPixels).
void UnlockDesktopArea(DesktopLock* lock, bool written, bool changed = true);
// The layout of desktop pixels (the display's, 8 bits shown as 32).
PixelLayout DesktopLayout();

}  // namespace platform_ddraw
