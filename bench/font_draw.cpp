// A 20-character Japanese line at size 16 drawn once a frame onto a 640 x 480
// 32-bit screen: the engine's glyph-cache text (1-bit and grey) against
// SDL_ttf rendering the same UTF-8 line with the same font file and blitting
// it, the way a program on SDL draws text. Each benchmark iteration is one
// frame; warm caches on both sides. With --texture the engine runs in
// hardware mode with the Direct3D device instead, and the fonts draw from
// their texture caches through the device (the batch flushed every frame, so
// the pixels are really drawn).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#if __has_include(<SDL2/SDL_ttf.h>)
#include <SDL2/SDL_ttf.h>
#define HAVE_SDL_TTF 1
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "font/font.h"
#include "font/font_render.h"
#include "font/gothic_face.h"
#include "font/software_screen.h"
#include "font/text_draw.h"
#include "graphics/d3d/d3d_device.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "ratio_report.h"
#include "softrender/kernels/blend_tables.h"
#include "softrender/test_images.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSize = 16, kX = 40, kY = 200;
// 20 characters: kana, kanji and full-width punctuation.
constexpr const char* kUtf8 =
    "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA"
    "\x9E\xE3\x81\xAE\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x82\x92\xE8\xA9\xA6\xE9\xA8\x93\xE3\x81\x97\xE3\x81\xBE\xE3"
    "\x81\x99\xE3\x80\x82\xEF\xBC\x81";  // こんにちは、日本語の表示を試験します。！
constexpr const char* kShiftJis =
    "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\x5C\x8E\xA6\x82\xF0"
    "\x8E\x8E\x8C\xB1\x82\xB5\x82\xDC\x82\xB7\x81\x42\x81\x49";

struct Engine {
    TestImage screen{kWidth, kHeight, MEMIMG_FORMAT_XRGB32};
    int mono = -1, grey = -1;
    Engine() {
        UseSoftwareScreenMode(kWidth, kHeight, 32);
        BuildMemImgBlendTables();
        SetDrawBlendState(MORVEL_BLEND_NONE, 255);
        SetDrawAreaWithin(0, 0, kWidth, kHeight, kWidth, kHeight);
        StartupFontSystem();
        mono = CreateFontToHandle(nullptr, kSize, 4, 0, -1, -1, 0, -1, -1);
        grey = CreateFontToHandle(nullptr, kSize, 4, 2, -1, -1, 0, -1, -1);
        // The image stands for the software screen the engine renders to.
        Screen.SoftwareDrawMode = Screen.GdiOutputMode = 1;
        Screen.DrawTargetImage = &screen.view;
        screen.Fill(0x204060);
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// The engine started in hardware mode with the device: its fonts keep their
// caches in texture graphs.
struct DeviceEngine {
    int mono = -1, grey = -1;
    bool ok = false;
    DeviceEngine() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetScreenMode(kWidth, kHeight, 32, 60);
        ChangeWindowMode(1);
        SetDirect3DStartMode(D3D_START_DEVICE);
        if (InitializeEngine() != 0) return;
        SelectDrawTarget(MORVEL_SCREEN_BACK);
        mono = CreateFontToHandle(nullptr, kSize, 4, 0, -1, -1, 0, -1, -1);
        grey = CreateFontToHandle(nullptr, kSize, 4, 2, -1, -1, 0, -1, -1);
        const FontHandleData* m = GetFontHandleData(mono);
        const FontHandleData* g = GetFontHandleData(grey);
        ok = m && g && m->TextureCache && g->TextureCache;
    }
};

DeviceEngine& TheDeviceEngine() {
    static DeviceEngine engine;
    return engine;
}

template <bool Grey>
void Ours(benchmark::State& state) {
    Engine& e = TheEngine();
    const int font = Grey ? e.grey : e.mono;
    for (auto _ : state) {
        DrawTextWithFontHandle(kX, kY, kShiftJis, 0xFFFFFF, font, 0, 0);
        benchmark::ClobberMemory();
    }
}

template <bool Grey>
void OursTexture(benchmark::State& state) {
    DeviceEngine& e = TheDeviceEngine();
    if (!e.ok) {
        state.SkipWithError("no texture cache");
        return;
    }
    const int font = Grey ? e.grey : e.mono;
    for (auto _ : state) {
        DrawTextWithFontHandle(kX, kY, kShiftJis, MakeColorCode(255, 255, 255), font, 0, 0);
        G_D3D_FlushCurrentDevice();
        benchmark::ClobberMemory();
    }
}

#ifdef HAVE_SDL_TTF
struct Peer {
    SDL_Surface* screen = nullptr;
    TTF_Font* font = nullptr;
    Peer() {
        TTF_Init();
        screen = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888);
        SDL_FillRect(screen, nullptr, 0x204060);
        // Our cell height of 16 pixels holds an em of 15 in this face.
        font = TTF_OpenFont(GothicFaceFile().c_str(), kSize - 1);
    }
};

