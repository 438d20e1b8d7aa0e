// The DirectDraw side's objects: clippers, palettes and surfaces, and the
// state of the DirectDraw object that its surfaces read.
#pragma once

#include <memory>
#include <vector>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/window/presenter.h"

namespace platform_ddraw {

// What the surfaces of one DirectDraw object need of it: the window of its
// cooperative level, which the full-screen flip chain shows through.
struct DisplayOwner {
    HWND window = nullptr;
    bool exclusive = false;
    bool changedMode = false;
};

template <class Interface>
class RefCounted : public Interface {
public:
    virtual ~RefCounted() = default;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ULONG refs_ = 1;
};

class Clipper final : public RefCounted<IDirectDrawClipper> {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    HRESULT SetHWnd(DWORD flags, HWND window) override;
    HRESULT GetHWnd(HWND* window) override;
    HWND window = nullptr;
};

class Palette final : public RefCounted<IDirectDrawPalette> {
public:
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries) override;
    HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) override;
    PALETTEENTRY entries[256] = {};
};

class Surface final : public RefCounted<IDirectDrawSurface7> {
public:
    // Makes the surface (and, for a flip chain, its back buffer) the
    // description asks for.
    static HRESULT Create(const std::shared_ptr<DisplayOwner>& owner, const DDSURFACEDESC2& desc,
                          Surface** surface);
    ~Surface() override;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(RECT* rect) override;
    HRESULT Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                DDBLTFX* fx) override;
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags) override;
    HRESULT Flip(IDirectDrawSurface7* target, DWORD flags) override;
    HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) override;
    HRESULT AddAttachedSurface(IDirectDrawSurface7* surface) override;
    HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* surface) override;
    HRESULT EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK7 callback) override;
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override;
    HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT SetClipper(IDirectDrawClipper* clipper) override;
    HRESULT GetClipper(IDirectDrawClipper** clipper) override;
    HRESULT SetPalette(IDirectDrawPalette* palette) override;
    HRESULT GetPalette(IDirectDrawPalette** palette) override;
    HRESULT GetCaps(DDSCAPS2* caps) override;
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
    HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
    HRESULT IsLost() override;
    HRESULT Restore() override;
    HRESULT UpdateOverlay(RECT* sourceRect, IDirectDrawSurface7* dest, RECT* destRect, DWORD flags,
                          DDOVERLAYFX* fx) override;

    DWORD caps() const { return caps_; }
    // The window-mode primary: the desktop as this process's windows show it.
    bool IsDesktopView() const { return pixels_.empty() && !(caps_ & DDSCAPS_ZBUFFER) && width_ == 0; }
    int Width() const;
    int Height() const;
    // Direct3D's access to a rectangle of the surface (inside it): its pixels
    // as they are now, to draw into; DDERR_SURFACELOST or DDERR_SURFACEBUSY
    // while lost, locked or holding a device context. EndRender shows what
    // was drawn on a visible surface.
    HRESULT BeginRender(const RECT& area, PixelRect* pixels);
    void EndRender(const RECT& area);
    // An overlay's pixels for the presenter: the rectangle's top-left pixel,
    // the pitch, its four-character code (0 for RGB) and layout.
    bool OverlayPixels(const RECT& source, const std::uint8_t** pixels, int* pitch, DWORD* fourCC,
                       PixelLayout* layout) const;
    // The device-context side (see gdi_device.h).
    bool DescribeForDc(GdiPixelTarget* target) const;
    bool LockForDc(const RECT& area, bool read, GdiPixelTarget* pixels);
    void UnlockForDc(bool written, bool changed);
    void MarkLost() { lost_ = true; }

private:
    Surface() = default;
    bool IsVisible() const;
    PixelLayout Layout() const;
    PixelRect PixelsOf(const RECT& r);
    bool Inside(const RECT& r) const;
    // Shows a changed rectangle of a visible own-buffer surface.
    void Publish(const RECT& r);
    // The source rectangle of a copy, readable while the record lives.
    struct SourceArea {
        PixelRect rect;
        DesktopLock lock;
        bool held = false;  // the lock stays until the record goes
        std::vector<std::uint8_t> copy;
        ~SourceArea();
    };
    // A rectangle of this surface as the source of a copy into dest: the
    // pixels in place, or a copy of them when reading and writing could
    // overlap (one surface, or the desktop's windows, which take one lock at
    // a time).
    bool ReadArea(const RECT& r, const Surface* dest, SourceArea* area);
    HRESULT WriteArea(const RECT& dest, const PixelRect& source, const DWORD* key, const char* call,
                      const RECT& sourceRect, DWORD flags);
    HWND ClipWindow() const { return clipper_ ? clipper_->window : nullptr; }

    std::shared_ptr<DisplayOwner> owner_;
    DWORD caps_ = 0;
    int width_ = 0, height_ = 0;  // 0 for the desktop view
    DDPIXELFORMAT format_ = {};
    std::vector<std::uint8_t> pixels_;
    int pitch_ = 0;
    bool hasSourceKey_ = false, hasDestKey_ = false;
    DDCOLORKEY sourceKey_ = {}, destKey_ = {};
    Clipper* clipper_ = nullptr;
    Palette* palette_ = nullptr;
    Surface* back_ = nullptr;   // a flip chain's back buffer (owned reference)
    Surface* front_ = nullptr;  // the back buffer's front (not a reference)
    Surface* zbuffer_ = nullptr;
    bool lost_ = false;
    bool overlayShown_ = false;
    bool locked_ = false;
    RECT lockRect_ = {};
    DWORD lockFlags_ = 0;
    DesktopLock desktopLock_;
    HDC dc_ = nullptr;
    DesktopLock dcLock_;
    DesktopLock renderLock_;
};

// The first surface interface over a surface (the overlay probe's).
class SurfaceV1 final : public RefCounted<IDirectDrawSurface> {
public:
    explicit SurfaceV1(Surface* surface) : surface_(surface) {}
    ~SurfaceV1() override { surface_->Release(); }
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    HRESULT GetCaps(DDSCAPS* caps) override;

private:
    Surface* surface_;
};

// The fourth surface interface over a surface (the movie player's).
class SurfaceV4 final : public RefCounted<IDirectDrawSurface4> {
public:
    explicit SurfaceV4(Surface* surface) : surface_(surface) {}
    ~SurfaceV4() override { surface_->Release(); }
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override {
        return surface_->Lock(rect, desc, flags, event);
    }
    HRESULT Unlock(RECT* rect) override { return surface_->Unlock(rect); }
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override { return surface_->GetSurfaceDesc(desc); }
    HRESULT IsLost() override { return surface_->IsLost(); }
    HRESULT Restore() override { return surface_->Restore(); }

private:
    Surface* surface_;
};

// A surface's device context, found from its handle.
Surface* SurfaceOfDc(HDC dc);

}  // namespace platform_ddraw
