// The mixing loops. A voice at the output's own rate is added frame for
// frame; any other rate steps through the source in 32.32 fixed point and
// interpolates linearly between neighbouring frames (the frame after the last
// is the first one of a looping voice, so a loop joins without a click).
#include "platform/dsound/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvel::platform::audio {
namespace {

constexpr std::uint64_t kOne = std::uint64_t{1} << 32;

// One channel's sample as a signed 16-bit value; 8-bit data is unsigned.
template <int Bytes>
inline std::int32_t Sample(const std::uint8_t* at) {
    if constexpr (Bytes == 1) {
        return (static_cast<std::int32_t>(*at) - 128) * 256;
    } else {
        std::int16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
}

template <int Bytes, int Channels>
inline void Frame(const std::uint8_t* data, DWORD frame, std::int32_t* left, std::int32_t* right) {
    const std::uint8_t* at = data + static_cast<std::size_t>(frame) * (Bytes * Channels);
    *left = Sample<Bytes>(at);
    *right = Channels == 2 ? Sample<Bytes>(at + Bytes) : *left;
}

inline std::int32_t Scale(std::int32_t sample, std::int32_t gain) { return (sample * gain) >> 16; }

// Ends a voice that ran off its data: a looping voice starts over, any other
// one stops with its cursor back at the start.
inline bool Wrap(Voice& voice) {
    const std::uint64_t end = static_cast<std::uint64_t>(voice.frames) << 32;
    if (voice.position < end) return true;
    if (voice.looping) {
        voice.position %= end;
        return true;
    }
    voice.playing = false;
    voice.position = 0;
    return false;
}

// Same rate: runs of whole frames up to the end of the data.
template <int Bytes, int Channels>
void MixDirect(Voice& voice, std::int32_t* acc, int frames) {
    const std::uint8_t* data = voice.data->data();
    const std::int32_t gain = voice.gain;
    int done = 0;
    while (done < frames) {
        const DWORD frame = static_cast<DWORD>(voice.position >> 32);
        const int run = static_cast<int>(std::min<std::uint64_t>(voice.frames - frame, frames - done));
        std::int32_t* to = acc + 2 * done;
        for (int i = 0; i < run; ++i) {
            std::int32_t left, right;
            Frame<Bytes, Channels>(data, frame + i, &left, &right);
            to[2 * i] += Scale(left, gain);
            to[2 * i + 1] += Scale(right, gain);
        }
        done += run;
        voice.position += static_cast<std::uint64_t>(run) << 32;
        if (!Wrap(voice)) return;
    }
}

template <int Bytes, int Channels>
void MixResampled(Voice& voice, std::int32_t* acc, int frames) {
    const std::uint8_t* data = voice.data->data();
    const std::int32_t gain = voice.gain;
    for (int i = 0; i < frames; ++i) {
        const DWORD frame = static_cast<DWORD>(voice.position >> 32);
        const std::int32_t fraction = static_cast<std::int32_t>((voice.position >> 17) & 0x7FFF);
        DWORD next = frame + 1;
        if (next >= voice.frames) next = voice.looping ? 0 : frame;
        std::int32_t l0, r0, l1, r1;
        Frame<Bytes, Channels>(data, frame, &l0, &r0);
        Frame<Bytes, Channels>(data, next, &l1, &r1);
        acc[2 * i] += Scale(l0 + (((l1 - l0) * fraction) >> 15), gain);
        acc[2 * i + 1] += Scale(r0 + (((r1 - r0) * fraction) >> 15), gain);
        voice.position += voice.step;
        if (!Wrap(voice)) return;
    }
}

template <int Bytes, int Channels>
void MixVoiceAs(Voice& voice, std::int32_t* acc, int frames) {
    if (voice.step == kOne)
        MixDirect<Bytes, Channels>(voice, acc, frames);
    else
        MixResampled<Bytes, Channels>(voice, acc, frames);
}

void MixVoice(Voice& voice, std::int32_t* acc, int frames) {
    if (voice.frames == 0 || !voice.data) {
        voice.playing = false;
        return;
    }
    if (voice.gain == 0) {
        // Silent voices still move on, as they would audibly.
        for (int left = frames; left > 0 && voice.playing;) {
            const std::uint64_t end = static_cast<std::uint64_t>(voice.frames) << 32;
            const std::uint64_t room = (end - voice.position + voice.step - 1) / voice.step;
            const int run = static_cast<int>(std::min<std::uint64_t>(room, left));
            voice.position += voice.step * run;
            left -= run;
            Wrap(voice);
        }
        return;
    }
    const bool stereo = voice.channels == 2;
    if (voice.bytesPerSample == 1)
        stereo ? MixVoiceAs<1, 2>(voice, acc, frames) : MixVoiceAs<1, 1>(voice, acc, frames);
    else
        stereo ? MixVoiceAs<2, 2>(voice, acc, frames) : MixVoiceAs<2, 1>(voice, acc, frames);
}

}  // namespace

std::uint64_t StepFor(DWORD sourceRate, int outputRate) {
    if (outputRate <= 0) return kOne;
    const auto out = static_cast<std::uint64_t>(outputRate);
    return ((static_cast<std::uint64_t>(sourceRate) << 32) + out / 2) / out;
}

std::int32_t GainForVolume(LONG volume) {
    if (volume <= DSBVOLUME_MIN) return 0;
    if (volume >= DSBVOLUME_MAX) return 65536;
    return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

void Output::MixLocked(std::int16_t* out, int frames) {
    if (frames <= 0) return;
    accumulator_.assign(static_cast<std::size_t>(frames) * 2, 0);
    for (Voice* voice : voices_)
        if (voice->playing) MixVoice(*voice, accumulator_.data(), frames);
    if (!out) return;
    for (std::size_t i = 0; i < accumulator_.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(accumulator_[i], -32768, 32767));
}

void Output::Register(Voice* voice) {
    std::lock_guard lock(mutex);
    voices_.push_back(voice);
}

void Output::Unregister(Voice* voice) {
    std::lock_guard lock(mutex);
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

DWORD Output::LeadFrames(const Voice& voice) const {
    const std::uint64_t lead = (static_cast<std::uint64_t>(periodFrames) * voice.step + kOne - 1) >> 32;
    return static_cast<DWORD>(std::min<std::uint64_t>(lead, voice.frames > 0 ? voice.frames - 1 : 0));
}

}  // namespace morvel::platform::audio
