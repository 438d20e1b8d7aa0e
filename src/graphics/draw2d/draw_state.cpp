// The drawing state: its reset, the draw-target selection with its clip
// rectangle and transforms, the blend, brightness and filter setters, the
// flags for graphs created next, and the screen colour codes.
#include "graphics/draw2d/draw_state.h"

#include <algorithm>

#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "system/services/log.h"

// Constant-initialised, so it holds its defaults before any other file's
// start-up code can read it.
constinit DrawState CurrentDrawState = [] {
    // These defaults match what ResetDrawStateDefaults rebuilds: the front screen at the default
    // size, no blend graph (-1), full-white brightness 0x00FFFFFF, and Direct3D and alpha test
    // turned on for new graphs.
    DrawState s{};
    s.DrawTarget = MORVEL_SCREEN_FRONT;
    s.DrawArea = RECT{0, 0, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT};
    s.DrawAreaF = FloatRect{0, 0, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT};
    s.BlendGraph = -1;
    s.DrawBright = 0x00FFFFFF;
    s.UseDirect3D = 1;
    s.CreateAlphaTest = 1;
    s.TextureAddress = 3;
    s.ZFunc = 4;
    s.VertexZ = 0.2f;
    return s;
}();

namespace {

// The rectangle asked for last, which a window move applies again.
RECT g_RequestedArea = {0, 0, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT};

// Channel values and blend parameters saturate rather than wrap: 300 becomes 255 and -4 becomes 0.
int Clamp255(int v) { return std::clamp(v, 0, 255); }

// SetGraphRestoreCallback installs this when it is given a null callback.
void DefaultGraphRestore() { ReloadLostGraphsFromFiles(); }

// Stores the area, ordered and clamped into a target of the given size.
void StoreDrawArea(int left, int top, int right, int bottom, int width, int height) {
    // Corners are ordered first, then each edge is clamped into [0, size]. A negative size counts
    // as 0, which empties the area. For example, (50,80,-10,20) on 640x480 swaps to left -10,
    // right 50, top 20, bottom 80, then clamps to {0,20,50,80}. AreaEmpty is set when width or
    // height is zero, and the draw front ends check it and return 0 at once.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::clamp(left, 0, std::max(width, 0));
    right = std::clamp(right, 0, std::max(width, 0));
    top = std::clamp(top, 0, std::max(height, 0));
    bottom = std::clamp(bottom, 0, std::max(height, 0));
    CurrentDrawState.DrawArea = RECT{left, top, right, bottom};
    CurrentDrawState.DrawAreaF = FloatRect{static_cast<float>(left), static_cast<float>(top),
                                           static_cast<float>(right), static_cast<float>(bottom)};
    CurrentDrawState.AreaEmpty = left == right || top == bottom ? 1 : 0;
}

// An offset exists only for the front screen in window mode without a temporary primary, and not
// while software drawing at other than 8 bits. It is the client rectangle in desktop coordinates,
// and every other case gives a zero rectangle.
RECT FrontBufferOffset(int target) {
    if (target != MORVEL_SCREEN_FRONT || Screen.UseTempPrimary || !ShellLink().IsWindowMode()) return RECT{};
    if (Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8) return RECT{};
    RECT client{};
    ShellLink().ClientRectOnDesktop(&client);
    return client;
}

// Both sides take the target; -1 when neither could.
int SelectOnBothSides(int target, int previous) {
    // The 2D side is always asked, and Direct3D only when it is usable.
    const bool usable = G_D3D_IsUsable() != 0;
    const int direct3D = usable ? G_D3D_SelectDrawTarget(target, previous) : 0;
    const int twoD = G_2D_SelectDrawTarget(target, previous);
    // Only Direct3D draws into a texture graph.
    const GraphRecord* graph = GetGraphRecord(target);
    // For a texture graph, the 2D result is ignored. Success needs a usable Direct3D that returned
    // 0.
    if (graph && graph->Format.TextureFlag) return usable && direct3D == 0 ? 0 : -1;
    // For any other target, failure needs both sides to fail: 2D below 0, and Direct3D either
    // unusable or below 0.
    return twoD < 0 && (!usable || direct3D < 0) ? -1 : 0;
}

// The world transform becomes identity and the viewport covers the whole target, with its centre
// at the target's middle.
void SetDefaultTransforms(int width, int height) {
    Matrix4x4 world;
    SetIdentityMatrix(&world);
    SetWorldMatrixState(&world);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    BuildViewportMatrix(&CurrentDrawState.ViewportMatrix, w / 2, h / 2, w, h);
    // The screen, at z = 0, fills a 60-degree vertical field of view.
    const float distance = static_cast<float>(height / 2) * 1.7320509f;
    const Vector3 eye = {w / 2, h / 2, -distance};
    const Vector3 at = {w / 2, h / 2, -distance + 1.0f};
    const Vector3 up = {0.0f, 1.0f, 0.0f};
    Matrix4x4 view, projection;
    BuildLookAtMatrix(&view, &eye, &at, &up);
    SetViewMatrixState(&view);
    // 1.0471976 is pi/3 radians (60 degrees). The near plane sits at 1% of the distance, and the
    // far plane 1000 units past the screen.
    BuildPerspectiveMatrix(&projection, 1.0471976f, distance * 0.01f, distance + 1000.0f, -1.0f);
    SetProjectionMatrixState(&projection);
}

// The software screen is RGB565 on a 16-bit surface and XRGB32 for any other depth.
const ColorFormat* SoftwareScreenFormat() {
    return GetMemImgColorFormat(Screen.SurfaceColorBits == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32,
                                0, 0);
}

// The value is clamped to 0..255, then narrowed or widened to width bits and shifted into place.
// For example, 200 at width 5 and shift 11 gives 200>>3 = 25, then 25<<11 = 0xC800. At width 10 it
// would be 200<<2 = 800. Width 0 gives 0.
unsigned int PackChannel(int value, int width, int shift) {
    if (width == 0) return 0;
    unsigned int v = static_cast<unsigned int>(Clamp255(value));
    v = width <= 8 ? v >> (8 - width) : v << (width - 8);
    return v << shift;
}

// The channel is masked, shifted down and scaled to 0..255 by v*255/(2^width-1). A 5-bit 25 gives
// 25*255/31 = 205 after truncation. Width 0 or 32 and up returns 0 before the shift by width could
// overflow.
int UnpackChannel(unsigned int value, unsigned int mask, int shift, int width) {
    if (width == 0 || width >= 32) return 0;
    const unsigned int v = (value & mask) >> shift;
    return static_cast<int>(v * 255u / ((1u << width) - 1u));
}

}  // namespace

