// The device record's cache in front of render states, filters, render
// target, viewport and transforms; the scene bracket; the vertex batch and
// the vertex grid; and the Direct3D side of draw-target selection for the
// two screens.
#include <algorithm>
#include <cstring>

#include "graphics/d3d/d3d_record.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "system/services/log.h"

namespace {

// Filter tables by a stage's filter index (1 point, 2 linear).
constexpr DWORD kMagFilters[6] = {D3DTFG_POINT,       D3DTFG_POINT,     D3DTFG_LINEAR,
                                  D3DTFG_ANISOTROPIC, D3DTFG_FLATCUBIC, D3DTFG_GAUSSIANCUBIC};
// Both tables are read only at index 1 or 2 by the filter setter: index 1 gives point
// magnification and minification, and index 2 gives linear for both.
constexpr DWORD kMinFilters[6] = {D3DTFN_POINT,       D3DTFN_POINT,       D3DTFN_LINEAR,
                                  D3DTFN_ANISOTROPIC, D3DTFN_ANISOTROPIC, D3DTFN_ANISOTROPIC};

// Describes one vertex kind for the batch: its flexible vertex format code, how many vertices the
// record's array for that kind holds, and the bytes per vertex used to step through that array.
struct KindInfo {
    DWORD fvf;
    int capacity;
    int stride;
};
// Indexed by the record's VertexKind, in the order plain, textured, blend graph, so it must stay
// in step with KindArray's choice of array.
constexpr KindInfo kKinds[3] = {
    {D3D_FVF_PLAIN, D3D_PLAIN_CAPACITY, int(sizeof(D3DVertexPlain))},
    {D3D_FVF_TEXTURED, D3D_TEXTURED_CAPACITY, int(sizeof(D3DVertexTextured))},
    {D3D_FVF_BLEND_GRAPH, D3D_BLEND_GRAPH_CAPACITY, int(sizeof(D3DVertexBlendGraph))}};

// Picks the batch array that matches the record's vertex kind; any kind that is neither plain nor
// blend graph writes into the textured array.
void* KindArray(D3DDeviceData& rec) {
    switch (rec.VertexKind) {
    case D3D_VERTEX_PLAIN: return rec.Plain;
    case D3D_VERTEX_BLEND_GRAPH: return rec.BlendGraph;
    default: return rec.Textured;
    }
}

// Copies sizeof out.m bytes from matrix->m, so Matrix4x4 elements reach the device in their own
// order, with no transposition.
D3DMATRIX ToDeviceMatrix(const Matrix4x4* matrix) {
    D3DMATRIX out;
    std::memcpy(out.m, matrix->m, sizeof out.m);
    return out;
}

// The grid's index list holds this many entries.
constexpr int kGridIndexCapacity = 1000;

}  // namespace

// Every entry point below starts here, so a missing Direct3D object, an index outside
// 0..D3D_DEVICE_RECORDS-1, a record not in use or a record without a device all end up as a null
// pointer and usually a -1 answer.
D3DDeviceData* D3DLiveRecord(int record) {
    if (!D3D.Direct3D || record < 0 || record >= D3D_DEVICE_RECORDS) return nullptr;
    D3DDeviceData& rec = D3D.Devices[record];
    return rec.InUse && rec.Device ? &rec : nullptr;
}

// Skips the device call when the cache already holds the value, unless Force is set. Otherwise it
// flushes the batch first, so vertices gathered under the old state are drawn with it. The
// record's index is recovered from its offset in D3D.Devices, so rec must be an element of that
// array. A refusal leaves the cache unchanged and answers -1.
int SendRenderState(D3DDeviceData& rec, int& cache, D3DRENDERSTATETYPE state, int value) {
    if (!rec.Force && cache == value) return 0;
    G_D3D_FlushVertexBuffer(int(&rec - D3D.Devices));
    if (FAILED(rec.Device->SetRenderState(state, DWORD(value)))) return -1;
    cache = value;
    return 0;
}

// A value of -1 means leave this stage state alone. Nothing is flushed here, and the cache is an
// int16_t, so the value is stored narrowed.
int SendStageState(D3DDeviceData& rec, int stage, int16_t& cache, D3DTEXTURESTAGESTATETYPE state, int value) {
    if (value == -1 || (!rec.Force && cache == value)) return 0;
    if (FAILED(rec.Device->SetTextureStageState(DWORD(stage), state, DWORD(value)))) return -1;
    cache = int16_t(value);
    return 0;
}

