// Pads read through DirectInput and through the multimedia joystick calls,
// driven by SDL virtual joysticks: axes to directions, buttons to bits, the
// read throttles, unplugging and plugging in again, activation changes.
#include "input_fixture.h"

namespace {

using input_test::ForceSystemPath;
using input_test::InputFixture;

// Game-controller axes and buttons as the virtual pads number them.
enum { kLeftX, kLeftY, kRightX, kRightY, kLeftTrigger, kRightTrigger };
enum {
    kButtonA,
    kButtonB,
    kButtonX,
    kButtonY,
    kButtonBack,
    kButtonGuide,
    kButtonStart,
    kButtonLeftStick,
    kButtonRightStick,
    kButtonLeftShoulder,
    kButtonRightShoulder,
    kDpadUp,
    kDpadDown,
    kDpadLeft,
    kDpadRight
};

class JoypadTest : public InputFixture {
protected:
    // Lets SDL apply the virtual pad's new values, then queries pad 1 in a
    // new millisecond.
    int Query(int inputType = 1) {
        Pump();
        Tick();
        return GetPadInputState(inputType);
    }
    const DIJOYSTATE& State(int pad = 0) const { return InputSystem.Pads[pad].State; }
};

struct AxisCase {
    int axis;
    int value;
    int bits;
    LONG reading;  // the axis as the pad's state holds it
};

class AxisTest : public JoypadTest, public ::testing::WithParamInterface<AxisCase> {};

// Range -1000 to 1000 with a quarter of each half dead; any reading off the
// centre is a direction.
TEST_P(AxisTest, ReadsThroughRangeAndDeadZone) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    const AxisCase& c = GetParam();
    PlatformSetVirtualPadAxis(pad, c.axis, c.value);
    EXPECT_EQ(Query(), c.bits);
    const LONG reading = c.axis == kLeftX ? State().lX : c.axis == kLeftY ? State().lY : State().lZ;
    EXPECT_EQ(reading, c.reading);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AxisTest,
    ::testing::Values(AxisCase{kLeftX, 0, 0, 0}, AxisCase{kLeftX, -32768, 1 << 1, -1000},
                      AxisCase{kLeftX, 32767, 1 << 2, 1000}, AxisCase{kLeftX, 8000, 0, 0},
                      AxisCase{kLeftX, -8192, 0, 0}, AxisCase{kLeftX, 8400, 1 << 2, 9},
                      AxisCase{kLeftX, -8400, 1 << 1, -8}, AxisCase{kLeftY, 32767, 1 << 0, 1000},
                      AxisCase{kLeftY, -20000, 1 << 3, -480}, AxisCase{kRightX, 32767, 0, 1000}));

struct ButtonCase {
    int button;
    int bits;
};

class ButtonTest : public JoypadTest, public ::testing::WithParamInterface<ButtonCase> {};

// Face buttons, shoulders, Back, Start and the stick buttons in the order
// the system numbers a pad's buttons; the d-pad is the pad's hat.
TEST_P(ButtonTest, PressesItsBit) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    PlatformSetVirtualPadButton(pad, GetParam().button, true);
    EXPECT_EQ(Query(), GetParam().bits);
    PlatformSetVirtualPadButton(pad, GetParam().button, false);
    EXPECT_EQ(Query(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ButtonTest,
    ::testing::Values(ButtonCase{kButtonA, 1 << 4}, ButtonCase{kButtonB, 1 << 5},
                      ButtonCase{kButtonX, 1 << 6}, ButtonCase{kButtonY, 1 << 7},
                      ButtonCase{kButtonLeftShoulder, 1 << 8}, ButtonCase{kButtonRightShoulder, 1 << 9},
                      ButtonCase{kButtonBack, 1 << 10}, ButtonCase{kButtonStart, 1 << 11},
                      ButtonCase{kButtonLeftStick, 1 << 12}, ButtonCase{kButtonRightStick, 1 << 13},
                      ButtonCase{kButtonGuide, 1 << 14}, ButtonCase{kDpadUp, 0}));

TEST_F(JoypadTest, DpadIsTheFirstHat) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    Query();
    EXPECT_EQ(State().rgdwPOV[0], 0xFFFFFFFFu);
    const struct {
        std::vector<int> buttons;
        DWORD direction;
    } cases[] = {{{kDpadUp}, 0},       {{kDpadUp, kDpadRight}, 4500},   {{kDpadRight}, 9000},
                 {{kDpadDown}, 18000}, {{kDpadDown, kDpadLeft}, 22500}, {{kDpadLeft}, 27000}};
    for (const auto& c : cases) {
        for (int button : c.buttons) PlatformSetVirtualPadButton(pad, button, true);
        EXPECT_EQ(Query(), 0);
        EXPECT_EQ(State().rgdwPOV[0], c.direction);
        EXPECT_EQ(State().rgdwPOV[1], 0xFFFFFFFFu);
        for (int button : c.buttons) PlatformSetVirtualPadButton(pad, button, false);
    }
}

