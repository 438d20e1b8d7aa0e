// The Direct3D side of the platform layer through its COM interfaces: what
// the driver profile offers, device creation, texture surfaces, the scene
// bracket, viewports, primitives of every type and vertex format, depth,
// colour key, Load and the call record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "raster_fixture.h"

namespace {

// The two 32-bit formats the tests use: red, green and blue in the low three bytes, with the top
// byte unused in kXrgb and used as alpha in kArgb.
const DDPIXELFORMAT kXrgb = MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF);
const DDPIXELFORMAT kArgb = MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

// Each vertex struct's layout matches the flexible vertex format code beside it: a transformed
// position with rhw, a diffuse colour, and then the extra colour and coordinate sets that the
// larger codes add.
struct TlVertex {  // 0x44
    float x, y, z, rhw;
    DWORD diffuse;
};
struct TexVertex {  // 0x144
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};
struct Tex2Vertex {  // 0x2C4
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u0, v0, u1, v1;
};

// Each test gets a fresh DirectDraw object and its Direct3D interface. Every surface and device
// made through the helpers is released in TearDown, so tests only need to release objects they
// create directly.
class Direct3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears any profile a previous test set, so each test starts from the default driver
        // profile.
        PlatformSetDirect3DProfile(nullptr);
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd_), IID_IDirectDraw7, nullptr),
                  DD_OK);
        ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d_)), S_OK);
    }
    void TearDown() override {
        // Owned objects are released before the Direct3D and DirectDraw interfaces. The profile,
        // call recording and call record are then reset for the next test.
        for (IUnknown* object : owned_) object->Release();
        if (d3d_) d3d_->Release();
        if (dd_) dd_->Release();
        PlatformSetDirect3DProfile(nullptr);
        PlatformSetDirect3DCallRecording(false);
        PlatformClearDirect3DCalls();
    }

    // Describes a surface by caps, size and pixel format. The HRESULT is optional, and only a
    // surface that was actually created is kept for release.
    IDirectDrawSurface7* Surface(int w, int h, DWORD caps, const DDPIXELFORMAT& format,
                                 HRESULT* result = nullptr) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = DWORD(w);
        desc.dwHeight = DWORD(h);
        desc.ddpfPixelFormat = format;
        desc.ddsCaps.dwCaps = caps;
        IDirectDrawSurface7* s = nullptr;
        HRESULT r = dd_->CreateSurface(&desc, &s, nullptr);
        if (result) *result = r;
        // A failed creation leaves s null, so it is not added to owned_.
        if (s) owned_.push_back(s);
        return s;
    }
    // The 3D-device cap lets the surface be a render target, and system memory lets the tests lock
    // it to read the pixels back.
    IDirectDrawSurface7* Target(int w, int h, const DDPIXELFORMAT& format = kXrgb) {
        return Surface(w, h, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY, format);
    }
    IDirectDrawSurface7* TextureSurface(int w, int h, const DDPIXELFORMAT& format = kXrgb,
                                        HRESULT* result = nullptr) {
        return Surface(w, h, DDSCAPS_TEXTURE, format, result);
    }
    // Uses EXPECT rather than ASSERT, so a failed creation returns null and the test itself
    // decides whether to go on.
    IDirect3DDevice7* Device(IDirectDrawSurface7* target) {
        IDirect3DDevice7* device = nullptr;
        EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, target, &device), D3D_OK);
        if (device) owned_.push_back(device);
        return device;
    }

    // Writes the values over the surface in row order, repeating them from the start when they run
    // out, so a single value fills the whole surface. The pixel width comes from the surface's own
    // format, and each row starts at lPitch, which leaves any row padding untouched.
    static void Fill(IDirectDrawSurface7* s, const std::vector<DWORD>& values) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        const int bytes = int(desc.ddpfPixelFormat.dwRGBBitCount / 8);
        for (DWORD y = 0; y < desc.dwHeight; ++y)
            for (DWORD x = 0; x < desc.dwWidth; ++x) {
                // For example, with 4 values on a 4 x 2 surface, pixel (1, 1) takes values[(1 * 4
                // + 1) % 4], which is values[1].
                const DWORD v = values[(y * desc.dwWidth + x) % values.size()];
                std::memcpy(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * bytes, &v,
                            size_t(bytes));
            }
        s->Unlock(nullptr);
    }
    // Returns the pixels in row order, each widened to a DWORD. A 16-bit surface fills only the
    // low two bytes. An empty vector means the lock failed.
    static std::vector<DWORD> Read(IDirectDrawSurface7* s) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        std::vector<DWORD> out;
        if (s->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) return out;
        // For a depth buffer this field is the same storage as its depth bit depth, so 16-bit
        // depth values are read two bytes at a time.
        const int bytes = int(desc.ddpfPixelFormat.dwRGBBitCount / 8);
        for (DWORD y = 0; y < desc.dwHeight; ++y)
            for (DWORD x = 0; x < desc.dwWidth; ++x) {
                DWORD v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * bytes,
                            size_t(bytes));
                out.push_back(v);
            }
        s->Unlock(nullptr);
        return out;
    }
    // The default mask ignores the top byte, so a colour matches whatever alpha is stored beside
    // it.
    static int Count(const std::vector<DWORD>& pixels, DWORD value, DWORD mask = 0xFFFFFF) {
        int n = 0;
        for (DWORD p : pixels) n += (p & mask) == value;
        return n;
    }
    // The quad of the engine's vertex order over [x0, x1) x [y0, y1).
    static void Quad(TexVertex* v, float x0, float y0, float x1, float y1, DWORD colour) {
        // The first triangle is (x0,y0) (x1,y0) (x0,y1) and the second is (x1,y1) (x0,y1) (x1,y0),
        // both with texture corners to match.
        const float xs[6] = {x0, x1, x0, x1, x0, x1}, ys[6] = {y0, y0, y1, y1, y1, y0};
        const float us[6] = {0, 1, 0, 1, 0, 1}, vs[6] = {0, 0, 1, 1, 1, 0};
        // Moving every corner back by half a pixel puts the edges on pixel boundaries, so the
        // pixels covered are exactly those in [x0, x1) x [y0, y1). For example, Quad(2, 3, 10, 7)
        // covers x 2 to 9 and y 3 to 6.
        for (int i = 0; i < 6; ++i) v[i] = TexVertex{xs[i] - 0.5f, ys[i] - 0.5f, 0, 1, colour, us[i], vs[i]};
    }
    // Flat shading, and stage 0 passes the diffuse colour and alpha straight through, so an
    // untextured draw comes out in its vertex colour.
    static void PlainStage(IDirect3DDevice7* d) {
        d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }

    // Device names and descriptions, in the order the enumeration reports them.
    struct DeviceSeen {
        std::vector<std::string> names;
        std::vector<D3DDEVICEDESC7> descs;
    };
    DeviceSeen Enumerate() {
        DeviceSeen seen;
        d3d_->EnumDevices(
            [](LPSTR, LPSTR name, D3DDEVICEDESC7* desc, LPVOID context) -> HRESULT {
                auto* s = static_cast<DeviceSeen*>(context);
                s->names.push_back(name);
                s->descs.push_back(*desc);
                return D3DENUMRET_OK;
            },
            &seen);
        return seen;
    }
    // Collects every texture format the device reports, in its order, including formats the engine
    // itself skips.
    std::vector<DDPIXELFORMAT> TextureFormats(IDirect3DDevice7* device) {
        std::vector<DDPIXELFORMAT> formats;
        device->EnumTextureFormats(
            [](DDPIXELFORMAT* f, LPVOID context) -> HRESULT {
                static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*f);
                return D3DENUMRET_OK;
            },
            &formats);
        return formats;
    }

    IDirectDraw7* dd_ = nullptr;
    IDirect3D7* d3d_ = nullptr;
    std::vector<IUnknown*> owned_;
};

