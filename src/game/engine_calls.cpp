#include "engine_calls.h"

#include <thread>

#include "morvel.h"

namespace {

void SleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- Stand-ins, until the graphics operations are public. Each answers
// as the engine does without graphics: no graph; the screen colour is the 32-bit screen's X8R8G8B8 value.
int PendingPresentScreen() { return -1; }
int PendingClearDrawTarget() { return 0; }
int PendingSelectDrawTarget(int) { return -1; }
unsigned PendingMakeColorCode(int r, int g, int b) {
    return (static_cast<unsigned>(r & 255) << 16) | (static_cast<unsigned>(g & 255) << 8) | (b & 255);
}
int PendingSetColor(int, int, int) { return 0; }
int PendingSetDrawBlendState(int, int) { return 0; }
int PendingLoadGraphFromFile(const char*, int) { return -1; }
int PendingLoadDivisionGraphFromFile(const char*, int total, int, int, int, int, int* handles, int) {
    for (int i = 0; i < total; ++i) handles[i] = -1;
    return -1;
}
int PendingGetGraphDimensions(int, int*, int*) { return -1; }
int PendingDrawGraphAt(int, int, int, int) { return -1; }
int PendingDrawGraphRotatedAroundPivot(int, int, int, int, double, double, int, int, int) { return -1; }
int PendingDrawLineSegment(int, int, int, int, unsigned, int) { return 0; }
int PendingDrawCircleShape(int, int, int, unsigned, int) { return 0; }
// Text needs the standard font, which starts with the graph manager.
int PendingDrawFormattedText(int, int, unsigned, const char*, ...) { return -1; }
// ---- end of the stand-ins

const EngineCalls kEngineCalls = {
    InitializeEngine,
    ShutdownEngine,
    ProcessEngineMessages,
    ChangeWindowMode,
    SetScreenMode,
    PendingPresentScreen,
    PendingClearDrawTarget,
    GetNowMilliseconds,
    SleepFor,
    GetRandomInRange,
    PendingSelectDrawTarget,
    PendingMakeColorCode,
    PendingSetColor,
    PendingSetDrawBlendState,
    PendingSetColor,
    PendingLoadGraphFromFile,
    PendingLoadDivisionGraphFromFile,
    PendingGetGraphDimensions,
    PendingDrawGraphAt,
    PendingDrawGraphRotatedAroundPivot,
    PendingDrawLineSegment,
    PendingDrawCircleShape,
    PendingDrawFormattedText,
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
