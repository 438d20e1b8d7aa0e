// The converter's common part: open (the probes in their order), reads out
// of the output buffer, seeks, sizes and whole-sound decoding.
#include "sound/sound_converter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/converter_internal.h"
#include "system/services/log.h"
#include "system/services/memory.h"

using namespace sound_converter;

std::uint32_t SoundDecodeLimit = DEFAULT_SOUND_DECODE_LIMIT;

namespace sound_converter {

// Finds the length by seeking to the end and reading the position there, then seeks back to where
// it was; -1 when the position cannot be read or the end seek fails. The result of the restoring
// seek is not checked.
int StreamSize(SoundConverter* c) {
    const int position = StreamTell(c);
    if (position < 0 || StreamSeek(c, 0, SEEK_FROM_END) != 0) return -1;
    const int size = StreamTell(c);
    StreamSeek(c, position, SEEK_FROM_START);
    return size;
}

// Assembles four bytes as a little-endian value: bytes 01 02 03 04 give 0x04030201. A short read
// answers false and leaves the value untouched.
bool ReadUint32(SoundConverter* c, unsigned* value) {
    unsigned char bytes[4];
    if (StreamRead(c, bytes, 4) != 4) return false;
    *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned>(bytes[3]) << 24);
    return true;
}

// Accepts only formats a sound buffer plays: PCM, mono or stereo, 8 or 16 bits, a block align
// equal to channels times bytes per sample (4 for 16-bit stereo), and a rate from 100 to 200000.
bool IsPlayablePcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    return f.nSamplesPerSec >= 100 && f.nSamplesPerSec <= 200000;
}

// The average rate is the sample rate times the block align just set; a block align of 4 at 44100
// Hz gives 176400.
void CompletePcmFormat(WAVEFORMATEX* f) {
    f->nBlockAlign = static_cast<WORD>(PcmFrameBytes(*f));
    f->nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
}

}  // namespace sound_converter

namespace {

// Empties the output buffer before the kind's refill decodes the next piece into it; any kind
// other than PCM or ACM is handled as Ogg.
int Refill(SoundConverter* c) {
    c->ReadOffset = 0;
    c->ValidBytes = 0;
    switch (c->Kind) {
    case SOUND_CONVERTER_PCM: return RefillPcm(c);
    case SOUND_CONVERTER_ACM: return RefillAcm(c);
    default: return RefillOgg(c);
    }
}

void CloseKind(SoundConverter* c) {
    if (c->Kind == SOUND_CONVERTER_ACM) CloseAcm(c);
    if (c->Kind == SOUND_CONVERTER_OGG) CloseOgg(c);
}

}  // namespace

// Probes run in a fixed order, each from the stream start, and the first that answers 0 sets the
// kind and output format; no match is -1.
int OpenSoundConverter(const StreamAccess* stream, SoundConverter* converter) {
    std::memset(converter, 0, sizeof *converter);
    converter->Stream = *stream;
    int (*const probes[])(SoundConverter*) = {ProbeWavePcm, ProbeWaveAcm, ProbeOgg, ProbeMp3};
    bool found = false;
    for (auto probe : probes) {
        StreamSeek(converter, 0, SEEK_FROM_START);
        if (probe(converter) == 0) {
            found = true;
            break;
        }
    }
    if (!found) return -1;
    const WAVEFORMATEX& out = converter->OutputFormat;
    // One second of output for PCM; for ACM, 4/3 of a second when samples were counted (MP3) and
    // one second otherwise; 4096 bytes for Ogg. At 176400 bytes per second a counted MP3 gets
    // 235200.
    switch (converter->Kind) {
    case SOUND_CONVERTER_PCM: converter->OutputBufferSize = static_cast<int>(out.nAvgBytesPerSec); break;
    case SOUND_CONVERTER_ACM:
        converter->OutputBufferSize = static_cast<int>(
            converter->Acm.TotalSamples >= 0 ? out.nAvgBytesPerSec * 4 / 3 : out.nAvgBytesPerSec);
        break;
    default: converter->OutputBufferSize = 4096; break;
    }
    converter->OutputBuffer = TrackedAlloc(static_cast<std::size_t>(converter->OutputBufferSize));
    if (!converter->OutputBuffer) {
        // The kind's decoder state is closed here because Open is still 0 and CloseSoundConverter
        // would refuse.
        CloseKind(converter);
        return -1;
    }
    converter->ValidBytes = 0;
    converter->ReadOffset = 0;
    converter->OutputPosition = 0;
    converter->EndReached = 0;
    converter->Open = 1;
    return 0;
}

int ReadSoundConverter(SoundConverter* converter, void* destination, int bytes) {
    if (!converter->Open) return -1;
    // Once the end is reached, every read gives 0 until a seek clears EndReached.
    if (converter->EndReached) return 0;
    auto* to = static_cast<unsigned char*>(destination);
    int copied = 0;
    while (bytes > 0) {
        // Positions count bytes in an int: a sound that decodes to more (a
        // long stream, or a small file of tiny frames) ends where they would
        // overflow.
        if (converter->OutputPosition == INT_MAX || (converter->ValidBytes == 0 && Refill(converter) != 0)) {
            converter->EndReached = 1;
            break;
        }
        // Each pass copies the least of what is asked, what is buffered and what is left below
        // INT_MAX: asking for 10000 with 4096 buffered copies 4096, then refills.
        const int take = std::min({bytes, converter->ValidBytes, INT_MAX - converter->OutputPosition});
        std::memcpy(to, static_cast<unsigned char*>(converter->OutputBuffer) + converter->ReadOffset,
                    static_cast<std::size_t>(take));
        to += take;
        copied += take;
        bytes -= take;
        converter->OutputPosition += take;
        converter->ReadOffset += take;
        converter->ValidBytes -= take;
    }
    return copied;
}

