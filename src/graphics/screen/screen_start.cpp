// Graphics start and end, the DirectDraw object, the overlay probe and the
// screen's mode flags and getters.
#include <cstring>

#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "platform/window/winuser.h"
#include "softrender/kernels/blend_tables.h"
#include "system/services/log.h"
#include "system/services/log_indent.h"
#include "system/services/sysinfo.h"

// Starts and ends graphics and answers queries about the screen, all through the one shared Screen
// state, whose DirectDraw pointer tells whether graphics are up. StartDirectDrawOrSoftware calls
// InitializeDirectDraw, which makes the DirectDraw object and, unless output goes through GDI, a
// window clipper. It then sets the first mode through ChangeScreenMode, clears the back buffer,
// probes overlay formats and builds the blend tables. If that fails, start switches to software
// rendering and tries once more. TerminateDirectDraw takes everything down again and puts the
// desktop display mode back.
ScreenState Screen;

namespace {

// A candidate overlay format with the text logged when it is chosen; Screen.OverlayFormatIndex is
// a position in the table of these.
struct OverlayFormat {
    DDPIXELFORMAT format;
    const char* name;
};

// A pixel format given only by its FourCC code; dwSize is filled because DirectDraw checks it.
DDPIXELFORMAT FourCCFormat(DWORD code) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_FOURCC;
    f.dwFourCC = code;
    return f;
}

// In probe order; the entry with an empty name ends the table.
const OverlayFormat kOverlayFormatTable[] = {
    {FourCCFormat(MakeFourCC('U', 'Y', 'V', 'Y')), " UYVY"},
    {FourCCFormat(MakeFourCC('Y', 'U', 'Y', '2')), " YUY2"},
    {MakeRgbPixelFormat(16, 0x7C00, 0x03E0, 0x001F), " 16-bit RGB 5:5:5 "},
    {MakeRgbPixelFormat(16, 0xF800, 0x07E0, 0x001F), " 16-bit RGB 5:6:5 "},
    {DDPIXELFORMAT{}, ""},
};

// Movies use no overlay on a screen smaller than this.
constexpr int kMinOverlayScreenWidth = 640;
constexpr int kMinOverlayScreenHeight = 400;

// Only an exact match counts: any other version code, older or newer, gives 0.
int IsVistaClass() { return GetWindowsVersionCode() == WINDOWS_VERSION_VISTA; }

