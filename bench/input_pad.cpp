// One frame's pad query, GetPadInputState(0x1001) (pad 1 merged with the
// keyboard through its key map), against the direct read a program on SDL
// alone would make: SDL's keyboard state plus one sweep of the controller's
// axes and buttons into the same state word. The engine runs on SDL's
// offscreen display with one virtual game controller.
//
// Two clocks: the real one, where a frame's query mostly finds both devices
// read in the same millisecond; and one that moves a millisecond on every
// reading, so every query reads both devices and runs the message pump (its
// peer then pumps SDL's events too).
#include <SDL2/SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "morvel.h"
#include "platform/dinput/virtual_pads.h"
#include "platform/window/winuser.h"
#include "ratio_report.h"
#include "system/services/clock.h"
#include "system/shell/main_window.h"

namespace {

SDL_GameController* g_Controller = nullptr;
std::string g_Directory;

DWORD g_SteppedMilliseconds = 1000;
DWORD SteppedTimeGetTime() { return ++g_SteppedMilliseconds; }

void UseClock(bool stepped) {
    if (!stepped) {
        SetClockSources(nullptr);
        return;
    }
    ClockSources sources = GetClockSources();
    sources.TimeGetTime = SteppedTimeGetTime;
    SetClockSources(&sources);
}

void EngineQuery(benchmark::State& state, bool stepped) {
    UseClock(stepped);
    int bits = 0;
    for (auto _ : state) bits |= GetPadInputState(0x1001);
    benchmark::DoNotOptimize(bits);
    UseClock(false);
}

void EngineGetPadInputState(benchmark::State& state) { EngineQuery(state, false); }
BENCHMARK(EngineGetPadInputState);

void EngineGetPadInputStateEveryMillisecond(benchmark::State& state) { EngineQuery(state, true); }
BENCHMARK(EngineGetPadInputStateEveryMillisecond);

// The default key map of pad 1, by SDL scancode.
struct KeyBits {
    SDL_Scancode first;
    SDL_Scancode second;
};
constexpr KeyBits kKeys[] = {
    {SDL_SCANCODE_KP_2, SDL_SCANCODE_DOWN},      {SDL_SCANCODE_KP_4, SDL_SCANCODE_LEFT},
    {SDL_SCANCODE_KP_6, SDL_SCANCODE_RIGHT},     {SDL_SCANCODE_KP_8, SDL_SCANCODE_UP},
    {SDL_SCANCODE_Z, SDL_SCANCODE_UNKNOWN},      {SDL_SCANCODE_X, SDL_SCANCODE_UNKNOWN},
    {SDL_SCANCODE_C, SDL_SCANCODE_UNKNOWN},      {SDL_SCANCODE_A, SDL_SCANCODE_UNKNOWN},
    {SDL_SCANCODE_S, SDL_SCANCODE_UNKNOWN},      {SDL_SCANCODE_D, SDL_SCANCODE_UNKNOWN},
    {SDL_SCANCODE_Q, SDL_SCANCODE_UNKNOWN},      {SDL_SCANCODE_W, SDL_SCANCODE_UNKNOWN},
    {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN}, {SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN},
};

int DirectSweep() {
    int bits = 0;
    const Sint16 x = SDL_GameControllerGetAxis(g_Controller, SDL_CONTROLLER_AXIS_LEFTX);
    const Sint16 y = SDL_GameControllerGetAxis(g_Controller, SDL_CONTROLLER_AXIS_LEFTY);
    constexpr Sint16 kDeadZone = 8192;
    if (y > kDeadZone) bits |= 1 << 0;
    if (x < -kDeadZone) bits |= 1 << 1;
    if (x > kDeadZone) bits |= 1 << 2;
    if (y < -kDeadZone) bits |= 1 << 3;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
        if (SDL_GameControllerGetButton(g_Controller, static_cast<SDL_GameControllerButton>(button)))
            bits |= 1 << (4 + button);
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    for (int bit = 0; bit < static_cast<int>(std::size(kKeys)); ++bit)
        if (keys[kKeys[bit].first] || (kKeys[bit].second && keys[kKeys[bit].second])) bits |= 1 << bit;
    return bits;
}

void PeerDirectSweep(benchmark::State& state) {
    int bits = 0;
    for (auto _ : state) bits |= DirectSweep();
    benchmark::DoNotOptimize(bits);
}
BENCHMARK(PeerDirectSweep);

void PeerDirectSweepWithPump(benchmark::State& state) {
    int bits = 0;
    for (auto _ : state) {
        SDL_PumpEvents();
        bits |= DirectSweep();
    }
    benchmark::DoNotOptimize(bits);
}
BENCHMARK(PeerDirectSweepWithPump);

// An engine with a window in the foreground and one controller, in a scratch
// directory (the engine writes its log where it starts).
bool StartEngine() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char directory[] = "/tmp/morvel-bench-input-XXXXXX";
    if (!mkdtemp(directory) || chdir(directory) != 0) return false;
    g_Directory = directory;
    setenv("MORVEL_LOCK_DIR", directory, 1);
    PlatformSetVirtualPadsOnly(true);
    if (PlatformAttachVirtualPad({.name = "Bench Pad"}) < 0) return false;
    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    if (InitializeEngine() != 0) return false;
    PlatformPushFocusForTest(GetEngineWindowHandle(), true);
    ProcessEngineMessages();
    g_Controller = SDL_GameControllerOpen(0);
    return g_Controller != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (!StartEngine()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    const int result =
        bench_ratio::Main(argc, argv,
                          {{"EngineGetPadInputState", "PeerDirectSweep"},
                           {"EngineGetPadInputStateEveryMillisecond", "PeerDirectSweepWithPump"}});
    SDL_GameControllerClose(g_Controller);
    ShutdownEngine();
    if (chdir("/") == 0) std::filesystem::remove_all(g_Directory);
    return result;
}
