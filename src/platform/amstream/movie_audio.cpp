/*
 * Decoded sound waits in a queue of interleaved 16-bit stereo samples and is moved from there into
 * a ring that one looping voice of the shared output plays. Queue appends and then pumps, and
 * Pump, FramesAhead and Clear each take the output's mutex before touching the ring. Every pump
 * first clears the frames the voice has passed since the last look, then copies as many waiting
 * frames as fit after the write position. ahead_, writeAt_ and lastPlayed_ together track how much
 * unplayed sound lies in the ring and where the next frame goes.
 */
#include "platform/amstream/movie_audio.h"

#include <algorithm>
#include <cstring>

namespace morvel::platform {
namespace {

// The ring holds four seconds at the output's rate: at 44,100 frames a second that is 176,400
// frames, or 705,600 bytes.
constexpr int kRingSeconds = 4;
// Two channels of two-byte samples make one four-byte frame.
constexpr int kFrameBytes = 4;
// Sound decoded far ahead of the pictures waits here; beyond this much the
// oldest is dropped rather than kept without bound.
constexpr std::size_t kMostWaitingSeconds = 30;

}  // namespace

// Returns null when no output is acquired or its rate is not positive; the ring starts zeroed and
// the voice starts registered but not playing, so nothing is heard until Run(true).
std::unique_ptr<MovieAudioVoice> MovieAudioVoice::Create() {
    std::shared_ptr<audio::Output> output = audio::AcquireOutput();
    if (!output || output->rate <= 0) return nullptr;
    std::unique_ptr<MovieAudioVoice> v(new MovieAudioVoice);
    v->output_ = std::move(output);
    v->ringFrames_ = static_cast<std::uint32_t>(v->output_->rate * kRingSeconds);
    v->ring_ = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(v->ringFrames_) * kFrameBytes, 0);
    audio::Voice& voice = v->voice_;
    voice.data = v->ring_;
    voice.channels = 2;
    voice.bytesPerSample = 2;
    voice.blockAlign = kFrameBytes;
    voice.rate = static_cast<DWORD>(v->output_->rate);
    voice.frames = v->ringFrames_;
    voice.step = audio::StepFor(voice.rate, v->output_->rate);
    voice.looping = true;
    voice.playing = false;
    // The voice is registered by address; the destructor unregisters that same address, and
    // copying is deleted so the address stays put.
    v->output_->Register(&voice);
    return v;
}

MovieAudioVoice::~MovieAudioVoice() { output_->Unregister(&voice_); }

void MovieAudioVoice::TakePlayedLocked() {
    // The upper 32 bits of the voice's position are taken as the ring frame it has reached.
    const auto now = static_cast<std::uint32_t>(voice_.position >> 32);
    // Frames played since the last look, counted round the ring: with 176,400 frames, lastPlayed_
    // 176,000 and now 300, played is (300 + 176,400 - 176,000) % 176,400 = 700.
    const std::uint32_t played = (now + ringFrames_ - lastPlayed_) % ringFrames_;
    // Clear what was played, so it is never heard again.
    for (std::uint32_t done = 0; done < played;) {
        const std::uint32_t at = (lastPlayed_ + done) % ringFrames_;
        // Each run stops at the ring's end, so a stretch that wraps is cleared in two pieces.
        const std::uint32_t run = std::min(played - done, ringFrames_ - at);
        std::memset(ring_->data() + static_cast<std::size_t>(at) * kFrameBytes, 0,
                    static_cast<std::size_t>(run) * kFrameBytes);
        done += run;
    }
    lastPlayed_ = now;
    // ahead_ goes negative when the voice has played more frames than were written.
    ahead_ -= played;
    if (ahead_ < 0) {
        // The voice ran past the sound written: carry on from where it is.
        ahead_ = 0;
        writeAt_ = now;
    }
}

void MovieAudioVoice::WriteLocked() {
    // One frame stays free, so a full ring is never taken for an empty one.
    const std::int64_t room = static_cast<std::int64_t>(ringFrames_) - 1 - ahead_;
    // Two samples make one frame, so the waiting frame count is half the sample count.
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(room, waiting_.size() / 2));
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t run = std::min(count - done, ringFrames_ - writeAt_);
        std::memcpy(ring_->data() + static_cast<std::size_t>(writeAt_) * kFrameBytes,
                    waiting_.data() + 2 * done, static_cast<std::size_t>(run) * kFrameBytes);
        writeAt_ = (writeAt_ + run) % ringFrames_;
        done += run;
    }
    // Only the frames written leave the queue; the rest wait for a later pump.
    waiting_.erase(waiting_.begin(), waiting_.begin() + 2 * static_cast<std::ptrdiff_t>(count));
    ahead_ += count;
}

void MovieAudioVoice::Queue(const std::int16_t* samples, int frames) {
    // samples must hold 2 * frames values; a count of zero or less is ignored.
    if (frames <= 0) return;
    waiting_.insert(waiting_.end(), samples, samples + 2 * static_cast<std::size_t>(frames));
    // The limit is in samples: thirty seconds at 44,100 is 2,646,000. Anything beyond it is cut
    // from the front of the queue, which holds the oldest sound.
    const std::size_t most = kMostWaitingSeconds * static_cast<std::size_t>(output_->rate) * 2;
    if (waiting_.size() > most)
        waiting_.erase(waiting_.begin(), waiting_.end() - static_cast<std::ptrdiff_t>(most));
    Pump();
}

void MovieAudioVoice::Pump() {
    std::lock_guard lock(output_->mutex);
    TakePlayedLocked();
    WriteLocked();
}

std::int64_t MovieAudioVoice::FramesAhead() {
    std::lock_guard lock(output_->mutex);
    TakePlayedLocked();
    // Played frames are taken off first, so the count does not include sound already heard.
    return ahead_ + static_cast<std::int64_t>(waiting_.size() / 2);
}

void MovieAudioVoice::Run(bool running) {
    std::lock_guard lock(output_->mutex);
    voice_.playing = running;
}

void MovieAudioVoice::Clear() {
    std::lock_guard lock(output_->mutex);
    std::fill(ring_->begin(), ring_->end(), 0);
    waiting_.clear();
    // Writing starts again at the play position itself, so the next queued sound is heard at once.
    lastPlayed_ = static_cast<std::uint32_t>(voice_.position >> 32);
    writeAt_ = lastPlayed_;
    ahead_ = 0;
}

}  // namespace morvel::platform
