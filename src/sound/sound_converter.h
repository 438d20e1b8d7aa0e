// The sound converter: a decoder from a stream of sound-file bytes to PCM.
// WAVE files with PCM data pass through; other WAVE formats and MP3 files
// decode through the compression manager; Ogg Vorbis through vorbisfile.
// Every size a file states is checked against the stream before it sizes an
// allocation or a read, and the output format is always one a sound buffer
// can play (PCM, 1 or 2 channels of 8 or 16 bits).
#pragma once

#include <cstdint>

#include "file/file_access.h"
#include "platform/acm/msacm.h"
#include "platform/dsound/dsound.h"

// The most PCM a whole-sound decode may give, in bytes: what one sound buffer
// can hold (a larger setting counts as that). A sound whose headers state more
// is refused with a log line before anything is decoded, so a small file
// cannot cost minutes and gigabytes. A setting like the archive expansion
// limit; tests and fuzz targets lower it.
constexpr std::uint32_t DEFAULT_SOUND_DECODE_LIMIT = DSBSIZE_MAX;
extern std::uint32_t SoundDecodeLimit;

enum SoundConverterKind : int {
    SOUND_CONVERTER_PCM = 0,
    SOUND_CONVERTER_ACM = 1,  // WAVE of another format, or MP3
    SOUND_CONVERTER_OGG = 2,
};

struct SoundConverterAcmPart {
    WAVEFORMATEX* SourceFormat;  // 18 + cbSize bytes, tracked memory
    HACMSTREAM MainStream;
    HACMSTREAM SpareStream;  // opened, never fed: a backward seek swaps it in
    void* SourceData;        // the whole encoded data
    int SourceSize;
    int SourcePosition;  // bytes the main stream has consumed
    int TotalSamples;    // MP3: counted at open; other formats -1
};

struct SoundConverterOggPart {
    int Opened;
    void* File;  // OggVorbis_File, tracked memory
    int BytesPerSample;
};

struct SoundConverter {
    int Open;
    int EndReached;
    int Kind;
    StreamAccess Stream;
    int FmtOffset;
    int FmtSize;
    int DataOffset;
    int DataSize;  // PCM: the data chunk; MP3: first frame to last frame end; Ogg: total PCM bytes
    WAVEFORMATEX OutputFormat;
    SoundConverterAcmPart Acm;
    SoundConverterOggPart Ogg;
    void* OutputBuffer;
    int OutputBufferSize;
    int ValidBytes;
    int ReadOffset;
    int OutputPosition;  // bytes delivered since the start of the sound
};

int OpenSoundConverter(const StreamAccess* stream, SoundConverter* converter);
// Bytes copied (0 at the end), or -1 when the converter is not open.
int ReadSoundConverter(SoundConverter* converter, void* destination, int bytes);
int SeekSoundConverter(SoundConverter* converter, int sample);
int GetSoundConverterFormat(const SoundConverter* converter, WAVEFORMATEX* format);
// Total output bytes: exact for PCM and counted MP3, an estimate otherwise.
int GetSoundConverterOutputSize(SoundConverter* converter);
// The whole output in a tracked block the caller frees; its real size. -1
// (logged) when the stated output exceeds SoundDecodeLimit, or when the
// block cannot be had.
int DecodeWholeSound(SoundConverter* converter, WAVEFORMATEX* format, void** buffer, int* size);
int CloseSoundConverter(SoundConverter* converter);

// Parses a four-byte MPEG audio frame header. 0 and the fields, -1 for an
// invalid field, -2 when the bytes are no frame header at all.
struct Mp3FrameHeader {
    int Mpeg1;    // 1 MPEG-1, 0 MPEG-2
    int Layer;    // 0 Layer I, 1 Layer II, 2 Layer III
    int Bitrate;  // kbit/s
    int SampleRate;
    int Padding;
    int Channels;
    int FrameBytes;
    int SamplesPerFrame;
};
int ParseMp3FrameHeader(const unsigned char bytes[4], Mp3FrameHeader* header);
