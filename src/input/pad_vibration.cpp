// Pad vibration: each DirectInput pad's constant-force and sine effects
// follow its vibration state while the window is active and stop while it is
// not; timed vibrations end as the pump counts their time.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "input/input.h"
#include "input/input_state.h"
#include "system/services/clock.h"

namespace {

bool IsDirectInputRunning() { return InputSystem.Mode == InputMode::DirectInput; }

// Starts or stops an effect when what it should do differs from what it did.
void DriveEffect(IDirectInputEffect* effect, int want, int& playing) {
    if (!effect || want == playing) return;
    if (want == 1)
        effect->Start(1, 0);
    else
        effect->Stop();
    playing = want;
}

void StopPlayingEffects(JoypadData& pad) {
    if (pad.ConstantForceEffect && pad.ConstantForcePlaying) pad.ConstantForceEffect->Stop();
    if (pad.SineEffect && pad.SinePlaying) pad.SineEffect->Stop();
    pad.ConstantForcePlaying = 0;
    pad.SinePlaying = 0;
}

// The stop itself, without waiting for the window.
int StopVibrationOfPad(long long pad) {
    InputSystemState& input = InputSystem;
    if (pad < 0 || pad >= input.PadCount) return 0;
    JoypadData& record = input.Pads[pad];
    if (record.Device && record.ConstantForceEffect && record.VibrationState != 0) {
        record.VibrationState = 0;
        record.VibrationPower = DI_FFNOMINALMAX;
        ApplyJoypadVibration();
    }
    return 0;
}

}  // namespace

int ApplyJoypadVibration() {
    InputSystemState& input = InputSystem;
    if (!IsDirectInputRunning()) return 0;
    const bool active = GetInputHost().IsWindowActive() == 1;
    for (int i = 0; i < input.PadCount; ++i) {
        JoypadData& pad = input.Pads[i];
        if (!pad.Device) continue;
        if (!active) {
            StopPlayingEffects(pad);
            continue;
        }
        DriveEffect(pad.ConstantForceEffect, pad.VibrationState, pad.ConstantForcePlaying);
        const int wantSine = pad.VibrationState == 1 && pad.VibrationPower > 5000 ? 1 : 0;
        DriveEffect(pad.SineEffect, wantSine, pad.SinePlaying);
    }
    return 0;
}

int StopPadVibration(int inputType) {
    const long long pad = static_cast<long long>(inputType & ~MORVEL_PAD_KEYBOARD) - 1;
    GetInputHost().WaitWhileInactive();
    if (int started; RestartStoppedInput(&started)) return started;
    return StopVibrationOfPad(pad);
}

int TickPadVibrationTimers() {
    InputSystemState& input = InputSystem;
    if (!IsDirectInputRunning()) return 0;
    const DWORD now = ReadMillisecondTimer();
    for (int i = 0; i < input.PadCount; ++i) {
        JoypadData& pad = input.Pads[i];
        if (pad.VibrationState == 0 || !pad.Device) continue;
        if (pad.VibrationDuration < 0 || now == pad.VibrationLastTick) continue;
        // A step back of the clock counts nothing; the millisecond counter's
        // wrap-around counts as the step forward it is.
        const auto step = static_cast<std::int32_t>(now - pad.VibrationLastTick);
        pad.VibrationLastTick = now;
        if (step < 0) continue;
        pad.VibrationElapsed = static_cast<int>(std::min<long long>(
            static_cast<long long>(pad.VibrationElapsed) + step, std::numeric_limits<int>::max()));
        // The pump runs this: the stop must not wait for the window (which
        // would pump again from inside the pump).
        if (pad.VibrationElapsed >= pad.VibrationDuration) StopVibrationOfPad(i);
    }
    ApplyJoypadVibration();
    return 0;
}
