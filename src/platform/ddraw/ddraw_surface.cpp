// DirectDraw surfaces: pixel buffers in system memory with DirectDraw's
// locking, blits, flips, colour keys, attachments and device contexts. The
// window-mode primary surface is the desktop view (presenter.h); a visible
// full-screen primary shows each change through its window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/ddraw/ddraw_objects.h"
#include "platform/window/gdi_basic.h"
#include "platform/window/gdi_device.h"

namespace platform_ddraw {

namespace {

// Every surface from Create until its destructor; LoseAllSurfaces marks each of them lost.
std::set<Surface*> g_LiveSurfaces;
// Device-context key to the surface that handed it out, added in GetDC and removed in ReleaseDC or
// the destructor.
std::map<std::uintptr_t, Surface*> g_SurfaceDcs;
// Keys start at 1 and only grow, so a released handle is not given out again. Key 1 becomes handle
// 0x13.
std::uintptr_t g_NextDc = 1;

// Surface device contexts carry the low tag 0x3; window ones 0x1, the screen 0x2.
HDC MakeSurfaceDc(std::uintptr_t key) { return reinterpret_cast<HDC>((key << 4) | 0x3); }
// Only the low four bits decide the kind; the key sits above them.
bool IsSurfaceDc(HDC dc) { return (reinterpret_cast<std::uintptr_t>(dc) & 0xF) == 0x3; }
std::uintptr_t SurfaceDcKey(HDC dc) { return reinterpret_cast<std::uintptr_t>(dc) >> 4; }

// Largest width or height that Create accepts.
constexpr int kLargestSide = 16384;
// Caps a surface reports for video memory; its pixels are still kept in pixels_.
constexpr DWORD kVideoMemory = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;

// Bits each stored pixel takes, which sets the pitch. Depth buffers round up, so 24 bits gives 32
// and 15 gives 16; FOURCC formats take 16.
int BitsOf(const DDPIXELFORMAT& f) {
    if (f.dwFlags & DDPF_PALETTEINDEXED8) return 8;
    if (f.dwFlags & DDPF_ZBUFFER) return f.dwZBufferBitDepth <= 16 ? 16 : 32;
    if (f.dwFlags & DDPF_FOURCC) return 16;
    return static_cast<int>(f.dwRGBBitCount);
}

// The two packed 4:2:2 codes that overlays accept.
bool IsOverlayFourCC(DWORD code) {
    return code == MakeFourCC('U', 'Y', 'V', 'Y') || code == MakeFourCC('Y', 'U', 'Y', '2');
}

// Text for the RecordCall traces; 64 characters hold four 32-bit numbers.
std::string RectText(const RECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
    return text;
}

std::string FlagsText(DWORD flags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", flags);
    return text;
}

RECT Whole(int width, int height) { return RECT{0, 0, width, height}; }

}  // namespace

// Returns null for handles that are not surface handles and for released ones.
Surface* SurfaceOfDc(HDC dc) {
    if (!IsSurfaceDc(dc)) return nullptr;
    auto found = g_SurfaceDcs.find(SurfaceDcKey(dc));
    return found == g_SurfaceDcs.end() ? nullptr : found->second;
}

HRESULT Surface::Create(const std::shared_ptr<DisplayOwner>& owner, const DDSURFACEDESC2& desc,
                        Surface** out) {
    *out = nullptr;
    // Requested caps count only when DDSD_CAPS is set.
    const DWORD requested = (desc.dwFlags & DDSD_CAPS) ? desc.ddsCaps.dwCaps : 0;
    const bool sized = (desc.dwFlags & DDSD_WIDTH) && (desc.dwFlags & DDSD_HEIGHT);
    std::unique_ptr<Surface> s(new Surface);
    s->owner_ = owner;
    int width = 0, height = 0;
    DDPIXELFORMAT format{};
    DWORD caps = requested;
    const PlatformDirectDrawProfile& profile = Profile();

    // A primary takes the current display's format, and the profile chooses whether it reports
    // system or video memory. A flipping chain needs exclusive mode and exactly one back buffer.
    if (requested & DDSCAPS_PRIMARYSURFACE) {
        DisplayMode display = CurrentDisplay();
        format = DisplayPixelFormat(display.bits);
        caps |= DDSCAPS_VISIBLE | (profile.primaryInSystemMemory ? DDSCAPS_SYSTEMMEMORY : kVideoMemory);
        const bool chain = (requested & DDSCAPS_FLIP) != 0;
        if (chain && !owner->exclusive) return DDERR_NOEXCLUSIVEMODE;
        if (chain && (!(desc.dwFlags & DDSD_BACKBUFFERCOUNT) || desc.dwBackBufferCount != 1))
            return DDERR_INVALIDPARAMS;
        // A full-screen primary keeps its own pixels; in a window it is the
        // desktop view.
        if (chain || (owner->exclusive && IsDisplayModeSet())) {
            // Otherwise width and height stay 0: no pixel buffer is made and IsVisible stays
            // false.
            width = display.width;
            height = display.height;
            caps |= DDSCAPS_FRONTBUFFER;
        }
    } else {
        // Surfaces other than the primary need both width and height.
        if (!sized) return DDERR_INVALIDPARAMS;
        width = static_cast<int>(desc.dwWidth);
        height = static_cast<int>(desc.dwHeight);
        // Without a pixel format in desc, the display's format is used.
        if (desc.dwFlags & DDSD_PIXELFORMAT)
            format = desc.ddpfPixelFormat;
        else
            format = DisplayPixelFormat(CurrentDisplay().bits);
        // The profile can make every depth-buffer request fail as out of memory; otherwise the
        // format must be a depth format.
        if (requested & DDSCAPS_ZBUFFER) {
            if (profile.failZBuffer) return DDERR_OUTOFMEMORY;
            if (!(format.dwFlags & DDPF_ZBUFFER)) return DDERR_INVALIDPIXELFORMAT;
        } else if (requested & DDSCAPS_OVERLAY) {
            bool yuv = (format.dwFlags & DDPF_FOURCC) && IsOverlayFourCC(format.dwFourCC);
            bool rgb = (format.dwFlags & DDPF_RGB) && format.dwRGBBitCount == 16 && profile.rgbOverlays;
            if (!yuv && !rgb) return DDERR_NOOVERLAYHW;
            caps &= ~(kVideoMemory | DDSCAPS_SYSTEMMEMORY);
            caps |= profile.overlaysInVideoMemory ? kVideoMemory : DDSCAPS_SYSTEMMEMORY;
        } else {
            // 24-bit RGB only in system memory, where the movie player's
            // frame surfaces may ask for it.
            int bits = BitsOf(format);
            const bool packed24 = bits == 24 && (requested & DDSCAPS_SYSTEMMEMORY);
            // FOURCC formats are refused here, and only 8, 16 and 32 bits pass, except 24 in
            // system memory.
            if ((format.dwFlags & DDPF_FOURCC) || (bits != 8 && bits != 16 && bits != 32 && !packed24))
                return DDERR_INVALIDPIXELFORMAT;
            // Textures must also pass CheckTextureSize, whose error is returned unchanged.
            if (requested & DDSCAPS_TEXTURE) {
                HRESULT fits = CheckTextureSize(width, height);
                if (FAILED(fits)) return fits;
            }
        }
        // A surface that names no memory reports video memory, and any video memory also reports
        // local.
        if (!(caps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY))) caps |= kVideoMemory;
        if (caps & DDSCAPS_VIDEOMEMORY) caps |= DDSCAPS_LOCALVIDMEM;
    }
    if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide) return DDERR_INVALIDPARAMS;
    // Only a primary may have zero size.
    if (!(requested & DDSCAPS_PRIMARYSURFACE) && (width == 0 || height == 0)) return DDERR_INVALIDPARAMS;

    s->caps_ = caps;
    s->width_ = width;
    s->height_ = height;
    s->format_ = format;
    if (width > 0) {
        // Rows are padded to whole 4-byte units: 3 pixels of 24 bits need 9 bytes and get a pitch
        // of 12.
        s->pitch_ = (width * BitsOf(format) / 8 + 3) & ~3;
        // The buffer starts zeroed; a failed allocation returns DDERR_OUTOFMEMORY, and the
        // unique_ptr frees the surface.
        try {
            s->pixels_.assign(static_cast<std::size_t>(s->pitch_) * height, 0);
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
    }
    if (desc.dwFlags & DDSD_CKSRCBLT) {
        s->hasSourceKey_ = true;
        s->sourceKey_ = desc.ddckCKSrcBlt;
    }
    // The back buffer is made by a recursive Create with the same size and format. Without
    // DDSCAPS_PRIMARYSURFACE it takes the plain path and never makes a buffer of its own. The
    // front holds its reference until the destructor; on failure the front is freed and the error
    // returned.
    if ((requested & DDSCAPS_PRIMARYSURFACE) && (requested & DDSCAPS_FLIP)) {
        DDSURFACEDESC2 backDesc{};
        backDesc.dwSize = sizeof backDesc;
        backDesc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        backDesc.dwWidth = static_cast<DWORD>(width);
        backDesc.dwHeight = static_cast<DWORD>(height);
        backDesc.ddpfPixelFormat = format;
        backDesc.ddsCaps.dwCaps = (requested & (DDSCAPS_3DDEVICE | DDSCAPS_COMPLEX | DDSCAPS_FLIP)) |
                                  DDSCAPS_BACKBUFFER | (caps & (kVideoMemory | DDSCAPS_SYSTEMMEMORY));
        Surface* back = nullptr;
        HRESULT result = Create(owner, backDesc, &back);
        if (FAILED(result)) return result;
        s->back_ = back;
        back->front_ = s.get();
    }
    // The window a primary shows through gets its renderer now: making one
    // can take longer than many frames, and the first copy to or from the
    // primary should not pay for it.
    if ((requested & DDSCAPS_PRIMARYSURFACE) && owner->window) PrepareWindowPresenter(owner->window);
    // Registered last, so a failed Create leaves no entry.
    g_LiveSurfaces.insert(s.get());
    *out = s.release();
    return DD_OK;
}

