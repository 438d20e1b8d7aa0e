// The layer's DirectSound classes, shared by the device and buffer sources.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dsound/audio_mixer.h"

namespace morvel::platform::audio {

class SoundBuffer final : public IDirectSoundBuffer {
public:
    // A primary buffer (format null) or a secondary buffer of `bytes` bytes of
    // silence in `format`.
    SoundBuffer(std::shared_ptr<Output> output, DWORD flags, const WAVEFORMATEX* format, DWORD bytes);
    // A duplicate: shares the original's data, starts stopped at 0.
    explicit SoundBuffer(const SoundBuffer& original);
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, DWORD* bytes1, LPVOID* part2, DWORD* bytes2,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override;

    bool IsPrimary() const { return primary_; }

private:
    ~SoundBuffer();
    DWORD SizeBytes() const { return static_cast<DWORD>(voice_.data->size()); }

    std::atomic<ULONG> references_{1};
    std::shared_ptr<Output> output_;
    const bool primary_;
    const DWORD flags_;
    WAVEFORMATEX format_{};
    LONG volume_ = 0;
    Voice voice_;
    // Lock hands out this staging copy; Unlock copies it back under the
    // output's mutex, so the engine never writes memory the callback reads.
    std::vector<std::uint8_t> staging_;
    bool locked_ = false;
    DWORD lockOffset_ = 0;
    DWORD lockBytes1_ = 0;
    DWORD lockBytes2_ = 0;
};

// Whether a buffer can hold samples of this format: PCM, 1 or 2 channels of
// 8 or 16 bits, a consistent block size and byte rate, a rate DirectSound
// accepts.
bool IsPlayableFormat(const WAVEFORMATEX& format);

}  // namespace morvel::platform::audio