// The restore callback is the only field that survives the reset.
int ResetDrawStateDefaults() {
    const GraphRestoreCallback kept = CurrentDrawState.RestoreCallback;
    CurrentDrawState = DrawState{};
    CurrentDrawState.RestoreCallback = kept;
    CurrentDrawState.BlendGraph = -1;
    CurrentDrawState.TextureAddress = 3;
    CurrentDrawState.UseDirect3D = 1;
    CurrentDrawState.CreateAlphaTest = 1;
    // The state was just zeroed, so this value always differs from it. That means the Direct3D
    // diffuse colour is refreshed whenever Direct3D is usable.
    SetDrawBrightnessRGB(255, 255, 255);
    CurrentDrawState.VertexZ = 0.2f;
    CurrentDrawState.ZFunc = 4;
    // The previous target is set to the back screen, so if selecting the front screen fails, the
    // rollback lands there. If the select fails early because the graph manager has not started,
    // TargetWidth and TargetHeight are still 0. The area below then ends up empty.
    CurrentDrawState.DrawTarget = MORVEL_SCREEN_BACK;
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    SetDrawAreaRect(0, 0, CurrentDrawState.TargetWidth, CurrentDrawState.TargetHeight);
    return 0;
}

int GetDrawTarget() { return CurrentDrawState.DrawTarget; }

