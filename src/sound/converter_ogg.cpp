// Ogg Vorbis through vorbisfile, reading through the converter's own stream.
// The engine closes its streams itself, so the close callback does nothing.
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "sound/converter_internal.h"
#include "system/services/memory.h"

namespace sound_converter {
namespace {

// Holes (lost pages) are skipped; this many in a row end the sound.
constexpr int kMaxHolesInARow = 64;

std::size_t OggRead(void* buffer, std::size_t size, std::size_t count, void* source) {
    auto* c = static_cast<SoundConverter*>(source);
    if (!c->Stream.Functions.Read || size == 0) return 0;
    if (size > 0x7FFFFFFF || count > 0x7FFFFFFF / size) count = 0x7FFFFFFF / (size ? size : 1);
    const int read =
        c->Stream.Functions.Read(buffer, static_cast<int>(size), static_cast<int>(count), c->Stream.Handle);
    return read < 0 ? 0 : static_cast<std::size_t>(read);
}

int OggSeek(void* source, ogg_int64_t offset, int origin) {
    auto* c = static_cast<SoundConverter*>(source);
    return StreamSeek(c, static_cast<int>(static_cast<std::uint32_t>(offset)), origin) == 0 ? 0 : -1;
}

int OggClose(void*) { return 0; }

long OggTell(void* source) { return StreamTell(static_cast<SoundConverter*>(source)); }

OggVorbis_File* File(SoundConverter* c) { return static_cast<OggVorbis_File*>(c->Ogg.File); }

}  // namespace

int ProbeOgg(SoundConverter* c) {
    auto* file = static_cast<OggVorbis_File*>(TrackedAllocZero(sizeof(OggVorbis_File)));
    if (!file) return -1;
    const ov_callbacks callbacks = {OggRead, OggSeek, OggClose, OggTell};
    if (ov_open_callbacks(c, file, nullptr, 0, callbacks) != 0) {
        TrackedFree(file);
        return -1;
    }
    c->Ogg.File = file;
    c->Ogg.Opened = 1;
    c->Ogg.BytesPerSample = 2;
    const vorbis_info* info = ov_info(file, -1);
    const ogg_int64_t samples = ov_pcm_total(file, -1);
    WAVEFORMATEX out{};
    if (info) {
        out.wFormatTag = WAVE_FORMAT_PCM;
        out.nChannels =
            static_cast<WORD>(info->channels > 0 && info->channels < 0x10000 ? info->channels : 0);
        out.nSamplesPerSec = static_cast<DWORD>(info->rate > 0 ? info->rate : 0);
        out.wBitsPerSample = 16;
        CompletePcmFormat(&out);
    }
    // The length is the last page's granule position, any 64-bit figure the
    // file states: bounded before it is multiplied, or the product could
    // overflow (and wrap round to a size that passes).
    if (!info || !IsPlayablePcm(out) || samples < 0 || samples > 0x7FFFFFFF / out.nBlockAlign) {
        CloseOgg(c);
        return -1;
    }
    c->OutputFormat = out;
    c->DataSize = static_cast<int>(samples * out.nBlockAlign);
    c->Kind = SOUND_CONVERTER_OGG;
    return 0;
}

int RefillOgg(SoundConverter* c) {
    int holes = 0;
    for (;;) {
        int section = 0;
        const long got = ov_read(File(c), static_cast<char*>(c->OutputBuffer), c->OutputBufferSize, 0,
                                 c->Ogg.BytesPerSample, 1, &section);
        if (got == OV_HOLE && ++holes < kMaxHolesInARow) continue;
        if (got <= 0) return -1;  // the end, or a stream that cannot go on
        // A chained stream whose channel count changes cannot go on in the
        // format the sound was opened with.
        const vorbis_info* info = ov_info(File(c), section);
        if (!info || info->channels != c->OutputFormat.nChannels) return -1;
        c->ValidBytes = static_cast<int>(got);
        return 0;
    }
}

void SeekOgg(SoundConverter* c, int sample, long long target) {
    ov_pcm_seek(File(c), sample);
    c->ValidBytes = 0;
    c->ReadOffset = 0;
    c->OutputPosition = static_cast<int>(target > 0x7FFFFFFF ? 0x7FFFFFFF : target);
}

void CloseOgg(SoundConverter* c) {
    if (c->Ogg.Opened) ov_clear(File(c));
    TrackedFree(c->Ogg.File);
    c->Ogg = SoundConverterOggPart{};
}

int OggOutputSize(SoundConverter* c) {
    const long long bytes = (ov_pcm_total(File(c), -1) + 44100) * c->OutputFormat.nBlockAlign;
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
}

}  // namespace sound_converter
