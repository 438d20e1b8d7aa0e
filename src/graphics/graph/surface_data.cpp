// Surface data records: the table, how the backing surface is chosen and
// made, reference counts, locks, colour keys, the lost check and the fill.
#include "graphics/graph/surface_data.h"

#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen_state.h"
#include "image/color_format.h"
#include "softrender/draw/memimg_transfer.h"
#include "system/services/log.h"
#include "system/services/memory.h"

// The table of surface data records. Every function below reaches a record only through Find and
// checks the result, so an unknown or stale handle gives -1 (or 0 where noted) instead of touching
// memory.
SurfaceDataTable SurfaceDatas;

// Fills a DDSURFACEDESC2 and asks the DirectDraw object for a surface. The pixel-format flag is
// set only when a format is passed, so without one DirectDraw uses the display's format. The
// caller owns the returned reference.
IDirectDrawSurface7* CreateDirectDrawSurface(DWORD width, DWORD height, DWORD caps,
                                             const DDPIXELFORMAT* format) {
    if (!Screen.DirectDraw) return nullptr;
    DDSURFACEDESC2 desc{};
    // DirectDraw rejects a descriptor whose dwSize is not set to the structure's size.
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (format ? DDSD_PIXELFORMAT : 0);
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = caps;
    if (format) desc.ddpfPixelFormat = *format;
    IDirectDrawSurface7* surface = nullptr;
    return SUCCEEDED(Screen.DirectDraw->CreateSurface(&desc, &surface, nullptr)) ? surface : nullptr;
}