// Samples become a byte target by block align, capped at INT_MAX; a negative sample counts as 0.
int SeekSoundConverter(SoundConverter* converter, int sample) {
    if (!converter->Open) return 0;
    const long long target = std::min<long long>(
        static_cast<long long>(sample < 0 ? 0 : sample) * converter->OutputFormat.nBlockAlign, INT_MAX);
    const long long distance = target - converter->OutputPosition;
    // A target within 15 bytes of the current position counts as reached: nothing moves and
    // EndReached stays as it was.
    if (distance > -16 && distance < 16) return 0;
    switch (converter->Kind) {
    case SOUND_CONVERTER_PCM: {
        // PCM seeks the stream to the data offset plus the target and drops buffered output, so
        // the next read refills from there.
        const long long at = converter->DataOffset + target;
        StreamSeek(converter, at > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(at), SEEK_FROM_START);
        converter->OutputPosition = static_cast<int>(target > 0x7FFFFFFF ? 0x7FFFFFFF : target);
        converter->ValidBytes = 0;
        converter->ReadOffset = 0;
        break;
    }
    case SOUND_CONVERTER_ACM: SeekAcm(converter, target); break;
    // Ogg is given the sample number as well as the byte target.
    default: SeekOgg(converter, sample < 0 ? 0 : sample, target); break;
    }
    converter->EndReached = 0;
    return 0;
}

int GetSoundConverterFormat(const SoundConverter* converter, WAVEFORMATEX* format) {
    *format = converter->OutputFormat;
    return 0;
}

int GetSoundConverterOutputSize(SoundConverter* converter) {
    switch (converter->Kind) {
    case SOUND_CONVERTER_PCM: return converter->DataSize;
    case SOUND_CONVERTER_ACM: return AcmOutputSize(converter);
    default: return OggOutputSize(converter);
    }
}

int DecodeWholeSound(SoundConverter* converter, WAVEFORMATEX* format, void** buffer, int* size) {
    // Checked before anything is decoded: the size the headers state. For
    // PCM, ADPCM and G.711 (whole blocks) and MP3 (counted frames) it bounds
    // the output; for Ogg it is the stated length, and the decode below stops
    // at the limit in any case.
    const int limit = static_cast<int>(std::min(SoundDecodeLimit, DSBSIZE_MAX));
    // ACM's stated size is its output estimate; the other kinds use DataSize.
    const int stated =
        converter->Kind == SOUND_CONVERTER_ACM ? GetSoundConverterOutputSize(converter) : converter->DataSize;
    if (stated > limit)
        return WriteLogFormat(
            "音声ファイルの展開後の大きさ %d バイトはサウンドバッファの上限の %d バイトを超えています",
            stated, limit);
    // The output size may be an estimate with room to spare (Ogg) or far
    // more than a damaged file really gives, so the block starts small and
    // grows only while data keeps coming.
    constexpr int kFirstBlock = 1 << 22;
    const int total = std::min(GetSoundConverterOutputSize(converter), limit);
    // Starts at 4 MiB, or the total if smaller, then doubles, jumping to the total once the block
    // passes half of it: a 10 MiB total grows 4, 8, then 10 MiB.
    int capacity = total < kFirstBlock ? total : kFirstBlock;
    if (capacity < 0) capacity = 0;
    auto* data =
        static_cast<unsigned char*>(TrackedAlloc(static_cast<std::size_t>(capacity > 0 ? capacity : 1)));
    if (!data) return -1;
    SeekSoundConverter(converter, 0);
    // PCM is read straight from the stream from the data offset, bypassing the converter's output
    // buffer.
    if (converter->Kind == SOUND_CONVERTER_PCM) StreamSeek(converter, converter->DataOffset, SEEK_FROM_START);
    int filled = 0;
    for (;;) {
        int got;
        if (converter->Kind == SOUND_CONVERTER_PCM) {
            got = StreamRead(converter, data + filled, capacity - filled);
        } else {
            got = ReadSoundConverter(converter, data + filled, capacity - filled);
            // A closed converter's -1 counts as nothing read.
            if (got < 0) got = 0;
        }
        filled += got;
        // A short read means the data ran out; a full block at the total means the limit was
        // reached.
        if (filled < capacity || capacity == total) break;
        const int grown = capacity > total / 2 ? total : capacity * 2;
        void* larger = TrackedRealloc(data, static_cast<std::size_t>(grown));
        if (!larger) {
            TrackedFree(data);
            return -1;
        }
        data = static_cast<unsigned char*>(larger);
        capacity = grown;
    }
    *format = converter->OutputFormat;
    *buffer = data;
    *size = filled;
    return 0;
}

int CloseSoundConverter(SoundConverter* converter) {
    if (!converter->Open) return -1;
    TrackedFree(converter->OutputBuffer);
    converter->OutputBuffer = nullptr;
    // CloseKind has nothing to close for PCM.
    CloseKind(converter);
    converter->Open = 0;
    return 0;
}