// A back buffer's front link is cleared before it is released, so its destructor does not reach
// back into this surface. A surface that is a back buffer clears its front's link to it.
Surface::~Surface() {
    if (overlayShown_) HideOverlay(this);
    g_LiveSurfaces.erase(this);
    if (dc_) g_SurfaceDcs.erase(SurfaceDcKey(dc_));
    if (back_) {
        back_->front_ = nullptr;
        back_->Release();
    }
    if (front_ && front_->back_ == this) front_->back_ = nullptr;
    if (zbuffer_) zbuffer_->Release();
    if (clipper_) clipper_->Release();
    if (palette_) palette_->Release();
}

// Each query for IDirectDrawSurface or IDirectDrawSurface4 makes a new wrapper around this surface
// and adds a reference to the surface.
HRESULT Surface::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectDrawSurface7) {
        AddRef();
        *object = static_cast<IDirectDrawSurface7*>(this);
        return S_OK;
    }
    if (iid == IID_IDirectDrawSurface) {
        AddRef();
        *object = static_cast<IDirectDrawSurface*>(new SurfaceV1(this));
        return S_OK;
    }
    if (iid == IID_IDirectDrawSurface4) {
        AddRef();
        *object = static_cast<IDirectDrawSurface4*>(new SurfaceV4(this));
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The desktop view reports the current display's size; other surfaces report their own.
int Surface::Width() const { return IsDesktopView() ? CurrentDisplay().width : width_; }
int Surface::Height() const { return IsDesktopView() ? CurrentDisplay().height : height_; }

// Palette entries are passed only while a palette is attached.
PixelLayout Surface::Layout() const {
    if (IsDesktopView()) return DesktopLayout();
    return LayoutOf(format_, palette_ ? palette_->entries : nullptr);
}

// True only for a front buffer with its own pixels, which a window-mode primary lacks.
bool Surface::IsVisible() const { return (caps_ & DDSCAPS_FRONTBUFFER) && !pixels_.empty(); }

// No bounds check: r must already pass Inside. The address is the rect's top-left pixel in
// pixels_.
PixelRect Surface::PixelsOf(const RECT& r) {
    PixelLayout layout = Layout();
    return PixelRect{pixels_.data() + r.top * pitch_ + r.left * (layout.bits / 8), pitch_, r.right - r.left,
                     r.bottom - r.top, layout};
}

// The desktop view takes any non-empty rect and leaves clipping to the desktop lock; other
// surfaces need a non-empty rect within their size.
bool Surface::Inside(const RECT& r) const {
    if (IsDesktopView()) return r.left < r.right && r.top < r.bottom;
    return r.left >= 0 && r.top >= 0 && r.right <= width_ && r.bottom <= height_ && r.left < r.right &&
           r.top < r.bottom;
}

// The window lock may grant less than r, so only the granted part is copied. The unlock learns
// whether any row changed.
void Surface::Publish(const RECT& r) {
    if (!IsVisible() || !owner_->window) return;
    PixelRect shown;
    if (!LockWindowPixels(owner_->window, r, &shown)) return;
    RECT part = {r.left, r.top, r.left + shown.width, r.top + shown.height};
    const bool changed = CopyChangedPixels(shown, PixelsOf(part), nullptr);
    UnlockWindowPixels(owner_->window, true, changed);
}

// A desktop lock that ReadArea kept held is released when the blit's SourceArea goes out of scope.
Surface::SourceArea::~SourceArea() {
    if (held) UnlockDesktopArea(&lock, false);
}

// Three cases: another surface's own pixels are read in place; desktop pixels going to a hidden
// surface with its own pixels stay locked until the SourceArea ends; anything else is copied into
// packed rows and any desktop lock is released before WriteArea takes its own. The copy also lets
// a surface blit onto itself. A failed desktop lock returns false, and Blt then draws nothing.
bool Surface::ReadArea(const RECT& r, const Surface* dest, SourceArea* area) {
    // Another surface's own pixels are read where they lie: nothing the
    // write does can touch them.
    if (!IsDesktopView() && dest != this) {
        area->rect = PixelsOf(r);
        return true;
    }
    PixelRect source;
    if (IsDesktopView()) {
        if (!LockDesktopArea(r, nullptr, true, &area->lock)) return false;
        source = area->lock.rect;
        // Written into a surface of its own that shows nowhere, the windows'
        // pixels are read where the lock holds them.
        if (!dest->IsDesktopView() && !dest->IsVisible()) {
            area->held = true;
            area->rect = source;
            return true;
        }
    } else {
        source = PixelsOf(r);
    }
    const int bytes = source.layout.bits / 8;
    const int rowBytes = source.width * bytes;
    area->copy.resize(static_cast<std::size_t>(rowBytes) * source.height);
    for (int y = 0; y < source.height; ++y)
        std::memcpy(area->copy.data() + static_cast<std::size_t>(y) * rowBytes,
                    source.pixels + y * source.pitch, static_cast<std::size_t>(rowBytes));
    area->rect = PixelRect{area->copy.data(), rowBytes, source.width, source.height, source.layout};
    if (IsDesktopView()) UnlockDesktopArea(&area->lock, false);
    return true;
}

// Writes to the primary are traced. The desktop lock reads existing pixels only when a key is
// given, because keyed pixels must keep what is under them. A failed lock is not an error.
HRESULT Surface::WriteArea(const RECT& dest, const PixelRect& source, const DWORD* key, const char* call,
                           const RECT& sourceRect, DWORD flags) {
    if (caps_ & DDSCAPS_PRIMARYSURFACE)
        RecordCall(std::string(call) + " primary " + RectText(dest) + " <- " + RectText(sourceRect) + " " +
                   FlagsText(flags));
    if (IsDesktopView()) {
        DesktopLock lock;
        if (!LockDesktopArea(dest, ClipWindow(), key != nullptr, &lock)) return DD_OK;
        // A window locked in place holds what it shows: an unchanged
        // picture is not shown again. A gathered lock starts blank.
        bool changed = true;
        if (lock.direct)
            changed = CopyChangedPixels(lock.rect, source, key);
        else
            CopyPixels(lock.rect, source, key);
        UnlockDesktopArea(&lock, true, changed);
        return DD_OK;
    }
    CopyPixels(PixelsOf(dest), source, key);
    Publish(dest);
    return DD_OK;
}

// The descriptor must have the DDSURFACEDESC2 size. A lost surface, an active lock or a device
// context handed out all refuse. The desktop view locks the rect and reads existing pixels unless
// the lock is write-only; other surfaces point at the rect's top-left in their buffer with the
// surface pitch. GetSurfaceDesc fills the rest first, and only then are the pointer and pitch set.
HRESULT Surface::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    if (locked_ || dc_) return DDERR_SURFACEBUSY;
    RECT r = rect ? *rect : Whole(Width(), Height());
    if (!Inside(r)) return DDERR_INVALIDRECT;
    std::uint8_t* pixels = nullptr;
    LONG pitch = pitch_;
    if (IsDesktopView()) {
        if (!LockDesktopArea(r, nullptr, !(flags & DDLOCK_WRITEONLY), &desktopLock_))
            return DDERR_INVALIDRECT;
        pixels = desktopLock_.rect.pixels;
        pitch = desktopLock_.rect.pitch;
    } else {
        pixels = PixelsOf(r).pixels;
    }
    GetSurfaceDesc(desc);
    desc->dwFlags |= DDSD_LPSURFACE | DDSD_PITCH;
    desc->lpSurface = pixels;
    desc->lPitch = pitch;
    locked_ = true;
    lockRect_ = r;
    lockFlags_ = flags;
    return DD_OK;
}

