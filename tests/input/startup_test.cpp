// Input start-up on each of its three paths, with their log lines; the pads
// found; the fatal failures; shutdown; restarts.
#include "input_fixture.h"

namespace {

using input_test::FatalExit;
using input_test::ForceSystemPath;
using input_test::InputFixture;
using input_test::StartInput;

// The shared tail of the log on both DirectInput paths. With no pad attached, the pad-start line
// is followed directly by its end line.
const std::vector<std::string> kDevicesAndEnd = {
    "\tジョイパッドの初期化... ",
    "\tジョイパッドの初期化は正常に終了しました",
    "\tマウスデバイスの初期化... 初期化成功",
    "\tキーボードデバイスの初期化... 初期化成功",
    "DirectInput 関連の初期化は正常に終了しました",
};

// head is taken by value, so the caller's list stays unchanged and the joined copy is returned.
std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// One start-up path: the failures injected into DirectInput 7 and 8, and the mode, DirectInput8
// flag, pad count and exact log lines expected.
struct StartupPath {
    const char* name;
    DirectInputFault fault7;
    DirectInputFault fault8;
    InputMode mode;
    int directInput8;
    int padCount;
    std::vector<std::string> log;
};

class StartupPathTest : public InputFixture, public ::testing::WithParamInterface<StartupPath> {};

TEST_P(StartupPathTest, TakesItsPathWithItsLogLines) {
    const StartupPath& path = GetParam();
    // Both failures must be set before StartupInput, which tries version 7 first and falls back to
    // version 8.
    PlatformSetDirectInputFault(7, path.fault7);
    PlatformSetDirectInputFault(8, path.fault8);
    EXPECT_EQ(StartupInput(), 0);
    EXPECT_EQ(InputSystem.Mode, path.mode);
    EXPECT_EQ(InputSystem.DirectInput8, path.directInput8);
    EXPECT_EQ(InputSystem.PadCount, path.padCount);
    // DirectInputUnavailable is 1 exactly when start-up ended on the system path.
    EXPECT_EQ(InputSystem.DirectInputUnavailable, path.mode == InputMode::SystemPath ? 1 : 0);
    EXPECT_EQ(LogFrom("DirectInput関係初期化処理"), path.log);
    // The default key map is in place on every path.
    EXPECT_EQ(InputSystem.PadKeyMap[0][4][0], DIK_Z);
    // Every indent the start-up log opened has been closed again.
    EXPECT_EQ(EngineLog.IndentLevel, 0);
}

// Four rows: both versions work and 7 is kept (DirectInput8 0); creating 7 fails and 8 is used; 7
// is created but fails to initialize and 8 is used; 7 fails to create and 8 fails to initialize,
// so the system path runs. That last path reports 8 pads although its log counts 0, and it logs no
// device lines.
INSTANTIATE_TEST_SUITE_P(
    Paths, StartupPathTest,
    ::testing::Values(
        StartupPath{"DirectInput7", DirectInputFault::None, DirectInputFault::None, InputMode::DirectInput, 0,
                    0,
                    Join({"DirectInput関係初期化処理", "\tDirectInput7 の取得中... 成功",
                          "\t\t引き続き初期化処理... 初期化成功"},
                         kDevicesAndEnd)},
        StartupPath{"DirectInput8AfterCreateFailed", DirectInputFault::Create, DirectInputFault::None,
                    InputMode::DirectInput, 1, 0,
                    Join({"DirectInput関係初期化処理", "\tDirectInput7 の取得中... 取得に失敗。",
                          "\tエラーコード 0x80040154", "", "\tDirectInput8 の取得を試みます...成功",
                          "\t\t引き続き初期化処理... 初期化成功"},
                         kDevicesAndEnd)},
        StartupPath{"DirectInput8AfterInitializeFailed", DirectInputFault::Initialize, DirectInputFault::None,
                    InputMode::DirectInput, 1, 0,
                    Join({"DirectInput関係初期化処理", "\tDirectInput7 の取得中... 成功",
                          "\t\t引き続き初期化処理... 初期化に失敗。DirectInput8 の取得を試みます...成功",
                          "\t\t引き続き初期化処理... 初期化成功"},
                         kDevicesAndEnd)},
        StartupPath{"SystemPath",
                    DirectInputFault::Create,
                    DirectInputFault::Initialize,
                    InputMode::SystemPath,
                    0,
                    8,
                    {"DirectInput関係初期化処理", "\tDirectInput7 の取得中... 取得に失敗。",
                     "\tエラーコード 0x80040154", "", "\tDirectInput8 の取得を試みます...成功",
                     "\t\t引き続き初期化処理... 初期化に失敗。DirectInput を使用しません。",
                     "\tパッドの数は 0 個です", "", "入力関連の初期化をしました"}}),
    [](const auto& info) { return std::string(info.param.name); });

class StartupTest : public InputFixture {};

// The first pad gets both force effects. The second, without rumble, logs the periodic-effect
// failure once and is still added. VibrationPower starts at 10000.
TEST_F(StartupTest, EachControllerIsAddedWithItsNames) {
    AttachPad({.name = "Left Pad"});
    AttachPad({.rumble = false, .name = "Right Pad"});
    StartInput(InputMode::DirectInput);
    ASSERT_EQ(InputSystem.PadCount, 2);
    EXPECT_STREQ(InputSystem.Pads[0].InstanceName, "Left Pad");
    EXPECT_STREQ(InputSystem.Pads[1].ProductName, "Right Pad");
    EXPECT_NE(InputSystem.Pads[0].ConstantForceEffect, nullptr);
    EXPECT_NE(InputSystem.Pads[0].SineEffect, nullptr);
    // A pad without motors is added all the same, with empty effect slots.
    EXPECT_EQ(InputSystem.Pads[1].ConstantForceEffect, nullptr);
    EXPECT_EQ(InputSystem.Pads[1].SineEffect, nullptr);
    EXPECT_EQ(InputSystem.Pads[0].VibrationPower, 10000);
    const std::vector<std::string> expected = {
        "\tジョイパッドの初期化... ",
        "\t入力装置を見つけました",
        "\t\tデバイスの登録名:Left Pad",
        "\t\tデバイスの製品登録名:Left Pad",
        "\tジョイパッドの追加は正常に終了しました",
        "\t入力装置を見つけました",
        "\t\tデバイスの登録名:Right Pad",
        "\t\tデバイスの製品登録名:Right Pad",
        "\t周期的エフェクトの作成に失敗しました。",
        "\tジョイパッドの追加は正常に終了しました",
        "\tジョイパッドの初期化は正常に終了しました",
    };
    // Cutting the log to the expected length ignores the mouse and keyboard lines that follow. If
    // the log is shorter, it stays short and the comparison fails.
    std::vector<std::string> lines = LogFrom("\tジョイパッドの初期化... ");
    lines.resize(std::min(lines.size(), expected.size()));
    EXPECT_EQ(lines, expected);
}

// Only eight of the nine pads are found: the found line appears eight times, so the ninth is never
// reached rather than found and dropped.
TEST_F(StartupTest, ANinthControllerIsNotAdded) {
    for (int i = 0; i < 9; ++i) AttachPad();
    StartInput(InputMode::DirectInput);
    EXPECT_EQ(InputSystem.PadCount, 8);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\tジョイパッドの追加は正常に終了しました"), 8);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "\t入力装置を見つけました"), 8);
}

// Plain joysticks that lack an axis the pad reads are skipped with their
// line; the enumeration goes on to the next device.
struct SkippedJoystick {
    // Axis count of a plain stick: 0 axes fails on the X axis, 1 axis on the Y axis.
    int axes;
    const char* line;
};

class SkippedJoystickTest : public InputFixture, public ::testing::WithParamInterface<SkippedJoystick> {};

// The odd stick is attached first, so finding Good Pad as the only pad shows the enumeration went
// on past the skipped device.
TEST_P(SkippedJoystickTest, IsLoggedAndSkipped) {
    AttachPad({.gameController = false, .axes = GetParam().axes, .name = "Odd Stick"});
    AttachPad({.name = "Good Pad"});
    StartInput(InputMode::DirectInput);
    ASSERT_EQ(InputSystem.PadCount, 1);
    EXPECT_STREQ(InputSystem.Pads[0].InstanceName, "Good Pad");
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().line), lines.end());
}

