// PresentScreen of a 640 x 480 32-bit back screen, as the program presents
// (window mode, software screens shown through GDI, vertical-blank wait
// off), against the bare SDL path for the same pixels in the same run:
// SDL_UpdateTexture, SDL_RenderCopy and SDL_RenderPresent on a streaming
// texture, without vertical sync. Both draw with SDL's software renderer on
// its offscreen driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <SDL2/SDL.h>

#include <vector>

#include "graphics/screen.h"
#include "graphics/screen_state.h"
#include "morvel.h"
#include "ratio_report.h"
#include "system/services/log.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::uint32_t PatternPixel(int x, int y) {
    return static_cast<std::uint32_t>((x * 3 + y) & 255) << 16 |
           static_cast<std::uint32_t>((y * 2) & 255) << 8 | static_cast<std::uint32_t>((x ^ y) & 255);
}

void BM_PresentScreen(benchmark::State& state) {
    // The software screen is what is measured: the device keeps no back image.
    SetUseHardwareRendering(0);
    ChangeWindowMode(1);
    SetScreenMode(kWidth, kHeight, 32, 60);
    if (InitializeEngine() != 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    SetVerticalBlankWaitFlag(0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    MEMIMG& back = Screen.BackImage;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(back.Pixels + y * back.Base->Pitch);
        for (int x = 0; x < kWidth; ++x) row[x] = PatternPixel(x, y);
    }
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

// Interleaved, so both see the same load on a shared machine.
BENCHMARK(BM_PresentScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlUpdateRenderPresent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlUpdateRenderPresent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The window surface of both is plain memory, so the figures count the
    // copies and SDL's own work, not an OpenGL framebuffer behind them.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    EngineLog.LogOff = 1;
    return bench_ratio::Main(argc, argv, {{"BM_PresentScreen", "BM_SdlUpdateRenderPresent"}});
}
