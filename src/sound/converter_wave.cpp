// RIFF WAVE files: PCM data passed through, any other format tag decoded by
// the compression manager. The chunk walk only ever moves forward and stops
// at the end of the stream; the data chunk is cut to the bytes the stream
// really holds.
#include <cstring>

#include "sound/converter_internal.h"
#include "system/services/memory.h"

namespace sound_converter {
namespace {

// A fmt chunk larger than this is no format a driver takes.
constexpr unsigned kMaxFmtSize = 1024;
// Source bytes one conversion step hands the compression manager (more when
// one block of the format is larger).
constexpr int kAcmStepBytes = 2048;

bool SameId(const unsigned char* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

// "RIFF", "WAVE" and a first chunk "fmt ": the chunk's offset and size.
bool ReadFmtHeader(SoundConverter* c) {
    unsigned char id[4];
    unsigned size;
    if (StreamRead(c, id, 4) != 4 || !SameId(id, "RIFF") || !ReadUint32(c, &size)) return false;
    if (StreamRead(c, id, 4) != 4 || !SameId(id, "WAVE")) return false;
    if (StreamRead(c, id, 4) != 4 || !SameId(id, "fmt ") || !ReadUint32(c, &size)) return false;
    if (size < 16 || size > kMaxFmtSize) return false;
    c->FmtOffset = StreamTell(c);
    c->FmtSize = static_cast<int>(size);
    return c->FmtOffset > 0;
}

// From the end of the fmt chunk, chunk by chunk to "data": its offset and
// its size, cut to what the stream holds.
bool FindDataChunk(SoundConverter* c) {
    const int streamSize = StreamSize(c);
    long long next = static_cast<long long>(c->FmtOffset) + c->FmtSize + (c->FmtSize & 1);
    for (;;) {
        if (streamSize < 0 || next + 8 > streamSize ||
            StreamSeek(c, static_cast<int>(next), SEEK_FROM_START) != 0)
            return false;
        unsigned char id[4];
        unsigned size;
        if (StreamRead(c, id, 4) != 4 || !ReadUint32(c, &size)) return false;
        const long long body = next + 8;
        if (SameId(id, "data")) {
            const long long available = streamSize - body;
            c->DataOffset = static_cast<int>(body);
            c->DataSize = static_cast<int>(size < available ? size : available);
            return true;
        }
        next = body + size + (size & 1);  // strictly forward: never loops
    }
}

// The fmt chunk as a wave format record of 18 + cbSize bytes (tracked), with
// a 16-byte PCM chunk completed as the engine always did. Null when the
// chunk's own cbSize runs past the chunk.
WAVEFORMATEX* ReadFmtChunk(SoundConverter* c) {
    const int bytes = c->FmtSize < 18 ? 18 : c->FmtSize;
    auto* format = static_cast<WAVEFORMATEX*>(TrackedAllocZero(static_cast<std::size_t>(bytes)));
    if (!format) return nullptr;
    if (StreamSeek(c, c->FmtOffset, SEEK_FROM_START) != 0 ||
        StreamRead(c, format, c->FmtSize) != c->FmtSize) {
        TrackedFree(format);
        return nullptr;
    }
    if (c->FmtSize == 16) {
        format->cbSize = 0;
        if (format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels != 0)
            format->wBitsPerSample = static_cast<WORD>(format->nBlockAlign / format->nChannels * 8);
    }
    if (18 + format->cbSize > bytes || format->nChannels == 0 || format->nBlockAlign == 0 ||
        format->nSamplesPerSec == 0) {
        TrackedFree(format);
        return nullptr;
    }
    return format;
}

}  // namespace

int ProbeWavePcm(SoundConverter* c) {
    if (!ReadFmtHeader(c)) return -1;
    WAVEFORMATEX* format = ReadFmtChunk(c);
    if (!format) return -1;
    WAVEFORMATEX pcm = *format;
    TrackedFree(format);
    if (pcm.wFormatTag != WAVE_FORMAT_PCM) return -1;
    pcm.cbSize = 0;
    // The byte rate is derived; a wrong figure in the file must not refuse it.
    if (pcm.nBlockAlign == PcmFrameBytes(pcm)) CompletePcmFormat(&pcm);
    if (!IsPlayablePcm(pcm) || !FindDataChunk(c)) return -1;
    StreamSeek(c, c->DataOffset, SEEK_FROM_START);
    c->OutputFormat = pcm;
    c->Kind = SOUND_CONVERTER_PCM;
    return 0;
}

int ProbeWaveAcm(SoundConverter* c) {
    if (!ReadFmtHeader(c)) return -1;
    WAVEFORMATEX* source = ReadFmtChunk(c);
    if (!source) return -1;
    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, source, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) !=
            MMSYSERR_NOERROR ||
        !IsPlayablePcm(out) || !FindDataChunk(c)) {
        TrackedFree(source);
        return -1;
    }
    void* data = TrackedAlloc(static_cast<std::size_t>(c->DataSize > 0 ? c->DataSize : 1));
    if (!data || StreamSeek(c, c->DataOffset, SEEK_FROM_START) != 0 ||
        StreamRead(c, data, c->DataSize) != c->DataSize) {
        TrackedFree(data);
        TrackedFree(source);
        return -1;
    }
    StreamSeek(c, c->DataOffset, SEEK_FROM_START);
    c->Acm.SourceFormat = source;
    c->OutputFormat = out;
    c->Acm.TotalSamples = -1;
    if (OpenAcmStreams(c, data, c->DataSize) != 0) return -1;
    c->Kind = SOUND_CONVERTER_ACM;
    return 0;
}