// Fills the system report with driver name, description and video memory and logs them; without
// Shift the names are emptied, free memory is 0 and total is 16 MiB.
void LogVideoCard(IDirectDraw7* directDraw) {
    SystemReportRecord* report = GetSystemReportRecord();
    // The device report is written only while Shift is held down.
    if (!(GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000)) {
        report->DriverName[0] = '\0';
        report->DriverDescription[0] = '\0';
        report->FreeVideoMemory = 0;
        report->TotalVideoMemory = 16777216;
        return;
    }
    DDDEVICEIDENTIFIER2 identifier{};
    directDraw->GetDeviceIdentifier(&identifier, 0);
    char text[1024];
    // The 64-bit driver version is shown as four 16-bit parts, high word first: a HighPart of
    // 0x00060014 prints as 6.20.
    const DWORD high = static_cast<DWORD>(identifier.liDriverVersion.HighPart);
    const DWORD low = identifier.liDriverVersion.LowPart;
    FormatString(text, sizeof text, "ビデオカードドライバ:%s バージョン:%u.%u.%u.%u ", identifier.szDriver,
                 high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    WriteLog(text);
    FormatString(text, sizeof text, "ドライバ記述:%s \n", identifier.szDescription);
    WriteLog(text);
    FormatString(report->DriverName, sizeof report->DriverName, "%s", identifier.szDriver);
    FormatString(report->DriverDescription, sizeof report->DriverDescription, "%s", identifier.szDescription);
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    // Start at 0 so a query that fills in nothing reports 0 MB.
    DWORD total = 0, free = 0;
    directDraw->GetAvailableVidMem(&caps, &total, &free);
    WriteLogFormat("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB", total / 1048576.0,
                   free / 1048576.0);
    report->TotalVideoMemory = static_cast<int>(total);
    report->FreeVideoMemory = static_cast<int>(free);
}

// Which overlay format movies may use: the first candidate that the driver
// makes in video memory.
void ProbeOverlayFormat() {
    // -1 means no overlay, and it is set first so every early return leaves that answer.
    Screen.OverlayFormatIndex = -1;
    if (IsVistaClass() || !Screen.DirectDraw) return;
    IDirectDraw* first = nullptr;
    // The probe uses the older interface and its DDSURFACEDESC, DDSCAPS and IDirectDrawSurface
    // types; that interface is released on both paths that reach the end.
    if (FAILED(Screen.DirectDraw->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)))) return;
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    first->GetCaps(&caps, nullptr);
    // Caps are kept even when overlays are refused, since GetDirectDrawCaps reads them.
    Screen.DriverCaps = caps;
    // DirectDraw gives stretch factors times 1000, so a minimum of at least 1.0 with a maximum of
    // at least 2.0 turns overlays off.
    if (caps.dwMinOverlayStretch >= 1000 && caps.dwMaxOverlayStretch >= 2000) {
        WriteLog("オーバーレイサーフェスは使用しません\n");
        first->Release();
        return;
    }
    // Stops at the entry with the empty name; i is the table position that GetOverlayPixelFormat
    // later reads the format from.
    for (int i = 0; kOverlayFormatTable[i].name[0] != '\0'; ++i) {
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        // A 16 by 16 surface is enough to learn whether the driver accepts the format.
        desc.dwWidth = desc.dwHeight = 16;
        desc.ddpfPixelFormat = kOverlayFormatTable[i].format;
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface* surface = nullptr;
        if (FAILED(first->CreateSurface(&desc, &surface, nullptr))) continue;
        DDSCAPS surfaceCaps{};
        surface->GetCaps(&surfaceCaps);
        surface->Release();
        // A driver may place the surface in system memory despite the request; such a format is
        // passed over.
        if (surfaceCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) continue;
        Screen.OverlayFormatIndex = i;
        break;
    }
    if (Screen.OverlayFormatIndex >= 0)
        WriteLogFormat("オーバーレイサーフェスを使用します　　　%s",
                       kOverlayFormatTable[Screen.OverlayFormatIndex].name);
    else
        WriteLog("オーバーレイサーフェスは使用しません\n");
    first->Release();
}

}  // namespace

// ----------------------------------------------------------- start and end

int StartDirectDrawOrSoftware(HWND mainWindow) {
    // A second start would fail both tries and end the process; graphics
    // already up are reported instead.
    if (Screen.DirectDraw) return -1;
    // Stored before initialising because the clipper and the cooperative level are set on this
    // window.
    Screen.DirectDrawWindow = mainWindow;
    // A failure while already in software mode is fatal; otherwise software rendering is switched
    // on and one more try is made.
    if (InitializeDirectDraw() != 0) {
        if (Screen.SoftwareDrawMode) GraphicsFatalExit("DirectDraw の初期化に失敗しました");
        WriteLog("ソフトウエアレンダリングモードに変更します\n");
        SetUseHardwareRendering(0);
        if (InitializeDirectDraw() != 0) GraphicsFatalExit("DirectDraw の初期化に失敗しました");
    }
    GraphManagerStarted = 1;
    return 0;
}

int StopDirectDraw() {
    TerminateDirectDraw();
    GraphManagerStarted = 0;
    return 0;
}

