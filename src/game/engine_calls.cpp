#include "engine_calls.h"

#include <thread>

#include "morvel.h"

namespace {

void SleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- Stand-ins, until graphs (pictures loaded from files) exist: each
// answers as the engine does without them.
int PendingLoadGraphFromFile(const char*, int) { return -1; }
int PendingLoadDivisionGraphFromFile(const char*, int total, int, int, int, int, int* handles, int) {
    for (int i = 0; i < total; ++i) handles[i] = -1;
    return -1;
}
int PendingDrawGraphAt(int, int, int, int) { return -1; }
int PendingDrawGraphRotatedAroundPivot(int, int, int, int, double, double, int, int, int) { return -1; }
// ---- end of the stand-ins

const EngineCalls kEngineCalls = {
    InitializeEngine,
    ShutdownEngine,
    ProcessEngineMessages,
    ChangeWindowMode,
    SetScreenMode,
    PresentScreen,
    ClearDrawTarget,
    GetNowMilliseconds,
    SleepFor,
    GetRandomInRange,
    SelectDrawTarget,
    MakeColorCode,
    SetTransparentColorRGB,
    SetDrawBlendState,
    SetDrawBrightnessRGB,
    PendingLoadGraphFromFile,
    PendingLoadDivisionGraphFromFile,
    GetGraphDimensions,
    PendingDrawGraphAt,
    PendingDrawGraphRotatedAroundPivot,
    DrawLineSegment,
    DrawCircleShape,
    DrawFormattedText,
    GetPadInputState,
    SetPadKeyAssignment,
    LoadSoundFromFile,
    PlaySoundHandle,
    SetSoundVolume,
    WriteLogFormat,
};

}  // namespace

EngineCalls Engine = kEngineCalls;

const EngineCalls& EngineDefaultCalls() { return kEngineCalls; }
