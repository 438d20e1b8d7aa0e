// The one audio output behind every DirectSound object: an SDL audio device
// (or, for tests, none, mixed on demand) and the voices it mixes. Each
// secondary buffer owns one voice; the device callback mixes every playing
// voice under the output's mutex, resampling each to the output rate with
// linear interpolation and saturating the sum to 16 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/dsound.h"

namespace morvel::platform::audio {

// What the mixer reads and moves of one buffer. Every field is guarded by the
// output's mutex once the voice is registered.
struct Voice {
    std::shared_ptr<std::vector<std::uint8_t>> data;  // shared with duplicates
    int channels = 2;
    int bytesPerSample = 2;
    int blockAlign = 4;
    DWORD rate = 44100;
    DWORD frames = 0;            // whole frames in the data
    std::uint64_t position = 0;  // frame << 32 | fraction of a frame
    std::uint64_t step = 0;      // source frames per output frame, 32.32
    std::int32_t gain = 65536;   // 16.16; 0 is silence
    bool playing = false;
    bool looping = false;
};

class Output {
public:
    ~Output();
    // Mixes `frames` stereo frames into `out` (null discards them), moving
    // every playing voice on. The caller holds `mutex`.
    void MixLocked(std::int16_t* out, int frames);
    void Register(Voice* voice);
    void Unregister(Voice* voice);
    // Source frames one device period consumes: how far the write cursor
    // leads the play cursor.
    DWORD LeadFrames(const Voice& voice) const;

    std::mutex mutex;
    int rate = 44100;
    int periodFrames = 1024;
    bool manual = false;
    std::uint32_t device = 0;  // SDL device id, 0 for none

private:
    std::vector<Voice*> voices_;
    std::vector<std::int32_t> accumulator_;
};

// The open output, opening it on first use in the mode tests chose; null
// when no output can be opened.
std::shared_ptr<Output> AcquireOutput();
// The open output if there is one, without opening it.
std::shared_ptr<Output> CurrentOutput();
PlatformAudioOutputMode OutputMode();

// The step for a source rate on this output.
std::uint64_t StepFor(DWORD sourceRate, int outputRate);
// Hundredths of a decibel as a 16.16 amplitude factor; -10,000 gives 0.
std::int32_t GainForVolume(LONG volume);

}  // namespace morvel::platform::audio