int InitializeDirectDraw() {
    // -1 while an object exists, which is why a failed try must tear down fully before the retry.
    if (Screen.DirectDraw) return -1;
    WriteLog("DirectDraw 関連の初期化を行います\n");
    LogIndentScope indent;
    if (Screen.SoftwareDrawMode) {
        SetUseDirect3DForGraphs(0);
        SetVideoMemGraphCreateFlag(0);
        SetUseHardwareRendering(0);
    }
    if (CreateDirectDrawObject(&Screen.DirectDraw) != 0)
        GraphicsFatalExit("DirectDrawオブジェクトの作成に失敗しました");
    if (!Screen.GdiOutputMode &&
        CreateWindowClipper(Screen.DirectDraw, &Screen.ScreenClipper, Screen.DirectDrawWindow) != 0)
        GraphicsFatalExit("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
    FillUnsetScreenMode();
    // Surfaces take the depth FillUnsetScreenMode settled on.
    Screen.SurfaceColorBits = Screen.ScreenColorBits;
    // Force with every value -1 keeps the recorded mode but still runs the change; since
    // DirectDrawStarted is still 0, ChangeScreenMode takes its first-mode path.
    if (ChangeScreenMode(-1, -1, -1, 1, -1) < 0) {
        indent.Close();
        // Releases the object and all else made so far, so a retry can create them again.
        TerminateDirectDraw();
        return -1;
    }
    // Skipped when a window region is set; otherwise the back buffer is cleared and the front
    // buffer left selected.
    if (!ShellLink().IsWindowRegionSet()) {
        SelectDrawTarget(MORVEL_SCREEN_BACK);
        ClearDrawTarget();
        SelectDrawTarget(MORVEL_SCREEN_FRONT);
    }
    ProbeOverlayFormat();
    indent.Close();
    WriteLog("DirectDraw 関連の初期化は正常に終了しました\n");
    BuildMemImgBlendTables();
    // Set last: from here on ChangeScreenMode treats calls as changes after start-up.
    Screen.DirectDrawStarted = 1;
    return 0;
}

int TerminateDirectDraw() {
    // The temporary-primary timer is stopped first so it cannot fire during teardown.
    if (HWND window = ShellLink().WindowHandle()) KillTimer(window, TEMP_PRIMARY_TIMER_ID);
    // Output through DirectDraw also releases the palette and Direct3D, and returns at once when
    // there is no object; GDI output skips that check.
    if (!Screen.GdiOutputMode) {
        if (!Screen.DirectDraw) return 0;
        WriteLog("DirectDraw 関連の終了処理をおこないます\n");
        IncreaseLogIndent();
        ReleaseObject(Screen.ScreenPalette);
        TerminateGraphManager();
        DeleteAllSurfaces2D();
        G_D3D_Terminate();
        ReleaseMainSurfaces();
        ReleaseObject(Screen.ScreenClipper);
        WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
        ReleaseObject(Screen.DirectDraw);
    } else {
        WriteLog("DirectDraw 関連の終了処理をおこないます\n");
        IncreaseLogIndent();
        TerminateGraphManager();
        DeleteAllSurfaces2D();
        ReleaseMainSurfaces();
        // A clipper made before the switch to software rendering is released
        // here too.
        ReleaseObject(Screen.ScreenClipper);
        WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
        ReleaseObject(Screen.DirectDraw);
    }
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    Screen.DirectDraw = nullptr;
    // Graphics taken down whole leave no screen mode behind: the next start
    // (the software start after a failed device start, or a new engine
    // start) sets a first mode, with no pause to space it from this one.
    Screen.LastModeChangeTime = 0;
    // Puts the desktop display mode back after the object is gone.
    RestoreDesktopDisplayMode();
    DecreaseLogIndent();
    WriteLog("DirectDraw 関連の終了処理は正常に終了しました\n");
    Screen.DirectDrawStarted = 0;
    return 0;
}

// Uses COM, so COM must be initialised on this thread; a failed Initialize releases the object and
// leaves *object untouched.
int CreateDirectDrawObject(IDirectDraw7** object) {
    WriteLog("DirectDraw オブジェクトの取得を行います....  ");
    IDirectDraw7* directDraw = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                IID_IDirectDraw7, reinterpret_cast<void**>(&directDraw)))) {
        WriteLog("オブジェクトの取得に失敗しました\n");
        return -1;
    }
    WriteLog("成功\n");
    WriteLog("引き続き初期化処理... ");
    if (FAILED(directDraw->Initialize(nullptr))) {
        WriteLog("DirectDrawオブジェクトの初期化に失敗しました\n");
        directDraw->Release();
        return -1;
    }
    WriteLog("初期化に成功しました\n");
    WriteLog("ビデオカードの情報\n");
    IncreaseLogIndent();
    LogVideoCard(directDraw);
    DecreaseLogIndent();
    // The result is not checked, and the window is the shell's, not Screen.DirectDrawWindow.
    directDraw->SetCooperativeLevel(ShellLink().WindowHandle(), DDSCL_NORMAL);
    *object = directDraw;
    return 0;
}

// The 2D images are released here, and RecreateDirectDrawObject makes a new object, applies the
// screen mode and rebuilds them.
int ReleaseDirectDrawObject() {
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    if (!Screen.GdiOutputMode && !Screen.DirectDraw) {
        WriteLog("既に解放されています\n");
        return 0;
    }
    ReleaseAllSurface2DImages();
    RestoreScreenDisplayMode();
    ReleaseObject(Screen.ScreenPalette);
    ReleaseObject(Screen.ScreenClipper);
    ReleaseObject(Screen.DirectDraw);
    WriteLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    return 0;
}

