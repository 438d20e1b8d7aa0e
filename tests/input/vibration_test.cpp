// Pad vibration: the effects follow each pad's vibration state while the
// window is active, the pump's timer ends timed vibrations, and what reaches
// the pad's motors is observed on the virtual pad.
#include "input_fixture.h"

namespace {

using input_test::g_Now;
using input_test::InputFixture;

// Each test starts with one pad that has motors. The effect check matters because later tests
// expect the constant force to be playing.
class VibrationTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // The pad is attached before StartupInput so that start-up finds it.
        pad_ = AttachPad();
        ASSERT_EQ(StartupInput(), 0);
        ASSERT_EQ(InputSystem.PadCount, 1);
        ASSERT_NE(InputSystem.Pads[0].ConstantForceEffect, nullptr);
    }
    // What the engine would set to make pad 1 vibrate.
    static void Vibrate(int power, int durationMs) {
        JoypadData& pad = InputSystem.Pads[0];
        // LastTick is set to the current fake time and Elapsed to 0, so the timer counts from this
        // call. A duration of -1 is how the tests ask for a vibration with no end.
        pad.VibrationState = 1;
        pad.VibrationPower = power;
        pad.VibrationDuration = durationMs;
        pad.VibrationElapsed = 0;
        pad.VibrationLastTick = g_Now;
    }
    // Reads what actually reached the virtual pad's motors, not the engine's own flags.
    VirtualPadRumble Motors() const { return PlatformVirtualPadRumble(pad_); }

    int pad_ = -1;
};

// The low motor always runs at full, even at power 0. The high motor (the sine effect) joins only
// above 5000: 5001 turns it on and 5000 leaves it off.
TEST_F(VibrationTest, PowerAboveHalfAddsTheSineEffect) {
    const struct {
        int power;
        std::uint16_t low, high;
    } cases[] = {{10000, 65535, 65535}, {5001, 65535, 65535}, {5000, 65535, 0}, {0, 65535, 0}};
    for (const auto& c : cases) {
        Vibrate(c.power, -1);
        ApplyJoypadVibration();
        EXPECT_EQ(Motors().low, c.low) << c.power;
        EXPECT_EQ(Motors().high, c.high) << c.power;
        EXPECT_EQ(InputSystem.Pads[0].ConstantForcePlaying, 1);
        EXPECT_EQ(InputSystem.Pads[0].SinePlaying, c.high ? 1 : 0);
    }
}

// With a 100 ms vibration, a 60 ms step leaves it running with Elapsed 60. The next 40 ms brings
// Elapsed to 100, and the tick alone then stops the motors and the constant force. Power is left
// at 10000 and only the state is cleared.
TEST_F(VibrationTest, TimerEndsTheVibrationWhenItsTimeIsUp) {
    Vibrate(10000, 100);
    ApplyJoypadVibration();
    ASSERT_EQ(Motors().low, 65535);
    g_Now += 60;
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);
    EXPECT_EQ(InputSystem.Pads[0].VibrationElapsed, 60);
    EXPECT_EQ(Motors().low, 65535);
    g_Now += 40;
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationPower, 10000);
    EXPECT_EQ(Motors().low, 0);
    EXPECT_EQ(Motors().high, 0);
    EXPECT_EQ(InputSystem.Pads[0].ConstantForcePlaying, 0);
}

// A negative duration is never counted, even across 100000 ms.
TEST_F(VibrationTest, TimerCountsNothingForANegativeDurationOrAClockGoingBack) {
    Vibrate(10000, -1);
    ApplyJoypadVibration();
    g_Now += 100000;
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);
    EXPECT_EQ(InputSystem.Pads[0].VibrationElapsed, 0);

    Vibrate(10000, 50);
    // When the clock steps back 500 ms, nothing is counted and LastTick moves to the new time. The
    // following 20 ms step then counts as 20.
    g_Now -= 500;
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationElapsed, 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationLastTick, g_Now);
    g_Now += 20;
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationElapsed, 20);
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);
}

TEST_F(VibrationTest, TimerCountsAcrossTheCounterWrapping) {
    // Starting 16 ms before the 32-bit counter wraps, a 0x20 step lands on 0x10. The difference
    // still counts as 0x20 (32 ms), which is below the 40 ms duration. The next 8 ms reaches 40
    // and ends the vibration.
    g_Now = 0xFFFFFFF0u;
    Vibrate(10000, 40);
    g_Now += 0x20;  // wraps to 0x10
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationElapsed, 0x20);
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);
    g_Now += 8;
    TickPadVibrationTimers();
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 0);
}

TEST_F(VibrationTest, EffectsStopWhileTheWindowIsInactiveAndComeBack) {
    Vibrate(10000, -1);
    ApplyJoypadVibration();
    ASSERT_EQ(Motors().high, 65535);
    // When focus is lost, the next apply stops both motors and both effects but keeps
    // VibrationState at 1. That is why regaining focus and applying again brings back both motors
    // at full.
    SetFocus(false);
    ReacquireInputDevices();
    ApplyJoypadVibration();
    EXPECT_EQ(Motors().low, 0);
    EXPECT_EQ(Motors().high, 0);
    EXPECT_EQ(InputSystem.Pads[0].ConstantForcePlaying, 0);
    EXPECT_EQ(InputSystem.Pads[0].SinePlaying, 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);
    SetFocus(true);
    ReacquireInputDevices();
    ApplyJoypadVibration();
    EXPECT_EQ(Motors().low, 65535);
    EXPECT_EQ(Motors().high, 65535);
}

TEST_F(VibrationTest, StopPadVibrationStopsOnlyAVibratingPadThatExists) {
    Vibrate(10000, -1);
    ApplyJoypadVibration();
    // All three calls return 0, but only 0x1001 actually stops pad 0.
    EXPECT_EQ(StopPadVibration(2), 0);
    EXPECT_EQ(StopPadVibration(0), 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);
    EXPECT_EQ(StopPadVibration(0x1001), 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 0);
    EXPECT_EQ(Motors().low, 0);
}

// No pad is attached in SetUp, so each test attaches its own.
class NoMotorTest : public InputFixture {};

TEST_F(NoMotorTest, PadWithoutMotorsAndTheSystemPathIgnoreVibration) {
    // Without motors, applying returns 0 and stopping leaves VibrationState set.
    AttachPad({.rumble = false});
    ASSERT_EQ(StartupInput(), 0);
    InputSystem.Pads[0].VibrationState = 1;
    EXPECT_EQ(ApplyJoypadVibration(), 0);
    EXPECT_EQ(StopPadVibration(1), 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationState, 1);  // no effect to stop
    // Input is shut down so that the second StartupInput runs fresh on the system path.
    ShutdownInput();

    // On this path, ticking and applying both return 0. Elapsed stays 0 even though 10 ms passed
    // against a 1 ms duration.
    input_test::ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    InputSystem.Pads[0].VibrationState = 1;
    InputSystem.Pads[0].VibrationDuration = 1;
    g_Now += 10;
    EXPECT_EQ(TickPadVibrationTimers(), 0);
    EXPECT_EQ(ApplyJoypadVibration(), 0);
    EXPECT_EQ(InputSystem.Pads[0].VibrationElapsed, 0);
}

}  // namespace
