/*
 * Holds the default table of engine calls, built from the engine's public operations plus a thread
 * sleep, and starts the global Engine table as a copy of it. EngineDefaultCalls returns the
 * untouched default, so a replaced table can be put back.
 */
#include "engine_calls.h"

#include <thread>

#include "morvel.h"

namespace {

void SleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Entries are positional: their order must match the EngineCalls fields one for one.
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
    LoadGraphFromFile,
    LoadDivisionGraphFromFile,
    GetGraphDimensions,
    DrawGraphAt,
    DrawGraphRotatedAroundPivot,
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