TEST_F(JoypadTest, PlainJoystickReadsRawAxesButtonsAndHats) {
    const int pad =
        AttachPad({.gameController = false, .axes = 4, .buttons = 16, .hats = 1, .name = "Stick"});
    ASSERT_EQ(StartupInput(), 0);
    ASSERT_EQ(InputSystem.PadCount, 1);
    PlatformSetVirtualPadAxis(pad, 0, 32767);
    PlatformSetVirtualPadAxis(pad, 1, -32768);
    PlatformSetVirtualPadAxis(pad, 3, 32767);  // the fourth axis is Rz
    PlatformSetVirtualPadButton(pad, 0, true);
    PlatformSetVirtualPadButton(pad, 15, true);
    PlatformSetVirtualPadHat(pad, 0, 4);
    EXPECT_EQ(Query(), (1 << 2) | (1 << 3) | (1 << 4) | (1 << 19));
    EXPECT_EQ(State().lRz, 1000);
    EXPECT_EQ(State().rgdwPOV[0], 18000u);
}

TEST_F(JoypadTest, PadReadsAtMostOncePerMillisecondUnlessItSignalled) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    Tick();
    EXPECT_EQ(GetPadInputState(1), 0);
    // SDL has not taken the new value in yet: the pad has nothing to tell,
    // and a second read in the same millisecond is skipped.
    PlatformSetVirtualPadAxis(pad, kLeftX, 32767);
    EXPECT_EQ(GetPadInputState(1), 0);
    // Once it has, the pad's event lets the read through at once.
    Pump();
    EXPECT_EQ(GetPadInputState(1), 1 << 2);
}

TEST_F(JoypadTest, KeyboardReadsAtMostOncePerMillisecondUnlessItSignalled) {
    ASSERT_EQ(StartupInput(), 0);
    Tick();
    EXPECT_EQ(ReadKeyboardState(), 1);
    EXPECT_EQ(ReadKeyboardState(), 0);
    PressKey("Z");  // queued; the pump has not taken it yet
    EXPECT_EQ(ReadKeyboardState(), 0);
    EXPECT_FALSE(InputSystem.KeyStateBuffer[DIK_Z] & 0x80);
    Pump();
    EXPECT_EQ(ReadKeyboardState(), 1);
    EXPECT_TRUE(InputSystem.KeyStateBuffer[DIK_Z] & 0x80);
    EXPECT_EQ(ReadKeyboardState(), 0);
    Tick();
    EXPECT_EQ(ReadKeyboardState(), 1);
}

TEST_F(JoypadTest, SystemPathKeyboardReadsOncePerMillisecond) {
    ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    Tick();
    EXPECT_EQ(ReadKeyboardState(), 1);
    PressKey("Z");
    Pump();
    EXPECT_EQ(ReadKeyboardState(), 0);
    EXPECT_FALSE(InputSystem.KeyStateBuffer[DIK_Z] & 0x80);
    Tick();
    EXPECT_EQ(ReadKeyboardState(), 1);
    EXPECT_TRUE(InputSystem.KeyStateBuffer[DIK_Z] & 0x80);
}

// An unplugged pad reads as let go; plugged in again it is found and read
// as before, through the same device.
TEST_F(JoypadTest, UnpluggedPadLetsGoAndComesBack) {
    int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    IDirectInputDevice7A* device = InputSystem.Pads[0].Device;
    PlatformSetVirtualPadAxis(pad, kLeftX, -32768);
    PlatformSetVirtualPadButton(pad, kButtonA, true);
    ASSERT_EQ(Query(), (1 << 1) | (1 << 4));
    DetachPad(pad);
    EXPECT_EQ(Query(), 0);
    EXPECT_EQ(Query(), 0);
    pad = AttachPad();
    PlatformSetVirtualPadButton(pad, kButtonB, true);
    EXPECT_EQ(Query(), 1 << 5);
    EXPECT_EQ(InputSystem.Pads[0].Device, device);
}

