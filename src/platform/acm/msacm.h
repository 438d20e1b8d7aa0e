// src/platform/acm/: the audio compression manager's conversion streams, with
// drivers of the layer's own for IMA and Microsoft ADPCM, mu-law and A-law, and
// MPEG audio through libmpg123 (MPEG-1 and MPEG-2 layer III; not MPEG-2.5).
// Every driver decodes to 16-bit PCM; there are no encoders and no format or
// driver enumeration.
//
// The audio compression manager as the sound converter uses it: suggest a
// PCM format for a compressed one, open a conversion stream, convert blocks
// through stream headers. The layer's drivers decode MPEG audio (through
// libmpg123), IMA ADPCM, Microsoft ADPCM, mu-law and A-law, all to 16-bit
// PCM with the source's channels and rate.
#pragma once

#include "platform/dsound/mmsystem.h"

struct HACMDRIVER__;
struct HACMSTREAM__;
struct HACMOBJ__;
using HACMDRIVER = HACMDRIVER__*;
using HACMSTREAM = HACMSTREAM__*;
using HACMOBJ = HACMOBJ__*;
using LPHACMSTREAM = HACMSTREAM*;
struct WAVEFILTER;

constexpr MMRESULT ACMERR_BASE = 512;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;

constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;
constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// cbStruct must be sizeof(ACMSTREAMHEADER).
struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD_PTR dwReservedDriver[10];
};

// The largest format record any driver takes (null object only).
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value);
// With ACM_FORMATSUGGESTF_WFORMATTAG and a destination tag of PCM: the PCM
// format the source decodes to.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationSize, DWORD flags);
// The source record is read as 18 + cbSize bytes.
MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, WAVEFILTER* filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
// ACM_STREAMSIZEF_SOURCE: the output bytes `inputBytes` of source give.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD inputBytes, LPDWORD outputBytes, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts whole source blocks while they fit the destination; the header's
// used lengths tell how far it got.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
