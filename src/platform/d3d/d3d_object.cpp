// The Direct3D object: device, Z-buffer and texture-format enumeration as
// the driver profile offers them, device creation, and the profile and call
// record of the Direct3D side.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d_internal.h"

// The layer's own identifiers for the devices it enumerates.
const GUID IID_IDirect3DRGBDevice = {
    0x4D6F7276, 0x0010, 0x3344, {0x33, 0x44, 0x52, 0x47, 0x42, 0x00, 0x00, 0x07}};
const GUID IID_IDirect3DHALDevice = {
    0x4D6F7276, 0x0011, 0x3344, {0x33, 0x44, 0x48, 0x41, 0x4C, 0x00, 0x00, 0x07}};
const GUID IID_IDirect3DTnLHalDevice = {
    0x4D6F7276, 0x0012, 0x3344, {0x33, 0x44, 0x54, 0x4E, 0x4C, 0x00, 0x00, 0x07}};

namespace platform_d3d {

namespace {

// Built during static initialisation from PlatformDefaultDirect3DProfile, so the environment
// setting is read once at start-up and again only when a null profile is set.
PlatformDirect3DProfile g_Profile = PlatformDefaultDirect3DProfile();
bool g_Recording = false;
// RecordCall appends whether or not recording is on, so callers must check IsRecording before
// recording.
std::vector<std::string> g_Calls;

// Fills only the flags, bit count, FourCC code and alpha mask and zeroes the rest; callers set any
// depth mask themselves afterwards.
DDPIXELFORMAT OtherFormat(DWORD flags, DWORD bits, DWORD fourCC, DWORD alphaMask) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = flags;
    f.dwFourCC = fourCC;
    f.dwRGBBitCount = bits;
    f.dwRGBAlphaBitMask = alphaMask;
    return f;
}

// Zero and negatives fail; for example 64 & 63 is 0, so it passes, while 48 & 47 is 32, so it
// fails.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Holds a reference on the DirectDraw object that made it for its whole life: AddRef in the
// constructor and Release in the destructor.
class Direct3D7 final : public platform_ddraw::RefCounted<IDirect3D7> {
public:
    explicit Direct3D7(IDirectDraw7* owner) : owner_(owner) { owner_->AddRef(); }
    ~Direct3D7() override { owner_->Release(); }

    // Answers only IUnknown and IDirect3D7, adding a reference before handing out the pointer and
    // writing null on failure.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDirect3D7) {
            AddRef();
            *object = static_cast<IDirect3D7*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, LPVOID context) override {
        if (!callback) return DDERR_INVALIDPARAMS;
        struct Entry {
            const GUID* id;
            bool offered;
            const char* description;
            const char* name;
        };
        // Reported in this order: RGB, HAL, T&L HAL. Devices the profile turns off are skipped,
        // and the strings are copied because the callback takes non-const text.
        const Entry entries[] = {
            {&IID_IDirect3DRGBDevice, Profile().rgbDevice, "Software rasterizer", "RGB"},
            {&IID_IDirect3DHALDevice, Profile().halDevice, "Hardware rasterizer", "HAL"},
            {&IID_IDirect3DTnLHalDevice, Profile().tnlDevice, "Hardware transform and rasterizer", "T&L HAL"},
        };
        for (const Entry& e : entries) {
            if (!e.offered) continue;
            D3DDEVICEDESC7 desc = DescribeDevice(*e.id);
            std::string description = e.description, name = e.name;
            // A cancel stops enumeration early, but the call still returns D3D_OK.
            if (callback(description.data(), name.data(), &desc, context) == D3DENUMRET_CANCEL) break;
        }
        return D3D_OK;
    }

    // The out pointer is cleared before any other check, so every failure leaves it null. A
    // missing target or a device that is not offered is reported before the profile's forced
    // failure.
    HRESULT CreateDevice(REFCLSID deviceId, IDirectDrawSurface7* target, IDirect3DDevice7** device) override {
        if (!device) return DDERR_INVALIDPARAMS;
        *device = nullptr;
        if (!target || !IsOfferedDevice(deviceId)) return DDERR_INVALIDPARAMS;
        if (Profile().failCreateDevice) return DDERR_GENERIC;
        return platform_d3d::CreateDevice(this, deviceId, static_cast<platform_ddraw::Surface*>(target),
                                          device);
    }

