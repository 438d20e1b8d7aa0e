// Writes small movie fixtures as seeds for the movie fuzz targets when
// MORVEL_MOVIE_FUZZ_SEEDS names the fuzz corpus directory; otherwise skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "movie/av_writer.h"
#include "movie/movie_fixture.h"

namespace movie_test {
namespace {

// Nothing is checked here: the test only produces files, and a throwing writer fails it.
TEST(MovieFuzzSeeds, WriteTheFixturesAsSeeds) {
    const char* root = std::getenv("MORVEL_MOVIE_FUZZ_SEEDS");
    if (!root) GTEST_SKIP() << "MORVEL_MOVIE_FUZZ_SEEDS is not set";
    // A relative value is resolved against the working directory the test starts in.
    const std::filesystem::path dir = std::filesystem::absolute(root);
    std::filesystem::create_directories(dir / "movie_theora");
    std::filesystem::create_directories(dir / "movie_stream");
    // Small sizes and frame counts keep the seed files short.
    const TheoraEncoding video = EncodeTheora({.width = 32, .height = 32, .frames = 6, .keyInterval = 3});
    const VorbisEncoding sound = EncodeVorbis(0.25, 8000);
    WriteFile(dir / "movie_theora" / "plain", WriteTheoraFile(video));
    WriteFile(dir / "movie_theora" / "with_sound",
              WriteTheoraFile(video, {.framesPerPage = 2, .vorbis = &sound}));
    // This file is built by hand with OggBuilder rather than by WriteTheoraFile, so that its frame
    // packets are laid out by PutSpanning.
    OggBuilder spanning;
    const int v = spanning.AddStream(5);
    PutTheoraHeaders(spanning, v, video);
    spanning.PutSpanning(v, video.frames, 2);
    WriteFile(dir / "movie_theora" / "spanning", spanning.bytes);
    // MPEG-1 video with MP2 sound in the default program-stream container.
    WriteAvMovie((dir / "movie_stream" / "mpeg1").string(),
                 {.width = 32, .height = 32, .frames = 5, .audio = AV_CODEC_ID_MP2});
    // Motion JPEG in AVI, with 8 kHz 16-bit PCM sound.
    WriteAvMovie((dir / "movie_stream" / "mjpeg_avi").string(), {.container = "avi",
                                                                 .video = AV_CODEC_ID_MJPEG,
                                                                 .width = 32,
                                                                 .height = 32,
                                                                 .frames = 4,
                                                                 .audio = AV_CODEC_ID_PCM_S16LE,
                                                                 .sampleRate = 8000});
}

}  // namespace
}  // namespace movie_test
