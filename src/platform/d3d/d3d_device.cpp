// The Direct3D device: render and texture-stage states, textures, render
// target, viewport, transforms, the scene bracket, clears, texture loads,
// and the primitives, which the rasterizer draws at once into the render
// target's pixels.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/d3d_raster.h"

namespace platform_d3d {

namespace {

using platform_ddraw::PixelRect;
using platform_ddraw::Surface;

// The position bits of a flexible vertex format; only the pre-transformed kind is drawn.
constexpr DWORD kPositionMask = 0x00E;
// Formats that carry a normal are refused.
constexpr DWORD kNormal = 0x010;

// Adds a line to the call record, formatted only while one is kept.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lines longer than the 160-byte buffer are cut short by vsnprintf.
void Record(const char* format, ...) {
    if (!IsRecording()) return;
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    RecordCall(text);
}

// Where the fields of one flexible vertex format lie.
struct VertexLayout {
    // The stride starts with x, y, z and the reciprocal of w as four floats; the other offsets are
    // in bytes, and -1 marks a field that is absent.
    int stride = 16;
    int diffuse = -1, specular = -1, texture = -1;
    int texSets = 0;
    // Whether z is copied out of each vertex.
    bool depth = true;
};

// For 0x144 (XYZRHW, diffuse, one texture set), diffuse lies at 16 and the texture coordinates at
// 20, giving a stride of 28. Any other position kind, a normal, an unknown bit or more coordinate
// sets than the rasterizer takes makes the format invalid.
bool ParseVertexFormat(DWORD fvf, VertexLayout* out) {
    if ((fvf & kPositionMask) != D3DFVF_XYZRHW || (fvf & kNormal)) return false;
    if (fvf & ~(kPositionMask | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK)) return false;
    const int sets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (sets > kRasterTexCoordSets) return false;
    VertexLayout l;
    if (fvf & D3DFVF_DIFFUSE) l.diffuse = l.stride, l.stride += 4;
    if (fvf & D3DFVF_SPECULAR) l.specular = l.stride, l.stride += 4;
    l.texture = l.stride;
    l.texSets = sets;
    l.stride += 8 * sets;
    *out = l;
    return true;
}

// The layout cut to the fields a draw reads: the depth only for a depth test
// or write, texture sets up to the last one a sampled stage reads. (The
// reciprocal of w is never read: the vertices come transformed.)
VertexLayout ReadFields(VertexLayout l, const RasterState& state, const RasterPlan& plan) {
    l.depth = plan.zTest || plan.zWrite;
    int sets = 0;
    for (int i = 0; i < plan.stageCount; ++i) {
        // Only the low 16 bits pick a coordinate set, and sets the rasterizer does not have are
        // skipped.
        const uint32_t set = state.stages[i].texCoordIndex & 0xFFFF;
        if (plan.sampled[i] && set < uint32_t(kRasterTexCoordSets)) sets = std::max(sets, int(set) + 1);
    }
    // The count only shrinks: a format with two sets where only stage 0 samples, reading set 0,
    // keeps one.
    l.texSets = std::min(l.texSets, sets);
    return l;
}

// Written field by field where it lies (a vertex put together elsewhere
// and copied over would be read back whole right after its narrow writes).
void DecodeVertex(const VertexLayout& l, const uint8_t* p, RasterVertex* out) {
    RasterVertex& v = *out;
    // Cleared first, so the fields left unread are zero.
    v = RasterVertex{};
    // Copied byte-wise because vertex data need not be aligned for floats.
    std::memcpy(&v.x, p, 4);
    std::memcpy(&v.y, p + 4, 4);
    if (l.depth) std::memcpy(&v.z, p + 8, 4);
    if (l.diffuse >= 0) std::memcpy(&v.diffuse, p + l.diffuse, 4);
    if (l.specular >= 0) std::memcpy(&v.specular, p + l.specular, 4);
    for (int i = 0; i < l.texSets; ++i) {
        // Each set is eight bytes, u then v.
        std::memcpy(&v.u[i], p + l.texture + 8 * i, 4);
        std::memcpy(&v.v[i], p + l.texture + 8 * i + 4, 4);
    }
}

// The raster formats of the last pixel formats a device met: a draw reads
// the formats of its target and textures, which seldom change.
class RasterFormatCache {
public:
    // A hit is a byte-for-byte match of the whole pixel format, and a format that cannot be drawn
    // is stored as well, so its failure is answered from the cache the next time.
    bool Find(const DDPIXELFORMAT& pf, RasterFormat* out) {
        for (Entry& e : entries_)
            if (e.made && std::memcmp(&e.pixelFormat, &pf, sizeof pf) == 0) {
                *out = e.format;
                return e.drawable;
            }
        Entry& e = entries_[next_];
        // Slots are reused in turn: a fifth distinct format replaces the first one stored.
        next_ = (next_ + 1) % kEntries;
        e.pixelFormat = pf;
        e.drawable = MakeRasterFormat(pf, &e.format);
        e.made = true;
        *out = e.format;
        return e.drawable;
    }

private:
    static constexpr int kEntries = 4;
    struct Entry {
        DDPIXELFORMAT pixelFormat;
        RasterFormat format;
        bool drawable = false, made = false;
    };
    Entry entries_[kEntries];
    int next_ = 0;
};

// The raster format of a surface's pixels as Direct3D reaches them.
bool SurfaceFormat(Surface* surface, const PixelRect& pixels, RasterFormatCache& cache, RasterFormat* out) {
    DDPIXELFORMAT pf{};
    // A view of the desktop reports no pixel format, so one is put together from the bit count and
    // masks of the pixels it handed out.
    if (surface->IsDesktopView()) {
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_RGB;
        pf.dwRGBBitCount = DWORD(pixels.layout.bits);
        pf.dwRBitMask = pixels.layout.red;
        pf.dwGBitMask = pixels.layout.green;
        pf.dwBBitMask = pixels.layout.blue;
    } else if (FAILED(surface->GetPixelFormat(&pf))) {
        return false;
    }
    return cache.Find(pf, out);
}

// The surface needs the 3D-device capability; a desktop view is then accepted without checking its
// format, and any other surface only if its format converts to a raster format.
bool IsRenderable(Surface* surface) {
    if (!surface || !(surface->caps() & DDSCAPS_3DDEVICE)) return false;
    DDPIXELFORMAT pf{};
    RasterFormat format;
    if (surface->IsDesktopView()) return true;
    return SUCCEEDED(surface->GetPixelFormat(&pf)) && MakeRasterFormat(pf, &format);
}

Surface* AttachedDepth(Surface* target) {
    DDSCAPS2 caps = {DDSCAPS_ZBUFFER, 0, 0, 0};
    IDirectDrawSurface7* z = nullptr;
    if (FAILED(target->GetAttachedSurface(&caps, &z))) return nullptr;
    z->Release();  // kept alive by its attachment
    return static_cast<Surface*>(z);
}

// The result is written even when it is empty, and the return value says whether anything is left.
bool Intersect(const RECT& a, const RECT& b, RECT* out) {
    *out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    return out->left < out->right && out->top < out->bottom;
}

// The surfaces one draw works on, opened for the rasterizer and closed
// again in reverse, whatever path leaves the draw.
class RenderAccess {
public:
    // Surfaces close in the reverse of the order they opened.
    ~RenderAccess() {
        while (count_ > 0) {
            const Opened& o = open_[--count_];
            o.surface->EndRender(o.area);
        }
    }
    HRESULT Open(Surface* surface, const RECT& area, PixelRect* pixels) {
        // At most a target, its depth buffer and one texture per stage can be open at once; one
        // more fails.
        if (count_ == kMost) return DDERR_GENERIC;
        HRESULT result = surface->BeginRender(area, pixels);
        // Only a surface that opened is kept, so the destructor closes just those.
        if (SUCCEEDED(result)) open_[count_++] = Opened{surface, area};
        return result;
    }

private:
    // The render target, its depth buffer and a texture per stage.
    static constexpr int kMost = 2 + kD3DMaxTextureStages;
    struct Opened {
        Surface* surface;
        RECT area;
    };
    Opened open_[kMost];
    int count_ = 0;
};

class Device final : public platform_ddraw::RefCounted<IDirect3DDevice7> {
public:
    // Holds a reference on the Direct3D object and the target for the device's life. The default
    // states need the target already set, to see whether a depth buffer is attached, and the
    // viewport starts as the whole target with depths 0 to 1.
    Device(IDirect3D7* owner, const GUID& id, Surface* target) : owner_(owner), target_(target) {
        owner_->AddRef();
        target_->AddRef();
        desc_ = DescribeDevice(id);
        SetDefaultStates();
        viewport_ = D3DVIEWPORT7{0, 0, DWORD(target->Width()), DWORD(target->Height()), 0.0f, 1.0f};
    }
    ~Device() override {
        for (Surface*& t : textures_)
            if (t) t->Release();
        target_->Release();
        owner_->Release();
    }

