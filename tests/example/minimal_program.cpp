// The smallest program on the engine, as a newcomer would write it: only the
// public header, a window, a few frames, and a clean stop. It also makes and
// frees a picture through the public records, so they stay usable from
// outside the engine. Exits 0 when all went as it should.
#include <cstdio>

#include "morvel.h"

int main() {
    ChangeWindowMode(1);  // a window rather than full screen
    SetScreenMode(640, 480, 32, 60);
    if (InitializeEngine() == -1) {
        std::fprintf(stderr, "the engine did not start (see Log.txt)\n");
        return 1;
    }
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);

    GraphImage picture{};
    MorvelPixelFormat format{};
    bool recordsWork = CreateXrgb32GraphImage(32, 16, &picture) == 0 && picture.Width == 32 &&
                       picture.Format.ColorBitDepth == 32 && picture.Pixels != nullptr &&
                       MakeRGBPixelFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0) == 0 && format.Size == 32 &&
                       format.Flags == MORVEL_PIXEL_FORMAT_RGB;
    DisposeGraphImage(&picture);

    int frames = 0;
    while (frames < 5 && ProcessEngineMessages() == 0) ++frames;
    ShutdownEngine();

    if (!recordsWork) std::fprintf(stderr, "the public records did not come back as made\n");
    if (frames != 5) std::fprintf(stderr, "the engine stopped after %d frames\n", frames);
    return recordsWork && frames == 5 ? 0 : 1;
}