INSTANTIATE_TEST_SUITE_P(
    Axes, SkippedJoystickTest,
    ::testing::Values(SkippedJoystick{0, "\tジョイパッドデバイスのＸ軸関係の設定に失敗しました"},
                      SkippedJoystick{1, "\tジョイパッドデバイスのＹ軸関係の設定に失敗しました"}));

// The system path always reports 8 pads but logs the 2 joysticks it counted. HasZAndR is 1 for the
// full pad and 0 for the two-axis stick.
TEST_F(StartupTest, SystemPathCountsJoysticksButUsesEightPads) {
    AttachPad();
    AttachPad({.gameController = false, .axes = 2, .name = "Two Axes"});
    ForceSystemPath();
    StartInput(InputMode::SystemPath);
    EXPECT_EQ(InputSystem.PadCount, 8);
    EXPECT_EQ(InputSystem.Pads[0].HasZAndR, 1);
    EXPECT_EQ(InputSystem.Pads[1].HasZAndR, 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\tパッドの数は 2 個です"), lines.end());
}

// Clearing both DirectInput failures after a system-path run does not bring DirectInput back. The
// restart logs only the three system-path lines, with no header and no attempt lines.
TEST_F(StartupTest, OnceDirectInputWasMissingLaterStartsTakeTheSystemPath) {
    ForceSystemPath();
    StartInput(InputMode::SystemPath);
    ShutdownInput();
    PlatformSetDirectInputFault(7, DirectInputFault::None);
    PlatformSetDirectInputFault(8, DirectInputFault::None);
    ClearLog();
    StartInput(InputMode::SystemPath);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"\tパッドの数は 0 個です", "", "入力関連の初期化をしました"}));
}

