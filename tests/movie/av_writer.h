// Test fixtures for the stream player: movie files written with FFmpeg's own
// encoders and muxers (MPEG-1 in MPEG program streams, Motion JPEG and MPEG-4
// in AVI, ...), every frame a known picture and the sound a known tone.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "movie/ogg_writer.h"

namespace movie_test {

// Describes one fixture movie. The defaults give a 64x48, 20-frame, 25 fps MPEG-1 program stream
// with two B-frames between references and no sound. While audio is AV_CODEC_ID_NONE, no audio
// stream is made and sampleRate, channels and toneHz are not read.
struct AvSpec {
    const char* container = "mpeg";  // a muxer name
    AVCodecID video = AV_CODEC_ID_MPEG1VIDEO;
    int width = 64, height = 48;
    int frames = 20;
    int fps = 25;
    int gop = 6;
    int bFrames = 2;
    AVCodecID audio = AV_CODEC_ID_NONE;
    int sampleRate = 44100;
    int channels = 2;
    double toneHz = 440.0;
};

// pictures holds one Planes per encoded frame, in encode order, so index i is what frame i should
// show. fullRange picks the equations BgraDifference uses when decoded pixels are compared with
// these pictures.
struct AvEncoding {
    std::vector<Planes> pictures;
    bool fullRange = false;  // the pictures' samples are full-range (JPEG) Y'CbCr
};

namespace av_detail {

// Any negative FFmpeg result becomes an exception naming the step that failed; zero and positive
// results pass.
inline void Check(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string("ffmpeg fixture: ") + what);
}

// One encoder with its stream, a frame that is refilled for every input, and a packet that is
// reused for every output. An Output whose codec is null stands for a movie without sound, and
// WriteAvMovie tests a.codec to tell.
struct Output {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

// Passing a null frame flushes the encoder. Every packet the encoder has ready is then written.
// Timestamps are rescaled because the stream's time base may differ from the codec's after
// avformat_write_header.
inline void Drain(AVFormatContext* format, Output& o, const AVFrame* frame) {
    Check(avcodec_send_frame(o.codec, frame), "send frame");
    while (avcodec_receive_packet(o.codec, o.packet) == 0) {
        av_packet_rescale_ts(o.packet, o.codec->time_base, o.stream->time_base);
        o.packet->stream_index = o.stream->index;
        Check(av_interleaved_write_frame(format, o.packet), "write packet");
    }
}

// The stream is not freed here, because the format context owns it and avformat_free_context
// releases it.
inline void Free(Output& o) {
    av_frame_free(&o.frame);
    av_packet_free(&o.packet);
    avcodec_free_context(&o.codec);
}

}  // namespace av_detail

// Writes the movie to `path`; returns what each frame shows.
inline AvEncoding WriteAvMovie(const std::string& path, const AvSpec& spec) {
    using namespace av_detail;
    av_log_set_level(AV_LOG_QUIET);
    AvEncoding out;
    AVFormatContext* format = nullptr;
    // The muxer is chosen by name rather than guessed from the path, which is why the fixtures can
    // use any file name. The file itself is opened later, at avio_open.
    Check(avformat_alloc_output_context2(&format, nullptr, spec.container, path.c_str()), "container");

    Output v;
    const AVCodec* videoCodec = avcodec_find_encoder(spec.video);
    if (!videoCodec) throw std::runtime_error("no video encoder");
    v.stream = avformat_new_stream(format, nullptr);
    v.codec = avcodec_alloc_context3(videoCodec);
    v.codec->width = spec.width;
    v.codec->height = spec.height;
    v.codec->time_base = {1, spec.fps};
    v.codec->framerate = {spec.fps, 1};
    v.codec->gop_size = spec.gop;
    // Motion JPEG has only key frames, so it never gets B-frames; every other codec gets
    // spec.bFrames.
    v.codec->max_b_frames = spec.video == AV_CODEC_ID_MJPEG ? 0 : spec.bFrames;
    out.fullRange = spec.video == AV_CODEC_ID_MJPEG;
    // The Motion JPEG encoder is given the full-range 4:2:0 format, so its pictures are recorded
    // as full-range for the later comparisons.
    v.codec->pix_fmt = out.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // A fixed quantizer of 2, which qmin and qmax keep within 1 to 3, keeps the decoded pictures
    // close to the source, so the tests' per-channel tolerances hold.
    v.codec->flags |= AV_CODEC_FLAG_QSCALE;
    v.codec->global_quality = FF_QP2LAMBDA * 2;
    v.codec->qmin = 1;
    v.codec->qmax = 3;
    v.codec->bit_rate = 8000000;
    // Muxers that want global headers get the codec headers as extradata instead of inside the
    // stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) v.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(v.codec, videoCodec, nullptr), "open video encoder");
    // This copy is made after avcodec_open2 so that the stream parameters carry the extradata the
    // open encoder produced.
    Check(avcodec_parameters_from_context(v.stream->codecpar, v.codec), "video parameters");
    v.stream->time_base = v.codec->time_base;
    v.frame = av_frame_alloc();
    v.packet = av_packet_alloc();
    v.frame->format = v.codec->pix_fmt;
    v.frame->width = spec.width;
    v.frame->height = spec.height;
    // The buffer's linesize may exceed the width, which is why the planes are later copied one row
    // at a time.
    Check(av_frame_get_buffer(v.frame, 0), "video frame");

    Output a;
    if (spec.audio != AV_CODEC_ID_NONE) {
        const AVCodec* audioCodec = avcodec_find_encoder(spec.audio);
        if (!audioCodec) throw std::runtime_error("no audio encoder");
        a.stream = avformat_new_stream(format, nullptr);
        a.codec = avcodec_alloc_context3(audioCodec);
        a.codec->sample_rate = spec.sampleRate;
        // Interleaved 16-bit samples: the tone loop writes all channels of a sample next to each
        // other in data[0].
        a.codec->sample_fmt = AV_SAMPLE_FMT_S16;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, spec.channels);
        av_channel_layout_copy(&a.codec->ch_layout, &layout);
        a.codec->bit_rate = 192000;
        // A time base of one sample makes each audio pts a sample count.
        a.codec->time_base = {1, spec.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) a.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Check(avcodec_open2(a.codec, audioCodec, nullptr), "open audio encoder");
        Check(avcodec_parameters_from_context(a.stream->codecpar, a.codec), "audio parameters");
        a.stream->time_base = a.codec->time_base;
        a.frame = av_frame_alloc();
        a.packet = av_packet_alloc();
        a.frame->format = a.codec->sample_fmt;
        a.frame->sample_rate = a.codec->sample_rate;
        av_channel_layout_copy(&a.frame->ch_layout, &layout);
        // A frame_size of 0 means the encoder takes frames of any length; 1024 samples are used
        // then.
        a.frame->nb_samples = a.codec->frame_size > 0 ? a.codec->frame_size : 1024;
        Check(av_frame_get_buffer(a.frame, 0), "audio frame");
    }

