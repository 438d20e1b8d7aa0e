// The stream player's decoding under the multimedia streams: files written
// by FFmpeg's encoders decode frame for frame into the surface formats, the
// sound comes out as the tone that was encoded, seeks land on their frame,
// and the sound voice and timer behave.
#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "movie/av_writer.h"
#include "movie/movie_fixture.h"
#include "platform/amstream/media_clock.h"
#include "platform/amstream/media_source.h"
#include "platform/amstream/movie_audio.h"
#include "platform/amstream/scaler_rows.h"
#include "platform/dsound/dsound.h"

namespace movie_test {
namespace {

using morvel::platform::MediaPixelFormat;
using morvel::platform::MediaSource;
using morvel::platform::MovieAudioVoice;

// file is passed to WriteAvMovie as it stands but opened as dir_ / file, so both paths must reach
// the same file. name becomes the test's suffix.
struct ContainerCase {
    const char* name;
    const char* container;
    const char* file;
    AVCodecID video;
    AVCodecID audio;
    double tolerance;  // mean error per channel the codec may leave
};

class MediaDecode : public MovieTest, public ::testing::WithParamInterface<ContainerCase> {};

// 30 frames at 25 fps is 1.2 s. Times are in units of 100 ns, so each frame comes 400000 units
// after the one before.
TEST_P(MediaDecode, EveryFrameShowsItsPictureAtItsTime) {
    const ContainerCase c = GetParam();
    AvSpec spec;
    spec.container = c.container;
    spec.video = c.video;
    spec.audio = c.audio;
    spec.frames = 30;
    const AvEncoding movie = WriteAvMovie(c.file, spec);
    std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / c.file).string());
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->HasVideo());
    EXPECT_EQ(source->HasAudio(), c.audio != AV_CODEC_ID_NONE);
    EXPECT_EQ(source->Width(), 64);
    EXPECT_EQ(source->Height(), 48);
    std::vector<std::int16_t> sound;
    // The sink gets n stereo frames, 2n samples, at the rate asked for here.
    source->SetAudioSink([&](const std::int16_t* s, int n) { sound.insert(sound.end(), s, s + 2 * n); },
                         44100);

    // A tight 32-bit surface: the pitch is 64 * 4 = 256 bytes.
    std::vector<std::uint8_t> pixels(64 * 4 * 48);
    std::int64_t time = -1, firstTime = -1;
    int frame = 0;
    while (source->NextVideoFrame(&time)) {
        // More than 30 decoded frames would mean frames are repeated.
        ASSERT_LT(frame, 30);
        // Times count from the start of the file, which the sound may open.
        if (frame == 0) firstTime = time;
        // Allows the video to start up to 0.2 s into the file.
        EXPECT_LT(firstTime, 2000000);
        // A frame's time may be off by 1000 units, which is 0.1 ms.
        EXPECT_NEAR(static_cast<double>(time - firstTime), frame * 400000.0, 1000) << "frame " << frame;
        // The default-constructed format gives the 4-byte B, G, R pixels that ClosestAvPicture
        // reads.
        ASSERT_TRUE(source->WriteFrame(pixels.data(), 64 * 4, 64, 48, MediaPixelFormat{}));
        double error = 0;
        // Matching its own index shows the frames come in display order, with none dropped or
        // repeated.
        EXPECT_EQ(ClosestAvPicture(pixels.data(), 64 * 4, movie, &error), frame);
        EXPECT_LT(error, c.tolerance) << "frame " << frame;
        ++frame;
    }
    EXPECT_EQ(frame, 30);
    if (c.audio != AV_CODEC_ID_NONE) {
        // 1.2 s of a 440 Hz tone, give or take the codec's framing.
        EXPECT_NEAR(static_cast<double>(sound.size() / 2), 1.2 * 44100, 0.06 * 44100);
        EXPECT_NEAR(ToneFrequency(sound, 44100), 440.0, 5.0);
    }
}

