// The game's records: one object record for everything that moves, the fixed
// pools of them, the play values, the resource handles and the game-wide
// values of the frame loop. They live in one block so a test can start from
// a clean game.
#pragma once

// Screens of the frame loop.
enum GameScreen : int { GAME_TITLE = 0, GAME_PLAY = 1, GAME_RESULT = 2, GAME_QUIT = 4 };

// Pad state bits the game reads (held states).
constexpr int PAD_DOWN = 1, PAD_LEFT = 2, PAD_RIGHT = 4, PAD_UP = 8, PAD_A = 16, PAD_B = 32;

// One record for the player, enemies, bullets, items, explosions and orbit
// bits; what a field means depends on the pool.
struct GameObject {
    float X, Y;         // top-left corner (a ring: its centre)
    int Life;           // enemy: hit points; bullet, explosion: 1 while active; spark, ring: frames left
    float Vx, Vy;       // velocity in pixels per frame (bullets, sparks)
    float Factor;       // bullet: velocity multiplier per frame; coin: homing factor
    int Kind;           // enemy: type 1 or 2; bullet: 2; item: 0 free, 1 coin, 2 spark, 3 ring
    float Speed;        // spark: its speed
    int Timer;          // enemy: fire timer; explosion: tick counter; player: dash energy
    int LeaveTimer;     // type-1 enemy: frames spent far from the player
    int Width, Height;  // drawn box
    int HitWidth, HitHeight;  // hit box, centred in the drawn box
    float AngleDegrees;       // enemy: gun angle; player: spin counter
    float AngleRadians;       // enemy: aim; player: facing; spark: direction; orbit bit: position angle
    int Distance;             // enemy: distance to the player in whole pixels
    int Extra;                // ring: full radius; explosion: current frame
    float OrbitAngle;         // orbit bit: angle in degrees
    int Id;                   // enemy: random id 0..1000; bullet: its enemy's id
    unsigned char HasFired;   // type-1 enemy: 1 after its first shot
};

struct ScorePopup {
    int Value, Timer, X, Y;
};

constexpr int ENEMY_SLOTS = 200;
constexpr int BULLET_SLOTS = 300;
constexpr int ITEM_SLOTS = 600;
constexpr int EXPLOSION_SLOTS = 50;
constexpr int ORBIT_BITS = 3;
constexpr int POPUP_SLOTS = 100;
constexpr int EXPLOSION_FRAMES = 16;

enum ItemKind : int { ITEM_FREE = 0, ITEM_COIN = 1, ITEM_SPARK = 2, ITEM_RING = 3 };

// Graph and sound handles; -1 where a load failed.
struct GameResources {
    int PlayerGraph, TitleGraph, GameOverGraph, BackgroundGraph, CoinGraph, SparkGraph;
    int EnemyBodyGraph, EnemyGunGraph, BulletGraph, GaugeChargingGraph, GaugeFullGraph;
    int SmallExplosionGraphs[EXPLOSION_FRAMES];
    int BigExplosionGraphs[EXPLOSION_FRAMES];
    int CoinSound, HitSound, CannonSound, DashSound, ReadySound, BreakSound;
};

struct GameWorld {
    // The frame loop's values.
    int GameState;
    int FullscreenOption;
    int HyoujiOption;   // how an enemy's fire countdown is shown: 0 bar, 1 number, else none
    int PadState;       // read once at the start of every frame
    int TitleCursor;    // 0 "Start", 1 "End"
    int LastFrameTime;  // milliseconds at the end of the previous frame's wait
    int BestScore, BestCombo, BestLevel;

    // Play values.
    int Level, Kills, QuickKills, Score, Combo, ComboTimer;
    int PlayerLife;  // 0 alive, below 0 dead
    int PlayerSpeed;
    int DashFlag;
    float Type2Chance;
    int DeathCounter;
    int PlayFrames;
    int SpawnCounter;

    GameObject Player;
    GameObject Enemies[ENEMY_SLOTS];
    GameObject Bullets[BULLET_SLOTS];
    GameObject Items[ITEM_SLOTS];
    GameObject SmallExplosions[EXPLOSION_SLOTS];
    GameObject BigExplosions[EXPLOSION_SLOTS];
    GameObject OrbitBits[ORBIT_BITS];
    ScorePopup Popups[POPUP_SLOTS];

    GameResources Resources;
    // 1 after a write of that file failed, so a failure that repeats every
    // frame is logged once.
    int SaveWriteFailed, RecordWriteFailed;
};

// The one game; zero at program start, as the game's globals are.
extern GameWorld Game;
