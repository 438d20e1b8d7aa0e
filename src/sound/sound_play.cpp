// Playing, stopping, volume, position and length of sounds. A static sound
// plays on its next duplicate buffer in turn, so repeated plays overlap.
#include <cmath>

#include "sound/sound_handle.h"
#include "sound/sound_system.h"
#include "sound/stream_sound.h"
#include "system/services/clock.h"

namespace {

// The record of a valid handle while sound is up, else null.
SoundHandleData* Find(int sound) { return IsSoundSystemUp() ? FindSoundHandle(sound) : nullptr; }

// A blocking play: the pump keeps running until the sound ends or the
// program is asked to quit.
void WaitWhilePlaying(int sound) {
    // The pump runs once before the first check and after each 1 ms sleep; any non-zero pump
    // result ends the wait even if the sound still plays.
    if (GetSoundHost().ProcessMessages() != 0) return;
    while (IsSoundHandlePlaying(sound) == 1) {
        Sleep(1);
        if (GetSoundHost().ProcessMessages() != 0) return;
    }
}

}  // namespace

int PlaySoundHandle(int sound, int playType, int fromStart) {
    SoundHandleData* record = Find(sound);
    if (!record) return -1;
    if (record->Kind == SOUND_KIND_STREAM) return PlayStreamSound(sound, playType, fromStart);
    // A sound loaded with no buffer has nothing to play on.
    if (record->BufferCount < 1) return -1;
    // The play position of the buffer used last is read before moving on, so a play with fromStart
    // 0 starts the next buffer at that point.
    DWORD previous = 0;
    if (record->Buffers[record->CurrentBuffer].Valid)
        GetSoundBufferPosition(&record->Buffers[record->CurrentBuffer], &previous);
    // Round robin: with BufferCount 3, CurrentBuffer goes 0, 1, 2, 0, so up to three plays can
    // overlap.
    record->CurrentBuffer = record->CurrentBuffer + 1 >= record->BufferCount ? 0 : record->CurrentBuffer + 1;
    SoundBufferObject* buffer = &record->Buffers[record->CurrentBuffer];
    DWORD status = 0;
    if (GetSoundBufferStatus(buffer, &status) != 0) return -1;
    // If the next buffer is still busy, a play without fromStart leaves it running and returns 0;
    // with fromStart it is stopped and restarted at 0.
    if (status & DSBSTATUS_PLAYING) {
        if (!fromStart) return 0;
        StopSoundBufferObject(buffer);
    }
    SetSoundBufferPosition(buffer, fromStart ? 0 : previous);
    if (PlaySoundBufferObject(buffer, playType == SOUND_PLAY_LOOP) != 0) return -1;
    record->PlayType = playType;
    record->StartTime = GetNowMilliseconds();
    if (playType == SOUND_PLAY_WAIT) WaitWhilePlaying(sound);
    return 0;
}

int SetSoundVolume(int volume, int sound) {
    SoundHandleData* record = Find(sound);
    if (!record) return -1;
    if (volume > 255) volume = 255;
    LONG hundredths = DSBVOLUME_MIN;
    if (volume > 0) {
        // Maps 1 to 255 on a log scale to hundredths of a decibel: 255 gives 0, 128 gives 1000 ×
        // log10(128/255), about -299; 0 or less, and anything below DSBVOLUME_MIN, gives
        // DSBVOLUME_MIN.
        hundredths = static_cast<LONG>(1000.0 * std::log10(volume / 255.0));
        if (hundredths < DSBVOLUME_MIN) hundredths = DSBVOLUME_MIN;
    }
    for (int i = 0; i < record->BufferCount; ++i) SetSoundBufferVolume(&record->Buffers[i], hundredths);
    return 0;
}

int StopSoundHandle(int sound) {
    SoundHandleData* record = Find(sound);
    if (!record) return -1;
    if (record->Kind == SOUND_KIND_STREAM) return StopStreamSound(sound);
    // Every buffer is checked because overlapping plays may run on several at once.
    for (int i = 0; i < record->BufferCount; ++i) {
        DWORD status = 0;
        if (GetSoundBufferStatus(&record->Buffers[i], &status) != 0) return -1;
        if (status & DSBSTATUS_PLAYING) StopSoundBufferObject(&record->Buffers[i]);
    }
    return 0;
}

int IsSoundHandlePlaying(int sound) {
    SoundHandleData* record = Find(sound);
    if (!record) return -1;
    if (record->Kind == SOUND_KIND_STREAM) return IsStreamSoundPlaying(sound);
    for (int i = 0; i < record->BufferCount; ++i) {
        DWORD status = 0;
        // A buffer whose status cannot be read counts as not playing.
        if (GetSoundBufferStatus(&record->Buffers[i], &status) == 0 && (status & DSBSTATUS_PLAYING)) return 1;
    }
    return 0;
}

int GetSoundPositionMs(int sound) {
    SoundHandleData* record = Find(sound);
    if (!record) return -1;
    if (record->Kind == SOUND_KIND_STREAM) return GetStreamSoundPositionMs(sound);
    DWORD cursor = 0;
    // Only the buffer started last is measured. Example: 44100 Hz with 4-byte blocks is 176400
    // bytes per second, so cursor 88200 gives 500 ms.
    if (GetSoundBufferPosition(&record->Buffers[record->CurrentBuffer], &cursor) != 0) return -1;
    const unsigned long long perSecond =
        static_cast<unsigned long long>(record->Format.nBlockAlign) * record->Format.nSamplesPerSec;
    return perSecond ? static_cast<int>(cursor * 1000ull / perSecond) : 0;
}

int GetSoundLengthSamples(int sound) {
    SoundHandleData* record = Find(sound);
    if (!record) return -1;
    if (record->Kind == SOUND_KIND_STREAM) return record->Stream.TotalSamples;
    return record->Format.nBlockAlign ? record->PcmSize / record->Format.nBlockAlign : 0;
}

int GetSoundLengthMs(int sound) {
    const int samples = GetSoundLengthSamples(sound);
    if (samples < 0) return -1;
    // A non-negative count means GetSoundLengthSamples found the record. The 64-bit product keeps
    // long sounds from overflowing: 88200 samples at 44100 Hz give 2000 ms.
    const DWORD rate = FindSoundHandle(sound)->Format.nSamplesPerSec;
    return rate ? static_cast<int>(static_cast<long long>(samples) * 1000 / rate) : 0;
}
