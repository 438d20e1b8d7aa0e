// A stand-in engine for the game's tests: every call the game makes is
// recorded as a line of text ("DrawGraphAt 0 0 101 0"), the clock only moves
// when the game sleeps or a test advances it, the pad state is scripted and
// the random numbers come from the engine's own generator with a chosen
// seed. Graph handles are 100 + the load's number, -1 for a missing file.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "game/engine_calls.h"

struct FakeEngine {
    std::vector<std::string> calls;
    std::vector<std::string> log;  // WriteLogFormat lines
    unsigned now = 100000;         // GetNowMilliseconds
    int frameCost = 0;             // milliseconds each ProcessEngineMessages adds
    std::vector<int> padScript;    // pad state of frame n (then 0)
    std::size_t padFrame = 0;
    int framesLeft = -1;  // ProcessEngineMessages answers -1 after this many (-1: never)
    int initializeResult = 0;
    std::set<std::string> missingFiles;  // loads of these fail (-1)
    int nextHandle = 100;
    std::vector<std::pair<std::string, int>> loaded;  // path and handle

    // Installs this fake as the game's engine and seeds the generator; the
    // destructor puts the real engine back.
    explicit FakeEngine(unsigned seed = 1);
    ~FakeEngine();

    // The recorded calls whose line starts with the given name.
    std::vector<std::string> CallsNamed(const std::string& name) const;
    int Count(const std::string& name) const { return static_cast<int>(CallsNamed(name).size()); }
    int HandleOf(const std::string& path) const;
    static FakeEngine* current;
};
