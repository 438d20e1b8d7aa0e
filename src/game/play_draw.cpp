/*
 * Loads the game's pictures and sounds into Game.Resources and draws one play frame from the game
 * world. Drawing also moves state on: it counts PlayFrames, ages popups, sparks and rings, and
 * steps explosions. DrawPlayScene must therefore run once per play frame, after the rules. The
 * call order sets the layering: background, enemies, player, items, additive explosions and
 * bullets, then the score lines and the energy gauge on top.
 */
#include "play_draw.h"

#include <cmath>
#include <initializer_list>

#include "engine_calls.h"
#include "game_state.h"
#include "game_tuning.h"
#include "morvel.h"

namespace {

// Callers set 255 again after a dimmed draw, so later draws are not dimmed.
void SetBright(int n) { Engine.SetDrawBrightnessRGB(n, n, n); }

// Three buffers, so three plays of one sound can overlap.
int LoadSound(const char* path) { return Engine.LoadSoundFromFile(path, 3, -1); }

// An enemy within its range draws at full brightness with a white aim line; out of range it is
// dimmed to 200 and its line is near black.
void DrawEnemy(const GameObject& e, unsigned white, unsigned red) {
    const GameResources& res = Game.Resources;
    const bool near = e.Kind == ENEMY_AIMING ? e.Distance < AIMING_RANGE : e.Distance < SPINNING_RANGE;
    const unsigned aimColor = near ? white : Engine.MakeColorCode(30, 30, 30);
    SetBright(near ? 255 : 200);
    const int cx = Trunc(e.X + e.Width / 2), cy = Trunc(e.Y + e.Height / 2);
    Engine.DrawGraphAt(Trunc(e.X), Trunc(e.Y), res.EnemyBodyGraph, 1);
    if (e.Kind == ENEMY_AIMING) {
        // The gun graph turns about its point (6, 13), set on the enemy's centre; the spinning
        // enemy's three guns share that pivot, 120 degrees apart.
        Engine.DrawGraphRotatedAroundPivot(cx, cy, 6, 13, 1.0, (e.AngleDegrees - 90) * DEGREES_TO_RADIANS,
                                           res.EnemyGunGraph, 1, 0);
    } else {
        for (float turn : {0.0f, 120.0f, 240.0f})
            Engine.DrawGraphRotatedAroundPivot(
                cx, cy, 6, 13, 1.0, (e.AngleDegrees - turn) * DEGREES_TO_RADIANS, res.EnemyGunGraph, 1, 0);
    }
    SetBright(255);
    if (Game.PlayerLife == 0)
        Engine.DrawLineSegment(cx, cy, Trunc(e.X + e.Width / 2 + std::cos(e.AngleRadians) * 300),
                               Trunc(e.Y + e.Height / 2 + std::sin(e.AngleRadians) * 300), aimColor, 2);
    // The countdown to the next shot, red over its last stretch.
    const int t = e.Timer;
    // Red once the count passes 50 for an aiming enemy, which fires at 99, or 150 for a spinning
    // one, which fires at 199.
    const bool soon = (e.Kind == ENEMY_AIMING && t > 50) || (e.Kind == ENEMY_SPINNING && t > 150);
    const unsigned color = soon ? red : white;
    // 10 pixels above the enemy, or 5 pixels into it when its top is within 10 pixels of the
    // screen's top.
    const int yb = e.Y > 10 ? Trunc(e.Y - 10) : Trunc(e.Y + 5);
    // The bar shortens as the count rises: an aiming enemy at count 40 gets 50 - 20 = 30 pixels, a
    // spinning one at 100 gets 50.
    if (Game.HyoujiOption == 0 && t > 0) {
        if (e.Kind == ENEMY_AIMING)
            Engine.DrawLineSegment(Trunc(e.X - 10), yb, Trunc(e.X - 10 + (50 - t / 2)), yb, color, 3);
        else
            Engine.DrawLineSegment(Trunc(e.X - 10), Trunc(e.Y - 10), Trunc(e.X - 10 + (100 - t / 2)),
                                   Trunc(e.Y - 10), color, 3);
    } else if (Game.HyoujiOption == 1) {
        Engine.DrawFormattedText(Trunc(e.X - 10), yb, color, "%d", t);
    }
}

// Draws an item and ages it: a spark loses one frame of Life per draw and a ring two, and each
// frees its slot at its end. Coins are only drawn; they move in the rules.
void DrawItem(GameObject& item, unsigned white) {
    const GameResources& res = Game.Resources;
    if (item.Kind == ITEM_COIN) {
        Engine.DrawGraphAt(Trunc(item.X), Trunc(item.Y), res.CoinGraph, 1);
    } else if (item.Kind == ITEM_SPARK && item.Life > 0) {
        Engine.SetDrawBlendState(MORVEL_BLEND_ADD, 155);
        Engine.DrawGraphAt(Trunc(item.X - item.Width / 2), Trunc(item.Y - item.Height / 2), res.SparkGraph,
                           1);
        Engine.SetDrawBlendState(MORVEL_BLEND_NONE, 255);
        if (--item.Life == 0) item.Kind = ITEM_FREE;
    } else if (item.Kind == ITEM_RING && item.Life > 0) {
        // The circle grows as Life falls: a ring of radius 20 is drawn at 0, 2, ... 18 and freed
        // when Life reaches 0.
        Engine.DrawCircleShape(Trunc(item.X), Trunc(item.Y), item.Extra - item.Life, white, 0);
        // A ring of odd radius steps past 0; it ends there too.
        item.Life -= 2;
        if (item.Life <= 0) item.Kind = ITEM_FREE;
    }
}

// Only a frame at or below lastDrawnFrame is drawn; the big pool passes 14, so its last picture is
// stepped through but not shown.
void DrawExplosions(GameObject* pool, const int* frames, int lastDrawnFrame) {
    for (int i = 0; i < EXPLOSION_SLOTS; ++i) {
        GameObject& ex = pool[i];
        if (ex.Life < 1) continue;
        if (AdvanceExplosion(ex) && ex.Extra <= lastDrawnFrame)
            Engine.DrawGraphAt(Trunc(ex.X), Trunc(ex.Y), frames[ex.Extra], 1);
    }
}

}  // namespace