// All three cases allow the same error of 4.0 per channel. The lambda turns each case's name into
// the test name.
INSTANTIATE_TEST_SUITE_P(Files, MediaDecode,
                         ::testing::Values(ContainerCase{"Mpeg1ProgramStream", "mpeg", "movie.mpg",
                                                         AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, 4.0},
                                           ContainerCase{"MotionJpegAvi", "avi", "movie.avi",
                                                         AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE, 4.0},
                                           ContainerCase{"Mpeg4Avi", "avi", "movie4.avi", AV_CODEC_ID_MPEG4,
                                                         AV_CODEC_ID_NONE, 4.0}),
                         [](const auto& info) { return std::string(info.param.name); });

using MediaSourceTest = MovieTest;

// Every surface format against the 32-bit picture of the same frame.
TEST_F(MediaSourceTest, WritesEverySurfaceFormatTheEngineMakes) {
    // The default spec: 64x48 MPEG-1 without sound.
    WriteAvMovie("movie.mpg", {.frames = 3});
    std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / "movie.mpg").string());
    ASSERT_TRUE(source);
    std::int64_t time;
    ASSERT_TRUE(source->NextVideoFrame(&time));
    std::vector<std::uint8_t> reference(64 * 4 * 48);
    // This 32-bit picture is the reference the other formats are measured against.
    ASSERT_TRUE(source->WriteFrame(reference.data(), 256, 64, 48, MediaPixelFormat{}));
    // c is 0 for blue, 1 for green and 2 for red, following the byte order BgraDifference reads.
    auto channel = [&](int x, int y, int c) {
        return reference[static_cast<std::size_t>(y * 256 + x * 4 + c)];
    };

    struct Case {
        const char* name;
        MediaPixelFormat format;
        int bytes;
    };
    // Each format lists bits per pixel, then the red, green and blue masks, then a fourCC of 0.
    const Case cases[] = {{"rgb24", {24, 0xFF0000, 0xFF00, 0xFF, 0}, 3},
                          {"rgb565", {16, 0xF800, 0x07E0, 0x001F, 0}, 2},
                          {"rgb555", {16, 0x7C00, 0x03E0, 0x001F, 0}, 2}};
    for (const Case& c : cases) {
        // Eight bytes more than a row, so a writer that ignored the pitch would shear the rows.
        const int pitch = 64 * c.bytes + 8;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * 48);
        ASSERT_TRUE(source->WriteFrame(out.data(), pitch, 64, 48, c.format)) << c.name;
        double sum = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::uint8_t* p = &out[static_cast<std::size_t>(y * pitch + x * c.bytes)];
                // Up to three bytes are joined little-endian into one pixel value.
                std::uint32_t value = p[0] | (c.bytes > 1 ? p[1] << 8 : 0) | (c.bytes > 2 ? p[2] << 16 : 0);
                // The field is shifted down to its lowest set bit and scaled to 0..255. Example:
                // green 0x07E0 shifts by 5 and has max 63, so a field of 32 gives 32 * 255 / 63 =
                // 129.
                auto expand = [&](std::uint32_t mask) {
                    int shift = 0;
                    while (!((mask >> shift) & 1)) ++shift;
                    const std::uint32_t max = mask >> shift;
                    return static_cast<int>(((value & mask) >> shift) * 255 / max);
                };
                sum += std::abs(expand(c.format.redMask) - channel(x, y, 2)) +
                       std::abs(expand(c.format.greenMask) - channel(x, y, 1)) +
                       std::abs(expand(c.format.blueMask) - channel(x, y, 0));
            }
        // A 5-bit field steps by about 8 per level, so the 16-bit formats may differ by up to 6 on
        // average; 24-bit formats must match within 1.
        EXPECT_LT(sum / (3 * 64 * 48), c.bytes == 2 ? 6.0 : 1.0) << c.name;
    }
    // Packed Y'CbCr: the luma samples against the picture's.
    for (std::uint32_t code : {0x32595559u, 0x59565955u}) {
        std::vector<std::uint8_t> out(128 * 48);
        MediaPixelFormat f;
        f.fourCC = code;
        ASSERT_TRUE(source->WriteFrame(out.data(), 128, 64, 48, f));
        // For the first code each luma sample sits at byte 0 of its two-byte pair; for the other,
        // at byte 1.
        const int at = code == 0x32595559u ? 0 : 1;
        double sum = 0;
        // Luma is compared with the source picture of frame 0 rather than with a decode, so the
        // 3.0 allows for coding loss.
        const Planes picture = MakeFramePlanes(64, 48, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                sum += std::abs(out[static_cast<std::size_t>(y * 128 + 2 * x + at)] -
                                picture.y[static_cast<std::size_t>(y * 64 + x)]);
        EXPECT_LT(sum / (64 * 48), 3.0) << code;
    }
    // 32 bits with red in the top byte, a layout the writer is expected to refuse.
    MediaPixelFormat odd;
    odd.bitsPerPixel = 32;
    odd.redMask = 0xFF000000;
    EXPECT_FALSE(source->WriteFrame(reference.data(), 256, 64, 48, odd)) << "a format it cannot write";
}

