// Start and end of the Direct3D side: the Direct3D object, the device chosen
// by enumeration, the Z-buffer and texture formats, the device records, and
// their release and return around a display loss.
#include <algorithm>
#include <cstring>

#include "graphics/d3d/d3d_device.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "system/services/log.h"

// The module's one shared state. G_D3D_Initialize zeroes all of it before the first query, so
// fields left unset there read as zero. Most entry points test Direct3D for null before doing
// anything else.
D3DModuleState D3D;

namespace {

// Graphics start with the device unless software rendering was asked for or
// the device fails.
int g_StartMode = D3D_START_DEVICE;

// Slot roles in the texture format table.
enum : int {
    // Each 16-bit slot is followed by its 32-bit twin. G_D3D_TextureFormatIndex adds 0 or 1 to the
    // 16-bit slot to pick the depth; kSlotTargetAlpha has no twin.
    kSlot16 = 0,
    kSlot32 = 1,
    kSlotAlpha16 = 2,
    kSlotAlpha32 = 3,
    kSlotTest16 = 4,
    kSlotTest32 = 5,
    kSlotTarget16 = 6,
    kSlotTarget32 = 7,
    kSlotTargetAlpha = 8,
};

// Luminance, bump, FourCC and alpha-only formats are passed over by both the Z-buffer and the
// texture enumeration.
bool IsSkippedFormat(const DDPIXELFORMAT* f) {
    return (f->dwFlags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV | DDPF_FOURCC | DDPF_ALPHA)) !=
           0;
}

// Context for AcceptDevice: screenBits is the screen's colour depth, and found becomes 1 once a
// matching description has been copied into D3D.DeviceDesc.
struct DeviceSearch {
    int screenBits;
    int found;
};

// Only HAL and T&L HAL devices that render at the screen's depth count. A HAL match is stored but
// enumeration goes on, so a later T&L device overwrites it; a T&L match stops the search. A screen
// depth other than 16 or 32 gives a mask of 0, so nothing matches and initialisation fails.
HRESULT AcceptDevice(LPSTR, LPSTR, D3DDEVICEDESC7* desc, LPVOID context) {
    auto* search = static_cast<DeviceSearch*>(context);
    const bool tnl = desc->deviceGUID == IID_IDirect3DTnLHalDevice;
    if (!tnl && !(desc->deviceGUID == IID_IDirect3DHALDevice)) return D3DENUMRET_OK;
    const DWORD depth = search->screenBits == 16 ? DDBD_16 : search->screenBits == 32 ? DDBD_32 : 0;
    if (!(desc->dwDeviceRenderBitDepth & depth)) return D3DENUMRET_OK;
    search->found = 1;
    D3D.DeviceDesc = *desc;
    if (tnl) {
        WriteLog("ハードウエアＴ＆Ｌデバイスを発見しました\n");
        return D3DENUMRET_CANCEL;
    }
    WriteLog("ＨＡＬデバイスを発見しました\n");
    return D3DENUMRET_OK;
}

// Takes the first format whose flags are exactly DDPF_ZBUFFER with 16-bit depth. A format that
// also sets other flags in dwFlags is passed over. A null format ends the enumeration.
HRESULT AcceptZBufferFormat(DDPIXELFORMAT* format, LPVOID context) {
    if (!format) return D3DENUMRET_CANCEL;
    if (IsSkippedFormat(format)) return D3DENUMRET_OK;
    if (format->dwFlags == DDPF_ZBUFFER && format->dwZBufferBitDepth == 16) {
        D3D.ZBufferFormat = *format;
        *static_cast<int*>(context) = 1;
        return D3DENUMRET_CANCEL;
    }
    return D3DENUMRET_OK;
}

void FillSlot(int slot, const DDPIXELFORMAT& pixelFormat, const ColorFormat& format) {
    D3D.TextureFormats[slot].PixelFormat = pixelFormat;
    D3D.TextureFormats[slot].Format = format;
}

