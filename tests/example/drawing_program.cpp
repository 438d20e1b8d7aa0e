// A program that draws: it loads a picture, shows it in the middle of the
// window with a line of Japanese text under it in the standard font and in a
// font of its own, and presents frames until the window is closed.
//
//     example_drawing PICTURE [FRAMES]
//
// FRAMES, when given, ends the program after that many frames (its test runs
// it so). The text literals below are UTF-8 in this file; the morvel target
// compiles them to Shift-JIS, the engine's text encoding (see the README).
// Exits 0 when every call succeeded.
#include <cstdio>
#include <cstdlib>

#include "morvel.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE [FRAMES]\n", argv[0]);
        return 2;
    }
    const int frameLimit = argc > 2 ? std::atoi(argv[2]) : -1;

    ChangeWindowMode(1);
    SetScreenMode(640, 480, 32, 60);
    if (InitializeEngine() == -1) {
        std::fprintf(stderr, "the engine did not start (see Log.txt)\n");
        return 1;
    }

    bool ok = true;
    const int picture = LoadGraphFromFile(argv[1], 0);
    int width = 0, height = 0;
    if (picture == -1 || GetGraphDimensions(picture, &width, &height) == -1) {
        std::fprintf(stderr, "%s did not load (see Log.txt)\n", argv[1]);
        ok = false;
    }
    // A 24-pixel edged gothic face; -1 keeps the default character set,
    // edge size, slot and check code.
    const int font = CreateFontToHandle(nullptr, 24, 4, 1, -1, -1, 0, -1, -1);
    if (font == -1) ok = false;

    const unsigned white = MakeColorCode(255, 255, 255);
    const unsigned black = MakeColorCode(0, 0, 0);
    const unsigned yellow = MakeColorCode(255, 220, 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);

    int frames = 0;
    while (ok && frames != frameLimit && ProcessEngineMessages() == 0) {
        ok = ClearDrawTarget() == 0 && DrawGraphAt((640 - width) / 2, (240 - height) / 2, picture, 1) != -1 &&
             DrawTextWithStandardFont(20, 300, "こんにちは、世界", white, black) != -1 &&
             DrawTextWithFontHandle(20, 340, "画像と文字の表示", yellow, font, black, 0) != -1 &&
             PresentScreen() == 0;
        ++frames;
    }
    if (!ok) std::fprintf(stderr, "a call failed after %d frames (see Log.txt)\n", frames);
    ShutdownEngine();  // also deletes the graph and the font
    return ok ? 0 : 1;
}