// Pads hold exclusively in the foreground and share in the background: the
// window procedure re-acquires them on every activation change.
TEST_F(JoypadTest, ReacquireFollowsTheWindowsActivation) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    PlatformSetVirtualPadAxis(pad, kLeftX, 32767);
    ASSERT_EQ(Query(), 1 << 2);

    SetFocus(false);
    PlatformSetVirtualPadAxis(pad, kLeftX, -32768);
    EXPECT_EQ(Query(), 1 << 2);  // lost with the foreground: the last reading stands
    ReacquireInputDevices();
    EXPECT_EQ(Query(), 1 << 1);  // shared in the background

    SetFocus(true);
    ReacquireInputDevices();
    PlatformSetVirtualPadAxis(pad, kLeftX, 0);
    EXPECT_EQ(Query(), 0);
}

TEST_F(JoypadTest, ReacquireCutShortByQuitOrStoppedInput) {
    AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    SetFocus(false);  // the pad's foreground acquisition is lost
    Tick();
    quit_ = 1;
    EXPECT_EQ(ReadJoypadState(0), -1);
    quit_ = 0;
    Tick();
    onPump_ = [] { ShutdownInput(); };
    EXPECT_EQ(ReadJoypadState(0), -1);
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
}

TEST_F(JoypadTest, PadIndexOutsideTheTableIsRefused) {
    ASSERT_EQ(StartupInput(), 0);
    for (int index : {-1, 8, 9, 1 << 30}) EXPECT_EQ(ReadJoypadState(index), -1) << index;
}

// A multimedia joystick position (0 to 65535) onto the axis range -1000 to
// 1000: a dead band around the centre, both ends reached exactly.
TEST(JoystickPositionTest, MapsPositionsOntoTheAxis) {
    const struct {
        DWORD position;
        LONG axis;
    } cases[] = {{0, -1000}, {1, -999},  {12288, -500}, {24575, 0},   {24576, 0},    {30000, 0},   {32767, 0},
                 {40960, 0}, {40961, 0}, {53248, 500},  {65534, 999}, {65535, 1000}, {70000, 1000}};
    for (const auto& c : cases) EXPECT_EQ(JoystickPositionToAxis(c.position), c.axis) << c.position;
}

class SystemPathPadTest : public JoypadTest {
protected:
    void SetUp() override {
        JoypadTest::SetUp();
        ForceSystemPath();
    }
};

// Positions come from the pad's axes (raw + 32768), end to end.
TEST_F(SystemPathPadTest, AxesFollowTheAxisRule) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    const struct {
        int raw;
        LONG axis;
        int bits;
    } cases[] = {{-32768, -1000, 1 << 1},
                 {-32767, -999, 1 << 1},
                 {-8193, 0, 0},
                 {-2768, 0, 0},
                 {-1, 0, 0},
                 {8193, 0, 0},
                 {32766, 999, 1 << 2},
                 {32767, 1000, 1 << 2}};
    for (const auto& c : cases) {
        PlatformSetVirtualPadAxis(pad, kLeftX, c.raw);
        EXPECT_EQ(Query(), c.bits) << c.raw;
        EXPECT_EQ(State().lX, c.axis) << c.raw;
    }
}

TEST_F(SystemPathPadTest, RightStickOnZAndRButtonsUpTo24) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    PlatformSetVirtualPadAxis(pad, kRightX, 32767);
    PlatformSetVirtualPadAxis(pad, kRightY, -32768);
    PlatformSetVirtualPadButton(pad, kButtonStart, true);
    EXPECT_EQ(Query(), 1 << 11);
    EXPECT_EQ(State().lZ, 1000);
    EXPECT_EQ(State().lRz, -1000);
}

TEST_F(SystemPathPadTest, AbsentJoystickReadsAsNothing) {
    AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    InputSystem.Pads[3].State.lX = 500;
    InputSystem.Pads[3].State.rgbButtons[2] = 0x80;
    EXPECT_EQ(Query(4), 0);
    const DIJOYSTATE zero{};
    EXPECT_EQ(std::memcmp(&State(3), &zero, sizeof zero), 0);
}

}  // namespace
