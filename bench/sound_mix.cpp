// Mixing 32 playing voices into one second of 44,100 Hz stereo output, the
// mixer against SDL_mixer mixing the same 32 chunks at the same volume.
//
// SDL_mixer mixes inside its audio callback; to time that callback without a
// sound card or real time, this program stands in for SDL_OpenAudioDevice:
// the mixer library's call lands here, its callback is kept, and the
// benchmark calls it directly, period by period, as the device would.
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/kernel/objbase.h"
#include "platform/window/winuser.h"
#include "ratio_report.h"
#include "sound/sound_test_util.h"

namespace {

constexpr int kRate = 44100;
constexpr int kVoices = 32;
constexpr int kPeriod = 1024;

SDL_AudioCallback g_MixerCallback = nullptr;
void* g_MixerUserdata = nullptr;

std::vector<sound_test::Samples> Voices() {
    std::vector<sound_test::Samples> voices;
    for (int v = 0; v < kVoices; ++v) voices.push_back(sound_test::Sine(kRate, 2, 200 + 37 * v, kRate, 3000));
    return voices;
}

void EngineMix(benchmark::State& state) {
    PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);
    CoInitialize(nullptr);
    IDirectSound* ds = nullptr;
    CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                     reinterpret_cast<void**>(&ds));
    ds->Initialize(nullptr);
    ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
    std::vector<IDirectSoundBuffer*> buffers;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    for (const sound_test::Samples& voice : Voices()) {
        DSBUFFERDESC description{};
        description.dwSize = sizeof description;
        description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC;
        description.dwBufferBytes = static_cast<DWORD>(voice.size() * 2);
        description.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        ds->CreateSoundBuffer(&description, &buffer, nullptr);
        void *p1, *p2;
        DWORD n1, n2;
        buffer->Lock(0, description.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
        std::memcpy(p1, voice.data(), n1);
        buffer->Unlock(p1, n1, p2, n2);
        buffer->SetVolume(-602);  // half the amplitude, as SDL_mixer's volume 64
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(buffer);
    }
    std::vector<std::int16_t> out(kPeriod * 2);
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += kPeriod) PlatformMixSoundForTest(out.data(), kPeriod);
        benchmark::DoNotOptimize(out.data());
    }
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    ds->Release();
    CoUninitialize();
}

void SdlMixerMix(benchmark::State& state) {
    if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kPeriod) != 0 || !g_MixerCallback) {
        state.SkipWithError("SDL_mixer did not open");
        return;
    }
    Mix_AllocateChannels(kVoices);
    std::vector<sound_test::Samples> voices = Voices();
    std::vector<Mix_Chunk*> chunks;
    for (int v = 0; v < kVoices; ++v) {
        Mix_Chunk* chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(voices[v].data()),
                                             static_cast<Uint32>(voices[v].size() * 2));
        chunks.push_back(chunk);
        Mix_Volume(v, MIX_MAX_VOLUME / 2);
        Mix_PlayChannel(v, chunk, -1);
    }
    std::vector<Uint8> out(kPeriod * 4);
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += kPeriod)
            g_MixerCallback(g_MixerUserdata, out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    Mix_HaltChannel(-1);
    for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
}

BENCHMARK(EngineMix)->Unit(benchmark::kMillisecond);
BENCHMARK(SdlMixerMix)->Unit(benchmark::kMillisecond);

}  // namespace

// The mixer library's device: no device at all, only its callback kept.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int, const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int) {
    g_MixerCallback = desired->callback;
    g_MixerUserdata = desired->userdata;
    if (obtained) {
        *obtained = *desired;
        obtained->size = static_cast<Uint32>(desired->samples) * 4;
    }
    return 77;
}
extern "C" void SDL_PauseAudioDevice(SDL_AudioDeviceID, int) {}
extern "C" void SDL_LockAudioDevice(SDL_AudioDeviceID) {}
extern "C" void SDL_UnlockAudioDevice(SDL_AudioDeviceID) {}
extern "C" void SDL_CloseAudioDevice(SDL_AudioDeviceID) {}

int main(int argc, char** argv) { return bench_ratio::Main(argc, argv, {{"EngineMix", "SdlMixerMix"}}); }
