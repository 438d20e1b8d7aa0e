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

#include "platform/kernel/win32.h"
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

// Every `prefix` followed by one or more characters of `accepted` becomes
// prefix + mark: the parts of a log that change between runs (addresses,
// IDs) masked for comparison.
inline std::string MaskAfter(const std::string& text, const std::string& prefix, const char* accepted,
                             const std::string& mark) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = text.find(prefix, at);
        if (found == std::string::npos) break;
        const std::size_t start = found + prefix.size();
        const std::size_t end = text.find_first_not_of(accepted, start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        out.append(text, at, start - at);
        out += stop > start ? mark : "";
        at = stop;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The "%d:" time prefix of every line becomes "T:".
inline std::string MaskLineTimes(const std::string& text) {
    std::string out;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        const std::size_t digits = line.find_first_not_of("0123456789", line[0] == '-' ? 1 : 0);
        const bool timed =
            digits != std::string::npos && digits > (line[0] == '-' ? 1u : 0u) && line[digits] == ':';
        out += timed ? "T" + line.substr(digits) : line;
        lineStart = lineEnd;
    }
    return out;
}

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
        EngineLog.LogOff = 0;
        EngineLog.DatedName = 0;
        EngineLog.NoTimePrefix = 0;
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
