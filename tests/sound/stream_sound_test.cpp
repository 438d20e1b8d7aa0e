// Stream sounds on the test mixer: the six-second buffer, priming, refills
// from the pump, entries, loops, stop and resume, the cursor overtaking the
// written data, and buffers shared with a host sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "sound/sound_fixture.h"
#include "sound/sound_test_util.h"
#include "sound/stream_sound.h"
#include "system/services/memory.h"

using namespace sound_test;

namespace {

class StreamSoundTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // Mode 3 makes every load in this fixture a stream sound; SoundTest::SetUp has already
        // started the system.
        SetSoundLoadMode(3);
    }
    // Stereo 44,100 Hz, so the mixer's output is the data itself.
    static Samples Tone(double seconds, double hertz = 441) {
        Samples s = Sine(static_cast<int>(seconds * kRate), 2, hertz, kRate, 9000);
        // The right channel becomes -left/2 plus i % 7, so the channels differ and a swap shows.
        // For example, index 1 holds 0 on the left and 1 on the right.
        for (std::size_t i = 1; i < s.size(); i += 2) s[i] = static_cast<std::int16_t>(-s[i] / 2 + i % 7);
        return s;
    }
    int LoadFile(const Bytes& file, int host = -1, const char* name = "stream.wav") {
        const std::filesystem::path path = runDirectory / name;
        WriteFileBytes(path, file);
        // Loads with a single buffer; a host other than -1 shares that sound's buffer.
        return LoadSoundFromFile(path.string().c_str(), 1, host);
    }
    // Mixes `seconds` in pump-sized passes, refilling after each.
    static Samples Run(double seconds, int pass = 4410) {
        Samples out;
        // Passes of 4,410 frames (0.1 s), with a refill after each as the pump does; the last pass
        // is cut to what is left.
        for (int left = static_cast<int>(seconds * kRate); left > 0; left -= pass) {
            Samples part = Mix(std::min(pass, left));
            out.insert(out.end(), part.begin(), part.end());
            RefillAllStreamSounds();
        }
        return out;
    }
    static bool Silent(const Samples& s, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < s.size(); ++i)
            if (s[i] != 0) return false;
        return true;
    }
    // Bytes per second: 44,100 frames × 2 channels × 2 bytes = 176,400.
    static constexpr int kAvg = kRate * 4;
};

TEST_F(StreamSoundTest, PrimingFillsFourSecondsOfTheSixSecondBuffer) {
    Samples tone = Tone(10);
    const int sound = LoadFile(PcmWav(tone, 2, kRate));
    ASSERT_NE(sound, -1);
    SoundHandleData* record = FindSoundHandle(sound);
    EXPECT_EQ(record->Kind, SOUND_KIND_STREAM);
    // 6 × 176,400 = 1,058,400 bytes, of which priming writes the first 705,600.
    EXPECT_EQ(record->Stream.BufferBytes, 6 * kAvg);
    EXPECT_EQ(record->Stream.WriteCursor, 4 * kAvg);
    EXPECT_EQ(record->Stream.Primed, 1);
    EXPECT_EQ(GetSoundLengthSamples(sound), 10 * kRate);
    StreamLockRegions regions;
    ASSERT_EQ(LockSoundBufferObject(&record->Buffers[0], 0, 4 * kAvg, &regions), 0);
    EXPECT_EQ(std::memcmp(regions.Part[0], tone.data(), 4 * kAvg), 0);
    UnlockSoundBufferObject(&record->Buffers[0], &regions);
}

TEST_F(StreamSoundTest, APlayThroughGivesTheWholeSoundThenSilenceAndStops) {
    Samples tone = Tone(10);
    const int sound = LoadFile(PcmWav(tone, 2, kRate));
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    Samples out = Run(5);
    EXPECT_NEAR(GetSoundPositionMs(sound), 5000, 1);
    // Eleven seconds in all, one past the 10 s sound, so the tail must be silent.
    Samples rest = Run(6);
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_GE(out.size(), tone.size());
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), out.begin()));
    EXPECT_TRUE(Silent(out, tone.size(), out.size()));
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    // At the end the position stops at the length instead of running on.
    EXPECT_EQ(GetSoundPositionMs(sound), GetSoundLengthMs(sound));
}

TEST_F(StreamSoundTest, ASoundShorterThanThePrimingEndsThere) {
    Samples tone = Tone(1.5);
    const int sound = LoadFile(PcmWav(tone, 2, kRate));
    SoundHandleData* record = FindSoundHandle(sound);
    // 1.5 s is under the four primed seconds, so the end is known at load time.
    EXPECT_EQ(record->Stream.EndReached, 1);
    // The end in bytes: 132,300 interleaved samples × 2 = 264,600.
    EXPECT_EQ(record->Stream.EndPosition, static_cast<int>(tone.size() * 2));
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    Samples out = Run(2);
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), out.begin()));
    EXPECT_TRUE(Silent(out, tone.size(), out.size()));
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

