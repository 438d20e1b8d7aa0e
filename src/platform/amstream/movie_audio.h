// A multimedia stream's sound: one looping voice of the shared audio output
// over a ring of 16-bit stereo frames at the output's rate. The stream
// writes decoded sound ahead of the play position; what has been played is
// cleared behind it, so a stream that falls behind plays silence rather than
// old sound.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsound/audio_mixer.h"

namespace morvel::platform {

class MovieAudioVoice {
public:
    // Null when no audio output can be opened (the movie plays silently).
    static std::unique_ptr<MovieAudioVoice> Create();
    ~MovieAudioVoice();
    MovieAudioVoice(const MovieAudioVoice&) = delete;
    MovieAudioVoice& operator=(const MovieAudioVoice&) = delete;

    int Rate() const { return output_->rate; }
    // Appends frames after everything queued; what does not fit the ring yet
    // waits for Pump.
    void Queue(const std::int16_t* samples, int frames);
    // Takes note of what was played and moves waiting frames into the ring.
    void Pump();
    // Frames written or waiting, not yet played.
    std::int64_t FramesAhead();
    void Run(bool running);
    // Drops everything written and waiting (a seek).
    void Clear();

private:
    MovieAudioVoice() = default;
    void TakePlayedLocked();
    void WriteLocked();

    std::shared_ptr<audio::Output> output_;
    audio::Voice voice_;
    std::shared_ptr<std::vector<std::uint8_t>> ring_;
    std::uint32_t ringFrames_ = 0;
    std::uint32_t lastPlayed_ = 0;  // the voice's frame at the last look
    std::uint32_t writeAt_ = 0;     // ring frame the next write goes to
    std::int64_t ahead_ = 0;        // frames written and not yet played
    std::vector<std::int16_t> waiting_;
};

}  // namespace morvel::platform
