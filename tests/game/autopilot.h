// A player for scripted play: it reads the game's state and answers the pad
// bits a player would hold this frame. On the title it starts a game; in play
// it walks into the nearest enemy (a touch destroys it), steps away from
// bullets close by and dashes when the gauge is full and an enemy lies ahead.
// Deterministic: the same game and seed give the same play, so a picture
// test and the frame benchmark can both reach a busy screen.
#pragma once

#include <cmath>

#include "game/game_state.h"

namespace autopilot {

// A short scripted game and its busiest frame (frames counted from the
// first pass of the game loop, the title): six enemies, some forty bullets
// in flight, explosions, coins and popups on one screen.
constexpr unsigned kSeed = 97;
constexpr int kBusyFrame = 939;
constexpr int kBusyEnemies = 6, kBusyBullets = 40;
// A long scripted game and its heaviest frame, late in a high level: some
// twenty-six enemies, forty bullets, eight explosions, popups, coins and
// sparks.
constexpr unsigned kLongSeed = 8;
constexpr int kHeaviestFrame = 5725;

inline float CentreX(const GameObject& o) { return o.X + o.Width / 2; }
inline float CentreY(const GameObject& o) { return o.Y + o.Height / 2; }

inline int PadFor(const GameWorld& game) {
    if (game.GameState == GAME_TITLE) return game.TitleCursor == 0 ? PAD_A : PAD_UP;
    if (game.GameState != GAME_PLAY) return 0;
    const GameObject& p = game.Player;
    const float px = CentreX(p), py = CentreY(p);
    const GameObject* target = nullptr;
    float best = 1e9f;
    for (const GameObject& e : game.Enemies) {
        if (e.Life <= 0) continue;
        const float d = std::hypot(CentreX(e) - px, CentreY(e) - py);
        if (d < best) best = d, target = &e;
    }
    float wantX = 0, wantY = 0;
    if (target) {
        wantX = (CentreX(*target) - px) / (best + 1);
        wantY = (CentreY(*target) - py) / (best + 1);
    }
    // Bullets within reach push the player away, the nearer the harder.
    constexpr float kReach = 60;
    for (const GameObject& b : game.Bullets) {
        if (b.Life != 1) continue;
        const float dx = px - CentreX(b), dy = py - CentreY(b);
        const float d = std::hypot(dx, dy);
        if (d >= kReach || d == 0) continue;
        const float push = 3 * (kReach - d) / kReach / d;
        wantX += dx * push, wantY += dy * push;
    }
    int pad = 0;
    if (wantX > 0.3f) pad |= PAD_RIGHT;
    if (wantX < -0.3f) pad |= PAD_LEFT;
    if (wantY > 0.3f) pad |= PAD_DOWN;
    if (wantY < -0.3f) pad |= PAD_UP;
    // A dash runs along the facing the last move set; fire it when the
    // target lies on that line.
    if (target && p.Timer == 250) {
        const float fx = std::cos(p.AngleRadians), fy = std::sin(p.AngleRadians);
        const float ahead = (CentreX(*target) - px) * fx + (CentreY(*target) - py) * fy;
        const float aside = std::fabs((CentreX(*target) - px) * fy - (CentreY(*target) - py) * fx);
        if (ahead > 0 && aside < 20) pad |= PAD_A;
    }
    return pad;
}

}  // namespace autopilot
