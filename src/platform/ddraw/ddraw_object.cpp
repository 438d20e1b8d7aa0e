// The DirectDraw object: cooperative level, display modes, surface, clipper
// and palette creation, capabilities, and the raster queries. What a driver
// refuses comes from the profile (PlatformSetDirectDrawProfile).
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/ddraw/ddraw_objects.h"

// The layer's own identifiers for the classes and interfaces it implements.
const GUID CLSID_DirectDraw7 = {0x4D6F7276, 0x0001, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x07}};
const GUID IID_IDirectDraw = {0x4D6F7276, 0x0002, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x01}};
const GUID IID_IDirectDraw7 = {0x4D6F7276, 0x0003, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x07}};
const GUID IID_IDirectDrawSurface = {
    0x4D6F7276, 0x0004, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x01}};
const GUID IID_IDirectDrawSurface7 = {
    0x4D6F7276, 0x0005, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x07}};
const GUID IID_IDirectDraw4 = {0x4D6F7276, 0x0007, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x04}};
const GUID IID_IDirectDrawSurface4 = {
    0x4D6F7276, 0x0008, 0x4444, {0x72, 0x61, 0x77, 0x00, 0x00, 0x00, 0x00, 0x04}};
// Compared in DirectDraw7::QueryInterface, which hands this request to CreateDirect3DObject rather
// than answering it itself.
const GUID IID_IDirect3D7 = {0x4D6F7276, 0x0006, 0x3344, {0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07}};

namespace platform_ddraw {

namespace {

// 256 << 20 is 268435456 bytes (256 MiB). It is reported as both total and free memory, so the
// free amount never drops as surfaces are made.
constexpr DWORD kVideoMemoryBytes = 256u << 20;
// Returned by the calls that need the object initialized when it came from CreateDirectDrawObject
// and Initialize has not yet succeeded.
constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

// Formats a mode for the call record; for example, 640, 480, 16 and 0 give "640x480x16@0".
// snprintf truncates at the 64-byte buffer rather than overrunning it.
std::string ModeText(DWORD width, DWORD height, DWORD bits, DWORD rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%ux%ux%u@%u", width, height, bits, rate);
    return text;
}

// The object programs hold. DirectDrawV1 and DirectDrawV4 forward to it, and its DisplayOwner is
// passed to each surface it creates, so those surfaces read the window and exclusive flag that
// SetCooperativeLevel records here.
class DirectDraw7 final : public RefCounted<IDirectDraw7> {
public:
    // initialized is true from DirectDrawCreateEx and false from CreateDirectDrawObject. In the
    // false case, SetCooperativeLevel, SetDisplayMode and surface, clipper and palette creation
    // fail until Initialize succeeds.
    explicit DirectDraw7(bool initialized)
        : owner_(std::make_shared<DisplayOwner>()), initialized_(initialized) {}
    ~DirectDraw7() override {
        // Releasing the object that changed the display mode gives the
        // desktop back.
        if (owner_->changedMode) RestoreDesktopDisplay();
    }

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    // Only a null GUID is accepted. The profile can make the call fail, which leaves the object
    // uninitialized. A second successful call just succeeds again.
    HRESULT Initialize(GUID* guid) override {
        if (guid) return DDERR_INVALIDPARAMS;
        if (Profile().failInitialize) return DDERR_GENERIC;
        initialized_ = true;
        return DD_OK;
    }
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD rate, DWORD flags) override;
    HRESULT RestoreDisplayMode() override;
    HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
    HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, LPVOID context,
                             LPDDENUMMODESCALLBACK2 callback) override;
    HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) override;
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
    HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                          IUnknown* outer) override;
    HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override;
    HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) override;
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override;
    HRESULT GetVerticalBlankStatus(BOOL* inBlank) override {
        if (!inBlank) return DDERR_INVALIDPARAMS;
        *inBlank = ReadRaster().inBlank ? TRUE : FALSE;
        return DD_OK;
    }
    // The line is written even during a blank; the result then is DDERR_VERTICALBLANKINPROGRESS
    // rather than DD_OK.
    HRESULT GetScanLine(DWORD* line) override {
        if (!line) return DDERR_INVALIDPARAMS;
        RasterPosition raster = ReadRaster();
        *line = raster.line;
        return raster.inBlank ? DDERR_VERTICALBLANKINPROGRESS : DD_OK;
    }
    // At least one block flag is needed. With BLOCKEND set, the wait lasts until a blank ends;
    // otherwise it lasts until the next one begins. The event is ignored, and the call always
    // sleeps for the computed time, which may be zero.
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
        if (!(flags & (DDWAITVB_BLOCKBEGIN | DDWAITVB_BLOCKEND))) return DDERR_INVALIDPARAMS;
        RecordCall("WaitForVerticalBlank " + std::to_string(flags));
        RasterSleep(MicrosecondsUntilBlank((flags & DDWAITVB_BLOCKEND) != 0));
        return DD_OK;
    }
    // Always kRefreshRate, whatever refresh rate SetDisplayMode was given.
    HRESULT GetMonitorFrequency(DWORD* hertz) override {
        if (!hertz) return DDERR_INVALIDPARAMS;
        *hertz = kRefreshRate;
        return DD_OK;
    }
    // Only recorded; the display and the surfaces are left as they are.
    HRESULT FlipToGDISurface() override {
        RecordCall("FlipToGDISurface");
        return DD_OK;
    }

    // Used by both CreateSurface overloads, so both check initialization the same way. The new
    // surface's single reference passes to the caller.
    HRESULT CreateSurfaceFrom(const DDSURFACEDESC2& desc, Surface** surface) {
        if (!initialized_) return DDERR_NOTINITIALIZED;
        return Surface::Create(owner_, desc, surface);
    }
    HRESULT Caps(DDCAPS* caps) const;

