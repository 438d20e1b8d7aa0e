// A running sound system on the test mixer: no audio device, 44,100 Hz
// stereo output produced only when a test runs the mixer, and a message pump
// that runs the mixer on, so blocking plays end without real time passing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/kernel/objbase.h"
#include "sound/sound.h"
#include "sound/sound_handle.h"
#include "sound/sound_system.h"
#include "system/log_fixture.h"

class SoundTest : public LogTest {
protected:
    static constexpr int kRate = 44100;
    static inline int PumpFrames = 4410;
    static inline int PumpCalls = 0;
    // The last fatal error sound raised; tests that expect none leave it empty.
    static inline std::string FatalText;

    static int TestPump() {
        ++PumpCalls;
        PlatformMixSoundForTest(nullptr, PumpFrames);
        RefillAllStreamSounds();
        return 0;
    }

    void SetUp() override {
        LogTest::SetUp();
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);
        CoInitialize(nullptr);
        SoundHost host{};
        host.ProcessMessages = TestPump;
        host.MainWindow = [] { return static_cast<HWND>(nullptr); };
        host.FatalError = [](const char* text) { FatalText = text; };
        FatalText.clear();
        SetSoundHost(&host);
        PumpFrames = 4410;
        PumpCalls = 0;
        if (startSound_) {
            ASSERT_EQ(StartupSoundSystem(), 0);
        }
    }
    void TearDown() override {
        if (!fatalExpected_) {
            EXPECT_EQ(FatalText, "");
        }
        ShutdownSoundSystem();
        SetSoundHost(nullptr);
        CoUninitialize();
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
        PlatformSetSoundCapsForTest(nullptr);
        PlatformSetSoundBufferFailureForTest(false, false);
        LogTest::TearDown();
    }

    // The next `frames` stereo frames of the mixer's output.
    static std::vector<std::int16_t> Mix(int frames) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_TRUE(PlatformMixSoundForTest(out.data(), frames));
        return out;
    }
    // The log as UTF-8-free bytes: the engine writes CP932, and so are the
    // literals of these tests.
    bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }

    bool startSound_ = true;
    bool fatalExpected_ = false;
};