namespace {

// Gate for FillSurfaceData: some output path, DirectDraw or GDI, must be active before anything is
// filled.
bool DirectDrawOrGdiUp() { return Screen.DirectDraw || Screen.GdiOutputMode; }

int MemImgFormatOf(const GraphFormatBlock& f) {
    // Only a 16-bit depth gives RGB565. Every other depth, 8 and 24 included, gives a 32-bit
    // software image.
    return f.ColorBitDepth == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32;
}

// The format a 2D record really gets: system memory with an alpha channel,
// always drawable, never alpha-tested. Textures are never in system memory.
void AdjustFormat(GraphFormatBlock& f) {
    // Textures never go to system memory, and lose alpha testing when they are render targets or
    // already carry an alpha channel. Example: texture with AlphaChFlag 1 and AlphaTestFlag 1 ends
    // with AlphaTestFlag 0, so GetTextureFormatIndex picks slot 2 or 3 rather than 4 or 5.
    if (f.TextureFlag) {
        f.SystemMemFlag = 0;
        if (f.DrawValid || f.AlphaChFlag) f.AlphaTestFlag = 0;
    } else {
        // An alpha channel on a 2D record forces system memory, which AddSurfaceData then turns
        // into a software-image backing.
        if (f.AlphaChFlag) f.SystemMemFlag = 1;
        f.DrawValid = 1;
        f.AlphaTestFlag = 0;
    }
}

// The drawing state's transparent colour as a pixel of a software format.
uint32_t TransparentPixel(const ColorFormat* format) {
    // The key is 0x00RRGGBB. Example: 0x00FF00FF splits into red 255, green 0, blue 255, packed
    // with alpha 255.
    const uint32_t key = GetDrawState().TransparentColor;
    return PackColorValue(format, static_cast<int>(key >> 16 & 0xFF), static_cast<int>(key >> 8 & 0xFF),
                          static_cast<int>(key & 0xFF), 255);
}

// The texture slot chosen from the format block picks the Direct3D pixel format. Drawable textures
// get the 3D-device cap; other textures are texture-managed unless UnmanagedTextureFlag is set.
int CreateTextureSurface(SurfaceDataRecord& r) {
    r.FormatIndex = GetTextureFormatIndex(r.Format);
    const DDPIXELFORMAT* pixelFormat = G_D3D_GetTexturePixelFormat(r.FormatIndex);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
    desc.dwWidth = r.SurfaceWidth;
    desc.dwHeight = r.SurfaceHeight;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (r.Format.DrawValid ? DDSCAPS_3DDEVICE : 0);
    if (!r.Format.DrawValid && !r.Format.UnmanagedTextureFlag) desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
    if (pixelFormat) desc.ddpfPixelFormat = *pixelFormat;
    // With no pixel format or a failed create, Surface is nulled so callers never see a half-made
    // pointer. The result is the log call's.
    if (!pixelFormat || FAILED(Screen.DirectDraw->CreateSurface(&desc, &r.Surface, nullptr))) {
        r.Surface = nullptr;
        WriteLog("テクスチャサーフェスの作成に失敗しました\n");
        return WriteLogFormat("DrawValid:%d  AlphaChFlag%d  AlphaTestFlag:%d  ColorBitDepth:%d",
                              r.Format.DrawValid, r.Format.AlphaChFlag, r.Format.AlphaTestFlag,
                              r.Format.ColorBitDepth);
    }
    // A zeroed DDBLTFX gives a fill colour of 0, so a new texture starts with all-zero pixels
    // instead of whatever memory it was given.
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    r.Surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    return 0;
}

// FormatIndex is 10 or 12 by depth, plus 1 with an alpha channel. Example: 32-bit with alpha gives
// 13.
int CreateSoftwareImage(SurfaceDataRecord& r) {
    const int format = MemImgFormatOf(r.Format);
    r.FormatIndex = (format == MEMIMG_FORMAT_RGB565 ? SURFACE_FORMAT_MEMIMG_16 : SURFACE_FORMAT_MEMIMG_32) +
                    (r.Format.AlphaChFlag ? 1 : 0);
    // Palette-source images get the fixed key 0xFFFF. Others get the drawing state's transparent
    // colour packed into the image's own colour format.
    const uint32_t key = r.Format.PaletteSourceFlag
                             ? 0xFFFF
                             : TransparentPixel(GetMemImgColorFormat(format, r.Format.AlphaChFlag,
                                                                     r.Format.PaletteSourceFlag));
    // The image is reset so no field of an earlier image reaches CreateMemImg.
    r.Image = MEMIMG{};
    if (CreateMemImg(&r.Image, r.SurfaceWidth, r.SurfaceHeight, -1, key, format, r.Format.PaletteSourceFlag,
                     r.Format.AlphaChFlag, 1, nullptr) != 0)
        return WriteLog("メモリイメージの作成に失敗しました\n");
    return 0;
}

// An off-screen plain surface in the display's format, placed in the memory named by the caps.
IDirectDrawSurface7* CreatePlainSurface(int width, int height, DWORD memory) {
    return CreateDirectDrawSurface(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                   DDSCAPS_OFFSCREENPLAIN | memory, nullptr);
}

int CreateDirectDraw2DSurface(SurfaceDataRecord& r) {
    r.FormatIndex = SURFACE_FORMAT_DIRECTDRAW_2D;
    // System memory is used when asked for, when the surface is wider than the screen, or in
    // software drawing mode. Example: 2048 wide on a 1024-wide screen. Otherwise video memory with
    // the 3D-device cap is tried first.
    const bool systemMemory =
        r.Format.SystemMemFlag || r.SurfaceWidth > ScreenWidthOrDefault() || Screen.SoftwareDrawMode;
    r.Surface =
        CreatePlainSurface(r.SurfaceWidth, r.SurfaceHeight,
                           systemMemory ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE);
    // A refused video-memory surface falls back to system memory.
    if (!r.Surface) r.Surface = CreatePlainSurface(r.SurfaceWidth, r.SurfaceHeight, DDSCAPS_SYSTEMMEMORY);
    if (!r.Surface) return WriteLog("標準サーフェスの作成に失敗しました\n");
    DDSCAPS2 caps{};
    // Where the surface really landed is read back, so SystemMemFlag reflects the fallback and not
    // the request.
    r.Surface->GetCaps(&caps);
    r.Format.SystemMemFlag = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) ? 0 : 1;
    r.Format.DrawValid = 1;
    return 0;
}

void ReleaseObjects(SurfaceDataRecord& r) {
    // An outstanding lock is undone before release. The count is cleared so a later lock starts
    // fresh.
    if (r.LockCount > 0 && r.Surface) r.Surface->Unlock(nullptr);
    r.LockCount = 0;
    r.LockPointer = nullptr;
    // Software-backed records hold only images, so they return before any DirectDraw object is
    // touched.
    if (r.MemImgBacked) {
        ReleaseMemImg(&r.ZBufferImage);
        ReleaseMemImg(&r.Image);
        return;
    }
    if (r.ZSurface) {
        // The Z buffer is detached first so the colour surface no longer holds the attachment when
        // it is released.
        if (r.Surface) r.Surface->DeleteAttachedSurface(0, r.ZSurface);
        ReleaseObject(r.ZSurface);
    }
    ReleaseObject(r.Surface);
}

}  // namespace

