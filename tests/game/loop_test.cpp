// The top level: start-up order, the screens of one frame, the title
// cursor, frame pacing, and a scripted game from the title through play and
// the result screen back to the title.
#include <algorithm>
#include <filesystem>
#include <set>

#include "game/game_files.h"
#include "game/game_loop.h"
#include "game_fixture.h"
#include "scratch.h"

namespace {

// Each test owns a GameScratch, so the files it writes (option.txt, date/save.dat, record.txt) are
// there for that test's game to read.
class LoopTest : public GameTest {
protected:
    GameScratch scratch;
};

TEST_F(LoopTest, StartUpRunsInItsOrderAndShutsDownWhenTheWindowCloses) {
    // fullscreen=0 should show up below as ChangeWindowMode 1, and hyouji=1 as Game.HyoujiOption.
    GameScratch::Write("option.txt", "fullscreen=0\nhyouji=1\n");
    // With no frames left the loop ends after start-up, so the record holds start-up followed by
    // shutdown; the slice below needs at least ten recorded calls.
    engine->framesLeft = 0;
    EXPECT_EQ(RunGame(), 0);
    const std::vector<std::string> head(engine->calls.begin(), engine->calls.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "SetScreenMode 640 480 32 60", "ChangeWindowMode 1", "InitializeEngine",
                        "SelectDrawTarget -2", "SetPadKeyAssignment 1 16 44 -1 -1 -1",
                        "SetPadKeyAssignment 1 32 45 -1 -1 -1", "SetPadKeyAssignment 1 2 203 -1 -1 -1",
                        "SetPadKeyAssignment 1 4 205 -1 -1 -1", "SetPadKeyAssignment 1 8 200 -1 -1 -1",
                        "SetPadKeyAssignment 1 1 208 -1 -1 -1"}));
    EXPECT_EQ(Game.HyoujiOption, 1);
    EXPECT_EQ(engine->calls.back(), "ShutdownEngine");
}

// A refused start (another program holds the one-instance lock, say) ends
// at once with one line on standard error that says where to look.
TEST_F(LoopTest, FullScreenOptionKeepsTheDefaultAndAFailedStartEndsAtOnceSayingWhy) {
    GameScratch::Write("option.txt", "fullscreen=2\n");
    // A failed InitializeEngine must stop the start: nothing is called after it, and its result is
    // what RunGame returns.
    engine->initializeResult = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunGame(), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    // fullscreen=2 is not a valid setting, so no ChangeWindowMode call appears and the window mode
    // is left as it was.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"SetScreenMode 640 480 32 60", "InitializeEngine"}));
    // rfind at position 0 tests that the message starts with this text.
    EXPECT_EQ(said.rfind("morvel_game: the engine did not start. ", 0), 0u) << said;
    for (const std::string& named :
         {std::string("MORVEL_LOCK_DIR"), std::string("\"One program at a time\" in the README"),
          "Log.txt in " + std::filesystem::current_path().string() + " says why\n"})
        EXPECT_NE(said.find(named), std::string::npos) << named << " not in: " << said;
    // All three hints must share the one line: a single newline in total.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(LoopTest, ResourcesLoadInOrderWithTheirTransparentColours) {
    GameScratch::Write("option.txt", "fullscreen=1\n");
    engine->framesLeft = 0;
    RunGame();
    std::vector<std::string> loads;
    for (const std::string& c : engine->calls)
        if (c.rfind("Load", 0) == 0 || c.rfind("SetTransparent", 0) == 0 || c.rfind("SetSoundVolume", 0) == 0)
            loads.push_back(c);
    // 27 calls in all; the indices below pin the order, white as the transparent colour before
    // my.png and black before the two explosion sheets, which are cut into 48 and 96 pixel cells.
    ASSERT_EQ(loads.size(), 2u + 9 + 6 + 6 + 2 + 2);
    EXPECT_EQ(loads[0], "SetTransparentColorRGB 255 255 255");
    EXPECT_EQ(loads[1], "LoadGraphFromFile date\\my.png 0");
    EXPECT_EQ(loads[9], "LoadGraphFromFile date\\etama.png 0");
    EXPECT_EQ(loads[10], "LoadSoundFromFile date\\coin.wav 3 -1");
    // The volume call names the handle the fake engine gave coin.wav, so it must come after that
    // sound loads.
    EXPECT_EQ(loads[16], "SetSoundVolume 25 " + std::to_string(engine->HandleOf("date\\coin.wav")));
    EXPECT_EQ(loads[22], "LoadGraphFromFile date\\energy0.png 0");
    EXPECT_EQ(loads[24], "SetTransparentColorRGB 0 0 0");
    EXPECT_EQ(loads[25], "LoadDivisionGraphFromFile date\\bom.png 16 8 2 48 48 0");
    EXPECT_EQ(loads[26], "LoadDivisionGraphFromFile date\\bom2.png 16 8 2 96 96 0");
}

