// A fixture that opens a fresh Log.txt in the test's run directory with a
// controllable millisecond clock, and reads the file back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32.h"
#include "system/services/clock.h"
#include "system/services/log.h"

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
        // Tests of one area share a run directory and may run in parallel:
        // each process logs into its own subdirectory.
        const std::string name = "log-" + std::to_string(getpid());
        std::filesystem::create_directory(name);
        runDirectory = std::filesystem::absolute(name);
        char directory[MAX_PATH];
        GetCurrentDirectoryA(sizeof(directory), directory);
        logDirectory = std::string(directory) + "\\" + name;
        SetLogDirectory(logDirectory.c_str());
        g_EngineLog.LogOff = 0;
        g_EngineLog.DatedName = 0;
        g_EngineLog.NoTimePrefix = 0;
        InitLogFile();
    }
    void TearDown() override {
        SetLogDirectory(nullptr);
        SetClockSources(nullptr);
        std::filesystem::remove_all(runDirectory);
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string ReadLog() const { return ReadFile(runDirectory / "Log.txt"); }
    std::filesystem::path runDirectory;
    std::string logDirectory;  // as the engine names it
};
