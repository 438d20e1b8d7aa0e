// MP3 files: an ID3v2 tag at the start and a 128-byte "TAG" block at the end
// are skipped, the frames between are counted, and the data from the first
// frame to the end of the last is decoded by the compression manager.
#include <cstring>

#include "sound/converter_internal.h"
#include "system/services/memory.h"

namespace {

// kbit/s by [MPEG-1][layer][index]; index 0 (free format) and 15 are invalid.
constexpr short kBitrates[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
};
// Indexed [Mpeg1][rate index]: row 0 applies when the MPEG-1 bit is clear. Index 3 has no entry
// and is refused by the parser.
constexpr int kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

}  // namespace

// Returns -2 when the four bytes lack the sync pattern, -1 for a sync with an unusable header, and
// 0 with h filled. Layer becomes 3 minus the two layer bits, so 0..2; bits 00 give 3, which is
// refused.
int ParseMp3FrameHeader(const unsigned char b[4], Mp3FrameHeader* h) {
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return -2;
    h->Mpeg1 = (b[1] & 0x08) ? 1 : 0;
    h->Layer = 3 - ((b[1] >> 1) & 3);
    if (h->Layer == 3) return -1;
    const int bitrateIndex = b[2] >> 4;
    if (bitrateIndex == 0 || bitrateIndex == 15) return -1;
    h->Bitrate = kBitrates[h->Mpeg1][h->Layer][bitrateIndex];
    const int rateIndex = (b[2] >> 2) & 3;
    if (rateIndex == 3) return -1;
    h->SampleRate = kSampleRates[h->Mpeg1][rateIndex];
    h->Padding = (b[2] >> 1) & 1;
    h->Channels = (b[3] >> 6) == 3 ? 1 : 2;
    if (h->Layer == 0) {
        // Layer 0 counts four-byte slots, and the division truncates before padding is added.
        // Example: MPEG-1, 128 kbit/s, 44100 Hz gives 12000 x 128 / 44100 = 34, then (34 +
        // padding) x 4 = 136 or 140 bytes.
        h->FrameBytes = (12000 * h->Bitrate / h->SampleRate + h->Padding) * 4;
        h->SamplesPerFrame = 384;
    } else if (h->Layer == 1 || h->Mpeg1) {
        // This branch also takes layer 2 when the MPEG-1 bit is set. Example: 144000 x 128 / 44100
        // = 417, plus padding, gives 417 or 418 bytes.
        h->FrameBytes = 144000 * h->Bitrate / h->SampleRate + h->Padding;
        h->SamplesPerFrame = 1152;
    } else {
        // Only layer 2 without the MPEG-1 bit reaches this branch: half the samples per frame,
        // half the factor. Example: 64 kbit/s at 22050 Hz gives 208 bytes plus padding.
        h->FrameBytes = 72000 * h->Bitrate / h->SampleRate + h->Padding;
        h->SamplesPerFrame = 576;
    }
    return 0;
}

