// Primary and secondary sound buffers. A secondary buffer is one voice of
// the mixer; every state the callback reads changes under the output's mutex.
#include <algorithm>
#include <cstring>

#include "platform/dsound/dsound_objects.h"

const IID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace morvel::platform::audio {

// Accepts 8- or 16-bit PCM, mono or stereo, whose block and byte rates agree exactly: 16-bit
// stereo at 44,100 Hz needs nBlockAlign 4 and nAvgBytesPerSec 176,400.
bool IsPlayableFormat(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

SoundBuffer::SoundBuffer(std::shared_ptr<Output> output, DWORD flags, const WAVEFORMATEX* format, DWORD bytes)
    : output_(std::move(output)), primary_(format == nullptr), flags_(flags) {
    // The primary buffer has no voice and is never registered; it only reports a format, 16-bit
    // stereo at 22,050 Hz until SetFormat records another.
    if (primary_) {
        format_ = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        return;
    }
    // Only the fixed fields are copied, so cbSize is zeroed rather than claiming extra bytes that
    // were not kept.
    format_ = *format;
    format_.cbSize = 0;
    // Fresh data is silence: 0x80 for 8-bit, whose samples are unsigned around 128, and 0 for
    // 16-bit.
    voice_.data = std::make_shared<std::vector<std::uint8_t>>(bytes, format->wBitsPerSample == 8 ? 0x80 : 0);
    voice_.channels = format->nChannels;
    voice_.bytesPerSample = format->wBitsPerSample / 8;
    voice_.blockAlign = format->nBlockAlign;
    voice_.rate = format->nSamplesPerSec;
    // Whole frames only; a trailing partial frame is never mixed, e.g. 1,002 bytes at block 4 give
    // 250 frames.
    voice_.frames = bytes / format->nBlockAlign;
    voice_.step = StepFor(voice_.rate, output_->rate);
    // Registered last, once every field is set, because from here on the device callback can mix
    // the voice.
    output_->Register(&voice_);
}

SoundBuffer::SoundBuffer(const SoundBuffer& original)
    : output_(original.output_), primary_(false), flags_(original.flags_), format_(original.format_) {
    {
        std::lock_guard lock(output_->mutex);
        volume_ = original.volume_;
        voice_ = original.voice_;
    }
    // A duplicate starts stopped at the beginning whatever the original was doing; it keeps the
    // original's gain and volume.
    voice_.position = 0;
    voice_.playing = false;
    voice_.looping = false;
    output_->Register(&voice_);
}

SoundBuffer::~SoundBuffer() {
    // Unregistering takes the mutex, so the callback has stopped reading voice_ before its memory
    // goes.
    if (!primary_) output_->Unregister(&voice_);
}

HRESULT SoundBuffer::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDirectSoundBuffer)) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SoundBuffer::AddRef() { return ++references_; }

ULONG SoundBuffer::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
    if (primary_) {
        if (playCursor) *playCursor = 0;
        if (writeCursor) *writeCursor = 0;
        return DS_OK;
    }
    std::lock_guard lock(output_->mutex);
    const DWORD frame = static_cast<DWORD>(voice_.position >> 32);
    DWORD write = frame;
    // While playing, the write cursor leads by the frames one device period consumes and wraps
    // past the end, e.g. frame 100, lead 24 and 110 frames give frame 14, byte 56 at block 4.
    if (voice_.playing) write = (frame + output_->LeadFrames(voice_)) % voice_.frames;
    if (playCursor) *playCursor = frame * voice_.blockAlign;
    if (writeCursor) *writeCursor = write * voice_.blockAlign;
    return DS_OK;
}

