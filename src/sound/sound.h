// The sound subsystem as start-up, shutdown, the window procedure and the
// pump call it. Playback comes with the sound subsystem itself.
#pragma once

// -1 while no sound output exists; start-up runs on without sound.
int StartupSoundSystem();
int StopCurrentMusic();
int ShutdownSoundSystem();
int RefillAllStreamSounds();
int PollMidiPlayStates();
int HandleMciNotify();
