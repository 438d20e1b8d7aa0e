// Buffer objects: one DirectSound buffer each, with the validity flag the
// sound records test before every call.
#include "sound/sound_handle.h"
#include "sound/sound_system.h"

// Fails with -1 if the object already holds a buffer, so a live buffer is never overwritten; Valid
// is set only after DirectSound succeeds.
int CreateSoundBufferObject(SoundBufferObject* object, const DSBUFFERDESC* description) {
    if (object->Valid || !IsSoundSystemUp()) return -1;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(SoundSystem.DirectSound->CreateSoundBuffer(description, &buffer, nullptr))) return -1;
    object->Buffer = buffer;
    object->Valid = 1;
    return 0;
}

// The target must be empty and the original valid; the duplicate shares the original's audio data,
// so one sound can play on several buffers at once.
int DuplicateSoundBufferObject(SoundBufferObject* object, const SoundBufferObject* original) {
    if (object->Valid || !original->Valid || !IsSoundSystemUp()) return -1;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(SoundSystem.DirectSound->DuplicateSoundBuffer(original->Buffer, &buffer))) return -1;
    object->Buffer = buffer;
    object->Valid = 1;
    return 0;
}

// Clearing both the pointer and the flag lets the object be created again, and a second release
// answers -1 instead of releasing twice.
int ReleaseSoundBufferObject(SoundBufferObject* object) {
    if (!object->Valid) return -1;
    object->Buffer->Release();
    object->Buffer = nullptr;
    object->Valid = 0;
    return 0;
}

int PlaySoundBufferObject(SoundBufferObject* object, int loop) {
    if (!object->Valid) return -1;
    // Any nonzero loop value plays with DSBPLAY_LOOPING, which repeats until stopped.
    return FAILED(object->Buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? -1 : 0;
}

int StopSoundBufferObject(SoundBufferObject* object) {
    if (!object->Valid) return -1;
    return FAILED(object->Buffer->Stop()) ? -1 : 0;
}

int GetSoundBufferStatus(SoundBufferObject* object, DWORD* status) {
    if (!object->Valid) return -1;
    return FAILED(object->Buffer->GetStatus(status)) ? -1 : 0;
}

// Regions are zeroed before any check, so on failure the caller sees null parts and zero lengths.
// A lock can wrap past the buffer end into a second part: 4096 bytes at offset 6000 of an
// 8192-byte buffer give 2192 bytes in part 0 and 1904 in part 1.
int LockSoundBufferObject(SoundBufferObject* object, int offset, int bytes, StreamLockRegions* regions) {
    *regions = StreamLockRegions{};
    if (!object->Valid || offset < 0 || bytes <= 0) return -1;
    void* parts[2] = {};
    DWORD lengths[2] = {};
    if (FAILED(object->Buffer->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &parts[0],
                                    &lengths[0], &parts[1], &lengths[1], 0)))
        return -1;
    regions->StartOffset = offset;
    for (int i = 0; i < 2; ++i) {
        regions->Part[i] = static_cast<unsigned char*>(parts[i]);
        // A length is kept only when its part pointer is non-null, so an absent second part always
        // counts zero.
        regions->Length[i] = parts[i] ? static_cast<int>(lengths[i]) : 0;
    }
    return 0;
}

int UnlockSoundBufferObject(SoundBufferObject* object, const StreamLockRegions* regions) {
    if (!object->Valid) return -1;
    // Both parts go back with the lengths the lock gave, as Unlock expects.
    return FAILED(object->Buffer->Unlock(regions->Part[0], static_cast<DWORD>(regions->Length[0]),
                                         regions->Part[1], static_cast<DWORD>(regions->Length[1])))
               ? -1
               : 0;
}

int SetSoundBufferVolume(SoundBufferObject* object, LONG volume) {
    if (!object->Valid) return -1;
    return FAILED(object->Buffer->SetVolume(volume)) ? -1 : 0;
}

int SetSoundBufferPosition(SoundBufferObject* object, DWORD position) {
    if (!object->Valid) return -1;
    return FAILED(object->Buffer->SetCurrentPosition(position)) ? -1 : 0;
}

int GetSoundBufferPosition(SoundBufferObject* object, DWORD* playCursor) {
    if (!object->Valid) return -1;
    // Only the play cursor is asked for; the write cursor pointer is null.
    return FAILED(object->Buffer->GetCurrentPosition(playCursor, nullptr)) ? -1 : 0;
}