// A read-only lock publishes nothing; a desktop lock is told whether it was written.
HRESULT Surface::Unlock(RECT*) {
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    bool written = !(lockFlags_ & DDLOCK_READONLY);
    if (IsDesktopView())
        UnlockDesktopArea(&desktopLock_, written);
    else if (written)
        Publish(lockRect_);
    // A shown overlay's new picture shows at once, as the hardware would.
    if (written && overlayShown_) RepresentOverlay(this);
    return DD_OK;
}

// Hands out pixels to draw into directly. The desktop view holds renderLock_ until EndRender,
// which must follow with the same area; other surfaces publish the area there.
HRESULT Surface::BeginRender(const RECT& area, PixelRect* pixels) {
    if (lost_) return DDERR_SURFACELOST;
    if (locked_ || dc_) return DDERR_SURFACEBUSY;
    if (!Inside(area)) return DDERR_INVALIDRECT;
    if (!IsDesktopView()) {
        *pixels = PixelsOf(area);
        return DD_OK;
    }
    if (!LockDesktopArea(area, ClipWindow(), true, &renderLock_)) return DDERR_INVALIDRECT;
    *pixels = renderLock_.rect;
    return DD_OK;
}

void Surface::EndRender(const RECT& area) {
    if (IsDesktopView())
        UnlockDesktopArea(&renderLock_, true);
    else
        Publish(area);
}

