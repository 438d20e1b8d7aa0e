// Format suggestion, conversion streams and their headers. Stream handles
// are checked against the set of open streams, so a stale one is refused.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/acm/acm_codecs.h"

namespace morvel::platform::acm {
namespace {

// A stream handle is the address of one of these, and it owns the codec.
struct StreamObject {
    std::unique_ptr<Codec> codec;
};

std::mutex g_StreamsMutex;
// Addresses of open streams, guarded by g_StreamsMutex; a handle is accepted only while its object
// is listed here.
std::set<StreamObject*> g_Streams;

// A handle that is not in the set, including null or a closed one, yields null without being
// dereferenced.
StreamObject* FindStream(HACMSTREAM handle) {
    auto* object = reinterpret_cast<StreamObject*>(handle);
    std::lock_guard lock(g_StreamsMutex);
    return g_Streams.count(object) ? object : nullptr;
}

bool IsMpegLayer3Source(const WAVEFORMATEX& source) {
    // Layer 3 is accepted only when at least the layer-3 extra bytes are declared.
    return source.wFormatTag == WAVE_FORMAT_MPEGLAYER3 && source.cbSize >= MPEGLAYER3_WFX_EXTRA_BYTES;
}

// The header must be at least ACMSTREAMHEADER in size, and a nonzero length needs its buffer; zero
// lengths may go with null buffers.
bool HeaderUsable(const ACMSTREAMHEADER* header) {
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return false;
    if (header->cbSrcLength && !header->pbSrc) return false;
    return !(header->cbDstLength && !header->pbDst);
}

}  // namespace

bool SuggestPcm(const WAVEFORMATEX& source, WAVEFORMATEX* pcm) {
    // Limits shared by every codec: one or two channels, 1 to 1,000,000 samples a second and a
    // nonzero block size.
    if (source.nChannels < 1 || source.nChannels > 2) return false;
    if (source.nSamplesPerSec < 1 || source.nSamplesPerSec > 1000000 || source.nBlockAlign == 0) return false;
    switch (source.wFormatTag) {
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_MPEGLAYER3: break;
    default: return false;
    }
    pcm->wFormatTag = WAVE_FORMAT_PCM;
    pcm->nChannels = source.nChannels;
    pcm->nSamplesPerSec = source.nSamplesPerSec;
    pcm->wBitsPerSample = 16;
    // Output is 16-bit, so a stereo 44100 Hz source yields nBlockAlign 4 and 176400 bytes a
    // second.
    pcm->nBlockAlign = static_cast<WORD>(2 * source.nChannels);
    pcm->nAvgBytesPerSec = pcm->nSamplesPerSec * pcm->nBlockAlign;
    pcm->cbSize = 0;
    return true;
}

std::unique_ptr<Codec> CreateCodec(const WAVEFORMATEX& source) {
    WAVEFORMATEX pcm;
    // The suggestion's checks run first, so each factory sees only formats within them.
    if (!SuggestPcm(source, &pcm)) return nullptr;
    switch (source.wFormatTag) {
    case WAVE_FORMAT_ADPCM: return CreateMsAdpcmCodec(source);
    case WAVE_FORMAT_IMA_ADPCM: return CreateImaAdpcmCodec(source);
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: return CreateG711Codec(source);
    // A layer-3 tag without enough extra bytes gets no codec.
    case WAVE_FORMAT_MPEGLAYER3: return IsMpegLayer3Source(source) ? CreateMpegCodec(source) : nullptr;
    default: return nullptr;
    }
}

}  // namespace morvel::platform::acm

using namespace morvel::platform::acm;

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value) {
    if (!value) return MMSYSERR_INVALPARAM;
    if (object || metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    // Microsoft ADPCM with its seven standard coefficient pairs is the largest.
    *static_cast<DWORD*>(value) = 50;
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationSize, DWORD flags) {
    // 16 bytes cover every WAVEFORMATEX field before cbSize.
    if (!source || !destination || destinationSize < 16) return MMSYSERR_INVALPARAM;
    if (flags & ~ACM_FORMATSUGGESTF_WFORMATTAG) return MMSYSERR_INVALFLAG;
    // With this flag the caller has fixed the destination tag, and PCM is the only output.
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM)
        return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX pcm;
    if (!SuggestPcm(*source, &pcm)) return ACMERR_NOTPOSSIBLE;
    // Copies no more than the caller's buffer holds, so a 16-byte destination receives everything
    // except cbSize.
    std::memcpy(destination, &pcm, std::min<DWORD>(destinationSize, sizeof pcm));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, WAVEFILTER*, DWORD_PTR, DWORD_PTR, DWORD flags) {
    // Cleared first so that every failure leaves the caller's handle null.
    if (stream) *stream = nullptr;
    if (!source || !destination) return MMSYSERR_INVALPARAM;
    // Only a query may leave out the handle pointer.
    if (!stream && !(flags & ACM_STREAMOPENF_QUERY)) return MMSYSERR_INVALPARAM;
    WAVEFORMATEX pcm;
    // The destination must equal the suggested PCM in its first 16 bytes; its cbSize is not
    // compared.
    if (!SuggestPcm(*source, &pcm) || std::memcmp(&pcm, destination, 16) != 0) return ACMERR_NOTPOSSIBLE;
    // Building the codec also checks block layout and extra bytes that SuggestPcm does not, so a
    // query fails on every format a real open would refuse.
    std::unique_ptr<Codec> codec = CreateCodec(*source);
    if (!codec) return ACMERR_NOTPOSSIBLE;
    // A query discards the codec and registers nothing.
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    auto* object = new StreamObject{std::move(codec)};
    {
        std::lock_guard lock(g_StreamsMutex);
        g_Streams.insert(object);
    }
    *stream = reinterpret_cast<HACMSTREAM>(object);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
    // Unknown handles are refused before any erase or delete, so a second close reports
    // MMSYSERR_INVALHANDLE.
    StreamObject* object = FindStream(stream);
    if (!object) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(g_StreamsMutex);
        g_Streams.erase(object);
    }
    delete object;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, LPDWORD outputBytes, DWORD flags) {
    StreamObject* object = FindStream(stream);
    if (!object) return MMSYSERR_INVALHANDLE;
    if (!outputBytes) return MMSYSERR_INVALPARAM;
    // Only sizing from the source side is handled.
    if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_INVALFLAG;
    *outputBytes = object->codec->OutputBytes(inputBytes);
    // Zero output, such as less than one ADPCM block of input, is reported as not possible.
    return *outputBytes ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!FindStream(stream)) return MMSYSERR_INVALHANDLE;
    if (!HeaderUsable(header)) return MMSYSERR_INVALPARAM;
    // Preparing only marks the header: nothing is allocated or copied.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (!FindStream(stream)) return MMSYSERR_INVALHANDLE;
    // Unpreparing a header that was never prepared fails with ACMERR_UNPREPARED.
    if (!header || !(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    StreamObject* object = FindStream(stream);
    if (!object) return MMSYSERR_INVALHANDLE;
    if (!HeaderUsable(header)) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    // Used counts are zeroed first, so a call with an empty side reports nothing used.
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    if (header->cbSrcLength && header->cbDstLength)
        object->codec->Convert(header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength,
                               &header->cbSrcLengthUsed, &header->cbDstLengthUsed);
    // DONE is set after every accepted call, whether or not anything was converted.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}