// The movie is encoded at 128x96 and written into a 64x48 surface, half the size each way.
TEST_F(MediaSourceTest, ScalesToTheSurfaceSize) {
    const AvEncoding movie = WriteAvMovie("movie.mpg", {.width = 128, .height = 96, .frames = 2});
    std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / "movie.mpg").string());
    ASSERT_TRUE(source);
    std::int64_t time;
    ASSERT_TRUE(source->NextVideoFrame(&time));
    std::vector<std::uint8_t> pixels(64 * 4 * 48);
    ASSERT_TRUE(source->WriteFrame(pixels.data(), 256, 64, 48, MediaPixelFormat{}));
    // The halved picture: every other sample of the encoded one.
    Planes half;
    half.width = 64;
    half.height = 48;
    half.uvWidth = 32;
    half.uvHeight = 24;
    const Planes& full = movie.pictures[0];
    // Taking every second luma sample of every second row of the 128-wide plane.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) half.y.push_back(full.y[static_cast<std::size_t>(2 * y * 128 + 2 * x)]);
    // The full picture's chroma planes are 64 wide, so every second sample of every second row
    // gives the 32x24 half.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            half.u.push_back(full.u[static_cast<std::size_t>(2 * y * 64 + 2 * x)]);
            half.v.push_back(full.v[static_cast<std::size_t>(2 * y * 64 + 2 * x)]);
        }
    // The limit of 16 is much looser than the 4.0 of unscaled decodes, because the player's
    // scaling need not pick exactly these samples.
    EXPECT_LT(BgraDifference(pixels.data(), 256, half, false), 16.0);
}

// FFmpeg's own decode of every frame of a file, each converted with the
// player's scaler settings into rows with room to spare (64-byte aligned,
// 64 pixels wider than the picture): the reference for the player's frames.
std::vector<std::vector<std::uint8_t>> DecodeWithFfmpegAlone(const std::string& path, AVPixelFormat target,
                                                             int* referenceStride) {
    // One buffer per decoded frame, holding height rows of referenceStride bytes each.
    std::vector<std::vector<std::uint8_t>> frames;
    SwsContext* scaler = nullptr;
    DecodeWithFfmpeg(path, [&](const AVFrame* frame) {
        // The cached context is rebuilt only when the parameters change. It converts the pixel
        // format at the same size and does no scaling.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                      target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        // If the allocation fails, that frame is skipped, and the caller's frame count then fails.
        if (av_image_alloc(planes, strides, frame->width + 64, frame->height + 2, target, 64) < 0) return;
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        *referenceStride = strides[0];
        // Whole strides are copied, padding included. The test compares only the first rowBytes
        // bytes of each row.
        frames.emplace_back(planes[0], planes[0] + static_cast<std::size_t>(strides[0]) * frame->height);
        av_freep(&planes[0]);
    });
    sws_freeContext(scaler);
    return frames;
}