private:
    // Shared with the surfaces. The destructor and RestoreDisplayMode read changedMode from it.
    std::shared_ptr<DisplayOwner> owner_;
    bool initialized_;
};

// The first DirectDraw interface over the same object.
class DirectDrawV1 final : public RefCounted<IDirectDraw> {
public:
    // Holds a reference on the main object for the wrapper's lifetime, so the object outlives
    // every pointer of the older interface.
    explicit DirectDrawV1(DirectDraw7* object) : object_(object) { object_->AddRef(); }
    ~DirectDrawV1() override { object_->Release(); }
    // Queries go to the main object, so asking this wrapper for IID_IDirectDraw yields a new
    // wrapper rather than this one.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return object_->QueryInterface(iid, object);
    }
    // Copies only the fields the older description shares that are read here; everything else in
    // the full description stays zero. The created surface's reference moves into SurfaceV1, which
    // releases it when destroyed.
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override {
        if (!desc || !surface || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        DDSURFACEDESC2 full{};
        full.dwSize = sizeof full;
        full.dwFlags = desc->dwFlags;
        full.dwWidth = desc->dwWidth;
        full.dwHeight = desc->dwHeight;
        full.dwBackBufferCount = desc->dwBackBufferCount;
        full.ddckCKSrcBlt = desc->ddckCKSrcBlt;
        full.ddpfPixelFormat = desc->ddpfPixelFormat;
        full.ddsCaps.dwCaps = desc->ddsCaps.dwCaps;
        Surface* created = nullptr;
        HRESULT result = object_->CreateSurfaceFrom(full, &created);
        if (FAILED(result)) return result;
        *surface = new SurfaceV1(created);
        return DD_OK;
    }
    HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override {
        return object_->GetCaps(driverCaps, emulationCaps);
    }

private:
    DirectDraw7* object_;
};

