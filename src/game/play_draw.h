// The game's pictures and sounds, and the drawing of one play frame, which
// also advances the short-lived visuals (play frames, score popups, sparks,
// rings and explosions).
#pragma once

void LoadGameResources();
// True when a picture of the game did not load: its data folder is not in
// the current folder, or is incomplete. (Sounds may fail for want of a
// sound device, so they do not count.)
bool GamePicturesMissing();
void DrawPlayScene();

// An explosion's animation step: true while it still shows a frame.
struct GameObject;
bool AdvanceExplosion(GameObject& explosion);