TEST_F(LoopTest, StartPlaysTheFirstPlayFrameInTheSameFrame) {
    // A with the cursor on Start moves to play, and the first play frame runs in this same frame.
    engine->padScript = {PAD_A};
    EXPECT_EQ(RunGameFrame(), 0);
    EXPECT_EQ(Game.GameState, GAME_PLAY);
    EXPECT_EQ(Game.PlayFrames, 1);  // the play frame ran and drew
    // One input read serves both the title and the play step of this frame.
    EXPECT_EQ(engine->Count("GetPadInputState"), 1);
    EXPECT_EQ(engine->CallsNamed("GetPadInputState")[0], "GetPadInputState 4097");
}

TEST_F(LoopTest, DownAndATogetherOnStartStartAGameThenQuit) {
    // Down moves the cursor to End before A is handled, so the same frame quits and returns 1.
    engine->padScript = {PAD_A | PAD_DOWN};
    EXPECT_EQ(RunGameFrame(), 1);
    EXPECT_EQ(Game.GameState, GAME_QUIT);
    EXPECT_EQ(Game.TitleCursor, 1);
    // Both cursor blocks drew: the bullet at both rows.
    EXPECT_EQ(engine->Count("DrawFormattedText"), 5);
    EXPECT_EQ(engine->calls[engine->calls.size() - 2], "DrawGraphAt 180 250 0 1");
}

TEST_F(LoopTest, TheCursorMovesAndEndQuitsWithoutPresenting) {
    // The cursor runs Down to 1, nothing keeps it there, Up back to 0, Down to 1, then A on End
    // returns 1.
    engine->padScript = {PAD_DOWN, 0, PAD_UP, PAD_DOWN, PAD_A};
    RunGameFrame();
    EXPECT_EQ(Game.TitleCursor, 1);
    RunGameFrame();
    RunGameFrame();
    EXPECT_EQ(Game.TitleCursor, 0);
    RunGameFrame();
    EXPECT_EQ(RunGameFrame(), 1);
    GameScratch::Write("option.txt", "");
    // The world, call record and pad position are reset so that RunGame starts from a fresh title.
    Game = GameWorld{};
    engine->calls.clear();
    engine->padFrame = 0;
    // Two frames: the first presents, the second quits.
    engine->padScript = {PAD_DOWN, PAD_A};
    RunGame();
    EXPECT_EQ(engine->Count("PresentScreen"), 1);  // the quitting frame neither waits nor presents
    EXPECT_EQ(engine->calls.back(), "ShutdownEngine");
}

