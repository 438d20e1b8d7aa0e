// Stream sounds: one six-second buffer that always loops and that the
// message pump keeps about three seconds ahead of the play cursor, decoding
// from up to three entries played one after another.
#pragma once

#include "sound/sound_handle.h"

enum StreamEntryKind : int {
    STREAM_ENTRY_MEMORY = 2,  // the compressed file copied into memory
    STREAM_ENTRY_STREAM = 3,  // the caller's own stream, read while playing
};

int AddSreamSound(const StreamAccess* stream, int loopCount, int sound, int kind, int* ownsData, int host);
int AddStreamSoundFile(const char* path, int loopCount, int sound, int kind, int host);
int AddStreamSoundImage(const void* image, int size, int loopCount, int sound, int kind, int host);
int PrimeStreamSound(int sound);
int PlayStreamSound(int sound, int playType, int fromStart);
int StopStreamSound(int sound);
int IsStreamSoundPlaying(int sound);
int GetStreamSoundPositionMs(int sound);
int RefillStreamSound(int sound);

int AcquireStreamBuffer(int sound, SoundHandleData* record, SoundBufferObject** buffer, int takeOver);
int UpdateStreamPlayedBytes(int sound, int playCursor);
int ReadWholeStreamToMemory(const StreamAccess* stream, void** data, int* size);

// The stream part of deleting a sound: the host's bookkeeping, then the
// entries and the buffer. 1 when the record may be freed, 0 when users still
// share its buffer (deletion stays pending and the handle valid).
int ReleaseStreamSoundData(int sound, SoundHandleData* record);
