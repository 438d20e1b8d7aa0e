// Window presentation through SDL: a renderer without vertical sync (the
// engine paces itself against the simulated raster) and a streaming texture
// of the client area, recreated when the client size or the display format
// changes.
#include "platform/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/window_internal.h"

namespace platform_ddraw {

namespace {

// Per-window SDL state, one entry per window record id. `window` is the SDL window the renderer
// was created for, so a different SDL window under the same id forces a rebuild. `width`, `height`
// and `layout` describe the texture held now. `presents` counts calls to Show and is read back by
// PlatformWindowPresentCount.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    PixelLayout layout;
    int presents = 0;
};

// Entries are created on demand by the operator[] in Ready and removed only by
// DestroyWindowPresenter, so a failed Ready still leaves an entry behind.
std::map<std::uintptr_t, Presenter> g_Presenters;

struct WindowInfo {
    std::uintptr_t id = 0;
    SDL_Window* sdl = nullptr;
    RECT client = {};
};

// Copies the id, the SDL window and the client rectangle out of the window record while the world
// mutex is held, so callers work on a snapshot after the lock is gone. Answers false for a handle
// with no record or no SDL window.
bool Describe(HWND window, WindowInfo* info) {
    std::lock_guard lock(platform_window::World().mutex);
    platform_window::WindowRecord* record = platform_window::FindRecord(window);
    if (!record || !record->sdl) return false;
    info->id = record->id;
    info->sdl = record->sdl;
    info->client = platform_window::ClientScreenRect(*record);
    return true;
}

Uint32 SdlFormatOf(const PixelLayout& layout) {
    // 16-bit layouts are told apart by the green mask alone. 0x03E0 (five bits starting at bit 5)
    // selects 555; any other green mask selects 565. Every other depth maps to RGB888. Ready
    // compares layouts only through this mapping.
    if (layout.bits == 16) return layout.green == 0x03E0 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
    return SDL_PIXELFORMAT_RGB888;
}

void DropTexture(Presenter& p) {
    // Leaving the pointer null is what makes Ready create a new texture on its next call.
    if (p.texture) SDL_DestroyTexture(p.texture);
    p.texture = nullptr;
}

void DropPresenter(Presenter& p) {
    // The texture belongs to the renderer, so it is destroyed first.
    DropTexture(p);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    p.renderer = nullptr;
}

// Offscreen and dummy displays (tests) draw with SDL's software renderer
// into a window surface of plain memory, so every pixel is computed the same
// way on every machine and no OpenGL stands behind it.
Uint32 RendererFlags() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        // Set ahead of the SDL_CreateRenderer call in Ready, which is where the hint is read.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return SDL_RENDERER_SOFTWARE;
    }
    // Zero lets SDL choose its renderer; Ready falls back to the software renderer if that choice
    // fails.
    return 0;
}

// Brings the presenter up to date with the window's SDL window, client size and display depth,
// creating only the missing pieces. Returns null when the renderer or the texture cannot be made.
Presenter* Ready(const WindowInfo& info) {
    Presenter& p = g_Presenters[info.id];
    // A window recreated under the same id invalidates both the renderer and the texture.
    if (p.window != info.sdl) {
        DropPresenter(p);
        p.window = info.sdl;
    }
    if (!p.renderer) {
        p.renderer = SDL_CreateRenderer(info.sdl, -1, RendererFlags());
        if (!p.renderer) p.renderer = SDL_CreateRenderer(info.sdl, -1, SDL_RENDERER_SOFTWARE);
        if (!p.renderer) return nullptr;
    }
    // Empty client areas are clamped so that SDL_CreateTexture always gets a valid size. For
    // example, a 0 x 0 client area gets a 1 x 1 texture.
    int width = std::max<int>(info.client.right - info.client.left, 1);
    int height = std::max<int>(info.client.bottom - info.client.top, 1);
    PixelLayout layout = PresentationLayout(CurrentDisplay().bits);
    // The texture survives while its size and SDL format stay the same. A display switch from 16
    // to 32 bits changes RGB565 to RGB888 and rebuilds the texture.
    if (p.texture && (p.width != width || p.height != height || SdlFormatOf(p.layout) != SdlFormatOf(layout)))
        DropTexture(p);
    if (!p.texture) {
        p.texture =
            SDL_CreateTexture(p.renderer, SdlFormatOf(layout), SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!p.texture) return nullptr;
        // Nearest scaling keeps pixels sharp when Show stretches the texture over a larger output.
        SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeNearest);
        p.width = width;
        p.height = height;
        p.layout = layout;
        // A new client area starts black.
        void* pixels = nullptr;
        int pitch = 0;
        // Rows are cleared one at a time because the pitch can be wider than width times bytes per
        // pixel. If the lock fails, the new texture is kept without being cleared.
        if (SDL_LockTexture(p.texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < height; ++y)
                std::memset(static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * pitch, 0,
                            static_cast<std::size_t>(width) * (layout.bits / 8));
            SDL_UnlockTexture(p.texture);
        }
    }
    return &p;
}