// --------------------------------------------------------------- profile

TEST_F(Direct3DTest, DevicesAsTheProfileDescribesThem) {
    // The default profile offers the HAL device first and the T&L HAL device second.
    DeviceSeen seen = Enumerate();
    ASSERT_EQ(seen.names, (std::vector<std::string>{"HAL", "T&L HAL"}));
    EXPECT_TRUE(seen.descs[0].deviceGUID == IID_IDirect3DHALDevice);
    EXPECT_TRUE(seen.descs[1].deviceGUID == IID_IDirect3DTnLHalDevice);
    const D3DDEVICEDESC7& d = seen.descs[1];
    EXPECT_EQ(d.dwDeviceRenderBitDepth, DDBD_16 | DDBD_32);
    EXPECT_EQ(d.dwMaxTextureWidth, 2048u);
    EXPECT_EQ(d.dwMinTextureHeight, 1u);
    EXPECT_TRUE(d.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_POW2);
    EXPECT_FALSE(d.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
    EXPECT_GE(d.wMaxTextureBlendStages, 4);

    // Turning on the RGB device puts it first, and turning off T&L drops that device, so index 1
    // is now HAL. A maximum of 0 is reported as given, not replaced.
    PlatformDirect3DProfile p = PlatformDefaultDirect3DProfile();
    p.rgbDevice = true;
    p.tnlDevice = false;
    p.squareOnly = true;
    p.powerOfTwoOnly = false;
    p.minTextureWidth = p.minTextureHeight = p.maxTextureWidth = p.maxTextureHeight = 0;
    p.blendStages = 2;
    PlatformSetDirect3DProfile(&p);
    seen = Enumerate();
    ASSERT_EQ(seen.names, (std::vector<std::string>{"RGB", "HAL"}));
    EXPECT_EQ(seen.descs[1].dpcTriCaps.dwTextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY),
              D3DPTEXTURECAPS_SQUAREONLY);
    EXPECT_EQ(seen.descs[1].dwMaxTextureWidth, 0u);
    EXPECT_EQ(seen.descs[1].wMaxTextureBlendStages, 2);
}