// The call returns -1 before the graph manager has started, changing nothing. Target and offset
// are written before both sides are asked.
int SelectDrawTarget(int target) {
    if (!GraphManagerStarted) return -1;
    ShellLink().WaitWhileInactive();
    const int previous = CurrentDrawState.DrawTarget;
    CurrentDrawState.DrawTarget = target;
    CurrentDrawState.DrawOffsetRect = FrontBufferOffset(target);
    if (SelectOnBothSides(target, previous) != 0) {
        // The previous target comes back without another round of this
        // operation; should even that fail, drawing goes to the back screen.
        CurrentDrawState.DrawTarget = previous;
        CurrentDrawState.DrawOffsetRect = FrontBufferOffset(previous);
        if (SelectOnBothSides(previous, target) != 0) {
            CurrentDrawState.DrawTarget = MORVEL_SCREEN_BACK;
            CurrentDrawState.DrawOffsetRect = RECT{};
            SelectOnBothSides(MORVEL_SCREEN_BACK, target);
        }
        return -1;
    }
    int width = 0, height = 0;
    // The return value is ignored. The size is compared with the previous target's size.
    GetGraphDimensions(target, &width, &height);
    const bool sameSize = width == CurrentDrawState.TargetWidth && height == CurrentDrawState.TargetHeight;
    CurrentDrawState.TargetWidth = width;
    CurrentDrawState.TargetHeight = height;
    // Switching between targets of the same size, such as the front and back screens, keeps the
    // current clipping area. It is set again so that it is clamped and its viewport applied for
    // the new target. Any other size resets the area to the whole target.
    if (sameSize) {
        const RECT area = CurrentDrawState.DrawArea;
        SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
    } else {
        SetDrawAreaRect(0, 0, width, height);
    }
    // The transforms are rebuilt on every successful select, so world, view and projection set
    // earlier are replaced.
    SetDefaultTransforms(width, height);
    return 0;
}

int SetDrawAreaRect(int left, int top, int right, int bottom) {
    // The request is saved before any clamping, so ReapplyDrawAreaRect can redo it later. For a
    // graph whose dimensions cannot be read, the function returns 0 with the stored area
    // unchanged, but the request is still saved.
    g_RequestedArea = RECT{left, top, right, bottom};
    const int target = CurrentDrawState.DrawTarget;
    int width = 0, height = 0;
    const char* name = "Image Buffer";
    if (target == MORVEL_SCREEN_FRONT) {
        name = "Front Buffer";
        width = ScreenWidthOrDefault();
        height = ScreenHeightOrDefault();
        // Only the part of the front screen inside the desktop can be drawn.
        RECT client{};
        ShellLink().ClientRectOnDesktop(&client);
        int desktopWidth = 0, desktopHeight = 0;
        ShellLink().DesktopInfo(&desktopWidth, &desktopHeight, nullptr);
        // If the window sits partly off the desktop, the left and top edges are replaced by the
        // hidden amount. A client at x = -30 gives left = 30.
        if (client.left < 0) left = -client.left;
        if (client.top < 0) top = -client.top;
        // A window running off the right or bottom edge has its width cut to the part inside. A
        // client at x = 1800 on a 1920-wide desktop turns a width of 640 into 120.
        if (desktopWidth > 0 && client.left + width >= desktopWidth) width = desktopWidth - client.left;
        if (desktopHeight > 0 && client.top + height >= desktopHeight) height = desktopHeight - client.top;
    } else if (target == MORVEL_SCREEN_BACK) {
        name = "Back Buffer";
        width = ScreenWidthOrDefault();
        height = ScreenHeightOrDefault();
    } else if (GetGraphDimensions(target, &width, &height) != 0) {
        return 0;
    }
    StoreDrawArea(left, top, right, bottom, width, height);
    // An empty area leaves the device viewport as it was.
    if (CurrentDrawState.AreaEmpty) return 0;
    // A graph Direct3D cannot draw into is drawn by the 2D path: the device's
    // viewport is left alone.
    const bool screenTarget = target == MORVEL_SCREEN_FRONT || target == MORVEL_SCREEN_BACK;
    // A viewport failure is only logged, and the call still returns 0.
    if (G_D3D_IsUsable() && (screenTarget || G_D3D_IsDrawTargetDrawable()) &&
        G_D3D_SetViewportRect(&CurrentDrawState.DrawArea) < 0)
        WriteLogFormat("ビューポートの設定に失敗しました %s", name);
    return 0;
}