int RecreateDirectDrawObject() {
    // Does nothing while an object exists; a failed creation ends the process.
    if (Screen.DirectDraw) return 0;
    if (CreateDirectDrawObject(&Screen.DirectDraw) != 0)
        GraphicsFatalExit("DirectDraw オブジェクトの作成処理時にエラーが発生しました");
    ApplyScreenDisplayMode();
    RebuildAllSurface2DImages();
    CreateScreenClipper();
    return 0;
}

int SetGdiPresentMode(int request) {
    // An attached menu forces GDI presentation. When the result equals the active state nothing,
    // not even the request, is stored; ChangeScreenMode sets the active state to -1 so the next
    // call always applies.
    const int effective = (request == 1 || ShellLink().IsMenuAttached()) ? 1 : 0;
    if (effective == Screen.GdiPresentActive) return 0;
    Screen.GdiPresentRequest = request;
    if (!Screen.DirectDraw) return 0;
    // Makes GDI's surface the visible one before the screens are selected again.
    if (effective == 1) Screen.DirectDraw->FlipToGDISurface();
    // Selecting the screens again makes the clipper follow the new state.
    RECT area{};
    GetDrawAreaRect(&area);
    const int target = GetDrawTarget();
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    SelectDrawTarget(target);
    SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
    Screen.GdiPresentActive = effective;
    return 0;
}

// -------------------------------------------------------- flags and getters

int SetSoftwareRenderRequest(int flag) {
    // GDI output always keeps the software request on.
    Screen.SoftwareRenderRequest = Screen.GdiOutputMode ? 1 : flag;
    return 0;
}
int GetSoftwareRenderRequest() { return Screen.SoftwareRenderRequest; }
int SetUseTempPrimary(int flag) {
    // Takes effect only before the object exists; later calls are ignored.
    if (!Screen.DirectDraw) Screen.UseTempPrimary = flag;
    return 0;
}
int GetUseTempPrimary() { return Screen.UseTempPrimary; }
int IsGdiPresentMode() { return Screen.GdiPresentRequest; }
int IsSoftwareDrawMode() { return Screen.SoftwareDrawMode; }
// The inverse of GdiOutputMode: 1 when output goes through DirectDraw.
int IsDirectDrawOutputMode() { return Screen.GdiOutputMode ? 0 : 1; }
int IsDisplayModeChanged() { return Screen.DisplayModeChanged; }
int IsGraphicsStarted() { return Screen.DirectDrawStarted; }
IDirectDraw7* GetDirectDrawObject() { return Screen.DirectDraw; }

int GetScreenSize(int* width, int* height) {
    // Either pointer may be null and is then skipped.
    if (width) *width = ScreenWidthOrDefault();
    if (height) *height = ScreenHeightOrDefault();
    return 0;
}

int GetScreenColorBits() { return SurfaceBitsOrDefault(); }
const ColorFormat* GetScreenColorFormat() { return &Screen.ScreenColorFormat; }
const MorvelPixelFormat* GetScreenPixelFormat() { return &Screen.PublicPixelFormat; }

int GetDirectDrawCaps(DDCAPS* caps) {
    if (caps) std::memcpy(caps, &Screen.DriverCaps, sizeof(DDCAPS));
    return 0;
}

// Null when the probe found no format or the screen is under 640 by 400: 640 by 480 qualifies, 320
// by 240 does not.
const DDPIXELFORMAT* GetOverlayPixelFormat() {
    if (Screen.OverlayFormatIndex < 0) return nullptr;
    if (ScreenWidthOrDefault() < kMinOverlayScreenWidth || ScreenHeightOrDefault() < kMinOverlayScreenHeight)
        return nullptr;
    return &kOverlayFormatTable[Screen.OverlayFormatIndex].format;
}

IDirectDrawSurface7* GetBackBufferSurface() { return Screen.BackSurface; }
IDirectDrawSurface7* GetWorkSurface() { return Screen.WorkSurface1; }
IDirectDrawSurface7* GetFrontBufferSurface() {
    // With the temporary primary in use, that surface stands in for the primary.
    return Screen.UseTempPrimary ? Screen.TempPrimarySurface : Screen.PrimarySurface;
}
