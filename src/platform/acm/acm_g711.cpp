// G.711 mu-law and A-law: one byte per sample, expanded through a table.
#include <array>
#include <cstring>

#include "platform/acm/acm_codecs.h"

namespace morvel::platform::acm {
namespace {

std::int16_t ExpandMuLaw(BYTE code) {
    // Codes are stored inverted. After inversion, bit 7 set gives a value of zero or below, bits
    // 4-6 are the exponent and bits 0-3 the mantissa: 0xFF inverts to 0 and expands to 0x84 - 0x84
    // = 0.
    code = static_cast<BYTE>(~code);
    const int exponent = (code >> 4) & 7;
    const int magnitude = (((code & 0x0F) << 3) + 0x84) << exponent;
    return static_cast<std::int16_t>((code & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

std::int16_t ExpandALaw(BYTE code) {
    // Here a set bit 7 gives a positive value: 0xD5 becomes 0x80, segment 0, magnitude 8, result
    // +8.
    code ^= 0x55;
    int magnitude = (code & 0x0F) << 4;
    const int segment = (code & 0x70) >> 4;
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((code & 0x80) ? magnitude : -magnitude);
}

class G711Codec final : public BlockCodec {
public:
    // One byte per channel makes a block of one frame, and all 256 outputs are tabulated up front.
    G711Codec(const WAVEFORMATEX& source, bool muLaw) : BlockCodec(source.nChannels, source.nChannels, 1) {
        for (int code = 0; code < 256; ++code)
            table_[code] = muLaw ? ExpandMuLaw(static_cast<BYTE>(code)) : ExpandALaw(static_cast<BYTE>(code));
    }

private:
    void DecodeBlocks(const BYTE* source, DWORD blocks, std::int16_t* out) override {
        const std::size_t samples = static_cast<std::size_t>(blocks) * channels_;
        for (std::size_t i = 0; i < samples; ++i) out[i] = table_[source[i]];
    }
    std::array<std::int16_t, 256> table_{};
};

}  // namespace

std::unique_ptr<Codec> CreateG711Codec(const WAVEFORMATEX& source) {
    // Any tag other than mu-law gets A-law.
    if (source.wBitsPerSample != 8 || source.nBlockAlign != source.nChannels) return nullptr;
    return std::make_unique<G711Codec>(source, source.wFormatTag == WAVE_FORMAT_MULAW);
}

}  // namespace morvel::platform::acm