// Compares by pointer only: the same surface object counts as unchanged even if its contents
// differ.
int SendStageTexture(D3DDeviceData& rec, int stage, IDirectDrawSurface7* texture) {
    if (!rec.Force && rec.Stages[stage].Texture == texture) return 0;
    if (FAILED(rec.Device->SetTexture(DWORD(stage), texture))) return -1;
    rec.Stages[stage].Texture = texture;
    return 0;
}

namespace {

// The setters of one cached render state: -1 for a record not in use, else
// the send's answer (or 0 where callers never learned of a device refusal).
enum class Answer { Send, Zero };
// The pointer to member picks which int cache field of the record holds this state. With
// Answer::Zero a device refusal still leaves the cache as it was, but the caller gets 0.
int SendRecordState(int record, int D3DDeviceData::*cache, D3DRENDERSTATETYPE state, int value,
                    Answer answer) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    const int sent = SendRenderState(*rec, rec->*cache, state, value);
    return answer == Answer::Send ? sent : 0;
}

}  // namespace

// ---------------------------------------------------------------- batch

int G_D3D_FlushVertexBuffer(int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    // An empty batch draws nothing. While the shell asks to quit or SkipDrawing is set, the batch
    // is thrown away without drawing.
    if (rec->VertexCount != 0 && !ShellLink().IsQuitRequested() && !rec->SkipDrawing) {
        const KindInfo& kind = kKinds[rec->VertexKind];
        rec->Device->DrawPrimitive(rec->PrimitiveType, kind.fvf, KindArray(*rec), DWORD(rec->VertexCount), 0);
    }
    // Counts are reset on every path through here, so after a flush the next reservation writes
    // from the start of the array.
    rec->VertexCount = 0;
    rec->WriteIndex = 0;
    return 0;
}

int G_D3D_FlushCurrentDevice() { return G_D3D_FlushVertexBuffer(D3D.CurrentDevice); }

// Hands out room for count vertices of the record's current kind, which the caller fills in place.
// Example with a capacity of 100 and 98 vertices batched: a request for 2 gives 100 >= 100, so the
// batch is flushed and the new vertices go at index 0. A change of primitive type also flushes,
// because one DrawPrimitive call covers the whole batch.
void* G_D3D_ReserveVertices(int record, D3DPRIMITIVETYPE type, int count) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec || count <= 0) return nullptr;
    const KindInfo& kind = kKinds[rec->VertexKind];
    if ((rec->VertexCount != 0 && rec->PrimitiveType != type) || rec->VertexCount + count >= kind.capacity)
        G_D3D_FlushVertexBuffer(record);
    // A request as large as the array can never fit, so it gets null, after a flush that has
    // already emptied the batch.
    if (count >= kind.capacity) return nullptr;
    // WriteIndex counts vertices, so the byte offset is that count times the kind's stride.
    void* at = static_cast<char*>(KindArray(*rec)) + size_t(rec->WriteIndex) * size_t(kind.stride);
    rec->PrimitiveType = type;
    rec->VertexCount += count;
    rec->WriteIndex += count;
    return at;
}

// A second begin inside an open scene does nothing. Opening a scene forgets the last piece and
// draw flags, so the first draw in the scene does not rely on state remembered from before.
int G_D3D_DeviceBeginScene(int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (rec->InScene) return 0;
    rec->Device->BeginScene();
    rec->InScene = 1;
    rec->LastPiece = nullptr;
    rec->LastDrawFlags = 0;
    return 0;
}

// The batch is drawn before EndScene because DrawPrimitive calls belong inside the scene.
int G_D3D_DeviceEndScene(int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->InScene) return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->Device->EndScene();
    rec->InScene = 0;
    return 0;
}

int G_D3D_EndScene() { return G_D3D_DeviceEndScene(D3D.CurrentDevice); }

// Answers 0 even when there is no Direct3D object, so callers can call it without checking first.
int G_D3D_FlushAndEndScene() {
    if (!D3D.Direct3D) return 0;
    G_D3D_FlushCurrentDevice();
    G_D3D_EndScene();
    return 0;
}

// -------------------------------------------------------- render states

int G_D3D_SetTexturePerspective(int record, int flag) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    // Unlike SendRenderState, a device refusal here leaves the cache unchanged and answers -1
    // without any flush.
    if (!rec->Force && rec->TexturePerspective == flag) return 0;
    // Sent without flushing: the batch is drawn the same either way.
    if (FAILED(rec->Device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, flag ? TRUE : FALSE)))
        return -1;
    rec->TexturePerspective = flag;
    return 0;
}

int G_D3D_SetColorKeyEnable(int record, int flag) {
    return SendRecordState(record, &D3DDeviceData::ColorKeyEnable, D3DRENDERSTATE_COLORKEYENABLE, flag,
                           Answer::Zero);
}

