// The layer's compression-manager drivers. Each decodes one source format
// to 16-bit little-endian PCM with the source's channels and rate.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/acm/msacm.h"

namespace morvel::platform::acm {

class Codec {
public:
    virtual ~Codec() = default;
    // Decodes what fits of `source` into `destination`; reports the bytes of
    // each that were used.
    virtual void Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                         DWORD* sourceUsed, DWORD* destinationUsed) = 0;
    // The output `sourceBytes` of source decode to.
    virtual DWORD OutputBytes(DWORD sourceBytes) const = 0;
};

// A codec that decodes whole blocks of a fixed size into a fixed number of
// frames; only blocks that fit whole into both sides are converted.
class BlockCodec : public Codec {
public:
    BlockCodec(int channels, DWORD blockAlign, DWORD framesPerBlock)
        : channels_(channels), blockAlign_(blockAlign), framesPerBlock_(framesPerBlock) {}
    void Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                 DWORD* sourceUsed, DWORD* destinationUsed) override;
    DWORD OutputBytes(DWORD sourceBytes) const override;

protected:
    // Decodes `blocks` whole blocks, frames interleaved.
    virtual void DecodeBlocks(const BYTE* source, DWORD blocks, std::int16_t* out) = 0;
    const int channels_;
    const DWORD blockAlign_;
    const DWORD framesPerBlock_;
};

// The 16-bit PCM format a source decodes to, or false when no driver takes it.
bool SuggestPcm(const WAVEFORMATEX& source, WAVEFORMATEX* pcm);
// A codec for the source (read as 18 + cbSize bytes), or null.
std::unique_ptr<Codec> CreateCodec(const WAVEFORMATEX& source);

std::unique_ptr<Codec> CreateImaAdpcmCodec(const WAVEFORMATEX& source);
std::unique_ptr<Codec> CreateMsAdpcmCodec(const WAVEFORMATEX& source);
std::unique_ptr<Codec> CreateG711Codec(const WAVEFORMATEX& source);
std::unique_ptr<Codec> CreateMpegCodec(const WAVEFORMATEX& source);

}  // namespace morvel::platform::acm
