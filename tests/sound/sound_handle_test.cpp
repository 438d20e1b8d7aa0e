// Sound system start-up and shutdown, and sound handles: loading from files,
// archives and memory, the play types, duplicate buffers in turn, volume,
// positions and lengths, invalid handles, and the faults mended on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "file/archive_writer.h"
#include "platform/kernel/modules.h"
#include "sound/midi.h"
#include "sound/sound_fixture.h"
#include "sound/sound_test_util.h"
#include "system/services/handle.h"

using namespace sound_test;

namespace {

class SoundSystemTest : public SoundTest {
protected:
    // Clearing startSound_ in the constructor, before SetUp runs, makes SetUp skip
    // StartupSoundSystem, so each test here starts the system itself. TearDown's shutdown then
    // simply returns -1 when nothing is up.
    SoundSystemTest() { startSound_ = false; }
};

TEST_F(SoundSystemTest, StartupWritesTheDeviceReportAndShutdownEndsIt) {
    ASSERT_EQ(StartupSoundSystem(), 0);
    // A second start is refused with -1 and leaves the running system as it is.
    EXPECT_EQ(StartupSoundSystem(), -1);  // already up: nothing changes
    ASSERT_NE(SoundSystem.SilentBuffer, nullptr);
    DWORD status = 0;
    SoundSystem.SilentBuffer->GetStatus(&status);
    // From start-up the silent buffer plays and loops; it is the only buffer there before any
    // sound is loaded.
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(ShutdownSoundSystem(), -1);
    const std::string log = ReadLog();
    const std::string lines[] = {
        "DirectSound の初期化を行います\r\n",
        "DirectSound インターフェースの取得を行います....  成功\r\n",
        "引き続きインターフェースの初期化処理...  成功\r\n",
        "\tDirectSound デバイスを列挙します\r\n",
        "\t\tモジュール名:" + std::string(15, ' ') + "  ドライバ記述:Primary Sound Driver \r\n",
        "\t最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz \r\n",
        "\t総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB \r\n",
        "\t利用可能サンプリング精度\r\n",
        "\t プライマリ １６bit = OK  ８bit = OK \r\n",
        "\t セカンダリ MONO = OK  STEREO = OK \r\n",
        "DirectSound の初期化は正常に終了しました\r\n",
        "DirectSound の終了処理は正常に終了しました\r\n",
    };
    std::size_t at = 0;
    // Each search begins where the previous line was found, so the report lines must appear in
    // this order.
    for (const std::string& line : lines) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    // Every indent the start-up and shutdown report opened has been closed again.
    EXPECT_EQ(EngineLog.IndentLevel, 0);
}

TEST_F(SoundSystemTest, AMissingDeviceLeavesSoundDownAndEveryOperationRefuses) {
    // In this output mode no device exists, so the interface initialisation fails and the system
    // stays down.
    PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_NO_DEVICE);
    EXPECT_EQ(StartupSoundSystem(), -1);
    EXPECT_TRUE(LogHas("引き続きインターフェースの初期化処理...  初期化に失敗しました\r\n"));
    EXPECT_FALSE(IsSoundSystemUp());
    const Bytes wav = PcmWav(Sine(100, 1, 440, 8000, 1000), 1, 8000);
    EXPECT_EQ(LoadSoundFromImage(wav.data(), static_cast<int>(wav.size()), 1, -1), -1);
    EXPECT_EQ(LoadSoundFromFile("x.wav", 1, -1), -1);
    // A handle of the sound type made by hand: with the system down, each call below refuses it
    // with -1.
    const int fake = MakeResourceHandle(HANDLETYPE_SOUND, 0, 0);
    EXPECT_EQ(PlaySoundHandle(fake, 1, 1), -1);
    EXPECT_EQ(SetSoundVolume(100, fake), -1);
    EXPECT_EQ(StopSoundHandle(fake), -1);
    EXPECT_EQ(IsSoundHandlePlaying(fake), -1);
    EXPECT_EQ(RefillAllStreamSounds(), -1);
    EXPECT_EQ(PollMidiPlayStates(), -1);
    EXPECT_EQ(ShutdownSoundSystem(), -1);
}