// dest is only checked for null. Hiding clears the shown state. Showing needs DDOVER_SHOW: the
// source defaults to the whole surface and the target to the whole display.
HRESULT Surface::UpdateOverlay(RECT* sourceRect, IDirectDrawSurface7* dest, RECT* destRect, DWORD flags,
                               DDOVERLAYFX*) {
    if (!(caps_ & DDSCAPS_OVERLAY)) return DDERR_INVALIDOBJECT;
    if (!dest) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    if (flags & DDOVER_HIDE) {
        RecordCall("UpdateOverlay hide");
        if (overlayShown_) HideOverlay(this);
        overlayShown_ = false;
        return DD_OK;
    }
    if (!(flags & DDOVER_SHOW)) return DDERR_INVALIDPARAMS;
    const RECT source = sourceRect ? *sourceRect : Whole(width_, height_);
    const DisplayMode display = CurrentDisplay();
    const RECT target = destRect ? *destRect : Whole(display.width, display.height);
    if (!Inside(source) || target.left >= target.right || target.top >= target.bottom)
        return DDERR_INVALIDRECT;
    RecordCall("UpdateOverlay show " + RectText(source) + " -> " + RectText(target));
    overlayShown_ = true;
    // YUV pixels come in pairs that share their colour: the shown source
    // takes whole pairs.
    RECT pairs = source;
    // The left edge rounds down and the right edge up to even pixels, capped at the last whole
    // pair. Source 3..7 on a surface 7 wide becomes 2..6. On a surface 1 wide the pairs are empty,
    // and the unrounded source is shown instead.
    if (format_.dwFlags & DDPF_FOURCC) {
        pairs.left &= ~1L;
        pairs.right = std::min<LONG>(pairs.right + (pairs.right & 1), width_ & ~1);
    }
    ShowOverlay(this, pairs.right > pairs.left ? pairs : source, target);
    return DD_OK;
}