void Show(Presenter& p) {
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(p.renderer, &outWidth, &outHeight);
    // Scaling is needed whenever the renderer's output differs from the texture. For example, a
    // 640 x 480 texture on a 1920 x 1080 output is scaled, with bars at the sides.
    bool scaled = outWidth != p.width || outHeight != p.height;
    // A full-screen window shows the client area scaled, with black bars
    // where the aspect ratios differ.
    SDL_RenderSetLogicalSize(p.renderer, scaled ? p.width : 0, scaled ? p.height : 0);
    if (scaled) {
        SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
        // The clear is needed only when scaled; an unscaled copy covers the whole output.
        SDL_RenderClear(p.renderer);
    }
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
    SDL_RenderPresent(p.renderer);
    ++p.presents;
}

// Only one window texture can be locked at a time. LockWindowPixels sets this handle, and only
// UnlockWindowPixels for the same handle clears it.
HWND g_LockedWindow = nullptr;

}  // namespace

// Answers the client rectangle in desktop coordinates, taken from the window record.
bool WindowClientOnDesktop(HWND window, RECT* client) {
    WindowInfo info;
    if (!Describe(window, &info)) return false;
    *client = info.client;
    return true;
}

// The area is given in client coordinates and is clipped to the texture. The returned pixels start
// at the clipped area's top-left. It fails while another window is locked, when the clipped area
// is empty, or when SDL cannot lock.
bool LockWindowPixels(HWND window, const RECT& area, PixelRect* locked) {
    WindowInfo info;
    if (g_LockedWindow || !Describe(window, &info)) return false;
    Presenter* p = Ready(info);
    if (!p) return false;
    RECT r = {std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, p->width),
              std::min<LONG>(area.bottom, p->height)};
    // Example: the area {-10,-10,50,50} on a 640 x 480 texture becomes {0,0,50,50}, so the locked
    // width is 50.
    if (r.left >= r.right || r.top >= r.bottom) return false;
    SDL_Rect rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(p->texture, &rect, &pixels, &pitch) != 0) return false;
    locked->pixels = static_cast<std::uint8_t*>(pixels);
    locked->pitch = pitch;
    locked->width = rect.w;
    locked->height = rect.h;
    locked->layout = p->layout;
    g_LockedWindow = window;
    return true;
}

// Ignores a handle that does not hold the lock. The lock flag is cleared before Describe, so a
// window that has since lost its record still frees the lock.
void UnlockWindowPixels(HWND window, bool present) {
    if (g_LockedWindow != window) return;
    g_LockedWindow = nullptr;
    WindowInfo info;
    if (!Describe(window, &info)) return;
    auto found = g_Presenters.find(info.id);
    if (found == g_Presenters.end() || !found->second.texture) return;
    SDL_UnlockTexture(found->second.texture);
    // Showing is optional: readers unlock without presenting, and writers present.
    if (present) Show(found->second);
}

// Works from the record id, not a handle, so it needs no window record to find the presenter.
void DestroyWindowPresenter(std::uintptr_t windowId) {
    auto found = g_Presenters.find(windowId);
    if (found == g_Presenters.end()) return;
    DropPresenter(found->second);
    g_Presenters.erase(found);
}

// Matches the layout Ready gives the textures, so the desktop buffer and the windows share a pixel
// format.
PixelLayout DesktopLayout() { return PresentationLayout(CurrentDisplay().bits); }

namespace {

// The windows whose client areas make up the desktop for this lock.
std::vector<HWND> TargetWindows(HWND clip) {
    // With a clip window, only that window is used, even if it is hidden; Exchange then fails
    // quietly if it has no SDL window. Otherwise every visible window with an SDL window is
    // collected, in the order of the world map, while the mutex is held.
    std::vector<HWND> windows;
    if (clip) {
        windows.push_back(clip);
        return windows;
    }
    std::lock_guard lock(platform_window::World().mutex);
    for (auto& [id, record] : platform_window::World().windows)
        if (record->sdl && record->visible) windows.push_back(platform_window::ToHandle(id));
    return windows;
}

bool Intersect(const RECT& a, const RECT& b, RECT* out) {
    *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    // Half-open rectangles. Example: {0,0,100,100} and {50,50,200,200} give {50,50,100,100}.
    return out->left < out->right && out->top < out->bottom;
}

// Copies between the lock's buffer and one window's part of it.
void Exchange(DesktopLock* lock, HWND window, bool toWindow) {
    // `part` is the overlap in desktop coordinates, and `local` is the same rectangle in client
    // coordinates.
    RECT client, part;
    if (!WindowClientOnDesktop(window, &client) || !Intersect(lock->area, client, &part)) return;
    PixelRect pixels;
    RECT local = {part.left - client.left, part.top - client.top, part.right - client.left,
                  part.bottom - client.top};
    if (!LockWindowPixels(window, local, &pixels)) return;
    PixelRect mine = lock->rect;
    const int bytes = mine.layout.bits / 8;
    // The offset into the lock's buffer of the overlap's top-left. Example: an area at (100,50), a
    // part at (120,60), pitch 800 and 2 bytes per pixel give 10*800 + 20*2.
    mine.pixels += (part.top - lock->area.top) * mine.pitch + (part.left - lock->area.left) * bytes;
    // The window lock may clip further to the texture size, so the copy takes its size from the
    // window's side.
    mine.width = pixels.width;
    mine.height = pixels.height;
    if (toWindow)
        CopyPixels(pixels, mine, nullptr);
    else
        CopyPixels(mine, pixels, nullptr);
    // Only a copy into the window presents it.
    UnlockWindowPixels(window, toWindow);
}

}  // namespace

