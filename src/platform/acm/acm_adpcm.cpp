// IMA (DVI) ADPCM and Microsoft ADPCM, four bits a sample in blocks that
// each start from a stated sample. Out-of-range values in a block header (a
// step index above 88, a predictor beyond the coefficient table) are clamped,
// so damaged data decodes to noise rather than failing.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/acm/acm_codecs.h"

namespace morvel::platform::acm {
namespace {

// Saturates to the 16-bit sample range; for example, 40000 becomes 32767.
inline std::int16_t Clamp16(int value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); }
// Little-endian signed 16-bit: bytes 0xFF 0xFF read as -1.
inline int ReadInt16(const BYTE* at) { return static_cast<std::int16_t>(at[0] | (at[1] << 8)); }
// Little-endian unsigned 16-bit, 0 to 65535.
inline int ReadWord(const BYTE* at) { return at[0] | (at[1] << 8); }

// ------------------------------------------------------------- IMA ADPCM
constexpr int kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Step-index change, indexed by the whole nibble; the sign bit does not affect it, so entries 8-15
// repeat 0-7.
constexpr int kImaIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Decoder state for one IMA channel: the last sample and an index into kImaSteps, kept between 0
// and 88.
struct ImaChannel {
    int predictor;
    int index;
    std::int16_t Next(int nibble) {
        const int step = kImaSteps[index];
        // Starts from step/8 and adds one term per magnitude bit: at index 0 (step 7), nibble 5
        // gives 0 + 1 + 7 = 8, and the index then moves by 4 to 4.
        int difference = step >> 3;
        if (nibble & 1) difference += step >> 2;
        if (nibble & 2) difference += step >> 1;
        if (nibble & 4) difference += step;
        // Bit 8 negates the whole difference, so nibble 13 is the same step as nibble 5 but
        // downward.
        if (nibble & 8) difference = -difference;
        predictor = Clamp16(predictor + difference);
        // Clamped so that the next table lookup stays inside the 89 entries.
        index = std::clamp(index + kImaIndexAdjust[nibble], 0, 88);
        return static_cast<std::int16_t>(predictor);
    }
};

class ImaAdpcmCodec final : public BlockCodec {
public:
    using BlockCodec::BlockCodec;

private:
    // Each block restarts every channel from its own header, so blocks decode independently; out
    // advances by framesPerBlock_ * channels samples per block.
    void DecodeBlocks(const BYTE* source, DWORD blocks, std::int16_t* out) override {
        const int channels = channels_;
        for (DWORD b = 0; b < blocks; ++b, source += blockAlign_, out += framesPerBlock_ * channels) {
            // Room for two channels; CreateCodec runs SuggestPcm before building this codec, and
            // SuggestPcm allows only 1 or 2.
            ImaChannel state[2];
            for (int c = 0; c < channels; ++c) {
                // Per-channel header: a signed 16-bit sample at offset 4c and a step-index byte at
                // 4c+2; the header sample is also output frame 0.
                state[c].predictor = ReadInt16(source + 4 * c);
                state[c].index = std::min<int>(source[4 * c + 2], 88);
                out[c] = static_cast<std::int16_t>(state[c].predictor);
            }
            // After the headers, each channel in turn has four bytes (eight
            // samples, low nibble first).
            const BYTE* data = source + 4 * channels;
            // Frames after the first come in groups of eight per channel; 505 frames is 1 + 63
            // whole groups.
            for (DWORD frame = 1; frame < framesPerBlock_; frame += 8) {
                for (int c = 0; c < channels; ++c, data += 4) {
                    // A final partial group decodes only the frames that remain, while data still
                    // steps past the group's full four bytes.
                    for (int k = 0; k < 8 && frame + k < framesPerBlock_; ++k) {
                        // Sample k sits in byte k/2, the low nibble for even k: k=3 takes the high
                        // nibble of data[1].
                        const int nibble = (data[k >> 1] >> ((k & 1) * 4)) & 0x0F;
                        out[(frame + k) * channels + c] = state[c].Next(nibble);
                    }
                }
            }
        }
    }
};

// ------------------------------------------------------- Microsoft ADPCM
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};

