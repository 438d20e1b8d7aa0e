// One movie file opened through FFmpeg, for the multimedia streams: its
// primary video stream decoded frame by frame and written into surface
// memory in the surface's pixel format, its primary audio stream decoded
// ahead into 16-bit stereo at the audio output's rate.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace morvel::platform {

// A surface's pixel layout: RGB by bit count and channel masks, or one of
// the packed YUV codes.
struct MediaPixelFormat {
    int bitsPerPixel = 32;
    std::uint32_t redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF;
    std::uint32_t fourCC = 0;  // YUY2 or UYVY; 0 for RGB
};

// Stream times are in 100-nanosecond units from the start of the file.
constexpr std::int64_t MEDIA_TIME_UNITS_PER_SECOND = 10000000;

class MediaSource {
public:
    // Null when FFmpeg cannot open the file as any container it knows.
    static std::unique_ptr<MediaSource> Open(const std::string& posixPath);
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    bool HasVideo() const { return video_ != nullptr; }
    bool HasAudio() const { return audio_ != nullptr; }
    // The video's picture size; 0 x 0 without a video stream.
    int Width() const;
    int Height() const;
    std::int64_t Duration() const;  // 0 when unknown

    // Decodes on to the next video frame at or after the last seek's target;
    // false at the end of the stream (or without video). `time` receives the
    // frame's presentation time.
    bool NextVideoFrame(std::int64_t* time);
    // The current frame into surface memory of the format, scaled to width x
    // height. False without a frame or for a format it cannot write.
    bool WriteFrame(std::uint8_t* pixels, int pitch, int width, int height, const MediaPixelFormat& format);
    // Whether WriteFrame writes the format at all.
    static bool CanWrite(const MediaPixelFormat& format);

    // Decoded audio goes to the sink as interleaved 16-bit stereo at `rate`.
    using AudioSink = std::function<void(const std::int16_t* samples, int frames)>;
    void SetAudioSink(AudioSink sink, int rate);
    // Reads on until `frames` of audio have gone to the sink since the call,
    // or the file ends; video packets met on the way wait for the video
    // decoder.
    void DecodeAudioAhead(int frames);

    // Back to `time`: the next frame delivered is the first at or after it.
    bool Seek(std::int64_t time);

private:
    MediaSource() = default;
    bool ReadPacket();  // false at the end of the input
    bool SeekFile(std::int64_t time);
    bool FinishSeek(std::int64_t time);
    void DecodeAudioPacket(const AVPacket* packet);
    std::int64_t StreamTime(int index, std::int64_t stamp) const;
    std::int64_t FrameTime(const AVFrame* frame) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1, audioIndex_ = -1;
    AVFrame* frame_ = nullptr;  // the current video frame
    AVFrame* audioFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::deque<AVPacket*> videoPackets_;  // read ahead while decoding audio
    bool haveFrame_ = false;
    bool pendingFrame_ = false;  // frame_ waits to be delivered again
    bool inputEnded_ = false;
    bool videoFlushed_ = false;
    std::int64_t skipBefore_ = 0;  // frames before a seek's target are passed over
    std::int64_t audioSkipBefore_ = 0;
    std::int64_t nextTime_ = 0;  // for frames without a timestamp
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    int resamplerFormat_ = -1, resamplerRate_ = 0;  // what the resampler was made for
    AVChannelLayout resamplerLayout_{};
    AudioSink sink_;
    int sinkRate_ = 0;
    std::int64_t audioSent_ = 0;
    std::vector<std::int16_t> audioOut_;
    bool probing_ = false;
    std::vector<std::int16_t> probeSound_;
};

}  // namespace morvel::platform
