// What the converter's format parts share: stream helpers, the probes, and
// the refill and seek of each kind.
#pragma once

#include <cstdint>

#include "sound/sound_converter.h"

namespace sound_converter {

inline int StreamRead(SoundConverter* c, void* buffer, int bytes) {
    if (bytes <= 0) return 0;
    const int read = c->Stream.Functions.Read(buffer, 1, bytes, c->Stream.Handle);
    return read < 0 ? 0 : read;
}
inline int StreamSeek(SoundConverter* c, int offset, int origin) {
    return c->Stream.Functions.Seek(c->Stream.Handle, offset, origin);
}
inline int StreamTell(SoundConverter* c) { return c->Stream.Functions.Tell(c->Stream.Handle); }
// The stream's size (the position stays where it was); -1 when unknown.
int StreamSize(SoundConverter* c);
// Reads a little-endian 32-bit value; false at the end of the stream.
bool ReadUint32(SoundConverter* c, unsigned* value);

// The bytes of one PCM frame as the channels and bits per sample state them.
// Both are 16-bit fields that a file may set to anything, so their product
// is formed in 64 bits: in an int, 65535 x 65535 would overflow.
inline std::uint64_t PcmFrameBytes(const WAVEFORMATEX& f) {
    return static_cast<std::uint64_t>(f.nChannels) * f.wBitsPerSample / 8;
}

// Whether a sound buffer can play this PCM format.
bool IsPlayablePcm(const WAVEFORMATEX& format);
// Fills the derived fields of a PCM format: block align from channels and
// bits, bytes per second from the block align and rate.
void CompletePcmFormat(WAVEFORMATEX* format);

// Probes: 0 and the converter set up for its kind, or -1 with nothing held.
int ProbeWavePcm(SoundConverter* c);
int ProbeWaveAcm(SoundConverter* c);
int ProbeOgg(SoundConverter* c);
int ProbeMp3(SoundConverter* c);

// Refills the output buffer from the read offset 0: 0 with ValidBytes set,
// or -1 at the end of the data.
int RefillPcm(SoundConverter* c);
int RefillAcm(SoundConverter* c);
int RefillOgg(SoundConverter* c);

// Opens the main and the spare stream from SourceFormat to OutputFormat and
// takes over `data` (size bytes) as the source; -1 frees what it took.
int OpenAcmStreams(SoundConverter* c, void* data, int size);
void SeekAcm(SoundConverter* c, long long target);
void SeekOgg(SoundConverter* c, int sample, long long target);
void CloseAcm(SoundConverter* c);
void CloseOgg(SoundConverter* c);
int AcmOutputSize(SoundConverter* c);
int OggOutputSize(SoundConverter* c);

}  // namespace sound_converter
