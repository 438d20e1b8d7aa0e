// A scratch directory for Log.txt, a private lock directory (so parallel test
// processes never see each other's windows), clocks that advance on every
// reading and a pump whose sleeps only advance that clock, so the engine's
// one-second timer test, its settling pump and its bounded waits end at once.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/screen/shell_link.h"
#include "morvel.h"
#include "platform/ddraw/ddraw.h"
#include "system/services/clock.h"
#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace lifecycle_test {

inline std::atomic<DWORD> g_FakeMilliseconds{100000};
inline std::atomic<long long> g_FakeCounterReads{0};

inline DWORD FakeTimeGetTime() { return g_FakeMilliseconds.fetch_add(1) + 1; }
// The counter changes on every second reading: the multimedia timer counts
// more updates, so the timer test's choice is known.
inline BOOL FakeQueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = g_FakeCounterReads.fetch_add(1) / 2;
    return TRUE;
}
// A sleep that lets time pass on the fake clock and gives other threads a
// turn, without waiting: the pump's, and the graphics core's waits (mode-change
// pacing, vertical blanks).
inline void FakeSleep(DWORD milliseconds) {
    g_FakeMilliseconds.fetch_add(milliseconds);
    std::this_thread::yield();
}
inline std::uint64_t FakeRasterMicroseconds() { return std::uint64_t{g_FakeMilliseconds.load()} * 1000; }
inline void FakeRasterSleep(std::uint64_t microseconds) {
    g_FakeMilliseconds += static_cast<DWORD>((microseconds + 999) / 1000);
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char lockTemplate[] = "/tmp/morvel-lock-XXXXXX";
        char runTemplate[] = "/tmp/morvel-run-XXXXXX";
        lockDir_ = mkdtemp(lockTemplate);
        runDir_ = mkdtemp(runTemplate);
        setenv("MORVEL_LOCK_DIR", lockDir_.c_str(), 1);
        char cwd[4096];
        previousDir_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(runDir_.c_str()), 0);
        ClockSources sources = GetClockSources();
        sources.TimeGetTime = FakeTimeGetTime;
        sources.QueryPerformanceCounter = FakeQueryPerformanceCounter;
        SetClockSources(&sources);
        MessageSource pump = GetMessageSource();
        pump.Sleep = FakeSleep;
        SetMessageSource(&pump);
        SetGraphicsSleep(FakeSleep);
        const PlatformRasterClock raster = {FakeRasterMicroseconds, FakeRasterSleep};
        PlatformSetRasterClock(&raster);
        // Settings as a fresh program has them, with a 640 x 480 x 32 screen.
        EngineLife = EngineLifeState{};
        SetScreenMode(640, 480, 32, 60);
    }
    void TearDown() override {
        EngineLife = EngineLifeState{};
        SetMessageSource(nullptr);
        SetClockSources(nullptr);
        SetGraphicsSleep(nullptr);
        PlatformSetRasterClock(nullptr);
        if (chdir(previousDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previousDir_;
        std::string command = "rm -rf '" + runDir_ + "' '" + lockDir_ + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The log's lines without their "%d:" time prefix (CR LF ends removed).
    static std::vector<std::string> LogLines(const std::string& path = "Log.txt") {
        std::vector<std::string> lines;
        std::string text = ReadFile(path), line;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            line = text.substr(start, end - start);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos && colon > 0 && line.find_first_not_of("-0123456789") == colon)
                line = line.substr(colon + 1);
            lines.push_back(line);
            start = end + 2;
        }
        return lines;
    }
    std::string lockDir_, runDir_, previousDir_;
};

}  // namespace lifecycle_test
