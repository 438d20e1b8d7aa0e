// The decode thread through the requests and the frame fetch: every frame
// shows its own picture whether reached by stepping, looping, jumping or
// seeking, and no request can leave the fetch waiting for ever.
#include <future>

#include "movie/movie_fixture.h"

namespace movie_test {
namespace {

// Runs the fetch on a helper thread (it stands in for the main thread) and
// gives up the whole test run when it does not come back: a hang is the
// fault these tests look for.
int FetchWithin(TheoraDecoder* d, int wantImage, int wantSurface, int seconds = 20) {
    auto result = std::async(std::launch::async, [=] { return FetchTheoraFrame(d, wantImage, wantSurface); });
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "the fetch did not come back: requested " << d->RequestedFrame.load() << ", decoded "
                      << d->DecodedFrame.load() << ", state " << d->State.load() << ", end "
                      << d->EndReached.load() << ", frames " << d->FrameCount;
        for (int i = 0; i < d->FrameStockSize; ++i)
            ADD_FAILURE() << "slot " << i << " valid " << d->FrameStock[i].Valid.load() << " frame "
                          << d->FrameStock[i].FrameNumber.load();
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return result.get();
}

// The fetched frame must be `frame`'s picture, within the codec's loss. The
// open has fetched frame 0 already.
void ExpectPicture(TheoraDecoder* d, const TheoraEncoding& video, int frame) {
    if (d->ImageCurrent == 0) {
        ASSERT_EQ(FetchWithin(d, 1, 0), 1) << "frame " << frame;
    }
    double error = 0;
    EXPECT_EQ(ClosestPicture(d->FrameImage, video.pictures, &error), frame);
    EXPECT_LT(error, 4.0) << "frame " << frame;
}

using TheoraThread = MovieTest;

TEST_F(TheoraThread, StepsThroughEveryFrameAndStartsOver) {
    for (int stock : {1, 3, 10}) {
        const TheoraEncoding video = EncodeTheora({.frames = 14, .keyInterval = 5});
        WriteFile("movie.ogv", WriteTheoraFile(video, {.framesPerPage = 2}));
        OpenDecoder d("movie.ogv", stock);
        ASSERT_TRUE(d);
        ExpectPicture(d.get(), video, 0);
        for (int step = 1; step < 2 * 14 + 3; ++step) {
            AdvanceTheoraFrame(d.get(), 1);
            EXPECT_EQ(GetTheoraRequestedFrame(d.get()), step % 14);
            ExpectPicture(d.get(), video, step % 14);
        }
    }
}

TEST_F(TheoraThread, JumpsLandOnTheirOwnPicture) {
    const TheoraEncoding video = EncodeTheora({.frames = 40, .keyInterval = 8});
    const VorbisEncoding sound = EncodeVorbis(1.0);
    TheoraLayout layout;
    layout.framesPerPage = 3;
    layout.vorbis = &sound;
    WriteFile("movie.ogv", WriteTheoraFile(video, layout));
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    int frame = 0;
    for (int jump : {7, 1, 13, 30, 2, 25, 39, 11}) {
        AdvanceTheoraFrame(d.get(), jump);
        frame = (frame + jump) % 40;
        ExpectPicture(d.get(), video, frame);
    }
}

struct SeekCase {
    const char* name;
    int framesPerPage;
    int fill;  // > 0: frames laid out this many lacing values to a page
};

class TheoraSeek : public MovieTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(TheoraSeek, EveryTargetShowsItsPicture) {
    const TheoraEncoding video = EncodeTheora({.frames = 30, .keyInterval = 7});
    OggBuilder b;
    if (GetParam().fill > 0) {
        const int v = b.AddStream(3);
        PutTheoraHeaders(b, v, video);
        b.PutSpanning(v, video.frames, GetParam().fill);
    } else {
        WriteTheoraFile(video, {.framesPerPage = GetParam().framesPerPage}, &b);
    }
    WriteFile("movie.ogv", b.bytes);
    // Seeks are the open's; each target gets a decoder of its own.
    for (int target : {29, 0, 14, 7, 8, 21, 1, 27}) {
        OpenDecoder d("movie.ogv");
        ASSERT_TRUE(d);
        ExpectPicture(d.get(), video, 0);
        SeekTheoraFrame(d.get(), target);
        EXPECT_EQ(GetTheoraRequestedFrame(d.get()), target);
        ExpectPicture(d.get(), video, target);
        // Stepping on from a seek keeps every picture right.
        AdvanceTheoraFrame(d.get(), 1);
        ExpectPicture(d.get(), video, (target + 1) % 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TheoraSeek,
                         ::testing::Values(SeekCase{"OneFramePerPage", 1, 0},
                                           SeekCase{"FourFramesPerPage", 4, 0},
                                           SeekCase{"PacketsSpanPages", 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TheoraThread, SeekTargetsAreKeptInsideTheMovie) {
    const TheoraEncoding video = EncodeTheora({.frames = 9});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    struct Case {
        int asked, requested;
    };
    for (Case c : {Case{-5, 0}, Case{9 + 3, 8}, Case{4, 4}}) {
        OpenDecoder d("movie.ogv");
        ASSERT_TRUE(d);
        AdvanceTheoraFrame(d.get(), 2);
        SeekTheoraFrame(d.get(), c.asked);
        EXPECT_EQ(GetTheoraRequestedFrame(d.get()), c.requested);
        ExpectPicture(d.get(), video, c.requested);
    }
}

TEST_F(TheoraThread, ASeekToTheRequestedFrameChangesNothing) {
    const TheoraEncoding video = EncodeTheora({.frames = 6});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->ImageCurrent, 1);
    SeekTheoraFrame(d.get(), 0);
    EXPECT_EQ(d->ImageCurrent, 1);
    EXPECT_EQ(d->PauseRequest.load(), 0);
    EXPECT_EQ(d->SeekRequest.load(), 0);
}

TEST_F(TheoraThread, AdvancesByNothingOrLessAreIgnoredAndTheLastFrameWraps) {
    const TheoraEncoding video = EncodeTheora({.frames = 6});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    for (int n : {0, -1, -100}) {
        AdvanceTheoraFrame(d.get(), n);
        EXPECT_EQ(GetTheoraRequestedFrame(d.get()), 0);
        EXPECT_EQ(d->ImageCurrent, 1);
    }
    AdvanceTheoraFrame(d.get(), 5);
    EXPECT_EQ(GetTheoraRequestedFrame(d.get()), 5);
    EXPECT_EQ(d->ImageCurrent, 0);
    AdvanceTheoraFrame(d.get(), 1);
    EXPECT_EQ(GetTheoraRequestedFrame(d.get()), 0);
    // A step of more than the whole movie still lands inside it.
    AdvanceTheoraFrame(d.get(), 6 * 3 + 2);
    EXPECT_EQ(GetTheoraRequestedFrame(d.get()), 2);
    ExpectPicture(d.get(), video, 2);
}

TEST_F(TheoraThread, FetchesThatHaveNothingToDoReturnAtOnce) {
    const TheoraEncoding video = EncodeTheora({.frames = 4});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->ImageCurrent, 1);
    EXPECT_EQ(FetchTheoraFrame(d.get(), 1, 1), 0) << "image current, no surface";
    EXPECT_EQ(FetchTheoraFrame(d.get(), 0, 0), 0) << "nothing asked";
    AdvanceTheoraFrame(d.get(), 1);
    EXPECT_EQ(FetchTheoraFrame(d.get(), 0, 1), 0) << "only the surface asked, and there is none";
    EXPECT_EQ(d->ImageCurrent, 0);
    ExpectPicture(d.get(), video, 1);
    EXPECT_EQ(FetchTheoraFrame(d.get(), 1, 0), 0) << "a second fetch of the same frame";
}

TEST_F(TheoraThread, ZeroLengthFramesRepeatThePictureBefore) {
    TheoraEncoding video = EncodeTheora({.frames = 5});
    video.frames.insert(video.frames.begin() + 2, Packet{});
    video.pictures.insert(video.pictures.begin() + 2, video.pictures[1]);
    WriteFile("movie.ogv", WriteTheoraFile(video));
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    for (int frame = 1; frame < 6; ++frame) {
        AdvanceTheoraFrame(d.get(), 1);
        ASSERT_EQ(FetchWithin(d.get(), 1, 0), 1);
        EXPECT_LT(ImageDifference(d->FrameImage, video.pictures[static_cast<std::size_t>(frame)]), 4.0);
    }
}

TEST_F(TheoraThread, OtherChromaLayoutsTakeTheFloatingPointPath) {
    for (th_pixel_fmt format : {TH_PF_422, TH_PF_444}) {
        const TheoraEncoding video = EncodeTheora({.frames = 4, .format = format});
        WriteFile("movie.ogv", WriteTheoraFile(video));
        OpenDecoder d("movie.ogv");
        ASSERT_TRUE(d);
        ExpectPicture(d.get(), video, 0);
        AdvanceTheoraFrame(d.get(), 3);
        ExpectPicture(d.get(), video, 3);
    }
}

// A full stock that holds every frame but the requested one, or only frames
// of the previous pass, must not leave the fetch waiting.
TEST_F(TheoraThread, AFullStockWithoutTheRequestedFrameMakesRoom) {
    {  // one frame more than the stock, the last one requested
        const TheoraEncoding video = EncodeTheora({.width = 32, .height = 32, .frames = 11});
        WriteFile("movie.ogv", WriteTheoraFile(video));
        OpenDecoder d("movie.ogv", 10);
        ASSERT_TRUE(d);
        while (d->State.load() != THEORA_STATE_IDLE) Sleep(1);
        AdvanceTheoraFrame(d.get(), 10);
        ExpectPicture(d.get(), video, 10);
    }
    {  // a request that jumps past the end, below every stocked frame
        const TheoraEncoding video = EncodeTheora({.width = 32, .height = 32, .frames = 40});
        WriteFile("movie.ogv", WriteTheoraFile(video));
        OpenDecoder d("movie.ogv", 10);
        ASSERT_TRUE(d);
        SeekTheoraFrame(d.get(), 30);
        ExpectPicture(d.get(), video, 30);
        while (d->State.load() != THEORA_STATE_IDLE) Sleep(1);
        AdvanceTheoraFrame(d.get(), 15);
        ExpectPicture(d.get(), video, 5);
    }
}

// A file-access set over the plain one whose reads can be made to fail, as
// if the file ended early.
std::atomic<bool> g_ReadsFail{false};
int FailingRead(void* buffer, int size, int count, int handle) {
    if (g_ReadsFail.load()) return 0;
    return PlainFileAccessFunctions.Read(buffer, size, count, handle);
}
int FailingEof(int handle) { return g_ReadsFail.load() ? -1 : PlainFileAccessFunctions.Eof(handle); }

TEST_F(TheoraThread, TheEndOfTheFileWhileDecodingAheadEndsTheWait) {
    const TheoraEncoding video = EncodeTheora({.frames = 30});
    WriteFile("movie.ogv", WriteTheoraFile(video, {.framesPerPage = 1}));
    FileAccessFunctions files = PlainFileAccessFunctions;
    files.Read = FailingRead;
    files.Eof = FailingEof;
    g_ReadsFail = false;
    const int file = files.Open("movie.ogv", 0, 0, 0);
    TheoraDecoder* d = OpenTheoraMovie(&files, file, 3);
    ASSERT_NE(d, nullptr);
    g_ReadsFail = true;
    AdvanceTheoraFrame(d, 20);
    EXPECT_EQ(FetchWithin(d, 1, 0), 0);
    EXPECT_EQ(d->EndReached.load(), 1);
    CloseTheoraMovie(d);
    files.Close(file);
    g_ReadsFail = false;
}

// A thread asked to end gives every later fetch 0; a paused one still ends
// when its decoder closes.
TEST_F(TheoraThread, EndedOrPausedThreadsLeaveNothingWaiting) {
    const TheoraEncoding video = EncodeTheora({.frames = 8});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    for (bool end : {true, false}) {
        OpenDecoder d("movie.ogv");
        ASSERT_TRUE(d);
        (end ? d->ExitRequest : d->PauseRequest).store(1);
        const int state = end ? THEORA_STATE_ENDED : THEORA_STATE_PAUSED;
        while (d->State.load() != state) Sleep(1);
        if (end) {
            AdvanceTheoraFrame(d.get(), 5);
            EXPECT_EQ(FetchWithin(d.get(), 1, 0), 0);
        }
    }
}

}  // namespace
}  // namespace movie_test