// The address uses 2 bytes a pixel, which matches the 16-bit formats Create accepts for overlays.
bool Surface::OverlayPixels(const RECT& source, const std::uint8_t** pixels, int* pitch, DWORD* fourCC,
                            PixelLayout* layout) const {
    if (pixels_.empty() || !Inside(source)) return false;
    const bool yuv = (format_.dwFlags & DDPF_FOURCC) != 0;
    *fourCC = yuv ? format_.dwFourCC : 0;
    *layout = Layout();
    *pitch = pitch_;
    *pixels = pixels_.data() + source.top * pitch_ + source.left * 2;
    return true;
}

// A fill writes the raw value; depth fills are allowed only on depth buffers. A desktop fill does
// not read the pixels it replaces. Otherwise the source key is its low value, compared with raw
// source pixels, and is used only when DDBLT_KEYSRC is set and the source has a key; the
// destination key plays no part. The source interface is cast straight to Surface.
HRESULT Surface::Blt(RECT* destRect, IDirectDrawSurface7* sourceInterface, RECT* sourceRect, DWORD flags,
                     DDBLTFX* fx) {
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    RECT dest = destRect ? *destRect : Whole(Width(), Height());
    if (!Inside(dest)) return DDERR_INVALIDRECT;
    if (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        if (!fx) return DDERR_INVALIDPARAMS;
        DWORD value = (flags & DDBLT_DEPTHFILL) ? fx->dwFillDepth : fx->dwFillColor;
        if ((flags & DDBLT_DEPTHFILL) && !(caps_ & DDSCAPS_ZBUFFER)) return DDERR_INVALIDPARAMS;
        if (caps_ & DDSCAPS_PRIMARYSURFACE)
            RecordCall("Fill primary " + RectText(dest) + " " + FlagsText(flags));
        if (IsDesktopView()) {
            DesktopLock lock;
            if (LockDesktopArea(dest, ClipWindow(), false, &lock)) {
                FillPixels(lock.rect, value);
                UnlockDesktopArea(&lock, true);
            }
            return DD_OK;
        }
        FillPixels(PixelsOf(dest), value);
        Publish(dest);
        return DD_OK;
    }
    auto* source = static_cast<Surface*>(sourceInterface);
    if (!source) return DDERR_INVALIDPARAMS;
    if (source->lost_) return DDERR_SURFACELOST;
    RECT from = sourceRect ? *sourceRect : Whole(source->Width(), source->Height());
    if (!source->Inside(from)) return DDERR_INVALIDRECT;
    SourceArea pixels;
    if (!source->ReadArea(from, this, &pixels)) return DD_OK;
    DWORD key = source->sourceKey_.dwColorSpaceLowValue;
    const DWORD* keyPointer = (flags & DDBLT_KEYSRC) && source->hasSourceKey_ ? &key : nullptr;
    return WriteArea(dest, pixels.rect, keyPointer, "Blt", from, flags);
}