// Every width (odd ones, and those that are no multiple of the scaler's
// 8-pixel steps) in every surface format, with the surfaces' own tight
// pitch and a wider one: every column of every frame as FFmpeg's own decode
// gives it, and nothing written past the rows or the surface. Widths of
// whole 16-pixel groups in gapless rows are converted straight into the
// surface; the others (among them 40 x 4, where a 32-bit row written
// straight would run 8 pixels on) go through the player's own rows. Each
// frame is also written into a surface allocated to the byte, so that the
// address sanitizer sees any write past it.
TEST_F(MediaSourceTest, WritesEveryColumnAndNothingElseAtEveryWidthAndPitch) {
    struct Size {
        int width, height;
    };
    // These sizes include odd heights, a 40 x 4 picture and every width from 1 to 17, so widths
    // below, at and just past one 16-pixel group are all covered.
    std::vector<Size> sizes = {{98, 74}, {161, 10}, {161, 9}, {40, 4}, {48, 4}, {64, 3}};
    for (int w = 1; w <= 17; ++w) sizes.push_back({w, 10});
    struct Format {
        const char* name;
        MediaPixelFormat surface;
        AVPixelFormat reference;
    };
    // Each surface format is paired with the FFmpeg format whose bytes it should match exactly.
    const Format formats[] = {{"rgb565", {16, 0xF800, 0x07E0, 0x001F, 0}, AV_PIX_FMT_RGB565LE},
                              {"rgb555", {16, 0x7C00, 0x03E0, 0x001F, 0}, AV_PIX_FMT_RGB555LE},
                              {"yuy2", {16, 0, 0, 0, 0x32595559u}, AV_PIX_FMT_YUYV422},
                              {"uyvy", {16, 0, 0, 0, 0x59565955u}, AV_PIX_FMT_UYVY422},
                              {"bgr24", {24, 0xFF0000, 0xFF00, 0xFF, 0}, AV_PIX_FMT_BGR24},
                              {"rgb24", {24, 0xFF, 0xFF00, 0xFF0000, 0}, AV_PIX_FMT_RGB24},
                              {"bgr32", {32, 0xFF0000, 0xFF00, 0xFF, 0}, AV_PIX_FMT_BGR0},
                              {"rgb32", {32, 0xFF, 0xFF00, 0xFF0000, 0}, AV_PIX_FMT_RGB0}};
    // Fill byte for everything the player must not write: row padding and the guard past the
    // surface.
    constexpr std::uint8_t kUntouched = 0xA5;
    constexpr int kGuardBytes = 64;
    int straight = 0, throughOwnRows = 0;  // both sides of the condition are met
    for (const Size& size : sizes) {
        const std::string file =
            "width" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".avi";
        WriteAvMovie(file, {.container = "avi",
                            .video = AV_CODEC_ID_MPEG4,
                            .width = size.width,
                            .height = size.height,
                            .frames = 3});
        for (const Format& format : formats) {
            int referenceStride = 0;
            const auto reference =
                DecodeWithFfmpegAlone((dir_ / file).string(), format.reference, &referenceStride);
            ASSERT_EQ(reference.size(), 3u);
            const int rowBytes = av_image_get_linesize(format.reference, size.width, 0);
            // The row bytes rounded up to a multiple of 4. Example: a 5-pixel rgb565 row takes 10
            // bytes, so the pitch is 12; 161 pixels of rgb24 take 483 bytes, so the pitch is 484.
            const int tight = (size.width * format.surface.bitsPerPixel / 8 + 3) & ~3;
            // tight + 36 leaves a gap after every row, which is never straight-eligible under the
            // rule tested in ScalerRows.
            for (int pitch : {tight, tight + 36}) {
                // The test asks the player's own rule which path this size and pitch take. It
                // counts both kinds so the end of the test can show that each path ran.
                const bool direct = morvel::platform::ScalerWritesStraightInto(size.width, rowBytes, pitch);
                ++(direct ? straight : throughOwnRows);
                SCOPED_TRACE(std::string(format.name) + " " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + " pitch " + std::to_string(pitch) +
                             (direct ? " straight" : " through the player's rows"));
                ASSERT_GE(pitch, rowBytes);
                std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / file).string());
                ASSERT_TRUE(source);
                const std::size_t surfaceBytes = static_cast<std::size_t>(pitch) * size.height;
                std::int64_t time;
                // The source is opened afresh for each pitch, so its frames come in the same order
                // as the reference frames.
                for (const std::vector<std::uint8_t>& expected : reference) {
                    ASSERT_TRUE(source->NextVideoFrame(&time));
                    std::vector<std::uint8_t> surface(surfaceBytes + kGuardBytes, kUntouched);
                    ASSERT_TRUE(
                        source->WriteFrame(surface.data(), pitch, size.width, size.height, format.surface));
                    for (int row = 0; row < size.height; ++row) {
                        const std::uint8_t* got = &surface[static_cast<std::size_t>(row) * pitch];
                        const std::uint8_t* want = &expected[static_cast<std::size_t>(row) * referenceStride];
                        // Every byte of a row must equal FFmpeg's own conversion, with no
                        // tolerance.
                        for (int b = 0; b < rowBytes; ++b)
                            ASSERT_EQ(got[b], want[b]) << "row " << row << " byte " << b;
                        // Row padding between rowBytes and the pitch must keep the fill byte.
                        for (int b = rowBytes; b < pitch; ++b)
                            ASSERT_EQ(got[b], kUntouched) << "row " << row << " byte " << b;
                    }
                    for (std::size_t b = surfaceBytes; b < surface.size(); ++b)
                        ASSERT_EQ(surface[b], kUntouched) << "past the surface, byte " << b - surfaceBytes;
                    // The exact-size buffer has no guard, so a write past it is caught by the
                    // address sanitizer rather than by the checks above.
                    std::vector<std::uint8_t> exact(surfaceBytes, kUntouched);
                    ASSERT_TRUE(
                        source->WriteFrame(exact.data(), pitch, size.width, size.height, format.surface));
                    // Writing the same frame a second time must give the same bytes as the guarded
                    // surface.
                    ASSERT_TRUE(std::equal(exact.begin(), exact.end(), surface.begin()));
                }
            }
        }
    }
    EXPECT_GT(straight, 0);
    EXPECT_GT(throughOwnRows, 0);
}