// Order: free slot, size check, zeroed allocation, adjusted format, backing choice, insert,
// surface creation, colour key. The record is inserted before its surface exists because the
// creation functions work from a handle.
int AddSurfaceData(int initialRefCount, int width, int height, uint32_t colorKey,
                   const GraphFormatBlock& format) {
    SurfaceDataTable& table = SurfaceDatas;
    const int slot = table.FreeSlot();
    if (slot < 0) return WriteLog("サーフェスのデータ数が許容量を越えました。\n");
    // The record keeps its size in 16 bits.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return WriteLog("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    auto* record = static_cast<SurfaceDataRecord*>(TrackedAllocZero(sizeof(SurfaceDataRecord)));
    if (!record) return WriteLog("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    record->Format = format;
    record->SurfaceWidth = static_cast<uint16_t>(width);
    record->SurfaceHeight = static_cast<uint16_t>(height);
    record->RefCount = initialRefCount;
    // Only the low 24 bits of the key are kept; the top byte is dropped.
    record->ColorKey = colorKey & 0x00FFFFFF;
    AdjustFormat(record->Format);
    // Decided after AdjustFormat, so any 2D record with an alpha channel is software-backed.
    // Software drawing with a non-8-bit screen makes even textures software-backed, although their
    // SystemMemFlag was cleared.
    record->MemImgBacked =
        record->Format.SystemMemFlag == 1 || (Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8) ? 1 : 0;
    const int handle = table.Insert(slot, record);
    if (CreateSurfaceDataSurface(handle) != 0) {
        // A failed creation deletes the record, so its slot and memory are given back.
        DeleteSurfaceData(handle);
        return -1;
    }
    // The result is ignored. Software-backed records have no Surface and get 0 here; their key was
    // given to CreateMemImg.
    ApplySurfaceColorKey(handle);
    return handle;
}

// Ignores RefCount. Callers drop their reference first and delete on 0, as DeleteSurface3DData
// does.
int DeleteSurfaceData(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record) return -1;
    ReleaseObjects(*record);
    SurfaceDatas.Remove(GetResourceHandleSlot(handle));
    TrackedFree(record);
    return 0;
}

int AddSurfaceDataRef(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    return record ? ++record->RefCount : -1;
}

// No lower bound: extra releases drive the count below zero.
int ReleaseSurfaceDataRef(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    return record ? --record->RefCount : -1;
}

int CreateSurfaceDataSurface(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record) return -1;
    SurfaceDataRecord& r = *record;
    // Calling it again is harmless: a record that already has its surface or valid image returns
    // 0.
    if (r.Surface || (r.MemImgBacked && IsMemImgValid(&r.Image))) return 0;
    if (!r.MemImgBacked && !Screen.DirectDraw) return -1;
    int result = 0;
    // The backing is checked before the texture flag, so a software-backed texture gets a software
    // image.
    if (r.MemImgBacked)
        result = CreateSoftwareImage(r);
    else if (r.Format.TextureFlag)
        result = CreateTextureSurface(r);
    else
        result = CreateDirectDraw2DSurface(r);
    // The Z buffer is brought back in line with ZBufferRequest. This is 0 on a fresh record, where
    // the call changes nothing and returns 0.
    if (result == 0) result = AttachSurfaceZBuffer(handle, r.ZBufferRequest);
    if (result != 0) {
        // Any failure leaves the record with no surface objects at all.
        ReleaseObjects(r);
        r.Surface = nullptr;
        return -1;
    }
    return 0;
}

// Only the objects go. Size, format, colour key and Z request stay, so CreateSurfaceDataSurface
// can rebuild them later.
int ReleaseSurfaceObjects(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record) return -1;
    ReleaseObjects(*record);
    return 0;
}