// The fourth DirectDraw interface over the same object: a handle that leads
// back to it.
class DirectDrawV4 final : public RefCounted<IDirectDraw4> {
public:
    // Offers only QueryInterface; any other call must go through an interface obtained from it.
    explicit DirectDrawV4(DirectDraw7* object) : object_(object) { object_->AddRef(); }
    ~DirectDrawV4() override { object_->Release(); }
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        return object_->QueryInterface(iid, object);
    }

private:
    DirectDraw7* object_;
};

// Only IUnknown and IID_IDirectDraw7 return this object itself with an added reference.
// IID_IDirectDraw and IID_IDirectDraw4 each allocate a fresh wrapper starting at one reference, so
// two queries give two distinct pointers. The Direct3D result is passed through unchanged.
HRESULT DirectDraw7::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectDraw7) {
        AddRef();
        *object = static_cast<IDirectDraw7*>(this);
        return S_OK;
    }
    if (iid == IID_IDirectDraw) {
        *object = static_cast<IDirectDraw*>(new DirectDrawV1(this));
        return S_OK;
    }
    if (iid == IID_IDirect3D7) return CreateDirect3DObject(this, object);
    if (iid == IID_IDirectDraw4) {
        *object = static_cast<IDirectDraw4*>(new DirectDrawV4(this));
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The call is recorded before its flags are checked. Exclusive mode needs DDSCL_FULLSCREEN and a
// window; any other request must include DDSCL_NORMAL. The result comes from the profile, so
// either level can be made to fail.
HRESULT DirectDraw7::SetCooperativeLevel(HWND window, DWORD flags) {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    RecordCall("SetCooperativeLevel " + std::to_string(flags));
    if (flags & DDSCL_EXCLUSIVE) {
        if (!(flags & DDSCL_FULLSCREEN) || !window) return DDERR_INVALIDPARAMS;
        HRESULT result = Profile().exclusiveLevelResult;
        // The answers that say the level is already in force leave it set.
        if (SUCCEEDED(result) || result == DDERR_EXCLUSIVEMODEALREADYSET || result == DDERR_HWNDALREADYSET ||
            result == DDERR_HWNDSUBCLASSED) {
            owner_->exclusive = true;
            owner_->window = window;
        }
        return result;
    }
    // A successful normal level clears exclusive but keeps changedMode, so a mode set earlier is
    // still given back by RestoreDisplayMode or the destructor.
    if (!(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    HRESULT result = Profile().normalLevelResult;
    if (SUCCEEDED(result)) {
        owner_->exclusive = false;
        owner_->window = window;
    }
    return result;
}

// The flags are ignored, and exclusive mode is required. changedMode is raised only after the
// profile accepts the mode; a rate of 0 leaves the rate to the driver.
HRESULT DirectDraw7::SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD rate, DWORD) {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    RecordCall("SetDisplayMode " + ModeText(width, height, bits, rate));
    if (!owner_->exclusive) return DDERR_NOEXCLUSIVEMODE;
    if (IsModeRefused(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits),
                      static_cast<int>(rate)))
        return DDERR_INVALIDMODE;
    SetDisplay(DisplayMode{static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits),
                           static_cast<int>(rate)});
    owner_->changedMode = true;
    return DD_OK;
}

// Always succeeds. The desktop is given back only when this object changed the mode, so a second
// call restores nothing.
HRESULT DirectDraw7::RestoreDisplayMode() {
    RecordCall("RestoreDisplayMode");
    if (owner_->changedMode) RestoreDesktopDisplay();
    owner_->changedMode = false;
    return DD_OK;
}