TEST_F(Direct3DTest, ZBufferAndTextureFormats) {
    std::vector<DDPIXELFORMAT> z;
    auto collect = [](DDPIXELFORMAT* f, LPVOID context) -> HRESULT {
        static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*f);
        return D3DENUMRET_OK;
    };
    ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, collect, &z), D3D_OK);
    // The default offers two depth formats, and the second is a plain 16-bit one.
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[1].dwFlags, DDPF_ZBUFFER);
    EXPECT_EQ(z[1].dwZBufferBitDepth, 16u);
    EXPECT_EQ(z[1].dwZBitMask, 0xFFFFu);

    IDirect3DDevice7* device = Device(Target(8, 8));
    std::vector<DDPIXELFORMAT> formats = TextureFormats(device);
    std::vector<DWORD> rgb16, alphaMasks;
    bool x8 = false;
    // Formats with alpha are told apart by their alpha mask, 16-bit RGB formats by their red mask
    // (0xF800 for 5-6-5, 0x7C00 for 5-5-5), and the rest count as 32-bit. Because x8 is assigned
    // on every such format, the last 32-bit RGB format decides it.
    for (const DDPIXELFORMAT& f : formats) {
        if (!(f.dwFlags & DDPF_RGB)) continue;
        if (f.dwFlags & DDPF_ALPHAPIXELS)
            alphaMasks.push_back(f.dwRGBAlphaBitMask);
        else if (f.dwRGBBitCount == 16)
            rgb16.push_back(f.dwRBitMask);
        else
            x8 = f.dwRBitMask == 0xFF0000;
    }
    EXPECT_EQ(rgb16, (std::vector<DWORD>{0xF800, 0x7C00}));
    EXPECT_TRUE(x8);
    EXPECT_EQ(alphaMasks, (std::vector<DWORD>{0xFF000000, 0xF000, 0x8000}));
    EXPECT_GT(formats.size(), 6u) << "formats the engine skips come too";

    // Turning off these two options removes the depth formats and every alpha texture format.
    // x555First puts the 5-5-5 format before the 5-6-5 one.
    PlatformDirect3DProfile p = PlatformDefaultDirect3DProfile();
    p.zBufferFormat = false;
    p.alphaFormats = false;
    p.x555First = true;
    PlatformSetDirect3DProfile(&p);
    z.clear();
    d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, collect, &z);
    EXPECT_TRUE(z.empty());
    formats = TextureFormats(device);
    rgb16.clear();
    for (const DDPIXELFORMAT& f : formats) {
        EXPECT_FALSE(f.dwFlags & DDPF_ALPHAPIXELS);
        if ((f.dwFlags & DDPF_RGB) && f.dwRGBBitCount == 16) rgb16.push_back(f.dwRBitMask);
    }
    EXPECT_EQ(rgb16, (std::vector<DWORD>{0x7C00, 0xF800}));
}

