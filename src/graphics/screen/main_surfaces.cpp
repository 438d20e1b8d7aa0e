// The main surfaces (primary, back, temporary primary, work surfaces, Z
// buffer) or the software screens that replace them, the screen's colour
// format, the clipper and the palette of an 8-bit screen.
#include <algorithm>
#include <cstring>

#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "softrender/draw/memimg_transfer.h"
#include "system/services/log.h"

namespace {

// 256 fixed colours for an 8-bit screen: black first, then a 6 x 7 x 6
// colour cube, two greys, and white last.
void FillBuiltInPalette(PALETTEENTRY* entries) {
    // Fills exactly 256 entries: one black entry, then 6*7*6 = 252 cube colours, then two greys,
    // then white. After the loop i is 253, so white lands at index 255.
    int i = 0;
    entries[i++] = PALETTEENTRY{0, 0, 0, 0};
    // Blue varies fastest. Red and blue take six steps of 51 (0 to 255). Green takes seven steps
    // of g*255/6 in integer arithmetic, for example g=3 gives 127 and g=6 gives 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                entries[i++] = PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 255 / 6),
                                            static_cast<BYTE>(b * 51), 0};
    entries[i++] = PALETTEENTRY{96, 96, 96, 0};
    entries[i++] = PALETTEENTRY{192, 192, 192, 0};
    entries[i] = PALETTEENTRY{255, 255, 255, 0};
}

// Creates a surface of the screen's size with the given caps and no pixel format of its own. Every
// caller here treats a null result as failure.
IDirectDrawSurface7* CreatePlainSurface(DWORD caps) {
    return CreateDirectDrawSurface(static_cast<DWORD>(Screen.ScreenWidth),
                                   static_cast<DWORD>(Screen.ScreenHeight), caps, nullptr);
}