HRESULT SoundBuffer::GetStatus(DWORD* status) {
    if (!status) return DSERR_INVALIDPARAM;
    if (primary_) {
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    std::lock_guard lock(output_->mutex);
    *status = 0;
    if (voice_.playing) *status = DSBSTATUS_PLAYING | (voice_.looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, DWORD* bytes1, LPVOID* part2,
                          DWORD* bytes2, DWORD flags) {
    if (primary_) return DSERR_PRIOLEVELNEEDED;
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    if (locked_) return DSERR_INVALIDCALL;
    const DWORD size = SizeBytes();
    // DSBLOCK_FROMWRITECURSOR replaces the given offset with the write cursor.
    if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A range past the end splits in two, e.g. size 1,000, offset 800, 400 bytes give 200 bytes at
    // 800 and 200 from the start; both parts live back to back in one staging copy.
    const DWORD first = std::min(bytes, size - offset);
    const DWORD second = bytes - first;
    if (second && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    {
        std::lock_guard lock(output_->mutex);
        const std::uint8_t* data = voice_.data->data();
        staging_.assign(data + offset, data + offset + first);
        staging_.insert(staging_.end(), data, data + second);
    }
    // Only one lock at a time; until Unlock, writes go to staging_ and the mixer keeps playing the
    // old bytes.
    locked_ = true;
    lockOffset_ = offset;
    lockBytes1_ = first;
    lockBytes2_ = second;
    *part1 = staging_.data();
    *bytes1 = first;
    if (part2) *part2 = second ? staging_.data() + first : nullptr;
    if (bytes2) *bytes2 = second;
    return DS_OK;
}

HRESULT SoundBuffer::Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) {
    if (primary_ || !locked_) return DSERR_INVALIDCALL;
    // The pointers must be the ones Lock handed out and no longer than their parts; only the bytes
    // reported here are copied back.
    if (part1 != staging_.data() || bytes1 > lockBytes1_) return DSERR_INVALIDPARAM;
    if (bytes2 && (part2 != staging_.data() + lockBytes1_ || bytes2 > lockBytes2_)) return DSERR_INVALIDPARAM;
    {
        std::lock_guard lock(output_->mutex);
        std::uint8_t* data = voice_.data->data();
        std::memcpy(data + lockOffset_, staging_.data(), bytes1);
        if (bytes2) std::memcpy(data, staging_.data() + lockBytes1_, bytes2);
    }
    locked_ = false;
    staging_.clear();
    staging_.shrink_to_fit();
    return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags) {
    if (primary_) return DS_OK;
    std::lock_guard lock(output_->mutex);
    // A cursor at the very end, which SetCurrentPosition allows, starts over from the beginning;
    // each call sets looping afresh from the flags.
    if ((voice_.position >> 32) >= voice_.frames) voice_.position = 0;
    voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
    voice_.playing = true;
    return DS_OK;
}

HRESULT SoundBuffer::Stop() {
    if (primary_) return DS_OK;
    std::lock_guard lock(output_->mutex);
    voice_.playing = false;
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
    if (primary_) return DSERR_INVALIDCALL;
    if (position > SizeBytes()) return DSERR_INVALIDPARAM;
    std::lock_guard lock(output_->mutex);
    // The byte offset rounds down to a whole frame, e.g. byte 10 at block 4 is frame 2.
    voice_.position = static_cast<std::uint64_t>(position / voice_.blockAlign) << 32;
    return DS_OK;
}

HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX* format) {
    if (!primary_) return DSERR_INVALIDCALL;
    if (!format || !IsPlayableFormat(*format)) return DSERR_BADFORMAT;
    // The output keeps its own format; the mixer converts every buffer to it.
    format_ = *format;
    format_.cbSize = 0;
    return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LONG* volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    *volume = volume_;
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
    // Volume changes need DSBCAPS_CTRLVOLUME and a secondary buffer; -10,000 gives gain 0, which
    // the mixer treats as silence while the cursor still moves.
    if (!(flags_ & DSBCAPS_CTRLVOLUME) || primary_) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(output_->mutex);
    volume_ = volume;
    voice_.gain = GainForVolume(volume);
    return DS_OK;
}

}  // namespace morvel::platform::audio
