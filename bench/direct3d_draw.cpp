// The Direct3D device's rasterizer against pixman on the same pixels: 500
// alpha sprites of 32 x 32, and one 256 x 256 sprite turned by 30 degrees and
// scaled 1.5 times, each onto a 640 x 480 X8R8G8B8 surface, with point and
// with bilinear filtering; pixman composites the same premultiplied sprites
// OVER with the nearest and the bilinear filter. Interleaved repetitions,
// the fastest of each counts; then the device and pixman once more in turn,
// round by round.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pixman_peer.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "ratio_report.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/kernels/blend_tables.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kSprites = 500, kSpriteSide = 32;
constexpr int kBig = 256;
constexpr double kAngle = 30.0 * 3.14159265358979323846 / 180.0;
constexpr double kScale = 1.5;

// A sprite with a soft round edge: opaque inside, a translucent ring, clear corners.
std::vector<uint32_t> Sprite(int side) {
    // Seeding by the side gives each sprite size one fixed set of texels, so the device, the
    // software renderer and pixman all draw the same pixels for the same side.
    std::mt19937 rng{uint32_t(side)};
    std::vector<uint32_t> px(size_t(side) * side);
    // For side 32: c = 15.5, inner = 12.48 and outer = 16. A texel at r = 14 gets alpha 255 * 2 /
    // 3.52 ≈ 144.9, which truncates to 144.
    const float c = (side - 1) / 2.0f, inner = side * 0.39f, outer = side * 0.5f;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float r = std::hypot(x - c, y - c);
            const uint32_t a = r < inner   ? 255
                               : r < outer ? uint32_t(255 * (outer - r) / (outer - inner))
                                           : 0;
            // Alpha sits in the top byte and random RGB below it, unpremultiplied. The device and
            // the software renderer use these texels as they are, and PixmanCase premultiplies its
            // own copy.
            px[size_t(y) * side + x] = a << 24 | (rng() & 0xFFFFFF);
        }
    return px;
}

// The fixed seed gives every case the same 500 positions. The modulo keeps x in 0..607 and y in
// 0..447, so each 32 x 32 sprite lies wholly inside the 640 x 480 surface.
std::vector<std::pair<int, int>> SpritePositions() {
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < kSprites; ++i)
        at.emplace_back(int(rng() % (kW - kSpriteSide)), int(rng() % (kH - kSpriteSide)));
    return at;
}

// The field order must match the vertex format 0x144 passed to DrawPrimitive: a pre-transformed
// position with rhw, one diffuse colour, then one texture coordinate pair.
struct TexVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};

// The device drawing onto a system-memory surface with one alpha texture
// blended by its alpha (the engine's blend mode 0 with an alpha channel).
class DeviceCase {
public:
    DeviceCase(int textureSide, bool linear) {
        // DirectDraw comes first because the Direct3D interface, both surfaces and the device are
        // all obtained through it.
        DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd_), IID_IDirectDraw7, nullptr);
        dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d_));
        // DDSCAPS_3DDEVICE lets CreateDevice below render into this surface. The surface is in
        // system memory, so the timed draws touch ordinary memory, as the software and pixman
        // cases do.
        target_ = Make(kW, kH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY, false);
        texture_ = Make(textureSide, textureSide, DDSCAPS_TEXTURE, true);
        const std::vector<uint32_t> texels = Sprite(textureSide);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        // Rows are copied one at a time because lPitch may be wider than textureSide * 4.
        texture_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
        for (int y = 0; y < textureSide; ++y)
            std::memcpy(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch,
                        &texels[size_t(y) * textureSide], size_t(textureSide) * 4);
        texture_->Unlock(nullptr);
        d3d_->CreateDevice(IID_IDirect3DHALDevice, target_, &device_);
        device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
        device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        // SRCALPHA / INVSRCALPHA gives src * a + dst * (1 - a) on the straight-alpha texels.
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetTexture(0, texture_);
        // With argument 1 at its default (the texture), colour and alpha come from the texture
        // alone, so the white diffuse colour has no effect.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        // Clamping keeps bilinear taps at an edge from wrapping around to the opposite side of the
        // sprite.
        device_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        // Magnification and minification share one filter. That way the 1.5x rotated case and the
        // 1:1 sprites are both point-sampled or both bilinear.
        const DWORD filter = linear ? D3DTFG_LINEAR : D3DTFG_POINT;
        device_->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        device_->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    }
    ~DeviceCase() {
        // Release runs in the reverse order of creation, so the device goes before the surfaces it
        // uses.
        device_->Release();
        texture_->Release();
        target_->Release();
        d3d_->Release();
        dd_->Release();
    }
    // Quads in the engine's vertex order from four corners.
    void AddQuad(const float x[4], const float y[4]) {
        // Corners come in as top-left, top-right, bottom-left, bottom-right. Six vertices form the
        // triangles 0-1-2 and 3-2-1, which share the 1-2 diagonal.
        const int order[6] = {0, 1, 2, 3, 2, 1};
        const float u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
        // Each quad appends six vertices. The vertices are stored once and replayed by every Run.
        for (int i : order) vertices_.push_back(TexVertex{x[i], y[i], 0.2f, 1.0f, 0xFFFFFFFF, u[i], v[i]});
    }
    void Run() {
        device_->BeginScene();
        // Batches as the engine sends them: at most 390 quads a call.
        for (size_t start = 0; start < vertices_.size(); start += 2334) {
            const size_t count = std::min<size_t>(2334, vertices_.size() - start);
            device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0x144, &vertices_[start], DWORD(count), 0);
        }
        device_->EndScene();
    }