    // Only IUnknown is answered; every other interface is refused and the out pointer cleared.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetCaps(D3DDEVICEDESC7* desc) override {
        if (!desc) return DDERR_INVALIDPARAMS;
        *desc = desc_;
        return D3D_OK;
    }

    HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, LPVOID context) override {
        if (!callback) return DDERR_INVALIDPARAMS;
        // At most 16 formats are offered, and the callback can stop the list early by answering
        // D3DENUMRET_CANCEL.
        DDPIXELFORMAT formats[16];
        const int n = TextureFormats(formats, 16);
        for (int i = 0; i < n; ++i)
            if (callback(&formats[i], context) == D3DENUMRET_CANCEL) break;
        return D3D_OK;
    }

    HRESULT BeginScene() override {
        // Recorded before the check, so the record shows refused calls as well.
        Record("BeginScene");
        if (inScene_) return D3DERR_SCENE_IN_SCENE;
        inScene_ = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        Record("EndScene");
        if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
        inScene_ = false;
        return D3D_OK;
    }

    HRESULT SetRenderTarget(IDirectDrawSurface7* surface, DWORD) override {
        auto* target = static_cast<Surface*>(surface);
        Record("SetRenderTarget %dx%d", target ? target->Width() : 0, target ? target->Height() : 0);
        // The viewport is left as it is; draws and clears cut it to the new target.
        if (!IsRenderable(target)) return D3DERR_INVALIDRENDERTARGET;
        // The new target gains its reference before the old one is released, so passing the
        // current target again does not free it.
        target->AddRef();
        target_->Release();
        target_ = target;
        return D3D_OK;
    }
    HRESULT GetRenderTarget(IDirectDrawSurface7** surface) override {
        if (!surface) return DDERR_INVALIDPARAMS;
        target_->AddRef();
        *surface = target_;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD) override {
        Record("Clear %u 0x%x 0x%08x", count, flags, color);
        // A non-zero count requires rectangles; a count of zero means the whole viewport.
        if (count && !rects) return DDERR_INVALIDPARAMS;
        RECT view;
        // A viewport that lies wholly off the target clears nothing and still succeeds.
        if (!ViewportOnTarget(&view)) return D3D_OK;
        const DWORD pieces = count ? count : 1;
        for (DWORD i = 0; i < pieces; ++i) {
            RECT area = view;
            // A rectangle that misses the viewport is skipped.
            if (count && !Intersect(view, RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}, &area))
                continue;
            // A fresh access per piece, so each piece's surfaces are closed before the next piece
            // opens them.
            RenderAccess access;
            RasterState state;
            state.clipLeft = area.left, state.clipTop = area.top;
            state.clipRight = area.right, state.clipBottom = area.bottom;
            RasterImage image;
            RasterDepth depth;
            bool haveImage = false, haveDepth = false;
            if (flags & D3DCLEAR_TARGET) {
                PixelRect pixels;
                HRESULT result = access.Open(target_, area, &pixels);
                if (FAILED(result)) return result;
                if (!SurfaceFormat(target_, pixels, formats_, &image.format))
                    return D3DERR_INVALIDRENDERTARGET;
                image.pixels = pixels.pixels, image.pitch = pixels.pitch;
                image.left = area.left, image.top = area.top;
                // The edges come from the size the surface handed back, which can be smaller than
                // the area asked for.
                image.right = area.left + pixels.width, image.bottom = area.top + pixels.height;
                haveImage = true;
            }
            Surface* zSurface = AttachedDepth(target_);
            RECT zArea;
            // The depth buffer may be smaller than the target, so only the part of the area that
            // overlaps it is cleared.
            if ((flags & D3DCLEAR_ZBUFFER) && zSurface &&
                Intersect(area, RECT{0, 0, zSurface->Width(), zSurface->Height()}, &zArea)) {
                PixelRect pixels;
                HRESULT result = access.Open(zSurface, zArea, &pixels);
                if (FAILED(result)) return result;
                depth = RasterDepth{pixels.pixels, pixels.pitch, zArea.left,
                                    zArea.top,     zArea.right,  zArea.bottom};
                haveDepth = true;
            }
            // A part that is not being cleared is passed as null.
            RasterClear(state, haveImage ? &image : nullptr, color, haveDepth ? &depth : nullptr, z);
        }
        return D3D_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        Record("SetTransform %u", DWORD(state));
        // Only the world matrices, indices 1 to 6, are accepted; slot 0 of the array stays unused.
        // They are stored and returned here but never read by a draw.
        if (!matrix || state < D3DTRANSFORMSTATE_WORLD || state > D3DTRANSFORMSTATE_WORLD3)
            return DDERR_INVALIDPARAMS;
        transforms_[state] = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        if (!matrix || state < D3DTRANSFORMSTATE_WORLD || state > D3DTRANSFORMSTATE_WORLD3)
            return DDERR_INVALIDPARAMS;
        *matrix = transforms_[state];
        return D3D_OK;
    }

    // The viewport must have an extent and lie inside the render target.
    HRESULT SetViewport(D3DVIEWPORT7* viewport) override {
        if (!viewport) return DDERR_INVALIDPARAMS;
        Record("SetViewport %u,%u %ux%u", viewport->dwX, viewport->dwY, viewport->dwWidth,
               viewport->dwHeight);
        if (viewport->dwWidth == 0 || viewport->dwHeight == 0) return D3DERR_VIEWPORTHASNOEXTENTS;
        // The sums are done in 64 bits so that a large dwX plus dwWidth cannot wrap round to a
        // small edge and pass the check.
        const uint64_t right = uint64_t(viewport->dwX) + viewport->dwWidth;
        const uint64_t bottom = uint64_t(viewport->dwY) + viewport->dwHeight;
        if (right > uint64_t(target_->Width()) || bottom > uint64_t(target_->Height()))
            return DDERR_INVALIDPARAMS;
        viewport_ = *viewport;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT7* viewport) override {
        if (!viewport) return DDERR_INVALIDPARAMS;
        *viewport = viewport_;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        Record("SetRenderState %u %u", DWORD(state), value);
        // Index 0 and anything from kD3DRenderStateCount up are refused; the value itself is
        // stored unchecked.
        if (state == 0 || state >= kD3DRenderStateCount) return DDERR_INVALIDPARAMS;
        renderStates_[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        if (!value || state == 0 || state >= kD3DRenderStateCount) return DDERR_INVALIDPARAMS;
        *value = renderStates_[state];
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD count, DWORD) override {
        Record("DrawPrimitive %u 0x%x %u", DWORD(type), fvf, count);
        return Draw(type, fvf, vertices, count, nullptr, 0);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertexCount,
                                 WORD* indices, DWORD indexCount, DWORD) override {
        Record("DrawIndexedPrimitive %u 0x%x %u %u", DWORD(type), fvf, vertexCount, indexCount);
        // Refused before Draw only when indices are promised but not given.
        if (indexCount && !indices) return DDERR_INVALIDPARAMS;
        return Draw(type, fvf, vertices, vertexCount, indices, indexCount);
    }

    HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) override {
        if (!texture || stage >= kD3DMaxTextureStages) return DDERR_INVALIDPARAMS;
        *texture = textures_[stage];
        // The caller gets its own reference, as with GetRenderTarget.
        if (textures_[stage]) textures_[stage]->AddRef();
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override {
        Record("SetTexture %u %s", stage, texture ? "set" : "none");
        if (stage >= kD3DMaxTextureStages) return DDERR_INVALIDPARAMS;
        auto* surface = static_cast<Surface*>(texture);
        // Only a surface with texture capability is accepted; null clears the stage.
        if (surface && !(surface->caps() & DDSCAPS_TEXTURE)) return D3DERR_INVALIDTEXTURE;
        // Referenced before the old texture is released, so setting the same texture again keeps
        // it alive.
        if (surface) surface->AddRef();
        if (textures_[stage]) textures_[stage]->Release();
        textures_[stage] = surface;
        return D3D_OK;
    }

    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override {
        if (!value || stage >= kD3DMaxTextureStages || state == 0 || state >= kD3DTextureStageStateCount)
            return DDERR_INVALIDPARAMS;
        *value = stageStates_[stage][state];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
        Record("SetTextureStageState %u %u %u", stage, DWORD(state), value);
        if (stage >= kD3DMaxTextureStages || state == 0 || state >= kD3DTextureStageStateCount)
            return DDERR_INVALIDPARAMS;
        stageStates_[stage][state] = value;
        // D3DTSS_ADDRESS sets the U and V modes together.
        if (state == D3DTSS_ADDRESS)
            stageStates_[stage][D3DTSS_ADDRESSU] = stageStates_[stage][D3DTSS_ADDRESSV] = value;
        return D3D_OK;
    }

    HRESULT Load(IDirectDrawSurface7* destInterface, POINT* point, IDirectDrawSurface7* sourceInterface,
                 RECT* sourceRect, DWORD) override {
        Record("Load");
        auto* dest = static_cast<Surface*>(destInterface);
        auto* source = static_cast<Surface*>(sourceInterface);
        if (!dest || !source) return DDERR_INVALIDPARAMS;
        // The profile's busy count answers busy that many times, counting down; -1 never counts
        // down, so every load is answered busy.
        int& busy = Profile().loadBusyCount;
        if (busy != 0) {
            if (busy > 0) --busy;
            return DDERR_SURFACEBUSY;
        }
        DDPIXELFORMAT df{}, sf{};
        if (FAILED(dest->GetPixelFormat(&df)) || FAILED(source->GetPixelFormat(&sf)))
            return DDERR_INVALIDPARAMS;
        // The formats must agree in bit count and every mask; loads to or from a desktop view are
        // refused.
        if (df.dwRGBBitCount != sf.dwRGBBitCount || df.dwRBitMask != sf.dwRBitMask ||
            df.dwGBitMask != sf.dwGBitMask || df.dwBBitMask != sf.dwBBitMask ||
            df.dwRGBAlphaBitMask != sf.dwRGBAlphaBitMask || dest->IsDesktopView() || source->IsDesktopView())
            return DDERR_INVALIDPIXELFORMAT;
        const RECT from = sourceRect ? *sourceRect : RECT{0, 0, source->Width(), source->Height()};
        const LONG x = point ? point->x : 0, y = point ? point->y : 0;
        // The destination rectangle is the source's size placed at the point.
        const RECT to = {x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
        RenderAccess access;
        PixelRect in, out;
        HRESULT result = access.Open(source, from, &in);
        if (SUCCEEDED(result)) result = access.Open(dest, to, &out);
        if (FAILED(result)) return result;
        // Row length comes from the source rectangle's width, which matches the destination's
        // because both share a bit count; memmove copies correctly even where the source and
        // destination rows overlap.
        const size_t rowBytes = size_t(in.width) * size_t(in.layout.bits / 8);
        for (int row = 0; row < in.height; ++row)
            std::memmove(out.pixels + ptrdiff_t(row) * out.pitch, in.pixels + ptrdiff_t(row) * in.pitch,
                         rowBytes);
        return D3D_OK;
    }

private:
    // Z starts enabled only when a depth buffer is attached. Stage 0 modulates the texture by the
    // current colour and takes the texture's alpha, while later stages start disabled, and each
    // stage reads the coordinate set of its own number.
    void SetDefaultStates() {
        std::fill(std::begin(renderStates_), std::end(renderStates_), 0);
        renderStates_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = TRUE;
        renderStates_[D3DRENDERSTATE_ZENABLE] = AttachedDepth(target_) ? D3DZB_TRUE : D3DZB_FALSE;
        renderStates_[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
        renderStates_[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
        renderStates_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
        renderStates_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
        renderStates_[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
        renderStates_[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
        renderStates_[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
        renderStates_[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
        renderStates_[D3DRENDERSTATE_LIGHTING] = TRUE;
        renderStates_[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
        renderStates_[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
        for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
            DWORD* s = stageStates_[stage];
            std::fill(s, s + kD3DTextureStageStateCount, 0);
            s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
            s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            s[D3DTSS_TEXCOORDINDEX] = stage;
            s[D3DTSS_ADDRESS] = s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
            s[D3DTSS_MAGFILTER] = D3DTFG_POINT;
            s[D3DTSS_MINFILTER] = D3DTFN_POINT;
            s[D3DTSS_MIPFILTER] = D3DTFP_NONE;
        }
    }

    // The viewport cut to the render target; false when nothing is left.
    bool ViewportOnTarget(RECT* out) const {
        // The viewport was checked against the target it was set for, but the target can change
        // since, so it is cut again on every use.
        const RECT view = {LONG(viewport_.dwX), LONG(viewport_.dwY), LONG(viewport_.dwX + viewport_.dwWidth),
                           LONG(viewport_.dwY + viewport_.dwHeight)};
        return Intersect(view, RECT{0, 0, target_->Width(), target_->Height()}, out);
    }

    void BuildState(RasterState* s, const RECT& clip, RasterTexture* textures) const {
        const DWORD* r = renderStates_;
        s->clipLeft = clip.left, s->clipTop = clip.top, s->clipRight = clip.right,
        s->clipBottom = clip.bottom;
        s->zEnable = r[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE;
        s->zWrite = r[D3DRENDERSTATE_ZWRITEENABLE] != 0;
        s->zFunc = r[D3DRENDERSTATE_ZFUNC];
        // The depth bias is held to at most 16.
        s->zBias = int(std::min<DWORD>(r[D3DRENDERSTATE_ZBIAS], 16));
        // Any shade mode other than flat is drawn as Gouraud.
        s->gouraud = r[D3DRENDERSTATE_SHADEMODE] != D3DSHADE_FLAT;
        s->cull = r[D3DRENDERSTATE_CULLMODE];
        s->alphaTest = r[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
        s->alphaRef = r[D3DRENDERSTATE_ALPHAREF];
        s->alphaFunc = r[D3DRENDERSTATE_ALPHAFUNC];
        s->blend = r[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
        s->srcBlend = r[D3DRENDERSTATE_SRCBLEND];
        s->destBlend = r[D3DRENDERSTATE_DESTBLEND];
        s->textureFactor = r[D3DRENDERSTATE_TEXTUREFACTOR];
        s->colorKey = r[D3DRENDERSTATE_COLORKEYENABLE] != 0;
        s->specular = r[D3DRENDERSTATE_SPECULARENABLE] != 0;
        // Only the first kRasterStages stages are passed on to the rasterizer.
        for (int i = 0; i < kRasterStages; ++i) {
            const DWORD* t = stageStates_[i];
            RasterStage& st = s->stages[i];
            st.colorOp = t[D3DTSS_COLOROP], st.colorArg1 = t[D3DTSS_COLORARG1],
            st.colorArg2 = t[D3DTSS_COLORARG2];
            st.alphaOp = t[D3DTSS_ALPHAOP], st.alphaArg1 = t[D3DTSS_ALPHAARG1],
            st.alphaArg2 = t[D3DTSS_ALPHAARG2];
            st.texCoordIndex = t[D3DTSS_TEXCOORDINDEX];
            st.addressU = t[D3DTSS_ADDRESSU], st.addressV = t[D3DTSS_ADDRESSV];
            st.magFilter = t[D3DTSS_MAGFILTER], st.minFilter = t[D3DTSS_MINFILTER];
            // A stage whose texture could not be opened in a drawable format gets none.
            st.texture = textures[i].pixels ? &textures[i] : nullptr;
        }
    }

    HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const void* data, DWORD vertexCount, const WORD* indices,
                 DWORD indexCount) {
        // Scene, primitive type and vertex format are checked first; an empty draw then succeeds
        // without needing any vertex data.
        if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
        if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDPRIMITIVETYPE;
        VertexLayout layout;
        if (!ParseVertexFormat(fvf, &layout)) return D3DERR_INVALIDVERTEXFORMAT;
        if (vertexCount == 0 || (indices && indexCount == 0)) return D3D_OK;
        if (!data) return DDERR_INVALIDPARAMS;
        // Every index is checked against the vertex count before any pixel is drawn.
        for (DWORD i = 0; i < indexCount; ++i)
            if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;

        RECT clip;
        // Nothing of the viewport on the target: nothing to draw, and no error.
        if (!ViewportOnTarget(&clip)) return D3D_OK;
        RenderAccess access;
        PixelRect pixels;
        HRESULT result = access.Open(target_, clip, &pixels);
        if (FAILED(result)) return result;
        RasterImage image;
        if (!SurfaceFormat(target_, pixels, formats_, &image.format)) return D3DERR_INVALIDRENDERTARGET;
        image.pixels = pixels.pixels, image.pitch = pixels.pitch;
        image.left = clip.left, image.top = clip.top;
        image.right = clip.left + pixels.width, image.bottom = clip.top + pixels.height;

        RasterDepth depth;
        bool haveDepth = false;
        Surface* zSurface = AttachedDepth(target_);
        RECT zArea;
        // The depth buffer is opened only while Z is enabled and only where it overlaps the clip.
        if (zSurface && renderStates_[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE &&
            Intersect(clip, RECT{0, 0, zSurface->Width(), zSurface->Height()}, &zArea)) {
            PixelRect zPixels;
            result = access.Open(zSurface, zArea, &zPixels);
            if (FAILED(result)) return result;
            depth =
                RasterDepth{zPixels.pixels, zPixels.pitch, zArea.left, zArea.top, zArea.right, zArea.bottom};
            haveDepth = true;
        }

        RasterTexture textures[kRasterStages];
        for (int i = 0; i < kRasterStages; ++i) {
            Surface* t = textures_[i];
            if (!t) continue;
            PixelRect texels;
            // The whole texture is opened, since any texel may be sampled.
            result = access.Open(t, RECT{0, 0, t->Width(), t->Height()}, &texels);
            if (FAILED(result)) return result;
            RasterTexture& rt = textures[i];
            // A texture whose format cannot be rasterized stays open but is treated as absent,
            // because its pixels stay null.
            if (!SurfaceFormat(t, texels, formats_, &rt.format)) continue;
            rt.pixels = texels.pixels;
            rt.pitch = texels.pitch;
            rt.width = texels.width;
            rt.height = texels.height;
            DDCOLORKEY key;
            if (SUCCEEDED(t->GetColorKey(DDCKEY_SRCBLT, &key))) {
                rt.keyed = true;
                rt.keyLow = key.dwColorSpaceLowValue;
                // The high end is never below the low end: a key of low 0x1F and high 0 keys only
                // 0x1F.
                rt.keyHigh = std::max(key.dwColorSpaceLowValue, key.dwColorSpaceHighValue);
            }
        }
        RasterState state;
        BuildState(&state, clip, textures);
        // The pipeline is built from the finished state; its plan then decides which vertex fields
        // are worth reading.
        RasterPipeline pipe(state, image, haveDepth ? &depth : nullptr);

        // The vertex buffer grows to the largest draw seen and is reused afterwards.
        if (vertices_.size() < vertexCount) vertices_.resize(vertexCount);
        const auto* bytes = static_cast<const uint8_t*>(data);
        const VertexLayout read = ReadFields(layout, state, pipe.plan());
        for (DWORD i = 0; i < vertexCount; ++i)
            DecodeVertex(read, bytes + size_t(i) * layout.stride, &vertices_[i]);
        const DWORD count = indices ? indexCount : vertexCount;
        // With indices, the i-th element of the primitive is the vertex the i-th index names;
        // otherwise it is vertex i.
        auto at = [&](DWORD i) -> const RasterVertex& { return vertices_[indices ? indices[i] : i]; };
        switch (type) {
        case D3DPT_POINTLIST:
            for (DWORD i = 0; i < count; ++i) pipe.Point(at(i));
            break;
        case D3DPT_LINELIST:
            // Pairs of vertices make lines, and an odd last vertex is left out: five vertices give
            // two lines. Each pair's first vertex is passed again as the last argument, as it is
            // for triangles.
            for (DWORD i = 0; i + 1 < count; i += 2) pipe.Line(at(i), at(i + 1), at(i));
            break;
        case D3DPT_LINESTRIP:
            // n vertices give n - 1 joined lines.
            for (DWORD i = 0; i + 1 < count; ++i) pipe.Line(at(i), at(i + 1), at(i));
            break;
        case D3DPT_TRIANGLELIST:
            // One or two vertices left over at the end make no triangle.
            for (DWORD i = 0; i + 2 < count;) {
                // The engine's quads: two triangles drawn as one rectangle
                // when they are one.
                if (i + 5 < count) {
                    const RasterVertex* quad[6] = {&at(i),     &at(i + 1), &at(i + 2),
                                                   &at(i + 3), &at(i + 4), &at(i + 5)};
                    if (pipe.Rectangle(quad)) {
                        i += 6;
                        continue;
                    }
                }
                pipe.Triangle(at(i), at(i + 1), at(i + 2), at(i));
                i += 3;
            }
            break;
        case D3DPT_TRIANGLESTRIP:
            // Every other triangle is turned back, so that all keep the
            // winding of the first; flat shading takes each one's first vertex.
            for (DWORD i = 0; i + 2 < count; ++i) {
                // Odd triangles swap their first two vertices, while the flat-shading vertex stays
                // at(i).
                if (i & 1)
                    pipe.Triangle(at(i + 1), at(i), at(i + 2), at(i));
                else
                    pipe.Triangle(at(i), at(i + 1), at(i + 2), at(i));
            }
            break;
        case D3DPT_TRIANGLEFAN:
            // Five vertices give (0,1,2), (0,2,3) and (0,3,4); the flat-shading vertex is each
            // triangle's second, at(i).
            for (DWORD i = 1; i + 1 < count; ++i) pipe.Triangle(at(0), at(i), at(i + 1), at(i));
            break;
        }
        return D3D_OK;
    }

    IDirect3D7* owner_;
    Surface* target_;
    D3DDEVICEDESC7 desc_{};
    Surface* textures_[kD3DMaxTextureStages] = {};
    DWORD renderStates_[kD3DRenderStateCount] = {};
    DWORD stageStates_[kD3DMaxTextureStages][kD3DTextureStageStateCount] = {};
    D3DVIEWPORT7 viewport_{};
    D3DMATRIX transforms_[D3DTRANSFORMSTATE_WORLD3 + 1] = {};
    bool inScene_ = false;
    std::vector<RasterVertex> vertices_;
    RasterFormatCache formats_;
};

}  // namespace

// A target that is not a desktop view and reports its format must be 16 or 32 bits deep and among
// the depths the device renders; any other depth maps to 0 and is refused. A desktop view skips
// the depth check.
HRESULT CreateDevice(IDirect3D7* direct3D, const GUID& deviceId, Surface* target, IDirect3DDevice7** device) {
    if (!IsRenderable(target)) return D3DERR_INVALIDRENDERTARGET;
    DDPIXELFORMAT pf{};
    if (!target->IsDesktopView() && SUCCEEDED(target->GetPixelFormat(&pf))) {
        const DWORD depth = pf.dwRGBBitCount == 16 ? DDBD_16 : pf.dwRGBBitCount == 32 ? DDBD_32 : 0;
        if (!(DescribeDevice(deviceId).dwDeviceRenderBitDepth & depth)) return D3DERR_INVALIDRENDERTARGET;
    }
    *device = new Device(direct3D, deviceId, target);
    return D3D_OK;
}

}  // namespace platform_d3d
