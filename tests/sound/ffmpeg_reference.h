// FFmpeg's own decode of a sound file, the reference for the formats whose
// outside encoder decodes them differently from everyone else (sox rounds the
// Microsoft ADPCM prediction down). FFmpeg's demuxer reads the file and its
// decoder gives 16-bit samples, interleaved here when they come as planes.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <filesystem>
#include <string>

#include "sound/sound_test_util.h"

namespace sound_test {

namespace ffmpeg_detail {

inline void AppendFrame(const AVFrame* frame, Samples& out) {
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(format == AV_SAMPLE_FMT_S16P
                              ? reinterpret_cast<const std::int16_t*>(frame->extended_data[c])[i]
                              : reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels + c]);
}

}  // namespace ffmpeg_detail

// Empty when FFmpeg cannot open the file or does not decode it to 16 bits.
inline Samples FfmpegDecode(const Bytes& file) {
    av_log_set_level(AV_LOG_ERROR);  // its notes on packets of several blocks are expected
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("morvel-ffmpeg-" + std::to_string(getpid()) + ".wav");
    WriteFileBytes(path, file);
    Samples out;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* decoder = nullptr;
    int stream = -1;
    if (avformat_open_input(&format, path.string().c_str(), nullptr, nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0 &&
        (stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0)) >= 0 &&
        (codec = avcodec_alloc_context3(decoder)) &&
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) == 0 &&
        (codec->sample_fmt == AV_SAMPLE_FMT_S16 || codec->sample_fmt == AV_SAMPLE_FMT_S16P)) {
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) ffmpeg_detail::AppendFrame(frame, out);
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    std::filesystem::remove(path);
    return out;
}

}  // namespace sound_test