TEST_F(Direct3DTest, DeviceCreationNeedsAThreeDimensionalSurfaceAndAnOfferedDevice) {
    IDirect3DDevice7* device = nullptr;
    // This surface lacks the 3D-device cap, so it is refused as a render target.
    IDirectDrawSurface7* plain = Surface(8, 8, DDSCAPS_OFFSCREENPLAIN, kXrgb);
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, plain, &device), D3DERR_INVALIDRENDERTARGET);
    // The default profile does not offer the RGB device, so asking for it is an invalid parameter.
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, Target(8, 8), &device), DDERR_INVALIDPARAMS);
    PlatformDirect3DProfile p = PlatformDefaultDirect3DProfile();
    p.failCreateDevice = true;
    PlatformSetDirect3DProfile(&p);
    // A profile that makes creation fail must leave the output pointer null.
    EXPECT_TRUE(FAILED(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, Target(8, 8), &device)));
    EXPECT_EQ(device, nullptr);
    PlatformSetDirect3DProfile(nullptr);
    // This device is not kept by the Device helper, so the test releases it itself.
    ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, Target(8, 8), &device), D3D_OK);
    D3DDEVICEDESC7 desc{};
    device->GetCaps(&desc);
    EXPECT_TRUE(desc.deviceGUID == IID_IDirect3DTnLHalDevice);
    device->Release();
}

// Reading of the cases: power-of-two rejects 100 x 100, and square-only rejects 128 x 64. 4096 is
// over a 2048 maximum and 512 is over a 256 maximum, so both are rejected. A maximum of 0 sets no
// limit, so 4096 x 16 passes. Without either rule, 100 x 30 passes.
TEST_F(Direct3DTest, TextureSizesFollowTheDriver) {
    struct Case {
        bool pow2, square;
        DWORD max;
        int w, h;
        bool made;
    } cases[] = {
        {true, false, 2048, 128, 64, true},   {true, false, 2048, 100, 100, false},
        {true, false, 2048, 4096, 16, false}, {false, false, 2048, 100, 30, true},
        {true, true, 2048, 128, 64, false},   {true, true, 256, 256, 256, true},
        {true, true, 256, 512, 512, false},   {true, false, 0, 4096, 16, true},
    };
    for (const Case& c : cases) {
        PlatformDirect3DProfile p = PlatformDefaultDirect3DProfile();
        p.powerOfTwoOnly = c.pow2;
        p.squareOnly = c.square;
        p.maxTextureWidth = p.maxTextureHeight = c.max;
        PlatformSetDirect3DProfile(&p);
        HRESULT result;
        TextureSurface(c.w, c.h, kXrgb, &result);
        EXPECT_EQ(SUCCEEDED(result), c.made) << c.w << "x" << c.h;
    }
}

// ----------------------------------------------------------------- scenes

TEST_F(Direct3DTest, DrawsBelongInsideAScene) {
    IDirect3DDevice7* d = Device(Target(8, 8));
    TlVertex v[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {4, 0, 0, 1, 0xFFFFFFFF}, {0, 4, 0, 1, 0xFFFFFFFF}};
    // Drawing and EndScene outside a scene both fail, and a second BeginScene inside a scene also
    // fails.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
    EXPECT_EQ(d->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    EXPECT_EQ(d->BeginScene(), D3D_OK);
    EXPECT_EQ(d->BeginScene(), D3DERR_SCENE_IN_SCENE);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, 0), D3D_OK);
    // Two vertex formats besides 0x44 are refused, as is a primitive type number that names no
    // type.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x42, v, 3, 0), D3DERR_INVALIDVERTEXFORMAT);
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x344, v, 3, 0), D3DERR_INVALIDVERTEXFORMAT);
    EXPECT_EQ(d->DrawPrimitive(D3DPRIMITIVETYPE(7), 0x44, v, 3, 0), D3DERR_INVALIDPRIMITIVETYPE);
    WORD bad[3] = {0, 1, 3};
    // Index 3 points past the three vertices given, so the call is an invalid parameter.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, bad, 3, 0), DDERR_INVALIDPARAMS);
    EXPECT_EQ(d->EndScene(), D3D_OK);
}