private:
    // Surfaces are 32-bit with red, green and blue in the bytes of 0xFF0000, 0xFF00 and 0xFF. Only
    // the texture gets the 0xFF000000 alpha mask.
    IDirectDrawSurface7* Make(int w, int h, DWORD caps, bool alpha) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = DWORD(w), desc.dwHeight = DWORD(h);
        desc.ddpfPixelFormat = MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
        desc.ddsCaps.dwCaps = caps;
        IDirectDrawSurface7* s = nullptr;
        dd_->CreateSurface(&desc, &s, nullptr);
        return s;
    }

    IDirectDraw7* dd_ = nullptr;
    IDirect3D7* d3d_ = nullptr;
    IDirectDrawSurface7 *target_ = nullptr, *texture_ = nullptr;
    IDirect3DDevice7* device_ = nullptr;
    std::vector<TexVertex> vertices_;
};

std::unique_ptr<DeviceCase> Sprites(bool linear) {
    auto c = std::make_unique<DeviceCase>(kSpriteSide, linear);
    for (auto [x, y] : SpritePositions()) {
        // Pre-transformed vertices sample at pixel centres on integer coordinates. The -0.5 shift
        // puts texel edges on pixel edges, so each texel lands on exactly one pixel, as in the
        // integer blits of the other cases.
        const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x0 + kSpriteSide, y1 = y0 + kSpriteSide;
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        c->AddQuad(xs, ys);
    }
    return c;
}

std::unique_ptr<DeviceCase> Rotated(bool linear) {
    auto c = std::make_unique<DeviceCase>(kBig, linear);
    // Each corner, at plus or minus 128, is scaled to plus or minus 192, turned by 30 degrees and
    // moved to the centre minus 0.5. Corner 0: x = 319.5 + 0.866 * (-192) + 96 ≈ 249.2, y = 239.5
    // - 96 - 166.3 ≈ -22.8. The quad therefore runs past the top of the surface.
    const double cs = std::cos(kAngle), sn = std::sin(kAngle), half = kBig / 2.0;
    float xs[4], ys[4];
    const double cx[4] = {-half, half, -half, half}, cy[4] = {-half, -half, half, half};
    for (int i = 0; i < 4; ++i) {
        const double ox = cx[i] * kScale, oy = cy[i] * kScale;
        xs[i] = float(kW / 2 - 0.5 + cs * ox - sn * oy);
        ys[i] = float(kH / 2 - 0.5 + sn * ox + cs * oy);
    }
    c->AddQuad(xs, ys);
    return c;
}

