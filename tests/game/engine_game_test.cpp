// The game on the real engine: started and shut down by the game itself,
// with keys arriving as SDL key events through the engine's pump and input
// layer, and the generated data copied beside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "game/engine_calls.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "lifecycle/engine_fixture.h"
#include "morvel.h"
#include "platform/dsound.h"
#include "platform/winuser.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

using lifecycle_test::EngineFixture;

// Key events to push before frame n's pump: name and pressed.
struct KeyEvent {
    int frame;
    const char* key;
    bool down;
};

class EngineGameTest : public EngineFixture {
protected:
    void SetUp() override {
        const std::filesystem::path data = std::filesystem::current_path() / "../../game/date";
        EngineFixture::SetUp();
        EngineLife = EngineLifeState{};
        std::filesystem::create_directory("date");
        if (std::filesystem::exists(data))
            std::filesystem::copy(data, "date", std::filesystem::copy_options::recursive);
        std::ofstream("option.txt") << "fullscreen=0\nhyouji=0\n";
        Game = GameWorld{};
        current_ = this;
        Engine = EngineDefaultCalls();
        Engine.SleepMilliseconds = [](int ms) { lifecycle_test::g_FakeMilliseconds += ms; };
        Engine.ProcessEngineMessages = ScriptedPump;
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);  // mixed only when a test asks
    }
    void TearDown() override {
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
        Engine = EngineDefaultCalls();
        EngineLife = EngineLifeState{};
        current_ = nullptr;
        EngineFixture::TearDown();
    }

    // Pushes the frame's key events into the window, runs the real pump,
    // records what the game state was, and ends the game after the script.
    static int ScriptedPump() {
        EngineGameTest& t = *current_;
        if (t.frame_ > 0) t.states_.push_back(Game.GameState);
        for (const KeyEvent& e : t.script_)
            if (e.frame == t.frame_) PlatformPushKeyForTest(GetEngineWindowHandle(), e.key, e.down);
        if (t.frame_ == t.frames_) return -1;
        if (t.frame_ == 2) t.playerXAtFrame2_ = Game.Player.X;
        if (t.onFrame_) t.onFrame_(t.frame_);
        ++t.frame_;
        return ProcessEngineMessages();
    }

    std::function<void(int)> onFrame_;
    std::vector<KeyEvent> script_;
    int frames_ = 0, frame_ = 0;
    std::vector<int> states_;
    float playerXAtFrame2_ = 0;
    static inline EngineGameTest* current_ = nullptr;
};

TEST_F(EngineGameTest, ZStartsAGameAndTheArrowsMoveThePlayer) {
    script_ = {{1, "Z", true}, {2, "Z", false}, {2, "Right", true}, {6, "Right", false}};
    frames_ = 8;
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
    const std::vector<std::string> log = LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "ＣＯＭを終了... 完了"), log.end());
}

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