TEST_F(Direct3DTest, ViewportsHaveExtentsInsideTheTarget) {
    // A new device's viewport covers the whole 64 x 32 target.
    IDirect3DDevice7* d = Device(Target(64, 32));
    D3DVIEWPORT7 vp{};
    d->GetViewport(&vp);
    EXPECT_EQ(vp.dwWidth, 64u);
    EXPECT_EQ(vp.dwHeight, 32u);
    struct Case {
        D3DVIEWPORT7 vp;
        HRESULT result;
    } cases[] = {
        {{0, 0, 64, 32, 0, 1}, D3D_OK},
        {{10, 5, 20, 20, 0, 1}, D3D_OK},
        {{0, 0, 0, 10, 0, 1}, D3DERR_VIEWPORTHASNOEXTENTS},
        {{60, 0, 5, 10, 0, 1}, DDERR_INVALIDPARAMS},
        {{0, 0xFFFFFFF0u, 5, 0x20, 0, 1}, DDERR_INVALIDPARAMS},
    };
    for (Case& c : cases) EXPECT_EQ(d->SetViewport(&c.vp), c.result) << c.vp.dwX << "," << c.vp.dwY;
    // The failed sets leave the last accepted viewport in place, the one at (10, 5).
    d->GetViewport(&vp);
    EXPECT_EQ(vp.dwX, 10u);
}

// ------------------------------------------------------------- primitives

TEST_F(Direct3DTest, TexturedQuadsCopyTheirTexelsThroughTheViewport) {
    IDirectDrawSurface7* target = Target(16, 16);
    IDirectDrawSurface7* texture = TextureSurface(8, 4);
    std::vector<DWORD> texels(32);
    // Each texel gets a different value; for example, i = 0 gives 0x010203 and i = 31 gives
    // 0x204060.
    for (int i = 0; i < 32; ++i) texels[size_t(i)] = 0x010203u * DWORD(i + 1);
    Fill(texture, texels);
    IDirect3DDevice7* d = Device(target);
    d->SetTexture(0, texture);
    // Stage 0 takes the texture colour alone, so each pixel shows its texel unchanged.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3DVIEWPORT7 vp = {0, 0, 16, 6, 0, 1};
    d->SetViewport(&vp);
    TexVertex q[6];
    // An 8 x 4 quad shows the 8 x 4 texture at one texel per pixel, which is why the expected
    // texel index is (y - 3) * 8 + (x - 2).
    Quad(q, 2, 3, 10, 7, 0xFFFFFFFF);
    d->BeginScene();
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x144, q, 6, 0), D3D_OK);
    d->EndScene();
    std::vector<DWORD> out = Read(target);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 3 && y < 6;  // rows 6 and 7 lie outside the viewport
            const DWORD expected = inside ? texels[size_t((y - 3) * 8 + (x - 2))] : 0;
            ASSERT_EQ(out[size_t(y * 16 + x)] & 0xFFFFFF, expected) << x << "," << y;
        }
}

