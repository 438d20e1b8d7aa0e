// The game's pictures and sounds, and the drawing of one play frame, which
// also advances the short-lived visuals (play frames, score popups, sparks,
// rings and explosions).
#pragma once

void LoadGameResources();
void DrawPlayScene();

// An explosion's animation step: true while it still shows a frame.
struct GameObject;
bool AdvanceExplosion(GameObject& explosion);