// Only a flag of exactly 1 turns depth testing on: a flag of 2, for example, becomes 0 and sends
// D3DZB_FALSE. The device's answer is ignored, and the cache takes the new value either way.
int G_D3D_SetZEnable(int record, int flag) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    const int wanted = flag == 1 ? 1 : 0;
    if (!rec->Force && rec->ZEnable == wanted) return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->Device->SetRenderState(D3DRENDERSTATE_ZENABLE, wanted ? D3DZB_TRUE : D3DZB_FALSE);
    rec->ZEnable = wanted;
    return 0;
}

int G_D3D_SetZWriteEnable(int record, int flag) {
    return SendRecordState(record, &D3DDeviceData::ZWriteEnable, D3DRENDERSTATE_ZWRITEENABLE, flag,
                           Answer::Zero);
}

int G_D3D_SetZFunc(int record, int func) {
    return SendRecordState(record, &D3DDeviceData::ZFunc, D3DRENDERSTATE_ZFUNC, func, Answer::Zero);
}

int G_D3D_SetZBias(int record, int bias) {
    return SendRecordState(record, &D3DDeviceData::ZBias, D3DRENDERSTATE_ZBIAS, bias, Answer::Zero);
}

// Any nonzero flag culls counterclockwise triangles, and zero turns culling off. The batch is
// flushed first because culling decides which of its triangles appear.
int G_D3D_SetCullMode(int record, int flag) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->Cull == flag) return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, flag ? D3DCULL_CCW : D3DCULL_NONE);
    rec->Cull = flag;
    return 0;
}

// Unlike the depth setters, shade mode and fog report a device refusal as -1.
int G_D3D_SetShadeMode(int record, int shadeMode) {
    return SendRecordState(record, &D3DDeviceData::ShadeMode, D3DRENDERSTATE_SHADEMODE, shadeMode,
                           Answer::Send);
}

int G_D3D_SetFogEnable(int record, int flag) {
    return SendRecordState(record, &D3DDeviceData::FogEnable, D3DRENDERSTATE_FOGENABLE, flag, Answer::Send);
}

// Sent without flushing, and the device's answer is ignored.
int G_D3D_SetLighting(int record, int flag) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->Lighting == flag) return 0;
    rec->Device->SetRenderState(D3DRENDERSTATE_LIGHTING, flag ? TRUE : FALSE);
    rec->Lighting = flag;
    return 0;
}

// Only filter modes 0 and 1 are accepted; any other value answers -1. The mode is turned into a
// table index, 0 into 1 (point) and 1 into 2 (linear), and that index is what the per-stage caches
// hold.
int G_D3D_DeviceSetTextureFilter(int record, int filterMode) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec || (filterMode != 0 && filterMode != 1)) return -1;
    if (!rec->Force && rec->FilterMode == filterMode) return 0;
    G_D3D_FlushVertexBuffer(record);
    const int index = filterMode == 0 ? 1 : 2;
    // Magnification, then minification, per stage in use.
    static constexpr struct {
        int (D3DDeviceData::*cache)[D3D_STAGES];
        D3DTEXTURESTAGESTATETYPE state;
        const DWORD* values;
    } kFilters[] = {{&D3DDeviceData::MagFilter, D3DTSS_MAGFILTER, kMagFilters},
                    {&D3DDeviceData::MinFilter, D3DTSS_MINFILTER, kMinFilters}};
    // Only stages below StagesInUse (and never past D3D_STAGES) are sent. Other stages keep their
    // old filters and caches even though FilterMode records the new mode.
    for (int stage = 0; stage < rec->StagesInUse && stage < D3D_STAGES; ++stage)
        for (const auto& f : kFilters) {
            int& cached = (rec->*f.cache)[stage];
            if (!rec->Force && cached == index) continue;
            rec->Device->SetTextureStageState(DWORD(stage), f.state, f.values[index]);
            cached = index;
        }
    rec->FilterMode = filterMode;
    return 0;
}

int G_D3D_SetTextureFilter(int filterMode) {
    return G_D3D_DeviceSetTextureFilter(D3D.CurrentDevice, filterMode);
}

// ------------------------------------------------ blend inputs (dirtying)

int G_D3D_SetBlendMode(int record, int blendMode, int alphaChannel, int alphaTest) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->BlendMode == blendMode && rec->AlphaChannel == alphaChannel &&
        rec->AlphaTest == alphaTest)
        return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->BlendMode = blendMode;
    rec->AlphaChannel = alphaChannel;
    rec->AlphaTest = alphaTest;
    rec->BlendStateDirty = 1;
    return 0;
}