int RefillPcm(SoundConverter* c) {
    const long long remaining = static_cast<long long>(c->DataSize) - (StreamTell(c) - c->DataOffset);
    if (remaining <= 0) return -1;
    const int want = remaining < c->OutputBufferSize ? static_cast<int>(remaining) : c->OutputBufferSize;
    const int got = StreamRead(c, c->OutputBuffer, want);
    // A stream that gives nothing more has ended, whatever the chunk said.
    if (got <= 0) return -1;
    c->ValidBytes = got;
    return 0;
}

// ------------------------------------------------------------------- ACM
int OpenAcmStreams(SoundConverter* c, void* data, int size) {
    SoundConverterAcmPart& acm = c->Acm;
    acm.SourceData = data;
    acm.SourceSize = size;
    acm.SourcePosition = 0;
    if (acmStreamOpen(&acm.MainStream, nullptr, acm.SourceFormat, &c->OutputFormat, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR ||
        acmStreamOpen(&acm.SpareStream, nullptr, acm.SourceFormat, &c->OutputFormat, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
        CloseAcm(c);
        return -1;
    }
    return 0;
}

void CloseAcm(SoundConverter* c) {
    SoundConverterAcmPart& acm = c->Acm;
    if (acm.MainStream) acmStreamClose(acm.MainStream, 0);
    if (acm.SpareStream) acmStreamClose(acm.SpareStream, 0);
    TrackedFree(acm.SourceFormat);
    TrackedFree(acm.SourceData);
    acm = SoundConverterAcmPart{};
}

int RefillAcm(SoundConverter* c) {
    SoundConverterAcmPart& acm = c->Acm;
    if (acm.SourcePosition >= acm.SourceSize) return -1;
    int step = acm.SourceFormat->nBlockAlign > kAcmStepBytes ? acm.SourceFormat->nBlockAlign : kAcmStepBytes;
    if (step > acm.SourceSize - acm.SourcePosition) step = acm.SourceSize - acm.SourcePosition;
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = static_cast<BYTE*>(acm.SourceData) + acm.SourcePosition;
    header.cbSrcLength = static_cast<DWORD>(step);
    header.pbDst = static_cast<BYTE*>(c->OutputBuffer);
    header.cbDstLength = static_cast<DWORD>(c->OutputBufferSize);
    if (acmStreamPrepareHeader(acm.MainStream, &header, 0) != MMSYSERR_NOERROR) return -1;
    if (acmStreamConvert(acm.MainStream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) != MMSYSERR_NOERROR)
        header.cbDstLengthUsed = header.cbSrcLengthUsed = 0;
    acmStreamUnprepareHeader(acm.MainStream, &header, 0);
    c->ValidBytes = static_cast<int>(header.cbDstLengthUsed);
    acm.SourcePosition += static_cast<int>(header.cbSrcLengthUsed);
    if (c->ValidBytes == 0) {
        acm.SourcePosition = acm.SourceSize;
        return -1;
    }
    return 0;
}

void SeekAcm(SoundConverter* c, long long target) {
    SoundConverterAcmPart& acm = c->Acm;
    const long long position = c->OutputPosition;
    if (target >= position && target <= position + c->ValidBytes) {
        const int skip = static_cast<int>(target - position);
        c->ReadOffset += skip;
        c->OutputPosition += skip;
        c->ValidBytes -= skip;
        return;
    }
    if (target < position) {
        // The spare stream has decoded nothing: it takes over from the start,
        // and the used one is opened anew as the next spare.
        HACMSTREAM used = acm.MainStream;
        acm.MainStream = acm.SpareStream;
        acm.SpareStream = nullptr;
        acmStreamClose(used, 0);
        acmStreamOpen(&acm.SpareStream, nullptr, acm.SourceFormat, &c->OutputFormat, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME);
        acm.SourcePosition = 0;
        c->OutputPosition = 0;
        c->ValidBytes = 0;
        c->ReadOffset = 0;
    }
    while (static_cast<long long>(c->OutputPosition) + c->ValidBytes < target) {
        c->OutputPosition += c->ValidBytes;
        c->ReadOffset = 0;
        c->ValidBytes = 0;
        if (RefillAcm(c) != 0) {
            c->ValidBytes = 0;
            c->EndReached = 1;
            return;
        }
    }
    const int skip = static_cast<int>(target - c->OutputPosition);
    c->ReadOffset += skip;
    c->OutputPosition += skip;
    c->ValidBytes -= skip;
}

int AcmOutputSize(SoundConverter* c) {
    const long long blockAlign = c->OutputFormat.nBlockAlign;
    if (c->Acm.TotalSamples >= 0) {
        const long long bytes = c->Acm.TotalSamples * blockAlign;
        return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
    }
    DWORD bytes = 0;
    if (acmStreamSize(c->Acm.MainStream, static_cast<DWORD>(c->DataSize), &bytes, ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR)
        return 0;
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
}

}  // namespace sound_converter
