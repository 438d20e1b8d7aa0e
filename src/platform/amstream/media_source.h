// One movie file opened through FFmpeg, for the multimedia streams: its
// primary video stream decoded frame by frame and written into surface
// memory in the surface's pixel format, its primary audio stream decoded
// ahead into 16-bit stereo at the audio output's rate.
//
// FFmpeg and the hundred-odd codec libraries it brings are mapped only when
// a program first opens a stream: the decoder lives in a module of its own
// (libmorvel_media.so) that Open loads on first use, so programs that never
// play a stream start without them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace morvel::platform {

// A surface's pixel layout: RGB by bit count and channel masks, or one of
// the packed YUV codes.
struct MediaPixelFormat {
    int bitsPerPixel = 32;
    std::uint32_t redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF;
    std::uint32_t fourCC = 0;  // YUY2 or UYVY; 0 for RGB
};

// The surface layouts the decoder writes.
enum class MediaOutputFormat { None, Yuy2, Uyvy, Bgr32, Rgb32, Bgr24, Rgb24, Rgb565, Rgb555 };

inline MediaOutputFormat MediaOutputFormatOf(const MediaPixelFormat& f) {
    if (f.fourCC != 0) {
        if (f.fourCC == 0x32595559u) return MediaOutputFormat::Yuy2;
        if (f.fourCC == 0x59565955u) return MediaOutputFormat::Uyvy;
        return MediaOutputFormat::None;
    }
    const auto masks = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return f.redMask == r && f.greenMask == g && f.blueMask == b;
    };
    switch (f.bitsPerPixel) {
    case 32:
        if (masks(0xFF0000, 0xFF00, 0xFF)) return MediaOutputFormat::Bgr32;
        if (masks(0xFF, 0xFF00, 0xFF0000)) return MediaOutputFormat::Rgb32;
        break;
    case 24:
        if (masks(0xFF0000, 0xFF00, 0xFF)) return MediaOutputFormat::Bgr24;
        if (masks(0xFF, 0xFF00, 0xFF0000)) return MediaOutputFormat::Rgb24;
        break;
    case 16:
        if (masks(0xF800, 0x07E0, 0x001F)) return MediaOutputFormat::Rgb565;
        if (masks(0x7C00, 0x03E0, 0x001F)) return MediaOutputFormat::Rgb555;
        break;
    default: break;
    }
    return MediaOutputFormat::None;
}

// Stream times are in 100-nanosecond units from the start of the file.
constexpr std::int64_t MEDIA_TIME_UNITS_PER_SECOND = 10000000;

class MediaSource {
public:
    // Null when FFmpeg cannot open the file as any container it knows, or
    // when the decoding module cannot be loaded.
    static std::unique_ptr<MediaSource> Open(const std::string& posixPath);
    // Open with the decoding module at `modulePath`: how Open behaves when
    // the module is missing or is not ours.
    static std::unique_ptr<MediaSource> OpenWithModule(const std::string& modulePath,
                                                       const std::string& posixPath);
    // Whether WriteFrame writes the format at all.
    static bool CanWrite(const MediaPixelFormat& format) {
        return MediaOutputFormatOf(format) != MediaOutputFormat::None;
    }

    virtual ~MediaSource() = default;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    virtual bool HasVideo() const = 0;
    virtual bool HasAudio() const = 0;
    // The video's picture size; 0 x 0 without a video stream. A video
    // larger than the picture limit (SetMediaPictureLimit) is not decoded
    // (HasVideo is false), but its size is told here.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual std::int64_t Duration() const = 0;  // 0 when unknown

    // Decodes on to the next video frame at or after the last seek's target;
    // false at the end of the stream (or without video). `time` receives the
    // frame's presentation time.
    virtual bool NextVideoFrame(std::int64_t* time) = 0;
    // The current frame into surface memory of the format, scaled to width x
    // height. False without a frame or for a format it cannot write.
    virtual bool WriteFrame(std::uint8_t* pixels, int pitch, int width, int height,
                            const MediaPixelFormat& format) = 0;

    // Decoded audio goes to the sink as interleaved 16-bit stereo at `rate`.
    using AudioSink = std::function<void(const std::int16_t* samples, int frames)>;
    virtual void SetAudioSink(AudioSink sink, int rate) = 0;
    // Reads on until `frames` of audio have gone to the sink since the call,
    // or the file ends; video packets met on the way wait for the video
    // decoder.
    virtual void DecodeAudioAhead(int frames) = 0;

    // Back to `time`: the next frame delivered is the first at or after it.
    virtual bool Seek(std::int64_t time) = 0;

protected:
    MediaSource() = default;
};

// The largest picture, in pixels, whose video the streams opened from now on
// decode; no limit of its own (INT_MAX) until set. FFmpeg allocates nothing
// for a larger picture, not even while it looks into the file for its
// streams' parameters.
void SetMediaPictureLimit(std::int64_t pixels);

// The decoding module's one entry point, looked up by this name: opens the
// file under the picture limit, or returns null. The caller owns what it
// returns.
using MediaModuleOpen = MediaSource* (*)(const char* posixPath, std::int64_t pictureLimit);
inline constexpr const char* MEDIA_MODULE_OPEN = "MorvelMediaOpen";
inline constexpr const char* MEDIA_MODULE_FILE = "libmorvel_media.so";

}  // namespace morvel::platform