// The scaler writes straight into a surface only in rows of whole 16-pixel
// groups that follow one another without a gap.
TEST(ScalerRows, StraightOnlyIntoGaplessRowsOfWholeGroups) {
    struct Case {
        int width, rowBytes, pitch;
        bool straight;
    };
    // Each case is width, row bytes, pitch and the expected answer. {16, 64, 68} and {640, 2560,
    // 2624} have a gap after each row. {16, 64, 60} has a pitch shorter than its row. Widths such
    // as 8, 15, 17 and 40 are not whole 16-pixel groups. Zero and negative sizes are refused.
    const Case cases[] = {
        {640, 2560, 2560, true}, {16, 64, 64, true},     {16, 32, 32, true},    {32, 96, 96, true},
        {48, 96, 96, true},      {8, 32, 32, false},     {40, 160, 160, false}, {17, 68, 68, false},
        {15, 60, 60, false},     {16, 64, 68, false},    {16, 64, 100, false},  {640, 2560, 2624, false},
        {0, 0, 0, false},        {-16, -64, -64, false}, {16, 64, 60, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(morvel::platform::ScalerWritesStraightInto(c.width, c.rowBytes, c.pitch), c.straight)
            << c.width << " " << c.rowBytes << " " << c.pitch;
}

// A video larger than the picture limit is not decoded (FFmpeg is told the
// limit before it looks into the file), but tells its size.
TEST_F(MediaSourceTest, AVideoBeyondThePictureLimitIsNotDecodedButTellsItsSize) {
    WriteAvMovie("movie.mpg", {.frames = 3});
    // 64 * 48 = 3072 pixels: a limit one below the picture refuses it, and a limit equal to it
    // allows it.
    for (std::int64_t limit : {64 * 48 - 1, 64 * 48}) {
        // The limit is process-wide state, so it is set back to INT_MAX at the end of the test.
        morvel::platform::SetMediaPictureLimit(limit);
        std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / "movie.mpg").string());
        ASSERT_TRUE(source) << limit;
        // Above the limit the source still opens and reports its size, but has no video and yields
        // no frame.
        EXPECT_EQ(source->HasVideo(), limit >= 64 * 48) << limit;
        EXPECT_EQ(source->Width(), 64);
        EXPECT_EQ(source->Height(), 48);
        std::int64_t time;
        EXPECT_EQ(source->NextVideoFrame(&time), limit >= 64 * 48) << limit;
    }
    morvel::platform::SetMediaPictureLimit(INT_MAX);
}