// Decoder state for one Microsoft ADPCM channel: its coefficient pair, the adaptive step delta and
// the last two samples, with sample1 the newest.
struct MsChannel {
    int coefficient1;
    int coefficient2;
    int delta;
    int sample1;
    int sample2;
    std::int16_t Next(int nibble) {
        // The prediction is divided by 256 rounding toward zero, as every
        // decoder of this format does; a shift would round negative sums
        // down, and the error would feed back into the following samples.
        const int predicted = static_cast<int>((static_cast<long long>(sample1) * coefficient1 +
                                                static_cast<long long>(sample2) * coefficient2) /
                                               256);
        // Nibbles 8-15 count as -8 to -1, and the sample adds that multiple of delta to the
        // prediction.
        const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        const int sample = Clamp16(predicted + signedNibble * delta);
        // History shifts so that sample1 is always the latest output and sample2 the one before.
        sample2 = sample1;
        sample1 = sample;
        // Bounded so that the next step cannot overflow, whatever a damaged
        // block holds.
        delta = static_cast<int>(std::clamp((static_cast<long long>(kMsAdaptation[nibble]) * delta) >> 8,
                                            16LL, static_cast<long long>(INT_MAX / 768)));
        return static_cast<std::int16_t>(sample);
    }
};

// Microsoft ADPCM blocks, using a coefficient table taken from the format's extra bytes.
class MsAdpcmCodec final : public BlockCodec {
public:
    MsAdpcmCodec(int channels, DWORD blockAlign, DWORD framesPerBlock, std::vector<int> coefficients)
        : BlockCodec(channels, blockAlign, framesPerBlock), coefficients_(std::move(coefficients)) {}

private:
    void DecodeBlocks(const BYTE* source, DWORD blocks, std::int16_t* out) override {
        const int channels = channels_;
        // Each predictor is one coefficient pair.
        const int predictors = static_cast<int>(coefficients_.size() / 2);
        for (DWORD b = 0; b < blocks; ++b, source += blockAlign_, out += framesPerBlock_ * channels) {
            MsChannel state[2];
            for (int c = 0; c < channels; ++c) {
                // Per-channel header in planar order: all predictor bytes, then all 16-bit deltas,
                // then all sample1 values, then all sample2 values, 7 bytes per channel in all.
                const int predictor = std::min<int>(source[c], predictors - 1);
                state[c].coefficient1 = coefficients_[2 * predictor];
                state[c].coefficient2 = coefficients_[2 * predictor + 1];
                state[c].delta = ReadInt16(source + channels + 2 * c);
                state[c].sample1 = ReadInt16(source + 3 * channels + 2 * c);
                state[c].sample2 = ReadInt16(source + 5 * channels + 2 * c);
                // The older header sample is output first, then the newer one, so each block
                // begins with two stated frames.
                out[c] = static_cast<std::int16_t>(state[c].sample2);
                if (framesPerBlock_ > 1) out[channels + c] = static_cast<std::int16_t>(state[c].sample1);
            }
            // Then one nibble a sample, high nibble first, channels in turn.
            const BYTE* data = source + 7 * channels;
            // Two frames come from the header, so (frames - 2) * channels nibbles follow; 500
            // frames in stereo gives 996.
            const DWORD nibbles = (framesPerBlock_ > 2 ? framesPerBlock_ - 2 : 0) * channels;
            std::int16_t* to = out + 2 * channels;
            for (DWORD n = 0; n < nibbles; ++n) {
                // An even n takes the high nibble: in stereo, n=0 is the left sample from the high
                // nibble of data[0], and n=1 the right sample from its low nibble.
                const int nibble = (data[n >> 1] >> ((n & 1) ? 0 : 4)) & 0x0F;
                // Channels alternate nibble by nibble, so to[n] is already interleaved.
                to[n] = state[n % channels].Next(nibble);
            }
        }
    }
    // Pair p is stored at indexes 2p and 2p+1.
    std::vector<int> coefficients_;  // pairs
};

}  // namespace