// The destination is the source's size placed at x, y, so BltFast never scales, and it must fit
// the surface.
HRESULT Surface::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* sourceInterface, RECT* sourceRect,
                         DWORD flags) {
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    auto* source = static_cast<Surface*>(sourceInterface);
    if (!source) return DDERR_INVALIDPARAMS;
    if (source->lost_) return DDERR_SURFACELOST;
    RECT from = sourceRect ? *sourceRect : Whole(source->Width(), source->Height());
    if (!source->Inside(from)) return DDERR_INVALIDRECT;
    RECT dest = {static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + from.right - from.left,
                 static_cast<LONG>(y) + from.bottom - from.top};
    if (!Inside(dest)) return DDERR_INVALIDRECT;
    SourceArea pixels;
    if (!source->ReadArea(from, this, &pixels)) return DD_OK;
    DWORD key = source->sourceKey_.dwColorSpaceLowValue;
    const DWORD* keyPointer = (flags & DDBLTFAST_SRCCOLORKEY) && source->hasSourceKey_ ? &key : nullptr;
    return WriteArea(dest, pixels.rect, keyPointer, "BltFast", from, flags);
}

// Unless DDFLIP_NOVSYNC is set, this waits for the next blank. The buffers are swapped by
// exchanging the vectors, which is why neither surface may be locked, and then the whole front is
// shown.
HRESULT Surface::Flip(IDirectDrawSurface7*, DWORD flags) {
    if (!back_) return DDERR_NOFLIPHW;
    if (lost_ || back_->lost_) return DDERR_SURFACELOST;
    if (locked_ || back_->locked_) return DDERR_SURFACEBUSY;
    RecordCall("Flip " + FlagsText(flags));
    // Without DDFLIP_NOVSYNC the new picture appears at the next blank.
    if (!(flags & DDFLIP_NOVSYNC)) RasterSleep(MicrosecondsUntilBlank(false));
    std::swap(pixels_, back_->pixels_);
    Publish(Whole(width_, height_));
    return DD_OK;
}

// When both kinds are asked for and both exist, the depth buffer is returned; the caller gets a
// new reference.
HRESULT Surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) {
    if (!caps || !surface) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    Surface* found = nullptr;
    if ((caps->dwCaps & DDSCAPS_BACKBUFFER) && back_) found = back_;
    if ((caps->dwCaps & DDSCAPS_ZBUFFER) && zbuffer_) found = zbuffer_;
    if (!found) return DDERR_NOTFOUND;
    found->AddRef();
    *surface = found;
    return DD_OK;
}

// Only depth buffers attach, one at a time, and the surface holds a reference to it.
HRESULT Surface::AddAttachedSurface(IDirectDrawSurface7* surfaceInterface) {
    auto* surface = static_cast<Surface*>(surfaceInterface);
    if (!surface || !(surface->caps_ & DDSCAPS_ZBUFFER)) return DDERR_INVALIDPARAMS;
    if (zbuffer_) return DDERR_SURFACEALREADYATTACHED;
    surface->AddRef();
    zbuffer_ = surface;
    return DD_OK;
}

// A null surface detaches whatever depth buffer is attached.
HRESULT Surface::DeleteAttachedSurface(DWORD, IDirectDrawSurface7* surface) {
    if (!zbuffer_ || (surface && surface != zbuffer_)) return DDERR_SURFACENOTATTACHED;
    zbuffer_->Release();
    zbuffer_ = nullptr;
    return DD_OK;
}

