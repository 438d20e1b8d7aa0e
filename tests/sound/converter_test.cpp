// The sound converter on files made here and by outside encoders: each
// format's PCM equals an independent decode (sox for IMA ADPCM and G.711,
// FFmpeg for Microsoft ADPCM, libmpg123 for MP3, vorbisfile for Ogg), and
// damaged files are refused or cut short, never read out of bounds.
#include <gtest/gtest.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "sound/ffmpeg_reference.h"
#include "sound/sound_converter.h"
#include "sound/sound_test_util.h"
#include "system/services/memory.h"

using namespace sound_test;

namespace {

// A converter over bytes kept alive by the test.
struct Converted {
    explicit Converted(const Bytes& bytes) : data(bytes) {
        memory = OpenMemStream(data.data(), static_cast<int>(data.size()));
        const StreamAccess access = {*GetMemoryStreamFunctions(), memory};
        opened = OpenSoundConverter(&access, &converter) == 0;
    }
    ~Converted() {
        if (opened) CloseSoundConverter(&converter);
        CloseMemStream(memory);
    }
    Bytes Whole() {
        WAVEFORMATEX format;
        void* pcm = nullptr;
        int size = 0;
        if (DecodeWholeSound(&converter, &format, &pcm, &size) != 0) return {};
        Bytes out(static_cast<const std::uint8_t*>(pcm), static_cast<const std::uint8_t*>(pcm) + size);
        TrackedFree(pcm);
        return out;
    }
    Bytes Read(int bytes) {
        Bytes out(static_cast<std::size_t>(bytes));
        const int got = ReadSoundConverter(&converter, out.data(), bytes);
        out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return out;
    }
    Bytes data;
    MemoryStream* memory;
    SoundConverter converter{};
    bool opened = false;
};

Samples Pattern(int frames, int channels) {
    Samples s = Sine(frames, channels, 523.25, 44100, 12000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(s[i] + (i * 7919 % 601) - 300);
    return s;
}

// Test names from the cases' descriptions.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

Samples ReferenceVorbis(const Bytes& ogg) {
    OggVorbis_File file;
    FILE* in = fmemopen(const_cast<std::uint8_t*>(ogg.data()), ogg.size(), "rb");
    EXPECT_EQ(ov_open(in, &file, nullptr, 0), 0);
    Bytes pcm(4096);
    Bytes all;
    int section;
    long got;
    while ((got = ov_read(&file, reinterpret_cast<char*>(pcm.data()), 4096, 0, 2, 1, &section)) > 0)
        all.insert(all.end(), pcm.begin(), pcm.begin() + got);
    ov_clear(&file);
    return ToSamples(all);
}

Samples ReferenceMpeg(const Bytes& mp3) {
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(h);
    mpg123_feed(h, mp3.data(), mp3.size());
    Bytes all, chunk(1 << 16);
    for (;;) {
        std::size_t done = 0;
        const int r = mpg123_read(h, chunk.data(), chunk.size(), &done);
        all.insert(all.end(), chunk.begin(), chunk.begin() + done);
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(h);
    return ToSamples(all);
}

TEST(SoundConverterTest, PcmWaveFilesPassThrough) {
    struct Case {
        const char* what;
        Bytes file;
        Bytes data;
        int channels;
        int bits;
    };
    Samples stereo = Pattern(3000, 2);
    Bytes eight(1001);
    for (std::size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes list = {'I', 'N', 'F', 'O', 'x'};
    const Case cases[] = {
        {"16-bit stereo", PcmWav(stereo, 2, 44100), ToBytes(stereo), 2, 16},
        {"8-bit mono, odd data", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", eight}}), eight, 1, 8},
        {"a LIST chunk between",
         RiffWave({{"fmt ", FmtBody(1, 2, 44100, 16)}, {"LIST", list}, {"data", ToBytes(stereo)}}),
         ToBytes(stereo), 2, 16},
        // 12 bits stated in a 16-byte chunk: the block align decides.
        {"12-bit fmt", RiffWave({{"fmt ", FmtBody(1, 2, 22050, 12, 4)}, {"data", ToBytes(stereo)}}),
         ToBytes(stereo), 2, 16},
    };
    for (const Case& c : cases) {
        Converted conv(c.file);
        ASSERT_TRUE(conv.opened) << c.what;
        EXPECT_EQ(conv.converter.Kind, SOUND_CONVERTER_PCM) << c.what;
        EXPECT_EQ(conv.converter.OutputFormat.nChannels, c.channels) << c.what;
        EXPECT_EQ(conv.converter.OutputFormat.wBitsPerSample, c.bits) << c.what;
        EXPECT_EQ(conv.converter.OutputFormat.nAvgBytesPerSec,
                  conv.converter.OutputFormat.nSamplesPerSec * conv.converter.OutputFormat.nBlockAlign);
        EXPECT_EQ(GetSoundConverterOutputSize(&conv.converter), static_cast<int>(c.data.size())) << c.what;
        EXPECT_EQ(conv.Whole(), c.data) << c.what;
    }
}

TEST(SoundConverterTest, DamagedWaveFilesAreRefusedOrCutShort) {
    const Bytes data(4000, 0x10);  // no 0xFF byte: nothing passes for MP3
    Bytes noChannels = FmtBody(1, 0, 44100, 16, 4);
    Bytes badExtra = FmtBody(WAVE_FORMAT_IMA_ADPCM, 1, 44100, 4, 256);
    Put16(badExtra, 40);  // cbSize 40 in an 18-byte chunk
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case refused[] = {
        {"a chunk before fmt",
         RiffWave({{"LIST", {'a', 'b'}}, {"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", data}})},
        {"zero channels", RiffWave({{"fmt ", noChannels}, {"data", data}})},
        {"zero rate", RiffWave({{"fmt ", FmtBody(1, 1, 0, 16)}, {"data", data}})},
        {"24 bits", RiffWave({{"fmt ", FmtBody(1, 2, 44100, 24, 6)}, {"data", data}})},
        {"cbSize beyond the chunk", RiffWave({{"fmt ", badExtra}, {"data", data}})},
        {"no data chunk", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"LIST", data}})},
        {"a chunk size that wraps",
         RiffWave({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"JUNK", data, 0xFFFFFFF8}})},
        {"a huge fmt chunk", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 16), 0x7FFFFFF0}})},
        {"unknown format tag", RiffWave({{"fmt ", FmtBody(0x1234, 1, 8000, 16)}, {"data", data}})},
    };
    for (const Case& c : refused) {
        Converted conv(c.file);
        EXPECT_FALSE(conv.opened) << c.what;
    }
    // A data chunk that claims more than the file holds gives what is there.
    Converted cut(RiffWave({{"data", {}}}).size()
                      ? RiffWave({{"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", data, 1 << 30}})
                      : Bytes{});
    ASSERT_TRUE(cut.opened);
    EXPECT_EQ(GetSoundConverterOutputSize(&cut.converter), 4000);
    EXPECT_EQ(cut.Whole(), data);
    EXPECT_EQ(cut.Read(100).size(), 0u);
}