Peer& ThePeer() {
    static Peer peer;
    return peer;
}

template <SDL_Surface* (*Render)(TTF_Font*, const char*, SDL_Color)>
void SdlTtf(benchmark::State& state) {
    Peer& p = ThePeer();
    if (p.font == nullptr) {
        state.SkipWithError("font file not found");
        return;
    }
    for (auto _ : state) {
        SDL_Surface* text = Render(p.font, kUtf8, SDL_Color{255, 255, 255, 255});
        SDL_Rect at = {kX, kY, 0, 0};
        SDL_BlitSurface(text, nullptr, p.screen, &at);
        SDL_FreeSurface(text);
        benchmark::ClobberMemory();
    }
}
#endif

// ------------------------------------------------------------------ pictures
// What the two sides draw, compared once before timing: the ink (pixels
// other than the background) of each text, the best alignment of the two
// within a few pixels (the two place the baseline by their own rules), and
// how many pixels then agree. Printed, never asserted.
constexpr std::uint32_t kBackground = 0x204060;
constexpr int kAreaX = kX - 8, kAreaY = kY - 8, kAreaW = 400, kAreaH = 40;

using Picture = std::vector<std::uint32_t>;

Picture ReadArea(const std::uint8_t* pixels, long pitch) {
    Picture out;
    for (int y = 0; y < kAreaH; ++y)
        for (int x = 0; x < kAreaW; ++x) {
            std::uint32_t v;
            std::memcpy(&v, pixels + (kAreaY + y) * pitch + (kAreaX + x) * 4, 4);
            out.push_back(v & 0xFFFFFF);
        }
    return out;
}

void FillArea(std::uint8_t* pixels, long pitch) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) std::memcpy(pixels + y * pitch + x * 4, &kBackground, 4);
}