// 50 frames at 25 fps make 2 s of video with MP2 sound.
TEST_F(MediaSourceTest, SeeksLandOnTheTargetFrameWithItsSound) {
    AvSpec spec;
    spec.frames = 50;
    spec.audio = AV_CODEC_ID_MP2;
    const AvEncoding movie = WriteAvMovie("movie.mpg", spec);
    std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / "movie.mpg").string());
    ASSERT_TRUE(source);
    std::int64_t soundFrames = 0;
    source->SetAudioSink([&](const std::int16_t*, int n) { soundFrames += n; }, 44100);
    std::vector<std::uint8_t> pixels(64 * 4 * 48);
    std::int64_t start = 0;
    // Times from the source are absolute, so seek targets are counted from the first frame's time.
    ASSERT_TRUE(source->NextVideoFrame(&start));
    // The targets jump backward and forward and include the first and the last frame.
    for (int target : {37, 5, 0, 49, 18}) {
        soundFrames = 0;
        ASSERT_TRUE(source->Seek(start + target * 400000LL)) << target;
        std::int64_t time = 0;
        ASSERT_TRUE(source->NextVideoFrame(&time)) << target;
        EXPECT_NEAR(static_cast<double>(time - start), target * 400000.0, 1000);
        ASSERT_TRUE(source->WriteFrame(pixels.data(), 256, 64, 48, MediaPixelFormat{}));
        EXPECT_EQ(ClosestAvPicture(pixels.data(), 256, movie), target);
        // The sound from the target to the end, not from the key frame before it.
        while (source->NextVideoFrame(&time)) {}
        // Sound from the target to the end: (50 - target) frames of 0.04 s. Example: target 37
        // gives 13 * 1764 = 22932 frames, give or take 6615 (0.15 s).
        EXPECT_NEAR(static_cast<double>(soundFrames), (50 - target) * 0.04 * 44100, 0.15 * 44100) << target;
    }
}

// Two program streams one after the other: the sound changes from two
// channels to one in the middle of the file.
TEST_F(MediaSourceTest, SoundThatChangesItsChannelsMidStreamGoesOn) {
    AvSpec spec;
    spec.frames = 25;
    spec.audio = AV_CODEC_ID_MP2;
    WriteAvMovie("stereo.mpg", spec);
    spec.channels = 1;
    spec.toneHz = 880;
    WriteAvMovie("mono.mpg", spec);
    // Byte for byte, the stereo file followed by the mono one at 880 Hz, each 25 frames (1 s)
    // long.
    std::ifstream mono("mono.mpg", std::ios::binary), stereo("stereo.mpg", std::ios::binary);
    Bytes joined((std::istreambuf_iterator<char>(stereo)), std::istreambuf_iterator<char>());
    joined.insert(joined.end(), std::istreambuf_iterator<char>(mono), std::istreambuf_iterator<char>());
    WriteFile("joined.mpg", joined);
    std::unique_ptr<MediaSource> source = MediaSource::Open((dir_ / "joined.mpg").string());
    ASSERT_TRUE(source);
    std::vector<std::int16_t> sound;
    source->SetAudioSink([&](const std::int16_t* s, int n) { sound.insert(sound.end(), s, s + 2 * n); },
                         44100);
    std::int64_t time;
    int frames = 0;
    while (source->NextVideoFrame(&time)) ++frames;
    // At least the 25 frames of the first stream must come out.
    EXPECT_GE(frames, 25);
    // More than 1.5 s (66150 frames) of sound shows that the sound went on past the channel change
    // into the second stream.
    EXPECT_GT(sound.size() / 2, static_cast<std::size_t>(44100 * 1.5));
}