int GetDrawAreaRect(RECT* rect) {
    if (rect) *rect = CurrentDrawState.DrawArea;
    return 0;
}

int ReapplyDrawAreaRect() {
    // This uses the unclamped request, not the stored area. After a window move, an area that was
    // cut to the desktop can therefore grow back.
    const RECT r = g_RequestedArea;
    return SetDrawAreaRect(r.left, r.top, r.right, r.bottom);
}

// Only the area is stored. There is no target lookup, no viewport, and the saved request is not
// touched.
int SetDrawAreaWithin(int left, int top, int right, int bottom, int targetWidth, int targetHeight) {
    StoreDrawArea(left, top, right, bottom, targetWidth, targetHeight);
    return 0;
}

// An out-of-range mode returns whatever WriteLogFormat returns. The parameter is clamped before
// the comparison, so 300 and 255 count as the same. An unchanged pair returns without waiting or
// any device update.
int SetDrawBlendState(int blendMode, int blendParam) {
    // Neither renderer has anything for a mode outside the table.
    if (blendMode < MORVEL_BLEND_NONE || blendMode > MORVEL_BLEND_PRODUCT)
        return WriteLogFormat("描画ブレンドモードの値が不正です %d", blendMode);
    blendParam = Clamp255(blendParam);
    if (blendMode == CurrentDrawState.BlendMode && blendParam == CurrentDrawState.BlendParam) return 0;
    ShellLink().WaitWhileInactive();
    CurrentDrawState.BlendMode = blendMode;
    CurrentDrawState.BlendParam = blendParam;
    G_D3D_UpdateDiffuseColor();
    return 0;
}

// The colour is packed as 0x00RRGGBB with blue in the low byte, the order RasterVertexMaker reads.
// For example, (255,128,-5) gives 0x00FF8000. An unchanged value returns early.
int SetDrawBrightnessRGB(int red, int green, int blue) {
    const uint32_t bright = static_cast<uint32_t>(Clamp255(red)) << 16 |
                            static_cast<uint32_t>(Clamp255(green)) << 8 |
                            static_cast<uint32_t>(Clamp255(blue));
    if (bright == CurrentDrawState.DrawBright) return 0;
    CurrentDrawState.DrawBright = bright;
    if (G_D3D_IsUsable()) G_D3D_UpdateDiffuseColor();
    return 0;
}

int SetDrawBrightnessPacked(uint32_t rgb) {
    // The top byte is dropped, so 0xFF123456 is stored as 0x123456.
    rgb &= 0x00FFFFFF;
    if (rgb == CurrentDrawState.DrawBright) return 0;
    CurrentDrawState.DrawBright = rgb;
    G_D3D_UpdateDiffuseColor();
    return 0;
}

// Both parameters are clamped before the no-change test. -1 stands for no blend graph and skips
// the handle check. The graph is stored before the inactive wait, and the border values after it.
int SetBlendGraphState(int graphHandle, int borderParam, int borderRange) {
    borderParam = Clamp255(borderParam);
    borderRange = Clamp255(borderRange);
    if (graphHandle == CurrentDrawState.BlendGraph && borderParam == CurrentDrawState.BlendGraphBorderParam &&
        borderRange == CurrentDrawState.BlendGraphBorderRange)
        return 0;
    if (graphHandle != -1 && !IsGraphHandleValid(graphHandle)) return -1;
    CurrentDrawState.BlendGraph = graphHandle;
    ShellLink().WaitWhileInactive();
    // Each software draw makes its border table from these
    // (memimg_context.h).
    CurrentDrawState.BlendGraphBorderParam = borderParam;
    CurrentDrawState.BlendGraphBorderRange = borderRange;
    if (G_D3D_IsUsable()) G_D3D_SetBlendGraph(GetGraphRecord(graphHandle), borderParam, borderRange);
    return 0;
}