    HRESULT EnumZBufferFormats(REFCLSID deviceId, LPD3DENUMPIXELFORMATSCALLBACK callback,
                               LPVOID context) override {
        if (!callback || !IsOfferedDevice(deviceId)) return DDERR_INVALIDPARAMS;
        // With no Z-buffer format in the profile, this succeeds without calling the callback at
        // all.
        if (!Profile().zBufferFormat) return D3D_OK;
        // A depth-and-stencil format the engine passes over, then plain 16-bit depth.
        DDPIXELFORMAT stencil = OtherFormat(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 32, 0, 0);
        stencil.dwZBitMask = 0xFFFFFF00;
        DDPIXELFORMAT depth = OtherFormat(DDPF_ZBUFFER, 16, 0, 0);
        depth.dwZBitMask = 0xFFFF;
        // The stencil format is reported first, so a callback that cancels on it never sees the
        // 16-bit depth format.
        for (DDPIXELFORMAT* f : {&stencil, &depth})
            if (callback(f, context) == D3DENUMRET_CANCEL) break;
        return D3D_OK;
    }

private:
    IDirectDraw7* owner_;
};

}  // namespace

// Returns the live global, which PlatformSetDirect3DProfile overwrites in place.
PlatformDirect3DProfile& Profile() { return g_Profile; }

// An unknown GUID, or a known one whose profile flag is off, is not offered.
bool IsOfferedDevice(const GUID& id) {
    return (id == IID_IDirect3DRGBDevice && g_Profile.rgbDevice) ||
           (id == IID_IDirect3DHALDevice && g_Profile.halDevice) ||
           (id == IID_IDirect3DTnLHalDevice && g_Profile.tnlDevice);
}

// Gives line and triangle capabilities the same texture bits, taken from the profile's
// power-of-two and square-only flags. The GUID is copied in without being checked.
D3DDEVICEDESC7 DescribeDevice(const GUID& id) {
    const PlatformDirect3DProfile& p = g_Profile;
    D3DDEVICEDESC7 d{};
    d.dwDevCaps = 0;
    for (D3DPRIMCAPS* caps : {&d.dpcLineCaps, &d.dpcTriCaps}) {
        caps->dwSize = sizeof(D3DPRIMCAPS);
        caps->dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                              D3DPTEXTURECAPS_TRANSPARENCY | (p.powerOfTwoOnly ? D3DPTEXTURECAPS_POW2 : 0) |
                              (p.squareOnly ? D3DPTEXTURECAPS_SQUAREONLY : 0);
    }
    d.dwDeviceRenderBitDepth = p.renderDepths;
    d.dwDeviceZBufferBitDepth = DDBD_16;
    d.dwMinTextureWidth = p.minTextureWidth;
    d.dwMinTextureHeight = p.minTextureHeight;
    d.dwMaxTextureWidth = p.maxTextureWidth;
    d.dwMaxTextureHeight = p.maxTextureHeight;
    d.dwMaxTextureRepeat = 8192;
    // Square-only textures allow an aspect ratio of exactly 1.
    d.dwMaxTextureAspectRatio = p.squareOnly ? 1 : 8192;
    d.dwFVFCaps = 8;
    d.wMaxTextureBlendStages = p.blendStages;
    d.wMaxSimultaneousTextures = p.simultaneousTextures;
    d.deviceGUID = id;
    return d;
}

// With the default profile there are nine formats: three skipped ones, 565 then 555, 32-bit RGB,
// then three alpha formats. A capacity of 4 returns the three skipped formats and 565.
int TextureFormats(DDPIXELFORMAT* out, int capacity) {
    const PlatformDirect3DProfile& p = g_Profile;
    std::vector<DDPIXELFORMAT> list;
    // Formats the engine skips: luminance, alpha-only and a compressed one.
    list.push_back(OtherFormat(DDPF_LUMINANCE, 8, 0, 0));
    list.push_back(OtherFormat(DDPF_ALPHA, 8, 0, 0xFF));
    list.push_back(OtherFormat(DDPF_FOURCC, 0, MakeFourCC('D', 'X', 'T', '1'), 0));
    const DDPIXELFORMAT r565 = MakeRgbPixelFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    const DDPIXELFORMAT x555 = MakeRgbPixelFormat(16, 0x7C00, 0x03E0, 0x001F, 0);
    if (p.sixteenBitRgb) {
        // x555First only swaps the order of the two 16-bit formats; both are still listed.
        list.push_back(p.x555First ? x555 : r565);
        list.push_back(p.x555First ? r565 : x555);
    }
    if (p.thirtyTwoBitRgb) list.push_back(MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0));
    if (p.alphaFormats) {
        list.push_back(MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000));
        list.push_back(MakeRgbPixelFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000));
        list.push_back(MakeRgbPixelFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000));
    }
    // A smaller capacity cuts formats from the tail. A capacity of zero writes nothing and returns
    // 0.
    const int n = std::min<int>(capacity, static_cast<int>(list.size()));
    for (int i = 0; i < n; ++i) out[i] = list[i];
    return n;
}

