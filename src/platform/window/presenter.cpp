// Window presentation through SDL: a renderer without vertical sync (the
// engine paces itself against the simulated raster) and a streaming texture
// of the client area, recreated when the client size or the display format
// changes. A picture that did not change is not drawn again.
#include "platform/window/presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ddraw/ddraw_objects.h"
#include "platform/window/window_internal.h"

namespace platform_ddraw {

namespace {

// An overlay's texture in one window's renderer.
struct OverlayTexture {
    SDL_Texture* texture = nullptr;
    Uint32 format = 0;
    int width = 0;
    int height = 0;
};

struct Presenter {
    std::uintptr_t id = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // OpenGL counts rows from the bottom of the drawable the window really
    // has; SDL's software renderer from the top of its window surface.
    bool rowsFromBottom = false;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    RECT client = {};  // on the desktop, as last seen
    PixelLayout layout;
    int presents = 0;
    // The window must be drawn again even if its picture did not change
    // (new, exposed or resized).
    bool stale = true;
    std::map<const Surface*, OverlayTexture> overlays;
};

std::map<std::uintptr_t, Presenter> g_Presenters;
// Test hook: the size the window system gave each window (by id).
std::map<std::uintptr_t, std::pair<int, int>> g_WindowSystemSizes;

struct ShownOverlay {
    Surface* surface;
    RECT source;
    RECT dest;  // on the desktop
};
// In the order they were first shown; later ones lie in front.
std::vector<ShownOverlay> g_Overlays;

struct WindowInfo {
    std::uintptr_t id = 0;
    SDL_Window* sdl = nullptr;
    RECT client = {};
};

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
    if (layout.bits == 16) return layout.green == 0x03E0 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
    return SDL_PIXELFORMAT_RGB888;
}

void DropOverlayTexture(Presenter& p, const Surface* surface) {
    auto found = p.overlays.find(surface);
    if (found == p.overlays.end()) return;
    SDL_DestroyTexture(found->second.texture);
    p.overlays.erase(found);
}

void DropTexture(Presenter& p) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    p.texture = nullptr;
    // Textures belong to the renderer: they go with it.
    for (auto& [surface, overlay] : p.overlays) SDL_DestroyTexture(overlay.texture);
    p.overlays.clear();
}

void DropPresenter(Presenter& p) {
    DropTexture(p);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    p.renderer = nullptr;
}

bool MemoryOnlyDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Whether the OpenGL behind a renderer is a rasterizer on the processor
// (Mesa's llvmpipe, softpipe or swrast, as on a display without a GPU).
bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kRendererName = 0x1F01;
    const auto* name = getString ? reinterpret_cast<const char*>(getString(kRendererName)) : nullptr;
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, software)) return true;
    return false;
}

// SDL's own software renderer, drawing into a window surface of plain memory
// that the window system shows (shared memory on X11).
SDL_Renderer* SoftwareRenderer(SDL_Window* window) {
    // Without this SDL would back the window surface with an OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// The renderer that shows a picture with the least work. Offscreen and dummy
// displays (tests) get the software renderer, so every pixel is computed the
// same way on every machine. Elsewhere the display's accelerated renderer,
// unless its OpenGL is itself a software rasterizer: then it would redraw
// every pixel on the processor (in threads of its own) on top of the copies
// the software renderer makes, so the software renderer is cheaper. The
// answer holds for the process's display, so it is asked once.
SDL_Renderer* MakeRenderer(SDL_Window* window) {
    static bool softwareOpenGl = false;
    if (MemoryOnlyDisplay() || softwareOpenGl) return SoftwareRenderer(window);
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0)) {
        if (!IsSoftwareOpenGl(renderer)) return renderer;
        softwareOpenGl = true;
        SDL_DestroyRenderer(renderer);
    }
    return SoftwareRenderer(window);
}

Presenter* Ready(const WindowInfo& info) {
    Presenter& p = g_Presenters[info.id];
    p.id = info.id;
    if (p.window != info.sdl) {
        DropPresenter(p);
        p.window = info.sdl;
    }
    if (!p.renderer) {
        p.renderer = MakeRenderer(info.sdl);
        if (!p.renderer) return nullptr;
        SDL_RendererInfo rendererInfo;
        p.rowsFromBottom = SDL_GetRendererInfo(p.renderer, &rendererInfo) == 0 &&
                           std::strncmp(rendererInfo.name, "opengl", 6) == 0;
        p.stale = true;
    }
    p.client = info.client;
    int width = std::max<int>(info.client.right - info.client.left, 1);
    int height = std::max<int>(info.client.bottom - info.client.top, 1);
    PixelLayout layout = PresentationLayout(CurrentDisplay().bits);
    if (p.texture && (p.width != width || p.height != height || SdlFormatOf(p.layout) != SdlFormatOf(layout)))
        DropTexture(p);
    if (!p.texture) {
        p.texture =
            SDL_CreateTexture(p.renderer, SdlFormatOf(layout), SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!p.texture) return nullptr;
        SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeNearest);
        p.width = width;
        p.height = height;
        p.layout = layout;
        p.stale = true;
        // A new client area starts black.
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(p.texture, nullptr, &pixels, &pitch) == 0) {
            for (int y = 0; y < height; ++y)
                std::memset(static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * pitch, 0,
                            static_cast<std::size_t>(width) * (layout.bits / 8));
            SDL_UnlockTexture(p.texture);
        }
    }
    return &p;
}