// Either description size is accepted, and only the fields both share are written. The pitch is
// width times bytes per pixel, where any depth other than 8 or 16 counts as four bytes; for
// example, 1024 wide at 16 bits gives 2048.
HRESULT DirectDraw7::GetDisplayMode(DDSURFACEDESC2* desc) {
    if (!desc || (desc->dwSize != sizeof(DDSURFACEDESC2) && desc->dwSize != sizeof(DDSURFACEDESC)))
        return DDERR_INVALIDPARAMS;
    DisplayMode display = CurrentDisplay();
    DWORD size = desc->dwSize;
    // The older record ends with a one-word caps field; both share the rest.
    std::memset(desc, 0, size);
    desc->dwSize = size;
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = static_cast<DWORD>(display.width);
    desc->dwHeight = static_cast<DWORD>(display.height);
    desc->lPitch = display.width * (display.bits == 8 ? 1 : display.bits == 16 ? 2 : 4);
    desc->dwRefreshRate = static_cast<DWORD>(display.refreshRate);
    desc->ddpfPixelFormat = DisplayPixelFormat(display.bits);
    return DD_OK;
}

// The flags and filter are ignored. The candidates are six sizes at three depths, 18 in all. Each
// is tested against the profile at rate 0 but reported at kRefreshRate. A cancel from the callback
// stops the walk, and the call still returns DD_OK.
HRESULT DirectDraw7::EnumDisplayModes(DWORD, DDSURFACEDESC2*, LPVOID context,
                                      LPDDENUMMODESCALLBACK2 callback) {
    if (!callback) return DDERR_INVALIDPARAMS;
    static const int kSizes[][2] = {{640, 480},  {800, 600},   {1024, 768},
                                    {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (const auto& size : kSizes) {
        for (int bits : {8, 16, 32}) {
            if (IsModeRefused(size[0], size[1], bits, 0)) continue;
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
            desc.dwWidth = static_cast<DWORD>(size[0]);
            desc.dwHeight = static_cast<DWORD>(size[1]);
            // Exact for the three depths listed; for example, 800 at 16 bits gives 1600 bytes.
            desc.lPitch = size[0] * bits / 8;
            desc.dwRefreshRate = kRefreshRate;
            desc.ddpfPixelFormat = DisplayPixelFormat(bits);
            if (callback(&desc, context) == DDENUMRET_CANCEL) return DD_OK;
        }
    }
    return DD_OK;
}

// Only the full description size is taken here; the older size comes through DirectDrawV1. The out
// pointer is cleared first, so it is null after every failure except a size or null check.
HRESULT DirectDraw7::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) {
    if (!desc || !surface || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Surface* created = nullptr;
    HRESULT result = CreateSurfaceFrom(*desc, &created);
    if (SUCCEEDED(result)) *surface = created;
    return result;
}

// The flags are ignored. Argument checks come before the initialization check, and the profile can
// make creation fail afterwards.
HRESULT DirectDraw7::CreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!initialized_) return DDERR_NOTINITIALIZED;
    if (Profile().failClipperCreation) return DDERR_GENERIC;
    *clipper = new Clipper;
    return DD_OK;
}

// All 256 entries are copied, so entries must hold that many. Apart from requiring DDPCAPS_8BIT,
// the flags are not read.
HRESULT DirectDraw7::CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                   IUnknown* outer) {
    if (!palette || !entries || !(flags & DDPCAPS_8BIT)) return DDERR_INVALIDPARAMS;
    *palette = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!initialized_) return DDERR_NOTINITIALIZED;
    auto* created = new Palette;
    std::memcpy(created->entries, entries, sizeof created->entries);
    *palette = created;
    return DD_OK;
}

// The caller's dwSize must be exactly sizeof(DDCAPS). The overlay stretch limits come from the
// profile, so overlay support can be shaped per profile.
HRESULT DirectDraw7::Caps(DDCAPS* caps) const {
    if (caps->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
    const PlatformDirectDrawProfile& profile = Profile();
    *caps = DDCAPS{};
    caps->dwSize = sizeof(DDCAPS);
    caps->dwVidMemTotal = kVideoMemoryBytes;
    caps->dwVidMemFree = kVideoMemoryBytes;
    caps->dwCaps = DDCAPS_OVERLAY;
    caps->dwMaxVisibleOverlays = 1;
    caps->dwMinOverlayStretch = profile.minOverlayStretch;
    caps->dwMaxOverlayStretch = profile.maxOverlayStretch;
    return DD_OK;
}

// The driver and emulation descriptions get the same values. Either pointer may be null, but not
// both. A wrong size in emulationCaps fails the call even after driverCaps has been filled.
HRESULT DirectDraw7::GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) {
    if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
    if (driverCaps && FAILED(Caps(driverCaps))) return DDERR_INVALIDPARAMS;
    if (emulationCaps && FAILED(Caps(emulationCaps))) return DDERR_INVALIDPARAMS;
    return DD_OK;
}