bool IsRecording() { return g_Recording; }
void RecordCall(const std::string& text) { g_Calls.push_back(text); }

}  // namespace platform_d3d

namespace platform_ddraw {

HRESULT CreateDirect3DObject(IDirectDraw7* directDraw, void** object) {
    *object = nullptr;
    // With Direct3D turned off in the profile, this fails with the out pointer already null, so no
    // object is made.
    if (!platform_d3d::Profile().offered) return E_NOINTERFACE;
    *object = static_cast<IDirect3D7*>(new platform_d3d::Direct3D7(directDraw));
    return S_OK;
}

// Checks are made in this order: power of two, square, maximum, minimum. With the defaults,
// 256x128 passes, 300x300 fails the power-of-two check, and 4096x4096 fails the maximum.
HRESULT CheckTextureSize(int width, int height) {
    const PlatformDirect3DProfile& p = platform_d3d::Profile();
    if (p.powerOfTwoOnly && (!platform_d3d::IsPowerOfTwo(width) || !platform_d3d::IsPowerOfTwo(height)))
        return DDERR_INVALIDPARAMS;
    if (p.squareOnly && width != height) return DDERR_INVALIDPARAMS;
    // A zero maximum means no upper limit on that side.
    if ((p.maxTextureWidth && DWORD(width) > p.maxTextureWidth) ||
        (p.maxTextureHeight && DWORD(height) > p.maxTextureHeight))
        return DDERR_INVALIDPARAMS;
    if (DWORD(width) < p.minTextureWidth || DWORD(height) < p.minTextureHeight) return DDERR_INVALIDPARAMS;
    return DD_OK;
}

}  // namespace platform_ddraw

PlatformDirect3DProfile PlatformDefaultDirect3DProfile() {
    // Zero-initialised first, so any field not set below is zero.
    PlatformDirect3DProfile p{};
    // MORVEL_DIRECT3D=0 plays a display driver without Direct3D: programs
    // then start in software rendering, as on such a machine.
    const char* setting = std::getenv("MORVEL_DIRECT3D");
    // Only the exact text "0" turns Direct3D off; any other value, or no value at all, leaves it
    // offered.
    p.offered = setting == nullptr || std::strcmp(setting, "0") != 0;
    p.rgbDevice = false;
    p.halDevice = true;
    p.tnlDevice = true;
    p.renderDepths = DDBD_16 | DDBD_32;
    p.minTextureWidth = p.minTextureHeight = 1;
    p.maxTextureWidth = p.maxTextureHeight = 2048;
    p.powerOfTwoOnly = true;
    p.squareOnly = false;
    p.blendStages = 8;
    p.simultaneousTextures = 8;
    p.zBufferFormat = true;
    p.sixteenBitRgb = true;
    p.x555First = false;
    p.thirtyTwoBitRgb = true;
    p.alphaFormats = true;
    p.failCreateDevice = false;
    p.loadBusyCount = 0;
    return p;
}

void PlatformSetDirect3DProfile(const PlatformDirect3DProfile* profile) {
    // A null profile restores the defaults and reads the environment variable again.
    platform_d3d::Profile() = profile ? *profile : PlatformDefaultDirect3DProfile();
}

void PlatformSetDirect3DCallRecording(bool on) { platform_d3d::g_Recording = on; }
int PlatformDirect3DCallCount() { return static_cast<int>(platform_d3d::g_Calls.size()); }
// An index out of range gives an empty string instead of failing. A returned pointer stays valid
// only until the record is next changed.
const char* PlatformDirect3DCall(int index) {
    if (index < 0 || index >= PlatformDirect3DCallCount()) return "";
    return platform_d3d::g_Calls[static_cast<size_t>(index)].c_str();
}
void PlatformClearDirect3DCalls() { platform_d3d::g_Calls.clear(); }