// Extra moves on every fourth call. Picture 0 shows for three calls and each later one for four.
// On the 64th call Extra reaches 16, so the slot is freed and false returned.
bool AdvanceExplosion(GameObject& ex) {
    if (++ex.Timer >= 4) ++ex.Extra, ex.Timer = 0;
    if (ex.Extra <= EXPLOSION_FRAMES - 1) return true;
    ex.Life = 0;
    ex.Extra = 0;
    return false;
}

// White is the transparent colour for the single pictures; black is set for the two explosion
// sheets loaded after the switch.
void LoadGameResources() {
    GameResources& res = Game.Resources;
    Engine.SetTransparentColorRGB(255, 255, 255);
    res.PlayerGraph = Engine.LoadGraphFromFile("date\\my.png", 0);
    res.TitleGraph = Engine.LoadGraphFromFile("date\\title.png", 0);
    res.GameOverGraph = Engine.LoadGraphFromFile("date\\gameover.png", 0);
    res.BackgroundGraph = Engine.LoadGraphFromFile("date\\haikei.png", 0);
    res.CoinGraph = Engine.LoadGraphFromFile("date\\coin.png", 0);
    res.SparkGraph = Engine.LoadGraphFromFile("date\\chip.png", 0);
    res.EnemyBodyGraph = Engine.LoadGraphFromFile("date\\dai.png", 0);
    res.EnemyGunGraph = Engine.LoadGraphFromFile("date\\hou.png", 0);
    res.BulletGraph = Engine.LoadGraphFromFile("date\\etama.png", 0);
    res.CoinSound = LoadSound("date\\coin.wav");
    res.HitSound = LoadSound("date\\dmage.wav");
    res.CannonSound = LoadSound("date\\bom07.wav");
    res.DashSound = LoadSound("date\\s06.wav");
    res.ReadySound = LoadSound("date\\23.wav");
    res.BreakSound = LoadSound("date\\hakai.wav");
    for (int sound :
         {res.CoinSound, res.HitSound, res.CannonSound, res.DashSound, res.ReadySound, res.BreakSound})
        Engine.SetSoundVolume(25, sound);
    res.GaugeChargingGraph = Engine.LoadGraphFromFile("date\\energy0.png", 0);
    res.GaugeFullGraph = Engine.LoadGraphFromFile("date\\energy1.png", 0);
    Engine.SetTransparentColorRGB(0, 0, 0);
    // A failed division leaves no handle behind: every frame stays -1.
    for (int& h : res.SmallExplosionGraphs) h = -1;
    for (int& h : res.BigExplosionGraphs) h = -1;
    // The sheet is cut into 16 pictures, 8 across and 2 down, each 48 pixels square (96 for the
    // big sheet).
    if (Engine.LoadDivisionGraphFromFile("date\\bom.png", 16, 8, 2, 48, 48, res.SmallExplosionGraphs, 0) ==
        -1)
        for (int& h : res.SmallExplosionGraphs) h = -1;
    if (Engine.LoadDivisionGraphFromFile("date\\bom2.png", 16, 8, 2, 96, 96, res.BigExplosionGraphs, 0) == -1)
        for (int& h : res.BigExplosionGraphs) h = -1;
}

