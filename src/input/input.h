// The input subsystem as start-up, the window procedure and the pump call it.
// Devices (keyboard, mouse, pads) come with the input subsystem itself.
#pragma once

int StartupInput();
int ShutdownInput();
int ReacquireInputDevices();
int ApplyJoypadVibration();
int TickPadVibrationTimers();
int SetInputNotifyFlagA();
int ClearInputNotifyFlagA();
int SetInputNotifyFlagB();
int ClearInputNotifyFlagB();
int GetInputNotifyFlags();  // bit 0 flag A, bit 1 flag B