// Clears the whole surface to the background colour, converted by MakeColorCode into the screen's
// colour code. DDBLT_WAIT makes the fill wait while the blitter is busy instead of failing.
void FillWithBackground(IDirectDrawSurface7* surface) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = MakeColorCode(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Used only for the log. A null surface leaves caps zeroed, so it reports SYSTEMMEMORY.
const char* MemoryKind(IDirectDrawSurface7* surface) {
    DDSCAPS2 caps{};
    if (surface) surface->GetCaps(&caps);
    return (caps.dwCaps & DDSCAPS_VIDEOMEMORY) ? "VIDEOMEMORY" : "SYSTEMMEMORY";
}

// Builds the software screens that replace the surfaces. The DirectDraw work and Z pointers are
// cleared so that release and target selection find none. Depth 16 uses RGB565, and any other
// depth uses XRGB32. Any allocation failure ends the program. Both colour images start filled with
// the background colour at alpha 255.
void CreateSoftwareScreens() {
    Screen.WorkSurface1 = Screen.WorkSurface2 = Screen.ZBufferSurface = nullptr;
    const int format = Screen.SurfaceColorBits != 16 ? MEMIMG_FORMAT_XRGB32 : MEMIMG_FORMAT_RGB565;
    if (CreateMemImgForScreen(&Screen.FrontImage, Screen.ScreenWidth, Screen.ScreenHeight, format,
                              Screen.SurfaceColorBits) != 0)
        GraphicsFatalExit("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
    if (CreateMemImgForScreen(&Screen.BackImage, Screen.ScreenWidth, Screen.ScreenHeight, format,
                              Screen.SurfaceColorBits) != 0)
        GraphicsFatalExit("バックサーフェス用の MEMIMG の作成に失敗しました\n");
    if (CreateZBufferMemImg(&Screen.ZImage, Screen.ScreenWidth, Screen.ScreenHeight) != 0)
        GraphicsFatalExit("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
    Screen.ZImageTouched = 1;
    for (MEMIMG* image : {&Screen.FrontImage, &Screen.BackImage})
        FillMemImg(image, nullptr,
                   PackColorValue(image->Base->PixelFormat, BackgroundColor.Red, BackgroundColor.Green,
                                  BackgroundColor.Blue, 255));
}

// The surface depth follows the screen depth. Window mode uses the desktop's primary together with
// a separate screen-sized back surface. Full screen creates a flip chain with one back buffer and
// fetches it by GetAttachedSurface. Every failure ends the program except the Z buffer's.
void CreateDirectDrawScreens() {
    Screen.SurfaceColorBits = Screen.ScreenColorBits;
    if (ShellLink().IsWindowMode()) {
        Screen.PrimarySurface = nullptr;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
        if (FAILED(Screen.DirectDraw->CreateSurface(&desc, &Screen.PrimarySurface, nullptr)))
            GraphicsFatalExit("プライマリサーフェスの作成に失敗しました");
        Screen.BackSurface = CreatePlainSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        if (!Screen.BackSurface) GraphicsFatalExit("バックサーフェスの作成に失敗しました");
        FillWithBackground(Screen.BackSurface);
    } else {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = 1;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        if (FAILED(Screen.DirectDraw->CreateSurface(&desc, &Screen.PrimarySurface, nullptr)))
            GraphicsFatalExit("プライマリサーフェスの作成に失敗しました");
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_BACKBUFFER;
        if (FAILED(Screen.PrimarySurface->GetAttachedSurface(&caps, &Screen.BackSurface)))
            GraphicsFatalExit("バックバッファのポインタ取得に失敗しました");
        // Both buffers of the chain start cleared.
        for (int i = 0; i < 3; ++i) {
            FillWithBackground(Screen.BackSurface);
            Screen.PrimarySurface->Flip(nullptr, DDFLIP_WAIT);
        }
    }
    // The temporary primary exists only when UseTempPrimary is set. It starts cleared like the
    // back surface.
    if (Screen.UseTempPrimary) {
        Screen.TempPrimarySurface = CreatePlainSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        if (!Screen.TempPrimarySurface)
            GraphicsFatalExit("テンポラリプライマリサーフェスの作成に失敗しました");
        FillWithBackground(Screen.TempPrimarySurface);
    }
    // Both work surfaces live in system memory and use a source colour key of 0 to 0, so pixels of
    // value 0 are skipped when either one is the source of a keyed blit.
    DDCOLORKEY black = {0, 0};
    Screen.WorkSurface1 = CreatePlainSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    if (!Screen.WorkSurface1) GraphicsFatalExit("作業用サーフェスの作成に失敗しました");
    Screen.WorkSurface1->SetColorKey(DDCKEY_SRCBLT, &black);
    Screen.WorkSurface2 = CreatePlainSurface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    if (!Screen.WorkSurface2) GraphicsFatalExit("作業用サーフェス２の作成に失敗しました");
    Screen.WorkSurface2->SetColorKey(DDCKEY_SRCBLT, &black);

    // The Z buffer is 16 bits deep and lives in video memory. If it cannot be made, that is only
    // logged and nothing is attached, so the back surface goes without depth.
    DDPIXELFORMAT zFormat{};
    zFormat.dwSize = sizeof zFormat;
    zFormat.dwFlags = DDPF_ZBUFFER;
    zFormat.dwZBufferBitDepth = 16;
    zFormat.dwZBitMask = 0xFFFF;
    Screen.ZBufferSurface = CreateDirectDrawSurface(static_cast<DWORD>(Screen.ScreenWidth),
                                                    static_cast<DWORD>(Screen.ScreenHeight),
                                                    DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, &zFormat);
    if (!Screen.ZBufferSurface) {
        WriteLog("Ｚバッファの作成に失敗しました\n");
    } else {
        // Attaching the Z buffer to the back surface is what gives 3D drawing on that surface its
        // depth. ReleaseMainSurfaces detaches it again before releasing it.
        Screen.BackSurface->AddAttachedSurface(Screen.ZBufferSurface);
    }
}

// Called for each surface attached to the primary. It sets the palette, then releases the
// reference that the enumeration passed in. DDENUMRET_OK keeps the enumeration going.
HRESULT SetPaletteOnAttached(IDirectDrawSurface7* surface, DDSURFACEDESC2*, LPVOID) {
    surface->SetPalette(Screen.ScreenPalette);
    surface->Release();
    return DDENUMRET_OK;
}

}  // namespace

// In DirectDraw mode this returns -1 without an object or when a primary already exists, so
// ReleaseMainSurfaces must come first. Software images are used only in software draw mode at a
// depth other than 8. For example, software mode at 8 bits still gets DirectDraw surfaces.
int CreateMainSurfaces() {
    if (!Screen.GdiOutputMode && (!Screen.DirectDraw || Screen.PrimarySurface)) return -1;
    WriteLog("出力画面用の DirectDrawSurface を作成します\n");
    IncreaseLogIndent();
    // ScreensAreImages is remembered so that ReleaseMainSurfaces frees the same kind of screens
    // that were made here.
    Screen.ScreensAreImages = Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8 ? 1 : 0;
    if (Screen.ScreensAreImages)
        CreateSoftwareScreens();
    else
        CreateDirectDrawScreens();
    WriteLog("各スクリーンメモリの配置位置\n");
    IncreaseLogIndent();
    if (Screen.ScreensAreImages) {
        WriteLogFormat("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
        WriteLogFormat("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
    } else {
        WriteLogFormat("PrimaryBuffer : %s  ", MemoryKind(Screen.PrimarySurface));
        WriteLogFormat("BaskBuffer : %s  ", MemoryKind(Screen.BackSurface));
    }
    DecreaseLogIndent();
    // This second decrease balances the first IncreaseLogIndent at the start of the function.
    DecreaseLogIndent();
    WriteLog("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
    return 0;
}

// Returns -1 only in DirectDraw mode without an object. Order matters here. The Z buffer is
// detached from the back surface before it is released. The clipper is taken off the primary
// before the primary is released. The back surface is released before the primary it is attached
// to.
int ReleaseMainSurfaces() {
    if (!Screen.GdiOutputMode && !Screen.DirectDraw) return -1;
    if (Screen.ZBufferSurface) {
        if (Screen.BackSurface) Screen.BackSurface->DeleteAttachedSurface(0, Screen.ZBufferSurface);
        ReleaseObject(Screen.ZBufferSurface);
    }
    if (Screen.PrimarySurface) {
        WriteLog("メインサーフェスを破棄をします... 完了しました\n");
        Screen.PrimarySurface->SetClipper(nullptr);
        ReleaseObject(Screen.BackSurface);
        ReleaseObject(Screen.PrimarySurface);
    }
    ReleaseObject(Screen.TempPrimarySurface);
    ReleaseObject(Screen.WorkSurface1);
    ReleaseObject(Screen.WorkSurface2);
    // The images are reset to empty records and the flag is cleared, so a following
    // CreateMainSurfaces may choose either kind again.
    if (Screen.ScreensAreImages) {
        ReleaseMemImg(&Screen.FrontImage);
        ReleaseMemImg(&Screen.BackImage);
        ReleaseMemImg(&Screen.ZImage);
        Screen.FrontImage = Screen.BackImage = Screen.ZImage = MEMIMG{};
        Screen.ScreensAreImages = 0;
    }
    // Nothing of what 2D drawing pointed at is left.
    Screen.DrawTargetSurface = nullptr;
    Screen.DrawTargetImage = nullptr;
    Screen.DrawTargetZImage = nullptr;
    return 0;
}

// For GDI output, any depth other than 16 or 32 is forced to 16 (24 becomes 16) and a fixed format
// is chosen. For DirectDraw, the current display mode is read. The depth is taken from its bit
// count, and its three colour masks are matched against known layouts. Masks that match none of
// them, such as the all-zero masks of an 8-bit palette mode, give SCREEN_FORMAT_OTHER.
int ReadScreenColorFormat() {
    if (Screen.GdiOutputMode) {
        if (Screen.ScreenColorBits != 16 && Screen.ScreenColorBits != 32) Screen.ScreenColorBits = 16;
        if (Screen.ScreenColorBits == 16) {
            Screen.ScreenColorFormat = *GetMemImgColorFormat(MEMIMG_FORMAT_RGB565, 0, 0);
            Screen.ScreenFormatKind = SCREEN_FORMAT_XRGB1555;
        } else {
            Screen.ScreenColorFormat = *GetMemImgColorFormat(MEMIMG_FORMAT_XRGB32, 0, 0);
            Screen.ScreenFormatKind = SCREEN_FORMAT_XRGB8888;
        }
        return 0;
    }
    if (!Screen.DirectDraw) return 0;
    DDSURFACEDESC2 desc{};
    // The older, shorter record is enough for the mode's format.
    desc.dwSize = sizeof(DDSURFACEDESC);
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    Screen.DirectDraw->GetDisplayMode(&desc);
    Screen.ScreenPixelFormat = desc.ddpfPixelFormat;
    // The memcpy below copies one record into the other byte for byte, and this check guarantees
    // at compile time that the two sizes agree.
    static_assert(sizeof(MorvelPixelFormat) == sizeof(DDPIXELFORMAT),
                  "the public record mirrors the display's");
    std::memcpy(&Screen.PublicPixelFormat, &Screen.ScreenPixelFormat, sizeof(MorvelPixelFormat));
    BuildColorFormatFromPixelFormat(&Screen.ScreenPixelFormat, &Screen.ScreenColorFormat);
    WriteLog("カラー情報\n");
    IncreaseLogIndent();
    const DDPIXELFORMAT& f = Screen.ScreenPixelFormat;
    WriteLogFormat("A:%08x  B:%08x  G:%08x  B:%08x", f.dwRGBAlphaBitMask, f.dwRBitMask, f.dwGBitMask,
                   f.dwBBitMask);
    DecreaseLogIndent();
    // The depth in use replaces whatever was requested. For example, asking for 16 on a 32-bit
    // mode leaves 32 here.
    Screen.ScreenColorBits = static_cast<int>(f.dwRGBBitCount);
    // Examples: 0xF800/0x07E0/0x001F is 5-6-5, 0x7C00/0x03E0/0x001F is 5-5-5, and
    // 0xFF0000/0xFF00/0xFF is 8-8-8.
    if (f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F)
        Screen.ScreenFormatKind = SCREEN_FORMAT_RGB565;
    else if (f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F)
        Screen.ScreenFormatKind = SCREEN_FORMAT_XRGB1555;
    else if (f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF)
        Screen.ScreenFormatKind = SCREEN_FORMAT_XRGB8888;
    else
        Screen.ScreenFormatKind = SCREEN_FORMAT_OTHER;
    return 0;
}

// On failure *clipper is set to null so no stale pointer remains, and the result of WriteLog is
// returned. On success the clipper is bound to the window, so blits through it keep to the
// window's visible region.
int CreateWindowClipper(IDirectDraw7* directDraw, IDirectDrawClipper** clipper, HWND window) {
    if (FAILED(directDraw->CreateClipper(0, clipper, nullptr))) {
        *clipper = nullptr;
        return WriteLog("ＤｉｒｅｃｔＤｒａｗＣｌｉｐｐｅｒオブジェクトの作成に失敗しました\n");
    }
    (*clipper)->SetHWnd(0, window);
    return 0;
}

// Does nothing without a DirectDraw object. A clipper that cannot be made ends the program.
int CreateScreenClipper() {
    if (!Screen.DirectDraw) return 0;
    if (CreateWindowClipper(Screen.DirectDraw, &Screen.ScreenClipper, Screen.DirectDrawWindow) != 0)
        GraphicsFatalExit("クリッパーオブジェクトの作成失敗しました");
    return 0;
}

int ReleaseScreenClipper() {
    ReleaseObject(Screen.ScreenClipper);
    return 0;
}

// Acts only for an 8-bit screen with a DirectDraw object and no palette yet. It overwrites
// PaletteEntries with the built-in colours. In window mode the palette goes on the primary and the
// separate back surface. In full screen it goes on the primary and every surface attached to it.
int CreateScreenPalette() {
    if (!Screen.DirectDraw || Screen.ScreenPalette || Screen.ScreenColorBits != 8) return 0;
    FillBuiltInPalette(Screen.PaletteEntries);
    if (FAILED(Screen.DirectDraw->CreatePalette(DDPCAPS_8BIT, Screen.PaletteEntries, &Screen.ScreenPalette,
                                                nullptr)))
        GraphicsFatalExit("パレットの作成に失敗しました");
    if (!Screen.PrimarySurface) return 0;
    Screen.PrimarySurface->SetPalette(Screen.ScreenPalette);
    if (ShellLink().IsWindowMode()) {
        if (Screen.BackSurface) Screen.BackSurface->SetPalette(Screen.ScreenPalette);
    } else {
        Screen.PrimarySurface->EnumAttachedSurfaces(nullptr, SetPaletteOnAttached);
    }
    return 0;
}

// Keyed on SurfaceColorBits, which only CreateDirectDrawScreens sets. The entries are saved first
// because CreateScreenPalette overwrites them with the built-in set. They are then written back
// into the palette and read out again, so the array holds what the palette really holds.
int RefreshPrimaryPalette() {
    if (Screen.SurfaceColorBits != 8) return 0;
    PALETTEENTRY kept[256];
    std::copy(Screen.PaletteEntries, Screen.PaletteEntries + 256, kept);
    CreateScreenPalette();
    std::copy(kept, kept + 256, Screen.PaletteEntries);
    if (Screen.ScreenPalette) {
        Screen.ScreenPalette->SetEntries(0, 0, 256, Screen.PaletteEntries);
        Screen.ScreenPalette->GetEntries(0, 0, 256, Screen.PaletteEntries);
    }
    return 0;
}
