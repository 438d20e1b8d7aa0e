// The program's entry point. Until the game is written on the engine, it
// shows a moving test picture drawn through the engine's drawing state and
// presented once a frame, until the window is closed.
#include "morvel.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// 0 .. span .. 0 as t grows: a bounce without floating point.
int Bounce(int t, int span) {
    const int period = 2 * span;
    const int phase = ((t % period) + period) % period;
    return phase < span ? phase : period - phase;
}

void DrawFrame(int frame) {
    ClearDrawTarget();
    // Colour bands that scroll downwards.
    SetDrawBlendState(MORVEL_BLEND_NONE, 0);
    for (int y = 0; y < kHeight; ++y) {
        const int band = (y + frame * 2) & 255;
        DrawLineSegment(0, y, kWidth, y, MakeColorCode(band / 2, 40 + band / 4, 160 - band / 2), 1);
    }
    // Three discs added onto the bands, each on its own path.
    SetDrawBlendState(MORVEL_BLEND_ADD, 200);
    DrawCircleShape(60 + Bounce(frame * 3, kWidth - 120), 60 + Bounce(frame * 2, kHeight - 120), 50,
                    MakeColorCode(255, 60, 20), 1);
    DrawCircleShape(60 + Bounce(frame * 2 + 200, kWidth - 120), 60 + Bounce(frame * 3 + 90, kHeight - 120),
                    40, MakeColorCode(20, 255, 60), 1);
    DrawCircleShape(60 + Bounce(frame * 4 + 333, kWidth - 120), 60 + Bounce(frame + 250, kHeight - 120), 30,
                    MakeColorCode(60, 20, 255), 1);
    // An outline that grows and shrinks in the middle.
    SetDrawBlendState(MORVEL_BLEND_NONE, 0);
    DrawCircleShape(kWidth / 2, kHeight / 2, 20 + Bounce(frame, 180), MakeColorCode(255, 255, 255), 0);
}

}  // namespace

int main() {
    ChangeWindowMode(1);
    SetScreenMode(kWidth, kHeight, 32, 60);
    if (InitializeEngine() == -1) return -1;
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    // The present waits for the display's vertical blank, so this runs at
    // the display's rate.
    for (int frame = 0; ProcessEngineMessages() == 0; ++frame) {
        DrawFrame(frame);
        PresentScreen();
    }
    ShutdownEngine();
    return 0;
}
