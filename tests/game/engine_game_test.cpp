// The game on the real engine: started and shut down by the game itself,
// with keys arriving as SDL key events through the engine's pump and input
// layer, and the generated data copied beside it; what a frame draws is read
// from the back screen just before the present shows it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine_game_fixture.h"
#include "platform/dsound/dsound.h"

namespace {

using game_test::EngineGameTest;
using game_test::KeyEvent;

TEST_F(EngineGameTest, ZStartsAGameAndTheArrowsMoveThePlayer) {
    script_ = {{1, "Z", true}, {2, "Z", false}, {2, "Right", true}, {6, "Right", false}};
    frames_ = 8;
    int width = 0, height = 0;
    onFrame_ = [&](int frame) {
        if (frame == 2) GetGraphDimensions(Game.Resources.BigExplosionGraphs[15], &width, &height);
    };
    ASSERT_EQ(RunGame(), 0);
    ASSERT_EQ(states_.size(), 8u);
    EXPECT_EQ(states_[0], GAME_TITLE);
    EXPECT_EQ(states_[1], GAME_PLAY);  // the frame that read Z
    EXPECT_EQ(states_.back(), GAME_PLAY);
    EXPECT_EQ(Game.Player.X, playerXAtFrame2_ + 4 * 5);  // four frames with Right held
    EXPECT_EQ(Game.PlayFrames, 7);
    // The generated sounds load through the engine's own WAV reader.
    const GameResources& r = Game.Resources;
    for (int sound : {r.CoinSound, r.HitSound, r.CannonSound, r.DashSound, r.ReadySound, r.BreakSound})
        EXPECT_NE(sound, -1);
    // And the pictures through its graph loading, the explosion sheets cut
    // into sixteen frames each.
    for (int graph :
         {r.PlayerGraph, r.TitleGraph, r.GameOverGraph, r.BackgroundGraph, r.CoinGraph, r.SparkGraph,
          r.EnemyBodyGraph, r.EnemyGunGraph, r.BulletGraph, r.GaugeChargingGraph, r.GaugeFullGraph})
        EXPECT_NE(graph, -1);
    for (int i = 0; i < EXPLOSION_FRAMES; ++i) {
        EXPECT_NE(r.SmallExplosionGraphs[i], -1) << i;
        EXPECT_NE(r.BigExplosionGraphs[i], -1) << i;
    }
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 96);
}

// A frame of play as the present shows it: the player's spinner, drawn
// twice half a turn apart about its pivot (10, 10), lands on the player's
// position in the sprite's own colours, bright over the dim background.
// The sprite is checked with the device drawing (the default start) and with
// software rendering asked for.
class EngineGameModeTest : public EngineGameTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EngineGameTest::SetUp();
        software_ = GetParam();
    }
};

TEST_P(EngineGameModeTest, APlayFrameShowsThePlayerSpriteWhereThePlayerIs) {
    const Picture sprite = LoadGamePicture("my.png", "date/");  // the copy beside the game
    ASSERT_EQ(sprite.width, 20);
    // The range of the sprite's solid core about the pivot: a draw that
    // samples or filters it stays inside that range.
    Rgb8 low{255, 255, 255}, high{0, 0, 0};
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x) {
            const Rgb8& c = sprite.At(x, y);
            low = {std::min(low.r, c.r), std::min(low.g, c.g), std::min(low.b, c.b)};
            high = {std::max(high.r, c.r), std::max(high.g, c.g), std::max(high.b, c.b)};
        }
    constexpr int kBright = 110;  // above anything the alpha-100 background can show
    int brightInSprite = 0;
    for (const Rgb8& c : sprite.pixels) brightInSprite += !(c == Rgb8{255, 255, 255}) && c.Luma() > kBright;
    ASSERT_GT(brightInSprite, 60);

    script_ = {{1, "Z", true}, {2, "Z", false}};
    frames_ = 6;
    int checkedFrames = 0;
    onPresent_ = [&](int frame) {
        if (frame < 3 || Game.GameState != GAME_PLAY) return;
        ASSERT_EQ(IsSoftwareDrawMode(), software_ ? 1 : 0);
        const int cx = static_cast<int>(Game.Player.X + Game.Player.Width / 2);
        const int cy = static_cast<int>(Game.Player.Y + Game.Player.Height / 2);
        // The pixels whose sample point lies within 1.5 of the pivot show the
        // core at any angle: the software screen samples a pixel at its
        // corner, the device at its centre.
        const double half = software_ ? 0.0 : 0.5;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (std::hypot(dx + half, dy + half) > 1.5) continue;
                const Rgb8 c = BackScreenAt(cx + dx, cy + dy);
                EXPECT_TRUE(c.r >= low.r - 8 && c.r <= high.r + 8 && c.g >= low.g - 8 && c.g <= high.g + 8 &&
                            c.b >= low.b - 8 && c.b <= high.b + 8)
                    << "frame " << frame << " at " << cx + dx << "," << cy + dy << ": " << c.r << " " << c.g
                    << " " << c.b;
            }
        int bright = 0;
        for (int y = cy - 14; y <= cy + 14; ++y)
            for (int x = cx - 14; x <= cx + 14; ++x) bright += BackScreenAt(x, y).Luma() > kBright;
        EXPECT_GE(bright, brightInSprite * 8 / 10) << "frame " << frame;
        ++checkedFrames;
    };
    ASSERT_EQ(RunGame(), 0);
    EXPECT_EQ(checkedFrames, 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineGameModeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "software" : "hardware";
                         });

// The coin chime as the mixer plays it at the game's volume (25 of 255,
// about -10 dB): loud enough to hear, far from clipping, over in 0.32 s.
TEST_F(EngineGameTest, TheCoinChimeMixesAtTheGamesVolume) {
    std::vector<std::int16_t> mixed(2 * 22050);
    onFrame_ = [&](int frame) {
        if (frame != 2) return;
        ASSERT_EQ(PlaySoundHandle(Game.Resources.CoinSound, 1, 1), 0);
        ASSERT_TRUE(PlatformMixSoundForTest(mixed.data(), 22050));
    };
    frames_ = 3;
    ASSERT_EQ(RunGame(), 0);
    ASSERT_EQ(PlatformAudioOutputRate(), 0);  // closed again by the shutdown
    int early = 0, late = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const int level = std::abs(int(mixed[i]));
        (i < 2 * 14112 ? early : late) = std::max(i < 2 * 14112 ? early : late, level);
    }
    EXPECT_GT(early, 5000);
    EXPECT_LT(early, 14000);
    EXPECT_LT(late, 50);  // silent after its 0.32 s
}

TEST_F(EngineGameTest, EndOnTheTitleQuits) {
    script_ = {{1, "Down", true}, {2, "Down", false}, {3, "Z", true}};
    frames_ = 10;
    ASSERT_EQ(RunGame(), 0);
    EXPECT_EQ(Game.GameState, GAME_QUIT);
    EXPECT_EQ(Game.TitleCursor, 1);
    EXPECT_EQ(states_.size(), 3u);  // the quitting frame left the loop before the pump
}

}  // namespace
