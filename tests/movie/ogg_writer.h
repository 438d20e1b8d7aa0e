// Test fixtures: Ogg files written in the test. Theora video through
// libtheoraenc (every frame a known picture), Vorbis sound through
// libvorbisenc, and pages laid out exactly as a test asks, with a record of
// where every page lies and how many packets it completes.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace movie_test {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
    Bytes data;
    std::int64_t granule = 0;
    bool keyFrame = false;
};

// Three planes of one picture (Y, Cb, Cr), each row exactly its width.
struct Planes {
    int width = 0, height = 0;
    int uvWidth = 0, uvHeight = 0;
    Bytes y, u, v;
};

inline void ChromaSize(int width, int height, th_pixel_fmt format, int* uvWidth, int* uvHeight) {
    *uvWidth = format == TH_PF_444 ? width : width / 2;
    *uvHeight = format == TH_PF_420 ? height / 2 : height;
}

// The picture of frame `index`: gentle diagonal gradients that move with the
// index, and a bright block whose place is the index, so any two frames
// differ clearly everywhere.
inline Planes MakeFramePlanes(int width, int height, int index, th_pixel_fmt format = TH_PF_420) {
    Planes p;
    p.width = width;
    p.height = height;
    ChromaSize(width, height, format, &p.uvWidth, &p.uvHeight);
    p.y.resize(static_cast<std::size_t>(width) * height);
    p.u.resize(static_cast<std::size_t>(p.uvWidth) * p.uvHeight);
    p.v.resize(p.u.size());
    const int blockX = (index * 13) % (width > 8 ? width - 8 : 1),
              blockY = (index * 7) % (height > 8 ? height - 8 : 1);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            int value = 40 + ((x + 2 * row + 11 * index) % 96) * 160 / 96;
            if (x >= blockX && x < blockX + 8 && row >= blockY && row < blockY + 8) value = 235;
            p.y[static_cast<std::size_t>(row) * width + x] = static_cast<std::uint8_t>(value);
        }
    for (int row = 0; row < p.uvHeight; ++row)
        for (int x = 0; x < p.uvWidth; ++x) {
            p.u[static_cast<std::size_t>(row) * p.uvWidth + x] =
                static_cast<std::uint8_t>(80 + (x * 3 + index * 5) % 96);
            p.v[static_cast<std::size_t>(row) * p.uvWidth + x] =
                static_cast<std::uint8_t>(176 - (row * 3 + index * 9) % 96);
        }
    return p;
}

struct TheoraSpec {
    int width = 64;  // coded size, multiples of 16
    int height = 48;
    int picWidth = 0;  // 0: the coded size
    int picHeight = 0;
    int frames = 12;
    int fpsNumerator = 25;
    int fpsDenominator = 1;
    int keyInterval = 8;
    int quality = 63;
    th_pixel_fmt format = TH_PF_420;
};

struct TheoraEncoding {
    std::vector<Packet> headers;
    std::vector<Packet> frames;
    std::vector<Planes> pictures;  // what each frame encodes, at the coded size
};

inline TheoraEncoding EncodeTheora(const TheoraSpec& spec) {
    th_info info;
    th_info_init(&info);
    info.frame_width = spec.width;
    info.frame_height = spec.height;
    info.pic_width = spec.picWidth ? spec.picWidth : spec.width;
    info.pic_height = spec.picHeight ? spec.picHeight : spec.height;
    info.fps_numerator = spec.fpsNumerator;
    info.fps_denominator = spec.fpsDenominator;
    info.pixel_fmt = spec.format;
    info.quality = spec.quality;
    info.keyframe_granule_shift = 6;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!encoder) throw std::runtime_error("theora encoder refused the settings");
    ogg_uint32_t interval = static_cast<ogg_uint32_t>(spec.keyInterval);
    th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
    TheoraEncoding out;
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    while (th_encode_flushheader(encoder, &comment, &op) > 0)
        out.headers.push_back({Bytes(op.packet, op.packet + op.bytes), 0, false});
    th_comment_clear(&comment);
    for (int i = 0; i < spec.frames; ++i) {
        Planes p = MakeFramePlanes(spec.width, spec.height, i, spec.format);
        th_ycbcr_buffer buffer = {{p.width, p.height, p.width, p.y.data()},
                                  {p.uvWidth, p.uvHeight, p.uvWidth, p.u.data()},
                                  {p.uvWidth, p.uvHeight, p.uvWidth, p.v.data()}};
        if (th_encode_ycbcr_in(encoder, buffer) != 0)
            throw std::runtime_error("theora encoder refused a frame");
        while (th_encode_packetout(encoder, i + 1 == spec.frames, &op) > 0)
            out.frames.push_back(
                {Bytes(op.packet, op.packet + op.bytes), op.granulepos, th_packet_iskeyframe(&op) == 1});
        out.pictures.push_back(std::move(p));
    }
    th_encode_free(encoder);
    return out;
}