TEST(SoundConverterTest, SmallSeeksDoNothingAndOthersLandOnTheSample) {
    Samples s = Pattern(10000, 2);
    Converted conv(PcmWav(s, 2, 44100));
    ASSERT_TRUE(conv.opened);
    Bytes first = conv.Read(400);
    SeekSoundConverter(&conv.converter, 103);  // 12 bytes behind: ignored
    EXPECT_EQ(conv.converter.OutputPosition, 400);
    EXPECT_EQ(ToSamples(conv.Read(8)), Samples(s.begin() + 200, s.begin() + 204));
    SeekSoundConverter(&conv.converter, 5000);
    EXPECT_EQ(ToSamples(conv.Read(8)), Samples(s.begin() + 10000, s.begin() + 10004));
    SeekSoundConverter(&conv.converter, 0);
    EXPECT_EQ(conv.Read(400), first);
}

// Byte positions are ints: a sound that decodes to more (a long stream of
// tiny frames) ends where they would overflow, and a seek beyond lands there.
TEST(SoundConverterTest, PositionsStopAtTheLargestInt) {
    Converted conv(PcmWav(Pattern(1000, 2), 2, 44100));
    ASSERT_TRUE(conv.opened);
    conv.converter.OutputPosition = INT_MAX - 10;
    EXPECT_EQ(conv.Read(100).size(), 10u);
    EXPECT_EQ(conv.converter.OutputPosition, INT_MAX);
    EXPECT_EQ(conv.Read(100).size(), 0u);
    SeekSoundConverter(&conv.converter, INT_MAX);
    EXPECT_EQ(conv.converter.OutputPosition, INT_MAX);
    EXPECT_EQ(conv.Read(100).size(), 0u);
}