TEST_F(MediaSourceTest, FilesWithoutPicturesOrThatAreNoMoviesAtAll) {
    // A sound-only file: opens, and has no picture.
    Bytes wav = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                 1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    WriteFile("tone.wav", wav);
    std::unique_ptr<MediaSource> sound = MediaSource::Open((dir_ / "tone.wav").string());
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->HasVideo());
    EXPECT_EQ(sound->Width(), 0);
    std::int64_t time;
    EXPECT_FALSE(sound->NextVideoFrame(&time));
    std::vector<std::uint8_t> pixels(16);
    // Without a picture, WriteFrame refuses to write.
    EXPECT_FALSE(sound->WriteFrame(pixels.data(), 16, 1, 1, MediaPixelFormat{}));

    WriteFile("empty.avi", {});
    EXPECT_FALSE(MediaSource::Open((dir_ / "empty.avi").string()));
    EXPECT_FALSE(MediaSource::Open((dir_ / "missing.avi").string()));
    Bytes text(5000);
    // 5000 bytes of repeated text that no demuxer should take for a movie.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("not a movie "[i % 12]);
    WriteFile("text.avi", text);
    std::unique_ptr<MediaSource> garbage = MediaSource::Open((dir_ / "text.avi").string());
    // FFmpeg may still open such a file, so it only must not report video.
    EXPECT_TRUE(!garbage || !garbage->HasVideo());
}

// Without the decoding module (missing, or a library that is not ours) a
// stream does not open, as a file FFmpeg cannot read does not.
TEST_F(MediaSourceTest, WithoutTheDecodingModuleNoStreamOpens) {
    WriteAvMovie("movie.mpg", {.frames = 2});
    ASSERT_TRUE(MediaSource::Open((dir_ / "movie.mpg").string()));
    const std::string movie = (dir_ / "movie.mpg").string();
    // A file that does not exist, a file that is no library at all, and a system library.
    for (const std::string& module : {(dir_ / "missing.so").string(), movie, std::string("libm.so.6")})
        EXPECT_FALSE(MediaSource::OpenWithModule(module, movie)) << module;
}

// The sound voice on the test mixer: what is queued is what the mixer plays.
class MovieVoice : public MovieTest {
protected:
    // The manual mode lets Mix pull samples from the mixer on demand; TearDown sets the mode back
    // to the device.
    void SetUp() override {
        MovieTest::SetUp();
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);
    }
    void TearDown() override {
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
        MovieTest::TearDown();
    }
    // frames stereo frames come back as 2 * frames samples.
    static std::vector<std::int16_t> Mix(int frames) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_TRUE(PlatformMixSoundForTest(out.data(), frames));
        return out;
    }
    // Each frame gets a distinct left value, with the right channel as its negation, so any loss,
    // repeat or reordering is visible. The values wrap at 20000 to stay within 16 bits. Starting
    // from 1 keeps the first frame distinct from silence.
    static std::vector<std::int16_t> Ramp(int frames, int from) {
        std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            s[2 * i] = static_cast<std::int16_t>((from + i) % 20000);
            s[2 * i + 1] = static_cast<std::int16_t>(-((from + i) % 20000));
        }
        return s;
    }
};

