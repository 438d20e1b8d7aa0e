// The MIDI handle table and what the engine does with it at the end of a
// play, on stop, delete and shutdown.
#include "sound/midi.h"

#include <cstring>

#include "sound/sound.h"
#include "sound/sound_system.h"
#include "system/services/handle.h"
#include "system/services/memory.h"

MidiState Midi;

namespace {

// Looks the handle up in the MIDI table as a MIDI-type handle; every entry point below treats a
// null result as an invalid handle and answers -1.
MidiHandleData* FindMidi(int handle) {
    return FindResourceHandleRecord(handle, HANDLETYPE_MIDI, Midi.Records, MAX_MIDI_HANDLES);
}

}  // namespace

int GetMidiPlayState(int midi) {
    if (!IsSoundSystemUp() || !FindMidi(midi)) return -1;
    // The answer is the one shared sequencer flag, not the record's own Playing field, so every
    // valid handle reports the same value.
    return Midi.PlayingFlag;
}

int HandleMciNotify() {
    // With looping on, the play restarts from the beginning with notification to the main window,
    // so the next end comes back here; otherwise a playing sequencer is closed.
    if (Midi.LoopFlag == 1) {
        MCI_PLAY_PARMS play{};
        play.dwCallback = reinterpret_cast<DWORD_PTR>(GetSoundHost().MainWindow());
        play.dwFrom = 0;
        mciSendCommandA(Midi.DeviceId, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
        Midi.PlayingFlag = 1;
    } else if (Midi.PlayingFlag == 1) {
        mciSendCommandA(Midi.DeviceId, MCI_CLOSE, 0, 0);
        Midi.PlayingFlag = 0;
    }
    return 0;
}

int StopMidiHandle(int midi) {
    if (!IsSoundSystemUp()) return -1;
    MidiHandleData* record = FindMidi(midi);
    if (!record) return -1;
    // Looping is cleared first so the notify handler closes the sequencer instead of restarting
    // it.
    Midi.LoopFlag = 0;
    HandleMciNotify();
    for (int i = 0; i < 5; ++i) GetSoundHost().ProcessMessages();
    record->Playing = 0;
    record->StopSeen = 0;
    return 0;
}

int DeleteMidiHandle(int midi) {
    if (!IsSoundSystemUp()) return -1;
    MidiHandleData* record = FindMidi(midi);
    if (!record) return -1;
    if (GetMidiPlayState(midi) == 1) StopMidiHandle(midi);
    if (record->Data) {
        // The image is zeroed over its recorded size before it is freed.
        std::memset(record->Data, 0, static_cast<std::size_t>(record->DataSize));
        TrackedFree(record->Data);
    }
    // The slot is read from the handle before the record is freed.
    const int slot = GetResourceHandleSlot(midi);
    TrackedFree(record);
    Midi.Records[slot] = nullptr;
    // After the count drops, HighWater is lowered past every trailing empty slot, so it stays one
    // past the last occupied slot.
    --Midi.Count;
    while (Midi.HighWater > 0 && !Midi.Records[Midi.HighWater - 1]) --Midi.HighWater;
    return 0;
}

int DeleteAllMidiHandles() {
    for (int slot = 0; slot < MAX_MIDI_HANDLES; ++slot) {
        MidiHandleData* record = Midi.Records[slot];
        // The handle is rebuilt from the stored check code and slot so that DeleteMidiHandle's
        // lookup accepts it.
        if (record) DeleteMidiHandle(MakeResourceHandle(HANDLETYPE_MIDI, record->CheckCode, slot));
    }
    return 0;
}

int PollMidiPlayStates() { return IsSoundSystemUp() ? 0 : -1; }

int StopCurrentMusic() {
    if (Midi.CurrentMusic == 0) return 0;
    // Current music may be a sound handle or a MIDI handle; the flag picks which pair of stop and
    // delete calls applies.
    if (Midi.CurrentMusicIsSound) {
        StopSoundHandle(Midi.CurrentMusic);
        DeleteSoundHandle(Midi.CurrentMusic, 0);
    } else {
        StopMidiHandle(Midi.CurrentMusic);
        DeleteMidiHandle(Midi.CurrentMusic);
    }
    Midi.CurrentMusic = 0;
    return 0;
}