// Prefers locking one window's texture directly, when its client area holds the whole area
// (lock->direct). Otherwise a zeroed buffer in the desktop layout stands in. With `read`, each
// window's overlap is copied into that buffer, later windows overwriting earlier ones, and parts
// covered by no window stay zero.
bool LockDesktopArea(const RECT& area, HWND clip, bool read, DesktopLock* lock) {
    if (area.left >= area.right || area.top >= area.bottom) return false;
    lock->area = area;
    lock->clip = clip;
    lock->direct = nullptr;
    for (HWND window : TargetWindows(clip)) {
        RECT client;
        if (!WindowClientOnDesktop(window, &client)) continue;
        if (area.left >= client.left && area.top >= client.top && area.right <= client.right &&
            area.bottom <= client.bottom) {
            RECT local = {area.left - client.left, area.top - client.top, area.right - client.left,
                          area.bottom - client.top};
            // If this lock fails, for example because another window is already locked, the search
            // goes on and may end with the buffer.
            if (LockWindowPixels(window, local, &lock->rect)) {
                lock->direct = window;
                return true;
            }
        }
    }
    PixelLayout layout = DesktopLayout();
    int width = area.right - area.left, height = area.bottom - area.top;
    // Buffer rows are tightly packed, with no padding.
    int pitch = width * (layout.bits / 8);
    lock->buffer.assign(static_cast<std::size_t>(pitch) * height, 0);
    lock->rect = PixelRect{lock->buffer.data(), pitch, width, height, layout};
    if (read)
        for (HWND window : TargetWindows(clip)) Exchange(lock, window, false);
    return true;
}

// A direct lock is unlocked and presented only if written. A buffered lock is copied back into
// every target window, each of which is presented, and then the buffer is emptied. The target
// windows are looked up again here, so visibility changes since the lock decide who receives the
// pixels.
void UnlockDesktopArea(DesktopLock* lock, bool written) {
    if (lock->direct) {
        UnlockWindowPixels(lock->direct, written);
        lock->direct = nullptr;
        return;
    }
    if (written)
        for (HWND window : TargetWindows(lock->clip)) Exchange(lock, window, true);
    lock->buffer.clear();
}

}  // namespace platform_ddraw

using namespace platform_ddraw;

int PlatformWindowPresentCount(HWND window) {
    WindowInfo info;
    if (!Describe(window, &info)) return 0;
    auto found = g_Presenters.find(info.id);
    // Zero both for an unknown window and for one that has never been presented.
    return found == g_Presenters.end() ? 0 : found->second.presents;
}

bool PlatformReadWindowPicture(HWND window, std::vector<std::uint32_t>* rgb, int* width, int* height) {
    WindowInfo info;
    if (!Describe(window, &info)) return false;
    // Ready runs first so that p->width and p->height match the texture before the whole-client
    // rectangle is built.
    Presenter* p = Ready(info);
    if (!p) return false;
    PixelRect locked;
    if (!LockWindowPixels(window, RECT{0, 0, p->width, p->height}, &locked)) return false;
    rgb->assign(static_cast<std::size_t>(p->width) * p->height, 0);
    PixelRect out{reinterpret_cast<std::uint8_t*>(rgb->data()), p->width * 4, p->width, p->height,
                  LayoutOf(DisplayPixelFormat(32), nullptr)};
    CopyPixels(out, locked, nullptr);
    UnlockWindowPixels(window, false);
    // Clearing the top byte guarantees 0x00RRGGBB, whatever the 32-bit conversion leaves there.
    for (std::uint32_t& pixel : *rgb) pixel &= 0x00FFFFFF;
    *width = p->width;
    *height = p->height;
    return true;
}