TEST_F(Direct3DTest, PrimitiveTypesAndIndexedStrips) {
    struct Case {
        D3DPRIMITIVETYPE type;
        std::vector<TlVertex> vertices;
        std::vector<WORD> indices;
        int lit;
    };
    const DWORD w = 0xFFFFFFFF;
    // The lit counts follow from the shapes. The two points at (3, 3) share one pixel, giving 2.
    // Each line leaves out its end pixel, so 4 across plus 3 down gives 7 for both the line list
    // and the strip. Pixel centres on the triangle's long edge (x + y = 3) are left out, so 3 + 2
    // + 1 gives 6. The strip covers 4 x 2, the fan 4 x 4, and the indexed strip 2 x 4.
    const Case cases[] = {
        {D3DPT_POINTLIST, {{1, 1, 0, 1, w}, {3, 3, 0, 1, w}, {3, 3, 0, 1, w}}, {}, 2},
        {D3DPT_LINELIST, {{0, 0, 0, 1, w}, {4, 0, 0, 1, w}, {0, 2, 0, 1, w}, {0, 5, 0, 1, w}}, {}, 7},
        {D3DPT_LINESTRIP, {{0, 0, 0, 1, w}, {4, 0, 0, 1, w}, {4, 3, 0, 1, w}}, {}, 7},
        {D3DPT_TRIANGLELIST,
         {{-0.5f, -0.5f, 0, 1, w}, {3.5f, -0.5f, 0, 1, w}, {-0.5f, 3.5f, 0, 1, w}},
         {},
         6},
        // A strip of two quads (eight pixels) and a fan making a 4 x 4 square.
        {D3DPT_TRIANGLESTRIP,
         {{-0.5f, 1.5f, 0, 1, w},
          {-0.5f, -0.5f, 0, 1, w},
          {1.5f, 1.5f, 0, 1, w},
          {1.5f, -0.5f, 0, 1, w},
          {3.5f, 1.5f, 0, 1, w},
          {3.5f, -0.5f, 0, 1, w}},
         {},
         8},
        {D3DPT_TRIANGLEFAN,
         {{1.5f, 1.5f, 0, 1, w},
          {-0.5f, -0.5f, 0, 1, w},
          {3.5f, -0.5f, 0, 1, w},
          {3.5f, 3.5f, 0, 1, w},
          {-0.5f, 3.5f, 0, 1, w},
          {-0.5f, -0.5f, 0, 1, w}},
         {},
         16},
        // Two strips joined by repeated indices (the degenerate triangles draw nothing).
        {D3DPT_TRIANGLESTRIP,
         {{-0.5f, -0.5f, 0, 1, w},
          {1.5f, -0.5f, 0, 1, w},
          {-0.5f, 1.5f, 0, 1, w},
          {1.5f, 1.5f, 0, 1, w},
          {-0.5f, 3.5f, 0, 1, w},
          {1.5f, 3.5f, 0, 1, w}},
         {2, 0, 3, 1, 1, 4, 4, 2, 5, 3},
         8},
    };
    for (const Case& c : cases) {
        IDirectDrawSurface7* target = Target(8, 8);
        IDirect3DDevice7* d = Device(target);
        PlainStage(d);
        // Culling is turned off, so the count does not depend on which way each triangle winds.
        d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        d->BeginScene();
        std::vector<TlVertex> v = c.vertices;
        std::vector<WORD> idx = c.indices;
        if (idx.empty())
            EXPECT_EQ(d->DrawPrimitive(c.type, 0x44, v.data(), DWORD(v.size()), 0), D3D_OK);
        else
            EXPECT_EQ(d->DrawIndexedPrimitive(c.type, 0x44, v.data(), DWORD(v.size()), idx.data(),
                                              DWORD(idx.size()), 0),
                      D3D_OK);
        d->EndScene();
        EXPECT_EQ(Count(Read(target), 0xFFFFFF), c.lit) << "type " << c.type;
    }
}

TEST_F(Direct3DTest, TwoCoordinateSetsReachTheirStages) {
    IDirectDrawSurface7* target = Target(4, 1);
    IDirectDrawSurface7* first = TextureSurface(4, 1);
    IDirectDrawSurface7* second = TextureSurface(4, 1);
    Fill(first, {0x000010, 0x000020, 0x000030, 0x000040});
    Fill(second, {0x100000, 0x200000, 0x300000, 0x400000});
    IDirect3DDevice7* d = Device(target);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    d->SetTexture(0, first);
    d->SetTexture(1, second);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Stage 1 adds its own texture, read through coordinate set 1, to the result of stage 0. For
    // example, pixel 0 gets 0x000010 from the first texture and 0x400000 from the reversed second
    // one, giving 0x400010.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    // Set 0 runs forward, set 1 backward.
    Tex2Vertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 0, 1, 0},
                       {3.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 1, 0, 0, 0},
                       {-0.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 1, 1, 1},
                       {3.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 1, 1, 0, 1}};
    d->BeginScene();
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x2C4, v, 4, 0), D3D_OK);
    d->EndScene();
    std::vector<DWORD> out = Read(target);
    EXPECT_EQ(out, (std::vector<DWORD>{0x400010, 0x300020, 0x200030, 0x100040}));
}

