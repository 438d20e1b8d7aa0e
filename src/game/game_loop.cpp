/*
 * Runs the game from start-up to shutdown. RunGame reads the options, sets the screen mode, starts
 * the engine, binds the keys and loads the resources. It then loops until the message pump reports
 * nonzero or a frame returns 1. Each frame reads the pad once, runs the screens for GameState,
 * sleeps out the frame, presents and clears the draw target.
 */
#include "game_loop.h"

#include "engine_calls.h"
#include "game_files.h"
#include "game_state.h"
#include "game_tuning.h"
#include "morvel.h"
#include "play_draw.h"
#include "play_rules.h"

GameWorld Game;

namespace {

// DirectInput key codes of the keys the game assigns to pad 1.
constexpr int KEY_Z = 44, KEY_X = 45, KEY_LEFT = 203, KEY_RIGHT = 205, KEY_UP = 200, KEY_DOWN = 208;

void AssignKeys() {
    const int pairs[6][2] = {{PAD_A, KEY_Z},         {PAD_B, KEY_X},   {PAD_LEFT, KEY_LEFT},
                             {PAD_RIGHT, KEY_RIGHT}, {PAD_UP, KEY_UP}, {PAD_DOWN, KEY_DOWN}};
    // Each of the six pad bits gets one key on pad 1; the -1s leave the other key slots empty.
    for (const auto& pair : pairs) Engine.SetPadKeyAssignment(1, pair[0], pair[1], -1, -1, -1);
}

// A failed write is logged once, not on every frame it repeats.
void SaveTo(const char* path, const std::string& content, int& failedBefore) {
    // Success clears the flag, so a later failure is logged again.
    if (ReplaceFileAtomically(path, content)) {
        failedBefore = 0;
        return;
    }
    if (!failedBefore) Engine.WriteLogFormat("ファイル %s の書き込みに失敗しました", path);
    failedBefore = 1;
}

}  // namespace

void UpdateTitleScene() {
    const GameResources& res = Game.Resources;
    Engine.DrawGraphAt(0, 0, res.TitleGraph, 0);
    const unsigned black = Engine.MakeColorCode(0, 0, 0), red = Engine.MakeColorCode(255, 0, 0);
    // The save file is read on every title frame; a missing file or value leaves the best values
    // as they were.
    ReadSaveFile(SAVE_FILE, &Game.BestScore, &Game.BestCombo, &Game.BestLevel);
    // Two separate ifs: a cursor moved down in the first block is drawn by the second block in the
    // same frame.
    if (Game.TitleCursor == 0) {
        if (Game.PadState & PAD_DOWN) Game.TitleCursor = 1;
        Engine.DrawFormattedText(200, 220, black, "Start");
        Engine.DrawFormattedText(200, 250, black, "End");
        Engine.DrawGraphAt(180, 220, res.BulletGraph, 1);
        if (Game.PadState & PAD_A) {
            InitPlayState();
            Game.GameState = GAME_PLAY;
        }
    }
    if (Game.TitleCursor == 1) {
        if (Game.PadState & PAD_UP) Game.TitleCursor = 0;
        Engine.DrawFormattedText(200, 220, black, "Start");
        Engine.DrawFormattedText(200, 250, red, "End");
        Engine.DrawGraphAt(180, 250, res.BulletGraph, 1);
        if (Game.PadState & PAD_A) Game.GameState = GAME_QUIT;
    }
    Engine.DrawFormattedText(200, 300, black, "HiScore:%d点", Game.BestScore);
}

void UpdateResultScene() {
    Engine.DrawGraphAt(0, 0, Game.Resources.GameOverGraph, 0);
    Engine.DrawFormattedText(250, 280, Engine.MakeColorCode(0, 0, 0), "・%d点", Game.Score);
    // Both files are rewritten on every result frame, not once per result.
    SaveTo(SAVE_FILE, FormatSaveFile(Game.BestScore, Game.BestCombo, Game.BestLevel), Game.SaveWriteFailed);
    SaveTo(RECORD_FILE, FormatRecordSheet(Game.BestScore, Game.BestLevel, Game.BestCombo),
           Game.RecordWriteFailed);
    if (Game.PadState & PAD_B) Game.GameState = GAME_TITLE;
}

int RunGameFrame() {
    Game.PadState = Engine.GetPadInputState(MORVEL_PAD_KEYBOARD + 1);
    if (Game.GameState == GAME_TITLE) UpdateTitleScene();
    if (Game.GameState == GAME_PLAY) UpdatePlayScene();
    if (Game.GameState == GAME_RESULT) UpdateResultScene();
    return Game.GameState == GAME_QUIT ? 1 : 0;
}

void WaitNextFrame() {
    // Unsigned difference: the millisecond counter wraps.
    const int elapsed = static_cast<int>(static_cast<unsigned>(Engine.GetNowMilliseconds()) -
                                         static_cast<unsigned>(Game.LastFrameTime));
    // E.g. 10 ms after the last frame ended it sleeps 6 ms; a frame that took 16 ms or more does
    // not wait.
    const int wait = 16 - elapsed;
    if (wait > 0) Engine.SleepMilliseconds(wait);
    Game.LastFrameTime = Engine.GetNowMilliseconds();
}

int RunGame(const char* programPath) {
    ReadOptionFile(OPTION_FILE, &Game.FullscreenOption, &Game.HyoujiOption);
    Engine.SetScreenMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, 60);
    // Zero, which is also the value when the option file gives none, means windowed.
    if (Game.FullscreenOption == 0) Engine.ChangeWindowMode(1);
    if (Engine.InitializeEngine() == -1) {
        ReportEngineNotStarted();
        return -1;
    }
    Engine.SelectDrawTarget(-2);
    AssignKeys();
    LoadGameResources();
    // The missing pictures only bring the hint; the game runs on with -1 handles.
    if (GamePicturesMissing()) ReportMissingGameData(programPath);
    while (Engine.ProcessEngineMessages() == 0) {
        if (RunGameFrame()) break;
        WaitNextFrame();
        Engine.PresentScreen();
        Engine.ClearDrawTarget();
    }
    Engine.ShutdownEngine();
    return 0;
}
