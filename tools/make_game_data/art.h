// The game's pictures and sounds. Each painter draws one thing at a given
// centre and scale, so the sprites and the title pictures share their looks.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

// Things of the play field (scale 1 is the sprite's own size).
void PaintPlayer(Canvas& c, float cx, float cy, float scale, float angle);
void PaintTurretBody(Canvas& c, float cx, float cy, float scale);
// The gun turns about its breech; angle 0 points the barrel down.
void PaintTurretGun(Canvas& c, float px, float py, float scale, float angle);
void PaintBullet(Canvas& c, float cx, float cy, float scale);
void PaintCoin(Canvas& c, float cx, float cy, float scale);

// The sprite files: the sizes the game's rules and drawing rely on.
Canvas MakePlayerSprite();          // 20 x 20, turns about (10, 10)
Canvas MakeGunSprite();             // 12 x 40, turns about (6, 13)
Canvas MakeBodySprite();            // 48 x 45
Canvas MakeBulletSprite();          // 12 x 12
Canvas MakeCoinSprite();            // 8 x 12
Canvas MakeSparkSprite();           // 5 x 5
Canvas MakeGaugeSprite(bool full);  // 96 x 16, its track under the top row's first 25 pixels

// Explosion sheets: 8 x 2 frames of `frame` pixels, light on black.
Canvas MakeExplosionSheet(int frame, std::uint32_t seed);

// 640 x 480 pictures.
Canvas MakeTitleScreen();
Canvas MakeGameOverScreen();
Canvas MakeBackground();

// Sounds: mono samples at 44,100 Hz in -1..1, peak-normalised by the caller.
constexpr int SOUND_RATE = 44100;
std::vector<float> SynthCoin();
std::vector<float> SynthHit();
std::vector<float> SynthCannon();
std::vector<float> SynthDash();
std::vector<float> SynthChargeReady();
std::vector<float> SynthExplosion();