// The decoder a format's output is compared with: sox's own, or FFmpeg's
// where sox decodes differently from the format's other decoders.
enum class Reference { Sox, Ffmpeg };

struct SoxCase {
    const char* what;
    const char* options;
    int channels;
    int rate;
    WORD tag;
    Reference reference;
};

void PrintTo(const SoxCase& c, std::ostream* out) { *out << c.what; }

Samples ReferenceDecode(const Bytes& encoded, Reference reference) {
    if (reference == Reference::Ffmpeg) return FfmpegDecode(encoded);
    Converted ref(SoxWav(encoded, "-e signed-integer -b 16"));
    EXPECT_TRUE(ref.opened);
    return ref.opened ? ToSamples(ref.Whole()) : Samples{};
}

class SoxFormatTest : public ::testing::TestWithParam<SoxCase> {};

TEST_P(SoxFormatTest, DecodesAsTheReferenceDoes) {
    const SoxCase& c = GetParam();
    Samples source = Pattern(c.rate / 2 + 123, c.channels);
    Bytes encoded = SoxWav(PcmWav(source, c.channels, c.rate), c.options);
    ASSERT_FALSE(encoded.empty()) << "sox " << c.options;
    Samples expected = ReferenceDecode(encoded, c.reference);
    ASSERT_GT(expected.size(), source.size() / 2);

    Converted conv(encoded);
    ASSERT_TRUE(conv.opened);
    EXPECT_EQ(conv.converter.Kind, SOUND_CONVERTER_ACM);
    EXPECT_EQ(conv.converter.Acm.SourceFormat->wFormatTag, c.tag);
    EXPECT_EQ(conv.converter.OutputFormat.nChannels, c.channels);
    EXPECT_EQ(conv.converter.OutputFormat.wBitsPerSample, 16);
    Samples got = ToSamples(conv.Whole());
    // Whole blocks only: a last partial block may be dropped or padded.
    const std::size_t block = 2048 * c.channels;
    ASSERT_NEAR(double(got.size()), double(expected.size()), double(block));
    const std::size_t common = std::min(got.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) ASSERT_EQ(got[i], expected[i]) << c.what << " sample " << i;
    // And the output size the converter reports covers what it decoded.
    EXPECT_GE(GetSoundConverterOutputSize(&conv.converter), static_cast<int>(got.size() * 2));

    // A backward seek restarts on the spare stream and gives the same data.
    SeekSoundConverter(&conv.converter, 0);
    EXPECT_EQ(ToSamples(conv.Read(2000)), Samples(got.begin(), got.begin() + 1000));
    SeekSoundConverter(&conv.converter, 3000);
    EXPECT_EQ(ToSamples(conv.Read(40)),
              Samples(got.begin() + 3000 * c.channels, got.begin() + 3000 * c.channels + 20));
}