// One picture per explosion sheet is enough, as a failed sheet leaves all sixteen at -1.
bool GamePicturesMissing() {
    const GameResources& res = Game.Resources;
    for (int graph :
         {res.PlayerGraph, res.TitleGraph, res.GameOverGraph, res.BackgroundGraph, res.CoinGraph,
          res.SparkGraph, res.EnemyBodyGraph, res.EnemyGunGraph, res.BulletGraph, res.GaugeChargingGraph,
          res.GaugeFullGraph, res.SmallExplosionGraphs[0], res.BigExplosionGraphs[0]})
        if (graph == -1) return true;
    return false;
}

void DrawPlayScene() {
    const GameResources& res = Game.Resources;
    const GameObject& p = Game.Player;
    const int energy = p.Timer;
    const unsigned white = Engine.MakeColorCode(255, 255, 255), red = Engine.MakeColorCode(255, 0, 0);
    const unsigned yellow = Engine.MakeColorCode(255, 255, 0);

    Engine.SetDrawBlendState(MORVEL_BLEND_ALPHA, 100);
    Engine.DrawGraphAt(0, 0, res.BackgroundGraph, 0);
    Engine.SetDrawBlendState(MORVEL_BLEND_NONE, 255);
    if (Game.PlayFrames < READY_FRAMES) Engine.DrawFormattedText(295, 190, white, "Radey...");
    // PlayFrames is counted here, not in the rules; the spawner reads it to hold back aiming
    // enemies.
    ++Game.PlayFrames;
    if (energy < DASH_ENERGY_FULL)
        Engine.DrawLineSegment(0, 10, energy / 10, 10, Engine.MakeColorCode(0, 0, 255), 2);

    for (ScorePopup& popup : Game.Popups)
        if (popup.Timer > 0) {
            Engine.DrawFormattedText(popup.X, popup.Y, yellow, "%d", popup.Value);
            --popup.Timer;
        }

    for (const GameObject& e : Game.Enemies)
        if (e.Kind > 0 && e.Life > 0) DrawEnemy(e, white, red);

    // Only while alive: the player graph twice, half a turn apart, and the three orbit bits joined
    // into a triangle, bit 2 back to bit 0.
    if (Game.PlayerLife == 0) {
        const int cx = Trunc(p.X + p.Width / 2), cy = Trunc(p.Y + p.Height / 2);
        Engine.DrawGraphRotatedAroundPivot(cx, cy, 10, 10, 1.0, p.AngleDegrees, res.PlayerGraph, 1, 0);
        Engine.DrawGraphRotatedAroundPivot(cx, cy, 10, 10, 1.0, p.AngleDegrees - 180, res.PlayerGraph, 1, 0);
        const unsigned orbit = Engine.MakeColorCode(0, 200, 200);
        for (int i = 0; i < ORBIT_BITS; ++i) {
            const GameObject& a = Game.OrbitBits[i];
            const GameObject& b = Game.OrbitBits[(i + 1) % ORBIT_BITS];
            Engine.DrawLineSegment(Trunc(a.X + a.Width / 2), Trunc(a.Y + a.Height / 2),
                                   Trunc(b.X + b.Width / 2), Trunc(b.Y + b.Height / 2), orbit, 2);
        }
    }

    for (GameObject& item : Game.Items) DrawItem(item, white);

    Engine.SetDrawBlendState(MORVEL_BLEND_ADD, 255);
    DrawExplosions(Game.SmallExplosions, res.SmallExplosionGraphs, EXPLOSION_FRAMES - 1);
    DrawExplosions(Game.BigExplosions, res.BigExplosionGraphs, EXPLOSION_FRAMES - 2);
    Engine.SetDrawBlendState(MORVEL_BLEND_NONE, 255);

    for (const GameObject& b : Game.Bullets)
        if (b.Life == 1) Engine.DrawGraphAt(Trunc(b.X), Trunc(b.Y), res.BulletGraph, 1);

    Engine.DrawFormattedText(0, 70, yellow, "%d点(%d点)", Game.Score, Game.BestScore);
    Engine.DrawFormattedText(0, 40, yellow, "%dレベル", Game.Level);
    // ComboTimer / 2.5 pixels: a full 200-frame timer gives an 80-pixel bar.
    Engine.DrawLineSegment(300, 420, static_cast<int>(Game.ComboTimer / 2.5 + 300), 420, yellow, 3);
    Engine.DrawFormattedText(300, 430, yellow, "%dコンボ", Game.Combo);

    if (energy < DASH_ENERGY_FULL) Engine.DrawGraphAt(0, 10, res.GaugeChargingGraph, 1);
    // Energy stays between 0 and 250, so exactly one gauge picture shows each frame.
    if (energy == DASH_ENERGY_FULL) Engine.DrawGraphAt(0, 10, res.GaugeFullGraph, 1);
}