    // Muxers flagged AVFMT_NOFILE do their own I/O, so they get no file handle.
    if (!(format->oformat->flags & AVFMT_NOFILE))
        Check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "file");
    Check(avformat_write_header(format, nullptr), "header");

    // Example: 20 frames at 44100 Hz and 25 fps give 20 * 44100 / 25 = 35280 samples.
    const std::int64_t totalSamples = static_cast<std::int64_t>(spec.frames) * spec.sampleRate / spec.fps;
    std::int64_t samplesDone = 0;
    // Before frame i, sound is written up to (i + 1) * rate / fps samples. For i = 0 at 44100 Hz
    // and 25 fps that is 1764, which takes two 1024-sample frames (2048). Because whole frames are
    // written, the total may pass totalSamples by up to one frame.
    for (int i = 0; i < spec.frames; ++i) {
        // Sound up to this frame's time first, so the file interleaves.
        while (a.codec && samplesDone < static_cast<std::int64_t>(i + 1) * spec.sampleRate / spec.fps &&
               samplesDone < totalSamples) {
            // The encoder may still hold a reference to the previous buffer, so writing into it
            // without this call could change a frame that has already been sent.
            Check(av_frame_make_writable(a.frame), "audio writable");
            auto* samples = reinterpret_cast<std::int16_t*>(a.frame->data[0]);
            for (int s = 0; s < a.frame->nb_samples; ++s) {
                // The phase comes from the absolute sample index, so the sine runs on without a
                // jump from one audio frame to the next.
                const double t = static_cast<double>(samplesDone + s) / spec.sampleRate;
                // An amplitude of 8000 lies well beyond ToneFrequency's ±2000 thresholds, so every
                // half-wave counts as a swing.
                const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * spec.toneHz * t));
                for (int c = 0; c < spec.channels; ++c) samples[spec.channels * s + c] = value;
            }
            a.frame->pts = samplesDone;
            samplesDone += a.frame->nb_samples;
            Drain(format, a, a.frame);
        }
        // The Planes' chroma size may differ from the encoder's (w + 1) / 2, and the loop below
        // reconciles the two.
        Planes p = MakeFramePlanes(spec.width, spec.height, i);
        Check(av_frame_make_writable(v.frame), "video writable");
        for (int row = 0; row < spec.height; ++row)
            std::memcpy(v.frame->data[0] + row * v.frame->linesize[0],
                        &p.y[static_cast<std::size_t>(row) * p.width], static_cast<std::size_t>(p.width));
        // An odd size has one chroma column or row more than the picture's
        // halves: the last one again (grey when there is none).
        const int chromaWidth = (spec.width + 1) / 2, chromaHeight = (spec.height + 1) / 2;
        // Example: at width 17 the encoder has 9 chroma columns. If p.uvWidth is 8, column 8
        // repeats column 7 through the std::min clamp.
        for (int row = 0; row < chromaHeight; ++row)
            for (int x = 0; x < chromaWidth; ++x) {
                // A picture with an empty chroma plane gets 128, the neutral chroma value,
                // everywhere.
                const bool any = p.uvWidth > 0 && p.uvHeight > 0;
                const std::size_t at =
                    any ? static_cast<std::size_t>(std::min(row, p.uvHeight - 1)) * p.uvWidth +
                              static_cast<std::size_t>(std::min(x, p.uvWidth - 1))
                        : 0;
                v.frame->data[1][row * v.frame->linesize[1] + x] = any ? p.u[at] : 128;
                v.frame->data[2][row * v.frame->linesize[2] + x] = any ? p.v[at] : 128;
            }
        // Video pts counts frames, matching the codec time base of 1/fps.
        v.frame->pts = i;
        Drain(format, v, v.frame);
        out.pictures.push_back(std::move(p));
    }
    // Flushing lets the encoder release the frames it holds back for B-frame reordering. This must
    // happen before the trailer is written, or those frames are lost.
    Drain(format, v, nullptr);
    if (a.codec) Drain(format, a, nullptr);
    Check(av_write_trailer(format), "trailer");
    // Only a handle this function opened is closed here, after the trailer has been written
    // through it.
    if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
    Free(v);
    Free(a);
    avformat_free_context(format);
    return out;
}