// The software renderer on the same pixels: the alpha sprite blitted, and
// turned and scaled (it filters by the nearest texel only).
class SoftwareCase {
public:
    SoftwareCase(int side, bool rotated) : rotated_(rotated) {
        // The blend tables are built only once, by the first SoftwareCase, through the static's
        // initializer.
        static const bool tables = (BuildMemImgBlendTables(), true);
        (void)tables;
        CreateMemImg(&src_, side, side, -1, 0, MEMIMG_FORMAT_XRGB32, 0, 1, 0, nullptr);
        CreateMemImg(&dst_, kW, kH, -1, 0, MEMIMG_FORMAT_XRGB32, 0, 0, 0, nullptr);
        const std::vector<uint32_t> texels = Sprite(side);
        for (int y = 0; y < side; ++y)
            std::memcpy(src_.Pixels + y * src_.Base->Pitch, &texels[size_t(y) * side], size_t(side) * 4);
        // Each row is cleared separately because the pitch may exceed kW * 4. Every byte becomes
        // 0x40, the same grey the pixman case starts from.
        for (int y = 0; y < kH; ++y) std::memset(dst_.Pixels + y * dst_.Base->Pitch, 0x40, size_t(kW) * 4);
        context_.DrawArea = {0, 0, kW, kH};
        positions_ = SpritePositions();
    }
    ~SoftwareCase() {
        ReleaseMemImg(&src_);
        ReleaseMemImg(&dst_);
    }
    void Run() {
        if (rotated_) {
            // The centre, angle and scale are the ones Rotated gives the device quad, with the
            // double constants narrowed to float.
            DrawMemImgRotate(context_, &dst_, &src_, kW / 2, kH / 2, float(kAngle), float(kScale), 1, 0);
            return;
        }
        for (auto [x, y] : positions_) BlitMemImgAt(context_, &dst_, &src_, x, y, 1);
    }

private:
    bool rotated_;
    MEMIMG src_{}, dst_{};
    MemImgDrawContext context_;
    std::vector<std::pair<int, int>> positions_;
};

#ifdef MORVEL_HAVE_PIXMAN
class PixmanCase {
public:
    // Only rotated cases set x0_, y0_ and box_. Sprite cases leave them at 0 and use side_ with
    // the stored positions.
    PixmanCase(int side, pixman_filter_t filter, bool rotated) : side_(side), rotated_(rotated) {
        std::vector<uint32_t> px = Sprite(side);
        src_.resize(px.size());
        // The copy is premultiplied because OVER on a8r8g8b8 expects premultiplied colour.
        for (size_t i = 0; i < px.size(); ++i) src_[i] = pixman_peer::Premultiplied(px[i]);
        // 0x404040 matches the other cases' 0x40 fill, since x8r8g8b8 ignores the top byte.
        dst_.assign(size_t(kW) * kH, 0x404040);
        srcImage_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, src_.data(), side * 4);
        dstImage_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst_.data(), kW * 4);
        pixman_image_set_filter(srcImage_, filter, nullptr, 0);
        if (rotated) {
            pixman_peer::SetTurned(srcImage_, -kW / 2.0, -kH / 2.0, kAngle, kScale, side / 2.0, side / 2.0);
            // Only the turned sprite's bounding square is composited, not the whole surface.
            // Passing x0_, y0_ as both the source and the destination origin lets the transform
            // see destination coordinates.
            const pixman_peer::Box box = pixman_peer::TurnedBox(kW / 2, kH / 2, side, kAngle, kScale);
            x0_ = box.x0, y0_ = box.y0, box_ = box.side;
        }
        positions_ = SpritePositions();
    }
    ~PixmanCase() {
        pixman_image_unref(srcImage_);
        pixman_image_unref(dstImage_);
    }
    void Run() {
        if (rotated_) {
            pixman_image_composite32(PIXMAN_OP_OVER, srcImage_, nullptr, dstImage_, x0_, y0_, 0, 0, x0_, y0_,
                                     box_, box_);
            return;
        }
        for (auto [x, y] : positions_)
            pixman_image_composite32(PIXMAN_OP_OVER, srcImage_, nullptr, dstImage_, 0, 0, 0, 0, x, y, side_,
                                     side_);
    }

private:
    int side_;
    bool rotated_;
    std::vector<uint32_t> src_, dst_;
    pixman_image_t *srcImage_, *dstImage_;
    std::vector<std::pair<int, int>> positions_;
    int x0_ = 0, y0_ = 0, box_ = 0;
};
#endif

template <class Make>
void Measure(benchmark::State& state, Make make) {
    // The case is built before the timed loop. ClobberMemory after each Run keeps the surface
    // writes from being optimised away.
    auto c = make();
    for (auto _ : state) {
        c->Run();
        benchmark::ClobberMemory();
    }
}

// Each benchmark builds its own case through the lambda, so no state is shared between benchmarks.
void BM_DeviceSpritesPoint(benchmark::State& s) {
    Measure(s, [] { return Sprites(false); });
}
void BM_DeviceSpritesBilinear(benchmark::State& s) {
    Measure(s, [] { return Sprites(true); });
}
void BM_DeviceRotatedPoint(benchmark::State& s) {
    Measure(s, [] { return Rotated(false); });
}
void BM_DeviceRotatedBilinear(benchmark::State& s) {
    Measure(s, [] { return Rotated(true); });
}
void BM_SoftwareSprites(benchmark::State& s) {
    Measure(s, [] { return std::make_unique<SoftwareCase>(kSpriteSide, false); });
}
void BM_SoftwareRotated(benchmark::State& s) {
    Measure(s, [] { return std::make_unique<SoftwareCase>(kBig, true); });
}