// A sine tone as Vorbis packets: three headers, then the audio.
struct VorbisEncoding {
    std::vector<Packet> headers;
    std::vector<Packet> audio;
    long rate = 0;
};

inline VorbisEncoding EncodeVorbis(double seconds, long rate = 22050, int channels = 1) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) throw std::runtime_error("vorbis settings");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    VorbisEncoding out;
    out.rate = rate;
    ogg_packet h[3];
    vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
    for (auto& p : h) out.headers.push_back({Bytes(p.packet, p.packet + p.bytes), p.granulepos, false});
    auto drain = [&] {
        ogg_packet op;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op))
                out.audio.push_back({Bytes(op.packet, op.packet + op.bytes), op.granulepos, false});
        }
    };
    const long total = static_cast<long>(seconds * rate);
    for (long done = 0; done < total;) {
        const int n = static_cast<int>(std::min<long>(1024, total - done));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (done + i) / rate));
        vorbis_analysis_wrote(&vd, n);
        done += n;
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Writes Ogg pages stream by stream, exactly where the test flushes them.
class OggBuilder {
public:
    struct PageRecord {
        std::size_t offset = 0;
        std::size_t size = 0;
        int stream = 0;
        bool bos = false;
        bool continued = false;
        int packetsCompleted = 0;
    };

    ~OggBuilder() {
        for (auto& s : streams_) ogg_stream_clear(&s.state);
    }

    int AddStream(int serial) {
        streams_.push_back({});
        ogg_stream_init(&streams_.back().state, serial);
        return static_cast<int>(streams_.size()) - 1;
    }

    void Put(int stream, const Packet& packet, bool endOfStream = false) {
        Stream& s = streams_[static_cast<std::size_t>(stream)];
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(packet.data.data());
        op.bytes = static_cast<long>(packet.data.size());
        op.b_o_s = s.packets == 0;
        op.e_o_s = endOfStream;
        op.granulepos = packet.granule;
        op.packetno = s.packets++;
        ogg_stream_packetin(&s.state, &op);
    }

    // Everything queued on the stream as pages; with fill > 0 each page holds
    // about that many body bytes, so a large packet spans pages.
    void Flush(int stream, int fill = 0) {
        Stream& s = streams_[static_cast<std::size_t>(stream)];
        ogg_page page;
        while (fill > 0 ? ogg_stream_flush_fill(&s.state, &page, fill) : ogg_stream_flush(&s.state, &page)) {
            PageRecord r;
            r.offset = bytes.size();
            r.size = static_cast<std::size_t>(page.header_len + page.body_len);
            r.stream = stream;
            r.bos = ogg_page_bos(&page) != 0;
            r.continued = ogg_page_continued(&page) != 0;
            const int segments = page.header[26];
            for (int i = 0; i < segments; ++i) r.packetsCompleted += page.header[27 + i] < 255 ? 1 : 0;
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
            pages.push_back(r);
        }
    }

    // Packets laid out by hand, `segmentsPerPage` lacing values to a page
    // whatever the packet boundaries, so packets span pages. Everything
    // queued on the stream must have been flushed before.
    void PutSpanning(int stream, const std::vector<Packet>& packets, int segmentsPerPage) {
        Stream& s = streams_[static_cast<std::size_t>(stream)];
        struct Segment {
            std::size_t at;
            int length;
            std::int64_t granule;  // the packet's, on its last segment; else -1
        };
        std::vector<Segment> segments;
        Bytes data;
        for (const Packet& p : packets) {
            std::size_t left = p.data.size();
            const std::size_t base = data.size();
            data.insert(data.end(), p.data.begin(), p.data.end());
            for (std::size_t at = 0;; at += 255) {
                const int length = static_cast<int>(std::min<std::size_t>(255, left));
                left -= static_cast<std::size_t>(length);
                segments.push_back({base + at, length, length < 255 ? p.granule : -1});
                if (length < 255) break;
            }
        }
        s.packets += static_cast<int>(packets.size());
        bool continued = false;
        for (std::size_t first = 0; first < segments.size();
             first += static_cast<std::size_t>(segmentsPerPage)) {
            const std::size_t last =
                std::min(segments.size(), first + static_cast<std::size_t>(segmentsPerPage));
            Bytes header = {'O', 'g', 'g', 'S', 0, static_cast<std::uint8_t>(continued ? 1 : 0)};
            std::int64_t granule = -1;
            Bytes body;
            for (std::size_t i = first; i < last; ++i) {
                if (segments[i].length < 255) granule = segments[i].granule;
                body.insert(body.end(), data.begin() + static_cast<std::ptrdiff_t>(segments[i].at),
                            data.begin() + static_cast<std::ptrdiff_t>(segments[i].at + segments[i].length));
            }
            auto put32 = [&](std::uint32_t v) {
                for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            };
            put32(static_cast<std::uint32_t>(granule));
            put32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(granule) >> 32));
            put32(static_cast<std::uint32_t>(s.state.serialno));
            put32(static_cast<std::uint32_t>(s.state.pageno++));
            put32(0);
            header.push_back(static_cast<std::uint8_t>(last - first));
            for (std::size_t i = first; i < last; ++i)
                header.push_back(static_cast<std::uint8_t>(segments[i].length));
            ogg_page page{header.data(), static_cast<long>(header.size()), body.data(),
                          static_cast<long>(body.size())};
            ogg_page_checksum_set(&page);
            PageRecord r;
            r.offset = bytes.size();
            r.size = header.size() + body.size();
            r.stream = stream;
            r.continued = continued;
            for (std::size_t i = first; i < last; ++i) r.packetsCompleted += segments[i].length < 255 ? 1 : 0;
            bytes.insert(bytes.end(), header.begin(), header.end());
            bytes.insert(bytes.end(), body.begin(), body.end());
            pages.push_back(r);
            continued = segments[last - 1].length == 255;
        }
    }

    // Raw bytes between pages (not part of any page).
    void Append(const Bytes& raw) { bytes.insert(bytes.end(), raw.begin(), raw.end()); }

    Bytes bytes;
    std::vector<PageRecord> pages;