INSTANTIATE_TEST_SUITE_P(
    SoundFormats, SoxFormatTest,
    ::testing::Values(SoxCase{"ima mono", "-e ima-adpcm", 1, 22050, WAVE_FORMAT_IMA_ADPCM, Reference::Sox},
                      SoxCase{"ima stereo", "-e ima-adpcm", 2, 44100, WAVE_FORMAT_IMA_ADPCM, Reference::Sox},
                      SoxCase{"ms mono", "-e ms-adpcm", 1, 11025, WAVE_FORMAT_ADPCM, Reference::Ffmpeg},
                      SoxCase{"ms stereo", "-e ms-adpcm", 2, 44100, WAVE_FORMAT_ADPCM, Reference::Ffmpeg},
                      SoxCase{"mu-law", "-e u-law", 1, 8000, WAVE_FORMAT_MULAW, Reference::Sox},
                      SoxCase{"a-law stereo", "-e a-law", 2, 22050, WAVE_FORMAT_ALAW, Reference::Sox}),
    CaseName<SoxCase>);

// Stretches of a signal that each follow one Microsoft ADPCM predictor pair's
// own recurrence, x = (c1 x1 + c2 x2) / 256 plus noise, make an encoder that
// chooses the best pair per block (sox does) use all seven of them. The second
// channel is the first, halved and inverted.
Samples EveryPredictorSignal(int channels, int stretch) {
    constexpr int kPairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                  {240, 0}, {460, -208}, {392, -232}};
    Samples out;
    std::uint32_t seed = 1;
    auto noise = [&seed] {  // about normal, mean 0, deviation 1
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            seed = seed * 1103515245u + 12345u;
            sum += (seed >> 8) / double(1 << 24) - 0.5;
        }
        return sum * std::sqrt(3.0);
    };
    for (int round = 0; round < 14; ++round) {
        const int pair = round % 7;
        // The pair with the double root would run away on loud noise.
        const double level = pair == 1 ? 20 : 400;
        double x1 = 0, x2 = 0;
        for (int i = 0; i < stretch; ++i) {
            const double x = std::clamp((kPairs[pair][0] * x1 + kPairs[pair][1] * x2) / 256 + level * noise(),
                                        -30000.0, 30000.0);
            x2 = x1;
            x1 = x;
            out.push_back(static_cast<std::int16_t>(x));
            if (channels == 2) out.push_back(static_cast<std::int16_t>(-x / 2));
        }
    }
    return out;
}

// The predictor indices the blocks of a Microsoft ADPCM WAVE file start with.
std::set<int> PredictorsUsed(const Bytes& wav) {
    Converted conv(wav);
    std::set<int> used;
    if (!conv.opened) return used;
    const int channels = conv.converter.Acm.SourceFormat->nChannels;
    const int blockAlign = conv.converter.Acm.SourceFormat->nBlockAlign;
    const auto* data = static_cast<const std::uint8_t*>(conv.converter.Acm.SourceData);
    for (int block = 0; block + blockAlign <= conv.converter.Acm.SourceSize; block += blockAlign)
        used.insert(data + block, data + block + channels);
    return used;
}

// FFmpeg, the format's reference decoder and the system codec divide the
// prediction by 256 toward zero; rounded down instead, a negative prediction
// is one too low and the error feeds back, hundreds off on the pairs with a
// negative coefficient. Every pair, both channel counts, every sample.
TEST(SoundConverterTest, MicrosoftAdpcmDecodesAsFfmpegDoesWithEveryPredictorPair) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    struct Case {
        int channels;
        int rate;
    };
    for (const Case c : {Case{1, 22050}, Case{2, 44100}, Case{1, 8000}}) {
        const Bytes encoded =
            SoxWav(PcmWav(EveryPredictorSignal(c.channels, 2000), c.channels, c.rate), "-e ms-adpcm");
        ASSERT_FALSE(encoded.empty()) << "sox -e ms-adpcm";
        EXPECT_EQ(PredictorsUsed(encoded), (std::set<int>{0, 1, 2, 3, 4, 5, 6}))
            << c.channels << " " << c.rate;
        const Samples expected = FfmpegDecode(encoded);
        ASSERT_FALSE(expected.empty());
        Converted conv(encoded);
        ASSERT_TRUE(conv.opened);
        const Samples got = ToSamples(conv.Whole());
        ASSERT_EQ(got.size(), expected.size()) << c.channels << " " << c.rate;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << c.channels << " channels, " << c.rate << " Hz, sample " << i;
    }
}

