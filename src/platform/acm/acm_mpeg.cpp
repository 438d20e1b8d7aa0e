// MPEG audio through libmpg123 in feed mode, to 16-bit PCM at the rate and
// channel count the source format states.
//
// The compression manager's contract is that a conversion reports how much
// source it consumed, and the caller treats "everything consumed, nothing
// produced" as the end. The decoder, though, swallows input whole and may
// still hold decoded frames when the destination is full. So when all of a
// header's source went in and the decoder may hold more, one byte is
// reported as unused: the caller comes back with it, and that byte (already
// fed) is skipped.
#include <mpg123.h>

#include <mutex>

#include "platform/acm/acm_codecs.h"

namespace morvel::platform::acm {
namespace {

constexpr DWORD kFeedPiece = 1024;

class MpegCodec final : public Codec {
public:
    MpegCodec(mpg123_handle* decoder, int channels) : decoder_(decoder), channels_(channels) {}
    ~MpegCodec() override { mpg123_delete(decoder_); }

    void Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                 DWORD* sourceUsed, DWORD* destinationUsed) override {
        DWORD fed = std::min(held_, sourceLength);
        DWORD produced = 0;
        bool needsMore = false;
        while (produced < destinationLength) {
            std::size_t done = 0;
            const int result =
                mpg123_read(decoder_, destination + produced, destinationLength - produced, &done);
            produced += static_cast<DWORD>(done);
            if (result == MPG123_NEED_MORE) {
                if (fed == sourceLength) {
                    needsMore = true;
                    break;
                }
                const DWORD piece = std::min(kFeedPiece, sourceLength - fed);
                if (mpg123_feed(decoder_, source + fed, piece) != MPG123_OK) break;
                fed += piece;
            } else if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
                // A stream the decoder cannot go on with: all of it counts as
                // used, so the caller reaches its end.
                fed = sourceLength;
                needsMore = true;
                break;
            }
        }
        DWORD used = fed;
        if (!needsMore && fed == sourceLength && fed > 0) --used;
        held_ = fed - used;
        *sourceUsed = used;
        *destinationUsed = produced;
    }

    DWORD OutputBytes(DWORD sourceBytes) const override {
        // A rough figure, as drivers give: the lowest MPEG rate (8 kbit/s)
        // against 16-bit output at 48 kHz would be far more; callers that need
        // the exact size count frames instead.
        const std::uint64_t bytes = static_cast<std::uint64_t>(sourceBytes) * 12 * channels_;
        return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
    }

private:
    mpg123_handle* decoder_;
    int channels_;
    DWORD held_ = 0;  // bytes at the start of the next source already fed
};

}  // namespace

std::unique_ptr<Codec> CreateMpegCodec(const WAVEFORMATEX& source) {
    static std::once_flag started;
    std::call_once(started, [] { mpg123_init(); });
    if (source.nChannels < 1 || source.nChannels > 2) return nullptr;
    int error = MPG123_OK;
    mpg123_handle* decoder = mpg123_new(nullptr, &error);
    if (!decoder) return nullptr;
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    const int channelSet = source.nChannels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_format_none(decoder) != MPG123_OK ||
        mpg123_format(decoder, static_cast<long>(source.nSamplesPerSec), channelSet, MPG123_ENC_SIGNED_16) !=
            MPG123_OK ||
        mpg123_open_feed(decoder) != MPG123_OK) {
        mpg123_delete(decoder);
        return nullptr;
    }
    return std::make_unique<MpegCodec>(decoder, source.nChannels);
}

}  // namespace morvel::platform::acm
