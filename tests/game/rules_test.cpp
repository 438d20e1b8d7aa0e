// The play rules: movement, dash, enemies and their fans, collisions, coins,
// combos, levels and spawning, on the fake engine.
#include <cmath>

#include "game_fixture.h"

namespace {

using RulesTest = GameTest;

// 4.712389 is 3π/2, the radian form of the 270 degrees in AngleDegrees. Level 3 and speed 5 are
// the values later tests build on, such as level 3 allowing six type-one enemies.
TEST_F(RulesTest, InitPlayStateStartsANewGame) {
    const GameObject& p = Game.Player;
    EXPECT_EQ(p.X, 320);
    EXPECT_EQ(p.Y, 240);
    EXPECT_EQ(p.Width, 20);
    EXPECT_EQ(p.HitWidth, 6);
    EXPECT_FLOAT_EQ(p.AngleRadians, 4.712389f);
    EXPECT_EQ(p.AngleDegrees, 270.0f);
    EXPECT_EQ(Game.Level, 3);
    EXPECT_EQ(Game.PlayerSpeed, 5);
    EXPECT_EQ(Game.OrbitBits[1].OrbitAngle, 120);
    EXPECT_EQ(Game.OrbitBits[2].Width, 16);
}

TEST_F(RulesTest, CheckObjectsOverlapUsesCentredHitBoxesStrictly) {
    GameObject a{}, b{};
    a.Width = a.Height = 20, a.HitWidth = a.HitHeight = 6;  // hit box 7..13
    b.Width = b.Height = 12, b.HitWidth = b.HitHeight = 6;  // hit box 3..9 from its corner
    struct Case {
        float bx, by;
        int overlap;
    } cases[] = {{4, 4, 1},  {-2, 4, 0} /* its right edge 7 meets a's left 7 */,
                 {-1, 4, 1}, {9, 4, 1},
                 {10, 4, 0}, {4, 11, 0}};
    // Each case is checked both ways round, so the overlap test must not depend on argument order.
    // At bx 10, b's box starts at 13, exactly a's right edge, and edges that only touch do not
    // count, as at bx -2.
    for (const Case& c : cases) {
        b.X = c.bx, b.Y = c.by;
        EXPECT_EQ(CheckObjectsOverlap(a, b), c.overlap) << c.bx << "," << c.by;
        EXPECT_EQ(CheckObjectsOverlap(b, a), c.overlap);
    }
}

TEST_F(RulesTest, PadMovesAndTurnsThePlayerLastDirectionWins) {
    struct Case {
        int pad;
        float dx, dy, facingDegrees;
    } cases[] = {{PAD_UP, 0, -5, -90}, {PAD_DOWN, 0, 5, 90},           {PAD_LEFT, -5, 0, 180},
                 {PAD_RIGHT, 5, 0, 0}, {PAD_UP | PAD_RIGHT, 5, -5, 0}, {PAD_DOWN | PAD_LEFT, -5, 5, 180}};
    for (const Case& c : cases) {
        // Each case restarts from a fresh game so every move is measured from 320,240 and the
        // initial facing.
        InitPlayState();
        Game.PadState = c.pad;
        UpdatePlayer();
        // Diagonals move 5 on each axis, not 5 overall. The facing in the two combined cases shows
        // the horizontal direction is applied after the vertical one.
        EXPECT_EQ(Game.Player.X, 320 + c.dx) << c.pad;
        EXPECT_EQ(Game.Player.Y, 240 + c.dy) << c.pad;
        EXPECT_FLOAT_EQ(Game.Player.AngleRadians, DegreesToRadians(c.facingDegrees)) << c.pad;
        // AngleDegrees is not the facing: it rises by one per update whatever the pad holds, from
        // 270 to 271.
        EXPECT_EQ(Game.Player.AngleDegrees, 271.0f);
    }
}

TEST_F(RulesTest, EdgesStepThePlayerBack) {
    Game.Player.X = 0, Game.Player.Y = 460;
    Game.PadState = PAD_LEFT | PAD_DOWN;
    UpdatePlayer();
    // A step that would leave the screen is undone rather than clamped, so both axes keep their
    // old values.
    EXPECT_EQ(Game.Player.X, 0);
    EXPECT_EQ(Game.Player.Y, 460);
}

TEST_F(RulesTest, DashRunsThirtyPixelsAFrameUntilAnEdgeAndStaysOnScreen) {
    Game.Player.X = 100, Game.Player.AngleRadians = DegreesToRadians(180);
    Game.DashFlag = 1;
    Game.PadState = PAD_RIGHT;  // ignored while dashing
    UpdatePlayer();
    // Facing 180 degrees, each dash frame moves 30 pixels left: 100, 70, 40, 10, -20.
    EXPECT_NEAR(Game.Player.X, 70, 1e-3);
    EXPECT_EQ(CountItems(ITEM_RING), 1);  // the dash leaves a ring
    UpdatePlayer();
    UpdatePlayer();
    UpdatePlayer();  // x = 10 - 30 = -20
    EXPECT_NEAR(Game.Player.X, -20, 1e-3);
    // At -20 the dash is still on: the edge is only acted on in the following update, which then
    // also puts X back to 0.
    EXPECT_EQ(Game.DashFlag, 1);
    UpdatePlayer();  // the edge ends the dash and puts the player back on the screen
    EXPECT_EQ(Game.DashFlag, 0);
    EXPECT_EQ(Game.Player.X, 0);
}

TEST_F(RulesTest, OrbitBitsCircleThePlayersCentre) {
    UpdatePlayer();
    const GameObject& bit = Game.OrbitBits[0];
    // The orbit angle steps 5 degrees per update. The bit's centre (corner + 8 for its width of
    // 16) sits 20 pixels from the player's centre at 330,250.
    EXPECT_EQ(bit.OrbitAngle, 5);
    EXPECT_NEAR(bit.X + 8, 330 + std::cos(DegreesToRadians(5)) * 20, 1e-3);
    EXPECT_NEAR(bit.Y + 8, 250 + std::sin(DegreesToRadians(5)) * 20, 1e-3);
}

// A stays held throughout, so the only thing stopping a dash at 249 is that the gauge is not yet
// full.
TEST_F(RulesTest, DashEnergyPlaysReadyAt249AndADashNeedsAFullGauge) {
    Game.Player.Timer = 247;
    Game.PadState = PAD_A;
    UpdateDashEnergy();  // 248
    UpdateDashEnergy();  // 249: the ready sound; A does nothing yet
    EXPECT_EQ(Plays(Game.Resources.ReadySound), 1);
    EXPECT_EQ(Game.DashFlag, 0);
    UpdateDashEnergy();  // 250 and A held: the dash starts
    EXPECT_EQ(Game.DashFlag, 1);
    EXPECT_EQ(Game.Player.Timer, 0);
    EXPECT_EQ(Plays(Game.Resources.DashSound), 1);
    // Reaching 250 and dashing does not replay the ready sound; it played once, at 249.
    EXPECT_EQ(Plays(Game.Resources.ReadySound), 1);
}

TEST_F(RulesTest, NoDashAfterDeath) {
    // A life of -1 is the state a bullet hit leaves, as in ABulletKillsThePlayerOnce, so a full
    // gauge and A are ignored.
    Game.Player.Timer = 250, Game.PlayerLife = -1, Game.PadState = PAD_A;
    UpdateDashEnergy();
    EXPECT_EQ(Game.DashFlag, 0);
}

TEST_F(RulesTest, FansAreSymmetricAndCentredOnTheEnemy) {
    struct Case {
        int count, step;
    } cases[] = {{5, 5}, {6, 5}, {36, 10}};
    for (const Case& c : cases) {
        // The bullet slots are cleared between cases so each fan fills slots from index 0.
        for (GameObject& b : Game.Bullets) b.Life = 0;
        GameObject& e = PutEnemy(0, 100, 100, 1, 42);
        FireBulletFan(e, 30, c.count, c.step, 3.5f, 1.0f);
        ASSERT_EQ(ActiveBullets(), c.count);
        float sum = 0;
        for (int i = 0; i < c.count; ++i) {
            const GameObject& b = Game.Bullets[i];
            // Bullets start at the enemy's centre, offset 24,22 from its corner, less 6 on each
            // axis to reach the bullet's own corner.
            EXPECT_EQ(b.X, 100 + 24 - 6);
            EXPECT_EQ(b.Y, 100 + 22 - 6);
            EXPECT_EQ(b.Id, 42);
            EXPECT_NEAR(std::hypot(b.Vx, b.Vy), 3.5f, 1e-4);
            sum += std::atan2(b.Vy, b.Vx);
        }
        // Thirty-six bullets 10 degrees apart close a full circle, so atan2 wraps and the mean
        // angle says nothing. The smaller fans, including the even one with no centre bullet,
        // average exactly 30 degrees.
        if (c.count < 36) {
            EXPECT_NEAR(sum / c.count, DegreesToRadians(30), 1e-4) << c.count;
        }
    }
}

TEST_F(RulesTest, AFanFiresOnlyIntoFreeBulletSlots) {
    for (int i = 0; i < BULLET_SLOTS - 2; ++i) PutBullet(i, 300, 300, 1);
    GameObject& e = PutEnemy(0, 100, 100, 1, 42);
    FireBulletFan(e, 0, 5, 5, 3, 1);
    // Only two slots were free, so only two of the five bullets exist. The first direction, 0 - 2
    // × 5 = -10 degrees, has a negative Vy.
    EXPECT_EQ(ActiveBullets(), BULLET_SLOTS);
    // The two that fired are the fan's first two directions.
    EXPECT_LT(Game.Bullets[BULLET_SLOTS - 2].Vy, 0);
}

TEST_F(RulesTest, FanSizeAndSpeedFollowTheLevel) {
    struct Case {
        int level, count;
        float speed;
    } cases[] = {{3, 5, 3.0f}, {5, 5, 3.1f}, {10, 6, 3.2f}, {60, 11, 4.2f}, {61, 10, 4.2f}, {99, 10, 4.9f}};
    for (const Case& c : cases) {
        // The counts follow level/10 + 5 up to 60, which gives 11, but from 61 the count is 10.
        // The speeds fit 3 + 0.1 per whole five levels: 60 and 61 both give 4.2, and 99 gives 4.9.
        EXPECT_EQ(FanBulletCount(c.level), c.count) << c.level;
        EXPECT_NEAR(FanBulletSpeed(c.level), c.speed, 1e-5) << c.level;
    }
}

TEST_F(RulesTest, ATypeOneEnemyAimsCountsAndFiresAt99) {
    GameObject& e = PutEnemy(0, 100, 240, 1, 9);
    e.Timer = 97;
    UpdateEnemies();
    EXPECT_EQ(e.Timer, 98);
    EXPECT_FLOAT_EQ(e.AngleRadians, std::atan2(240.0f - 10 - 240, 320.0f - 10 - 100));
    UpdateEnemies();  // 99: fires level/10 + 5 bullets
    EXPECT_EQ(ActiveBullets(), 5);
    EXPECT_EQ(e.Timer, 0);
    // HasFired stays set, so a later kill of this enemy is not a quick kill (see
    // SixKillsRaiseTheLevel).
    EXPECT_EQ(e.HasFired, 1);
    EXPECT_EQ(Plays(Game.Resources.CannonSound), 1);
}

TEST_F(RulesTest, AFarTypeOneEnemyLeavesAfter601Frames) {
    GameObject& e = PutEnemy(0, 0, 0, 1, 9);  // about 400 pixels away
    for (int frame = 0; frame < 601; ++frame) UpdateEnemies();
    // LeaveTimer counts every update while the enemy stays alive. It is removed on the update
    // after 601, and leaving does not count as a kill.
    EXPECT_EQ(e.LeaveTimer, 601);
    EXPECT_EQ(e.Life, 100);
    UpdateEnemies();
    EXPECT_EQ(e.Life, 0);
    EXPECT_EQ(Game.Kills, 0);
}

TEST_F(RulesTest, ATypeTwoEnemyTurnsAndFiresItsRingAt199) {
    GameObject& e = PutEnemy(0, 320, 100, 2, 3);
    e.Timer = 197;
    UpdateEnemies();
    UpdateEnemies();
    // A type-two enemy turns one degree per update, from 0 to 2 here. Unlike type one, firing does
    // not reset its timer, which only restarts after passing 200.
    EXPECT_EQ(ActiveBullets(), 36);
    EXPECT_EQ(e.AngleDegrees, 2.0f);
    EXPECT_EQ(Plays(Game.Resources.CannonSound), 0);  // a silent ring
    UpdateEnemies();
    UpdateEnemies();  // above 200 the timer starts again
    EXPECT_EQ(e.Timer, 0);
}

TEST_F(RulesTest, EnemiesAreKeptOnTheScreen) {
    GameObject& e = PutEnemy(0, 630, -5, 1, 1);
    UpdateEnemies();
    // 592 keeps the enemy's 48-pixel width inside 640. The negative Y is pulled to 0.
    EXPECT_EQ(e.X, 640 - 48);
    EXPECT_EQ(e.Y, 0);
}

TEST_F(RulesTest, ABulletKillsThePlayerOnceAndClearsEveryBullet) {
    PutBullet(0, 324, 244, 5);
    PutBullet(1, 324, 244, 5);
    PutBullet(2, 10, 10, 6);
    ProcessPlayCollisions();
    // Two overlapping bullets still take one life and play the hit sound once: the first hit
    // clears every bullet, including the far one of another id.
    EXPECT_EQ(Game.PlayerLife, -1);
    EXPECT_EQ(ActiveBullets(), 0);
    EXPECT_EQ(CountItems(ITEM_SPARK), 200);
    EXPECT_EQ(Game.SmallExplosions[0].Life, 1);
    // The explosion is centred on the player's centre, 330, with 24 being half the small
    // explosion's size, as in ExplosionsTakeTheirSlots.
    EXPECT_EQ(Game.SmallExplosions[0].X, 330 - 24);
    EXPECT_EQ(Plays(Game.Resources.HitSound), 1);
}

TEST_F(RulesTest, ADashShieldsFromBullets) {
    Game.DashFlag = 1;
    PutBullet(0, 324, 244, 5);
    ProcessPlayCollisions();
    EXPECT_EQ(Game.PlayerLife, 0);
    // While dashing, the bullet is neither removed nor deducts a life.
    EXPECT_EQ(ActiveBullets(), 1);
}

TEST_F(RulesTest, TouchingAnEnemyDestroysItAndTurnsItsBulletsIntoCoins) {
    PutEnemy(0, 300, 220, 1, 77);
    PutEnemy(1, 500, 400, 1, 77);  // shares the id: its bullets turn too
    PutEnemy(2, 500, 50, 1, 78);
    PutBullet(0, 100, 100, 77);
    PutBullet(1, 120, 100, 77);
    PutBullet(2, 140, 100, 78);
    Game.DashFlag = 1;
    ProcessPlayCollisions();
    EXPECT_EQ(Game.Enemies[0].Life, 0);
    EXPECT_EQ(Game.Enemies[1].Life, 100);
    EXPECT_EQ(Game.Kills, 1);
    EXPECT_EQ(Game.QuickKills, 1);
    EXPECT_EQ(Game.DashFlag, 0);
    EXPECT_EQ(Game.Player.Timer, 50);  // a dash kill refunds energy
    // Both id-77 bullets turn into coins, even though the other id-77 enemy survives. The id-78
    // bullet stays a live bullet.
    EXPECT_EQ(CountItems(ITEM_COIN), 2);
    EXPECT_EQ(Game.Bullets[2].Life, 1);
    EXPECT_EQ(Game.Bullets[0].Id, 0);
    EXPECT_EQ(Game.BigExplosions[0].Life, 1);
    EXPECT_EQ(CountItems(ITEM_SPARK), 50);
    EXPECT_EQ(CountItems(ITEM_RING), 3);  // one of 100 for the enemy, one of 26 per bullet
    EXPECT_EQ(Plays(Game.Resources.BreakSound), 1);
}

TEST_F(RulesTest, SixKillsRaiseTheLevel) {
    for (int kill = 1; kill <= 7; ++kill) {
        GameObject& e = PutEnemy(0, 300, 220, 1, kill);
        e.HasFired = kill % 2;
        ProcessPlayCollisions();
        EXPECT_EQ(Game.Level, kill < 6 ? 3 : 4) << kill;
    }
    // Kills restarts from 0 when the sixth kill raises the level, so the seventh leaves 1.
    // QuickKills keeps counting across the level change.
    EXPECT_EQ(Game.Kills, 1);
    EXPECT_EQ(Game.QuickKills, 3);  // kills 2, 4, 6 had not fired
}

TEST_F(RulesTest, CoinsScoreWithTheComboAndShowAPopup) {
    Game.Combo = 139;  // 139/70 + 10 = 11 for this coin
    PutCoin(0, 326, 244);
    ProcessPlayCollisions();
    EXPECT_EQ(Game.Score, 11);
    EXPECT_EQ(Game.Combo, 140);
    EXPECT_EQ(Game.ComboTimer, 200);
    EXPECT_EQ(CountItems(ITEM_COIN), 0);
    EXPECT_EQ(Game.Popups[0].Timer, 30);
    // The popup shows the value for the combo after this coin, 140/70 + 10 = 12, one more than the
    // 11 actually scored.
    EXPECT_EQ(Game.Popups[0].Value, 140 / 70 + 10);
    EXPECT_GE(Game.Popups[0].X, 300);
    EXPECT_LE(Game.Popups[0].X, 340);
    EXPECT_EQ(Plays(Game.Resources.CoinSound), 1);
}

TEST_F(RulesTest, WithoutAFreePopupSlotTheScoreStillCounts) {
    for (ScorePopup& p : Game.Popups) p.Timer = 5;
    PutCoin(0, 326, 244);
    ProcessPlayCollisions();
    // With combo 0 the coin is worth 0/70 + 10 = 10. Only the popup is skipped when every popup
    // slot is busy.
    EXPECT_EQ(Game.Score, 10);
}

TEST_F(RulesTest, TheComboDropsWhenItsTimerRunsOut) {
    Game.Combo = 12, Game.ComboTimer = 2;
    UpdatePlayTimers();
    EXPECT_EQ(Game.Combo, 12);
    UpdatePlayTimers();
    // ComboTimer 2 falls to 1 and then to 0, and the combo is dropped on the update that reaches
    // 0.
    EXPECT_EQ(Game.Combo, 0);
}

TEST_F(RulesTest, CoinsHomeOnThePlayerEvenAfterDeath) {
    Game.PlayerLife = -1;
    GameObject& c = PutCoin(0, 100, 244);  // centres on one line
    UpdateItems();
    // The step is scaled by the distance between the top-left corners.
    EXPECT_NEAR(c.X, 100 + 226 / std::hypot(220.0, 4.0) * 5 * 1.015 * 1.5, 1e-3);
    EXPECT_EQ(c.Y, 244);
    // Forty frames of homing and collision checks bring the coin into the player. It still scores
    // while PlayerLife is -1.
    for (int frame = 0; frame < 40; ++frame) {
        UpdateItems();
        ProcessPlayCollisions();
    }
    EXPECT_EQ(CountItems(ITEM_COIN), 0);
    EXPECT_EQ(Game.Score, 10);
}

TEST_F(RulesTest, ACoinOnThePlayersCornerLandsOnItsCentreWithoutNaN) {
    GameObject& c = PutCoin(0, 320, 240);
    // A distance of 0.001 would scale the step hugely; the landing must still stop at the centre,
    // 326, and produce no NaN.
    GameObject& near = PutCoin(1, 320.001f, 240);
    UpdateItems();
    EXPECT_EQ(c.X, 326);
    EXPECT_EQ(c.Y, 244);
    EXPECT_FALSE(std::isnan(near.X));
    EXPECT_NEAR(near.X, 326, 1e-3);  // never steps past the centre
    ProcessPlayCollisions();
    EXPECT_EQ(CountItems(ITEM_COIN), 0);
}

TEST_F(RulesTest, SparksFlyAndEndAtTheScreenEdge) {
    SpawnSparks(638, 240, 30);
    for (int frame = 0; frame < 3; ++frame) UpdateItems();
    // Sparks fly in varied directions from near the right edge, so within three frames some have
    // left and some remain.
    int left = CountItems(ITEM_SPARK);
    EXPECT_LT(left, 30);
    EXPECT_GT(left, 0);
}

TEST_F(RulesTest, BulletsLeaveBeyondTheScreen) {
    PutBullet(0, 630, 100, 1, 3, 0);
    for (int frame = 0; frame < 7; ++frame) UpdateBullets();
    EXPECT_EQ(Game.Bullets[0].Life, 1);  // x 651: x - 12 is not beyond 640 yet
    // The eighth step reaches x 654, and 654 - 12 = 642 is beyond 640, so the bullet ends.
    UpdateBullets();
    EXPECT_EQ(Game.Bullets[0].Life, 0);
}

TEST_F(RulesTest, DeathLeadsToTheResultScreenAfter201Frames) {
    Game.GameState = GAME_PLAY;
    Game.PlayerLife = -1;
    // Two hundred updates after death the game is still in play. The change to the result screen
    // comes on the 201st.
    for (int frame = 0; frame < 200; ++frame) UpdatePlayTimers();
    EXPECT_EQ(Game.GameState, GAME_PLAY);
    UpdatePlayTimers();
    EXPECT_EQ(Game.GameState, GAME_RESULT);
}

TEST_F(RulesTest, TheSpawnerChecksEveryThresholdPlusOneFrames) {
    Game.PlayFrames = 100;
    int spawns = 0;
    for (int frame = 0; frame < 36 * 3 + 1; ++frame) {  // checks at frames 37, 73 and 109
        UpdateEnemySpawner();
        int live = 0;
        for (const GameObject& e : Game.Enemies) live += e.Life > 0;
        // Nothing kills the spawned enemies, so the live count equals the number spawned so far.
        spawns = live;
    }
    EXPECT_EQ(spawns, 3);
    // Three checks leave the type-two chance at 0.3.
    EXPECT_NEAR(Game.Type2Chance, 0.3f, 1e-5);
}

TEST_F(RulesTest, NoTypeOneSpawnInTheFirst70FramesAndAtMostLevelHalfPlusFive) {
    Game.SpawnCounter = 100;
    UpdateEnemySpawner();
    // PlayFrames is still 0, under 70, so a forced check spawns no type-one enemy.
    EXPECT_EQ(Game.Enemies[0].Life, 0);
    Game.PlayFrames = 71;
    for (int i = 0; i < 6; ++i) PutEnemy(i, 40.0f * i, 0, 1, i);  // level 3: room for 6
    Game.SpawnCounter = 100;
    UpdateEnemySpawner();
    EXPECT_EQ(Game.Enemies[6].Life, 0);
    // At level 3 the limit is 3/2 + 5 = 6, already reached. The counter restarts at 1 after the
    // check even though nothing spawned.
    EXPECT_EQ(Game.SpawnCounter, 1);
}

TEST_F(RulesTest, QuickKillsShortenTheSpawnInterval) {
    Game.QuickKills = 210;  // threshold 0: a check every frame
    Game.PlayFrames = 100;
    Game.SpawnCounter = 1;
    UpdateEnemySpawner();
    UpdateEnemySpawner();
    int live = 0;
    for (const GameObject& e : Game.Enemies) live += e.Life > 0;
    // With a threshold of 0, each of the two updates checks, and each adds an enemy.
    EXPECT_EQ(live, 2);
}

TEST_F(RulesTest, ATypeTwoEnemyComesWhenTheChanceRisesAboveTheDraw) {
    Game.Type2Chance = 200;  // any draw of 1..100 is below it
    Game.SpawnCounter = 100;
    UpdateEnemySpawner();
    EXPECT_EQ(Game.Enemies[0].Kind, 2);
    EXPECT_EQ(Game.Enemies[0].X, 320 - 24);
    // Spawning a type-two enemy resets the chance to 0, so the next one needs the chance to climb
    // again. Its X of 296 centres its 48-pixel width on the screen's 320.
    EXPECT_EQ(Game.Type2Chance, 0);
    // A dead type-2 enemy still blocks the next one until its slot is reused.
    Game.Enemies[0].Life = 0;
    Game.Type2Chance = 200;
    Game.SpawnCounter = 100;
    UpdateEnemySpawner();
    EXPECT_EQ(Game.Enemies[0].Life, 0);
}

TEST_F(RulesTest, SpawnEnemyKeepsAwayFromOthersAndRingsItsCentre) {
    PutEnemy(0, 100, 100, 1, 1);
    SpawnEnemy(110, 110, 1);  // within 30 of the other's corner: moved
    const GameObject& e = Game.Enemies[1];
    EXPECT_EQ(e.Life, 100);
    // The spawn was moved until its centre lies at least 30 pixels from the other enemy's corner,
    // and its one ring marks that centre.
    EXPECT_GE(GetPointDistance(e.X + 24, e.Y + 22, 100, 100), 30);
    EXPECT_EQ(CountItems(ITEM_RING), 1);
}

TEST_F(RulesTest, BestValuesFollowThePlay) {
    Game.Score = 5001, Game.Combo = 3, Game.Level = 9;
    Game.BestCombo = 10;
    UpdateEnemySpawner();
    EXPECT_EQ(Game.BestScore, 5001);
    // Bests only rise: a combo of 3 leaves the best combo at 10, while the score and level both
    // pass their bests.
    EXPECT_EQ(Game.BestCombo, 10);
    EXPECT_EQ(Game.BestLevel, 9);
}

TEST_F(RulesTest, ExplosionsTakeTheirSlotsAndKeepTheTick) {
    Game.SmallExplosions[0].Timer = 3;  // left over by a finished explosion
    SpawnExplosion(100, 100, EXPLOSION_SMALL);
    SpawnExplosion(100, 100, EXPLOSION_BIG);
    // A free slot is taken without resetting its Timer. Both explosions are centred on 100,100: 76
    // is 24 back, and the big one's 52 is half of its 96 back.
    EXPECT_EQ(Game.SmallExplosions[0].Timer, 3);
    EXPECT_EQ(Game.SmallExplosions[0].X, 76);
    EXPECT_EQ(Game.BigExplosions[0].Width, 96);
    EXPECT_EQ(Game.BigExplosions[0].X, 52);
}

}  // namespace
