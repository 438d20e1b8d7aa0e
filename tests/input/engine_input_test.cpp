// Input inside the whole engine: start-up and shutdown bind and release it,
// the window procedure re-acquires on activation, and a program's pad query
// sees keys and pads through the engine's own message pump.
#include "input/input.h"
#include "input/input_state.h"
#include "lifecycle/engine_fixture.h"
#include "morvel.h"
#include "platform/dinput/virtual_pads.h"
#include "platform/window/winuser.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

using lifecycle_test::EngineFixture;

class EngineInputTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineLife = EngineLifeState{};
        PlatformSetVirtualPadsOnly(true);
        PlatformForgetUnpluggedPads();
        pad_ = PlatformAttachVirtualPad({.name = "Engine Pad"});
        ASSERT_GE(pad_, 0);
        ChangeWindowMode(1);
        SetScreenMode(640, 480, 32, 60);
        ASSERT_EQ(InitializeEngine(), 0);
        window_ = GetEngineWindowHandle();
        Focus(true);
    }
    void TearDown() override {
        ShutdownEngine();
        PlatformDetachVirtualPad(pad_);
        EngineLife = EngineLifeState{};
        EngineFixture::TearDown();
    }
    void Focus(bool gained) {
        PlatformPushFocusForTest(window_, gained);
        ProcessEngineMessages();
    }
    bool Logged(const std::string& line) const {
        const std::vector<std::string> lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    int pad_ = -1;
    HWND window_ = nullptr;
};

TEST_F(EngineInputTest, StartupFindsThePadAndShutdownReleasesIt) {
    EXPECT_EQ(InputSystem.Mode, InputMode::DirectInput);
    EXPECT_EQ(InputSystem.PadCount, 1);
    EXPECT_TRUE(Logged("\t\tデバイスの登録名:Engine Pad"));
    EXPECT_TRUE(Logged("DirectInput 関連の初期化は正常に終了しました"));
    ShutdownEngine();
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
    EXPECT_TRUE(Logged("DirectInput 関連の終了処理... 完了"));
    // The engine is gone and its window asked to close: no restart.
    EXPECT_EQ(GetPadInputState(0x1001), 0);
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
}

TEST_F(EngineInputTest, PadQuerySeesKeysAndButtonsThroughThePump) {
    PlatformPushKeyForTest(window_, "Right", true);
    PlatformSetVirtualPadButton(pad_, 0, true);
    EXPECT_EQ(GetPadInputState(0x1001), (1 << 2) | (1 << 4));
    PlatformPushKeyForTest(window_, "Right", false);
    PlatformSetVirtualPadButton(pad_, 0, false);
    PlatformSetVirtualPadAxis(pad_, 1, -32768);
    ProcessEngineMessages();
    EXPECT_EQ(GetPadInputState(0x1001), 1 << 3);
    EXPECT_EQ(GetPadInputState(1), 1 << 3);
}

// A pass looks at the whole queue, then at thread messages, then at the
// window; every call's pass reads the pads again, so a pad that moves between
// two calls signals its device's event at the second.
TEST_F(EngineInputTest, EveryPumpReadsThePads) {
    const HANDLE event = InputSystem.Pads[0].Event;
    ASSERT_NE(event, nullptr);
    for (int value : {32767, -32768, 0}) {
        ProcessEngineMessages();
        ResetEvent(event);
        PlatformSetVirtualPadAxis(pad_, 0, value);
        ProcessEngineMessages();
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << value;
    }
}

// The window procedure re-acquires on every activation change: in the
// background the pad is shared and still reads.
TEST_F(EngineInputTest, ActivationChangesReacquireThePad) {
    PlatformSetVirtualPadAxis(pad_, 0, 32767);
    ProcessEngineMessages();
    EXPECT_EQ(GetPadInputState(1), 1 << 2);
    // The window leaves the foreground and its procedure hears of it. (The
    // pump itself would wait for the window to come back.)
    PlatformPushFocusForTest(window_, false);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    SendMessageA(window_, WM_ACTIVATE, WA_INACTIVE, 0);
    PlatformSetVirtualPadAxis(pad_, 0, -32768);
    IDirectInputDevice7A* device = InputSystem.Pads[0].Device;
    DIJOYSTATE state{};
    EXPECT_EQ(device->Poll(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, -1000);
    Focus(true);
    PlatformSetVirtualPadAxis(pad_, 0, 0);
    ProcessEngineMessages();
    EXPECT_EQ(GetPadInputState(1), 0);
}

}  // namespace
