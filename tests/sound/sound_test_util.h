// Sound fixtures made in the tests: WAVE files written here, Ogg Vorbis
// encoded with libvorbisenc, and MP3 and ADPCM files made by Debian's lame
// and sox at test time. Header-only so the benchmarks and the fuzz seeds use
// the same fixtures.
#pragma once

#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sound_test {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

inline void Put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void Put32(Bytes& out, unsigned value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct Chunk {
    std::string id;
    Bytes body;
    long long statedSize = -1;  // the size written in the header; -1: the body's
};

// "RIFF" <size> "WAVE" and the chunks, each padded to an even length.
inline Bytes RiffWave(const std::vector<Chunk>& chunks) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& chunk : chunks) {
        out.insert(out.end(), chunk.id.begin(), chunk.id.end());
        Put32(out, static_cast<unsigned>(chunk.statedSize >= 0 ? chunk.statedSize : chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
        if (chunk.body.size() & 1) out.push_back(0);
    }
    const unsigned riff = static_cast<unsigned>(out.size() - 8);
    std::memcpy(&out[4], &riff, 4);
    return out;
}

// A 16-byte fmt body (no cbSize).
inline Bytes FmtBody(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned blockAlign = 0) {
    if (blockAlign == 0) blockAlign = channels * bits / 8;
    Bytes body;
    Put16(body, tag);
    Put16(body, channels);
    Put32(body, rate);
    Put32(body, rate * blockAlign);
    Put16(body, blockAlign);
    Put16(body, bits);
    return body;
}

inline Bytes ToBytes(const Samples& samples) {
    Bytes out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}
inline Samples ToSamples(const Bytes& bytes, std::size_t offset = 0) {
    Samples out((bytes.size() - offset) / 2);
    std::memcpy(out.data(), bytes.data() + offset, out.size() * 2);
    return out;
}

inline Bytes PcmWav(const Samples& samples, int channels, int rate) {
    return RiffWave({{"fmt ", FmtBody(1, channels, rate, 16)}, {"data", ToBytes(samples)}});
}

// Interleaved frames of a sine, the same on every channel.
inline Samples Sine(int frames, int channels, double hertz, int rate, double amplitude) {
    Samples out(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * M_PI * hertz * i / rate);
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<std::int16_t>(std::lround(value));
    }
    return out;
}

inline double Rms(const Samples& samples, std::size_t first, std::size_t count, int stride = 1) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = first; i < first + count && i < samples.size(); i += stride, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Ogg Vorbis of interleaved 16-bit samples, variable bit rate.
inline Bytes EncodeOgg(const Samples& pcm, int channels, int rate, float quality = 0.4f) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    Bytes out;
    auto flush = [&](bool force) {
        ogg_page page;
        while (force ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    flush(true);
    const std::size_t frames = pcm.size() / channels;
    for (std::size_t done = 0;;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(4096, frames - done));
        if (chunk > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, chunk);
            for (int i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c) buffer[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, chunk);
        done += chunk;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                flush(false);
            }
        }
        if (chunk == 0) break;
    }
    flush(true);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// Valid MPEG-2 layer III frame headers (8 kbit/s, 24,000 Hz, stereo: 24-byte
// frames of 576 samples each) with junk payloads, `bytes` long at most: the
// smallest frames there are, so a small file states a long sound. Sixty-four
// different frames repeat, so even 20 MB are made at once.
inline Bytes JunkMpeg2Frames(std::size_t bytes) {
    constexpr std::size_t kFrameBytes = 24;
    Bytes frames;
    std::uint32_t seed = 1;
    for (int frame = 0; frame < 64; ++frame) {
        frames.insert(frames.end(), {0xFF, 0xF3, 0x14, 0x00});
        for (std::size_t i = 4; i < kFrameBytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            frames.push_back(static_cast<std::uint8_t>(seed >> 24));
        }
    }
    Bytes out(bytes / kFrameBytes * kFrameBytes);
    for (std::size_t at = 0; at < out.size(); at += frames.size())
        std::memcpy(&out[at], frames.data(), std::min(frames.size(), out.size() - at));
    return out;
}

// An Ogg file whose last page states `frames` as the stream's length (its
// granule position), checksum and all.
inline Bytes WithStatedOggLength(Bytes ogg, std::int64_t frames) {
    ogg_page page{};
    for (std::size_t at = 0; at + 27 <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0;) {
        page.header = &ogg[at];
        page.header_len = 27 + ogg[at + 26];
        page.body = page.header + page.header_len;
        page.body_len = 0;
        for (int i = 0; i < ogg[at + 26]; ++i) page.body_len += ogg[at + 27 + i];
        at += static_cast<std::size_t>(page.header_len + page.body_len);
    }
    if (!page.header) return ogg;
    for (int i = 0; i < 8; ++i) page.header[6 + i] = static_cast<std::uint8_t>(frames >> (8 * i));
    ogg_page_checksum_set(&page);
    return ogg;
}

// ----------------------------------------------------- outside encoders
inline Bytes ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `command` with {in} and {out} replaced by files in a scratch
// directory; the input file holds `input`. Empty when the command fails.
inline Bytes RunEncoder(const Bytes& input, const std::string& inName, const std::string& outName,
                        std::string command) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("morvel-sound-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path in = dir / inName, out = dir / outName;
    WriteFileBytes(in, input);
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"{in}", in.string()}, {"{out}", out.string()}})
        for (std::size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), "'" + value + "'");
    Bytes result;
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) result = ReadFileBytes(out);
    std::filesystem::remove_all(dir);
    return result;
}

// An MP3 made by lame from a 16-bit PCM WAVE.
inline Bytes LameMp3(const Bytes& wav, const std::string& options = "-b 128") {
    return RunEncoder(wav, "in.wav", "out.mp3", "lame --silent " + options + " {in} {out}");
}
// sox re-encoding a WAVE, e.g. "-e ima-adpcm" or "-e u-law".
inline Bytes SoxWav(const Bytes& wav, const std::string& options) {
    return RunEncoder(wav, "in.wav", "out.wav", "sox -R {in} " + options + " {out}");
}

}  // namespace sound_test