namespace sound_converter {
namespace {

// The stream read forward through a buffer, so the frame scan costs one read
// call for every 16 KiB rather than several for every frame (3 MB of the
// smallest frames hold 131,072 of them).
class ForwardReader {
public:
    // The reader starts empty, so the first Next fills the buffer by seeking to start.
    ForwardReader(SoundConverter* c, long long start) : c_(c), base_(start) {}
    // The next byte; false at the end of the stream.
    bool Next(unsigned char* byte) {
        // Fill advances base_ by the bytes already consumed, so Position stays continuous across
        // refills.
        if (at_ == filled_ && !Fill()) return false;
        *byte = buffer_[at_++];
        return true;
    }
    // The stream position of the next byte.
    long long Position() const { return base_ + at_; }
    // A target inside the buffered window, its end included, only moves at_. Any other target
    // drops the buffer, and the next Fill reads from that target.
    void MoveTo(long long position) {
        if (position >= base_ && position <= base_ + filled_) {
            at_ = static_cast<int>(position - base_);
        } else {
            base_ = position;
            at_ = filled_ = 0;
        }
    }

private:
    bool Fill() {
        base_ += filled_;
        at_ = filled_ = 0;
        // Stream offsets are int, so a position past 0x7FFFFFFF ends the stream instead of
        // wrapping.
        if (base_ > 0x7FFFFFFF || StreamSeek(c_, static_cast<int>(base_), SEEK_FROM_START) != 0) return false;
        filled_ = StreamRead(c_, buffer_, sizeof buffer_);
        return filled_ > 0;
    }
    SoundConverter* c_;
    long long base_;  // the stream position of buffer_[0]
    int at_ = 0;
    int filled_ = 0;
    unsigned char buffer_[16 << 10];
};

// Where the frames start: after an ID3v2 tag (and its footer), else 0.
long long FramesStart(SoundConverter* c) {
    unsigned char tag[10];
    // The stream must be at offset 0 here; ProbeMp3 seeks there first.
    if (StreamRead(c, tag, 3) != 3 || std::memcmp(tag, "ID3", 3) != 0) return 0;
    if (StreamRead(c, tag + 3, 7) != 7) return 0;
    // The size is four bytes of seven bits each. Example: bytes 00 00 02 01 give 2 << 7 | 1 = 257,
    // so the frames start at 267.
    const long long size =
        ((tag[6] & 0x7F) << 21) | ((tag[7] & 0x7F) << 14) | ((tag[8] & 0x7F) << 7) | (tag[9] & 0x7F);
    long long start = size + 10;
    // A version-4 tag with flag 0x10 in byte 5 carries a 10-byte footer after its body.
    if (tag[3] == 4 && (tag[5] & 0x10)) start += 10;
    return start;
}

}  // namespace

int ProbeMp3(SoundConverter* c) {
    const int fileSize = StreamSize(c);
    if (fileSize <= 0) return -1;
    StreamSeek(c, 0, SEEK_FROM_START);
    const long long start = FramesStart(c);
    // When the file is 128 bytes or shorter, tail stays 128, so limit is 0 or less and the check
    // below refuses the file.
    long long tail = 128;
    if (fileSize > 128) {
        unsigned char tag[3] = {};
        StreamSeek(c, fileSize - 128, SEEK_FROM_START);
        if (StreamRead(c, tag, 3) != 3 || std::memcmp(tag, "TAG", 3) != 0) tail = 0;
    }
    const long long limit = fileSize - tail;
    if (start >= limit) return -1;

    ForwardReader reader(c, start);
    long long first = -1;
    long long end = 0;
    long long totalSamples = 0;
    Mp3FrameHeader firstHeader{};
    unsigned char b[4];
    for (;;) {
        if (!reader.Next(&b[0])) break;
        if (b[0] != 0xFF) continue;
        if (!reader.Next(&b[1])) break;
        if ((b[1] & 0xF0) != 0xF0) continue;
        if (!reader.Next(&b[2]) || !reader.Next(&b[3])) break;
        Mp3FrameHeader header;
        // Once a sync pattern is found, one unparsable header refuses the whole file rather than
        // being skipped.
        if (ParseMp3FrameHeader(b, &header) != 0) return -1;
        const long long position = reader.Position() - 4;
        if (first < 0) {
            first = position;
            firstHeader = header;
        }
        totalSamples += header.SamplesPerFrame;
        end = position + header.FrameBytes;
        // A frame that reaches the limit ends the scan, and the data is cut at the limit.
        if (end >= limit) {
            end = limit;
            break;
        }
        // The scan jumps straight to the next frame; bytes skipped before a later sync are never
        // counted as frames.
        reader.MoveTo(end);
    }
    if (first < 0 || totalSamples > 0x7FFFFFFF) return -1;

    // The record's size is the largest format size the compression manager reports. When the query
    // fails or gives a size outside 30..1024, 30 is used.
    DWORD formatBytes = 30;
    acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatBytes);
    if (formatBytes < 30 || formatBytes > 1024) formatBytes = 30;
    auto* source = static_cast<MPEGLAYER3WAVEFORMAT*>(TrackedAllocZero(formatBytes, __FILE__, __LINE__));
    if (!source) return -1;
    source->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    source->wfx.nChannels = static_cast<WORD>(firstHeader.Channels);
    source->wfx.nSamplesPerSec = static_cast<DWORD>(firstHeader.SampleRate);
    // Example: 128 kbit/s gives 16000 bytes per second. These fields describe the first frame
    // only.
    source->wfx.nAvgBytesPerSec = static_cast<DWORD>(firstHeader.Bitrate * 1000 / 8);
    source->wfx.nBlockAlign = 1;
    source->wfx.wBitsPerSample = 0;
    source->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    source->wID = MPEGLAYER3_ID_MPEG;
    source->fdwFlags = static_cast<DWORD>(firstHeader.Padding);
    source->nBlockSize = static_cast<WORD>(firstHeader.FrameBytes);
    source->nFramesPerBlock = 1;
    source->nCodecDelay = 700;
    // From here c->Acm holds source. The failure path below frees it and resets the part.
    c->Acm.SourceFormat = &source->wfx;
    c->Acm.TotalSamples = static_cast<int>(totalSamples);
    c->DataOffset = static_cast<int>(first);
    c->DataSize = static_cast<int>(end - first);

    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    void* data = nullptr;
    // The data buffer is taken only when the suggested output is PCM that a sound buffer can play.
    if (acmFormatSuggest(nullptr, c->Acm.SourceFormat, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) ==
            MMSYSERR_NOERROR &&
        IsPlayablePcm(out))
        data = TrackedAlloc(static_cast<std::size_t>(c->DataSize), __FILE__, __LINE__);
    if (!data || StreamSeek(c, c->DataOffset, SEEK_FROM_START) != 0 ||
        StreamRead(c, data, c->DataSize) != c->DataSize) {
        TrackedFree(data);
        TrackedFree(source);
        c->Acm = SoundConverterAcmPart{};
        return -1;
    }
    StreamSeek(c, c->DataOffset, SEEK_FROM_START);
    c->OutputFormat = out;
    // On failure OpenAcmStreams goes through CloseAcm, which frees both the source format and the
    // data.
    if (OpenAcmStreams(c, data, c->DataSize) != 0) return -1;
    c->Kind = SOUND_CONVERTER_ACM;
    return 0;
}

}  // namespace sound_converter