void BlockCodec::Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                         DWORD* sourceUsed, DWORD* destinationUsed) {
    // Output bytes per block: frames * channels * 2 bytes per sample.
    const DWORD outBlock = framesPerBlock_ * static_cast<DWORD>(channels_) * 2;
    // Only whole blocks that fit both sides: IMA mono with blockAlign 256 and 505 frames (outBlock
    // 1010), 1000 source bytes and 4000 destination bytes give min(3, 3) = 3 blocks, 768 bytes
    // used and 3030 produced.
    const DWORD blocks = std::min(sourceLength / blockAlign_, destinationLength / outBlock);
    if (blocks > 0) {
        // The destination need not be aligned for 16-bit stores.
        if (reinterpret_cast<std::uintptr_t>(destination) % alignof(std::int16_t) == 0) {
            DecodeBlocks(source, blocks, reinterpret_cast<std::int16_t*>(destination));
        } else {
            // Decodes into an aligned buffer, then copies the result out byte for byte.
            std::vector<std::int16_t> aligned(static_cast<std::size_t>(blocks) * outBlock / 2);
            DecodeBlocks(source, blocks, aligned.data());
            std::memcpy(destination, aligned.data(), static_cast<std::size_t>(blocks) * outBlock);
        }
    }
    *sourceUsed = blocks * blockAlign_;
    *destinationUsed = blocks * outBlock;
}

DWORD BlockCodec::OutputBytes(DWORD sourceBytes) const {
    // Counts whole source blocks only: 255 bytes at blockAlign 256 give 0. The product is taken in
    // 64 bits and capped at 0xFFFFFFFF.
    const std::uint64_t bytes = static_cast<std::uint64_t>(sourceBytes / blockAlign_) * framesPerBlock_ *
                                static_cast<DWORD>(channels_) * 2;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
}

std::unique_ptr<Codec> CreateImaAdpcmCodec(const WAVEFORMATEX& source) {
    const DWORD channels = source.nChannels;
    const DWORD blockAlign = source.nBlockAlign;
    // Needs 4-bit samples and at least two extra bytes, which hold the frames per block.
    if (source.wBitsPerSample != 4 || source.cbSize < 2) return nullptr;
    // Headers of four bytes per channel, then groups of four bytes per channel.
    if (blockAlign < 4 * channels || (blockAlign - 4 * channels) % (4 * channels) != 0) return nullptr;
    // Most frames a block can hold: one from the header plus two per data byte per channel; mono
    // with blockAlign 256 gives (256-4)*2/1+1 = 505.
    const DWORD most = (blockAlign - 4 * channels) * 2 / channels + 1;
    // The extra bytes begin right after the 18-byte WAVEFORMATEX.
    const DWORD frames = ReadWord(reinterpret_cast<const BYTE*>(&source) + 18);
    // Bounding the stated count keeps the bytes read for those frames inside blockAlign.
    if (frames < 1 || frames > most) return nullptr;
    return std::make_unique<ImaAdpcmCodec>(static_cast<int>(channels), blockAlign, frames);
}

std::unique_ptr<Codec> CreateMsAdpcmCodec(const WAVEFORMATEX& source) {
    const DWORD channels = source.nChannels;
    const DWORD blockAlign = source.nBlockAlign;
    const BYTE* extra = reinterpret_cast<const BYTE*>(&source) + 18;
    // Needs four extra bytes (frames per block and predictor count) and room for the
    // 7-byte-per-channel header.
    if (source.wBitsPerSample != 4 || source.cbSize < 4 || blockAlign < 7 * channels) return nullptr;
    const DWORD frames = ReadWord(extra);
    const DWORD predictors = ReadWord(extra + 2);
    // Two frames from the header plus two per data byte per channel; mono with blockAlign 256
    // gives (256-7)*2/1+2 = 500.
    const DWORD most = (blockAlign - 7 * channels) * 2 / channels + 2;
    if (frames < 2 || frames > most) return nullptr;
    // Allows 1 to 256 pairs of four bytes each, following the first four extra bytes and all
    // within cbSize.
    if (predictors < 1 || predictors > 256 || source.cbSize < 4 + 4 * predictors) return nullptr;
    std::vector<int> coefficients(2 * predictors);
    // Coefficients are signed 16-bit, read in pair order.
    for (DWORD i = 0; i < 2 * predictors; ++i) coefficients[i] = ReadInt16(extra + 4 + 2 * i);
    return std::make_unique<MsAdpcmCodec>(static_cast<int>(channels), blockAlign, frames,
                                          std::move(coefficients));
}

}  // namespace morvel::platform::acm
