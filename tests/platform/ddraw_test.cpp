// The DirectDraw side of the layer: surfaces and their locks, blits with
// colour keys, fills and stretching, flip chains, attachments, device
// contexts, the desktop view that reaches a window's client area, display
// modes and the driver profile, and the simulated raster.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/gdi_basic.h"
#include "platform/window/winuser.h"

namespace {

// Fake clock in microseconds that the raster reads through Now; SetUp never resets it, so its
// value carries from test to test unless a test sets it, as the 60 Hz test does.
std::uint64_t g_Now = 1'000'000;
std::uint64_t Now() { return g_Now; }
// Handed to the layer as the second member of the raster clock; a wait moves g_Now forward rather
// than sleeping, so the flip test can measure a wait as a difference of g_Now.
void Advance(std::uint64_t microseconds) { g_Now += microseconds; }

// Gives each test a fresh IDirectDraw7 over a 1024x768 32-bit desktop with the fake clock and the
// default driver profile; TearDown undoes each of those global settings so no test sees another's
// mode, profile, window or queued messages.
class DirectDrawTest : public ::testing::Test {
protected:
    // The clock, desktop and profile are set before DirectDrawCreateEx so the new object is made
    // under them; passing nullptr clears any profile an earlier test left.
    void SetUp() override {
        const PlatformRasterClock clock = {Now, Advance};
        PlatformSetRasterClock(&clock);
        PlatformSetDesktopOverride(1024, 768, 32);
        PlatformSetDirectDrawProfile(nullptr);
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd_), IID_IDirectDraw7, nullptr),
                  DD_OK);
    }
    // dd_ goes first so the object that changed the display mode gives the desktop back before the
    // window is destroyed and the override is cleared; the last loop empties the queue of
    // WM_DISPLAYCHANGE and other messages the test left.
    void TearDown() override {
        // dd_ may already be null: the flip test releases it itself.
        if (dd_) dd_->Release();
        if (window_) DestroyWindow(window_);
        PlatformSetDirectDrawProfile(nullptr);
        PlatformSetDesktopOverride(0, 0, 0);
        PlatformSetRasterClock(nullptr);
        ChangeDisplaySettingsA(nullptr, 0);
        MSG stale;
        while (PeekMessageA(&stale, nullptr, 0, 0, PM_REMOVE)) {}
    }

    // 32 bits gets the 8:8:8 masks and any other count the 5:6:5 masks, so only 16 and 32 give a
    // sensible format; failure shows as EXPECT rather than ASSERT because gtest's ASSERT needs a
    // function returning void.
    IDirectDrawSurface7* Plain(int width, int height, int bits = 32, DWORD caps = DDSCAPS_OFFSCREENPLAIN) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = static_cast<DWORD>(width);
        desc.dwHeight = static_cast<DWORD>(height);
        desc.ddsCaps.dwCaps = caps;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = static_cast<DWORD>(bits);
        if (bits == 32) {
            desc.ddpfPixelFormat.dwRBitMask = 0xFF0000, desc.ddpfPixelFormat.dwGBitMask = 0xFF00;
            desc.ddpfPixelFormat.dwBBitMask = 0xFF;
        } else {
            desc.ddpfPixelFormat.dwRBitMask = 0xF800, desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
            desc.ddpfPixelFormat.dwBBitMask = 0x001F;
        }
        IDirectDrawSurface7* surface = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&desc, &surface, nullptr), DD_OK);
        return surface;
    }

    // Locks the whole surface read-only; 32-bit surfaces are read as four bytes copied into the
    // DWORD, any other count as two bytes low first, so a 5:6:5 red pixel stored as 00 F8 reads as
    // 0xF800.
    static DWORD Pixel(IDirectDrawSurface7* surface, int x, int y) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
        // Rows step by lPitch, not width times bytes, since a row may have slack after its pixels.
        const auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + y * desc.lPitch;
        DWORD value = 0;
        if (desc.ddpfPixelFormat.dwRGBBitCount == 32)
            std::memcpy(&value, row + 4 * x, 4);
        else
            value = static_cast<DWORD>(row[2 * x] | row[2 * x + 1] << 8);
        // Must unlock: a surface still locked refuses the next Lock with DDERR_SURFACEBUSY.
        surface->Unlock(nullptr);
        return value;
    }

    // value is in the surface's own pixel format (0x001F is blue on a 5:6:5 surface); a null rect
    // fills the whole surface.
    static void Fill(IDirectDrawSurface7* surface, DWORD value, RECT* rect = nullptr) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = value;
        EXPECT_EQ(surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }

    // WS_POPUP has no frame, so the client area is the full width and height, as the clip-box test
    // expects; the window is kept in window_ so TearDown destroys it.
    HWND MakeWindow(int x, int y, int width, int height) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "DirectDrawTestWindow";
        RegisterClassExA(&windowClass);
        window_ = CreateWindowExA(0, "DirectDrawTestWindow", "ddraw", WS_POPUP | WS_VISIBLE, x, y, width,
                                  height, nullptr, nullptr, nullptr, nullptr);
        return window_;
    }

    // The desktop's primary surface, as a windowed program takes it.
    IDirectDrawSurface7* DesktopPrimary(HWND window) {
        // DDSCL_NORMAL is the windowed level, so the primary made next is the desktop rather than
        // a flip chain.
        EXPECT_EQ(dd_->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface7* primary = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&desc, &primary, nullptr), DD_OK);
        return primary;
    }

    // Owned by the fixture and released in TearDown; a test that releases it itself must set it to
    // nullptr.
    IDirectDraw7* dd_ = nullptr;
    // Last window made by MakeWindow, destroyed in TearDown.
    HWND window_ = nullptr;
};