// Any change of texture sets TextureDirty. Blend state is dirtied only when drawing switches
// between textured and untextured, that is, when exactly one of the old and new pointers is null.
int G_D3D_SetDrawTexture(int record, IDirectDrawSurface7* texture) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->DrawTexture == texture) return 0;
    G_D3D_FlushVertexBuffer(record);
    if ((rec->DrawTexture == nullptr) != (texture == nullptr)) rec->BlendStateDirty = 1;
    rec->DrawTexture = texture;
    rec->TextureDirty = 1;
    return 0;
}

// With a null texture the call counts as a change only if a blend graph texture was set, and
// threshold and border range are not compared. With a texture, any difference in the three values
// counts. A threshold or border range of -1 keeps the stored value.
int G_D3D_SetBlendGraphTexture(int record, IDirectDrawSurface7* texture, int threshold, int borderRange) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    const bool changed = texture
                             ? texture != rec->BlendGraphTexture || threshold != rec->BlendGraphThreshold ||
                                   borderRange != rec->BlendGraphBorderRange
                             : rec->BlendGraphTexture != nullptr;
    if (!rec->Force && !changed) return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->BlendGraphTexture = texture;
    if (threshold != -1) rec->BlendGraphThreshold = threshold;
    if (borderRange != -1) rec->BlendGraphBorderRange = borderRange;
    rec->BlendStateDirty = 1;
    return 0;
}

int G_D3D_SetModulateColor(int record, int flag) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->ModulateColor == flag) return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->ModulateColor = flag;
    rec->BlendStateDirty = 1;
    return 0;
}

int G_D3D_SetModulateAlpha(int record, int flag) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->ModulateAlpha == flag) return 0;
    G_D3D_FlushVertexBuffer(record);
    rec->ModulateAlpha = flag;
    rec->BlendStateDirty = 1;
    return 0;
}

// ---------------------------------------------- target, viewport, matrices

int G_D3D_SetRenderTarget(IDirectDrawSurface7* surface, int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    if (!rec->Force && rec->RenderTarget == surface) return 0;
    G_D3D_FlushVertexBuffer(record);
    if (surface) {
        // A surface the device cannot draw into leaves the target as it was.
        if (FAILED(rec->Device->SetRenderTarget(surface, 0))) return -1;
    } else if (rec->RenderTarget)
        rec->Device->SetRenderTarget(rec->DefaultRenderTarget, 0);
    rec->RenderTarget = surface;
    return 0;
}

// Fails while no render target has been set through SetRenderTarget. Only position and size are
// compared, so a change of MinZ or MaxZ alone is not sent unless Force is set. The scene is ended
// first, which also draws the batch.
int G_D3D_SetViewport(const D3DVIEWPORT7* viewport, int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec || !viewport || !rec->RenderTarget) return -1;
    const D3DVIEWPORT7& c = rec->Viewport;
    if (!rec->Force && c.dwX == viewport->dwX && c.dwY == viewport->dwY && c.dwWidth == viewport->dwWidth &&
        c.dwHeight == viewport->dwHeight)
        return 0;
    G_D3D_DeviceEndScene(record);
    // SetViewport takes a non-const pointer, so a local copy is passed instead of the caller's
    // viewport.
    D3DVIEWPORT7 copy = *viewport;
    const HRESULT result = rec->Device->SetViewport(&copy);
    if (FAILED(result)) {
        WriteLogFormat("ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(result));
        return -1;
    }
    rec->Viewport = *viewport;
    return 0;
}

// Turns a client rectangle into a viewport shifted by the draw offset. Example: area
// {10,20,110,70} with an offset of left 5, top 8 gives x 15, y 28, width 100, height 50 and depth
// range 0 to 1. An empty or inverted area answers -1, and a target that cannot be drawn to answers
// 0 without any change.
int G_D3D_SetViewportRect(const RECT* area) {
    if (!D3D.Direct3D || !area) return -1;
    if (D3D.TargetNotDrawable) return 0;
    const int width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0) return -1;
    const RECT& offset = GetDrawState().DrawOffsetRect;
    const D3DVIEWPORT7 viewport = {DWORD(area->left + offset.left),
                                   DWORD(area->top + offset.top),
                                   DWORD(width),
                                   DWORD(height),
                                   0.0f,
                                   1.0f};
    return G_D3D_SetViewport(&viewport, D3D.CurrentDevice);
}

