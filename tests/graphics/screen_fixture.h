// Whole engine start-ups on SDL's offscreen display with one fake time base
// for every clock the screen reads (the millisecond and counter clocks, the
// simulated raster, the graphics core's sleeps), a fixed 1280 x 1024 x 32
// desktop, the default driver profile, and a scratch directory for Log.txt.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "lifecycle/engine_fixture.h"
#include "morvel.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/winuser.h"
#include "system/services/clock.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace screen_test {

// Microseconds since an arbitrary origin; every reading moves time on a
// little, so the engine's polling loops end.
struct FakeTime {
    static inline std::uint64_t Now = 5'000'000'000ull;
    static constexpr std::uint64_t kStep = 20;
    static inline std::vector<DWORD> Sleeps;

    static DWORD Milliseconds() {
        Now += kStep;
        return static_cast<DWORD>(Now / 1000);
    }
    static BOOL Counter(LARGE_INTEGER* count) {
        Now += kStep;
        count->QuadPart = static_cast<LONGLONG>(Now * 10);  // the layer's 10 MHz counter
        return TRUE;
    }
    static std::uint64_t Tsc() { return Now; }
    static void LocalTime(SYSTEMTIME* time) { *time = SYSTEMTIME{2026, 12, 1, 14, 12, 0, 0, 0}; }
    static std::uint64_t RasterMicroseconds() {
        Now += kStep;
        return Now;
    }
    static void RasterSleep(std::uint64_t microseconds) { Now += microseconds; }
    static void Sleep(DWORD milliseconds) {
        Sleeps.push_back(milliseconds);
        Now += std::uint64_t{milliseconds} * 1000;
    }
};

// The engine fixture's scratch and lock directories, with this file's clocks.
class ScreenTest : public lifecycle_test::EngineFixture {
public:
    using EngineFixture::LogLines;
    using EngineFixture::ReadFile;

    void SetUp() override {
        EngineFixture::SetUp();
        static const ClockSources sources = {FakeTime::Milliseconds, FakeTime::Counter, FakeTime::Tsc,
                                             FakeTime::LocalTime};
        SetClockSources(&sources);
        SetGraphicsSleep(FakeTime::Sleep);
        const PlatformRasterClock raster = {FakeTime::RasterMicroseconds, FakeTime::RasterSleep};
        PlatformSetRasterClock(&raster);
        PlatformSetDesktopOverride(1280, 1024, 32);
        profile_ = PlatformDefaultDirectDrawProfile();
        PlatformSetDirectDrawProfile(&profile_);
        EngineLife = EngineLifeState{};
        Screen = ScreenState{};
        GraphManagerStarted = 0;
        SetDirect3DStartMode(D3D_START_NONE);
        FakeTime::Sleeps.clear();
        FakeTime::Now = 5'000'000'000ull;
    }
    void TearDown() override {
        ShutdownEngine();
        // A quit request the ended session left in the thread's queue must
        // not end the next test's session.
        MSG stale;
        while (PeekMessageA(&stale, nullptr, 0, 0, PM_REMOVE)) {}
        SetDirect3DStartMode(D3D_START_NONE);
        PlatformSetDirectDrawProfile(nullptr);
        PlatformSetDesktopOverride(0, 0, 0);
        EngineLife = EngineLifeState{};
        Screen = ScreenState{};
        GraphManagerStarted = 0;
        EngineFixture::TearDown();
    }

    // Starts the engine. With hardware, Direct3D starts as direct3DMode_
    // says (skipped unless a test asks for the device), so the DirectDraw
    // surfaces stay (no software retry).
    int Start(bool windowMode, int width = 640, int height = 480, int bits = 32, int rate = 60,
              bool hardware = false, double scale = 1.0) {
        ChangeWindowMode(windowMode ? 1 : 0);
        EngineLife.WindowScale = scale;
        SetScreenMode(width, height, bits, rate);
        SetDirect3DStartMode(hardware ? direct3DMode_ : D3D_START_NONE);
        PlatformSetDirectDrawProfile(&profile_);
        int result = InitializeEngine();
        PlatformClearDirectDrawCalls();
        return result;
    }

    static bool HasLine(const std::string& wanted) {
        for (const std::string& line : LogLines())
            if (line.find(wanted) != std::string::npos) return true;
        return false;
    }
    // The display calls recorded since the last clear.
    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (int i = 0; i < PlatformDirectDrawCallCount(); ++i) calls.emplace_back(PlatformDirectDrawCall(i));
        return calls;
    }
    static HWND Window() { return GetEngineWindowHandle(); }

    PlatformDirectDrawProfile profile_{};
    // How a hardware start treats Direct3D.
    int direct3DMode_ = D3D_START_SKIPPED;
};

}  // namespace screen_test