TEST_F(StreamSoundTest, LoopingWrapsSampleForSampleAndThePositionFallsBackAtTheLoopPoint) {
    Samples tone = Tone(2.5, 300);
    const int sound = LoadFile(PcmWav(tone, 2, kRate));
    ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
    Samples out = Run(2.4);
    EXPECT_NEAR(GetSoundPositionMs(sound), 2400, 1);
    Samples more = Run(8);
    out.insert(out.end(), more.begin(), more.end());
    // Over 10.4 s, four wraps of the 2.5 s tone must join with no gap or repeat.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], tone[i % tone.size()]) << i;
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
    StopSoundHandle(sound);

    // A loop longer than the data written ahead: the position falls back when
    // the play cursor reaches the loop point, not when the loop is written.
    Samples longer = Tone(5, 300);
    const int looped = LoadFile(PcmWav(longer, 2, kRate), -1, "long.wav");
    ASSERT_EQ(PlaySoundHandle(looped, 3, 1), 0);
    Run(4.9);
    EXPECT_TRUE(FindSoundHandle(looped)->Stream.LoopJumpPending);
    EXPECT_NEAR(GetSoundPositionMs(looped), 4900, 1);
    Run(0.4);
    // 4.9 s plus 0.4 s is 5.3 s, which is 300 ms into the second pass.
    EXPECT_NEAR(GetSoundPositionMs(looped), 300, 1);
}

TEST_F(StreamSoundTest, EntriesPlayInTurnAndAFourthIsRefused) {
    // Mode 2 is set before LoadSoundFromImage, and the three-entry limit below belongs to the
    // stream that load makes.
    SetSoundLoadMode(2);
    Samples a = Tone(5, 300), b = Tone(1, 500), c = Tone(0.5, 700);
    const Bytes fileA = PcmWav(a, 2, kRate), fileB = PcmWav(b, 2, kRate), fileC = PcmWav(c, 2, kRate);
    const int sound = LoadSoundFromImage(fileA.data(), static_cast<int>(fileA.size()), 1, -1);
    ASSERT_NE(sound, -1);
    ASSERT_EQ(AddStreamSoundImage(fileB.data(), static_cast<int>(fileB.size()), 0, sound, 2, -1), 0);
    ASSERT_EQ(AddStreamSoundImage(fileC.data(), static_cast<int>(fileC.size()), 0, sound, 2, -1), 0);
    // A third added file is a fourth entry, which is more than the control area holds.
    EXPECT_EQ(AddStreamSoundImage(fileC.data(), static_cast<int>(fileC.size()), 0, sound, 2, -1), -1);
    EXPECT_TRUE(LogHas("ストリーム風サウンドの制御データ領域がいっぱいです\r\n"));
    // The length sums all three entries in frames: samples / 2 for stereo.
    EXPECT_EQ(GetSoundLengthSamples(sound), static_cast<int>((a.size() + b.size() + c.size()) / 2));
    const Samples mono = Sine(1000, 1, 400, kRate, 1000);
    const Bytes other = PcmWav(mono, 1, kRate);
    EXPECT_EQ(FindSoundHandle(sound)->Stream.EntryCount, 3);

    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    Samples out = Run(7);
    Samples expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    EXPECT_TRUE(Silent(out, expected.size(), out.size()));

    const int second = LoadSoundFromImage(fileA.data(), static_cast<int>(fileA.size()), 1, -1);
    // The mono file's format differs from the stereo entries, so it is refused.
    EXPECT_EQ(AddStreamSoundImage(other.data(), static_cast<int>(other.size()), 0, second, 2, -1), -1);
    EXPECT_TRUE(LogHas("フォーマットの違う音声データは同時に使うことは出来ません"));
    PlaySoundHandle(second, 1, 1);
    // Entries cannot be added while the stream plays.
    EXPECT_EQ(AddStreamSoundImage(fileB.data(), static_cast<int>(fileB.size()), 0, second, 2, -1), -1);
    EXPECT_TRUE(LogHas("既に再生中のストリームサウンドデータにデータを追加しようとしました\r\n"));
}

TEST_F(StreamSoundTest, AStopResumesWhereItStoppedUnlessPlayedFromTheStart) {
    Samples tone = Tone(8);
    const int sound = LoadFile(PcmWav(tone, 2, kRate));
    PlaySoundHandle(sound, 1, 1);
    Run(1);
    EXPECT_EQ(StopSoundHandle(sound), 0);
    Run(0.5);  // stopped: nothing moves
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
    PlaySoundHandle(sound, 1, 0);
    Samples out = Run(0.5);
    // One second played, so resuming starts 2 × 44,100 samples into the tone.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), tone.begin() + 2 * kRate));
    EXPECT_EQ(PlaySoundHandle(sound, 1, 0), 0);  // playing: left alone
    StopSoundHandle(sound);
    // From-start discards the stop point and plays from the beginning.
    PlaySoundHandle(sound, 1, 1);
    out = Run(0.5);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), tone.begin()));
}