// Formats with alpha are sorted by alpha mask. 0xF000 goes to Alpha16, 0x8000 to Test16, and
// 0xFF000000 to both Alpha32 and Test32; a later format with the same mask overwrites an earlier
// one. The found flag is set only by a plain 16-bit format, so a device offering only 32-bit plain
// formats fails initialisation.
HRESULT AcceptTextureFormat(DDPIXELFORMAT* pf, LPVOID context) {
    if (!pf || IsSkippedFormat(pf)) return D3DENUMRET_OK;
    ColorFormat format{};
    BuildColorFormatFromPixelFormat(pf, &format);
    if (format.AlphaWidth != 0) {
        switch (format.AlphaMask) {
        case 0xF000: FillSlot(kSlotAlpha16, *pf, format); break;
        case 0xFF000000:
            FillSlot(kSlotAlpha32, *pf, format);
            FillSlot(kSlotTest32, *pf, format);
            break;
        case 0x8000: FillSlot(kSlotTest16, *pf, format); break;
        default: break;
        }
        return D3DENUMRET_OK;
    }
    int slot = -1;
    if (format.ColorBitDepth == 16) {
        slot = kSlot16;
        *static_cast<int*>(context) = 1;
    } else if (format.ColorBitDepth == 32) {
        slot = kSlot32;
    }
    if (slot < 0) return D3DENUMRET_OK;
    // A second format of the same depth wins only by being the screen's.
    if (D3D.TextureFormats[slot].Format.ColorBitDepth == 0 ||
        IsSameColorFormat(&format, GetScreenColorFormat()))
        FillSlot(slot, *pf, format);
    return D3DENUMRET_OK;
}

// Fills a slot only while it is still empty (depth 0), so formats the device reported are never
// replaced.
void CopySlot(int to, int from) {
    if (D3D.TextureFormats[to].Format.ColorBitDepth == 0) D3D.TextureFormats[to] = D3D.TextureFormats[from];
}

// Logs only the plain and alpha slots; the test and target slots are not written out.
void LogTextureFormats() {
    WriteLog("テクスチャピクセルフォーマット\n");
    WriteLog("\t通常グラフィック用\n");
    for (int slot : {kSlot16, kSlot32}) {
        const ColorFormat& f = D3D.TextureFormats[slot].Format;
        WriteLogFormat("\t\t BIT:%u  RED:%u  GREEN:%u  BLUE:%u ", unsigned(f.ColorBitDepth),
                       unsigned(f.RedWidth), unsigned(f.GreenWidth), unsigned(f.BlueWidth));
        WriteLogFormat("\t\t RED:%06x GREEN:%06x BLUE:%06x \n", unsigned(f.RedMask), unsigned(f.GreenMask),
                       unsigned(f.BlueMask));
    }
    WriteLog("\tアルファチャンネル付きグラフィック用\n");
    for (int slot : {kSlotAlpha16, kSlotAlpha32}) {
        const ColorFormat& f = D3D.TextureFormats[slot].Format;
        WriteLogFormat("\t\t BIT:%u  ALPHA:%u  RED:%u  GREEN:%u  BLUE:%u ", unsigned(f.ColorBitDepth),
                       unsigned(f.AlphaWidth), unsigned(f.RedWidth), unsigned(f.GreenWidth),
                       unsigned(f.BlueWidth));
        WriteLogFormat("\t\t ALPHA:%08x RED:%08x GREEN:%08x BLUE:%08x \n", unsigned(f.AlphaMask),
                       unsigned(f.RedMask), unsigned(f.GreenMask), unsigned(f.BlueMask));
    }
}

// Leaves D3D.Direct3D released, so G_D3D_IsUsable then reports 0.
int ReleaseObjectAndFail() {
    ReleaseObject(D3D.Direct3D);
    return -1;
}

// Asks the DirectDraw object for Direct3D; false when it has none.
bool QueryDirect3D() {
    // Any start mode other than device mode fails here without querying, as does a missing
    // DirectDraw object.
    IDirectDraw7* directDraw = GetDirectDrawObject();
    void* object = nullptr;
    if (g_StartMode != D3D_START_DEVICE || !directDraw ||
        FAILED(directDraw->QueryInterface(IID_IDirect3D7, &object)))
        return false;
    D3D.Direct3D = static_cast<IDirect3D7*>(object);
    return true;
}

// Unlike D3DLiveRecord, this does not require a device. RecreateDevice and DeleteDevice work on
// records whose device is gone or about to go.
D3DDeviceData* RecordInUse(int record) {
    if (record < 0 || record >= D3D_DEVICE_RECORDS || !D3D.Devices[record].InUse) return nullptr;
    return &D3D.Devices[record];
}

// Every stage's filter indexes point (1), then sent through the tables.
constexpr DWORD kMagFilters[6] = {D3DTFG_POINT,       D3DTFG_POINT,     D3DTFG_LINEAR,
                                  D3DTFG_ANISOTROPIC, D3DTFG_FLATCUBIC, D3DTFG_GAUSSIANCUBIC};
