// Sounds whose decoded size a sound buffer cannot hold: a static sound is
// refused with -1 and a log line before it is decoded, never with the fatal
// exit; the same files load as stream sounds, which decode only as they play.
#include <gtest/gtest.h>

#include <string>

#include "sound/sound_converter.h"
#include "sound/sound_fixture.h"
#include "sound/sound_test_util.h"
#include "support/fuzz_corpus.h"

using namespace sound_test;

namespace {

class DecodeLimitTest : public SoundTest {
protected:
    void TearDown() override {
        SoundDecodeLimit = DEFAULT_SOUND_DECODE_LIMIT;
        SetSoundLoadMode(0);
        SoundTest::TearDown();
    }
    int Load(const Bytes& file) {
        return LoadSoundFromImage(file.data(), static_cast<int>(file.size()), 3, -1);
    }
    // The refusal's log line, with the stated size when it is given.
    static std::string Refusal(long long stated, std::uint32_t limit) {
        const std::string tail =
            " バイトはサウンドバッファの上限の " + std::to_string(limit) + " バイトを超えています";
        return stated < 0 ? tail : "音声ファイルの展開後の大きさ " + std::to_string(stated) + tail;
    }
};

constexpr std::uint32_t kSmallLimit = 64 << 10;
constexpr long long kJunkFrameOutput = 576 * 4;  // one 24-byte frame's stereo 16-bit PCM

// An 18-byte fmt body (cbSize 0): unlike a 16-byte one, whose bits per sample
// are worked out from the block align, it keeps every field as given.
Bytes FmtExBody(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned blockAlign) {
    Bytes body = FmtBody(tag, channels, rate, bits, blockAlign);
    Put16(body, 0);
    return body;
}

TEST_F(DecodeLimitTest, SoundsStatingMoreThanABufferHoldsAreRefusedBeforeDecoding) {
    struct Case {
        const char* what;
        Bytes file;
        std::uint32_t limit;
        long long stated;  // -1: not checked (an outside encoder's block layout)
    };
    const Samples second = Sine(44100, 1, 440, 44100, 9000);  // 88,200 bytes of PCM
    const Bytes wav = PcmWav(second, 1, 44100);
    // Two seconds: the stated length is on a page of its own.
    const Bytes stereoOgg = EncodeOgg(Sine(88200, 2, 440, 44100, 9000), 2, 44100);
    const Case cases[] = {
        // At the real limit: small hostile files.
        {"3 MB of MPEG-2 frames with junk payloads", JunkMpeg2Frames(3 << 20), DEFAULT_SOUND_DECODE_LIMIT,
         ((3 << 20) / 24) * kJunkFrameOutput},
        {"20 MB of the same", JunkMpeg2Frames(20 << 20), DEFAULT_SOUND_DECODE_LIMIT,
         ((20 << 20) / 24) * kJunkFrameOutput},
        {"an Ogg file stating 100 million frames", WithStatedOggLength(stereoOgg, 100000000),
         DEFAULT_SOUND_DECODE_LIMIT, 400000000},
        // Every converter against a lowered limit.
        {"PCM", wav, kSmallLimit, 88200},
        {"IMA ADPCM", SoxWav(wav, "-e ima-adpcm"), kSmallLimit, -1},
        {"Microsoft ADPCM", SoxWav(wav, "-e ms-adpcm"), kSmallLimit, -1},
        {"mu-law", SoxWav(wav, "-e u-law"), kSmallLimit, -1},
        {"A-law", SoxWav(wav, "-e a-law"), kSmallLimit, -1},
        {"MP3", LameMp3(wav, "-b 64"), kSmallLimit, -1},
        {"Ogg Vorbis", EncodeOgg(second, 1, 44100), kSmallLimit, 88200},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.file.size(), 44u) << c.what;
        SoundDecodeLimit = c.limit;
        const std::size_t logged = ReadLog().size();
        EXPECT_EQ(Load(c.file), -1) << c.what;
        const std::string log = ReadLog().substr(logged);
        const std::size_t refusal = log.find(Refusal(c.stated, c.limit));
        EXPECT_NE(refusal, std::string::npos) << c.what;
        EXPECT_NE(log.find("音声ファイルを格納するメモリ領域の確保に失敗しました", refusal),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(FatalText, "") << c.what;
        EXPECT_EQ(SoundHandles.Count, 0) << c.what;
    }
    // The lowered limit is exact: a sound of that size loads, a frame more
    // does not.
    SoundDecodeLimit = kSmallLimit;
    const int fits = Load(PcmWav(Sine(kSmallLimit / 4, 2, 440, 44100, 9000), 2, 44100));
    EXPECT_NE(fits, -1);
    EXPECT_EQ(GetSoundLengthSamples(fits), static_cast<int>(kSmallLimit / 4));
    EXPECT_EQ(Load(PcmWav(Sine(kSmallLimit / 4 + 1, 2, 440, 44100, 9000), 2, 44100)), -1);
    EXPECT_TRUE(LogHas(Refusal(kSmallLimit + 4, kSmallLimit)));
    // A setting above what a buffer holds counts as that.
    SoundDecodeLimit = 0xFFFFFFFFu;
    EXPECT_EQ(Load(JunkMpeg2Frames(3 << 20)), -1);
    EXPECT_TRUE(LogHas(Refusal(((3 << 20) / 24) * kJunkFrameOutput, DSBSIZE_MAX)));
}

TEST_F(DecodeLimitTest, SoundsShorterThanTheSmallestBufferAreRefusedNotFatal) {
    struct Case {
        const char* what;
        Bytes file;
        int samples;  // -1: refused
    };
    const Case cases[] = {
        {"three 8-bit samples", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", {1, 2, 3}}}), -1},
        {"one 16-bit sample", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", {1, 2}}}), -1},
        {"four 8-bit samples", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", {1, 2, 3, 4}}}), 4},
        {"one 16-bit stereo frame", RiffWave({{"fmt ", FmtBody(1, 2, 8000, 16)}, {"data", {1, 2, 3, 4}}}), 1},
    };
    for (const Case& c : cases) {
        const std::size_t logged = ReadLog().size();
        const int sound = Load(c.file);
        if (c.samples < 0) {
            EXPECT_EQ(sound, -1) << c.what;
            EXPECT_NE(ReadLog().find("音声ファイルのＰＣＭへの変換に失敗しました", logged), std::string::npos)
                << c.what;
        } else {
            EXPECT_EQ(GetSoundLengthSamples(sound), c.samples) << c.what;
            DeleteSoundHandle(sound, 0);
        }
        EXPECT_EQ(FatalText, "") << c.what;
        EXPECT_EQ(SoundHandles.Count, 0) << c.what;
    }
}

// Header fields whose products pass what an int holds (found by fuzzing):
// refused like any other file that is no sound, with the same log line.
TEST_F(DecodeLimitTest, HeadersWhoseFieldProductsOverflowAreRefusedNotFatal) {
    struct Case {
        const char* what;
        const char* fuzzTarget;  // whose kept corpus holds the file, and its name there
        const char* corpusName;
        Bytes file;
    };
    const Case cases[] = {
        // 65407 x 65023 in an int, in the check whether the block align is
        // the one the channels and bits give.
        {"PCM of 65407 channels of 65023 bits", "sound_wav", "pcm_65407_channels_65023_bits",
         RiffWave({{"fmt ", FmtExBody(1, 65407, 8000, 65023, 4)}, {"data", {1, 2, 3, 4}}})},
        // The stated length (the last page's granule position) times the
        // frame's four bytes in a long long. The length is read from a last
        // page other than the first of the sound, so the file has two.
        {"an Ogg file stating 2^62 frames", "sound_ogg", "stereo_stating_2_to_the_62_frames",
         WithStatedOggLength(EncodeOgg(Sine(44100, 2, 440, 8000, 9000), 2, 8000), std::int64_t{1} << 62)},
    };
    for (const Case& c : cases) {
        fuzz_corpus::Keep(c.fuzzTarget, c.corpusName, c.file);
        const std::size_t logged = ReadLog().size();
        EXPECT_EQ(Load(c.file), -1) << c.what;
        EXPECT_NE(ReadLog().find("音声ファイルのＰＣＭへの変換に失敗しました", logged), std::string::npos)
            << c.what;
        EXPECT_EQ(FatalText, "") << c.what;
        EXPECT_EQ(SoundHandles.Count, 0) << c.what;
    }
}

TEST_F(DecodeLimitTest, TheSameFilesLoadAsStreamSoundsThatDecodeOnlyAsTheyPlay) {
    struct Case {
        const char* what;
        int mode;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"3 MB held in memory", 2, 3 << 20},
        {"3 MB streamed from the file", 3, 3 << 20},
    };
    for (const Case& c : cases) {
        const Bytes file = JunkMpeg2Frames(c.bytes);
        SetSoundLoadMode(c.mode);
        int sound = -1;
        if (c.mode == 3) {
            WriteFileBytes(runDirectory / "junk.mp3", file);
            sound = LoadSoundFromFile((runDirectory / "junk.mp3").string().c_str(), 1, -1);
        } else {
            sound = Load(file);
        }
        ASSERT_NE(sound, -1) << c.what;
        EXPECT_EQ(GetSoundLengthSamples(sound), static_cast<int>(c.bytes / 24 * 576)) << c.what;
        // Priming wrote four seconds; a play decodes as the pump tops the
        // buffer up.
        EXPECT_EQ(FindSoundHandle(sound)->Stream.PositionInEntry, 4 * 24000 * 4) << c.what;
        ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0) << c.what;
        for (int pass = 0; pass < 20; ++pass) TestPump();
        EXPECT_EQ(IsSoundHandlePlaying(sound), 1) << c.what;
        EXPECT_LE(FindSoundHandle(sound)->Stream.PositionInEntry, 8 * 24000 * 4) << c.what;
        EXPECT_EQ(DeleteSoundHandle(sound, 0), 0) << c.what;
        EXPECT_EQ(FatalText, "") << c.what;
    }
}

}  // namespace
