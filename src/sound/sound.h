// The sound subsystem: sound handles played through DirectSound (static
// sounds decoded whole into up to ten duplicate buffers, stream sounds
// through one six-second buffer the message pump tops up) and the MIDI
// handle table. Every operation answers -1 while the sound system is down,
// so a program without an audio device runs on silently.
#pragma once

#include "morvel.h"
#include "platform/kernel/win32.h"

// What sound needs of the engine around it. The shell lies above sound, so it
// hands these in (engine start-up binds them); tests bind their own.
struct SoundHost {
    int (*ProcessMessages)();  // the pump's body; non-zero once quitting
    HWND (*MainWindow)();      // where MCI notifications go
    // The fatal exit: logs the text, ends the engine and the process. Sound
    // returns -1 if it ever comes back.
    void (*FatalError)(const char* text);
};
// Copied; null restores the stand-alone host (no window, a pump that does
// nothing, and a fatal error that ends the process).
void SetSoundHost(const SoundHost* host);
const SoundHost& GetSoundHost();

// Start-up, shutdown and the calls of the pump and the window procedure.
int StartupSoundSystem();
int ShutdownSoundSystem();
int StopCurrentMusic();
int RefillAllStreamSounds();
int PollMidiPlayStates();
int HandleMciNotify();

// Play types: 0 plays and waits until the sound ends; 1 and 2 play once in
// the background; 3 loops in the background. Movies hand theirs on to their
// sound.
constexpr int SOUND_PLAY_WAIT = 0;
constexpr int SOUND_PLAY_BACKGROUND = 1;
constexpr int SOUND_PLAY_LOOP = 3;
// The bit of a play type that loops.
constexpr int SOUND_PLAY_LOOP_BIT = 2;

// Sounds. LoadSoundFromFile, PlaySoundHandle and SetSoundVolume are public
// (morvel.h).
int LoadSoundFromImage(const void* image, int size, int bufferCount, int host);
int StopSoundHandle(int sound);
int IsSoundHandlePlaying(int sound);  // 1 playing, 0 not, -1 invalid
int GetSoundPositionMs(int sound);
int GetSoundLengthSamples(int sound);
int GetSoundLengthMs(int sound);
int DeleteSoundHandle(int sound, int unused);
int DeleteAllSoundHandles(int unused);
// 0 decode whole files (static sounds), 2 stream from a copy in memory, 3
// stream from the file; 1 loads as 0.
int SetSoundLoadMode(int mode);
int GetSoundLoadMode();
int ReadWholeFileToMemory(const char* path, void** data, int* size);

// MIDI handles: nothing in the engine creates one, so the table stays empty.
int GetMidiPlayState(int midi);
int StopMidiHandle(int midi);
int DeleteMidiHandle(int midi);
int DeleteAllMidiHandles();