TEST_F(LoopTest, FramesArePacedToSixteenMilliseconds) {
    struct Case {
        int cost, sleep;
    } cases[] = {{0, 16}, {5, 11}, {15, 1}, {16, 0}, {40, 0}};
    for (const Case& c : cases) {
        engine->calls.clear();
        // The last frame time is set to the fake clock and the clock is moved on by the frame's
        // cost.
        Game.LastFrameTime = static_cast<int>(engine->now);
        engine->now += c.cost;
        WaitNextFrame();
        EXPECT_EQ(engine->Count("Sleep"), c.sleep ? 1 : 0) << c.cost;
        if (c.sleep) {
            EXPECT_EQ(engine->calls[0], "Sleep " + std::to_string(c.sleep));
        }
        // After the wait the stored frame time is the current clock, ready for the next frame.
        EXPECT_EQ(Game.LastFrameTime, static_cast<int>(engine->now));
    }
    // Across the millisecond counter's wrap.
    engine->calls.clear();
    // Taken as an unsigned counter, 2 - (-3) is 5 milliseconds elapsed, so the sleep is 16 - 5 =
    // 11 even though the counter wrapped.
    Game.LastFrameTime = -3;  // 0xFFFFFFFD
    engine->now = 2;
    WaitNextFrame();
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"Sleep 11"}));
}

TEST_F(LoopTest, EachFramePresentsThenClears) {
    GameScratch::Write("option.txt", "");
    // Three frames; the fake clock does not move between them, so every frame after the first
    // sleeps the full 16.
    engine->framesLeft = 3;
    RunGame();
    std::vector<std::string> tail;
    for (const std::string& c : engine->calls)
        if (c == "PresentScreen" || c == "ClearDrawTarget" || c.rfind("Sleep", 0) == 0 ||
            c == "GetPadInputState 4097")
            tail.push_back(c);
    // The first frame finds its last frame time long past: no sleep.
    EXPECT_EQ(tail, (std::vector<std::string>{"GetPadInputState 4097", "PresentScreen", "ClearDrawTarget",
                                              "GetPadInputState 4097", "Sleep 16", "PresentScreen",
                                              "ClearDrawTarget", "GetPadInputState 4097", "Sleep 16",
                                              "PresentScreen", "ClearDrawTarget"}));
}

TEST_F(LoopTest, AScriptedGameFromTitleToResultAndBack) {
    std::filesystem::create_directory("date");
    // The saved best is 40 points, combo 2, level 5; the checks below expect the score to rise
    // from it and the level to stay.
    GameScratch::Write("date/save.dat", "40,2,5");
    // Title: Start. Play: wait for the gauge, drift right, then stand still
    // until the enemies shoot the player down; the result screen, then X.
    std::vector<int> script = {PAD_A};
    // After Start, 260 frames of which the first 60 hold right, then long idle so the enemies get
    // time to hit the player.
    for (int i = 0; i < 260; ++i) script.push_back(i < 60 ? PAD_RIGHT : 0);
    for (int i = 0; i < 4000; ++i) script.push_back(0);
    engine->padScript = script;
    int frames = 0, resultFrame = -1, deathFrame = -1, maxEnemies = 0;
    // Capped at 5000 frames so that a player who is never hit ends the loop instead of hanging the
    // test.
    while (frames < 5000 && resultFrame < 0) {
        RunGameFrame();
        ++frames;
        // The first frame on which the life drops below zero counts as the death.
        if (deathFrame < 0 && Game.PlayerLife < 0) deathFrame = frames;
        if (Game.GameState == GAME_RESULT) resultFrame = frames;
        int live = 0;
        for (const GameObject& e : Game.Enemies) live += e.Life > 0;
        maxEnemies = std::max(maxEnemies, live);
    }
    ASSERT_GT(deathFrame, 0) << "the player was never hit";
    // The result screen comes exactly 201 frames after the death frame.
    EXPECT_EQ(resultFrame, deathFrame + 201);
    EXPECT_GE(maxEnemies, 3);
    EXPECT_GE(Game.BestScore, 40);
    EXPECT_EQ(Game.BestLevel, 5);  // the saved best stays above this game's level
    EXPECT_EQ(GameScratch::Read("date/save.dat"),
              std::to_string(Game.BestScore) + "," + std::to_string(Game.BestCombo) + ",5");
    EXPECT_EQ(GameScratch::Read("record.txt").rfind("Hiscore:", 0), 0u);
    // The script is padded with zeros up to the current read position so that the very next read
    // gets B.
    engine->padScript.assign(engine->padFrame, 0);
    engine->padScript.push_back(PAD_B);
    RunGameFrame();
    EXPECT_EQ(Game.GameState, GAME_TITLE);
    RunGameFrame();
    EXPECT_EQ(Game.GameState, GAME_TITLE);
}