HRESULT Surface::EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK7 callback) {
    if (!callback) return DDERR_INVALIDPARAMS;
    for (Surface* attached : {back_, zbuffer_}) {
        if (!attached) continue;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        attached->GetSurfaceDesc(&desc);
        attached->AddRef();  // the callback owns this reference
        if (callback(attached, &desc, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

// DDCKEY_SRCBLT is checked first, so flags naming both keys set only the source key. A null key
// clears that key.
HRESULT Surface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (flags & DDCKEY_SRCBLT) {
        hasSourceKey_ = key != nullptr;
        if (key) sourceKey_ = *key;
        return DD_OK;
    }
    if (flags & DDCKEY_DESTBLT) {
        hasDestKey_ = key != nullptr;
        if (key) destKey_ = *key;
        return DD_OK;
    }
    return DDERR_INVALIDPARAMS;
}

HRESULT Surface::GetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (!key) return DDERR_INVALIDPARAMS;
    if ((flags & DDCKEY_SRCBLT) && hasSourceKey_) {
        *key = sourceKey_;
        return DD_OK;
    }
    if ((flags & DDCKEY_DESTBLT) && hasDestKey_) {
        *key = destKey_;
        return DD_OK;
    }
    return DDERR_NOCOLORKEY;
}

// Only 16- and 32-bit surfaces get a handle, and while one is out Lock and BeginRender refuse.
HRESULT Surface::GetDC(HDC* dc) {
    if (!dc) return DDERR_INVALIDPARAMS;
    *dc = nullptr;
    if (lost_) return DDERR_SURFACELOST;
    if (dc_) return DDERR_DCALREADYCREATED;
    if (locked_) return DDERR_SURFACEBUSY;
    int bits = Layout().bits;
    if (bits != 16 && bits != 32) return DDERR_CANTCREATEDC;
    std::uintptr_t key = g_NextDc++;
    dc_ = MakeSurfaceDc(key);
    g_SurfaceDcs[key] = this;
    *dc = dc_;
    return DD_OK;
}

// Only the handle this surface gave out is accepted.
HRESULT Surface::ReleaseDC(HDC dc) {
    if (!dc_ || dc != dc_) return DDERR_NODC;
    g_SurfaceDcs.erase(SurfaceDcKey(dc_));
    dc_ = nullptr;
    // What GDI drew on a visible surface shows now.
    Publish(Whole(width_, height_));
    return DD_OK;
}

// The new clipper gets its reference before the old one is released, so setting the same clipper
// again cannot free it.
HRESULT Surface::SetClipper(IDirectDrawClipper* clipper) {
    if (clipper) clipper->AddRef();
    if (clipper_) clipper_->Release();
    clipper_ = static_cast<Clipper*>(clipper);
    return DD_OK;
}

// With no clipper attached, null is written and DDERR_NOCLIPLIST returned.
HRESULT Surface::GetClipper(IDirectDrawClipper** clipper) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = clipper_;
    if (!clipper_) return DDERR_NOCLIPLIST;
    clipper_->AddRef();
    return DD_OK;
}

// Changing the palette changes how an 8-bit surface looks, so a visible one is shown again.
HRESULT Surface::SetPalette(IDirectDrawPalette* palette) {
    if (palette) palette->AddRef();
    if (palette_) palette_->Release();
    palette_ = static_cast<Palette*>(palette);
    if (BitsOf(format_) == 8) Publish(Whole(width_, height_));
    return DD_OK;
}

HRESULT Surface::GetPalette(IDirectDrawPalette** palette) {
    if (!palette) return DDERR_INVALIDPARAMS;
    *palette = palette_;
    if (!palette_) return DDERR_NOPALETTEATTACHED;
    palette_->AddRef();
    return DD_OK;
}

HRESULT Surface::GetCaps(DDSCAPS2* caps) {
    if (!caps) return DDERR_INVALIDPARAMS;
    *caps = DDSCAPS2{caps_, 0, 0, 0};
    return DD_OK;
}

// The caller's descriptor is cleared first. For the desktop view the pitch is the display width
// times the desktop's bytes per pixel, and the format is the display's.
HRESULT Surface::GetSurfaceDesc(DDSURFACEDESC2* desc) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    *desc = DDSURFACEDESC2{};
    desc->dwSize = sizeof(DDSURFACEDESC2);
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = static_cast<DWORD>(Width());
    desc->dwHeight = static_cast<DWORD>(Height());
    desc->lPitch = IsDesktopView() ? Width() * (DesktopLayout().bits / 8) : pitch_;
    desc->ddpfPixelFormat = IsDesktopView() ? DisplayPixelFormat(CurrentDisplay().bits) : format_;
    desc->ddsCaps.dwCaps = caps_;
    if (hasSourceKey_) {
        desc->dwFlags |= DDSD_CKSRCBLT;
        desc->ddckCKSrcBlt = sourceKey_;
    }
    return DD_OK;
}

HRESULT Surface::GetPixelFormat(DDPIXELFORMAT* format) {
    if (!format) return DDERR_INVALIDPARAMS;
    *format = IsDesktopView() ? DisplayPixelFormat(CurrentDisplay().bits) : format_;
    return DD_OK;
}

HRESULT Surface::IsLost() { return lost_ ? DDERR_SURFACELOST : DD_OK; }

// Restoring a surface that is not lost keeps its pixels.
HRESULT Surface::Restore() {
    // What a lost surface held is gone: it comes back blank.
    if (lost_) std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0});
    lost_ = false;
    return DD_OK;
}

// The desktop view gets no pixel pointer here; it is reached through LockForDc. Only 16- and
// 32-bit layouts can be drawn on.
bool Surface::DescribeForDc(GdiPixelTarget* target) const {
    PixelLayout layout = Layout();
    *target = GdiPixelTarget{};
    target->width = Width();
    target->height = Height();
    target->bitsPerPixel = layout.bits;
    target->redMask = layout.red;
    target->greenMask = layout.green;
    target->blueMask = layout.blue;
    if (!IsDesktopView()) {
        target->pixels = const_cast<std::uint8_t*>(pixels_.data());
        target->pitch = pitch_;
    }
    return layout.bits == 16 || layout.bits == 32;
}