int SetDrawFilterMode(int mode) {
    // The mode is stored without any range check.
    if (mode == CurrentDrawState.FilterMode) return 0;
    CurrentDrawState.FilterMode = mode;
    if (G_D3D_IsUsable()) G_D3D_SetTextureFilter(mode);
    return 0;
}
int GetDrawFilterMode() { return CurrentDrawState.FilterMode; }

int SetTransparentColorRGB(int red, int green, int blue) {
    // On 8-bit surfaces this does nothing. Channels are masked, not clamped, so 300 keeps only its
    // low 8 bits.
    if (SurfaceBitsOrDefault() == 8) return 0;
    CurrentDrawState.TransparentColor = static_cast<uint32_t>(red & 0xFF) << 16 |
                                        static_cast<uint32_t>(green & 0xFF) << 8 |
                                        static_cast<uint32_t>(blue & 0xFF);
    return 0;
}

unsigned int MakeColorCode(int red, int green, int blue) {
    // In 8-bit mode this returns the palette index with the smallest squared RGB distance. Because
    // the test is strict, the first of tied entries wins.
    if (Screen.ScreenColorBits == 8) {
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < 256; ++i) {
            const PALETTEENTRY& e = Screen.PaletteEntries[i];
            const long dr = e.peRed - Clamp255(red), dg = e.peGreen - Clamp255(green),
                       db = e.peBlue - Clamp255(blue);
            const long distance = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = i;
        }
        return static_cast<unsigned int>(best);
    }
    // Otherwise each channel is packed into the screen's format, or the software format, and the
    // spare bits are set.
    const ColorFormat* f = Screen.SoftwareDrawMode ? SoftwareScreenFormat() : &Screen.ScreenColorFormat;
    return PackChannel(red, f->RedWidth, f->RedShift) | PackChannel(green, f->GreenWidth, f->GreenShift) |
           PackChannel(blue, f->BlueWidth, f->BlueShift) | f->SpareMask;
}

