/*
 * Runs the rules of one play frame on the game world. UpdatePlayScene calls them in a fixed order:
 * the player moves, timers tick, enemies aim and fire, then coins, sparks and bullets move. After
 * that dash energy fills, collisions are settled, the spawner runs, and only then is the frame
 * drawn. InitPlayState resets the play before it starts. Objects live in fixed pools; a spawn
 * takes the first free slot and does nothing when the pool is full.
 */
#include "play_rules.h"

#include <cmath>

#include "engine_calls.h"
#include "game_tuning.h"
#include "play_draw.h"

namespace {

void PlayGameSound(int sound) { Engine.PlaySoundHandle(sound, 1, 1); }

// Integer halving of the size: a 45-pixel box has its centre 22 pixels down.
float CentreX(const GameObject& o) { return o.X + o.Width / 2; }
float CentreY(const GameObject& o) { return o.Y + o.Height / 2; }

// The enemy's aim at the player: the target is the player's top-left minus
// half its size, seen from the enemy's top-left.
float AimAtPlayer(const GameObject& e) {
    const GameObject& p = Game.Player;
    return static_cast<float>(std::atan2(p.Y - p.Height / 2 - e.Y, p.X - p.Width / 2 - e.X));
}

// A slot is free when its Kind is 0 or less; coins, sparks and rings share these 600 slots.
GameObject* FirstFreeItem() {
    for (GameObject& item : Game.Items)
        if (item.Kind <= 0) return &item;
    return nullptr;
}

}  // namespace

float DegreesToRadians(float degrees) { return static_cast<float>(degrees * PI / 180); }

