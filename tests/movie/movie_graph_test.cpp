// A Theora movie loaded as a graph and drawn on the back screen: each draw
// brings the movie to the frame its clock calls for, and the screen then
// shows that frame's picture, within the codec's loss, where it was drawn.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "graphics/graph/graph_handle.h"
#include "graphics/screen_fixture.h"
#include "movie/av_writer.h"
#include "movie/movie.h"
#include "movie/ogg_writer.h"
#include "movie/stream_player.h"

namespace screen_test {
namespace {

using movie_test::Planes;

constexpr int kScreenWidth = 160, kScreenHeight = 120;
constexpr int kFrames = 60;  // 64 x 48 at 25 per second: 2.4 s

// The encoded picture closest to the screen area at (x, y), and its mean
// error per channel.
int ClosestPictureOnScreen(int x, int y, const std::vector<Planes>& pictures, double* error) {
    const MEMIMG& back = Screen.BackImage;
    const std::uint8_t* pixels = back.Pixels + static_cast<std::ptrdiff_t>(y) * back.Base->Pitch + x * 4;
    int best = -1;
    *error = 1e9;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const double e = movie_test::BgraDifference(pixels, back.Base->Pitch, pictures[i], false);
        if (e < *error) {
            *error = e;
            best = static_cast<int>(i);
        }
    }
    return best;
}

class MovieGraph : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Start-up switches the microsecond clock to the performance
        // counter; the other movie suites of this program read the
        // millisecond timer.
        keptMicroClock_ = MicroClock;
        video_ = movie_test::EncodeTheora({.frames = kFrames, .keyInterval = 16});
        const movie_test::Bytes bytes = movie_test::WriteTheoraFile(video_, {.framesPerPage = 3});
        std::ofstream("movie.ogv", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(Start(true, kScreenWidth, kScreenHeight, 32), 0);
        ASSERT_EQ(IsSoftwareDrawMode(), 1);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        ASSERT_EQ(Screen.BackImage.Base->ImageFormat, MEMIMG_FORMAT_XRGB32);
    }
    void TearDown() override {
        std::filesystem::remove("movie.ogv");
        ScreenTest::TearDown();
        MicroClock = keptMicroClock_;
    }
    // What no operation of the engine does: asks the graph's movie to play
    // from now on, looping at its end.
    static void PlayLooping(int graph) {
        MovieHandleData* movie = GetMovieHandleData(GetGraphRecord(graph)->MovieHandle);
        ASSERT_NE(movie, nullptr);
        movie->PlayRequested = 1;
        movie->PlayType = 3;
        ResumePausedMovies();
    }
    static int RequestedFrame(int graph) {
        return GetTheoraRequestedFrame(GetMovieHandleData(GetGraphRecord(graph)->MovieHandle)->Decoder);
    }

    movie_test::TheoraEncoding video_;
    MicroClockState keptMicroClock_{};
};

TEST_F(MovieGraph, LoadsAtTheMoviesSizeAndShowsTheFirstFrameWhileStopped) {
    const int graph = LoadGraphFromFile("movie.ogv", 1);
    ASSERT_GE(graph, 0);
    int width = 0, height = 0;
    ASSERT_EQ(GetGraphDimensions(graph, &width, &height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    FakeTime::Now += 2'000'000;  // a stopped movie does not follow the clock
    ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
    EXPECT_EQ(RequestedFrame(graph), 0);
    double error = 0;
    EXPECT_EQ(ClosestPictureOnScreen(10, 20, video_.pictures, &error), 0);
    EXPECT_LT(error, 4.0);
}

struct ClockStep {
    int advanceMs;  // clock time added before the draw
    int frame;      // the frame the clock then calls for
    int x, y;       // where the graph is drawn
};

TEST_F(MovieGraph, EachDrawShowsTheFrameTheClockCallsFor) {
    const int graph = LoadGraphFromFile("movie.ogv", 1);
    ASSERT_GE(graph, 0);
    PlayLooping(graph);
    // Times fall mid-frame (40 ms a frame), so the little the fake clocks
    // move on each reading never crosses a frame boundary.
    const ClockStep steps[] = {
        {20, 0, 0, 0},       // 0.02 s
        {500, 13, 96, 72},   // 0.52 s: a jump past the ten stocked frames
        {40, 14, 5, 60},     // the next frame
        {1000, 39, 50, 11},  // 1.56 s: a jump over the key frame 32
        {880, 1, 96, 0},     // 2.44 s: past the end, round to frame 1
        {400, 11, 30, 30},   // 2.84 s
    };
    for (const ClockStep& step : steps) {
        SCOPED_TRACE(step.advanceMs);
        FakeTime::Now += static_cast<std::uint64_t>(step.advanceMs) * 1000;
        ASSERT_EQ(ClearDrawTarget(), 0);
        ASSERT_EQ(DrawGraphAt(step.x, step.y, graph, 0), 0);
        EXPECT_EQ(RequestedFrame(graph), step.frame);
        double error = 0;
        EXPECT_EQ(ClosestPictureOnScreen(step.x, step.y, video_.pictures, &error), step.frame);
        EXPECT_LT(error, 4.0);
    }
}

TEST_F(MovieGraph, ADrawPartlyOffTheScreenShowsTheVisiblePart) {
    const int graph = LoadGraphFromFile("movie.ogv", 1);
    ASSERT_GE(graph, 0);
    PlayLooping(graph);
    FakeTime::Now += 300'000;  // 0.3 s: frame 7
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawGraphAt(-16, kScreenHeight - 24, graph, 0), 0);
    ASSERT_EQ(RequestedFrame(graph), 7);
    // The visible corner (48 x 24 pixels from the graph's (16, 0)) against
    // the same corner of every picture.
    std::vector<Planes> corners;
    for (const Planes& picture : video_.pictures) {
        Planes corner;
        corner.width = 48;
        corner.height = 24;
        corner.uvWidth = 24;
        corner.uvHeight = 12;
        for (int row = 0; row < 24; ++row) {
            const auto* y = picture.y.data() + static_cast<std::ptrdiff_t>(row) * picture.width + 16;
            corner.y.insert(corner.y.end(), y, y + 48);
        }
        for (int row = 0; row < 12; ++row) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * picture.uvWidth + 8;
            corner.u.insert(corner.u.end(), picture.u.begin() + at, picture.u.begin() + at + 24);
            corner.v.insert(corner.v.end(), picture.v.begin() + at, picture.v.begin() + at + 24);
        }
        corners.push_back(std::move(corner));
    }
    double error = 0;
    EXPECT_EQ(ClosestPictureOnScreen(0, kScreenHeight - 24, corners, &error), 7);
    EXPECT_LT(error, 4.0);
}

TEST_F(MovieGraph, AStreamMovieLetGoForADisplayChangeIsOpenedAgainByTheRebuild) {
    movie_test::WriteAvMovie("movie.mpg", {.frames = 10});
    const int graph = LoadGraphFromFile("movie.mpg", 1);
    ASSERT_GE(graph, 0);
    MovieHandleData* movie = GetMovieHandleData(GetGraphRecord(graph)->MovieHandle);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->TheoraFlag, 0);
    ASSERT_NE(movie->MultiMediaStream, nullptr);
    EXPECT_EQ(SuspendDirectShowMovies(), 0);
    EXPECT_EQ(movie->MultiMediaStream, nullptr);
    EXPECT_EQ(RestoreGraphicsAfterLoss(), 0);
    EXPECT_NE(movie->MultiMediaStream, nullptr) << "the rebuild opens the movie again";
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
    std::filesystem::remove("movie.mpg");
}

}  // namespace

}  // namespace screen_test