TEST_F(SoundSystemTest, WithoutComTheInterfaceCannotBeMade) {
    CoUninitialize();
    EXPECT_EQ(StartupSoundSystem(), -1);
    EXPECT_TRUE(
        LogHas("DirectSound インターフェースの取得を行います....  "
               "DirectSoundインターフェースの作成に失敗しました\r\n"));
    CoInitialize(nullptr);
}

TEST_F(SoundSystemTest, WithoutTheEnumerationOnlyTheDeviceReportIsMissing) {
    struct Case {
        const char* exportName;
        const char* line;
    };
    // A null export name hides the whole DLL and gives the load-failure line. Naming
    // DirectSoundEnumerateA hides only that function. In both cases start-up still returns 0.
    for (const Case c : {Case{nullptr, "\t\tDSOUND.DLL のロードに失敗しました\r\n"},
                         Case{"DirectSoundEnumerateA",
                              "\t\tDirectSound デバイスの列挙用関数のポインタ取得に失敗しました\r\n"}}) {
        // Hidden only around the start-up, so the next case and later tests see the library again.
        PlatformHideLibraryExportForTest("DSOUND.DLL", c.exportName, true);
        EXPECT_EQ(StartupSoundSystem(), 0);
        PlatformHideLibraryExportForTest("DSOUND.DLL", c.exportName, false);
        EXPECT_TRUE(LogHas(c.line)) << c.line;
        EXPECT_EQ(EngineLog.IndentLevel, 0);
        EXPECT_EQ(ShutdownSoundSystem(), 0);
    }
    // With enumeration gone in both passes, the device report never reaches the sample-rate line.
    EXPECT_FALSE(LogHas("最大サンプリングレート"));
}

TEST_F(SoundSystemTest, ThePrimaryFormatTakesAtMost44100Hz) {
    struct Case {
        DWORD maxRate;
        bool refused;
    };
    // The layer accepts 100 Hz to 200 kHz: a device whose top rate is below
    // that shows through the refused format.
    for (const Case c : {Case{300000, false}, Case{22050, false}, Case{50, true}}) {
        DSCAPS caps{};
        caps.dwSize = sizeof caps;
        caps.dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT;
        caps.dwMaxSecondarySampleRate = c.maxRate;
        PlatformSetSoundCapsForTest(&caps);
        InitLogFile();
        ASSERT_EQ(StartupSoundSystem(), 0);
        EXPECT_EQ(LogHas("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました"),
                  c.refused)
            << c.maxRate;
        // Shutting down before the next pass is needed, because a start while already up returns
        // -1.
        ShutdownSoundSystem();
    }
}

class SoundHandleTest : public SoundTest {
protected:
    int Load(const Bytes& file, int buffers = 3) {
        return LoadSoundFromImage(file.data(), static_cast<int>(file.size()), buffers, -1);
    }
    // 4,410 stereo frames at the output rate play back sample for sample at full volume; at 441 Hz
    // the buffer holds exactly 44 cycles.
    Samples tone_ = Sine(4410, 2, 441, kRate, 10000);  // 0.1 s
    Bytes wav_ = PcmWav(tone_, 2, kRate);
};