// FFmpeg alone: every frame of the file's video decoded on one thread and
// handed to onFrame in order. False when the file has no video it decodes.
template <class OnFrame>
inline bool DecodeWithFfmpeg(const std::string& path, OnFrame&& onFrame) {
    AVFormatContext* format = nullptr;
    // A file FFmpeg cannot open returns false before anything else is allocated.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(format, nullptr);
    // av_find_best_stream returns a negative index when the file has no video stream. codec and
    // context then stay null, and the function returns false.
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        avformat_close_input(&format);
        return false;
    }
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    // A single thread makes the decoder release frames on the calling thread, with no threading
    // delay.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // onFrame is given the function's one reusable AVFrame, which the next receive overwrites. A
    // callback that keeps a frame's contents must copy them.
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) onFrame(frame);
    };
    while (av_read_frame(format, packet) >= 0) {
        // Packets of every other stream are released without being decoded.
        if (packet->stream_index == index) {
            avcodec_send_packet(context, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining mode, so the frames it still holds come out in
    // the final drain.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return true;
}

// How far B, G, R pixels lie from a picture: the mean absolute difference
// per channel against the picture converted in double precision, with the
// limited-range (MPEG) or full-range (JPEG) BT.601 equations.
inline double BgraDifference(const std::uint8_t* pixels, int pitch, const Planes& picture, bool fullRange) {
    // Each pixel is read as bytes B, G, R at offsets 0, 1 and 2 of a 4-byte pixel; the fourth byte
    // is not compared.
    double sum = 0;
    const int w = picture.width, h = picture.height;
    auto clamp = [](double v) { return v < 0 ? 0.0 : v > 255 ? 255.0 : v; };
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* px = pixels + static_cast<std::ptrdiff_t>(row) * pitch;
        for (int x = 0; x < w; ++x) {
            // Chroma is found by scaling the luma position. Example: with w = 64 and uvWidth = 32,
            // x = 5 gives 5 * 32 / 64 = 2. Rows work the same way, so odd sizes never index past
            // the plane.
            const std::size_t c = static_cast<std::size_t>(row * picture.uvHeight / h) * picture.uvWidth +
                                  x * picture.uvWidth / w;
            const double yv = picture.y[static_cast<std::size_t>(row) * w + x];
            const double u = picture.u[c] - 128.0, v = picture.v[c] - 128.0;
            double r, g, b;
            if (fullRange) {
                r = yv + 1.402 * v;
                g = yv - 0.344136 * u - 0.714136 * v;
                b = yv + 1.772 * u;
            } else {
                // Limited range: luma 16..235 is stretched to 0..255 before the chroma terms are
                // added.
                const double y = 1.164 * (yv - 16);
                r = y + 1.596 * v;
                g = y - 0.391 * u - 0.813 * v;
                b = y + 2.018 * u;
            }
            // Converted values are clamped to 0..255 before comparison, as a decoder's output is.
            sum += std::abs(clamp(b) - px[4 * x]) + std::abs(clamp(g) - px[4 * x + 1]) +
                   std::abs(clamp(r) - px[4 * x + 2]);
        }
    }
    // The mean over all three channels of w * h pixels; the picture must not be empty.
    return sum / (3.0 * w * h);
}

// Returns the index of the picture with the lowest BgraDifference. The comparison is strict, so
// ties go to the earliest picture. With no pictures it returns -1 and reports an error of 1e9.
inline int ClosestAvPicture(const std::uint8_t* pixels, int pitch, const AvEncoding& movie,
                            double* error = nullptr) {
    int best = -1;
    double bestError = 1e9;
    for (std::size_t i = 0; i < movie.pictures.size(); ++i) {
        const double e = BgraDifference(pixels, pitch, movie.pictures[i], movie.fullRange);
        if (e < bestError) {
            bestError = e;
            best = static_cast<int>(i);
        }
    }
    if (error) *error = bestError;
    return best;
}

// The frequency of a stereo tone, from the left channel's swings between
// clearly positive and clearly negative (quiet stretches count for nothing).
inline double ToneFrequency(const std::vector<std::int16_t>& stereo, int rate) {
    // sign keeps the last clear polarity; samples within ±2000 leave it unchanged. Each later
    // change of polarity counts as one swing.
    int sign = 0, swings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        const int now = stereo[i] > 2000 ? 1 : stereo[i] < -2000 ? -1 : 0;
        if (now == 0 || now == sign) continue;
        if (sign != 0) {
            // The first swing marks where the timing starts, so silence or ramp-up before it is
            // not counted.
            if (swings == 0) first = i / 2;
            ++swings;
            last = i / 2;
        }
        sign = now;
    }
    // Two swings make one period. Example: 9 swings, with 400 samples between the first and last,
    // give 4 periods in 400 / 44100 s, which is 441 Hz. Fewer than two swings give 0.
    return swings > 1 ? (swings - 1) / 2.0 / (static_cast<double>(last - first) / rate) : 0;
}

}  // namespace movie_test
