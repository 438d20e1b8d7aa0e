// The engine operations the game calls, gathered in one table of function
// pointers. The game runs on the engine's public operations (the default
// table); tests and the benchmark put their own table in place to drive the
// clock, the random numbers and the pad, and to record what a frame draws.
#pragma once

struct EngineCalls {
    // Start-up, shutdown and the frame.
    int (*InitializeEngine)();
    int (*ShutdownEngine)();
    int (*ProcessEngineMessages)();
    int (*ChangeWindowMode)(int flag);
    int (*SetScreenMode)(int width, int height, int colorBits, int refreshRate);
    int (*PresentScreen)();
    int (*ClearDrawTarget)();
    // Clocks, waiting and random numbers.
    int (*GetNowMilliseconds)();
    void (*SleepMilliseconds)(int milliseconds);
    int (*GetRandomInRange)(int max);
    // Drawing state.
    int (*SelectDrawTarget)(int target);
    unsigned (*MakeColorCode)(int red, int green, int blue);
    int (*SetTransparentColorRGB)(int red, int green, int blue);
    int (*SetDrawBlendState)(int mode, int parameter);
    int (*SetDrawBrightnessRGB)(int red, int green, int blue);
    // Graphs and drawing.
    int (*LoadGraphFromFile)(const char* path, int noTexture);
    int (*LoadDivisionGraphFromFile)(const char* path, int total, int across, int down, int width, int height,
                                     int* handles, int noTexture);
    int (*GetGraphDimensions)(int graph, int* width, int* height);
    int (*DrawGraphAt)(int x, int y, int graph, int transparent);
    int (*DrawGraphRotatedAroundPivot)(int x, int y, int pivotX, int pivotY, double scale, double angle,
                                       int graph, int transparent, int turn);
    int (*DrawLineSegment)(int x1, int y1, int x2, int y2, unsigned color, int thickness);
    int (*DrawCircleShape)(int x, int y, int radius, unsigned color, int fill);
    int (*DrawFormattedText)(int x, int y, unsigned color, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Input.
    int (*GetPadInputState)(int inputType);
    int (*SetPadKeyAssignment)(int inputType, int mask, int key1, int key2, int key3, int key4);
    // Sound.
    int (*LoadSoundFromFile)(const char* path, int bufferCount, int host);
    int (*PlaySoundHandle)(int sound, int playType, int fromStart);
    int (*SetSoundVolume)(int volume, int sound);
    // The log (Shift-JIS, one line per call).
    int (*WriteLogFormat)(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// The table the game calls through; starts as EngineDefaultCalls().
extern EngineCalls Engine;
// The engine's public operations.
const EngineCalls& EngineDefaultCalls();