BENCHMARK(BM_DeviceSpritesPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceSpritesBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceRotatedPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceRotatedBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareRotated)->Unit(benchmark::kMicrosecond);
#ifdef MORVEL_HAVE_PIXMAN
// Nearest is paired with the device's point filter and bilinear with its bilinear filter.
void BM_PixmanSpritesNearest(benchmark::State& s) {
    Measure(s, [] { return std::make_unique<PixmanCase>(kSpriteSide, PIXMAN_FILTER_NEAREST, false); });
}
void BM_PixmanSpritesBilinear(benchmark::State& s) {
    Measure(s, [] { return std::make_unique<PixmanCase>(kSpriteSide, PIXMAN_FILTER_BILINEAR, false); });
}
void BM_PixmanRotatedNearest(benchmark::State& s) {
    Measure(s, [] { return std::make_unique<PixmanCase>(kBig, PIXMAN_FILTER_NEAREST, true); });
}
void BM_PixmanRotatedBilinear(benchmark::State& s) {
    Measure(s, [] { return std::make_unique<PixmanCase>(kBig, PIXMAN_FILTER_BILINEAR, true); });
}
BENCHMARK(BM_PixmanSpritesNearest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanSpritesBilinear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanRotatedNearest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanRotatedBilinear)->Unit(benchmark::kMicrosecond);
#endif

// The device against pixman once more, the two in turn round by round (the
// best of each counts), which the load of a shared machine disturbs less
// than benchmarks run apart.
void PrintInterleavedRatios() {
#ifdef MORVEL_HAVE_PIXMAN
    constexpr int kRounds = 100;
    // Each Pair owns one device case and one pixman case, built once. The two names are only
    // labels for the printed line.
    struct Pair {
        const char *device, *peer;
        std::unique_ptr<DeviceCase> ours;
        std::unique_ptr<PixmanCase> theirs;
    } pairs[] = {
        {"BM_DeviceSpritesPoint", "BM_PixmanSpritesNearest", Sprites(false),
         std::make_unique<PixmanCase>(kSpriteSide, PIXMAN_FILTER_NEAREST, false)},
        {"BM_DeviceSpritesBilinear", "BM_PixmanSpritesBilinear", Sprites(true),
         std::make_unique<PixmanCase>(kSpriteSide, PIXMAN_FILTER_BILINEAR, false)},
        {"BM_DeviceRotatedPoint", "BM_PixmanRotatedNearest", Rotated(false),
         std::make_unique<PixmanCase>(kBig, PIXMAN_FILTER_NEAREST, true)},
        {"BM_DeviceRotatedBilinear", "BM_PixmanRotatedBilinear", Rotated(true),
         std::make_unique<PixmanCase>(kBig, PIXMAN_FILTER_BILINEAR, true)},
    };
    // InterleavedRatio alternates the two Runs for kRounds rounds. The result is printed in
    // PrintRatio's form.
    for (Pair& p : pairs) {
        const double ratio =
            bench_ratio::InterleavedRatio([&] { p.ours->Run(); }, [&] { p.theirs->Run(); }, kRounds);
        // The prefix tells these lines apart from the ratios that bench_ratio::Main prints.
        std::printf("interleaved ");
        bench_ratio::PrintRatio(p.device, p.peer, ratio);
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Pairs are given by registered benchmark names. The software renderer is set against pixman's
    // nearest filter because it samples only the nearest texel. The last two pairs set the device
    // against the software renderer.
    const int result = bench_ratio::Main(argc, argv,
                                         {{"BM_DeviceSpritesPoint", "BM_PixmanSpritesNearest"},
                                          {"BM_DeviceSpritesBilinear", "BM_PixmanSpritesBilinear"},
                                          {"BM_DeviceRotatedPoint", "BM_PixmanRotatedNearest"},
                                          {"BM_DeviceRotatedBilinear", "BM_PixmanRotatedBilinear"},
                                          {"BM_SoftwareSprites", "BM_PixmanSpritesNearest"},
                                          {"BM_SoftwareRotated", "BM_PixmanRotatedNearest"},
                                          {"BM_DeviceSpritesPoint", "BM_SoftwareSprites"},
                                          {"BM_DeviceRotatedPoint", "BM_SoftwareRotated"}});
    // This runs after Main's table, and Main's result is still what the program returns.
    PrintInterleavedRatios();
    return result;
}