// World matrices 0 to 3 only. Any other index answers 0 and sets nothing. Nothing is flushed here,
// so a caller that changes the world matrix in the middle of a batch must flush first, as
// SetWorldTransform does.
int G_D3D_DeviceSetWorldTransform(int record, int index, const Matrix4x4* matrix) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec || !matrix) return -1;
    static constexpr D3DTRANSFORMSTATETYPE kWorlds[4] = {D3DTRANSFORMSTATE_WORLD, D3DTRANSFORMSTATE_WORLD1,
                                                         D3DTRANSFORMSTATE_WORLD2, D3DTRANSFORMSTATE_WORLD3};
    if (index < 0 || index > 3) return 0;
    D3DMATRIX m = ToDeviceMatrix(matrix);
    rec->Device->SetTransform(kWorlds[index], &m);
    return 0;
}

int G_D3D_SetWorldTransform(const Matrix4x4* matrix, int index) {
    if (!D3DLiveRecord(D3D.CurrentDevice)) return -1;
    G_D3D_FlushCurrentDevice();
    return G_D3D_DeviceSetWorldTransform(D3D.CurrentDevice, index, matrix);
}

namespace {
// Shared by the view and projection setters: flushes the current device's batch so it is drawn
// with the old matrix, then sends the new one. The device's answer is ignored.
int SetCurrentTransform(D3DTRANSFORMSTATETYPE state, const Matrix4x4* matrix) {
    D3DDeviceData* rec = D3DLiveRecord(D3D.CurrentDevice);
    if (!rec || !matrix) return -1;
    G_D3D_FlushCurrentDevice();
    D3DMATRIX m = ToDeviceMatrix(matrix);
    rec->Device->SetTransform(state, &m);
    return 0;
}
}  // namespace

int G_D3D_SetViewTransform(const Matrix4x4* matrix) {
    return SetCurrentTransform(D3DTRANSFORMSTATE_VIEW, matrix);
}
int G_D3D_SetProjectionTransform(const Matrix4x4* matrix) {
    return SetCurrentTransform(D3DTRANSFORMSTATE_PROJECTION, matrix);
}

// Kind 0 sets world matrix 0, kind 1 the view and kind 2 the projection; any other kind answers
// -1.
int G_D3D_SetTransform(int kind, const Matrix4x4* matrix) {
    switch (kind) {
    case 0: return G_D3D_SetWorldTransform(matrix, 0);
    case 1: return G_D3D_SetViewTransform(matrix);
    case 2: return G_D3D_SetProjectionTransform(matrix);
    default: return -1;
    }
}

// ------------------------------------------------------------------ grid

int G_D3D_DrawVertexGrid(int record, int columns, int rows, const D3DVertexTextured* vertices) {
    // The vertices form a row-major grid of columns by rows, with vertex index row * columns +
    // column.
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec || !vertices || columns < 2 || rows < 2) return -1;
    // One strip must fit the index list, and every index a 16-bit value.
    if (2 * columns + 2 > kGridIndexCapacity || int64_t(columns) * rows > 65536) return -1;
    G_D3D_FlushVertexBuffer(record);
    WORD indices[kGridIndexCapacity];
    int count = 0;
    const DWORD vertexCount = DWORD(columns * rows);
    // Draws the indices gathered so far as one triangle strip, honouring the quit request and
    // SkipDrawing, and empties the list either way.
    auto draw = [&] {
        if (count == 0) return;
        if (!ShellLink().IsQuitRequested() && !rec->SkipDrawing)
            rec->Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, D3D_FVF_TEXTURED,
                                              const_cast<D3DVertexTextured*>(vertices), vertexCount, indices,
                                              DWORD(count), 0);
        count = 0;
    };
    // Example with 3 columns and 3 rows: row 0 gives 3,0,4,1,5,2. Row 1 repeats 2, then gives 6
    // twice, then 3,7,4,8,5, so one strip of 14 indices is drawn. The repeats form zero-area
    // triangles that join the two rows.
    for (int row = 0; row + 1 < rows; ++row) {
        // A row that would overflow the list draws what is there first, and then starts a new
        // strip with no join.
        if (count + 2 * columns + 2 > kGridIndexCapacity) draw();
        // The join adds two entries, so every row starts at an even position in the strip and its
        // triangles keep the same winding, which matters while culling is on.
        const bool joined = count != 0;
        if (joined) {
            const WORD last = indices[count - 1];
            indices[count++] = last;
        }
        for (int column = 0; column < columns; ++column) {
            const WORD below = WORD((row + 1) * columns + column), above = WORD(row * columns + column);
            if (joined && column == 0) indices[count++] = below;
            indices[count++] = below;
            indices[count++] = above;
        }
    }
    // Draws the rows still in the list after the last row pair.
    draw();
    return 0;
}