TEST_F(LoopTest, AMissingPictureLeavesItsHandleAtMinusOneAndTheGameRunsOn) {
    GameScratch::Write("option.txt", "");
    engine->missingFiles = {"date\\title.png", "date\\bom2.png", "date\\coin.wav"};
    // Frame 1 idles on the title, frame 2 starts play and runs one play frame, and frames 3 and 4
    // play on: three play frames.
    engine->padScript = {0, PAD_A, 0, 0};
    engine->framesLeft = 4;
    EXPECT_EQ(RunGame(), 0);
    EXPECT_EQ(Game.Resources.TitleGraph, -1);
    EXPECT_EQ(Game.Resources.CoinSound, -1);
    EXPECT_EQ(Game.Resources.BigExplosionGraphs[0], -1);
    EXPECT_EQ(Game.GameState, GAME_PLAY);
    EXPECT_EQ(Game.PlayFrames, 3);
    // The title is still drawn at 0,0, with handle -1, even though its picture failed to load.
    EXPECT_EQ(engine->CallsNamed("DrawGraphAt")[0], "DrawGraphAt 0 0 -1 0");
}

// A game started away from its data says so on standard error, once, with
// the folder it looked in and how to start it; a missing sound alone (no
// sound device) or a complete folder says nothing.
TEST_F(LoopTest, MissingPicturesAreReportedOnStandardError) {
    // Each case pairs the missing files and the program path passed to RunGame with the one line
    // of stderr expected, or with silence.
    const struct {
        std::set<std::string> missing;
        const char* programPath;
        const char* hint;                 // null: nothing is said
        const char* startedIn = nullptr;  // null: the test's own folder
        const char* lookedIn = nullptr;   // null: date/ in the test's own folder
    } cases[] = {
        {{}, "build/release/game/morvel_game", nullptr},
        {{"date\\coin.wav", "date\\hakai.wav"}, "./morvel_game", nullptr},
        {{"date\\title.png"},
         "build/release/game/morvel_game",
         "scripts/run, or from its own folder: cd build/release/game && ./morvel_game\n"},
        {{"date\\bom2.png"}, "/opt/game", "from its own folder: cd /opt && ./game\n"},
        {{"date\\bom2.png"}, "/game", "from its own folder: cd / && ./game\n"},
        {{"date\\my.png"}, "morvel_game", "from the folder that holds the game\n"},
        {{"date\\my.png"}, nullptr, "from the folder that holds the game\n"},
        {{"date\\my.png"}, "morvel_game", "from the folder that holds the game\n", "/", "/date"},
    };
    const std::filesystem::path here = std::filesystem::current_path();
    for (const auto& c : cases) {
        GameScratch::Write("option.txt", "");
        engine->missingFiles = c.missing;
        engine->framesLeft = 1;
        // Only the cases that set startedIn change the working directory; the data is then looked
        // for relative to that directory.
        if (c.startedIn) std::filesystem::current_path(c.startedIn);
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunGame(c.programPath), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        // The directory is restored before any check, so the next case starts in the test's folder
        // even if a check fails.
        std::filesystem::current_path(here);
        if (!c.hint) {
            EXPECT_EQ(said, "") << testing::PrintToString(c.missing);
            continue;
        }
        // By default the message names the date folder under the test's own directory.
        const std::string lookedIn = c.lookedIn ? c.lookedIn : here.string() + "/date";
        EXPECT_NE(said.find("not in " + lookedIn + " "), std::string::npos) << said;
        // The hint, which names how to start the game, ends the line.
        EXPECT_TRUE(said.ends_with(c.hint)) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
