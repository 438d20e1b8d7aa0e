// The game's tuning numbers, shared by its rules and its drawing, and the
// conversions its rules are written with.
#pragma once

constexpr int SCREEN_WIDTH = 640, SCREEN_HEIGHT = 480;

constexpr double PI = 3.1415926535;
// The rules' own rounding of pi / 180 (not PI / 180), kept for the same turns.
constexpr double DEGREES_TO_RADIANS = 0.017453292519444445;

// Float to int conversions truncate toward zero, as the rules are written.
inline int Trunc(float v) { return static_cast<int>(v); }

// The two kinds of enemy.
enum EnemyKind : int {
    ENEMY_AIMING = 1,    // turns its gun on the player and fires a fan of bullets
    ENEMY_SPINNING = 2,  // spins three guns and fires a ring of bullets
};
// An aiming enemy aims and counts to its shot while the player is nearer
// than this; it fires on the frame its count reaches the shot frame.
constexpr int AIMING_RANGE = 300;
constexpr int AIMING_SHOT_FRAME = 99;
// An aiming enemy that has spent more frames than this farther away goes,
// without a kill.
constexpr int AIMING_LEAVE_FRAMES = 600;
// A spinning enemy counts while the player is nearer than this, fires on the
// shot frame and starts again after the cycle.
constexpr int SPINNING_RANGE = 350;
constexpr int SPINNING_SHOT_FRAME = 199;
constexpr int SPINNING_CYCLE_FRAMES = 200;

// The first frames of play show "Radey..." and bring no aiming enemies.
constexpr int READY_FRAMES = 70;
// The dash energy fills one step a frame up to this; full, a dash may start.
constexpr int DASH_ENERGY_FULL = 250;
// Frames after a coin before the combo drops to 0.
constexpr int COMBO_FRAMES = 200;
// Kills beyond this many raise the level.
constexpr int KILLS_PER_LEVEL = 5;
