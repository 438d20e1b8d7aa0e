// Surface data: the reference-counted record holding the pixels behind one
// or more graph pieces, as a Direct3D texture surface, a DirectDraw
// off-screen surface or a software image. Pieces refer to it by a type-7
// handle; pieces cut from one graph share one record.
#pragma once

#include <cstdint>

#include "graphics/graph/graph_handle.h"
#include "platform/ddraw/ddraw.h"
#include "softrender/draw/memimg.h"

struct ColorFormat;

constexpr int SURFACE_DATA_MAX = 65536;

// FormatIndex values beyond the nine texture format slots.
constexpr int SURFACE_FORMAT_DIRECTDRAW_2D = 9;
constexpr int SURFACE_FORMAT_MEMIMG_16 = 10;
constexpr int SURFACE_FORMAT_MEMIMG_16_ALPHA = 11;
constexpr int SURFACE_FORMAT_MEMIMG_32 = 12;
constexpr int SURFACE_FORMAT_MEMIMG_32_ALPHA = 13;

struct SurfaceDataRecord {
    int CheckCode;
    GraphFormatBlock Format;  // the owning graph's, adjusted at creation
    int MemImgBacked;         // 1: the pixels are Image; 0: Surface
    int FormatIndex;          // 0-8 texture slots, 9 DirectDraw 2D, 10-13 software images
    int ZBufferRequest;
    IDirectDrawSurface7* Surface;
    MEMIMG Image;
    IDirectDrawSurface7* ZSurface;
    MEMIMG ZBufferImage;
    uint32_t ColorKey;  // 0x00RRGGBB
    uint16_t SurfaceWidth, SurfaceHeight;
    int RefCount;
    int LockPitch;
    uint8_t* LockPointer;
    int LockCount;  // lock nesting depth; 0 unlocked
};

using SurfaceDataTable = HandleTable<SurfaceDataRecord, SURFACE_DATA_MAX, HANDLETYPE_SURFACE_DATA>;
extern SurfaceDataTable SurfaceDatas;

// A record of the size, colour key and format with its surface made and its
// colour key applied. The handle, or -1 (logged; nothing is left behind).
int AddSurfaceData(int initialRefCount, int width, int height, uint32_t colorKey,
                   const GraphFormatBlock& format);
// Releases the surface objects and frees the record. 0, or -1 for an invalid
// handle.
int DeleteSurfaceData(int handle);
// The new reference count, or -1 for an invalid handle. A release answering
// 0 means the record is to be deleted.
int AddSurfaceDataRef(int handle);
int ReleaseSurfaceDataRef(int handle);
inline SurfaceDataRecord* GetSurfaceData(int handle) { return SurfaceDatas.Find(handle); }
// Makes what is missing of the record's surface. 0 or -1.
int CreateSurfaceDataSurface(int handle);
// Releases the record's images or surfaces; the record stays. 0 or -1.
int ReleaseSurfaceObjects(int handle);
int AttachSurfaceZBuffer(int handle, int want);
int ApplySurfaceColorKey(int handle);
// 0 not lost, -1 lost (and restored: the pixels must be refilled).
int CheckSurfaceLost(int handle);
// 0, -2 when already locked (the first lock's pitch and pointer are handed
// out and the nesting grows), -1 on failure. format (when given) receives
// the pixels' ColorFormat.
int LockSurfaceData(int handle, int* pitch, uint8_t** pointer, int writeOnly, const RECT* rect,
                    const ColorFormat** format);
int UnlockSurfaceData(int handle, const RECT* rect);
// The whole record filled with one colour. 0 or -1.
int FillSurfaceData(int handle, int r, int g, int b, int a);
// The Direct3D texture format slot (0 to 8) for a format block.
int GetTextureFormatIndex(const GraphFormatBlock& format);

// A DirectDraw surface of the graphics core's DirectDraw object, with the
// pixel format when one is given; null when there is no object or it refuses.
IDirectDrawSurface7* CreateDirectDrawSurface(DWORD width, DWORD height, DWORD caps,
                                             const DDPIXELFORMAT* format);