float GetPointDistance(float x1, float y1, float x2, float y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

// Each hit box is centred in its drawn box and truncated to whole pixels, so boxes that only touch
// do not overlap. E.g. a 12-wide bullet with a 6-wide hit box at X 100 spans 103 to 109.
int CheckObjectsOverlap(const GameObject& a, const GameObject& b) {
    int aLeft = Trunc(a.X + (a.Width - a.HitWidth) / 2), aRight = Trunc(a.X + (a.Width + a.HitWidth) / 2);
    int aTop = Trunc(a.Y + (a.Height - a.HitHeight) / 2), aBottom = Trunc(a.Y + (a.Height + a.HitHeight) / 2);
    int bLeft = Trunc(b.X + (b.Width - b.HitWidth) / 2), bRight = Trunc(b.X + (b.Width + b.HitWidth) / 2);
    int bTop = Trunc(b.Y + (b.Height - b.HitHeight) / 2), bBottom = Trunc(b.Y + (b.Height + b.HitHeight) / 2);
    return aLeft < bRight && bLeft < aRight && aTop < bBottom && bTop < aBottom ? 1 : 0;
}

// One more bullet per ten levels: level 3 gives 5, level 45 gives 9, level 60 gives 11, and any
// level above 60 gives 10.
int FanBulletCount(int level) { return level <= 60 ? level / 10 + 5 : 10; }
// 0.1 faster per five whole levels: level 3 gives 3.0, level 27 gives 3.5.
float FanBulletSpeed(int level) { return static_cast<float>((level / 5) * 0.1) + 3.0f; }

// Resets what a play reads: the player's place, size and facing, the orbit bits, the enemy, bullet
// and item pools, and the play values; Level starts at 3.
void InitPlayState() {
    GameObject& p = Game.Player;
    p.X = 320, p.Y = 240;
    p.Width = p.Height = 0;
    // Zeroed first, so the box stays 0 by 0 if the query does not fill it.
    Engine.GetGraphDimensions(Game.Resources.PlayerGraph, &p.Width, &p.Height);
    p.HitWidth = p.HitHeight = 6;
    // Facing starts straight up, 270 degrees (4.712389 radians), as y grows downward on the
    // screen.
    p.AngleRadians = 4.712389f;
    p.AngleDegrees = 270.0f;
    const float orbitAngles[ORBIT_BITS] = {0, 120, 240};
    for (int i = 0; i < ORBIT_BITS; ++i) {
        Game.OrbitBits[i].OrbitAngle = orbitAngles[i];
        Game.OrbitBits[i].Width = Game.OrbitBits[i].Height = 16;
    }
    for (GameObject& e : Game.Enemies) {
        // Kind is cleared as well as Life, so the spawner's search for a spinning enemy finds
        // none.
        e.Life = e.Kind = e.Width = e.Height = e.Timer = e.LeaveTimer = 0;
        e.HasFired = 0;
    }
    for (GameObject& b : Game.Bullets) b.Life = 0;
    for (GameObject& item : Game.Items) item.Kind = ITEM_FREE;
    Game.Level = 3;
    Game.PlayerSpeed = 5;
    Game.Score = Game.Kills = Game.QuickKills = Game.Combo = Game.ComboTimer = 0;
    Game.PlayerLife = 0;
    p.Timer = 0;  // dash energy
    Game.PlayFrames = Game.DeathCounter = 0;
    Game.Type2Chance = 0.0f;
}

// Collisions run after all movement and drawing comes last, so a frame shows the positions its
// hits were judged on.
void UpdatePlayScene() {
    UpdatePlayer();
    UpdatePlayTimers();
    UpdateEnemies();
    UpdateItems();
    UpdateBullets();
    UpdateDashEnergy();
    ProcessPlayCollisions();
    UpdateEnemySpawner();
    DrawPlayScene();
}

void UpdatePlayer() {
    GameObject& p = Game.Player;
    const int speed = Game.PlayerSpeed, pad = Game.PadState;
    p.AngleDegrees += 1.0f;
    // During a dash the pad is ignored; the player flies 30 pixels a frame along its facing until
    // an edge or a kill ends the dash.
    if (Game.DashFlag != 1) {
        // Each held direction moves speed pixels; with several held, the last one checked sets the
        // facing, so right wins over left, left over down, and down over up.
        if (pad & PAD_UP) p.Y -= speed, p.AngleRadians = DegreesToRadians(-90);
        if (pad & PAD_DOWN) p.Y += speed, p.AngleRadians = DegreesToRadians(90);
        if (pad & PAD_LEFT) p.X -= speed, p.AngleRadians = DegreesToRadians(180);
        if (pad & PAD_RIGHT) p.X += speed, p.AngleRadians = DegreesToRadians(0);
    }
    // Each edge steps the player back once and ends a dash. A dash can carry
    // the player further out than one step; it is then put back on the
    // screen, so it never hides beyond the edge where bullets are gone.
    if (p.Y < 0) p.Y += speed, Game.DashFlag = 0;
    if (p.Y + p.Height > SCREEN_HEIGHT) p.Y -= speed, Game.DashFlag = 0;
    if (p.X < 0) p.X += speed, Game.DashFlag = 0;
    if (p.X + p.Width > SCREEN_WIDTH) p.X -= speed, Game.DashFlag = 0;
    // E.g. a dash leaving Y at -25 with speed 5 is stepped back to -20, then set to 0.
    if (p.Y < 0) p.Y = 0;
    if (p.Y + p.Height > SCREEN_HEIGHT) p.Y = static_cast<float>(SCREEN_HEIGHT - p.Height);
    if (p.X < 0) p.X = 0;
    if (p.X + p.Width > SCREEN_WIDTH) p.X = static_cast<float>(SCREEN_WIDTH - p.Width);

    // The bits circle the player's centre at radius 20, 5 degrees a frame, and are placed by their
    // own centres.
    for (GameObject& bit : Game.OrbitBits) {
        bit.OrbitAngle += 5;
        if (bit.OrbitAngle > 360) bit.OrbitAngle -= 360;
        bit.AngleRadians = DegreesToRadians(bit.OrbitAngle);
        bit.X = p.X + p.Width / 2 + std::cos(bit.AngleRadians) * 20 - bit.Width / 2;
        bit.Y = p.Y + p.Height / 2 + std::sin(bit.AngleRadians) * 20 - bit.Height / 2;
    }
    if (Game.DashFlag == 1) {
        p.X += std::cos(p.AngleRadians) * 30;
        p.Y += std::sin(p.AngleRadians) * 30;
        // Each dash step leaves a ring of radius 20 at the player's centre.
        SpawnRing(Trunc(CentreX(p)), Trunc(CentreY(p)), 20);
    }
}

// The combo drops when the timer reaches 0, 200 frames after the last coin; after a death the
// result screen comes once DeathCounter passes 200.
void UpdatePlayTimers() {
    if (Game.ComboTimer > 0) --Game.ComboTimer;
    if (Game.ComboTimer == 0) Game.Combo = 0;
    if (Game.PlayerLife < 0) {
        ++Game.DeathCounter;
        if (Game.DeathCounter > 200) Game.GameState = GAME_RESULT;
    }
}

void UpdateEnemies() {
    const GameObject& p = Game.Player;
    for (GameObject& e : Game.Enemies) {
        if (e.Life <= 0) continue;
        // Measured between top-left corners and truncated: corners 3 and 4 pixels apart give 5.
        e.Distance = static_cast<int>(std::sqrt((p.X - e.X) * (p.X - e.X) + (p.Y - e.Y) * (p.Y - e.Y)));
        if (e.Kind == ENEMY_AIMING) {
            if (e.LeaveTimer > AIMING_LEAVE_FRAMES) e.Life = 0, e.LeaveTimer = 0, e.HasFired = 0;
            // At exactly 300 neither count moves. LeaveTimer is not reset by coming near, so its
            // 600 frames add up over the enemy's life.
            if (e.Distance < AIMING_RANGE) ++e.Timer;
            if (e.Distance > AIMING_RANGE) ++e.LeaveTimer, e.Timer = 0;
            // The aim is updated while the count is below 99; the shot at 99 uses the aim from the
            // frame before.
            if (e.Timer < AIMING_SHOT_FRAME) {
                e.AngleRadians = AimAtPlayer(e);
                e.AngleDegrees = static_cast<float>(e.AngleRadians * 180 / PI);
            }
            if (e.Timer == AIMING_SHOT_FRAME) {
                // A fan centred on the gun angle truncated to whole degrees, its bullets 5 degrees
                // apart.
                FireBulletFan(e, Trunc(e.AngleDegrees), FanBulletCount(Game.Level), 5,
                              FanBulletSpeed(Game.Level), 1.0f);
                PlayGameSound(Game.Resources.CannonSound);
                e.HasFired = 1;
                e.Timer = 0;
            }
        } else if (e.Kind == ENEMY_SPINNING) {
            // The guns turn one degree a frame while counting. The ring is fired at a fixed 0
            // degrees, not turned with the guns: 36 bullets 10 degrees apart, at speed 2 plus one
            // per 40 levels.
            if (e.Distance < SPINNING_RANGE) ++e.Timer, e.AngleDegrees += 1.0f;
            if (e.Distance > SPINNING_RANGE) e.Timer = 0;
            e.AngleRadians = AimAtPlayer(e);
            if (e.Timer == SPINNING_SHOT_FRAME)
                FireBulletFan(e, 0, 36, 10, static_cast<float>(Game.Level / 40 + 2), 1.0f);
            // The count runs 1 to 200, then 0, so shots come every 201 frames while the player
            // stays near.
            if (e.Timer > SPINNING_CYCLE_FRAMES) e.Timer = 0;
        }
        if (e.X + e.Width > SCREEN_WIDTH) e.X = static_cast<float>(SCREEN_WIDTH - e.Width);
        if (e.X < 0) e.X = 0;
        if (e.Y + e.Height > SCREEN_HEIGHT) e.Y = static_cast<float>(SCREEN_HEIGHT - e.Height);
        if (e.Y < 0) e.Y = 0;
    }
}

void UpdateItems() {
    const GameObject& p = Game.Player;
    for (GameObject& item : Game.Items) {
        if (item.Kind == ITEM_COIN) {
            // Homing: a step of 5 x factor x 1.5 towards the player's centre,
            // scaled by the distance between the two top-left corners. A coin
            // never steps past the centre (a small corner distance would
            // throw it off the screen), and one whose corner lies on the
            // player's lands on the centre instead of dividing by zero.
            float dx = p.X + p.Width / 2 - item.X - item.Width / 2;
            float dy = p.Y + p.Height / 2 - item.Y - item.Height / 2;
            float d = GetPointDistance(item.X, item.Y, p.X, p.Y);
            // With the coins' factor of 1.015 the full step is about 7.6 pixels when the corner
            // and centre distances match.
            float stepX = d > 0 ? static_cast<float>(dx / d * 5 * item.Factor * 1.5) : dx;
            float stepY = d > 0 ? static_cast<float>(dy / d * 5 * item.Factor * 1.5) : dy;
            if (stepX * stepX + stepY * stepY > dx * dx + dy * dy) stepX = dx, stepY = dy;
            item.X += stepX;
            item.Y += stepY;
        } else if (item.Kind == ITEM_SPARK) {
            item.X += item.Vx;
            item.Y += item.Vy;
            // Off-screen sparks are freed here; otherwise DrawItem frees them after 30 frames.
            if (item.Y > SCREEN_HEIGHT || item.X > SCREEN_WIDTH || item.X < 0 || item.Y < 0)
                item.Kind = ITEM_FREE;
        }
    }
}

// Offsets centre the fan on the angle: 5 bullets 5 degrees apart get -10, -5, 0, 5, 10; an even
// count such as 4 gets -7.5, -2.5, 2.5, 7.5. Each velocity is the base vector turned by its
// offset.
void FireBulletFan(const GameObject& source, int angle, int count, int step, float speed, float factor) {
    const float stepRadians = static_cast<float>(step * DEGREES_TO_RADIANS);
    float offset = count % 2 ? -(count / 2) * stepRadians : (-(count / 2) + 0.5f) * stepRadians;
    const double a = angle * DEGREES_TO_RADIANS;
    const float along = static_cast<float>(speed * std::cos(a)),
                across = static_cast<float>(speed * std::sin(a));
    for (int n = 0; n < count; ++n, offset += stepRadians) {
        GameObject* b = nullptr;
        // A slot is free when Life is not 1; with the pool full the rest of the fan is dropped.
        for (GameObject& slot : Game.Bullets)
            if (slot.Life != 1) {
                b = &slot;
                break;
            }
        if (!b) continue;
        b->Vx = std::cos(offset) * along - std::sin(offset) * across;
        b->Vy = std::cos(offset) * across + std::sin(offset) * along;
        b->Factor = factor;
        b->Width = b->Height = 12;
        b->HitWidth = b->HitHeight = 6;
        // The source's Id ties the bullet to it, so destroying that enemy turns these bullets into
        // coins.
        b->Id = source.Id;
        // Centred on the source: its centre minus half the 12-pixel box.
        b->X = source.X + source.Width / 2 - 6;
        b->Y = source.Y + source.Height / 2 - 6;
        b->Life = 1;
        b->Kind = 2;
    }
}

void UpdateBullets() {
    for (GameObject& b : Game.Bullets) {
        // Factor multiplies the velocity each frame; every fan here passes 1.0, so bullets keep
        // their speed. A bullet is freed once it is more than its own size beyond an edge.
        b.Vx *= b.Factor;
        b.Vy *= b.Factor;
        b.X += b.Vx;
        b.Y += b.Vy;
        if (b.Y + b.Height < 0 || b.Y - b.Height > SCREEN_HEIGHT || b.X + b.Width < 0 ||
            b.X - b.Width > SCREEN_WIDTH)
            b.Life = 0;
    }
}

void UpdateDashEnergy() {
    int& energy = Game.Player.Timer;
    if (energy < DASH_ENERGY_FULL) {
        ++energy;
        // The ready sound plays on reaching 249, one frame before the energy is full.
        if (energy == DASH_ENERGY_FULL - 1) PlayGameSound(Game.Resources.ReadySound);
    }
    // A dash needs the player alive, full energy and A held; it empties the energy.
    if (Game.PlayerLife == 0 && energy == DASH_ENERGY_FULL && (Game.PadState & PAD_A)) {
        Game.DashFlag = 1;
        energy = 0;
        PlayGameSound(Game.Resources.DashSound);
    }
}

void ProcessPlayCollisions() {
    GameObject& p = Game.Player;
    for (GameObject& b : Game.Bullets) {
        // Bullets cannot hit during a dash or after death. One hit takes PlayerLife to -1 and
        // clears every bullet, and the next pass sees the death and stops.
        if (Game.PlayerLife != 0 || Game.DashFlag == 1) break;
        if (b.Life != 1 || !CheckObjectsOverlap(b, p)) continue;
        Game.PlayerLife -= 1;
        b.Life = 0;
        SpawnExplosion(Trunc(CentreX(p)), Trunc(CentreY(p)), EXPLOSION_SMALL);
        PlayGameSound(Game.Resources.HitSound);
        SpawnSparks(Trunc(CentreX(p)), Trunc(CentreY(p)), 200);
        for (GameObject& other : Game.Bullets) other.Life = 0;
    }
    // While the player is alive, any enemy it touches is destroyed, dashing or not.
    for (GameObject& e : Game.Enemies) {
        if (Game.PlayerLife != 0) break;
        if (e.Life <= 0 || !CheckObjectsOverlap(e, p)) continue;
        const int cx = Trunc(CentreX(e)), cy = Trunc(CentreY(e));
        e.Life = 0;
        e.Timer = 0;
        SpawnExplosion(cx, cy, EXPLOSION_BIG);
        SpawnRing(cx, cy, 100);
        SpawnSparks(cx, cy, 50);
        PlayGameSound(Game.Resources.BreakSound);
        ++Game.Kills;
        // QuickKills counts enemies destroyed before their first shot; the spawner waits one frame
        // less per 6 of them.
        if (e.HasFired == 0) ++Game.QuickKills;
        e.HasFired = 0;
        // A kill during a dash ends it and leaves 50 energy, so the next dash is 200 frames away.
        if (Game.DashFlag == 1) p.Timer = 50;
        Game.DashFlag = 0;
        // The level rises on the sixth kill since the last rise, then Kills starts again at 0.
        if (Game.Kills > KILLS_PER_LEVEL) ++Game.Level, Game.Kills = 0;
        // The enemy's bullets still in flight turn into coins.
        for (GameObject& b : Game.Bullets) {
            if (b.Id != e.Id) continue;
            if (b.Life == 1) {
                SpawnCoins(Trunc(b.X), Trunc(b.Y), 1);
                SpawnRing(Trunc(b.X), Trunc(b.Y), 26);
            }
            // Id 0 unties every bullet of the enemy, spent ones too.
            b.Id = 0;
            b.Life = 0;
        }
    }
    for (GameObject& coin : Game.Items) {
        if (coin.Kind != ITEM_COIN || !CheckObjectsOverlap(coin, p)) continue;
        // 10 plus one per 70 combo, counted before the combo rises: a combo of 140 scores 12.
        Game.Score += Game.Combo / 70 + 10;
        ++Game.Combo;
        coin.Kind = ITEM_FREE;
        Game.ComboTimer = COMBO_FRAMES;
        int r1 = Engine.GetRandomInRange(40);
        int r2 = Engine.GetRandomInRange(40);
        // The popup shows the value just scored, at a random offset around the player's top-left
        // corner.
        SpawnScorePopup(Trunc(p.X - 20 + r2), Trunc(p.Y - 20 + r1), Game.Combo / 70 + 10);
        PlayGameSound(Game.Resources.CoinSound);
    }
}

void UpdateEnemySpawner() {
    // One try every threshold + 1 frames: the counter climbs from 1 past the threshold, then
    // restarts. With no quick kills, threshold 35 gives a try every 36 frames.
    const int threshold = 35 - Game.QuickKills / 6;
    if (Game.SpawnCounter > threshold) {
        int live = 0;
        for (const GameObject& e : Game.Enemies) live += e.Life > 0;
        // Live enemies are capped at Level / 2 + 5: 6 at level 3.
        if (live < Game.Level / 2 + 5) {
            // No aiming enemy spawns during the ready frames, but the spinning chance still grows.
            if (Game.PlayFrames > READY_FRAMES) {
                int x = Engine.GetRandomInRange(SCREEN_WIDTH);
                int y = Engine.GetRandomInRange(SCREEN_HEIGHT);
                SpawnEnemy(x, y, ENEMY_AIMING);
            }
            Game.Type2Chance += 0.1f;
            // The chance grows 0.1 per try and the roll plus 1 must fall below it. On success the
            // chance restarts, and a spinning enemy appears at the screen's centre only when no
            // enemy slot holds the spinning kind.
            if (Engine.GetRandomInRange(99) + 1 < Game.Type2Chance) {
                Game.Type2Chance = 0;
                bool type2Present = false;
                for (const GameObject& e : Game.Enemies) type2Present |= e.Kind == ENEMY_SPINNING;
                if (!type2Present) SpawnEnemy(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2, ENEMY_SPINNING);
            }
        }
        Game.SpawnCounter = 1;
    } else {
        ++Game.SpawnCounter;
    }
    // The best values follow the play as it goes, so the result screen saves them.
    if (Game.Score > Game.BestScore) Game.BestScore = Game.Score;
    if (Game.Combo > Game.BestCombo) Game.BestCombo = Game.Combo;
    if (Game.Level > Game.BestLevel) Game.BestLevel = Game.Level;
}

void SpawnEnemy(int x, int y, int type) {
    GameObject* slot = nullptr;
    for (GameObject& e : Game.Enemies)
        if (e.Life <= 0) {
            slot = &e;
            break;
        }
    // Nothing spawns when all 200 slots hold live enemies.
    if (!slot) return;
    GameObject& e = *slot;
    e.Vx = e.Vy = 0;
    e.Kind = type;
    if (type == 1) {
        // 100 hit points, yet any touch destroys it, as collisions set Life to 0.
        e.Life = 100;
        e.Width = 48, e.Height = 45;
        e.HitWidth = 48, e.HitHeight = 45;
        e.HasFired = 0;
        // Ten passes move the wanted centre away from enemies already there.
        for (int pass = 0; pass < 10; ++pass)
            for (const GameObject& other : Game.Enemies) {
                if (other.Life <= 0 || other.Id == e.Id) continue;
                // From the wanted centre to another enemy's top-left corner; a clash draws a fresh
                // random point, which the later checks of the pass then test.
                if (static_cast<int>(GetPointDistance(x, y, other.X, other.Y)) < 30) {
                    x = Engine.GetRandomInRange(SCREEN_WIDTH);
                    y = Engine.GetRandomInRange(SCREEN_HEIGHT);
                }
            }
    } else if (type == 2) {
        e.Life = 1;
        e.Width = 48, e.Height = 45;
        e.HitWidth = 48, e.HitHeight = 45;
    }
    // Centred on the chosen point: x 320 gives X 296.
    e.X = static_cast<float>(x - e.Width / 2);
    e.Y = static_cast<float>(y - e.Height / 2);
    SpawnRing(x, y, 50);
    e.Id = Engine.GetRandomInRange(1000);
}

void SpawnCoins(int x, int y, int count) {
    for (int n = 0; n < count; ++n) {
        GameObject* c = FirstFreeItem();
        // A full item pool stops the remaining coins.
        if (!c) return;
        c->Kind = ITEM_COIN;
        // Each axis is shifted by 100 minus a random draw up to 200.
        c->X = static_cast<float>(x - Engine.GetRandomInRange(200) + 100);
        c->Y = static_cast<float>(y - Engine.GetRandomInRange(200) + 100);
        c->Width = 8, c->Height = 12;
        c->HitWidth = 8, c->HitHeight = 12;
        c->Factor = 1.015f;
    }
}

void SpawnSparks(int x, int y, int count) {
    for (int n = 0; n < count; ++n) {
        GameObject* s = FirstFreeItem();
        if (!s) return;
        s->Kind = ITEM_SPARK;
        s->X = static_cast<float>(x), s->Y = static_cast<float>(y);
        s->Width = s->Height = 5;
        s->AngleRadians = DegreesToRadians(static_cast<float>(Engine.GetRandomInRange(360)));
        s->Speed = static_cast<float>(Engine.GetRandomInRange(6) + 3);
        s->Life = 30;
        s->Vx = std::cos(s->AngleRadians) * s->Speed;
        s->Vy = std::sin(s->AngleRadians) * s->Speed;
    }
}

void SpawnRing(int x, int y, int radius) {
    GameObject* r = FirstFreeItem();
    if (!r) return;
    r->Kind = ITEM_RING;
    r->X = static_cast<float>(x), r->Y = static_cast<float>(y);
    // Life counts down from the radius while DrawItem grows the circle toward it.
    r->Life = r->Extra = radius;
}

void SpawnScorePopup(int x, int y, int value) {
    for (ScorePopup& popup : Game.Popups)
        if (popup.Timer <= 0) {
            // Shown for 30 frames; with all 100 popups busy the new one is dropped.
            popup = {value, 30, x, y};
            return;
        }
}

void SpawnExplosion(int x, int y, int kind) {
    GameObject* pool = kind == EXPLOSION_SMALL ? Game.SmallExplosions : Game.BigExplosions;
    const int size = kind == EXPLOSION_SMALL ? 48 : 96;
    // Small explosions are 48 pixels and big ones 96, centred on the point; an unknown kind or a
    // full pool spawns nothing.
    if (kind != EXPLOSION_SMALL && kind != EXPLOSION_BIG) return;
    for (int i = 0; i < EXPLOSION_SLOTS; ++i) {
        GameObject& ex = pool[i];
        if (ex.Life >= 1) continue;
        ex.Width = ex.Height = size;
        ex.X = static_cast<float>(x - size / 2);
        ex.Y = static_cast<float>(y - size / 2);
        ex.Life = 1;
        ex.Extra = 0;  // the frame; the tick counter is left as it was
        return;
    }
}