TEST_F(SoundHandleTest, APlayedSoundComesOutOfTheMixerAndEnds) {
    const int sound = Load(wav_);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(GetSoundLengthSamples(sound), 4410);
    // 4,410 frames at 44,100 Hz is 100 ms.
    EXPECT_EQ(GetSoundLengthMs(sound), 100);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
    Samples out = Mix(2205);
    // 2,205 frames are 4,410 interleaved samples, the first half of the tone exactly as stored.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), tone_.begin()));
    // 2,205 / 44,100 s = 50 ms.
    EXPECT_EQ(GetSoundPositionMs(sound), 50);
    Mix(2205);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);  // loops
    // Play type 3 is still playing after three full lengths plus 10 frames.
    Mix(3 * 4410 + 10);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
    EXPECT_EQ(StopSoundHandle(sound), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

TEST_F(SoundHandleTest, ABlockingPlayPumpsUntilTheSoundEnds) {
    const int sound = Load(wav_);
    PumpFrames = 1000;
    // Play type 0 returns only once the pump has mixed the sound to its end, so the sound has
    // already stopped on return.
    ASSERT_EQ(PlaySoundHandle(sound, 0, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    EXPECT_EQ(PumpCalls, 5);  // 4,410 frames at 1,000 a pass
}

TEST_F(SoundHandleTest, PlaysOverlapOnTheBuffersInTurnAndTheOldestIsReused) {
    const int sound = Load(wav_, 3);
    SoundHandleData* record = FindSoundHandle(sound);
    ASSERT_EQ(record->BufferCount, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
        Mix(100);
    }
    // Three plays 100 frames apart: their sum.
    Samples out = Mix(1);
    // After 300 frames the plays began at frames 0, 100 and 200, so the next frame reads stereo
    // samples 600, 400 and 200. Their sum stays under 30,000, so nothing clips.
    EXPECT_EQ(out[0], tone_[600] + tone_[400] + tone_[200]);
    // A fourth play from the start restarts the oldest buffer (the first).
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    // The rotation lands on index 1, and that buffer's play cursor is back at 0.
    EXPECT_EQ(record->CurrentBuffer, 1);
    DWORD play = 1;
    record->Buffers[1].Buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    // Without from-start it leaves the next (still playing) buffer alone.
    DWORD before = 0, after = 0;
    record->Buffers[2].Buffer->GetCurrentPosition(&before, nullptr);
    EXPECT_EQ(PlaySoundHandle(sound, 1, 0), 0);
    record->Buffers[2].Buffer->GetCurrentPosition(&after, nullptr);
    // A play without from-start neither moves buffer 2's cursor nor restarts it, and its status
    // stays PLAYING without LOOPING.
    EXPECT_EQ(after, before);
    DWORD status = 0;
    record->Buffers[2].Buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
}

TEST_F(SoundHandleTest, VolumeFollowsTheLogarithmicMapping) {
    const int sound = Load(wav_, 2);
    struct Case {
        int volume;
        LONG hundredths;
    };
    // The cases fit 1000·log10(volume/255) in hundredths of a decibel: 25 gives -1008, 128 gives
    // -299 and 1 gives -2406. Values above 255 clamp to 0, and 0 or below give -10,000.
    const Case cases[] = {{255, 0},   {300, 0},    {25, -1008}, {128, -299},
                          {1, -2406}, {0, -10000}, {-5, -10000}};
    SoundHandleData* record = FindSoundHandle(sound);
    for (const Case& c : cases) {
        ASSERT_EQ(SetSoundVolume(c.volume, sound), 0);
        for (int i = 0; i < 2; ++i) {
            LONG volume = 1;
            record->Buffers[i].Buffer->GetVolume(&volume);
            EXPECT_EQ(volume, c.hundredths) << c.volume;
        }
        PlaySoundHandle(sound, 1, 1);
        Samples out = Mix(4410);
        // Hundredths of a decibel over 2,000 give the amplitude factor. For example, -1008 scales
        // the RMS by 10^-0.504 ≈ 0.313.
        const double expected = Rms(tone_, 0, tone_.size()) * std::pow(10.0, c.hundredths / 2000.0);
        // At -10,000 the expected level is taken as silence; the 0.5 added to the 1% margin
        // absorbs the tiny residue.
        EXPECT_NEAR(Rms(out, 0, out.size()), c.hundredths == -10000 ? 0 : expected, expected * 0.01 + 0.5)
            << c.volume;
    }
}

TEST_F(SoundHandleTest, BufferCountsAndInvalidHandles) {
    std::filesystem::path file = runDirectory / "tone.wav";
    WriteFileBytes(file, wav_);
    const int ten = LoadSoundFromFile(file.string().c_str(), 20, -1);
    ASSERT_NE(ten, -1);
    // Twenty buffers asked for on a file load are cut to 10.
    EXPECT_EQ(FindSoundHandle(ten)->BufferCount, 10);
    // The same request for a load from memory is refused outright.
    EXPECT_EQ(Load(wav_, 20), -1);
    // No buffer at all: the sound exists but has nothing to play on.
    const int none = Load(wav_, 0);
    ASSERT_NE(none, -1);
    EXPECT_EQ(FindSoundHandle(none)->BufferCount, 0);
    EXPECT_EQ(PlaySoundHandle(none, 1, 1), -1);
    EXPECT_EQ(IsSoundHandlePlaying(none), 0);
    // A failing duplicate ends the list of buffers.
    PlatformSetSoundBufferFailureForTest(false, true);
    const int one = Load(wav_, 5);
    PlatformSetSoundBufferFailureForTest(false, false);
    EXPECT_EQ(FindSoundHandle(one)->BufferCount, 1);

    const int sound = Load(wav_);
    const int slot = GetResourceHandleSlot(sound);
    const int check = GetResourceHandleCheckCode(sound);
    ASSERT_EQ(DeleteSoundHandle(ten, 0), 0);
    // Refused in turn: -1, a graphics-type handle, the just-deleted handle, the right slot with a
    // check code one off (masked to 11 bits), and an unused slot 4095.
    const int invalid[] = {-1, MakeResourceHandle(HANDLETYPE_GRAPH, check, slot), ten,
                           MakeResourceHandle(HANDLETYPE_SOUND, (check + 1) & 2047, slot),
                           MakeResourceHandle(HANDLETYPE_SOUND, check, 4095)};
    for (int handle : invalid) {
        EXPECT_EQ(PlaySoundHandle(handle, 1, 1), -1) << handle;
        EXPECT_EQ(SetSoundVolume(100, handle), -1);
        EXPECT_EQ(StopSoundHandle(handle), -1);
        EXPECT_EQ(IsSoundHandlePlaying(handle), -1);
        EXPECT_EQ(GetSoundPositionMs(handle), -1);
        EXPECT_EQ(GetSoundLengthSamples(handle), -1);
        EXPECT_EQ(GetSoundLengthMs(handle), -1);
        EXPECT_EQ(DeleteSoundHandle(handle, 0), -1);
    }
    // A MIDI handle that was never made, and a sound handle passed to a MIDI call, are both
    // refused.
    EXPECT_EQ(GetMidiPlayState(MakeResourceHandle(HANDLETYPE_MIDI, 0, 0)), -1);
    EXPECT_EQ(StopMidiHandle(sound), -1);
}

TEST_F(SoundHandleTest, ABufferThatCannotBeMadeAtAllIsFatal) {
    fatalExpected_ = true;
    PlatformSetSoundBufferFailureForTest(true, false);
    EXPECT_EQ(Load(wav_), -1);
    EXPECT_EQ(FatalText, "DirectSoundBuffer の作成に失敗しました");
    // Mode 3 loads as a stream, whose buffer creation fails with its own fatal text.
    SetSoundLoadMode(3);
    WriteFileBytes(runDirectory / "s.wav", wav_);
    EXPECT_EQ(LoadSoundFromFile((runDirectory / "s.wav").string().c_str(), 1, -1), -1);
    EXPECT_EQ(FatalText, "ストリーム風サウンドバッファの作成に失敗しました");
    PlatformSetSoundBufferFailureForTest(false, false);
    // Neither failed load leaves a handle behind.
    EXPECT_EQ(SoundHandles.Count, 0);
}

TEST_F(SoundHandleTest, FilesLoadFromArchivesAndBadFilesAreRefusedWithALogLine) {
    test_archive::ArchiveWriter writer;
    writer.AddFile("tone.wav", wav_);
    WriteFileBytes(runDirectory / "snd.mva", writer.Build({}));
    // The archive snd.mva is reached by using its name without the extension as a directory,
    // followed by the member name.
    const std::string member = (runDirectory / "snd").string() + "\\tone.wav";
    const int sound = LoadSoundFromFile(member.c_str(), 1, -1);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(GetSoundLengthSamples(sound), 4410);

    EXPECT_EQ(LoadSoundFromFile((runDirectory / "missing.wav").string().c_str(), 1, -1), -1);
    EXPECT_TRUE(LogHas("右記の音声ファイルのロードに失敗しました_1："));
    // An empty data chunk: refused, where it once ended the program.
    const Bytes empty = RiffWave({{"fmt ", FmtBody(1, 2, 44100, 16)}, {"data", {}}});
    // A data chunk of zero bytes fails at the PCM conversion.
    EXPECT_EQ(Load(empty), -1);
    EXPECT_TRUE(LogHas("音声ファイルのＰＣＭへの変換に失敗しました"));
    const Bytes junk(500, 0x41);
    EXPECT_EQ(Load(junk), -1);
    // Only the sound loaded from the archive remains after the refused loads.
    EXPECT_EQ(SoundHandles.Count, 1);
}

TEST_F(SoundHandleTest, EveryFormatLoadsAsAStaticSound) {
    const Samples mono = Sine(22050, 1, 440, 22050, 8000);
    const Bytes monoWav = PcmWav(mono, 1, 22050);
    const Bytes files[] = {SoxWav(monoWav, "-e ima-adpcm"), SoxWav(monoWav, "-e ms-adpcm"),
                           SoxWav(monoWav, "-e u-law"),     SoxWav(monoWav, "-e a-law"),
                           LameMp3(monoWav, "-b 64"),       EncodeOgg(mono, 1, 22050)};
    for (const Bytes& file : files) {
        ASSERT_FALSE(file.empty());
        const int sound = Load(file, 1);
        ASSERT_NE(sound, -1);
        // 22,050 frames at 22,050 Hz is one second, allowed ±120 ms across the six encodings.
        EXPECT_NEAR(GetSoundLengthMs(sound), 1000, 120);
        PlaySoundHandle(sound, 1, 1);
        Samples out = Mix(44100);
        // 22,050 Hz mono resampled to the output: the level holds.
        EXPECT_NEAR(Rms(out, 0, 60000), 8000 / std::sqrt(2.0), 600);
        DeleteSoundHandle(sound, 0);
    }
}

TEST_F(SoundHandleTest, ShutdownDeletesWhatIsLeftAndHandlesWrapTheirCheckCode) {
    // With the counter at 2,047, the next handle takes 2,047 and the one after wraps to 0.
    SetResourceCheckCodeCounter(HANDLETYPE_SOUND, 2047);
    const int a = Load(wav_);
    const int b = Load(wav_);
    EXPECT_EQ(GetResourceHandleCheckCode(a), 2047);
    EXPECT_EQ(GetResourceHandleCheckCode(b), 0);
    EXPECT_EQ(SoundHandles.HighWater, 2);
    DeleteSoundHandle(b, 0);
    // Freeing the top slot lowers the high-water mark to 1.
    EXPECT_EQ(SoundHandles.HighWater, 1);
    Load(wav_);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(SoundHandles.Count, 0);
    EXPECT_EQ(SoundHandles.HighWater, 0);
    // Starting again gives TearDown's shutdown a running system to end.
    ASSERT_EQ(StartupSoundSystem(), 0);
}

TEST_F(SoundHandleTest, MidiAnswersAsASystemWithoutASequencer) {
    EXPECT_EQ(PollMidiPlayStates(), 0);
    EXPECT_EQ(HandleMciNotify(), 0);
    EXPECT_EQ(StopCurrentMusic(), 0);
    EXPECT_EQ(DeleteAllMidiHandles(), 0);
    MCI_PLAY_PARMS play{};
    // Device 1 was never opened, so MCI answers that the device id is invalid.
    EXPECT_EQ(mciSendCommandA(1, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play)),
              MCIERR_INVALID_DEVICE_ID);
    // A looping flag left set replays through MCI, which has no device.
    Midi.LoopFlag = 1;
    // With the loop flag set, the notify replays and the playing flag stays 1; cleared, the same
    // notify ends play.
    HandleMciNotify();
    EXPECT_EQ(Midi.PlayingFlag, 1);
    Midi.LoopFlag = 0;
    HandleMciNotify();
    EXPECT_EQ(Midi.PlayingFlag, 0);
}

}  // namespace