// The driver text names SDL's current video driver, or "none" when SDL reports none. The version
// sets HighPart to 1 << 16 and LowPart to 0.
HRESULT DirectDraw7::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD) {
    if (!identifier) return DDERR_INVALIDPARAMS;
    *identifier = DDDEVICEIDENTIFIER2{};
    const char* driver = SDL_GetCurrentVideoDriver();
    std::snprintf(identifier->szDriver, sizeof identifier->szDriver, "sdl2-%s", driver ? driver : "none");
    std::snprintf(identifier->szDescription, sizeof identifier->szDescription,
                  "SDL2 window presentation (system-memory surfaces)");
    identifier->liDriverVersion.HighPart = 1 << 16;
    identifier->liDriverVersion.LowPart = 0;
    return DD_OK;
}

// The caps filter is ignored, and either out pointer may be null.
HRESULT DirectDraw7::GetAvailableVidMem(DDSCAPS2*, DWORD* total, DWORD* free) {
    if (total) *total = kVideoMemoryBytes;
    if (free) *free = kVideoMemoryBytes;
    return DD_OK;
}

}  // namespace

// Answers IUnknown only. Any other interface leaves the out pointer null.
HRESULT Clipper::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
}

// The flags are ignored. Surfaces with this clipper set read the window through ClipWindow.
HRESULT Clipper::SetHWnd(DWORD, HWND w) {
    window = w;
    return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* w) {
    if (!w) return DDERR_INVALIDPARAMS;
    *w = window;
    return DD_OK;
}

HRESULT Palette::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
}

// start may be 256 only with count 0. The subtraction cannot wrap because start > 256 is rejected
// first; for example, start 250 allows a count of up to 6.
HRESULT Palette::SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* values) {
    if (!values || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::memcpy(entries + start, values, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

// Uses the same range rule as SetEntries, copying out of the palette instead of into it.
HRESULT Palette::GetEntries(DWORD, DWORD start, DWORD count, PALETTEENTRY* values) {
    if (!values || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::memcpy(values, entries + start, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

// Makes the object uninitialized, so Initialize must succeed before most calls work. Only
// IID_IDirectDraw7 is made.
HRESULT CreateDirectDrawObject(const GUID& iid, void** object) {
    *object = nullptr;
    if (!(iid == IID_IDirectDraw7)) return E_NOINTERFACE;
    if (Profile().failObjectCreation) return DDERR_GENERIC;
    *object = static_cast<IDirectDraw7*>(new DirectDraw7(false));
    return S_OK;
}

}  // namespace platform_ddraw

using namespace platform_ddraw;

// The checks run in order: out pointer, aggregation, GUID (only null is accepted), interface, then
// the profile. The object comes back initialized, holding one reference.
HRESULT DirectDrawCreateEx(GUID* guid, LPVOID* object, const GUID& iid, IUnknown* outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (guid) return DDERR_INVALIDPARAMS;
    if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
    if (Profile().failObjectCreation) return DDERR_GENERIC;
    *object = static_cast<IDirectDraw7*>(new DirectDraw7(true));
    return DD_OK;
}

// Reports a single device, the primary display, with a null GUID. The callback's return value and
// the flags are unused. The strings are local arrays, so a callback that keeps them must copy
// them.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD) {
    if (!callback) return DDERR_INVALIDPARAMS;
    char description[] = "Primary Display Driver";
    char name[] = "display";
    callback(nullptr, description, name, context, nullptr);
    return DD_OK;
}