// Locking a rectangle points lpSurface at its top-left pixel while dwWidth still gives the whole
// surface's width.
TEST_F(DirectDrawTest, LockGivesThePixelsOfTheRectangle) {
    IDirectDrawSurface7* s = Plain(8, 4);
    RECT rect = {2, 1, 5, 3};
    // Fills columns 2..4 of rows 1..2, so the first four bytes at the locked pointer are pixel (2,
    // 1).
    Fill(s, 0x123456, &rect);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(s->Lock(&rect, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(desc.dwWidth, 8u);
    // Eight 32-bit pixels need at least 8 * 4 = 32 bytes a row; more is allowed.
    EXPECT_GE(desc.lPitch, 32);
    DWORD first;
    std::memcpy(&first, desc.lpSurface, 4);
    EXPECT_EQ(first, 0x123456u);
    // A second lock of a locked surface is busy, and a second unlock finds nothing locked.
    EXPECT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    // (1, 1) lies left of the filled rectangle, so this also checks that a new surface starts at
    // zero.
    EXPECT_EQ(Pixel(s, 1, 1), 0u);
    EXPECT_EQ(Pixel(s, 4, 2), 0x123456u);
    // Its right edge 9 is past the surface's width 8, so the lock is refused rather than clipped.
    RECT outside = {6, 2, 9, 3};
    EXPECT_EQ(s->Lock(&outside, &desc, 0, nullptr), DDERR_INVALIDRECT);
    // A record size of 12 is shorter than the descriptor, so the call is refused before anything
    // is written.
    desc.dwSize = 12;
    EXPECT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DDERR_INVALIDPARAMS);
    s->Release();
}

// A 2x2 source, left column red and right column green, is stretched onto a 4x4 16-bit surface:
// each source pixel covers 2x2 destination pixels, so (1, 3) comes from source (0, 1) and (2, 0)
// from (1, 0); 0xFF0000 becomes 0xF800 and 0x00FF00 becomes 0x07E0.
TEST_F(DirectDrawTest, BlitsStretchConvertAndHonourTheSourceKey) {
    IDirectDrawSurface7* source = Plain(2, 2);
    IDirectDrawSurface7* dest = Plain(4, 4, 16);
    RECT left = {0, 0, 1, 2};
    Fill(source, 0x00FF00);
    Fill(source, 0xFF0000, &left);
    ASSERT_EQ(dest->Blt(nullptr, source, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Pixel(dest, 0, 0), 0xF800u);  // red, scaled 2x and converted to 5:6:5
    EXPECT_EQ(Pixel(dest, 1, 3), 0xF800u);
    EXPECT_EQ(Pixel(dest, 2, 0), 0x07E0u);

    // With the source key, red source pixels are skipped.
    DDCOLORKEY key = {0xFF0000, 0xFF0000};
    ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // Blue first, so destination pixels the key skips are seen as blue.
    Fill(dest, 0x001F);
    ASSERT_EQ(dest->Blt(nullptr, source, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Pixel(dest, 0, 0), 0x001Fu);
    EXPECT_EQ(Pixel(dest, 3, 3), 0x07E0u);
    // BltFast copies unscaled: the 2x2 source lands at (1..2, 1..2); (1, 1) gets keyed red and
    // stays blue, (2, 1) gets green.
    ASSERT_EQ(dest->BltFast(1, 1, source, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(Pixel(dest, 1, 1), 0x001Fu);
    EXPECT_EQ(Pixel(dest, 2, 1), 0x07E0u);
    // At (3, 3) the 2x2 source would reach column and row 4 of a 4x4 surface, so it is refused,
    // not clipped.
    EXPECT_EQ(dest->BltFast(3, 3, source, nullptr, 0), DDERR_INVALIDRECT);
    RECT beyond = {0, 0, 3, 3};
    // A 3x3 source rectangle does not fit the 2x2 source.
    EXPECT_EQ(dest->Blt(nullptr, source, &beyond, 0, nullptr), DDERR_INVALIDRECT);
    source->Release();
    dest->Release();
}

// Pixels hold 1, 2, 3, 4; copying columns 0..2 onto 1..3 gives 1, 1, 2, 3 only if the source is
// read before it is overwritten, whereas a plain left-to-right copy would spread 1 along the row.
TEST_F(DirectDrawTest, BlitWithinOneSurfaceReadsBeforeWriting) {
    IDirectDrawSurface7* s = Plain(4, 1);
    for (int x = 0; x < 4; ++x) {
        RECT one = {x, 0, x + 1, 1};
        Fill(s, static_cast<DWORD>(x + 1), &one);
    }
    RECT from = {0, 0, 3, 1};
    ASSERT_EQ(s->BltFast(1, 0, s, &from, 0), DD_OK);
    EXPECT_EQ(Pixel(s, 1, 0), 1u);
    EXPECT_EQ(Pixel(s, 2, 0), 2u);
    EXPECT_EQ(Pixel(s, 3, 0), 3u);
    s->Release();
}

// DDBLT_DEPTHFILL takes dwFillDepth and is accepted only on the z-buffer, not on an RGB surface;
// attaching the same z-buffer twice is refused until it is deleted.
TEST_F(DirectDrawTest, ZBuffersFillWithDepthAndAttach) {
    IDirectDrawSurface7* back = Plain(4, 4);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = desc.dwHeight = 4;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
    desc.ddpfPixelFormat.dwZBufferBitDepth = 16;
    desc.ddpfPixelFormat.dwZBitMask = 0xFFFF;
    IDirectDrawSurface7* z = nullptr;
    ASSERT_EQ(dd_->CreateSurface(&desc, &z, nullptr), DD_OK);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0xFFFF;
    EXPECT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DDERR_INVALIDPARAMS);
    ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(back->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
    ASSERT_EQ(back->DeleteAttachedSurface(0, z), DD_OK);
    z->Release();
    back->Release();

    // With failZBuffer set the same description fails with DDERR_OUTOFMEMORY; TearDown clears the
    // profile.
    PlatformDirectDrawProfile profile = PlatformDefaultDirectDrawProfile();
    profile.failZBuffer = true;
    PlatformSetDirectDrawProfile(&profile);
    EXPECT_EQ(dd_->CreateSurface(&desc, &z, nullptr), DDERR_OUTOFMEMORY);
}

// While a surface has a DC it counts as busy, so a second GetDC and a Lock both refuse; the test
// flushes GDI before releasing the DCs and reading back.
TEST_F(DirectDrawTest, SurfaceDeviceContextsCopyWithBitBlt) {
    IDirectDrawSurface7* source = Plain(4, 4);
    IDirectDrawSurface7* dest = Plain(4, 4, 16);
    Fill(source, 0x0000FF);
    HDC from = nullptr, to = nullptr;
    ASSERT_EQ(source->GetDC(&from), DD_OK);
    ASSERT_EQ(dest->GetDC(&to), DD_OK);
    HDC again = nullptr;
    EXPECT_EQ(source->GetDC(&again), DDERR_DCALREADYCREATED);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    EXPECT_EQ(source->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACEBUSY);
    // Copies 2x2 blue from (0, 0) to (1, 1), converted to 5:6:5 0x001F; (0, 0) and (3, 3) stay
    // zero.
    EXPECT_TRUE(BitBlt(to, 1, 1, 2, 2, from, 0, 0, SRCCOPY));
    EXPECT_TRUE(GdiFlush());
    EXPECT_EQ(source->ReleaseDC(from), DD_OK);
    EXPECT_EQ(dest->ReleaseDC(to), DD_OK);
    // A DC already released cannot be released again.
    EXPECT_EQ(dest->ReleaseDC(to), DDERR_NODC);
    EXPECT_EQ(Pixel(dest, 0, 0), 0u);
    EXPECT_EQ(Pixel(dest, 1, 1), 0x001Fu);
    EXPECT_EQ(Pixel(dest, 2, 2), 0x001Fu);
    EXPECT_EQ(Pixel(dest, 3, 3), 0u);
    source->Release();
    dest->Release();
}

// The window-mode primary is the desktop: a clipped blit to the window's
// client area shows in that window, nothing outside it.
TEST_F(DirectDrawTest, TheDesktopPrimaryReachesTheWindowsClientArea) {
    // At (100, 50) and 64x48 the client area covers screen x 100..163 and y 50..97.
    HWND window = MakeWindow(100, 50, 64, 48);
    ASSERT_NE(window, nullptr);
    IDirectDrawSurface7* primary = DesktopPrimary(window);
    ASSERT_NE(primary, nullptr);
    IDirectDrawClipper* clipper = nullptr;
    // The clipper tied to the window limits blits to the primary to that window's client area.
    ASSERT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
    clipper->SetHWnd(0, window);
    primary->SetClipper(clipper);

    IDirectDrawSurface7* back = Plain(32, 24);
    Fill(back, 0xABCDEF);
    // Twice the size, half of it outside the window on the left.
    RECT dest = {100 - 32, 50, 100 + 32, 50 + 48};
    // Snapshot of the present count, so the check after the blit proves the blit was shown.
    const int shown = PlatformWindowPresentCount(window);
    ASSERT_EQ(primary->Blt(&dest, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_GT(PlatformWindowPresentCount(window), shown);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(window, &rgb, &width, &height));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    // Client (0, 0) and (31, 47) are inside the visible half; (32, 0) is the first column past it
    // and keeps zero.
    EXPECT_EQ(rgb[0], 0xABCDEFu);
    EXPECT_EQ(rgb[47 * 64 + 31], 0xABCDEFu);
    EXPECT_EQ(rgb[32], 0u);

    // Read back through the primary, as a copy from the desktop.
    IDirectDrawSurface7* copy = Plain(64, 48);
    // Screen rectangle equal to the client area, copied unscaled into 64x48; column 40 lies past
    // the blitted half, and only the three colour bytes are compared.
    RECT client = {100, 50, 164, 98};
    ASSERT_EQ(copy->Blt(nullptr, primary, &client, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Pixel(copy, 0, 0), 0xABCDEFu);
    EXPECT_EQ(Pixel(copy, 40, 0) & 0xFFFFFF, 0u);
    copy->Release();
    back->Release();
    primary->Release();
    clipper->Release();
}

TEST_F(DirectDrawTest, FullScreenFlipChainSwapsAndShowsTheBackBuffer) {
    HWND window = MakeWindow(0, 0, 320, 240);
    // Changing the mode needs the exclusive level first.
    EXPECT_EQ(dd_->SetDisplayMode(320, 240, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd_->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(dd_->SetDisplayMode(320, 240, 16, 0, 0), DD_OK);
    // The new mode shows in the system metrics at once.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    IDirectDrawSurface7* front = nullptr;
    ASSERT_EQ(dd_->CreateSurface(&desc, &front, nullptr), DD_OK);
    // The back buffer is found by its DDSCAPS_BACKBUFFER cap.
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    IDirectDrawSurface7* back = nullptr;
    ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
    Fill(back, 0xF800);
    const std::uint64_t before = g_Now;
    // DDFLIP_WAIT waits for the blank through the fake clock; a 60 Hz frame is 1'000'000 / 60 =
    // 16'666 microseconds, so the bound allows 16'667.
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_GE(g_Now, before);  // waited for the blank, never longer than a frame
    EXPECT_LE(g_Now - before, 1'000'000u / 60 + 1);
    // After the flip the front shows the back buffer's red and the back holds the old front's
    // zeros.
    EXPECT_EQ(Pixel(front, 5, 5), 0xF800u);
    EXPECT_EQ(Pixel(back, 5, 5), 0u);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(window, &rgb, &width, &height));
    // The window picture is 8:8:8, so 5:6:5 red 0xF800 shows as 0xFF0000.
    EXPECT_EQ(rgb[5 * width + 5], 0xFF0000u);
    back->Release();
    front->Release();
    dd_->Release();  // the object that changed the mode gives the desktop back
    // Cleared so TearDown does not release it a second time.
    dd_ = nullptr;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

TEST_F(DirectDrawTest, TheProfileDecidesWhatTheDriverRefuses) {
    HWND window = MakeWindow(0, 0, 64, 64);
    // The 800x600x32 entry refuses only 75 Hz, so rate 0 passes, while the 640x480x8 entry with -1
    // is refused at 60 Hz too.
    const PlatformDisplayMode refused[] = {{800, 600, 32, 75}, {640, 480, 8, -1}, {0, 0, 0, 0}};
    PlatformDirectDrawProfile profile = PlatformDefaultDirectDrawProfile();
    profile.refusedModes = refused;
    // The profile forces this result from the exclusive cooperative level.
    profile.exclusiveLevelResult = DDERR_HWNDALREADYSET;
    PlatformSetDirectDrawProfile(&profile);
    EXPECT_EQ(dd_->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_HWNDALREADYSET);
    EXPECT_EQ(dd_->SetDisplayMode(800, 600, 32, 75, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd_->SetDisplayMode(800, 600, 32, 0, 0), DD_OK);
    EXPECT_EQ(dd_->SetDisplayMode(640, 480, 8, 60, 0), DDERR_INVALIDMODE);
    // 24 bits is refused without being listed, as ChangeDisplaySettingsA also refuses it.
    EXPECT_EQ(dd_->SetDisplayMode(640, 480, 24, 0, 0), DDERR_INVALIDMODE);
    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof(DDSURFACEDESC);  // the older, shorter record
    // Only the shorter record is filled, which still holds the width and pixel format.
    ASSERT_EQ(dd_->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, 800u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);
    // Restores the 1024x768 desktop override that SetUp set.
    EXPECT_EQ(dd_->RestoreDisplayMode(), DD_OK);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    // The change of mode was announced to the window, with the new size.
    MSG message{};
    bool announced = false;
    // wParam carries the bits per pixel and LOWORD(lParam) the width; other mode changes in the
    // test post their own messages, so any one matching 32 and 800 counts.
    while (PeekMessageA(&message, window, WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, PM_REMOVE))
        announced = announced || (message.wParam == 32 && LOWORD(message.lParam) == 800);
    EXPECT_TRUE(announced);
}

TEST_F(DirectDrawTest, DisplaySettingsSetAndRestoreTheMode) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    mode.dmPelsWidth = 640;
    mode.dmPelsHeight = 480;
    mode.dmBitsPerPel = 16;
    // dmFields names the members the call reads; the new mode shows in the metrics and the screen
    // DC's bit depth.
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_EQ(GetDeviceCaps(GetDC(nullptr), BITSPIXEL), 16);
    mode.dmBitsPerPel = 24;
    // 24 bits is not a mode the layer sets.
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_BADMODE);
    // A record size of 40 is shorter than DEVMODEA, so the call fails instead of reporting a bad
    // mode.
    mode.dmSize = 40;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_FAILED);
    // nullptr returns to the desktop override's 1024x768.
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

// 60 frames a second: the blank begins after the visible lines and lasts to
// the frame's end; scan lines grow through the frame.
TEST_F(DirectDrawTest, TheRasterRunsAt60Hz) {
    g_Now = 0;
    BOOL blank = TRUE;
    DWORD line = 99;
    ASSERT_EQ(dd_->GetVerticalBlankStatus(&blank), DD_OK);
    EXPECT_FALSE(blank);
    EXPECT_EQ(dd_->GetScanLine(&line), DD_OK);
    EXPECT_EQ(line, 0u);
    // 8000 of about 16'667 microseconds is 48% of the frame; the test only bounds the line between
    // 300 and 500.
    g_Now = 8000;  // about half a frame
    dd_->GetScanLine(&line);
    EXPECT_GT(line, 300u);
    EXPECT_LT(line, 500u);
    // 67 microseconds before the frame's end lies in the blank, where no scan line is given.
    g_Now = 16600;  // near the frame's end
    EXPECT_EQ(dd_->GetScanLine(&line), DDERR_VERTICALBLANKINPROGRESS);
    dd_->GetVerticalBlankStatus(&blank);
    EXPECT_TRUE(blank);
    // Far from the blank; BLOCKBEGIN moves g_Now forward to the blank's start, which comes before
    // the frame's end at 16'667.
    g_Now = 100;
    ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    dd_->GetVerticalBlankStatus(&blank);
    EXPECT_TRUE(blank);
    EXPECT_LT(g_Now, 16667u);
    DWORD hertz = 0;
    dd_->GetMonitorFrequency(&hertz);
    EXPECT_EQ(hertz, 60u);
}

TEST_F(DirectDrawTest, LostSurfacesRefuseWorkUntilRestored) {
    IDirectDrawSurface7* s = Plain(4, 4);
    // Marks every surface lost; Blt and GetDC then return DDERR_SURFACELOST until Restore.
    PlatformLoseAllSurfacesForTest();
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    s->Release();
}

TEST_F(DirectDrawTest, ObjectsComeFromTheClassAndOfferDirect3DAsTheDriverDoes) {
    // CoInitialize may return S_OK or S_FALSE, both non-negative.
    ASSERT_GE(CoInitialize(nullptr), 0);
    IDirectDraw7* created = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectDraw7,
                               reinterpret_cast<void**>(&created)),
              S_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    IDirectDrawSurface7* surface = nullptr;
    // Not usable before Initialize.
    EXPECT_TRUE(FAILED(created->CreateSurface(&desc, &surface, nullptr)));
    ASSERT_EQ(created->Initialize(nullptr), DD_OK);
    void* direct3D = nullptr;
    // Direct3D is offered by default; the interface is released at once through IUnknown.
    ASSERT_EQ(created->QueryInterface(IID_IDirect3D7, &direct3D), S_OK);
    static_cast<IUnknown*>(direct3D)->Release();
    PlatformDirect3DProfile without = PlatformDefaultDirect3DProfile();
    without.offered = false;
    // With offered false the same query fails; the profile is cleared right after so later queries
    // see the default.
    PlatformSetDirect3DProfile(&without);
    EXPECT_EQ(created->QueryInterface(IID_IDirect3D7, &direct3D), E_NOINTERFACE);
    PlatformSetDirect3DProfile(nullptr);
    IDirectDraw* first = nullptr;
    // The older IDirectDraw interface of the same object checks the size of its caps record too.
    ASSERT_EQ(created->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)), S_OK);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    EXPECT_EQ(first->GetCaps(&caps, nullptr), DD_OK);
    caps.dwSize = 12;
    EXPECT_EQ(first->GetCaps(&caps, nullptr), DDERR_INVALIDPARAMS);
    first->Release();
    created->Release();
    void* unknown = nullptr;
    // An interface id passed where a class id belongs names no registered class.
    EXPECT_EQ(CoCreateInstance(IID_IDirectDraw7, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectDraw7, &unknown),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

// Overlay surfaces in YUY2 and UYVY; where they live is the profile's.
TEST_F(DirectDrawTest, OverlaySurfacesReportWhereTheyLive) {
    // Goes through the older interface and its shorter DDSURFACEDESC; YUY2 in video memory is made
    // and reports that memory, while I420 gets DDERR_NOOVERLAYHW.
    IDirectDraw* first = nullptr;
    ASSERT_EQ(dd_->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)), S_OK);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = desc.dwHeight = 16;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = MakeFourCC('Y', 'U', 'Y', '2');
    IDirectDrawSurface* overlay = nullptr;
    ASSERT_EQ(first->CreateSurface(&desc, &overlay, nullptr), DD_OK);
    DDSCAPS caps{};
    overlay->GetCaps(&caps);
    EXPECT_TRUE(caps.dwCaps & DDSCAPS_VIDEOMEMORY);
    overlay->Release();
    desc.ddpfPixelFormat.dwFourCC = MakeFourCC('I', '4', '2', '0');
    EXPECT_EQ(first->CreateSurface(&desc, &overlay, nullptr), DDERR_NOOVERLAYHW);
    first->Release();
}

// A YUV overlay of one colour, as the movie player makes it.
IDirectDrawSurface7* MakeOverlay(IDirectDraw7* dd, DWORD fourCC, int width, int height) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = fourCC;
    IDirectDrawSurface7* surface = nullptr;
    EXPECT_EQ(dd->CreateSurface(&desc, &surface, nullptr), DD_OK);
    return surface;
}

// Each 4-byte group holds two pixels sharing one U and V, ordered Y U Y V for YUY2 and U Y V Y for
// any other code; rows step by lPitch and x runs to dwWidth / 2.
void FillYuv(IDirectDrawSurface7* surface, DWORD fourCC, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
    const bool yuy2 = fourCC == MakeFourCC('Y', 'U', 'Y', '2');
    const std::uint8_t quad[4] = {yuy2 ? y : u, yuy2 ? u : y, yuy2 ? y : v, yuy2 ? v : y};
    for (DWORD row = 0; row < desc.dwHeight; ++row) {
        auto* line = static_cast<std::uint8_t*>(desc.lpSurface) + row * desc.lPitch;
        for (DWORD x = 0; x < desc.dwWidth / 2; ++x) std::memcpy(line + 4 * x, quad, 4);
    }
    surface->Unlock(nullptr);
}

// Each of the three colour bytes must lie within 3 of the expected one, to absorb rounding in the
// YUV to RGB conversion; the top byte is ignored.
bool Near(std::uint32_t rgb, std::uint32_t expected) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>(rgb >> shift & 0xFF), b = static_cast<int>(expected >> shift & 0xFF);
        if (a - b > 3 || b - a > 3) return false;
    }
    return true;
}

// Runs the overlay test once for each FourCC given at instantiation.
class OverlayComposition : public DirectDrawTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(OverlayComposition, ShowsOverTheWindowScaledAndGoesWhenHidden) {
    const DWORD fourCC = GetParam();
    HWND window = MakeWindow(100, 50, 64, 48);
    ASSERT_NE(window, nullptr);
    IDirectDrawSurface7* primary = DesktopPrimary(window);
    ASSERT_NE(primary, nullptr);
    IDirectDrawSurface7* picture = Plain(64, 48);
    Fill(picture, 0x102030);
    RECT client = {100, 50, 164, 98};
    // Draws the background the overlay must cover and later give back.
    ASSERT_EQ(primary->Blt(&client, picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);

    // Pure red in BT.601 studio range: Y 81, U 90, V 240.
    IDirectDrawSurface7* overlay = MakeOverlay(dd_, fourCC, 16, 8);
    FillYuv(overlay, fourCC, 81, 90, 240);
    // Columns 4..11 of the 16x8 overlay, 8x8, shown at 16x16, so each source pixel covers 2x2 and
    // client (10, 10) to (25, 25) is red; (10, 9) lies just above and (26, 10) just right of it.
    RECT source = {4, 0, 12, 8};
    RECT dest = {110, 60, 126, 76};  // the source twice over, at (10, 10) of the client area
    EXPECT_EQ(overlay->UpdateOverlay(&source, primary, &dest, DDOVER_SHOW, nullptr), DD_OK);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowOutput(window, &rgb, &width, &height));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    EXPECT_TRUE(Near(rgb[10 * 64 + 10], 0xFF0000)) << std::hex << rgb[10 * 64 + 10];
    EXPECT_TRUE(Near(rgb[25 * 64 + 25], 0xFF0000)) << std::hex << rgb[25 * 64 + 25];
    EXPECT_EQ(rgb[9 * 64 + 10], 0x102030u);
    EXPECT_EQ(rgb[10 * 64 + 26], 0x102030u);

    // A new picture in the overlay shows at once.
    FillYuv(overlay, fourCC, 235, 128, 128);
    ASSERT_TRUE(PlatformReadWindowOutput(window, &rgb, &width, &height));
    EXPECT_TRUE(Near(rgb[12 * 64 + 12], 0xFFFFFF)) << std::hex << rgb[12 * 64 + 12];

    // Hiding gives the background back.
    EXPECT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    ASSERT_TRUE(PlatformReadWindowOutput(window, &rgb, &width, &height));
    EXPECT_EQ(rgb[12 * 64 + 12], 0x102030u);

    // A surface gone while shown takes its overlay with it.
    EXPECT_EQ(overlay->UpdateOverlay(&source, primary, &dest, DDOVER_SHOW, nullptr), DD_OK);
    overlay->Release();
    ASSERT_TRUE(PlatformReadWindowOutput(window, &rgb, &width, &height));
    EXPECT_EQ(rgb[12 * 64 + 12], 0x102030u);
    picture->Release();
    primary->Release();
}

// YUY2 and UYVY are the packed formats FillYuv writes.
INSTANTIATE_TEST_SUITE_P(Formats, OverlayComposition,
                         ::testing::Values(MakeFourCC('Y', 'U', 'Y', '2'), MakeFourCC('U', 'Y', 'V', 'Y')));

TEST_F(DirectDrawTest, OverlayUpdatesRefuseWhatCannotBeShown) {
    IDirectDrawSurface7* overlay = MakeOverlay(dd_, MakeFourCC('Y', 'U', 'Y', '2'), 16, 8);
    IDirectDrawSurface7* plain = Plain(16, 8);
    RECT outside = {0, 0, 32, 8};
    RECT empty = {10, 10, 10, 20};
    RECT dest = {0, 0, 16, 8};
    // A non-overlay surface, a null destination surface, flags with neither show nor hide, a
    // source 32 wide on a 16-wide overlay and a zero-width destination are each refused.
    EXPECT_EQ(plain->UpdateOverlay(nullptr, plain, nullptr, DDOVER_SHOW, nullptr), DDERR_INVALIDOBJECT);
    EXPECT_EQ(overlay->UpdateOverlay(nullptr, nullptr, nullptr, DDOVER_SHOW, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(overlay->UpdateOverlay(nullptr, plain, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(overlay->UpdateOverlay(&outside, plain, &dest, DDOVER_SHOW, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(overlay->UpdateOverlay(nullptr, plain, &empty, DDOVER_SHOW, nullptr), DDERR_INVALIDRECT);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(dd_->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_TRUE(caps.dwCaps & DDCAPS_OVERLAY);
    // Stretch factors are in thousandths, so below 1000 means an overlay may be shown smaller than
    // its source.
    EXPECT_LT(caps.dwMinOverlayStretch, 1000u);
    plain->Release();
    overlay->Release();
}

TEST_F(DirectDrawTest, ClipBoxIsTheClientAreaOfAShownWindow) {
    HWND window = MakeWindow(10, 10, 64, 48);
    ASSERT_NE(window, nullptr);
    HDC dc = GetDC(window);
    RECT box{};
    // Client coordinates, so the box spans 0..64 by 0..48; a minimized window has an empty box,
    // and a null DC gives ERROR.
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 64);
    EXPECT_EQ(box.bottom, 48);
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
    ReleaseDC(window, dc);
    EXPECT_EQ(GetClipBox(nullptr, &box), ERROR);
}

}  // namespace