struct LameCase {
    const char* what;
    const char* options;
    int channels;
    int rate;
};

void PrintTo(const LameCase& c, std::ostream* out) { *out << c.what; }

class Mp3Test : public ::testing::TestWithParam<LameCase> {};

TEST_P(Mp3Test, DecodesAsLibmpg123Does) {
    const LameCase& c = GetParam();
    Samples source = Sine(c.rate * 3 / 2, c.channels, 440, c.rate, 10000);
    Bytes mp3 = LameMp3(PcmWav(source, c.channels, c.rate), c.options);
    ASSERT_FALSE(mp3.empty()) << "lame " << c.options;
    Samples expected = ReferenceMpeg(mp3);
    ASSERT_GT(expected.size(), source.size() / 2);

    Converted conv(mp3);
    ASSERT_TRUE(conv.opened);
    EXPECT_EQ(conv.converter.Kind, SOUND_CONVERTER_ACM);
    EXPECT_EQ(conv.converter.OutputFormat.nChannels, c.channels);
    EXPECT_EQ(conv.converter.OutputFormat.nSamplesPerSec, static_cast<DWORD>(c.rate));
    Samples got = ToSamples(conv.Whole());
    EXPECT_EQ(got, expected);
    // The counted frames cover the decoded output.
    EXPECT_GE(GetSoundConverterOutputSize(&conv.converter), static_cast<int>(got.size() * 2));
    EXPECT_NEAR(Rms(got, 0, got.size()), Rms(source, 0, source.size()), 1000);

    // With an ID3v2.4 tag and footer in front and a TAG block behind, the
    // same frames are found and decoded.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 4};  // 132 bytes of tag
    tagged.insert(tagged.end(), 132, 0xFF);                  // sync-looking padding, skipped
    tagged.insert(tagged.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 1, 4});
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    Bytes tail(128, 0xFF);
    std::memcpy(tail.data(), "TAG", 3);
    tagged.insert(tagged.end(), tail.begin(), tail.end());
    Converted withTags(tagged);
    ASSERT_TRUE(withTags.opened);
    EXPECT_EQ(withTags.converter.DataOffset, 152);
    EXPECT_EQ(withTags.converter.DataSize, conv.converter.DataSize);
    EXPECT_EQ(ToSamples(withTags.Whole()), expected);
}

INSTANTIATE_TEST_SUITE_P(SoundEncodings, Mp3Test,
                         ::testing::Values(LameCase{"128k stereo", "-b 128", 2, 44100},
                                           LameCase{"320k stereo", "-b 320", 2, 48000},
                                           LameCase{"vbr mono", "-V 5", 1, 44100},
                                           LameCase{"mpeg-2 mono", "-b 32", 1, 22050},
                                           LameCase{"8k mpeg-2", "-b 8 --resample 16", 1, 16000}),
                         CaseName<LameCase>);

TEST(SoundConverterTest, Mp3FrameHeaders) {
    struct Case {
        unsigned char bytes[4];
        int result;
        int frameBytes;
        int samples;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, 0, 417, 1152},  // MPEG-1 layer III 128k 44.1k
        {{0xFF, 0xFB, 0x92, 0xC4}, 0, 418, 1152},  // padded, mono
        {{0xFF, 0xF3, 0x48, 0xC4}, 0, 144, 576},   // MPEG-2 layer III 32k 16k
        {{0xFF, 0xFD, 0x94, 0x04}, 0, 480, 1152},  // MPEG-1 layer II 160k 48k
        {{0xFF, 0xFF, 0x94, 0x04}, 0, 288, 384},   // MPEG-1 layer I 288k 48k
        {{0xFF, 0xF9, 0x90, 0x44}, -1, 0, 0},      // layer "4"
        {{0xFF, 0xFB, 0x00, 0x44}, -1, 0, 0},      // free format
        {{0xFF, 0xFB, 0xF0, 0x44}, -1, 0, 0},      // bit rate 15
        {{0xFF, 0xFB, 0x9C, 0x44}, -1, 0, 0},      // rate 3
        {{0xFE, 0xFB, 0x90, 0x44}, -2, 0, 0},     {{0xFF, 0xEB, 0x90, 0x44}, -2, 0, 0},
    };
    for (const Case& c : cases) {
        Mp3FrameHeader h{};
        EXPECT_EQ(ParseMp3FrameHeader(c.bytes, &h), c.result) << int(c.bytes[1]) << " " << int(c.bytes[2]);
        if (c.result != 0) continue;
        EXPECT_EQ(h.FrameBytes, c.frameBytes) << int(c.bytes[1]) << " " << int(c.bytes[2]);
        EXPECT_EQ(h.SamplesPerFrame, c.samples);
    }
}

