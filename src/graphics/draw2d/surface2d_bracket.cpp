// The bracket around a software draw on DirectDraw surfaces: either a plain
// surface copy replaces the draw, or the target and source are locked and
// wrapped as software images for the renderer, going through the
// system-memory work surfaces where video memory would be read or where the
// screen's pixel format is not one the renderer draws in.
#include <cstring>
#include <vector>

#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "image/blt_convert.h"
#include "image/color_format.h"
#include "system/services/math.h"

Surface2DLockState Surface2DLock;

namespace {

// What the state record does not keep but the close needs: the surface the
// source lock is on and where the target lock's pixels start.
struct OpenLocks {
    IDirectDrawSurface7* SourceSurface;
    uint8_t* DestPixels;
    int DestPitch;
};
OpenLocks g_Locks;

int SoftwareImageFormat() {
    return Screen.ScreenColorBits == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32;
}
const ColorFormat* SoftwareFormat() { return GetMemImgColorFormat(SoftwareImageFormat(), 0, 0); }

RECT Moved(const RECT& r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

bool NeedsSoftwareDrawing(const DrawState& state, const SurfaceDataRecord* source) {
    return (state.BlendMode == MORVEL_BLEND_ALPHA && state.BlendParam != 255) ||
           (state.BlendMode != MORVEL_BLEND_NONE && state.BlendMode != MORVEL_BLEND_ALPHA) ||
           (source && source->Format.AlphaChFlag) || state.BlendGraph != -1;
}

// Rewrites a rectangle of pixels from one format into another of the same
// pixel size, a row at a time through a scratch row.
void ConvertInPlace(uint8_t* pixels, int pitch, int width, int height, const ColorFormat* from,
                    const ColorFormat* to) {
    static std::vector<uint8_t> row;
    const size_t rowBytes = static_cast<size_t>(width) * to->BytesPerPixel;
    if (row.size() < rowBytes) row.resize(rowBytes);
    const RECT line = {0, 0, width, 1};
    for (int y = 0; y < height; ++y) {
        uint8_t* at = pixels + static_cast<ptrdiff_t>(y) * pitch;
        BltConvertColor(row.data(), static_cast<int>(rowBytes), to, at, pitch, from, nullptr, 0, nullptr, 0,
                        0, &line, 0, 0, 0, 0, 0, 0, 0, 0);
        std::memcpy(at, row.data(), rowBytes);
    }
}

bool LockAt(IDirectDrawSurface7* surface, RECT rect, DDSURFACEDESC2* desc) {
    *desc = DDSURFACEDESC2{};
    desc->dwSize = sizeof *desc;
    return surface && SUCCEEDED(surface->Lock(&rect, desc, DDLOCK_WAIT, nullptr));
}

// A software image over locked pixels whose own (0, 0) lies originX,
// originY pixels before the first locked pixel; the caller draws only inside
// what is locked.
bool MakeView(MEMIMG* view, uint8_t* lockPixels, int pitch, int originX, int originY, int width, int height,
              uint32_t transColor) {
    *view = MEMIMG{};
    const int bytes = MemImgBytesPerPixel(SoftwareImageFormat(), 0, 0);
    uint8_t* origin =
        lockPixels - static_cast<ptrdiff_t>(originX) * bytes - static_cast<ptrdiff_t>(originY) * pitch;
    return CreateMemImg(view, width, height, pitch, transColor, SoftwareImageFormat(), 0, 0, 0, origin) == 0;
}

// Drops what a half-opened bracket holds, copying nothing back.
int Abandon() {
    Surface2DLockState& lock = Surface2DLock;
    if (IsMemImgValid(&lock.DestView)) ReleaseMemImg(&lock.DestView);
    if (IsMemImgValid(&lock.SourceView)) ReleaseMemImg(&lock.SourceView);
    if (lock.DestLocked) lock.TargetSurface->Unlock(nullptr);
    if (lock.SourceLocked) g_Locks.SourceSurface->Unlock(nullptr);
    lock = Surface2DLockState{};
    g_Locks = OpenLocks{};
    return -1;
}

// The target side: the draw target's own software image, or a lock of the
// target (or of the work copy of its rectangle) wrapped as one.
int OpenTarget(const DrawState& state, bool software, int rawWrite, uint32_t* color1, uint32_t* color2) {
    Surface2DLockState& lock = Surface2DLock;
    if (Screen.DrawTargetImage && IsMemImgValid(Screen.DrawTargetImage)) {
        lock.DestImage = Screen.DrawTargetImage;
        return 0;
    }
    IDirectDrawSurface7* target = Screen.DrawTargetSurface;
    if (!target) return -1;
    const RECT& clip = lock.ClipRect;
    lock.DestThroughWork =
        (state.TargetInVideoMemory && software) || (lock.ConvertFormat && (software || !rawWrite)) ? 1 : 0;
    lock.RealTargetSurface = target;
    lock.RealTargetRect = Moved(clip, state.DrawOffsetRect.left + Screen.DrawTargetOffsetX,
                                state.DrawOffsetRect.top + Screen.DrawTargetOffsetY);
    DDSURFACEDESC2 desc;
    if (lock.DestThroughWork) {
        const RECT work = {0, 0, Width(clip), Height(clip)};
        if (BltSurfaceRect(Screen.WorkSurface1, target, 0, 0, &lock.RealTargetRect, -1) != 0 ||
            !LockAt(Screen.WorkSurface1, work, &desc))
            return -1;
        lock.TargetSurface = Screen.WorkSurface1;
        lock.TargetRect = work;
    } else {
        if (!LockAt(target, lock.RealTargetRect, &desc)) return -1;
        lock.TargetSurface = target;
        lock.TargetRect = lock.RealTargetRect;
    }
    lock.DestLocked = 1;
    g_Locks.DestPixels = static_cast<uint8_t*>(desc.lpSurface);
    g_Locks.DestPitch = static_cast<int>(desc.lPitch);
    if (lock.DestThroughWork && lock.ConvertFormat) {
        ConvertInPlace(g_Locks.DestPixels, g_Locks.DestPitch, Width(clip), Height(clip),
                       &Screen.ScreenColorFormat, SoftwareFormat());
        for (uint32_t* color : {color1, color2})
            if (color) *color = ConvertColorValue(SoftwareFormat(), &Screen.ScreenColorFormat, *color);
    }
    if (!MakeView(&lock.DestView, g_Locks.DestPixels, g_Locks.DestPitch, clip.left, clip.top,
                  state.TargetWidth, state.TargetHeight, 0))
        return -1;
    lock.DestImage = &lock.DestView;
    return 0;
}

// The source side: the piece's software image (or a view of its rectangle),
// or a lock of its surface (or of the work copy) wrapped as one.
int OpenSource(const Surface2DRecord& piece, const SurfaceDataRecord& data, const RECT& sourceRect) {
    Surface2DLockState& lock = Surface2DLock;
    if (data.MemImgBacked) {
        const MEMIMG& image = data.Image;
        if (!IsMemImgValid(&image)) return -1;
        if (piece.SurfaceX == 0 && piece.SurfaceY == 0 && piece.PieceWidth == image.Width &&
            piece.PieceHeight == image.Height) {
            lock.SourceImage = const_cast<MEMIMG*>(&image);
            return 0;
        }
        DeriveMemImg(&lock.SourceView, &image, piece.SurfaceX, piece.SurfaceY, piece.PieceWidth,
                     piece.PieceHeight);
        if (!IsMemImgValid(&lock.SourceView)) return -1;
        lock.SourceImage = &lock.SourceView;
        return 0;
    }
    if (!data.Surface) return -1;
    lock.SourceThroughWork = !data.Format.SystemMemFlag || lock.ConvertFormat ? 1 : 0;
    lock.SourceSurface = data.Surface;
    lock.SourceRect = Moved(sourceRect, piece.SurfaceX, piece.SurfaceY);
    DDSURFACEDESC2 desc;
    if (lock.SourceThroughWork) {
        const RECT work = {0, 0, Width(sourceRect), Height(sourceRect)};
        if (BltSurfaceRect(Screen.WorkSurface2, data.Surface, 0, 0, &lock.SourceRect, -1) != 0 ||
            !LockAt(Screen.WorkSurface2, work, &desc))
            return -1;
        g_Locks.SourceSurface = Screen.WorkSurface2;
    } else {
        if (!LockAt(data.Surface, lock.SourceRect, &desc)) return -1;
        g_Locks.SourceSurface = data.Surface;
    }
    lock.SourceLocked = 1;
    auto* pixels = static_cast<uint8_t*>(desc.lpSurface);
    const int pitch = static_cast<int>(desc.lPitch);
    if (lock.SourceThroughWork && lock.ConvertFormat)
        ConvertInPlace(pixels, pitch, Width(sourceRect), Height(sourceRect), &Screen.ScreenColorFormat,
                       SoftwareFormat());
    const uint32_t key = PackColorValue(SoftwareFormat(), static_cast<int>(data.ColorKey >> 16 & 0xFF),
                                        static_cast<int>(data.ColorKey >> 8 & 0xFF),
                                        static_cast<int>(data.ColorKey & 0xFF), 255);
    if (!MakeView(&lock.SourceView, pixels, pitch, sourceRect.left, sourceRect.top, piece.PieceWidth,
                  piece.PieceHeight, key))
        return -1;
    lock.SourceImage = &lock.SourceView;
    return 0;
}

}  // namespace

int QueueSurface2DBlt(const Surface2DRecord* source, int copyAllowed, const RECT* sourceRect,
                      const RECT* targetRect, int rawWrite, uint32_t* color1, uint32_t* color2) {
    if (Screen.SoftwareDrawMode) return 0;
    // Brackets do not nest: one left open is closed first.
    if (Surface2DLock.DestLocked || Surface2DLock.SourceLocked) FlushQueuedSurface2DBlt();
    Surface2DLockState& lock = Surface2DLock;
    lock = Surface2DLockState{};
    g_Locks = OpenLocks{};
    if (!targetRect || (source && !sourceRect)) return -1;
    const SurfaceDataRecord* data = source ? GetSurfaceData(source->SurfaceDataHandle) : nullptr;
    if (source) {
        // Only the piece's own pixels may be read.
        if (!data || sourceRect->left < 0 || sourceRect->top < 0 || sourceRect->right > source->PieceWidth ||
            sourceRect->bottom > source->PieceHeight || Width(*sourceRect) <= 0 || Height(*sourceRect) <= 0)
            return -1;
    }
    const DrawState& state = GetDrawState();
    IDirectDrawSurface7* target = Screen.DrawTargetSurface;
    const bool software = NeedsSoftwareDrawing(state, data);
    const bool bright = (state.DrawBright & 0xFFFFFF) != 0xFFFFFF;
    const bool sameMemory =
        data && (state.TargetInVideoMemory ? !data->Format.SystemMemFlag : data->Format.SystemMemFlag);
    if (copyAllowed == 1 && source && !software && !bright && !data->MemImgBacked && data->Surface &&
        target && sameMemory) {
        lock.DirectBlit = 1;
        lock.SourceSurface = data->Surface;
        lock.SourceRect = Moved(*sourceRect, source->SurfaceX, source->SurfaceY);
        lock.TargetSurface = target;
        lock.TargetRect = Moved(*targetRect, state.DrawOffsetRect.left + Screen.DrawTargetOffsetX,
                                state.DrawOffsetRect.top + Screen.DrawTargetOffsetY);
        return 0;
    }
    lock.ConvertFormat =
        Screen.ScreenFormatKind == SCREEN_FORMAT_XRGB1555 || Screen.ScreenFormatKind == SCREEN_FORMAT_OTHER
            ? 1
            : 0;
    // Pixels are converted where they lie, so the screen's pixels must be as
    // wide as the renderer's.
    if (lock.ConvertFormat && Screen.ScreenColorFormat.BytesPerPixel != SoftwareFormat()->BytesPerPixel)
        return -1;
    lock.ClipRect = *targetRect;
    ClipRectToRect(&lock.ClipRect, &state.DrawArea);
    if (Width(lock.ClipRect) <= 0 || Height(lock.ClipRect) <= 0) return -1;
    if (OpenTarget(state, software, rawWrite, color1, color2) != 0) return Abandon();
    if (source && OpenSource(*source, *data, *sourceRect) != 0) return Abandon();
    return 0;
}

int FlushQueuedSurface2DBlt() {
    Surface2DLockState& lock = Surface2DLock;
    if (IsMemImgValid(&lock.DestView)) ReleaseMemImg(&lock.DestView);
    if (IsMemImgValid(&lock.SourceView)) ReleaseMemImg(&lock.SourceView);
    if (Screen.SoftwareDrawMode) return 0;
    const RECT& clip = lock.ClipRect;
    if (lock.DestLocked && lock.DestThroughWork && lock.ConvertFormat)
        ConvertInPlace(g_Locks.DestPixels, g_Locks.DestPitch, Width(clip), Height(clip), SoftwareFormat(),
                       &Screen.ScreenColorFormat);
    if (lock.DestLocked) lock.TargetSurface->Unlock(nullptr);
    if (lock.SourceLocked) g_Locks.SourceSurface->Unlock(nullptr);
    if (lock.DestLocked && lock.DestThroughWork) {
        const RECT work = {0, 0, Width(lock.RealTargetRect), Height(lock.RealTargetRect)};
        BltSurfaceRect(lock.RealTargetSurface, Screen.WorkSurface1, lock.RealTargetRect.left,
                       lock.RealTargetRect.top, &work, -1);
    }
    lock.DestLocked = lock.SourceLocked = 0;
    lock.DestThroughWork = lock.SourceThroughWork = 0;
    g_Locks = OpenLocks{};
    return 0;
}