TEST_F(Direct3DTest, DepthTestAgainstTheAttachedBufferAndClears) {
    IDirectDrawSurface7* target = Target(4, 4);
    DDPIXELFORMAT zf{};
    zf.dwSize = sizeof zf;
    zf.dwFlags = DDPF_ZBUFFER;
    zf.dwZBufferBitDepth = 16;
    zf.dwZBitMask = 0xFFFF;
    IDirectDrawSurface7* z = Surface(4, 4, DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, zf);
    ASSERT_NE(z, nullptr);
    // The depth buffer is attached before the device is created, and that is why the device starts
    // with depth testing on.
    ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
    IDirect3DDevice7* d = Device(target);
    DWORD zenable = 0;
    d->GetRenderState(D3DRENDERSTATE_ZENABLE, &zenable);
    EXPECT_EQ(zenable, DWORD(D3DZB_TRUE));
    PlainStage(d);
    // The target is cleared to black and the depth to 1.0, the far end, so the first quad passes
    // everywhere.
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    auto quad = [&](float zValue, DWORD colour) {
        TlVertex v[4] = {{-0.5f, -0.5f, zValue, 1, colour},
                         {3.5f, -0.5f, zValue, 1, colour},
                         {-0.5f, 3.5f, zValue, 1, colour},
                         {3.5f, 3.5f, zValue, 1, colour}};
        d->BeginScene();
        d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x44, v, 4, 0);
        d->EndScene();
    };
    quad(0.5f, 0xFFFF0000);
    quad(0.7f, 0xFF00FF00);  // behind: hidden
    // Index 5 is pixel (1, 1), inside every quad.
    EXPECT_EQ(Read(target)[5] & 0xFFFFFF, 0xFF0000u);
    quad(0.3f, 0xFF0000FF);
    EXPECT_EQ(Read(target)[5] & 0xFFFFFF, 0x0000FFu);
    D3DRECT part = {0, 0, 2, 2};
    // Only the top-left 2 x 2 of the depth buffer goes back to 1.0, so the quad at 0.9 passes only
    // there; elsewhere the stored 0.3 hides it.
    d->Clear(1, &part, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    quad(0.9f, 0xFFFFFFFF);
    std::vector<DWORD> out = Read(target);
    EXPECT_EQ(Count(out, 0xFFFFFF), 4);
    EXPECT_EQ(Read(z)[0] & 0xFFFF, 58981u);  // 0.9f of 65,535, rounded
}

TEST_F(Direct3DTest, SourceColourKeyOfATexture) {
    IDirectDrawSurface7* target = Target(4, 1);
    Fill(target, {0x112233});
    IDirectDrawSurface7* texture = TextureSurface(4, 1, kArgb);
    Fill(texture, {0xFF000000, 0xFFFFFFFF, 0x00000000, 0xFF123456});
    // The key is checked against the texel colour without regard to alpha. Both black texels are
    // dropped, the opaque one and the clear one, and the target keeps its 0x112233 there.
    DDCOLORKEY key = {0xFF000000, 0xFF000000};
    texture->SetColorKey(DDCKEY_SRCBLT, &key);
    IDirect3DDevice7* d = Device(target);
    d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, TRUE);
    d->SetTexture(0, texture);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    TexVertex q[6];
    Quad(q, 0, 0, 4, 1, 0xFFFFFFFF);
    d->BeginScene();
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x144, q, 6, 0);
    d->EndScene();
    // The drawn pixels come back with a zero top byte, even where the texel's alpha was 0xFF.
    EXPECT_EQ(Read(target), (std::vector<DWORD>{0x112233, 0xFFFFFF, 0x112233, 0x123456}));
}

// ----------------------------------------------------- surfaces and Load