TEST_F(StreamSoundTest, AnOvertakenCursorWaitsUntilItIsBackBeforeTheWriteCursor) {
    Samples tone = Tone(20);
    const int sound = LoadFile(PcmWav(tone, 2, kRate));
    SoundHandleData* record = FindSoundHandle(sound);
    PlaySoundHandle(sound, 1, 1);
    // Five seconds with no refill: the play cursor passes the 4 s write cursor by one second.
    Mix(5 * kRate);  // no refills: the cursor runs a second past the data
    RefillAllStreamSounds();
    // While the cursor is past the data, the refill writes nothing.
    EXPECT_EQ(record->Stream.WriteCursor, 4 * kAvg);
    Mix(kRate * 3 / 2);  // the cursor wraps to 0.5 s, 3.5 s before the write cursor
    RefillAllStreamSounds();
    // Once the cursor is back before the write cursor, refills write ahead again.
    EXPECT_GT(record->Stream.WriteCursor, 4 * kAvg);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
}

TEST_F(StreamSoundTest, EntriesWithoutAnyDataEndInsteadOfSpinning) {
    const Bytes empty = RiffWave({{"fmt ", FmtBody(1, 2, kRate, 16)}, {"data", {}}});
    const int sound = LoadFile(empty);
    ASSERT_NE(sound, -1);
    // A looping play of zero bytes must stop rather than wrap forever.
    ASSERT_EQ(PlaySoundHandle(sound, 3, 1), 0);
    Samples out = Run(1);
    EXPECT_TRUE(Silent(out, 0, out.size()));
    EXPECT_EQ(IsSoundHandlePlaying(sound), 0);
}

TEST_F(StreamSoundTest, CompressedStreamsPlayAsTheirWholeDecode) {
    Samples source = Tone(5);
    const Bytes files[] = {EncodeOgg(source, 2, kRate), LameMp3(PcmWav(source, 2, kRate), "-b 160")};
    for (const Bytes& file : files) {
        ASSERT_FALSE(file.empty());
        SetSoundLoadMode(0);
        const int whole = LoadSoundFromImage(file.data(), static_cast<int>(file.size()), 1, -1);
        ASSERT_NE(whole, -1);
        SoundHandleData* wholeRecord = FindSoundHandle(whole);
        // Mode 0 decodes the whole file into PcmData, which serves as the reference the stream
        // must reproduce.
        const Samples expected =
            ToSamples(Bytes(static_cast<std::uint8_t*>(wholeRecord->PcmData),
                            static_cast<std::uint8_t*>(wholeRecord->PcmData) + wholeRecord->PcmSize));
        DeleteSoundHandle(whole, 0);
        SetSoundLoadMode(3);
        const int sound = LoadFile(file);
        ASSERT_NE(sound, -1);
        PlaySoundHandle(sound, 1, 1);
        // Six seconds cover the five-second decode plus a silent tail.
        Samples out = Run(6);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
        EXPECT_TRUE(Silent(out, expected.size(), out.size()));
        DeleteSoundHandle(sound, 0);
    }
}

TEST_F(StreamSoundTest, ASoundWithAHostSharesItsBufferAndTakesItOver) {
    Samples a = Tone(8, 300), b = Tone(8, 600);
    const int host = LoadFile(PcmWav(a, 2, kRate), -1, "a.wav");
    const int guest = LoadFile(PcmWav(b, 2, kRate), host, "b.wav");
    ASSERT_NE(guest, -1);
    SoundHandleData* guestRecord = FindSoundHandle(guest);
    EXPECT_EQ(guestRecord->Stream.Host, host);
    // The guest has no buffer of its own; it uses the host's, whose user count shows it.
    EXPECT_EQ(guestRecord->Buffers[0].Valid, 0);
    EXPECT_EQ(FindSoundHandle(host)->Stream.Users, 1);
    PlaySoundHandle(host, 1, 1);
    Run(0.5);
    PlaySoundHandle(guest, 1, 1);  // the host is stopped, its buffer taken
    EXPECT_EQ(IsSoundHandlePlaying(host), 0);
    EXPECT_EQ(IsSoundHandlePlaying(guest), 1);
    Samples out = Run(1);
    // The guest plays from its own start, not from the host's position.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.begin()));
    // The host stays while its guest uses the buffer; the guest's deletion
    // then takes the host with it.
    EXPECT_EQ(DeleteSoundHandle(host, 0), 0);
    // Deleting the host while a guest uses its buffer leaves its record in place.
    EXPECT_NE(FindSoundHandle(host), nullptr);
    EXPECT_EQ(DeleteSoundHandle(guest, 0), 0);
    EXPECT_EQ(FindSoundHandle(host), nullptr);
    EXPECT_EQ(SoundHandles.Count, 0);
}

}  // namespace