int RGBFromColorValue(unsigned int value, int* red, int* green, int* blue) {
    int r = 0, g = 0, b = 0;
    if (Screen.ScreenColorBits == 8) {
        // A palette index above 255 fails with -1 and writes nothing.
        if (value > 255) return -1;
        const PALETTEENTRY& e = Screen.PaletteEntries[value];
        r = e.peRed, g = e.peGreen, b = e.peBlue;
    } else {
        // The software format is used here only when the screen and surface depths differ. Null
        // output pointers are skipped.
        const bool software = Screen.SoftwareDrawMode && Screen.ScreenColorBits != Screen.SurfaceColorBits;
        const ColorFormat* f = software ? SoftwareScreenFormat() : &Screen.ScreenColorFormat;
        r = UnpackChannel(value, f->RedMask, f->RedShift, f->RedWidth);
        g = UnpackChannel(value, f->GreenMask, f->GreenShift, f->GreenWidth);
        b = UnpackChannel(value, f->BlueMask, f->BlueShift, f->BlueWidth);
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return 0;
}

int SetNewGraphColorBitDepth(int bits) {
    // The bit depth is stored unchecked.
    CurrentDrawState.CreateColorBitDepth = bits;
    return 0;
}
int GetNewGraphColorBitDepth() { return CurrentDrawState.CreateColorBitDepth; }

int SetUseDirect3DForGraphs(int flag) {
    CurrentDrawState.UseDirect3D = flag;
    // Turning Direct3D off without DirectDraw requests software rendering. Turning it back on does
    // not withdraw that request.
    if (!Screen.DirectDraw && flag == 0) SetSoftwareRenderRequest(1);
    return 0;
}

int CanCreateTextureGraphs() {
    // Only a flag of exactly 1 counts as on.
    return CurrentDrawState.UseDirect3D == 1 && G_D3D_IsUsable() && !Screen.SoftwareDrawMode ? 1 : 0;
}

int SetDrawableGraphCreateFlag(int flag) {
    CurrentDrawState.CreateDrawValid = flag;
    return 0;
}
int SetAlphaChannelGraphCreateFlag(int flag) {
    CurrentDrawState.CreateAlphaChannel = flag;
    return 0;
}
int GetAlphaChannelGraphCreateFlag() { return CurrentDrawState.CreateAlphaChannel; }
int SetAlphaTestGraphCreateFlag(int flag) {
    CurrentDrawState.CreateAlphaTest = flag;
    return 0;
}
int GetAlphaTestGraphCreateFlag() { return CurrentDrawState.CreateAlphaTest; }
int SetSystemMemGraphCreateFlag(int flag) {
    // GDI output mode forces system memory whatever flag is given.
    CurrentDrawState.CreateSystemMem = Screen.GdiOutputMode ? 1 : flag;
    return 0;
}
int SetVideoMemGraphCreateFlag(int flag) {
    // A flag of exactly 1 picks video memory. Any other value, or GDI output mode, means system
    // memory.
    CurrentDrawState.CreateSystemMem = Screen.GdiOutputMode || flag != 1 ? 1 : 0;
    return 0;
}
int GetSystemMemGraphCreateFlag() { return CurrentDrawState.CreateSystemMem; }
int SetUnmanagedTextureGraphCreateFlag(int flag) {
    CurrentDrawState.CreateUnmanagedTexture = flag;
    return 0;
}
int GetUnmanagedTextureGraphCreateFlag() { return CurrentDrawState.CreateUnmanagedTexture; }

int SetVerticalBlankWaitFlag(int flag) {
    // The flag is stored inverted, so the zeroed state means waiting for vertical blank.
    CurrentDrawState.NoVSync = flag == 0 ? 1 : 0;
    return 0;
}
int GetWaitVSyncFlag() { return CurrentDrawState.NoVSync ? 0 : 1; }

int SetFrontBufferWindowRect(const RECT* clientScreenRect) {
    // A null rectangle is ignored. The offset holds until the next SelectDrawTarget recomputes it.
    if (clientScreenRect) CurrentDrawState.DrawOffsetRect = *clientScreenRect;
    return 0;
}

int ResetFlipCounter() {
    CurrentDrawState.FlipCount = 0;
    return 0;
}
int IncrementFlipCounter() {
    // The counter is 64-bit, so increments will not practically overflow.
    ++CurrentDrawState.FlipCount;
    return 0;
}
uint64_t GetFlipCounter() { return CurrentDrawState.FlipCount; }

int GetScreenSizeAndDepth(int* width, int* height, int* depth) {
    GetScreenSize(width, height);
    // The depth is the surface depth, not the screen depth.
    if (depth) *depth = SurfaceBitsOrDefault();
    return 0;
}

int SetWorldMatrixState(const Matrix4x4* matrix) {
    // Each setter rejects a null matrix with -1. It keeps a copy and passes it to Direct3D when
    // usable, as transform 0 (world), 1 (view) or 2 (projection).
    if (!matrix) return -1;
    CurrentDrawState.WorldMatrix = *matrix;
    if (G_D3D_IsUsable()) G_D3D_SetTransform(0, matrix);
    return 0;
}

int SetViewMatrixState(const Matrix4x4* matrix) {
    if (!matrix) return -1;
    CurrentDrawState.ViewMatrix = *matrix;
    if (G_D3D_IsUsable()) G_D3D_SetTransform(1, matrix);
    return 0;
}

int SetProjectionMatrixState(const Matrix4x4* matrix) {
    if (!matrix) return -1;
    CurrentDrawState.ProjectionMatrix = *matrix;
    if (G_D3D_IsUsable()) G_D3D_SetTransform(2, matrix);
    return 0;
}

int SetGraphRestoreCallback(GraphRestoreCallback callback) {
    // A null callback installs DefaultGraphRestore. The callback starts zeroed and survives reset,
    // so HasGraphRestoreCallback reports 0 only until the first call here.
    CurrentDrawState.RestoreCallback = callback ? callback : DefaultGraphRestore;
    return 0;
}
int HasGraphRestoreCallback() { return CurrentDrawState.RestoreCallback ? 1 : 0; }
