// MIDI music handles played through the media control interface. Nothing in
// the engine creates one or opens a sequencer, so the table stays empty; the
// stop, delete, poll and end-of-play handling run from shutdown, the pump
// and the window procedure all the same.
#pragma once

#include "platform/dsound/mmsystem.h"

constexpr int MAX_MIDI_HANDLES = 256;

struct MidiHandleData {
    int CheckCode;
    int Playing;
    int StopSeen;
    void* Data;  // the MIDI file image, tracked memory
    int DataSize;
};

struct MidiState {
    MidiHandleData* Records[MAX_MIDI_HANDLES];
    int Count;
    int HighWater;
    MCIDEVICEID DeviceId;  // the sequencer that plays
    int LoopFlag;          // 1: replay at the end
    int PlayingFlag;       // 1 while the sequencer plays
    int CurrentMusic;      // a handle, 0 for none
    int CurrentMusicIsSound;
};
extern MidiState Midi;
