// A fixture that opens a fresh Log.txt in the test's run directory with a
// controllable millisecond clock, and reads the file back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32.h"
#include "system/clock.h"
#include "system/log.h"
#include "system/window_state.h"

struct FakeClock {
    static inline DWORD Now = 0;
    static DWORD TimeGetTime() { return Now; }
    static BOOL QueryCounter(LARGE_INTEGER* count) {
        count->QuadPart = Counter;
        return TRUE;
    }
    static std::uint64_t ReadTsc() { return Tsc; }
    static void LocalTime(SYSTEMTIME* time) { *time = Date; }
    static inline LONGLONG Counter = 0;
    static inline std::uint64_t Tsc = 0;
    static inline SYSTEMTIME Date = {2026, 12, 0, 13, 21, 57, 21, 500};

    static void Install() {
        static const ClockSources sources = {&TimeGetTime, &QueryCounter, &ReadTsc, &LocalTime};
        SetClockSources(&sources);
    }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::Now = 1000;
        FakeClock::Install();
        char directory[MAX_PATH];
        GetCurrentDirectoryA(sizeof(directory), directory);
        std::strcpy(g_EngineLife.startupDirectory, directory);
        EngineLog.LogOff = 0;
        EngineLog.DatedName = 0;
        EngineLog.NoTimePrefix = 0;
        InitLogFile();
    }
    void TearDown() override {
        g_EngineLife.startupDirectory[0] = '\0';
        SetClockSources(nullptr);
    }
    static std::string ReadFile(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string ReadLog() { return ReadFile("Log.txt"); }
};