// A second start while input runs returns 0 and keeps the keyboard object and the edited key map,
// without restoring defaults or writing any log line.
TEST_F(StartupTest, StartingTwiceKeepsTheRunningInput) {
    AttachPad();
    StartInput(InputMode::DirectInput);
    IDirectInputDevice7A* keyboard = InputSystem.Keyboard;
    InputSystem.PadKeyMap[0][0][0] = DIK_J;
    ClearLog();
    EXPECT_EQ(StartupInput(), 0);
    EXPECT_EQ(InputSystem.Keyboard, keyboard);
    EXPECT_EQ(InputSystem.PadKeyMap[0][0][0], DIK_J);
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

// One shutdown case: the path, the single log line expected, and the pad count left after
// shutdown.
struct ShutdownCase {
    const char* name;
    bool systemPath;
    const char* line;
    int padCountAfter;
};

class ShutdownTest : public InputFixture, public ::testing::WithParamInterface<ShutdownCase> {};

// Only the first shutdown logs a line; the second returns 0 and logs nothing. The pad count drops
// to 0 on DirectInput but stays 8 on the system path.
TEST_P(ShutdownTest, SecondShutdownDoesNothing) {
    AttachPad();
    if (GetParam().systemPath) ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    ClearLog();
    EXPECT_EQ(ShutdownInput(), 0);
    EXPECT_EQ(ShutdownInput(), 0);
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
    EXPECT_EQ(InputSystem.Keyboard, nullptr);
    EXPECT_EQ(InputSystem.Mouse, nullptr);
    EXPECT_EQ(InputSystem.DirectInput7, nullptr);
    EXPECT_EQ(InputSystem.PadCount, GetParam().padCountAfter);
    EXPECT_EQ(LogLines(), std::vector<std::string>{GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(Paths, ShutdownTest,
                         ::testing::Values(ShutdownCase{"DirectInput", false,
                                                        "DirectInput 関連の終了処理... 完了", 0},
                                           ShutdownCase{"SystemPath", true, "入力関連の終了処理... 完了", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A mouse or keyboard that cannot be set up ends the engine, after input
// let go of everything it made.
struct FatalCase {
    // One device failure: keyboard or mouse, which set-up step fails, and the fatal text expected.
    const char* name;
    bool keyboard;
    SystemDeviceFault fault;
    const char* text;
};

class FatalStartupTest : public InputFixture, public ::testing::WithParamInterface<FatalCase> {};

// A fatal start reaches the test as a thrown FatalExit; a start that returns instead is reported
// with ADD_FAILURE.
TEST_P(FatalStartupTest, ReleasesEverythingAndTakesTheFatalExit) {
    AttachPad();
    const FatalCase& c = GetParam();
    PlatformSetSystemDeviceFault(c.keyboard ? GUID_SysKeyboard : GUID_SysMouse, c.fault);
    try {
        StartupInput();
        ADD_FAILURE() << "no fatal exit";
    } catch (const FatalExit& exit) {
        EXPECT_EQ(exit.text, c.text);
    }
    // After the fatal exit every object is released and the pad count is 0, yet a later
    // ShutdownInput still returns 0.
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
    EXPECT_EQ(InputSystem.PadCount, 0);
    EXPECT_EQ(InputSystem.Pads[0].Device, nullptr);
    EXPECT_EQ(InputSystem.Keyboard, nullptr);
    EXPECT_EQ(InputSystem.Mouse, nullptr);
    EXPECT_EQ(InputSystem.DirectInput7, nullptr);
    EXPECT_EQ(ShutdownInput(), 0);
}

// KeyboardCreate and KeyboardAcquire expect the same text.
INSTANTIATE_TEST_SUITE_P(Devices, FatalStartupTest,
                         ::testing::Values(FatalCase{"MouseCreate", false, SystemDeviceFault::Create,
                                                     "マウスデバイスの取得に失敗しました"},
                                           FatalCase{"MouseFormat", false, SystemDeviceFault::DataFormat,
                                                     "マウスデバイスのデータ形式の設定に失敗しました"},
                                           FatalCase{"MouseLevel", false, SystemDeviceFault::CooperativeLevel,
                                                     "マウスデバイスの協調レベルの設定に失敗しました"},
                                           FatalCase{"KeyboardCreate", true, SystemDeviceFault::Create,
                                                     "キーボードデバイスの取得に失敗しました"},
                                           FatalCase{"KeyboardFormat", true, SystemDeviceFault::DataFormat,
                                                     "キーボードデバイスのデータ形式の設定に失敗しました"},
                                           FatalCase{"KeyboardLevel", true,
                                                     SystemDeviceFault::CooperativeLevel,
                                                     "キーボードデバイスの協調レベルの設定に失敗しました"},
                                           FatalCase{"KeyboardAcquire", true, SystemDeviceFault::Acquire,
                                                     "キーボードデバイスの取得に失敗しました"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the keyboard's notification input runs on, without the default key
// map; no key reads as held, and the log's indent comes back.
TEST_F(StartupTest, FailedKeyboardNotificationLeavesInputRunningWithoutKeys) {
    PlatformSetSystemDeviceFault(GUID_SysKeyboard, SystemDeviceFault::EventNotification);
    // Start returns 1 here, while the other starts in this file return 0. The default key map is
    // not loaded, so the Z slot reads 0.
    EXPECT_EQ(StartupInput(), 1);
    EXPECT_EQ(InputSystem.Mode, InputMode::DirectInput);
    EXPECT_NE(InputSystem.Keyboard, nullptr);
    EXPECT_EQ(InputSystem.KeyboardEvent, nullptr);
    EXPECT_EQ(InputSystem.PadKeyMap[0][4][0], 0);
    EXPECT_EQ(EngineLog.IndentLevel, 0);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "\tキーボードデバイスの初期化... キーボードイベントのセットアップが失敗しました"),
              lines.end());
    PressKey("Z");
    PressKey("Down");
    Tick();
    // The keyboard-flag query reads 0 because the key map is empty, though Z is held in the raw
    // state below.
    EXPECT_EQ(GetPadInputState(0x1001), 0);
    // The keyboard itself still reads.
    EXPECT_TRUE(InputSystem.KeyStateBuffer[DIK_Z] & 0x80);
}

TEST_F(StartupTest, NotifyFlagsFollowTheirMessagesAndClearAtStartup) {
    SetInputNotifyFlagA();
    SetInputNotifyFlagB();
    // Flag A is bit 1 and flag B is bit 2: both give 3, and clearing A leaves 2. Start-up sets
    // both back to 0.
    EXPECT_EQ(GetInputNotifyFlags(), 3);
    ClearInputNotifyFlagA();
    EXPECT_EQ(GetInputNotifyFlags(), 2);
    StartInput(InputMode::DirectInput);
    EXPECT_EQ(GetInputNotifyFlags(), 0);
}

// The first pad query after a shutdown starts input again and reports
// nothing; once the window was asked to close, input stays stopped.
TEST_F(StartupTest, PadQueryRestartsStoppedInputUnlessClosing) {
    StartInput(InputMode::DirectInput);
    ShutdownInput();
    PressKey("Z");
    Pump();
    Tick();
    // The first query after shutdown restarts input and returns 0 even with Z held; the next
    // tick's query reports Z as 1 << 4.
    EXPECT_EQ(GetPadInputState(0x1001), 0);
    EXPECT_EQ(InputSystem.Mode, InputMode::DirectInput);
    Tick();
    EXPECT_EQ(GetPadInputState(0x1001), 1 << 4);

    ShutdownInput();
    // With a close request set, the query no longer restarts input.
    closeRequested_ = 1;
    Tick();
    GetPadInputState(0x1001);
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
}

TEST_F(StartupTest, RestartWithFailingKeyboardStillReportsNothing) {
    StartInput(InputMode::DirectInput);
    ShutdownInput();
    PlatformSetSystemDeviceFault(GUID_SysKeyboard, SystemDeviceFault::EventNotification);
    // The restart with a failing keyboard notification still puts input in DirectInput mode, and
    // the query reports 0.
    EXPECT_EQ(GetPadInputState(0x1001), 0);
    EXPECT_EQ(InputSystem.Mode, InputMode::DirectInput);
}

TEST_F(StartupTest, NoRestartBeforeTheEngineHasAWindow) {
    DestroyWindow(window_);
    window_ = nullptr;
    // Without a window the query reports 0 and input stays stopped.
    EXPECT_EQ(GetPadInputState(0x1001), 0);
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
}

}  // namespace