// Indexes 4 and 5 have no cubic minification, so they fall back to anisotropic.
constexpr DWORD kMinFilters[6] = {D3DTFN_POINT,       D3DTFN_POINT,       D3DTFN_LINEAR,
                                  D3DTFN_ANISOTROPIC, D3DTFN_ANISOTROPIC, D3DTFN_ANISOTROPIC};
// Index 0 turns mipmapping off. The default index 1 differs from 0 only in its point mip filter.
constexpr DWORD kMipFilters[6] = {D3DTFP_NONE,   D3DTFP_POINT,  D3DTFP_LINEAR,
                                  D3DTFP_LINEAR, D3DTFP_LINEAR, D3DTFP_LINEAR};

}  // namespace

// Takes effect at the next G_D3D_Initialize or G_D3D_RestoreAfterLoss, where the mode is read.
void SetDirect3DStartMode(int mode) { g_StartMode = mode; }

int G_D3D_IsUsable() { return D3D.Direct3D ? 1 : 0; }

int G_D3D_Initialize() {
    // Already initialised: refused, so the memset below never wipes live device records.
    if (D3D.Direct3D) return -1;
    WriteLog("Direct3D 関連の初期化を行います\n");
    std::memset(static_cast<void*>(&D3D), 0, sizeof D3D);
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    // Skipped mode reports success with Direct3D left null and Started left 0, so the device side
    // stays unusable.
    if (g_StartMode == D3D_START_SKIPPED) {
        WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");
        WriteLog("Direct3D 関連の初期化は正常に終了しました\n");
        return 0;
    }
    if (!QueryDirect3D()) {
        WriteLog("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");

    DeviceSearch search = {Screen.ScreenColorBits, 0};
    if (FAILED(D3D.Direct3D->EnumDevices(AcceptDevice, &search)) || !search.found) {
        WriteLog("現在の画面モードで使用できる描画デバイスが見つかりませんでした\n");
        return ReleaseObjectAndFail();
    }

    // A missing 16-bit Z format is only logged, and ZBufferFormat stays zeroed. The search uses
    // the HAL GUID even when the T&L device was chosen.
    std::memset(&D3D.ZBufferFormat, 0, sizeof D3D.ZBufferFormat);
    int zFound = 0;
    if (FAILED(D3D.Direct3D->EnumZBufferFormats(IID_IDirect3DHALDevice, AcceptZBufferFormat, &zFound)) ||
        !zFound)
        WriteLog("使用可能なＺバッファが見つかりませんでした\n");

    IDirectDrawSurface7* front = GetFrontBufferSurface();
    const int record = G_D3D_CreateDeviceRecord(front);
    if (record < 0) return ReleaseObjectAndFail();
    D3D.CurrentDevice = record;
    G_D3D_SetRenderTarget(front, record);

    DrawState& state = GetDrawState();
    if (state.TextureAddress == 0) state.TextureAddress = D3DTADDRESS_CLAMP;
    IDirect3DDevice7* device = D3D.Devices[record].Device;
    // Stages run from 3 down to 0, and only a failure on stage 0 is fatal. Refusals from higher
    // stages on a device with fewer stages are ignored.
    for (int stage = 3; stage >= 0; --stage) {
        const HRESULT result =
            device->SetTextureStageState(DWORD(stage), D3DTSS_ADDRESS, DWORD(state.TextureAddress));
        if (stage == 0 && FAILED(result)) {
            G_D3D_DeleteAllDevices();
            return ReleaseObjectAndFail();
        }
    }

    std::memset(D3D.TextureFormats, 0, sizeof D3D.TextureFormats);
    int textureFound = 0;
    if (FAILED(device->EnumTextureFormats(AcceptTextureFormat, &textureFound)) || !textureFound) {
        WriteLog("使用可能なテクスチャフォーマットが見つかりませんでした\n");
        G_D3D_DeleteAllDevices();
        return ReleaseObjectAndFail();
    }
    // The order matters. Test32 is copied only after Alpha32 may have taken Alpha16's format. So a
    // device with only a 0xF000 alpha format gets it in Alpha16, Alpha32, Test16 (when there is no
    // 0x8000 format), Test32 and TargetAlpha.
    CopySlot(kSlot32, kSlot16);
    CopySlot(kSlotAlpha32, kSlotAlpha16);
    CopySlot(kSlotTest16, kSlotAlpha16);
    CopySlot(kSlotTest32, kSlotAlpha32);
    CopySlot(kSlotTarget16, kSlot16);
    CopySlot(kSlotTarget32, kSlot32);
    CopySlot(kSlotTargetAlpha, kSlotAlpha32);

    // Every draw ends its scene until this is turned off; G_D3D_Terminate clears it first.
    D3D.EndSceneAfterEachDraw = 1;
    const D3DDEVICEDESC7& desc = D3D.DeviceDesc;
    // The smaller of width and height bounds square textures. Caps reporting 0 fall back to 32 and
    // 256.
    D3D.MinTextureSize = int(std::min(desc.dwMinTextureWidth, desc.dwMinTextureHeight));
    D3D.MaxTextureSize = int(std::min(desc.dwMaxTextureWidth, desc.dwMaxTextureHeight));
    if (D3D.MinTextureSize == 0) D3D.MinTextureSize = 32;
    if (D3D.MaxTextureSize == 0) D3D.MaxTextureSize = 256;
    D3D.CaptureMethodCache[0] = D3D.CaptureMethodCache[1] = -1;
    D3D.TargetNotDrawable = 0;

    IncreaseLogIndent();
    WriteLogFormat("テクスチャ最大幅:%u 最小幅:%u ", unsigned(D3D.MaxTextureSize),
                   unsigned(D3D.MinTextureSize));
    const DWORD caps = desc.dpcTriCaps.dwTextureCaps;
    WriteLogFormat("描画制限: D_D3DPTEXTURECAPS_POW2 = %d  D_D3DPTEXTURECAPS_SQUAREONLY = %d ",
                   (caps & D3DPTEXTURECAPS_POW2) ? 1 : 0, (caps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0);
    WriteLogFormat("最大テクスチャステージ数 = %d   最大テクスチャブレンド数 = %d ",
                   int(desc.wMaxTextureBlendStages), int(desc.wMaxSimultaneousTextures));
    // With fewer than 4 blend stages the device is still accepted; only a warning is logged.
    if (desc.wMaxTextureBlendStages < 4)
        WriteLog(
            "使用可能テクスチャステージが 4 以下なので DrawBlendGraph は正常に機能しない可能性があります\n");
    LogTextureFormats();
    DecreaseLogIndent();
    WriteLog("Direct3D 関連の初期化は正常に終了しました\n");
    // Set only after full success. G_D3D_ReleaseDirect3D and G_D3D_RestoreAfterLoss do nothing
    // while it is 0.
    D3D.Started = 1;
    G_D3D_UpdateDiffuseColor();
    return 0;
}

// The order ends the scene and unbinds the draw texture before texture graphs, then devices, then
// the object are released.
int G_D3D_Terminate() {
    if (!D3D.Direct3D) return -1;
    WriteLog("Direct3D 関連の終了処理を行います\n");
    G_D3D_EndScene();
    D3D.EndSceneAfterEachDraw = 0;
    G_D3D_SetDrawTexture(D3D.CurrentDevice, nullptr);
    G_D3D_DeleteAllTextureGraphs();
    G_D3D_DeleteAllDevices();
    ReleaseObject(D3D.Direct3D);
    WriteLog("Direct3D 関連の終了処理は正常に終了しました\n");
    D3D.Started = 0;
    return 0;
}

// Releases only the current device and the object. Started stays 1 and the record stays in use
// with its settings, so G_D3D_RestoreAfterLoss can rebuild them.
int G_D3D_ReleaseDirect3D() {
    if (!D3D.Started) return -1;
    G_D3D_DeleteDevice(D3D.CurrentDevice);
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します\n");
    if (D3D.Direct3D) {
        ReleaseObject(D3D.Direct3D);
        WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました\n");
    } else {
        WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています\n");
    }
    return 0;
}

// Does nothing when the module was never started or the object still exists. Otherwise it
// re-queries the object and takes the recreated front and draw-target surfaces into the record
// before rebuilding the device on them.
int G_D3D_RestoreAfterLoss() {
    if (!D3D.Started) return 0;
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    if (D3D.Direct3D) {
        WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn");
        return 0;
    }
    if (!QueryDirect3D()) {
        WriteLog("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    WriteLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\n");
    D3DDeviceData& rec = D3D.Devices[D3D.CurrentDevice];
    rec.DefaultRenderTarget = GetFrontBufferSurface();
    rec.RenderTarget = GetDrawTargetSurface();
    return G_D3D_RecreateDevice(D3D.CurrentDevice);
}

// Takes the first free record and zeroes it. A failed creation leaves InUse at 0, so the slot
// stays free. Returns the record index, or -1 when all are in use.
int G_D3D_CreateDeviceRecord(IDirectDrawSurface7* surface) {
    if (!D3D.Direct3D) return -1;
    int record = 0;
    while (record < D3D_DEVICE_RECORDS && D3D.Devices[record].InUse) ++record;
    if (record == D3D_DEVICE_RECORDS) return -1;
    D3DDeviceData& rec = D3D.Devices[record];
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    WriteLog("３Ｄデバイスを作成します... ");
    if (!surface || FAILED(D3D.Direct3D->CreateDevice(D3D.DeviceDesc.deviceGUID, surface, &rec.Device))) {
        rec.Device = nullptr;
        WriteLog("３Ｄデバイスの作成に失敗しました\n");
        return -1;
    }
    // Vertex fields that never change are preset once: rhw 1 in each batch array, and white
    // specular in the blend-graph vertices.
    for (D3DVertexPlain& v : rec.Plain) v.rhw = 1.0f;
    for (D3DVertexTextured& v : rec.Textured) v.rhw = 1.0f;
    for (D3DVertexBlendGraph& v : rec.BlendGraph) {
        v.rhw = 1.0f;
        v.specular = 0xFFFFFFFF;
    }
    DrawState& state = GetDrawState();
    if (state.TextureAddress == 0) state.TextureAddress = D3DTADDRESS_CLAMP;
    for (int stage = 0; stage < D3D_STAGES; ++stage) {
        rec.Device->SetTextureStageState(DWORD(stage), D3DTSS_ADDRESS, DWORD(state.TextureAddress));
        // Filter index 1 is point magnification, point minification and point mipmapping in the
        // tables above. The record's indexes match what was just sent.
        rec.MagFilter[stage] = rec.MinFilter[stage] = rec.MipFilter[stage] = 1;
        rec.Device->SetTextureStageState(DWORD(stage), D3DTSS_MAGFILTER, kMagFilters[1]);
        rec.Device->SetTextureStageState(DWORD(stage), D3DTSS_MINFILTER, kMinFilters[1]);
        rec.Device->SetTextureStageState(DWORD(stage), D3DTSS_MIPFILTER, kMipFilters[1]);
    }
    rec.Device->SetRenderState(D3DRENDERSTATE_COLORKEYBLENDENABLE, FALSE);
    rec.Device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    rec.Device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    rec.Device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE);
    rec.Device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    rec.Device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, FALSE);
    rec.Device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, FALSE);
    // The stage caches start with no texture and disabled colour and alpha operations.
    for (D3DStageCache& s : rec.Stages)
        s = D3DStageCache{nullptr,       D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                          D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    rec.ZEnable = 1;
    rec.ZFunc = D3DCMP_LESSEQUAL;
    rec.ShadeMode = D3DSHADE_FLAT;
    rec.TextureAddress = D3DTADDRESS_CLAMP;
    rec.BlendGraphThreshold = -1;
    rec.BlendStateDirty = 1;
    rec.VertexKind = D3D_VERTEX_TEXTURED;
    // Marked in use only now, after the device exists and its defaults are set.
    rec.InUse = 1;
    rec.DefaultRenderTarget = surface;
    G_D3D_ReapplyDeviceStates(record);
    WriteLog("３Ｄデバイスの作成に成功しました\n");
    return record;
}

// Rebuilds the device of a record kept by G_D3D_DeleteDevice, and returns 0 when it already has
// one. Force makes the setters below resend their values to the new device instead of trusting the
// caches.
int G_D3D_RecreateDevice(int record) {
    D3DDeviceData* rec = RecordInUse(record);
    if (!rec || !D3D.Direct3D) return -1;
    if (rec->Device) return 0;
    WriteLog("３Ｄデバイスを作成します... ");
    if (!rec->DefaultRenderTarget ||
        FAILED(
            D3D.Direct3D->CreateDevice(D3D.DeviceDesc.deviceGUID, rec->DefaultRenderTarget, &rec->Device))) {
        rec->Device = nullptr;
        WriteLog("３Ｄデバイスの作成に失敗しました\n");
        return -1;
    }
    rec->Device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, FALSE);
    WriteLog("３Ｄデバイスの作成に成功しました\n");
    rec->Force = 1;
    if (rec->RenderTarget && rec->RenderTarget != rec->DefaultRenderTarget)
        rec->Device->SetRenderTarget(rec->RenderTarget, 0);
    // The batch and the bound texture belonged to the old device and are dropped.
    rec->DrawTexture = nullptr;
    rec->VertexCount = 0;
    G_D3D_SetBlendMode(record, rec->BlendMode, rec->AlphaChannel, rec->AlphaTest);
    G_D3D_SetCullMode(record, rec->Cull);
    G_D3D_DeviceSetTextureFilter(record, rec->FilterMode);
    G_D3D_SetColorKeyEnable(record, rec->ColorKeyEnable);
    G_D3D_SetViewportRect(&GetDrawState().DrawArea);
    G_D3D_ReapplyDeviceStates(record);  // clears the force flag when done
    // Force is raised again because the reapply cleared it. The blend state and recreated piece
    // surfaces must still reach the new device.
    rec->Force = 1;
    G_D3D_ApplyBlendState(record);
    G_D3D_RecreateAllPieceSurfaces();
    rec->Force = 0;
    return 0;
}

