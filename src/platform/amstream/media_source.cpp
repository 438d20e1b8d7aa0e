#include "platform/amstream/media_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/amstream/scaler_rows.h"

namespace morvel::platform {

// The decoder behind MediaSource, built into the decoding module with FFmpeg.
class FfmpegMediaSource final : public MediaSource {
public:
    static FfmpegMediaSource* Open(const std::string& posixPath, std::int64_t pictureLimit);
    ~FfmpegMediaSource() override;

    bool HasVideo() const override { return video_ != nullptr; }
    bool HasAudio() const override { return audio_ != nullptr; }
    int Width() const override;
    int Height() const override;
    std::int64_t Duration() const override;
    bool NextVideoFrame(std::int64_t* time) override;
    bool WriteFrame(std::uint8_t* pixels, int pitch, int width, int height,
                    const MediaPixelFormat& format) override;
    void SetAudioSink(AudioSink sink, int rate) override;
    void DecodeAudioAhead(int frames) override;
    bool Seek(std::int64_t time) override;

private:
    FfmpegMediaSource() = default;
    bool ReadPacket();  // false at the end of the input
    bool SeekFile(std::int64_t time);
    bool FinishSeek(std::int64_t time);
    bool PrepareScaled(AVPixelFormat target, int width, int height);
    void DecodeAudioPacket(const AVPacket* packet);
    std::int64_t StreamTime(int index, std::int64_t stamp) const;
    std::int64_t FrameTime(const AVFrame* frame) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoIndex_ = -1, audioIndex_ = -1;
    // The size of a video beyond the picture limit, which is not decoded.
    int refusedWidth_ = 0, refusedHeight_ = 0;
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
    // What the scaler writes when the surface cannot take its writes, laid
    // out as its vector loops need, copied row by row into the surface.
    std::uint8_t* scaled_[4] = {};
    int scaledStrides_[4] = {};
    AVPixelFormat scaledFormat_ = AV_PIX_FMT_NONE;
    int scaledWidth_ = 0, scaledHeight_ = 0;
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

namespace {

// Pictures larger than this are not taken for video: their frames would not
// fit the surfaces the engine makes.
constexpr int kLargestSide = 16384;
// Video packets kept while reading ahead for sound; beyond this the sound
// waits for the pictures to catch up.
constexpr std::size_t kVideoPacketsAhead = 600;
constexpr AVRational kMediaTimeBase = {1, static_cast<int>(MEDIA_TIME_UNITS_PER_SECOND)};

void QuietLibraries() {
    static std::once_flag once;
    // FFmpeg reports every oddity of a file on standard error; the engine
    // reports failures itself.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVCodecContext* OpenDecoder(AVFormatContext* format, int index, std::int64_t maxPixels) {
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    // One decoding thread: the stream player decodes on the caller's thread
    // and delivers frames in order.
    context->thread_count = 1;
    context->max_pixels = maxPixels;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

AVPixelFormat OutputPixelFormat(const MediaPixelFormat& f) {
    switch (MediaOutputFormatOf(f)) {
    case MediaOutputFormat::Yuy2: return AV_PIX_FMT_YUYV422;
    case MediaOutputFormat::Uyvy: return AV_PIX_FMT_UYVY422;
    case MediaOutputFormat::Bgr32: return AV_PIX_FMT_BGR0;
    case MediaOutputFormat::Rgb32: return AV_PIX_FMT_RGB0;
    case MediaOutputFormat::Bgr24: return AV_PIX_FMT_BGR24;
    case MediaOutputFormat::Rgb24: return AV_PIX_FMT_RGB24;
    case MediaOutputFormat::Rgb565: return AV_PIX_FMT_RGB565LE;
    case MediaOutputFormat::Rgb555: return AV_PIX_FMT_RGB555LE;
    case MediaOutputFormat::None: break;
    }
    return AV_PIX_FMT_NONE;
}

// The scaler's group width was measured on libswscale 6 in every vector
// form it has; another version may write wider groups, and then every frame
// goes through rows of the player's own.
bool ScalerIsTheMeasuredOne() {
    static const bool measured = AV_VERSION_MAJOR(swscale_version()) == 6;
    return measured;
}

}  // namespace

FfmpegMediaSource* FfmpegMediaSource::Open(const std::string& posixPath, std::int64_t pictureLimit) {
    QuietLibraries();
    // FFmpeg holds some buffers of its own to the same limit, the largest
    // about 52,000 pixels whatever the picture's size: what it is told is
    // never below 65,536 pixels.
    const std::int64_t decoderLimit = std::max<std::int64_t>(pictureLimit, 1 << 16);
    std::unique_ptr<FfmpegMediaSource> s(new FfmpegMediaSource);
    if (avformat_open_input(&s->format_, posixPath.c_str(), nullptr, nullptr) < 0) return nullptr;
    // The decoders that look into the file for the streams' parameters work
    // under the picture limit too.
    std::vector<AVDictionary*> probeOptions(s->format_->nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) av_dict_set_int(&options, "max_pixels", decoderLimit, 0);
    const int probed =
        avformat_find_stream_info(s->format_, probeOptions.empty() ? nullptr : probeOptions.data());
    for (AVDictionary*& options : probeOptions) av_dict_free(&options);
    if (probed < 0) return nullptr;
    s->frame_ = av_frame_alloc();
    s->audioFrame_ = av_frame_alloc();
    s->packet_ = av_packet_alloc();
    if (!s->frame_ || !s->audioFrame_ || !s->packet_) return nullptr;

    const int video = av_find_best_stream(s->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* declared = video >= 0 ? s->format_->streams[video]->codecpar : nullptr;
    if (declared && static_cast<std::int64_t>(declared->width) * declared->height > pictureLimit) {
        // Not decoded; its size tells the caller why.
        s->refusedWidth_ = declared->width;
        s->refusedHeight_ = declared->height;
    } else if (video >= 0) {
        s->video_ = OpenDecoder(s->format_, video, decoderLimit);
        if (s->video_ && (s->video_->width <= 0 || s->video_->height <= 0 ||
                          s->video_->width > kLargestSide || s->video_->height > kLargestSide))
            avcodec_free_context(&s->video_);
        if (s->video_) s->videoIndex_ = video;
    }
    const int audio = av_find_best_stream(s->format_, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (audio >= 0) {
        s->audio_ = OpenDecoder(s->format_, audio, decoderLimit);
        if (s->audio_ && (s->audio_->sample_rate <= 0 || s->audio_->ch_layout.nb_channels <= 0))
            avcodec_free_context(&s->audio_);
        if (s->audio_) s->audioIndex_ = audio;
    }
    return s.release();
}

FfmpegMediaSource::~FfmpegMediaSource() {
    av_channel_layout_uninit(&resamplerLayout_);
    for (AVPacket* p : videoPackets_) av_packet_free(&p);
    sws_freeContext(scaler_);
    av_freep(&scaled_[0]);
    swr_free(&resampler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    av_frame_free(&audioFrame_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
}

int FfmpegMediaSource::Width() const { return video_ ? video_->width : refusedWidth_; }
int FfmpegMediaSource::Height() const { return video_ ? video_->height : refusedHeight_; }

std::int64_t FfmpegMediaSource::Duration() const {
    if (!format_ || format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return 0;
    return av_rescale_q(format_->duration, AV_TIME_BASE_Q, kMediaTimeBase);
}

std::int64_t FfmpegMediaSource::StreamTime(int index, std::int64_t stamp) const {
    // Times count from the start of the file, shared by picture and sound.
    const std::int64_t start = format_->start_time == AV_NOPTS_VALUE
                                   ? 0
                                   : av_rescale_q(format_->start_time, AV_TIME_BASE_Q, kMediaTimeBase);
    return av_rescale_q(stamp, format_->streams[index]->time_base, kMediaTimeBase) - start;
}

std::int64_t FfmpegMediaSource::FrameTime(const AVFrame* frame) const {
    const std::int64_t stamp = frame->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) return nextTime_;
    return std::max<std::int64_t>(0, StreamTime(videoIndex_, stamp));
}

bool FfmpegMediaSource::ReadPacket() {
    if (inputEnded_) return false;
    if (av_read_frame(format_, packet_) < 0) {
        inputEnded_ = true;
        // What the decoders still hold comes out now.
        if (audio_) DecodeAudioPacket(nullptr);
        return false;
    }
    if (packet_->stream_index == videoIndex_ && video_) {
        AVPacket* kept = av_packet_alloc();
        if (kept) {
            av_packet_move_ref(kept, packet_);
            videoPackets_.push_back(kept);
        }
    } else if (packet_->stream_index == audioIndex_ && audio_) {
        DecodeAudioPacket(packet_);
    }
    av_packet_unref(packet_);
    return true;
}

bool FfmpegMediaSource::NextVideoFrame(std::int64_t* time) {
    if (!video_) return false;
    const AVStream* stream = format_->streams[videoIndex_];
    const AVRational rate = av_guess_frame_rate(format_, const_cast<AVStream*>(stream), nullptr);
    const std::int64_t frameLength = rate.num > 0 && rate.den > 0
                                         ? av_rescale_q(1, av_inv_q(rate), kMediaTimeBase)
                                         : MEDIA_TIME_UNITS_PER_SECOND / 25;
    for (;;) {
        // The first picture after a seek was decoded by the seek itself.
        const int got = pendingFrame_ ? 0 : avcodec_receive_frame(video_, frame_);
        pendingFrame_ = false;
        if (got == 0) {
            const std::int64_t t = FrameTime(frame_);
            nextTime_ = t + frameLength;
            // After a seek, frames before the target are decoded and passed over.
            if (t + frameLength / 2 < skipBefore_) continue;
            skipBefore_ = 0;
            haveFrame_ = true;
            *time = t;
            return true;
        }
        if (got != AVERROR(EAGAIN)) return false;  // the end, or a decoder that cannot go on
        while (videoPackets_.empty() && ReadPacket()) {}
        if (!videoPackets_.empty()) {
            AVPacket* p = videoPackets_.front();
            const int sent = avcodec_send_packet(video_, p);
            if (sent == AVERROR(EAGAIN)) continue;
            videoPackets_.pop_front();
            av_packet_free(&p);
        } else if (!videoFlushed_) {
            videoFlushed_ = true;
            avcodec_send_packet(video_, nullptr);
        } else {
            return false;
        }
    }
}

// The scaler's vector loops write whole groups of pixels: with a row as
// short as the surface's, the last columns of a partial group go missing,
// and with a longer one a group runs past the row end (past the surface, in
// its last row). Where the surface cannot take its writes
// (ScalerWritesStraightInto), it writes into rows with room for whole groups
// and more, aligned as its loops want them, and the surface receives only
// its rows.
bool FfmpegMediaSource::PrepareScaled(AVPixelFormat target, int width, int height) {
    if (scaled_[0] && target == scaledFormat_ && width == scaledWidth_ && height == scaledHeight_)
        return true;
    av_freep(&scaled_[0]);
    constexpr int kGroupSlack = 32;  // pixels beyond the width rounded up to a group
    if (av_image_alloc(scaled_, scaledStrides_, FFALIGN(width, kGroupSlack) + kGroupSlack, height + 2, target,
                       64) < 0) {
        scaled_[0] = nullptr;
        return false;
    }
    scaledFormat_ = target;
    scaledWidth_ = width;
    scaledHeight_ = height;
    return true;
}

bool FfmpegMediaSource::WriteFrame(std::uint8_t* pixels, int pitch, int width, int height,
                                   const MediaPixelFormat& format) {
    if (!haveFrame_ || !pixels || width <= 0 || height <= 0) return false;
    const AVPixelFormat target = OutputPixelFormat(format);
    if (target == AV_PIX_FMT_NONE) return false;
    // A packed 4:2:2 row of an odd width ends in a whole pixel pair.
    const int rowBytes = av_image_get_linesize(target, width, 0);
    if (rowBytes <= 0 || pitch < rowBytes) return false;
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                   static_cast<AVPixelFormat>(frame_->format), width, height, target,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    if (ScalerWritesStraightInto(width, rowBytes, pitch) && ScalerIsTheMeasuredOne()) {
        std::uint8_t* const rows[4] = {pixels};
        const int strides[4] = {pitch};
        return sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, rows, strides) == height;
    }
    if (!PrepareScaled(target, width, height)) return false;
    if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, scaled_, scaledStrides_) !=
        height)
        return false;
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(row) * pitch,
                    scaled_[0] + static_cast<std::ptrdiff_t>(row) * scaledStrides_[0],
                    static_cast<std::size_t>(rowBytes));
    return true;
}

void FfmpegMediaSource::SetAudioSink(AudioSink sink, int rate) {
    sink_ = std::move(sink);
    sinkRate_ = rate;
    swr_free(&resampler_);
}

void FfmpegMediaSource::DecodeAudioPacket(const AVPacket* packet) {
    if (avcodec_send_packet(audio_, packet) < 0 && packet) return;
    while (avcodec_receive_frame(audio_, audioFrame_) == 0) {
        AVFrame* f = audioFrame_;
        if (!sink_ || sinkRate_ <= 0 || f->nb_samples <= 0) {
            av_frame_unref(f);
            continue;
        }
        // A stream may change its sample format, rate or channels between
        // frames: the resampler is made again for every change.
        if (resampler_ && (f->format != resamplerFormat_ || f->sample_rate != resamplerRate_ ||
                           av_channel_layout_compare(&f->ch_layout, &resamplerLayout_) != 0))
            swr_free(&resampler_);
        if (!resampler_) {
            resamplerFormat_ = f->format;
            resamplerRate_ = f->sample_rate;
            av_channel_layout_uninit(&resamplerLayout_);
            av_channel_layout_copy(&resamplerLayout_, &f->ch_layout);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_S16, sinkRate_, &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler_) < 0) {
                swr_free(&resampler_);
                av_frame_unref(f);
                continue;
            }
        }
        // Sound before a seek's target is passed over, sample-exactly.
        int skip = 0;
        if (audioSkipBefore_ > 0 && f->best_effort_timestamp != AV_NOPTS_VALUE) {
            const std::int64_t t = StreamTime(audioIndex_, f->best_effort_timestamp);
            if (t < audioSkipBefore_)
                skip = static_cast<int>(std::min<std::int64_t>(
                    f->nb_samples,
                    av_rescale(audioSkipBefore_ - t, f->sample_rate, MEDIA_TIME_UNITS_PER_SECOND)));
            else
                audioSkipBefore_ = 0;
        }
        const int room = swr_get_out_samples(resampler_, f->nb_samples);
        if (room > 0) {
            audioOut_.resize(static_cast<std::size_t>(room) * 2);
            std::uint8_t* out = reinterpret_cast<std::uint8_t*>(audioOut_.data());
            const int made = swr_convert(resampler_, &out, room,
                                         const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
            const int dropped = static_cast<int>(av_rescale(skip, sinkRate_, f->sample_rate));
            if (made > dropped) {
                const std::int16_t* from = audioOut_.data() + 2 * dropped;
                if (probing_)
                    probeSound_.insert(probeSound_.end(), from, from + 2 * (made - dropped));
                else
                    sink_(from, made - dropped);
                audioSent_ += made - dropped;
            }
        }
        av_frame_unref(f);
    }
}

void FfmpegMediaSource::DecodeAudioAhead(int frames) {
    if (!audio_ || frames <= 0) return;
    const std::int64_t target = audioSent_ + frames;
    while (audioSent_ < target && videoPackets_.size() < kVideoPacketsAhead && ReadPacket()) {}
}

bool FfmpegMediaSource::SeekFile(std::int64_t time) {
    std::int64_t target = av_rescale_q(time, kMediaTimeBase, AV_TIME_BASE_Q);
    if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
    if (avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) < 0 &&
        av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    for (AVPacket* p : videoPackets_) av_packet_free(&p);
    videoPackets_.clear();
    if (video_) avcodec_flush_buffers(video_);
    if (audio_) avcodec_flush_buffers(audio_);
    if (resampler_) swr_free(&resampler_);
    inputEnded_ = false;
    videoFlushed_ = false;
    haveFrame_ = false;
    pendingFrame_ = false;
    return true;
}

bool FfmpegMediaSource::Seek(std::int64_t time) {
    if (!format_) return false;
    if (time < 0) time = 0;
    // A container without a key-frame index may land after the key frame the
    // target needs, and the decoder then skips to the next one: seek further
    // back until the first picture decoded is not after the target.
    for (std::int64_t back = 0;; back = back ? 2 * back : MEDIA_TIME_UNITS_PER_SECOND / 2) {
        const std::int64_t from = std::max<std::int64_t>(0, time - back);
        if (!SeekFile(from)) return back != 0 && SeekFile(0) ? FinishSeek(time) : false;
        skipBefore_ = 0;
        audioSkipBefore_ = time;
        nextTime_ = from;
        // Sound read while looking for the first picture is held back until
        // this landing is kept.
        probing_ = true;
        probeSound_.clear();
        std::int64_t first = 0;
        // A landing that finds no picture at all is after the last key frame.
        const bool keep = !video_ || from == 0 || (NextVideoFrame(&first) && first <= time);
        probing_ = false;
        if (keep) {
            if (haveFrame_) pendingFrame_ = true;
            if (sink_ && !probeSound_.empty())
                sink_(probeSound_.data(), static_cast<int>(probeSound_.size() / 2));
            probeSound_.clear();
            return FinishSeek(time);
        }
    }
}

bool FfmpegMediaSource::FinishSeek(std::int64_t time) {
    skipBefore_ = time;
    if (!haveFrame_) nextTime_ = time;
    return true;
}

}  // namespace morvel::platform

// The module's entry point, found by name when the engine loads the module.
extern "C" __attribute__((visibility("default"))) morvel::platform::MediaSource* MorvelMediaOpen(
    const char* posixPath, std::int64_t pictureLimit) {
    if (!posixPath) return nullptr;
    return morvel::platform::FfmpegMediaSource::Open(posixPath,
                                                     std::clamp<std::int64_t>(pictureLimit, 0, INT_MAX));
}
