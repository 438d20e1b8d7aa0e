// Opening and closing the one audio output. Every DirectSound object and
// buffer holds it; the SDL device closes when the last of them goes.
#include <SDL.h>

#include <atomic>

#include "platform/dsound/audio_mixer.h"

namespace morvel::platform::audio {
namespace {

std::mutex g_OutputMutex;
std::weak_ptr<Output> g_Output;
std::atomic<PlatformAudioOutputMode> g_Mode{PLATFORM_AUDIO_DEVICE};

constexpr int kWantedRate = 44100;
constexpr int kWantedPeriod = 1024;

void SDLCALL DeviceCallback(void* user, Uint8* stream, int length) {
    auto* output = static_cast<Output*>(user);
    std::lock_guard lock(output->mutex);
    output->MixLocked(reinterpret_cast<std::int16_t*>(stream), length / 4);
}

bool OpenDevice(Output& output) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = kWantedRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = kWantedPeriod;
    wanted.callback = DeviceCallback;
    wanted.userdata = &output;
    SDL_AudioSpec obtained{};
    // SDL converts to whatever the hardware takes; only the rate may change,
    // and the mixer resamples to it.
    SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    output.rate = obtained.freq;
    output.periodFrames = obtained.samples;
    output.device = device;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

}  // namespace

Output::~Output() {
    if (device) {
        // Closing waits for a running callback, which takes the mutex: never
        // close while holding it.
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

std::shared_ptr<Output> AcquireOutput() {
    std::lock_guard lock(g_OutputMutex);
    if (auto existing = g_Output.lock()) return existing;
    const PlatformAudioOutputMode mode = g_Mode;
    if (mode == PLATFORM_AUDIO_NO_DEVICE) return nullptr;
    auto output = std::make_shared<Output>();
    if (mode == PLATFORM_AUDIO_MANUAL) {
        output->manual = true;
    } else if (!OpenDevice(*output)) {
        return nullptr;
    }
    g_Output = output;
    return output;
}

std::shared_ptr<Output> CurrentOutput() {
    std::lock_guard lock(g_OutputMutex);
    return g_Output.lock();
}

PlatformAudioOutputMode OutputMode() { return g_Mode; }

}  // namespace morvel::platform::audio

using namespace morvel::platform::audio;

void PlatformSetAudioOutputModeForTest(PlatformAudioOutputMode mode) { g_Mode = mode; }

bool PlatformMixSoundForTest(std::int16_t* out, int frames) {
    std::shared_ptr<Output> output = CurrentOutput();
    if (!output) return false;
    std::lock_guard lock(output->mutex);
    output->MixLocked(out, frames);
    return true;
}

int PlatformAudioOutputRate() {
    std::shared_ptr<Output> output = CurrentOutput();
    return output ? output->rate : 0;
}