TEST(SoundConverterTest, OggVorbisDecodesAsVorbisfileDoesAndReportsRoomToSpare) {
    for (int channels : {1, 2}) {
        Samples source = Pattern(30000, channels);
        Bytes ogg = EncodeOgg(source, channels, 32000);
        Samples expected = ReferenceVorbis(ogg);
        ASSERT_EQ(expected.size(), source.size());
        Converted conv(ogg);
        ASSERT_TRUE(conv.opened);
        EXPECT_EQ(conv.converter.Kind, SOUND_CONVERTER_OGG);
        EXPECT_EQ(conv.converter.OutputFormat.nSamplesPerSec, 32000u);
        EXPECT_EQ(conv.converter.DataSize, static_cast<int>(source.size() * 2));
        EXPECT_EQ(GetSoundConverterOutputSize(&conv.converter), (30000 + 44100) * 2 * channels);
        Samples got = ToSamples(conv.Whole());
        EXPECT_EQ(got, expected);
        SeekSoundConverter(&conv.converter, 20000);
        EXPECT_EQ(ToSamples(conv.Read(400)),
                  Samples(expected.begin() + 20000 * channels, expected.begin() + 20000 * channels + 200));
    }
    // Truncated: what remains decodes; a damaged header is refused.
    Bytes ogg = EncodeOgg(Pattern(20000, 1), 1, 22050);
    Bytes half(ogg.begin(), ogg.begin() + ogg.size() / 2);
    Converted cut(half);
    if (cut.opened) {
        EXPECT_LE(cut.Whole().size(), 40000u);
    }
    Bytes broken = ogg;
    for (std::size_t i = 30; i < 60; ++i) broken[i] ^= 0x5A;
    Converted bad(broken);
    EXPECT_FALSE(bad.opened);
}

TEST(SoundConverterTest, DamagedAdpcmBlocksDecodeWithoutOverflow) {
    // Microsoft ADPCM: the largest step in the header and nibbles that grow
    // it on every sample; an unknown predictor index. IMA: a step index far
    // beyond the table.
    Bytes ms = FmtBody(WAVE_FORMAT_ADPCM, 1, 8000, 4, 256);
    Put16(ms, 32);   // cbSize
    Put16(ms, 500);  // samples per block
    Put16(ms, 7);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) Put16(ms, c & 0xFFFF);
    Bytes msBlock(256, 0x88);
    msBlock[0] = 200;
    msBlock[1] = 0xFF;
    msBlock[2] = 0x7F;
    Bytes ima = FmtBody(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256);
    Put16(ima, 2);
    Put16(ima, 505);
    Bytes imaBlock(256, 0x77);
    imaBlock[2] = 200;
    for (const Bytes& file :
         {RiffWave({{"fmt ", ms}, {"data", msBlock}}), RiffWave({{"fmt ", ima}, {"data", imaBlock}})}) {
        Converted conv(file);
        ASSERT_TRUE(conv.opened);
        const Bytes pcm = conv.Whole();
        EXPECT_GE(pcm.size(), 1000u);
    }
}

TEST(SoundConverterTest, NothingAtAllIsRefused) {
    for (const Bytes& b : {Bytes{}, Bytes(3, 0), Bytes(1000, 0xFF), Bytes{'R', 'I', 'F', 'F'}}) {
        Converted conv(b);
        EXPECT_FALSE(conv.opened) << b.size();
    }
}

}  // namespace