int AttachSurfaceZBuffer(int handle, int want) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record) return -1;
    SurfaceDataRecord& r = *record;
    // want is normalised to 0 or 1 so it compares with whether a Z buffer is present. A match only
    // records the request.
    want = want ? 1 : 0;
    const bool present = r.MemImgBacked ? IsMemImgValid(&r.ZBufferImage) != 0 : r.ZSurface != nullptr;
    if (want == (present ? 1 : 0)) {
        r.ZBufferRequest = want;
        return 0;
    }
    // Only drawable records may gain or lose a Z buffer. A refusal leaves ZBufferRequest as it
    // was.
    if (!r.Format.DrawValid) return -1;
    if (!want) {
        if (r.MemImgBacked) {
            ReleaseMemImg(&r.ZBufferImage);
        } else {
            if (r.Surface) r.Surface->DeleteAttachedSurface(0, r.ZSurface);
            ReleaseObject(r.ZSurface);
        }
        r.ZBufferRequest = 0;
        return 0;
    }
    if (r.MemImgBacked) {
        r.ZBufferImage = MEMIMG{};
        if (CreateZBufferMemImg(&r.ZBufferImage, r.SurfaceWidth, r.SurfaceHeight) != 0)
            return WriteLog("Ｚバッファの作成に失敗しました");
    } else {
        const DDPIXELFORMAT* zFormat = G_D3D_GetZBufferPixelFormat();
        // A video-memory surface in Direct3D's Z-buffer format, made only when a colour surface
        // exists to attach it to.
        r.ZSurface = zFormat && r.Surface
                         ? CreateDirectDrawSurface(r.SurfaceWidth, r.SurfaceHeight,
                                                   DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, zFormat)
                         : nullptr;
        if (!r.ZSurface) {
            return WriteLog("Ｚバッファの作成に失敗しました");
        }
        // If the attach is refused, the new Z surface is released so nothing dangles.
        if (FAILED(r.Surface->AddAttachedSurface(r.ZSurface))) {
            ReleaseObject(r.ZSurface);
            return WriteLog("Ｚバッファの作成に失敗しました");
        }
    }
    r.ZBufferRequest = 1;
    return 0;
}

int ApplySurfaceColorKey(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record) return -1;
    SurfaceDataRecord& r = *record;
    // Software-backed records have no Surface; their key lives in the image.
    if (!r.Surface) return 0;
    const int red = static_cast<int>(r.ColorKey >> 16 & 0xFF),
              green = static_cast<int>(r.ColorKey >> 8 & 0xFF), blue = static_cast<int>(r.ColorKey & 0xFF);
    DDCOLORKEY key{};
    if (r.Format.TextureFlag) {
        const ColorFormat* format = G_D3D_GetTextureColorFormat(r.FormatIndex);
        if (!format) return WriteLog("テクスチャサーフェスのカラーキーの設定に失敗しました\n");
        // The key is packed into the texture's own format with the alpha and spare bits set. Low
        // and high values are equal, so exactly one value is keyed.
        key.dwColorSpaceLowValue =
            PackColorValue(format, red, green, blue, 255) | format->AlphaMask | format->SpareMask;
        key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
        if (FAILED(r.Surface->SetColorKey(DDCKEY_SRCBLT, &key)))
            return WriteLog("テクスチャサーフェスのカラーキーの設定に失敗しました\n");
        return 0;
    }
    // 8-bit records use key value 0; other depths use the screen's colour code for the RGB.
    key.dwColorSpaceLowValue = r.Format.ColorBitDepth == 8 ? 0 : MakeColorCode(red, green, blue);
    key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
    if (FAILED(r.Surface->SetColorKey(DDCKEY_SRCBLT, &key)))
        return WriteLog("標準サーフェスのカラーキーの設定に失敗しました\n");
    return 0;
}

int CheckSurfaceLost(int handle) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record || !record->Surface) return 0;
    // Only DDERR_SURFACELOST counts as lost. Restore gets the memory back, not the pixels.
    if (record->Surface->IsLost() != DDERR_SURFACELOST) return 0;
    record->Surface->Restore();
    return -1;
}

