// Sound handles: the records behind them, the table, and the buffer objects
// every sound plays through.
#pragma once

#include "platform/dsound/dsound.h"
#include "sound/sound.h"
#include "sound/sound_converter.h"
#include "system/services/list.h"

constexpr int MAX_SOUND_HANDLES = 4096;
constexpr int MAX_SOUND_BUFFERS = 10;
constexpr int MAX_STREAM_ENTRIES = 3;

enum SoundKind : int { SOUND_KIND_STATIC = 0, SOUND_KIND_STREAM = 1 };

// One DirectSound buffer. Every operation answers 0, or -1 when the object
// is not valid (create and duplicate: when it already is) or DirectSound
// fails.
struct SoundBufferObject {
    int Valid;
    IDirectSoundBuffer* Buffer;
};

// The regions of one buffer lock: up to two parts, what was written to each.
struct StreamLockRegions {
    int StartOffset;
    unsigned char* Part[2];
    int Length[2];
    int Written[2];
};

struct StreamSoundEntry {
    signed char LoopCount;  // plays LoopCount + 1 times; -1 repeats for ever
    int Kind;               // 2 file image held in memory, 3 the caller's own stream
    void* Image;            // kind 2: the file, tracked memory
    int ImageSize;
    StreamAccess Stream;  // kind 2: a memory stream over Image; kind 3: the caller's stream
    int LoopStart;        // sample where a -1 loop restarts
    SoundConverter Converter;
};

// A stream sound's buffer holds six seconds of sound; the refill keeps up to
// four of them queued ahead of the play cursor.
constexpr int STREAM_BUFFER_SECONDS = 6;
constexpr int STREAM_QUEUE_SECONDS = 4;
// The write cursor of a stream that has not been primed yet.
constexpr int STREAM_CURSOR_UNPRIMED = -800;

struct StreamSoundPart {
    int Host;           // the stream sound whose buffer this one shares, or -1
    int Users;          // sounds sharing this sound's buffer
    int CurrentUser;    // the sound that took the buffer last, -1 none
    int DeletePending;  // deletion waits for the users to go
    int BufferBytes;    // STREAM_BUFFER_SECONDS of sound
    int WriteCursor;    // next byte to write; STREAM_CURSOR_UNPRIMED before priming
    int RefillBound;    // write cursor - the queue's seconds, modulo the buffer size
    StreamSoundEntry Entries[MAX_STREAM_ENTRIES];
    unsigned char EntryOwnsStream[MAX_STREAM_ENTRIES];
    int EntryCount;
    int CurrentEntry;
    int PlayCounter;      // how often the current entry has started
    int PositionInEntry;  // bytes decoded from the current entry
    int TotalSamples;
    int PlayedBytes;  // bytes the play cursor has passed since the start
    int LastPlayPosition;
    unsigned char Primed;
    unsigned char EndReached;
    unsigned char LoopJumpPending;
    unsigned char Wrapped;
    int JumpPosition;  // played bytes at the loop point
    int EndPosition;   // buffer offset where the data ends
    int EndPlayCursor;
    int LoopJumpBufferPosition;
};

struct SoundHandleData {
    int CheckCode;
    SoundBufferObject Buffers[MAX_SOUND_BUFFERS];
    WAVEFORMATEX Format;
    int Kind;
    int PlayType;
    int StartTime;
    StreamSoundPart Stream;
    HandleListNode ListNode;
    int PcmSize;
    void* PcmData;
    int BufferCount;
    int CurrentBuffer;
};

struct SoundHandleTable {
    SoundHandleData* Records[MAX_SOUND_HANDLES];
    int Count;
    int HighWater;  // one past the highest slot used so far
};
extern SoundHandleTable SoundHandles;

// The record of a valid sound handle, or null.
SoundHandleData* FindSoundHandle(int handle);
int AddSoundData();
int CreateSoundHandleBuffers(const WAVEFORMATEX* format, int bytes, int kind, int count, int handle);

// Buffer objects.
int CreateSoundBufferObject(SoundBufferObject* object, const DSBUFFERDESC* description);
int DuplicateSoundBufferObject(SoundBufferObject* object, const SoundBufferObject* original);
int ReleaseSoundBufferObject(SoundBufferObject* object);
int PlaySoundBufferObject(SoundBufferObject* object, int loop);
int StopSoundBufferObject(SoundBufferObject* object);
int GetSoundBufferStatus(SoundBufferObject* object, DWORD* status);
int LockSoundBufferObject(SoundBufferObject* object, int offset, int bytes, StreamLockRegions* regions);
int UnlockSoundBufferObject(SoundBufferObject* object, const StreamLockRegions* regions);
int SetSoundBufferVolume(SoundBufferObject* object, LONG volume);
int SetSoundBufferPosition(SoundBufferObject* object, DWORD position);
int GetSoundBufferPosition(SoundBufferObject* object, DWORD* playCursor);