// Returns false for surfaces with their own pixels, whose buffer DescribeForDc already gives.
bool Surface::LockForDc(const RECT& area, bool read, GdiPixelTarget* pixels) {
    if (!IsDesktopView() || !LockDesktopArea(area, nullptr, read, &dcLock_)) return false;
    pixels->pixels = dcLock_.rect.pixels;
    pixels->pitch = dcLock_.rect.pitch;
    pixels->width = dcLock_.rect.width;
    pixels->height = dcLock_.rect.height;
    pixels->bitsPerPixel = dcLock_.rect.layout.bits;
    pixels->redMask = dcLock_.rect.layout.red;
    pixels->greenMask = dcLock_.rect.layout.green;
    pixels->blueMask = dcLock_.rect.layout.blue;
    return true;
}

void Surface::UnlockForDc(bool written, bool changed) {
    if (IsDesktopView()) UnlockDesktopArea(&dcLock_, written, changed);
}

HRESULT SurfaceV1::QueryInterface(const GUID& iid, void** object) {
    return surface_->QueryInterface(iid, object);
}

HRESULT SurfaceV4::QueryInterface(const GUID& iid, void** object) {
    return surface_->QueryInterface(iid, object);
}

HRESULT SurfaceV1::GetCaps(DDSCAPS* caps) {
    if (!caps) return DDERR_INVALIDPARAMS;
    caps->dwCaps = surface_->caps();
    return DD_OK;
}

// Every registered surface, back buffers included, is marked lost.
void LoseAllSurfaces() {
    for (Surface* s : g_LiveSurfaces) s->MarkLost();
}

}  // namespace platform_ddraw

using namespace platform_ddraw;

void PlatformLoseAllSurfacesForTest() { LoseAllSurfaces(); }

// ----------------------------------------------------------- device contexts
namespace {

// The screen's handle is the screen tag 0x2 with key 0.
constexpr std::uintptr_t kScreenDc = 0x2;
// The screen's device context reads and writes the desktop view.
DesktopLock g_ScreenLock;

}  // namespace

// Surface handles describe their surface. The screen takes the display's size and is always
// usable. Window handles take the client size and fail when the window is missing, not on the
// desktop, or has an empty client area.
bool PlatformDescribeDevice(HDC dc, GdiPixelTarget* target) {
    if (Surface* surface = SurfaceOfDc(dc)) return surface->DescribeForDc(target);
    *target = GdiPixelTarget{};
    PixelLayout layout = DesktopLayout();
    target->bitsPerPixel = layout.bits;
    target->redMask = layout.red;
    target->greenMask = layout.green;
    target->blueMask = layout.blue;
    if (reinterpret_cast<std::uintptr_t>(dc) == kScreenDc) {
        DisplayMode display = CurrentDisplay();
        target->width = display.width;
        target->height = display.height;
        return true;
    }
    HWND window = PlatformWindowFromDC(dc);
    RECT client;
    if (!window || !WindowClientOnDesktop(window, &client)) return false;
    target->width = client.right - client.left;
    target->height = client.bottom - client.top;
    return target->width > 0 && target->height > 0;
}

// One global lock serves the screen, so only one screen lock can be open at a time.
bool PlatformLockDevice(HDC dc, const RECT& area, bool read, GdiPixelTarget* pixels) {
    if (Surface* surface = SurfaceOfDc(dc)) return surface->LockForDc(area, read, pixels);
    PixelRect locked;
    if (reinterpret_cast<std::uintptr_t>(dc) == kScreenDc) {
        if (!LockDesktopArea(area, nullptr, read, &g_ScreenLock)) return false;
        locked = g_ScreenLock.rect;
    } else {
        HWND window = PlatformWindowFromDC(dc);
        if (!window || !LockWindowPixels(window, area, &locked)) return false;
    }
    pixels->pixels = locked.pixels;
    pixels->pitch = locked.pitch;
    pixels->width = locked.width;
    pixels->height = locked.height;
    pixels->bitsPerPixel = locked.layout.bits;
    pixels->redMask = locked.layout.red;
    pixels->greenMask = locked.layout.green;
    pixels->blueMask = locked.layout.blue;
    return true;
}

// Dispatches like PlatformLockDevice: surface first, then the screen, then a window.
void PlatformUnlockDevice(HDC dc, bool written, bool changed) {
    if (Surface* surface = SurfaceOfDc(dc)) {
        surface->UnlockForDc(written, changed);
        return;
    }
    if (reinterpret_cast<std::uintptr_t>(dc) == kScreenDc) {
        UnlockDesktopArea(&g_ScreenLock, written, changed);
        return;
    }
    if (HWND window = PlatformWindowFromDC(dc)) UnlockWindowPixels(window, written, changed);
}