// Keeps the record in use with its settings, for G_D3D_RecreateDevice. Piece surfaces go first,
// while the device they were made for still exists.
int G_D3D_DeleteDevice(int record) {
    D3DDeviceData* rec = RecordInUse(record);
    if (!rec) return -1;
    if (!rec->Device) return 0;
    G_D3D_ReleaseAllPieceSurfaces();
    // The device held the textures it was given; the cache no longer does.
    for (D3DStageCache& s : rec->Stages) s.Texture = nullptr;
    rec->DrawTexture = nullptr;
    rec->BlendGraphTexture = nullptr;
    rec->InScene = 0;
    ReleaseObject(rec->Device);
    WriteLog("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました\n");
    return 0;
}

// Unlike G_D3D_DeleteDevice, this zeroes each record, freeing its slot and forgetting its
// settings.
int G_D3D_DeleteAllDevices() {
    for (D3DDeviceData& rec : D3D.Devices) {
        if (!rec.InUse) continue;
        ReleaseObject(rec.Device);
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        WriteLog("３Ｄデバイスの削除は正常に終了しました\n");
    }
    return 0;
}

IDirect3DDevice7* G_D3D_GetDevice() {
    D3DDeviceData* rec = RecordInUse(D3D.CurrentDevice);
    return rec ? rec->Device : nullptr;
}

