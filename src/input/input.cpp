// No device is opened yet: start-up and shutdown only mark the state, and the
// notice flags are kept for whoever reads them.
#include "input/input.h"

namespace {
int g_started = 0;
int g_noticeFlags = 0;
}  // namespace

int StartupInput() {
    g_started = 1;
    return 0;
}
int ShutdownInput() {
    g_started = 0;
    return 0;
}
int ReacquireInputDevices() { return 0; }
int ApplyJoypadVibration() { return 0; }
int TickPadVibrationTimers() { return 0; }
int SetInputNotifyFlagA() {
    g_noticeFlags |= 1;
    return 0;
}
int ClearInputNotifyFlagA() {
    g_noticeFlags &= ~1;
    return 0;
}
int SetInputNotifyFlagB() {
    g_noticeFlags |= 2;
    return 0;
}
int ClearInputNotifyFlagB() {
    g_noticeFlags &= ~2;
    return 0;
}
int GetInputNotifyFlags() { return g_noticeFlags; }
