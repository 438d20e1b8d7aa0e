// Writes the tests' own fixtures as seeds for the sound fuzz targets when
// MORVEL_SOUND_FUZZ_SEEDS names the fuzz corpus directory; otherwise skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sound/sound_test_util.h"

using namespace sound_test;

// The variable names the corpus root, and each seed goes into sound_wav, sound_mp3 or sound_ogg
// below it under its fixture's name; an unset variable skips the test before anything is written.
TEST(SoundFuzzSeeds, WriteTheFixturesAsSeeds) {
    const char* root = std::getenv("MORVEL_SOUND_FUZZ_SEEDS");
    if (!root) GTEST_SKIP() << "MORVEL_SOUND_FUZZ_SEEDS is not set";
    const std::filesystem::path dir = root;
    const Samples mono = Sine(300, 1, 440, 8000, 9000);
    const Samples stereo = Sine(200, 2, 440, 22050, 9000);
    const Bytes monoWav = PcmWav(mono, 1, 8000);
    // An odd length, so RiffWave appends one zero pad byte after this data chunk.
    Bytes eight(301);
    // Unsigned 8-bit PCM from the 16-bit tone is the high byte plus 128. For example, 9000 >> 8 =
    // 35 gives 163, and -9000 >> 8 = -36 gives 92.
    for (std::size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<std::uint8_t>(128 + (mono[i] >> 8));
    const std::pair<const char*, Bytes> wav[] = {
        {"pcm16_mono", monoWav},
        {"pcm16_stereo_list", RiffWave({{"fmt ", FmtBody(1, 2, 22050, 16)},
                                        {"LIST", {'I', 'N', 'F', 'O'}},
                                        {"data", ToBytes(stereo)}})},
        {"pcm8_odd", RiffWave({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", eight}})},
        {"ima_adpcm", SoxWav(monoWav, "-e ima-adpcm")},
        {"ms_adpcm", SoxWav(monoWav, "-e ms-adpcm")},
        {"mu_law", SoxWav(monoWav, "-e u-law")},
        {"a_law", SoxWav(monoWav, "-e a-law")},
    };
    for (const auto& [name, bytes] : wav) {
        // SoxWav and LameMp3 return an empty vector when the outside encoder cannot run or fails,
        // so this stops before an empty seed is written.
        ASSERT_FALSE(bytes.empty()) << name;
        std::filesystem::create_directories(dir / "sound_wav");
        WriteFileBytes(dir / "sound_wav" / name, bytes);
    }
    // 4,000 frames at 16,000 Hz is a quarter second, and lame at 16 kbit/s with a 16 kHz output
    // rate gives the MPEG-2 stream that mpeg2_mono is named for.
    const Bytes mp3 = LameMp3(PcmWav(Sine(4000, 1, 440, 16000, 9000), 1, 16000), "-b 16 --resample 16");
    ASSERT_FALSE(mp3.empty());
    // These 24 bytes go in front of the unchanged MP3 data, so id3v24_footer differs from
    // mpeg2_mono only by this prefix.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 4, 0, 0, 0, 0, '3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 4};
    tagged.insert(tagged.end(), mp3.begin(), mp3.end());
    std::filesystem::create_directories(dir / "sound_mp3");
    WriteFileBytes(dir / "sound_mp3" / "mpeg2_mono", mp3);
    WriteFileBytes(dir / "sound_mp3" / "id3v24_footer", tagged);
    // 125 of the smallest frames state more PCM than the fuzz targets decode.
    WriteFileBytes(dir / "sound_mp3" / "junk_frames", JunkMpeg2Frames(125 * 24));
    std::filesystem::create_directories(dir / "sound_ogg");
    // Both Ogg seeds use quality 0.0 instead of EncodeOgg's 0.4 default: one is mono at 8,000 Hz
    // and one is stereo at 11,025 Hz.
    WriteFileBytes(dir / "sound_ogg" / "mono", EncodeOgg(Sine(2000, 1, 440, 8000, 9000), 1, 8000, 0.0f));
    WriteFileBytes(dir / "sound_ogg" / "stereo", EncodeOgg(Sine(1000, 2, 440, 11025, 9000), 2, 11025, 0.0f));
}