// ---------------------------------------------------------- texture formats

int G_D3D_TextureFormatIndex(int alphaChannel, int drawValid, int alphaTest, int colorBitDepth) {
    // Any depth other than 16 counts as 32. A draw target with alpha channel or alpha test equal
    // to 1 takes TargetAlpha at either depth. Otherwise an alpha channel outranks alpha test. For
    // example, channel 0, test 1, depth 32 gives kSlotTest16 + 1, that is slot 5.
    const int e = colorBitDepth == 16 ? 0 : 1;
    if (drawValid) return alphaChannel == 1 || alphaTest == 1 ? kSlotTargetAlpha : kSlotTarget16 + e;
    if (alphaChannel) return kSlotAlpha16 + e;
    if (alphaTest) return kSlotTest16 + e;
    return kSlot16 + e;
}

const ColorFormat* G_D3D_SelectTextureFormat(int alphaChannel, int drawValid, int alphaTest,
                                             int colorBitDepth) {
    return &D3D.TextureFormats[G_D3D_TextureFormatIndex(alphaChannel, drawValid, alphaTest, colorBitDepth)]
                .Format;
}

// The arguments come in a different order from G_D3D_SelectTextureFormat; any nonzero is32Bit
// means depth 32.
const ColorFormat* G_D3D_PickTextureFormat(int alphaChannel, int alphaTest, int is32Bit, int drawValid) {
    return G_D3D_SelectTextureFormat(alphaChannel, drawValid, alphaTest, is32Bit ? 32 : 16);
}

// Returns null for a slot outside the table. An in-range slot may still be zeroed when no format
// was found or copied into it.
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int slot) {
    if (slot < 0 || slot >= TEXTURE_FORMAT_SLOTS) return nullptr;
    return &D3D.TextureFormats[slot].PixelFormat;
}

const ColorFormat* G_D3D_GetTextureColorFormat(int slot) {
    if (slot < 0 || slot >= TEXTURE_FORMAT_SLOTS) return nullptr;
    return &D3D.TextureFormats[slot].Format;
}

// Zeroed when enumeration found no plain 16-bit Z format.
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat() { return &D3D.ZBufferFormat; }