TEST_F(MovieVoice, PlaysWhatIsQueuedThenSilenceNeverOldSound) {
    std::unique_ptr<MovieAudioVoice> voice = MovieAudioVoice::Create();
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->Rate(), 44100);
    const std::vector<std::int16_t> first = Ramp(30000, 1);
    voice->Queue(first.data(), 30000);
    EXPECT_EQ(voice->FramesAhead(), 30000);
    EXPECT_EQ(Mix(1000), std::vector<std::int16_t>(2000, 0)) << "not running yet";
    voice->Run(true);
    // 10000 frames are 20000 samples: exactly the first 10000 frames queued.
    EXPECT_EQ(Mix(10000), std::vector<std::int16_t>(first.begin(), first.begin() + 20000));
    EXPECT_EQ(voice->FramesAhead(), 20000);
    // More than the ring holds waits and follows in order.
    const std::vector<std::int16_t> second = Ramp(200000, 30001);
    voice->Queue(second.data(), 200000);
    std::vector<std::int16_t> heard;
    // 22 rounds of 10000 frames. Pump after each round moves what is waiting into the ring as room
    // frees up.
    for (int i = 0; i < 22; ++i) {
        const std::vector<std::int16_t> part = Mix(10000);
        heard.insert(heard.end(), part.begin(), part.end());
        voice->Pump();
    }
    std::vector<std::int16_t> expected(first.begin() + 20000, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    // The 10000 frames left of the first ramp and all of the second ramp must come first; anything
    // after them must be silence.
    ASSERT_GE(heard.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(expected.size()), heard.end(),
                            [](std::int16_t s) { return s == 0; }));
    // A long stall with nothing queued stays silent, also past a whole ring.
    for (int i = 0; i < 30; ++i) {
        const std::vector<std::int16_t> part = Mix(10000);
        ASSERT_TRUE(std::all_of(part.begin(), part.end(), [](std::int16_t s) { return s == 0; })) << i;
    }
}

TEST_F(MovieVoice, ClearDropsEverythingAndPausingHoldsThePlace) {
    std::unique_ptr<MovieAudioVoice> voice = MovieAudioVoice::Create();
    ASSERT_TRUE(voice);
    const std::vector<std::int16_t> sound = Ramp(5000, 1);
    voice->Queue(sound.data(), 5000);
    voice->Run(true);
    Mix(1000);
    // While paused, mixing consumes nothing: 1000 frames were played, and 4000 of 5000 stay ahead.
    voice->Run(false);
    Mix(1000);
    EXPECT_EQ(voice->FramesAhead(), 4000);
    voice->Run(true);
    // Playing resumes at frame 1000, which is samples 2000..2019.
    EXPECT_EQ(Mix(10), std::vector<std::int16_t>(sound.begin() + 2000, sound.begin() + 2020));
    voice->Clear();
    EXPECT_EQ(voice->FramesAhead(), 0);
    EXPECT_EQ(Mix(100), std::vector<std::int16_t>(200, 0));
}

TEST(MediaTimer, SignalsWhenTheClockReachesTheTime) {
    // The manual clock moves only when the test advances it.
    PlatformSetManualMediaClockForTest(true);
    // A manual-reset event, so it stays signalled until ResetEvent.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        morvel::platform::MediaTimer timer;
        const std::int64_t now = morvel::platform::MediaClockNow();
        timer.Schedule(event, now + 1000);
        PlatformAdvanceMediaClockForTest(999);
        // The short sleep gives the timer's thread a chance to fire too early, if it would.
        Sleep(5);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        PlatformAdvanceMediaClockForTest(1);
        EXPECT_EQ(WaitForSingleObject(event, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
        ResetEvent(event);
        timer.Schedule(event, now + 5000);
        // A cancelled timer must not fire even after its time has long passed.
        timer.Cancel();
        PlatformAdvanceMediaClockForTest(10000);
        Sleep(5);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    PlatformSetManualMediaClockForTest(false);
    {
        morvel::platform::MediaTimer timer;
        // The same timer on the real clock, which must reach its time on its own within the 2000
        // ms wait.
        timer.Schedule(event, morvel::platform::MediaClockNow() + 2000);
        EXPECT_EQ(WaitForSingleObject(event, 2000), static_cast<DWORD>(WAIT_OBJECT_0));
    }
    CloseHandle(event);
}

}  // namespace
}  // namespace movie_test