TEST_F(Direct3DTest, DrawingNeedsAnUnlockedLiveTarget) {
    IDirectDrawSurface7* target = Target(4, 4);
    IDirect3DDevice7* d = Device(target);
    PlainStage(d);
    TlVertex v[3] = {
        {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF}, {3.5f, -0.5f, 0, 1, 0xFFFFFFFF}, {-0.5f, 3.5f, 0, 1, 0xFFFFFFFF}};
    d->BeginScene();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(target->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // A draw into a locked target fails as busy. After a loss it fails as lost until Restore is
    // called. The scene stays open through all of this.
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, 0), DDERR_SURFACEBUSY);
    target->Unlock(nullptr);
    PlatformLoseAllSurfacesForTest();
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, 0), DDERR_SURFACELOST);
    target->Restore();
    EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, 0), D3D_OK);
    d->EndScene();
    // The same triangle as in the primitive test, with 6 pixels lit.
    EXPECT_EQ(Count(Read(target), 0xFFFFFF), 6);
    // A texture that is not a texture surface, or a render target that
    // cannot take 3D drawing, is refused.
    EXPECT_EQ(d->SetTexture(0, target), D3DERR_INVALIDTEXTURE);
    EXPECT_EQ(d->SetRenderTarget(Surface(4, 4, DDSCAPS_OFFSCREENPLAIN, kXrgb), 0),
              D3DERR_INVALIDRENDERTARGET);
    // A surface with both the texture and 3D-device caps can be a render target. The full-mask
    // count shows that the diffuse alpha is also written into its alpha byte.
    IDirectDrawSurface7* drawable = Surface(4, 4, DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, kArgb);
    EXPECT_EQ(d->SetRenderTarget(drawable, 0), D3D_OK);
    d->BeginScene();
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, v, 3, 0);
    d->EndScene();
    EXPECT_EQ(Count(Read(drawable), 0xFFFFFFFF, 0xFFFFFFFF), 6);
}

TEST_F(Direct3DTest, LoadCopiesBetweenTexturesOfOneFormat) {
    IDirect3DDevice7* d = Device(Target(4, 4));
    IDirectDrawSurface7* source = TextureSurface(4, 4, kArgb);
    IDirectDrawSurface7* dest = TextureSurface(8, 8, kArgb);
    std::vector<DWORD> texels(16);
    for (int i = 0; i < 16; ++i) texels[size_t(i)] = 0x80000000u | DWORD(i);
    Fill(source, texels);
    // The part is 2 texels wide and 3 tall, placed at (3, 2). Dest (3, 2) gets source (1, 1),
    // which is index 5. Dest (4, 4) gets source (2, 3), which is index 14. Dest (5, 2) lies past
    // the copied width and keeps its 0.
    POINT at = {3, 2};
    RECT part = {1, 1, 3, 4};
    ASSERT_EQ(d->Load(dest, &at, source, &part, 0), D3D_OK);
    std::vector<DWORD> out = Read(dest);
    EXPECT_EQ(out[2 * 8 + 3], 0x80000005u);
    EXPECT_EQ(out[4 * 8 + 4], 0x8000000Eu);
    EXPECT_EQ(out[2 * 8 + 5], 0u);
    // Textures whose pixel formats differ are refused.
    EXPECT_EQ(d->Load(TextureSurface(4, 4, kXrgb), nullptr, source, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
    // A driver that is busy answers a given number of times.
    PlatformDirect3DProfile p = PlatformDefaultDirect3DProfile();
    p.loadBusyCount = 2;
    PlatformSetDirect3DProfile(&p);
    EXPECT_EQ(d->Load(dest, nullptr, source, nullptr, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(d->Load(dest, nullptr, source, nullptr, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(d->Load(dest, nullptr, source, nullptr, 0), D3D_OK);
    // A count of -1 keeps answering busy however often Load is called.
    p.loadBusyCount = -1;
    PlatformSetDirect3DProfile(&p);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(d->Load(dest, nullptr, source, nullptr, 0), DDERR_SURFACEBUSY);
}

TEST_F(Direct3DTest, CallsAreRecordedWhileAsked) {
    IDirect3DDevice7* d = Device(Target(4, 4));
    IDirectDrawSurface7* texture = TextureSurface(4, 4);
    d->SetTexture(0, texture);
    // Calls made before recording is turned on are not kept.
    EXPECT_EQ(PlatformDirect3DCallCount(), 0);
    PlatformSetDirect3DCallRecording(true);
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    ASSERT_EQ(PlatformDirect3DCallCount(), 3);
    // Each entry gives the call's name followed by its arguments as numbers, with "none" for a
    // null texture. An index past the end gives an empty string.
    EXPECT_STREQ(PlatformDirect3DCall(0), "SetTexture 0 none");
    EXPECT_STREQ(PlatformDirect3DCall(1), "SetRenderState 27 1");
    EXPECT_STREQ(PlatformDirect3DCall(2), "SetTextureStageState 1 1 1");
    EXPECT_STREQ(PlatformDirect3DCall(3), "");
    PlatformClearDirect3DCalls();
    EXPECT_EQ(PlatformDirect3DCallCount(), 0);
}

}  // namespace