private:
    struct Stream {
        ogg_stream_state state;
        int packets = 0;
    };
    std::vector<Stream> streams_;
};

// The Theora headers as a file begins them: the first alone on its page,
// the other two on the next.
inline void PutTheoraHeaders(OggBuilder& b, int stream, const TheoraEncoding& video) {
    b.Put(stream, video.headers[0]);
    b.Flush(stream);
    b.Put(stream, video.headers[1]);
    b.Put(stream, video.headers[2]);
    b.Flush(stream);
}

// The headers of two streams: both beginning-of-stream pages first, in the
// order given, then the other headers of each on a page of their own.
inline void PutHeaderPair(OggBuilder& b, int first, const std::vector<Packet>& firstHeaders, int second,
                          const std::vector<Packet>& secondHeaders) {
    b.Put(first, firstHeaders[0]);
    b.Flush(first);
    b.Put(second, secondHeaders[0]);
    b.Flush(second);
    for (auto [stream, headers] : {std::pair{first, &firstHeaders}, std::pair{second, &secondHeaders}}) {
        b.Put(stream, (*headers)[1]);
        b.Put(stream, (*headers)[2]);
        b.Flush(stream);
    }
}

// A whole Theora file: the first header alone on its page, the other two on
// the next, then `framesPerPage` frames to a page. With sound, the Vorbis
// beginning-of-stream page follows the Theora one, its other headers follow
// the Theora headers, and one audio page follows every `audioEvery` video
// pages.
struct TheoraLayout {
    int framesPerPage = 1;
    const VorbisEncoding* vorbis = nullptr;
    int audioEvery = 2;
    int videoSerial = 0x1234;
    int audioSerial = 0x5678;
};

inline Bytes WriteTheoraFile(const TheoraEncoding& video, const TheoraLayout& layout = {},
                             OggBuilder* keep = nullptr) {
    OggBuilder local;
    OggBuilder& b = keep ? *keep : local;
    const int v = b.AddStream(layout.videoSerial);
    const int a = layout.vorbis ? b.AddStream(layout.audioSerial) : -1;
    if (a >= 0)
        PutHeaderPair(b, v, video.headers, a, layout.vorbis->headers);
    else
        PutTheoraHeaders(b, v, video);
    std::size_t audioAt = 0;
    int videoPages = 0;
    const std::size_t n = video.frames.size();
    for (std::size_t i = 0; i < n; ++i) {
        b.Put(v, video.frames[i], i + 1 == n);
        if ((i + 1) % static_cast<std::size_t>(layout.framesPerPage) != 0 && i + 1 != n) continue;
        b.Flush(v);
        ++videoPages;
        if (a >= 0 && videoPages % layout.audioEvery == 0 && audioAt < layout.vorbis->audio.size()) {
            b.Put(a, layout.vorbis->audio[audioAt], audioAt + 1 == layout.vorbis->audio.size());
            ++audioAt;
            b.Flush(a);
        }
    }
    while (a >= 0 && audioAt < layout.vorbis->audio.size()) {
        b.Put(a, layout.vorbis->audio[audioAt], audioAt + 1 == layout.vorbis->audio.size());
        ++audioAt;
        b.Flush(a);
    }
    return b.bytes;
}

// Mean absolute difference of two planes of the same size.
inline double MeanDifference(const std::uint8_t* a, int aStride, const Bytes& b, int width, int height) {
    double sum = 0;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            sum += std::abs(a[static_cast<std::ptrdiff_t>(row) * aStride + x] -
                            b[static_cast<std::size_t>(row) * width + x]);
    return sum / (static_cast<double>(width) * height);
}

}  // namespace movie_test
