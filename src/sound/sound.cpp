/*
 * Fixed-result entry points: start-up always answers -1, and every other one answers 0.
 */
#include "sound/sound.h"

int StartupSoundSystem() { return -1; }
int StopCurrentMusic() { return 0; }
int ShutdownSoundSystem() { return 0; }
int RefillAllStreamSounds() { return 0; }
int PollMidiPlayStates() { return 0; }
int HandleMciNotify() { return 0; }
