// One play frame's drawing on the fake engine: the fixed order of the
// layers, the counters it advances (play frames, popups, sparks, rings,
// explosions) and how enemies, their countdowns and the HUD are drawn.
#include "game/play_draw.h"
#include "game_fixture.h"

namespace {

// Each resource gets its own small graph number so the logged calls show which picture was drawn:
// 11 is the background, 19 the player, 200+i small explosion frame i, and 300+i big explosion
// frame i.
class DrawTest : public GameTest {
protected:
    DrawTest() {
        GameResources& r = Game.Resources;
        r.BackgroundGraph = 11, r.CoinGraph = 12, r.SparkGraph = 13, r.EnemyBodyGraph = 14,
        r.EnemyGunGraph = 15;
        r.BulletGraph = 16, r.GaugeChargingGraph = 17, r.GaugeFullGraph = 18, r.PlayerGraph = 19;
        for (int i = 0; i < EXPLOSION_FRAMES; ++i)
            r.SmallExplosionGraphs[i] = 200 + i, r.BigExplosionGraphs[i] = 300 + i;
        // Radey... shows only while PlayFrames is under 70 (see the Radey test), so starting at
        // 100 keeps it out of the expected lists.
        Game.PlayFrames = 100;  // past "Radey..."
    }
    // Clears the fake engine's log, then draws one scene and returns only that frame's calls. Each
    // call also moves the scene's counters on one frame.
    std::vector<std::string> Frame() {
        engine->calls.clear();
        DrawPlayScene();
        return engine->calls;
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& line) {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
};

// The expected layers come in this order: the background at blend 1/100, then the gauge line, the
// player sprite at 270 and at 90, the three orbit bits, an empty mode-2 blend span, the HUD texts,
// the combo bar and the charging gauge picture 17.
TEST_F(DrawTest, AQuietFrameDrawsItsLayersInOrder) {
    Game.Player.Timer = 120;
    Game.Score = 40, Game.BestScore = 900, Game.Level = 3, Game.Combo = 2, Game.ComboTimer = 100;
    const std::vector<std::string> calls = Frame();
    const std::vector<std::string> expected = {
        "SetDrawBlendState 1 100",
        "DrawGraphAt 0 0 11 0",
        "SetDrawBlendState 0 255",
        "DrawLineSegment 0 10 12 10 0000FF 2",
        "DrawGraphRotatedAroundPivot 330 250 10 10 1.00 270.0000 19 1 0",
        "DrawGraphRotatedAroundPivot 330 250 10 10 1.00 90.0000 19 1 0",
        "DrawLineSegment 8 8 8 8 00C8C8 2",  // the orbit bits before their first step all sit at 0, 0
        "DrawLineSegment 8 8 8 8 00C8C8 2",
        "DrawLineSegment 8 8 8 8 00C8C8 2",
        "SetDrawBlendState 2 255",
        "SetDrawBlendState 0 255",
        "DrawFormattedText 0 70 FFFF00 40点(900点)",
        "DrawFormattedText 0 40 FFFF00 3レベル",
        "DrawLineSegment 300 420 340 420 FFFF00 3",
        "DrawFormattedText 300 430 FFFF00 2コンボ",
        "DrawGraphAt 0 10 17 1",
    };
    EXPECT_EQ(calls, expected);
    // Drawing a frame is what advances PlayFrames, from 100 to 101.
    EXPECT_EQ(Game.PlayFrames, 101);
}

// Starting from PlayFrames 0, eighty frames show the text in exactly seventy. A Timer of 250 then
// counts as a full gauge.
TEST_F(DrawTest, RadeyShowsForTheFirst70FramesAndTheFullGaugeReplacesTheLine) {
    Game.PlayFrames = 0;
    int shown = 0;
    for (int frame = 0; frame < 80; ++frame)
        shown += Has(Frame(), "DrawFormattedText 295 190 FFFFFF Radey...");
    EXPECT_EQ(shown, 70);
    Game.Player.Timer = 250;
    const std::vector<std::string> calls = Frame();
    EXPECT_TRUE(Has(calls, "DrawGraphAt 0 10 18 1"));
    // With a full gauge, the blue gauge line at 0,10 is gone and picture 18 is drawn in its place.
    EXPECT_EQ(engine->Count("DrawLineSegment 0 10"), 0);
}

TEST_F(DrawTest, ExplosionFramesLastThreeThenFourTicks) {
    // Slot 0's tick is cleared so that this first spawn starts the way the respawn check below
    // expects.
    Game.SmallExplosions[0].Timer = 0;
    SpawnExplosion(100, 100, EXPLOSION_SMALL);
    SpawnExplosion(300, 300, EXPLOSION_BIG);
    std::vector<int> small, big;
    for (int frame = 0; frame < 70; ++frame) {
        int s = -1, b = -1;
        for (const std::string& c : Frame()) {
            int x, y, g, t;
            if (std::sscanf(c.c_str(), "DrawGraphAt %d %d %d %d", &x, &y, &g, &t) != 4) continue;
            if (g >= 200 && g < 216) {
                s = g - 200;
                // The small sheet's frames are 48 pixels, so 100 minus half of 48 gives 76. The
                // big sheet's frames are 96, so 300 minus 48 gives 252.
                EXPECT_EQ(x, 76);
            }
            if (g >= 300 && g < 316) {
                b = g - 300;
                EXPECT_EQ(x, 252);
            }
        }
        small.push_back(s);
        big.push_back(b);
    }
    // Frame 0 for 3 frames, 1..15 for 4 each, then nothing from the 64th on.
    for (int frame = 0; frame < 70; ++frame) {
        // Tracing the formula: frames 0 to 2 give 0; frame 3 gives 4/4 = 1 and frame 6 gives 7/4 =
        // 1; frame 62 gives 63/4 = 15; from frame 63 on the result is -1.
        const int expected = frame < 3 ? 0 : frame < 63 ? (frame + 1) / 4 : -1;
        EXPECT_EQ(small[frame], expected) << frame;
        EXPECT_EQ(big[frame], expected == 15 ? -1 : expected)
            << frame;  // the big sheet's frame 15 is not drawn
    }
    // After 70 frames the explosion is dead and its tick is back at 0.
    EXPECT_EQ(Game.SmallExplosions[0].Life, 0);
    EXPECT_EQ(Game.SmallExplosions[0].Timer, 0);
    // A new explosion in that slot starts with its tick at 0.
    SpawnExplosion(100, 100, EXPLOSION_SMALL);
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(Game.SmallExplosions[0].Extra, 0);
    Frame();
    EXPECT_EQ(Game.SmallExplosions[0].Extra, 1);
}

// Both rings grow 0, 2, 4. The even third argument 6 and the odd 5 both end the ring after radius
// 4, and both rings are removed within five frames.
TEST_F(DrawTest, RingsGrowTwoPixelsAFrameAndEndWhateverTheirParity) {
    SpawnRing(50, 60, 6);
    SpawnRing(70, 80, 5);
    std::vector<std::string> circles;
    for (int frame = 0; frame < 5; ++frame)
        for (const std::string& c : Frame())
            if (c.rfind("DrawCircleShape", 0) == 0) circles.push_back(c);
    EXPECT_EQ(circles, (std::vector<std::string>{
                           "DrawCircleShape 50 60 0 FFFFFF 0", "DrawCircleShape 70 80 0 FFFFFF 0",
                           "DrawCircleShape 50 60 2 FFFFFF 0", "DrawCircleShape 70 80 2 FFFFFF 0",
                           "DrawCircleShape 50 60 4 FFFFFF 0", "DrawCircleShape 70 80 4 FFFFFF 0"}));
    EXPECT_EQ(CountItems(ITEM_RING), 0);
}

TEST_F(DrawTest, SparksAddForThirtyFramesAndPopupsStayThirty) {
    SpawnSparks(320, 240, 1);
    // With spark 0's velocity zeroed it stays at 318,238, which is 320,240 less 2, so its draw can
    // be matched by position.
    Game.Items[0].Vx = Game.Items[0].Vy = 0;
    SpawnScorePopup(10, 20, 13);
    int sparks = 0, popups = 0;
    for (int frame = 0; frame < 40; ++frame) {
        const std::vector<std::string> calls = Frame();
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind("DrawGraphAt 318 238 13 1", 0) == 0) {
                ++sparks;
                // Each spark draw is wrapped in blend mode 2 at 155 and then reset. The i-1 and
                // i+1 indexes assume a spark is never the first or last call.
                EXPECT_EQ(calls[i - 1], "SetDrawBlendState 2 155");
                EXPECT_EQ(calls[i + 1], "SetDrawBlendState 0 255");
            }
        popups += Has(calls, "DrawFormattedText 10 20 FFFF00 13");
    }
    EXPECT_EQ(sparks, 30);
    EXPECT_EQ(popups, 30);
    EXPECT_EQ(CountItems(ITEM_SPARK), 0);
}

TEST_F(DrawTest, EnemiesShowNearnessAimAndCountdownAsTheOptionSays) {
    // The bar and the number both sit 10 up and 10 left of the enemy's top-left 100,200, at
    // 90,190.
    GameObject& e = PutEnemy(0, 100, 200, 1, 1);
    e.Distance = 120, e.Timer = 60, e.AngleDegrees = 0, e.AngleRadians = 0;
    struct Case {
        int hyouji;
        const char* countdown;  // null: none drawn
    } cases[] = {{0, "DrawLineSegment 90 190 110 190 FF0000 3"},
                 {1, "DrawFormattedText 90 190 FF0000 60"},
                 {2, nullptr}};
    for (const Case& c : cases) {
        // The option picks the countdown: 0 draws a red bar, 1 draws the Timer as a number, and 2
        // draws nothing.
        Game.HyoujiOption = c.hyouji;
        const std::vector<std::string> calls = Frame();
        EXPECT_TRUE(Has(calls, "SetDrawBrightnessRGB 255 255 255"));
        EXPECT_TRUE(Has(calls, "DrawGraphAt 100 200 14 1"));
        // The gun is pivoted at 124,222, which is 24,22 from the body's corner, at image point
        // 6,13. An AngleDegrees of 0 draws it at -1.5708 radians, a quarter turn back.
        EXPECT_TRUE(Has(calls, "DrawGraphRotatedAroundPivot 124 222 6 13 1.00 -1.5708 15 1 0"));
        EXPECT_TRUE(Has(calls, "DrawLineSegment 124 222 424 222 FFFFFF 2"));  // the aim line, white when near
        if (c.countdown) {
            EXPECT_TRUE(Has(calls, c.countdown)) << c.hyouji;
        }
        EXPECT_EQ(engine->Count("DrawFormattedText 90"), c.hyouji == 1 ? 1 : 0);
    }
    // Far: dimmed, with a dark aim line; no aim line once the player is dead.
    e.Distance = 320, e.Timer = 0;
    Game.HyoujiOption = 0;
    std::vector<std::string> calls = Frame();
    // At Distance 320 the body is drawn at brightness 200 and the aim line turns dark, 1E1E1E.
    EXPECT_TRUE(Has(calls, "SetDrawBrightnessRGB 200 200 200"));
    EXPECT_TRUE(Has(calls, "DrawLineSegment 124 222 424 222 1E1E1E 2"));
    Game.PlayerLife = -1;
    calls = Frame();
    EXPECT_FALSE(Has(calls, "DrawLineSegment 124 222 424 222 1E1E1E 2"));
    // With PlayerLife below zero the player sprites and the aim line are dropped, which leaves the
    // gun as the only rotated draw.
    EXPECT_EQ(engine->Count("DrawGraphRotatedAroundPivot"), 1);  // the gun, no player
}

TEST_F(DrawTest, ATypeTwoEnemyHasThreeGunsAndALongerBar) {
    GameObject& e = PutEnemy(0, 100, 5, 2, 1);
    e.Distance = 340, e.Timer = 160, e.AngleDegrees = 30;
    const std::vector<std::string> calls = Frame();
    // For AngleDegrees 30 the three guns sit at 30, -90 and -210 degrees, a third of a turn apart.
    // Their pivot is 100+24, 5+22, and the bar lies at y 5-10 = -5.
    EXPECT_TRUE(Has(calls, "DrawGraphRotatedAroundPivot 124 27 6 13 1.00 0.5236 15 1 0"));
    EXPECT_TRUE(Has(calls, "DrawGraphRotatedAroundPivot 124 27 6 13 1.00 -1.5708 15 1 0"));
    EXPECT_TRUE(Has(calls, "DrawGraphRotatedAroundPivot 124 27 6 13 1.00 -3.6652 15 1 0"));
    EXPECT_TRUE(Has(calls, "DrawLineSegment 90 -5 110 -5 FF0000 3"));
}

}  // namespace
