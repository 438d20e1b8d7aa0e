// The sound system's globals: the DirectSound object (its presence is the
// test whether sound is up), the primary and the looping silent buffer, the
// load mode and the list of stream sounds the pump refills.
#pragma once

#include "platform/dsound/dsound.h"
#include "system/services/list.h"

struct SoundSystemState {
    IDirectSound* DirectSound;
    IDirectSoundBuffer* PrimaryBuffer;
    IDirectSoundBuffer* SilentBuffer;
    int SoundLoadMode;
    int OggBytesPerSample;
    HandleList StreamSoundList;
};
extern SoundSystemState SoundSystem;

inline bool IsSoundSystemUp() { return SoundSystem.DirectSound != nullptr; }