int LockSurfaceData(int handle, int* pitch, uint8_t** pointer, int writeOnly, const RECT* rect,
                    const ColorFormat** format) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record) return -1;
    SurfaceDataRecord& r = *record;
    // The colour format is reported even when the lock itself then fails.
    if (format) {
        if (r.MemImgBacked)
            *format = IsMemImgValid(&r.Image) ? r.Image.Base->PixelFormat : nullptr;
        else if (r.Format.TextureFlag)
            *format = G_D3D_GetTextureColorFormat(r.FormatIndex);
        else
            *format = &Screen.ScreenColorFormat;
    }
    // A nested lock never locks again: the depth grows and the first lock's pitch and pointer are
    // handed out. This call's rect and writeOnly are ignored.
    if (r.LockCount > 0) {
        ++r.LockCount;
        if (pitch && pointer) *pitch = r.LockPitch, *pointer = r.LockPointer;
        return -2;
    }
    int lockPitch = 0;
    uint8_t* lockPointer = nullptr;
    if (r.MemImgBacked) {
        if (!IsMemImgValid(&r.Image)) return -1;
        lockPitch = r.Image.Base->Pitch;
        lockPointer = r.Image.Pixels;
        // Software images need no real lock; the pointer is moved to the rectangle's top-left.
        // Example: left 10, top 4, 4 bytes per pixel, pitch 1024 gives an offset of 40 + 4096 =
        // 4136.
        if (rect)
            lockPointer += static_cast<ptrdiff_t>(rect->left) * MemImgBytesPerPixel(r.Image.Base) +
                           static_cast<ptrdiff_t>(rect->top) * lockPitch;
    } else {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        // Lock takes a non-const RECT, so the rectangle is copied first.
        RECT area = rect ? *rect : RECT{};
        if (!r.Surface ||
            FAILED(r.Surface->Lock(rect ? &area : nullptr, &desc,
                                   DDLOCK_WAIT | (writeOnly == 1 ? DDLOCK_WRITEONLY : 0), nullptr)))
            return WriteLog("グラフィックのロックに失敗しました");
        lockPitch = static_cast<int>(desc.lPitch);
        lockPointer = static_cast<uint8_t*>(desc.lpSurface);
    }
    // Cached so nested locks can hand out the same pitch and pointer.
    r.LockPitch = lockPitch;
    r.LockPointer = lockPointer;
    r.LockCount = 1;
    if (pitch) *pitch = lockPitch;
    if (pointer) *pointer = lockPointer;
    return 0;
}

int UnlockSurfaceData(int handle, const RECT* rect) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    // Unlocking something that is not locked fails rather than driving the depth negative.
    if (!record || record->LockCount <= 0) return -1;
    // Only the outermost unlock releases the DirectDraw lock, and only that call's rect is used.
    if (--record->LockCount == 0) {
        record->LockPointer = nullptr;
        if (!record->MemImgBacked && record->Surface) {
            RECT area = rect ? *rect : RECT{};
            record->Surface->Unlock(rect ? &area : nullptr);
        }
    }
    return 0;
}

int FillSurfaceData(int handle, int r, int g, int b, int a) {
    SurfaceDataRecord* record = SurfaceDatas.Find(handle);
    if (!record || !DirectDrawOrGdiUp()) return -1;
    if (!record->Surface) {
        // A software image is filled directly; its run code no longer
        // describes it.
        MEMIMG& image = record->Image;
        if (!IsMemImgValid(&image)) return -1;
        FillMemImg(&image, nullptr, PackColorValue(image.Base->PixelFormat, r, g, b, a));
        // The premultiplied copy is marked stale as well, since every pixel changed.
        image.Base->RunCodeValid = 0;
        image.Base->PremulValid = 0;
        return 0;
    }
    // Textures pack in their slot's colour format; 2D surfaces pack in the screen's.
    const ColorFormat* format = record->Format.TextureFlag ? G_D3D_GetTextureColorFormat(record->FormatIndex)
                                                           : &Screen.ScreenColorFormat;
    if (!format || !Screen.DirectDraw) return -1;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = PackColorValue(format, r, g, b, a);
    return SUCCEEDED(record->Surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) ? 0
                                                                                                         : -1;
}

// d is 0 for 16-bit and 1 otherwise. Drawable: 8 with alpha or alpha test, else 6 or 7.
// Non-drawable: alpha channel 2 or 3, alpha test 4 or 5, plain 0 or 1. Example: 32-bit,
// non-drawable, alpha-tested gives 5.
int GetTextureFormatIndex(const GraphFormatBlock& f) {
    const int d = f.ColorBitDepth == 16 ? 0 : 1;
    if (f.DrawValid) return f.AlphaChFlag || f.AlphaTestFlag ? 8 : 6 + d;
    if (f.AlphaChFlag) return 2 + d;
    if (f.AlphaTestFlag) return 4 + d;
    return d;
}
