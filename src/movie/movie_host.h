// What the movies need of the sound system and of the screen's DirectDraw
// object, gathered in one replaceable record: the engine's own functions by
// default, a test's stand-ins when it installs them.
#pragma once

#include "platform/win32.h"

class IDirectDraw7;
class IDirectDrawSurface7;

struct MovieHost {
    // The sound system, for a Theora movie's Vorbis track. Load mode 3
    // streams a sound from its file while it plays.
    int (*GetSoundLoadMode)();
    int (*SetSoundLoadMode)(int mode);
    int (*LoadSoundFromFile)(const char* path, int bufferCount, int shareWith);
    int (*StopSoundHandle)(int sound);
    int (*GetSoundPositionMs)(int sound);
    int (*PlaySoundHandle)(int sound, int playType, int fromTop);
    int (*DeleteSoundHandle)(int sound, int unused);

    // The screen's DirectDraw object; null while there is none.
    IDirectDraw7* (*GetDirectDrawObject)();
    // The Theora decoder's YUV surface in video memory: CreateYuvSurface
    // gives a surface of the four-character code at the size, or null; the
    // lock is write-only and never waits (0, or -1 when refused).
    IDirectDrawSurface7* (*CreateYuvSurface)(int width, int height, DWORD fourCC);
    int (*LockYuvSurface)(IDirectDrawSurface7* surface, void** pixels, int* pitch);
    void (*UnlockYuvSurface)(IDirectDrawSurface7* surface);
    void (*ReleaseYuvSurface)(IDirectDrawSurface7* surface);
};

// Copied; null restores the engine's own functions.
void SetMovieHost(const MovieHost* host);
const MovieHost& GetMovieHost();
