// A window of its own on SDL's offscreen display, a log in a private
// directory, a millisecond clock the test sets, and an input host whose pump
// takes the window's messages (so injected SDL events reach the input layer)
// and whose fatal exit throws instead of ending the process. Virtual pads
// attached through the fixture are detached again after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/input_state.h"
#include "morvel.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/virtual_pads.h"
#include "platform/kernel/objbase.h"
#include "platform/window/winuser.h"
#include "system/services/clock.h"
#include "system/services/log.h"

namespace input_test {

// What the input host's fatal exit throws.
struct FatalExit {
    std::string text;
};

inline DWORD g_Now = 1000;
inline DWORD ManualTimeGetTime() { return g_Now; }

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        current_ = this;
        g_Now = 1000;
        ClockSources sources = GetClockSources();
        sources.TimeGetTime = ManualTimeGetTime;
        SetClockSources(&sources);
        OpenLog();
        PlatformSetVirtualPadsOnly(true);
        PlatformForgetUnpluggedPads();
        ASSERT_GE(CoInitialize(nullptr), 0);
        OpenWindow();
        static const InputHost host = {Pump,           WaitWhileInactive,  MainWindow, IsActive,
                                       CloseRequested, GetCurrentThreadId, Fatal};
        SetInputHost(&host);
        std::memset(&InputSystem, 0, sizeof InputSystem);
    }

    void TearDown() override {
        ShutdownInput();
        std::memset(&InputSystem, 0, sizeof InputSystem);
        for (int pad : pads_) PlatformDetachVirtualPad(pad);
        PlatformSetDirectInputFault(7, DirectInputFault::None);
        PlatformSetDirectInputFault(8, DirectInputFault::None);
        PlatformSetSystemDeviceFault(GUID_SysKeyboard, SystemDeviceFault::None);
        PlatformSetSystemDeviceFault(GUID_SysMouse, SystemDeviceFault::None);
        SetInputHost(nullptr);
        Pump();
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassA(kClassName, nullptr);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {}
        CoUninitialize();
        SetLogDirectory(nullptr);
        SetClockSources(nullptr);
        std::filesystem::remove_all(logDirectory_);
        current_ = nullptr;
    }

    // ------------------------------------------------------------- devices
    int AttachPad(const VirtualPadSpec& spec = {}) {
        int pad = PlatformAttachVirtualPad(spec);
        EXPECT_GE(pad, 0);
        if (pad >= 0) pads_.push_back(pad);
        return pad;
    }
    void DetachPad(int pad) {
        PlatformDetachVirtualPad(pad);
        std::erase(pads_, pad);
    }
    void PressKey(const char* name, bool down = true) { PlatformPushKeyForTest(window_, name, down); }
    void SetFocus(bool focused) {
        active_ = focused ? 1 : 0;
        PlatformPushFocusForTest(window_, focused);
        Pump();
    }
    // A new millisecond, so the next reads are not skipped.
    static void Tick(DWORD milliseconds = 1) { g_Now += milliseconds; }

    // ------------------------------------------------------------------ log
    // The log's lines without their "%d:" prefix; indent tabs are kept.
    std::vector<std::string> LogLines() const {
        std::ifstream in(logDirectory_ / "Log.txt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos && line.find_first_not_of("0123456789") == colon)
                line.erase(0, colon + 1);
            lines.push_back(line);
            start = end + 2;
        }
        return lines;
    }
    // The log from the first line equal to `first` on.
    std::vector<std::string> LogFrom(const std::string& first) const {
        std::vector<std::string> lines = LogLines();
        auto at = std::find(lines.begin(), lines.end(), first);
        return std::vector<std::string>(at, lines.end());
    }
    void ClearLog() { InitLogFile(); }

    // ----------------------------------------------------------------- host
    static int Pump() {
        InputFixture* self = current_;
        if (self) ++self->pumps_;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (self && self->onPump_) {
            auto once = std::move(self->onPump_);
            self->onPump_ = nullptr;
            once();
        }
        return self && self->quit_ ? -1 : 0;
    }
    static int WaitWhileInactive() { return 0; }
    static HWND MainWindow() { return current_ ? current_->window_ : nullptr; }
    static int IsActive() { return current_ ? current_->active_ : 1; }
    static int CloseRequested() { return current_ ? current_->closeRequested_ : 0; }
    static void Fatal(const char* text) { throw FatalExit{text}; }

    HWND window_ = nullptr;
    int active_ = 1;
    int closeRequested_ = 0;
    int quit_ = 0;
    int pumps_ = 0;
    std::function<void()> onPump_;  // runs once, at the end of the next pump

private:
    static constexpr const char* kClassName = "InputTestWindow";

    void OpenLog() {
        const std::string name = "input-log-" + std::to_string(getpid());
        std::filesystem::create_directory(name);
        logDirectory_ = std::filesystem::absolute(name);
        char directory[MAX_PATH];
        GetCurrentDirectoryA(sizeof directory, directory);
        SetLogDirectory((std::string(directory) + "\\" + name).c_str());
        EngineLog.LogOff = 0;
        EngineLog.DatedName = 0;
        EngineLog.NoTimePrefix = 0;
        InitLogFile();
    }

    void OpenWindow() {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        window_ = CreateWindowExA(0, kClassName, "Input", WS_POPUP | WS_CAPTION, 0, 0, 64, 64, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOW);
        // Losing the focus lets go of keys an earlier test left down.
        SetFocus(false);
        SetFocus(true);
    }

    static inline InputFixture* current_ = nullptr;
    std::vector<int> pads_;
    std::filesystem::path logDirectory_;
};

// Starts input and checks that it came up as asked.
inline void StartInput(InputMode expected) {
    ASSERT_EQ(StartupInput(), 0);
    ASSERT_EQ(InputSystem.Mode, expected);
}

// Makes the DirectInput path unavailable, so input starts on the system path.
inline void ForceSystemPath() {
    PlatformSetDirectInputFault(7, DirectInputFault::Create);
    PlatformSetDirectInputFault(8, DirectInputFault::Create);
}

}  // namespace input_test