// Draws one line with the engine on its screen and reads the area back.
Picture OursPicture(bool texture, int font) {
    if (!texture) {
        Engine& e = TheEngine();
        e.screen.Fill(kBackground);
        DrawTextWithFontHandle(kX, kY, kShiftJis, 0xFFFFFF, font, 0, 0);
        const Picture out = ReadArea(e.screen.base.Pixels, e.screen.base.Pitch);
        e.screen.Fill(kBackground);
        return out;
    }
    IDirectDrawSurface7* back = GetBackBufferSurface();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (!back || back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return {};
    FillArea(static_cast<std::uint8_t*>(desc.lpSurface), desc.lPitch);
    back->Unlock(nullptr);
    DrawTextWithFontHandle(kX, kY, kShiftJis, MakeColorCode(255, 255, 255), font, 0, 0);
    G_D3D_FlushCurrentDevice();
    if (back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return {};
    const Picture out = ReadArea(static_cast<const std::uint8_t*>(desc.lpSurface), desc.lPitch);
    back->Unlock(nullptr);
    return out;
}

void CompareInk(const char* what, const Picture& ours, const Picture& peer) {
    if (ours.size() != peer.size() || ours.empty()) return;
    auto inkAt = [](const Picture& p, int x, int y) {
        return x >= 0 && y >= 0 && x < kAreaW && y < kAreaH && p[std::size_t(y) * kAreaW + x] != kBackground;
    };
    int oursInk = 0, peerInk = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        oursInk += ours[i] != kBackground, peerInk += peer[i] != kBackground;
    int best = -1, bestDx = 0, bestDy = 0, equal = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            int both = 0, same = 0;
            for (int y = 0; y < kAreaH; ++y)
                for (int x = 0; x < kAreaW; ++x)
                    if (inkAt(ours, x, y) && inkAt(peer, x + dx, y + dy)) {
                        ++both;
                        same +=
                            ours[std::size_t(y) * kAreaW + x] == peer[std::size_t(y + dy) * kAreaW + x + dx];
                    }
            if (both > best) best = both, bestDx = dx, bestDy = dy, equal = same;
        }
    std::printf(
        "pictures %s: ink ours %d, peer %d; at peer offset (%d, %d) %d inked in both, %d of them equal\n",
        what, oursInk, peerInk, bestDx, bestDy, best, equal);
}

#ifdef HAVE_SDL_TTF
Picture PeerPicture(SDL_Surface* (*render)(TTF_Font*, const char*, SDL_Color)) {
    Peer& p = ThePeer();
    if (p.font == nullptr) return {};
    SDL_FillRect(p.screen, nullptr, kBackground);
    SDL_Surface* text = render(p.font, kUtf8, SDL_Color{255, 255, 255, 255});
    SDL_Rect at = {kX, kY, 0, 0};
    SDL_BlitSurface(text, nullptr, p.screen, &at);
    SDL_FreeSurface(text);
    const Picture out = ReadArea(static_cast<const std::uint8_t*>(p.screen->pixels), p.screen->pitch);
    SDL_FillRect(p.screen, nullptr, kBackground);
    return out;
}
#endif

void ComparePictures(bool texture) {
#ifdef HAVE_SDL_TTF
    const int mono = texture ? TheDeviceEngine().mono : TheEngine().mono;
    const int grey = texture ? TheDeviceEngine().grey : TheEngine().grey;
    if (texture && !TheDeviceEngine().ok) return;
    CompareInk("1-bit", OursPicture(texture, mono), PeerPicture(TTF_RenderUTF8_Solid));
    CompareInk("grey", OursPicture(texture, grey), PeerPicture(TTF_RenderUTF8_Blended));
#else
    (void)texture;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    bool texture = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--texture") == 0)
            texture = true;
        else
            args.push_back(argv[i]);
    }
#ifdef HAVE_SDL_TTF
    benchmark::RegisterBenchmark("SdlTtfSolid", SdlTtf<TTF_RenderUTF8_Solid>)
        ->Iterations(1000)
        ->Repetitions(7);
    benchmark::RegisterBenchmark("SdlTtfBlended", SdlTtf<TTF_RenderUTF8_Blended>)
        ->Iterations(1000)
        ->Repetitions(7);
#endif
    const std::string mono = texture ? "OursTextureMono" : "OursMono";
    const std::string grey = texture ? "OursTextureGrey" : "OursGrey";
    benchmark::RegisterBenchmark(mono.c_str(), texture ? OursTexture<false> : Ours<false>)
        ->Iterations(1000)
        ->Repetitions(7);
    benchmark::RegisterBenchmark(grey.c_str(), texture ? OursTexture<true> : Ours<true>)
        ->Iterations(1000)
        ->Repetitions(7);
    ComparePictures(texture);
    return bench_ratio::Main(
        static_cast<int>(args.size()), args.data(),
        {{mono + "/iterations:1000/repeats:7", "SdlTtfSolid/iterations:1000/repeats:7"},
         {grey + "/iterations:1000/repeats:7", "SdlTtfBlended/iterations:1000/repeats:7"}});
}