Uint32 OverlayFormatOf(DWORD fourCC, const PixelLayout& layout) {
    if (fourCC == MakeFourCC('Y', 'U', 'Y', '2')) return SDL_PIXELFORMAT_YUY2;
    if (fourCC == MakeFourCC('U', 'Y', 'V', 'Y')) return SDL_PIXELFORMAT_UYVY;
    if (fourCC != 0) return 0;
    return SdlFormatOf(layout);
}

// The size the window system gave the window. SDL does not always know it:
// a full-screen request that no window manager carries out (a bare X
// server) leaves the window at its own size while SDL takes it for the
// desktop's. Asked only of full-screen windows; false when unknown.
bool WindowSystemSize(const Presenter& p, int* width, int* height) {
    auto hooked = g_WindowSystemSizes.find(p.id);
    if (hooked != g_WindowSystemSizes.end()) {
        *width = hooked->second.first;
        *height = hooked->second.second;
        return true;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(p.window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
#else
    return false;
#endif
}

// The part of the renderer's output (outWidth x outHeight) that the window
// really shows.
SDL_Rect VisibleArea(const Presenter& p, int outWidth, int outHeight) {
    SDL_Rect area = {0, 0, outWidth, outHeight};
    int sdlWidth = 0, sdlHeight = 0, realWidth = 0, realHeight = 0;
    if (!(SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN) ||
        !WindowSystemSize(p, &realWidth, &realHeight))
        return area;
    SDL_GetWindowSize(p.window, &sdlWidth, &sdlHeight);
    if (sdlWidth <= 0 || sdlHeight <= 0 || realWidth <= 0 || realHeight <= 0 ||
        (realWidth == sdlWidth && realHeight == sdlHeight))
        return area;
    // Window sizes are in points, the output in pixels.
    area.w =
        std::min<int>(outWidth, static_cast<int>(static_cast<long long>(realWidth) * outWidth / sdlWidth));
    area.h = std::min<int>(outHeight,
                           static_cast<int>(static_cast<long long>(realHeight) * outHeight / sdlHeight));
    if (p.rowsFromBottom) area.y = outHeight - area.h;
    return area;
}

// The picture scaled to fit the area, its aspect kept, centred: black bars
// where the aspect ratios differ.
SDL_Rect FitPicture(int width, int height, const SDL_Rect& area) {
    if (width == area.w && height == area.h) return area;
    int w = area.w, h = area.h;
    if (static_cast<long long>(area.w) * height <= static_cast<long long>(area.h) * width)
        h = static_cast<int>(static_cast<long long>(height) * area.w / width);
    else
        w = static_cast<int>(static_cast<long long>(width) * area.h / height);
    return SDL_Rect{area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

// A rectangle of the client area where the picture is shown.
SDL_Rect OnPicture(const Presenter& p, const SDL_Rect& picture, const RECT& r) {
    auto x = [&](LONG v) {
        return picture.x + static_cast<int>(static_cast<long long>(v) * picture.w / p.width);
    };
    auto y = [&](LONG v) {
        return picture.y + static_cast<int>(static_cast<long long>(v) * picture.h / p.height);
    };
    return SDL_Rect{x(r.left), y(r.top), x(r.right) - x(r.left), y(r.bottom) - y(r.top)};
}

// One overlay over the window's picture, where it meets the client area.
void ComposeOverlay(Presenter& p, const ShownOverlay& shown, const SDL_Rect& picture) {
    const RECT& c = p.client;
    const RECT& d = shown.dest;
    if (d.right <= c.left || d.left >= c.right || d.bottom <= c.top || d.top >= c.bottom) return;
    const std::uint8_t* pixels = nullptr;
    int pitch = 0;
    DWORD fourCC = 0;
    PixelLayout layout;
    if (!shown.surface->OverlayPixels(shown.source, &pixels, &pitch, &fourCC, &layout)) return;
    const Uint32 format = OverlayFormatOf(fourCC, layout);
    const int width = shown.source.right - shown.source.left, height = shown.source.bottom - shown.source.top;
    if (format == 0 || width <= 0 || height <= 0) return;
    OverlayTexture& t = p.overlays[shown.surface];
    if (t.texture && (t.format != format || t.width != width || t.height != height)) {
        SDL_DestroyTexture(t.texture);
        t.texture = nullptr;
    }
    if (!t.texture) {
        t.texture = SDL_CreateTexture(p.renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!t.texture) return;
        t.format = format;
        t.width = width;
        t.height = height;
    }
    SDL_UpdateTexture(t.texture, nullptr, pixels, pitch);
    const SDL_Rect to =
        OnPicture(p, picture, RECT{d.left - c.left, d.top - c.top, d.right - c.left, d.bottom - c.top});
    SDL_RenderCopy(p.renderer, t.texture, nullptr, &to);
}

// The window's picture and the overlays over it, into the renderer: scaled
// and centred onto the part of the window that shows (a full-screen window
// is larger than its client area, or not).
void Compose(Presenter& p) {
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(p.renderer, &outWidth, &outHeight);
    const SDL_Rect picture = FitPicture(p.width, p.height, VisibleArea(p, outWidth, outHeight));
    if (picture.x != 0 || picture.y != 0 || picture.w != outWidth || picture.h != outHeight) {
        SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
        SDL_RenderClear(p.renderer);
    }
    SDL_RenderCopy(p.renderer, p.texture, nullptr, &picture);
    for (const ShownOverlay& shown : g_Overlays) ComposeOverlay(p, shown, picture);
}

void Show(Presenter& p) {
    Compose(p);
    SDL_RenderPresent(p.renderer);
    ++p.presents;
    p.stale = false;
}

// Shows again every ready window that the desktop rectangle meets.
void ShowWindowsUnder(const RECT& d) {
    for (auto& [id, p] : g_Presenters) {
        const RECT& c = p.client;
        if (!p.renderer || !p.texture || d.right <= c.left || d.left >= c.right || d.bottom <= c.top ||
            d.top >= c.bottom)
            continue;
        Show(p);
    }
}

HWND g_LockedWindow = nullptr;

}  // namespace

bool WindowClientOnDesktop(HWND window, RECT* client) {
    WindowInfo info;
    if (!Describe(window, &info)) return false;
    *client = info.client;
    return true;
}

bool LockWindowPixels(HWND window, const RECT& area, PixelRect* locked) {
    WindowInfo info;
    if (g_LockedWindow || !Describe(window, &info)) return false;
    Presenter* p = Ready(info);
    if (!p) return false;
    RECT r = {std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, p->width),
              std::min<LONG>(area.bottom, p->height)};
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

void UnlockWindowPixels(HWND window, bool present, bool changed) {
    if (g_LockedWindow != window) return;
    g_LockedWindow = nullptr;
    WindowInfo info;
    if (!Describe(window, &info)) return;
    auto found = g_Presenters.find(info.id);
    if (found == g_Presenters.end() || !found->second.texture) return;
    SDL_UnlockTexture(found->second.texture);
    // A window that must be drawn again shows even a picture that did not
    // change.
    if (present && (changed || found->second.stale)) Show(found->second);
}

bool PrepareWindowPresenter(HWND window) {
    WindowInfo info;
    return Describe(window, &info) && Ready(info) != nullptr;
}

void InvalidateWindowPresenter(std::uintptr_t windowId) {
    auto found = g_Presenters.find(windowId);
    if (found != g_Presenters.end()) found->second.stale = true;
}

void DestroyWindowPresenter(std::uintptr_t windowId) {
    auto found = g_Presenters.find(windowId);
    if (found == g_Presenters.end()) return;
    DropPresenter(found->second);
    g_Presenters.erase(found);
}

PixelLayout DesktopLayout() { return PresentationLayout(CurrentDisplay().bits); }

void ShowOverlay(Surface* surface, const RECT& source, const RECT& dest) {
    auto found = std::find_if(g_Overlays.begin(), g_Overlays.end(),
                              [&](const ShownOverlay& o) { return o.surface == surface; });
    RECT before = {};
    if (found == g_Overlays.end()) {
        g_Overlays.push_back({surface, source, dest});
    } else {
        before = found->dest;
        *found = {surface, source, dest};
    }
    // Where it was and where it is now both show afresh.
    if (before.right > before.left) ShowWindowsUnder(before);
    ShowWindowsUnder(dest);
}

void HideOverlay(Surface* surface) {
    auto found = std::find_if(g_Overlays.begin(), g_Overlays.end(),
                              [&](const ShownOverlay& o) { return o.surface == surface; });
    if (found == g_Overlays.end()) return;
    const RECT was = found->dest;
    g_Overlays.erase(found);
    for (auto& [id, p] : g_Presenters) DropOverlayTexture(p, surface);
    ShowWindowsUnder(was);
}

void RepresentOverlay(Surface* surface) {
    for (const ShownOverlay& shown : g_Overlays)
        if (shown.surface == surface) ShowWindowsUnder(shown.dest);
}

namespace {

// The windows whose client areas make up the desktop for this lock.
std::vector<HWND> TargetWindows(HWND clip) {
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
    return out->left < out->right && out->top < out->bottom;
}

// Copies between the lock's buffer and one window's part of it.
void Exchange(DesktopLock* lock, HWND window, bool toWindow) {
    RECT client, part;
    if (!WindowClientOnDesktop(window, &client) || !Intersect(lock->area, client, &part)) return;
    PixelRect pixels;
    RECT local = {part.left - client.left, part.top - client.top, part.right - client.left,
                  part.bottom - client.top};
    if (!LockWindowPixels(window, local, &pixels)) return;
    PixelRect mine = lock->rect;
    const int bytes = mine.layout.bits / 8;
    mine.pixels += (part.top - lock->area.top) * mine.pitch + (part.left - lock->area.left) * bytes;
    mine.width = pixels.width;
    mine.height = pixels.height;
    if (toWindow)
        CopyPixels(pixels, mine, nullptr);
    else
        CopyPixels(mine, pixels, nullptr);
    UnlockWindowPixels(window, toWindow);
}

}  // namespace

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
            if (LockWindowPixels(window, local, &lock->rect)) {
                lock->direct = window;
                return true;
            }
        }
    }
    PixelLayout layout = DesktopLayout();
    int width = area.right - area.left, height = area.bottom - area.top;
    int pitch = width * (layout.bits / 8);
    lock->buffer.assign(static_cast<std::size_t>(pitch) * height, 0);
    lock->rect = PixelRect{lock->buffer.data(), pitch, width, height, layout};
    if (read)
        for (HWND window : TargetWindows(clip)) Exchange(lock, window, false);
    return true;
}

