// Presentation and the surface copies behind it, each against a peer in the
// same run:
// - PresentScreen of a 640 x 480 32-bit back screen, as the program presents
//   (window mode, software screens shown through GDI, vertical-blank wait
//   off), against the bare SDL path for the same pixels: SDL_UpdateTexture,
//   SDL_RenderCopy and SDL_RenderPresent on a streaming texture, without
//   vertical sync; and the same present of a picture that did not change;
// - a colour fill of the 640 x 480 32-bit back surface against memset of as
//   many bytes;
// - the start-up's transfer measurement: BltFast of a quarter of the screen
//   from the window's primary into the work surface against BitBlt of the
//   same rectangle between the two surfaces' device contexts;
// - engine start-up to the first present in software rendering (a display
//   without Direct3D) against the same with the Direct3D device.
// Everything draws with SDL's software renderer on its offscreen driver
// unless SDL_VIDEODRIVER says otherwise (under xvfb-run, SDL_VIDEODRIVER=x11
// measures a real window).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <SDL2/SDL.h>

#include <vector>

#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "morvel.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/window/gdi_basic.h"
#include "ratio_report.h"
#include "system/services/log.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::uint32_t PatternPixel(int x, int y) {
    return static_cast<std::uint32_t>((x * 3 + y) & 255) << 16 |
           static_cast<std::uint32_t>((y * 2) & 255) << 8 | static_cast<std::uint32_t>((x ^ y) & 255);
}

// The engine in window mode with software screens, the pattern drawn on the
// back screen and the vertical-blank wait off; null when it did not start.
MEMIMG* StartSoftwareWindowWithPattern(benchmark::State& state) {
    // The software screen is what is measured: the device keeps no back image.
    Screen = ScreenState{};
    SetUseHardwareRendering(0);
    ChangeWindowMode(1);
    SetScreenMode(kWidth, kHeight, 32, 60);
    if (InitializeEngine() != 0) {
        state.SkipWithError("the engine did not start");
        return nullptr;
    }
    SetVerticalBlankWaitFlag(0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    MEMIMG& back = Screen.BackImage;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(back.Pixels + y * back.Base->Pitch);
        for (int x = 0; x < kWidth; ++x) row[x] = PatternPixel(x, y);
    }
    return &back;
}

void BM_PresentScreen(benchmark::State& state) {
    MEMIMG* back = StartSoftwareWindowWithPattern(state);
    if (!back) return;
    // Every frame differs from the last in the last pixel of each row, so
    // every row is compared in full, copied and shown.
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            reinterpret_cast<std::uint32_t*>(back->Pixels + y * back->Base->Pitch)[kWidth - 1] ^= 1;
        benchmark::DoNotOptimize(PresentScreen());
    }
    ShutdownEngine();
}

// The same frame presented again: nothing reaches the window.
void BM_PresentUnchanged(benchmark::State& state) {
    if (!StartSoftwareWindowWithPattern(state)) return;
    PresentScreen();
    for (auto _ : state) benchmark::DoNotOptimize(PresentScreen());
    ShutdownEngine();
}

void BM_SdlUpdateRenderPresent(benchmark::State& state) {
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("peer", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[static_cast<std::size_t>(y) * kWidth + x] = PatternPixel(x, y);
    for (auto _ : state) {
        SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}

// A colour whose bytes differ, so the fill cannot be a byte fill.
constexpr DWORD kFillColour = 0x00336699;

void BM_FillPixels(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    platform_ddraw::PixelRect rect;
    rect.pixels = pixels.data();
    rect.pitch = kWidth * 4;
    rect.width = kWidth;
    rect.height = kHeight;
    for (auto _ : state) {
        platform_ddraw::FillPixels(rect, kFillColour);
        benchmark::ClobberMemory();
    }
}

void BM_Memset(benchmark::State& state) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x66, pixels.size());
        benchmark::ClobberMemory();
    }
}

// The engine in window mode with the Direct3D device, as programs start;
// false when it did not start.
bool StartDeviceWindow(benchmark::State& state) {
    // A software start earlier in the run left its rendering mode, which a
    // program never leaves.
    Screen = ScreenState{};
    ChangeWindowMode(1);
    SetScreenMode(kWidth, kHeight, 32, 60);
    if (InitializeEngine() != 0 || !Screen.PrimarySurface || !Screen.WorkSurface1) {
        state.SkipWithError("the engine did not start with DirectDraw surfaces");
        return false;
    }
    return true;
}

const RECT kQuarter = {0, 0, kWidth / 2, kHeight / 2};

void BM_BltFastFromPrimary(benchmark::State& state) {
    if (!StartDeviceWindow(state)) return;
    RECT half = kQuarter;
    for (auto _ : state) Screen.WorkSurface1->BltFast(0, 0, Screen.PrimarySurface, &half, 0);
    ShutdownEngine();
}

void BM_BitBltFromPrimary(benchmark::State& state) {
    if (!StartDeviceWindow(state)) return;
    for (auto _ : state) {
        HDC workDc = nullptr, sourceDc = nullptr;
        Screen.WorkSurface1->GetDC(&workDc);
        Screen.PrimarySurface->GetDC(&sourceDc);
        BitBlt(workDc, 0, 0, kQuarter.right, kQuarter.bottom, sourceDc, 0, 0, SRCCOPY);
        Screen.PrimarySurface->ReleaseDC(sourceDc);
        Screen.WorkSurface1->ReleaseDC(workDc);
    }
    ShutdownEngine();
}

// InitializeEngine in window mode and the first PresentScreen, then the
// shutdown (not timed). Without Direct3D the start fails over from the
// device to software rendering, as on a display that has none.
void StartToFirstPresent(benchmark::State& state, bool direct3D) {
    PlatformDirect3DProfile profile = PlatformDefaultDirect3DProfile();
    profile.offered = direct3D;
    PlatformSetDirect3DProfile(&profile);
    for (auto _ : state) {
        Screen = ScreenState{};
        ChangeWindowMode(1);
        SetScreenMode(kWidth, kHeight, 32, 60);
        if (InitializeEngine() != 0) {
            state.SkipWithError("the engine did not start");
            break;
        }
        PresentScreen();
        state.PauseTiming();
        ShutdownEngine();
        state.ResumeTiming();
    }
    PlatformSetDirect3DProfile(nullptr);
}

void BM_StartToFirstPresentSoftware(benchmark::State& state) { StartToFirstPresent(state, false); }
void BM_StartToFirstPresentDevice(benchmark::State& state) { StartToFirstPresent(state, true); }

// Interleaved, so both see the same load on a shared machine.
BENCHMARK(BM_PresentScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlUpdateRenderPresent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BltFastFromPrimary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitBltFromPrimary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartToFirstPresentSoftware)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StartToFirstPresentDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The window surface of both is plain memory, so the figures count the
    // copies and SDL's own work, not an OpenGL framebuffer behind them.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    EngineLog.LogOff = 1;
    return bench_ratio::Main(argc, argv,
                             {{"BM_PresentScreen", "BM_SdlUpdateRenderPresent"},
                              {"BM_PresentUnchanged", "BM_SdlUpdateRenderPresent"},
                              {"BM_FillPixels", "BM_Memset"},
                              {"BM_BltFastFromPrimary", "BM_BitBltFromPrimary"},
                              {"BM_StartToFirstPresentSoftware/iterations:3/real_time",
                               "BM_StartToFirstPresentDevice/iterations:3/real_time"}});
}