void UnlockDesktopArea(DesktopLock* lock, bool written, bool changed) {
    if (lock->direct) {
        UnlockWindowPixels(lock->direct, written, changed);
        lock->direct = nullptr;
        return;
    }
    if (written)
        for (HWND window : TargetWindows(lock->clip)) Exchange(lock, window, true);
    lock->buffer.clear();
}

}  // namespace platform_ddraw

using namespace platform_ddraw;

void PlatformSetWindowSystemSizeForTest(HWND window, int width, int height) {
    WindowInfo info;
    if (!Describe(window, &info)) return;
    if (width > 0 && height > 0)
        g_WindowSystemSizes[info.id] = {width, height};
    else
        g_WindowSystemSizes.erase(info.id);
    InvalidateWindowPresenter(info.id);
}

int PlatformWindowPresentCount(HWND window) {
    WindowInfo info;
    if (!Describe(window, &info)) return 0;
    auto found = g_Presenters.find(info.id);
    return found == g_Presenters.end() ? 0 : found->second.presents;
}

bool PlatformReadWindowOutput(HWND window, std::vector<std::uint32_t>* rgb, int* width, int* height) {
    WindowInfo info;
    if (!Describe(window, &info)) return false;
    Presenter* p = Ready(info);
    if (!p) return false;
    Compose(*p);
    int outWidth = 0, outHeight = 0;
    SDL_GetRendererOutputSize(p->renderer, &outWidth, &outHeight);
    rgb->assign(static_cast<std::size_t>(outWidth) * outHeight, 0);
    const bool read =
        SDL_RenderReadPixels(p->renderer, nullptr, SDL_PIXELFORMAT_RGB888, rgb->data(), outWidth * 4) == 0;
    SDL_RenderPresent(p->renderer);
    for (std::uint32_t& pixel : *rgb) pixel &= 0x00FFFFFF;
    *width = outWidth;
    *height = outHeight;
    return read;
}

bool PlatformReadWindowPicture(HWND window, std::vector<std::uint32_t>* rgb, int* width, int* height) {
    WindowInfo info;
    if (!Describe(window, &info)) return false;
    Presenter* p = Ready(info);
    if (!p) return false;
    PixelRect locked;
    if (!LockWindowPixels(window, RECT{0, 0, p->width, p->height}, &locked)) return false;
    rgb->assign(static_cast<std::size_t>(p->width) * p->height, 0);
    PixelRect out{reinterpret_cast<std::uint8_t*>(rgb->data()), p->width * 4, p->width, p->height,
                  LayoutOf(DisplayPixelFormat(32), nullptr)};
    CopyPixels(out, locked, nullptr);
    UnlockWindowPixels(window, false);
    for (std::uint32_t& pixel : *rgb) pixel &= 0x00FFFFFF;
    *width = p->width;
    *height = p->height;
    return true;
}
