// Play control of Theora movies: the frame a clock or a sound track calls
// for, the end of play, loops, and pause and resume around deactivation.
#include "movie/movie_fixture.h"

namespace movie_test {
namespace {

// Opens movies built in the test and drives them through g_NowMs and g_Sound, which the fixture
// provides.
class MoviePlay : public MovieTest {
protected:
    // A movie of `frames` 16 x 16 frames at 25 per second.
    int Open(int frames, bool withSound = false) {
        // Static, so the Vorbis tone is encoded once and reused by every test that asks for sound.
        static const VorbisEncoding sound = EncodeVorbis(0.5);
        TheoraLayout layout;
        layout.vorbis = withSound ? &sound : nullptr;
        layout.framesPerPage = 4;
        WriteFile("movie.ogv",
                  WriteTheoraFile(EncodeTheora({.width = 16, .height = 16, .frames = frames}), layout));
        // OpenMovie returns -1 on failure, which would make the later handle lookups meaningless.
        const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
        EXPECT_NE(handle, -1);
        return handle;
    }
    // What no operation of the engine does: asks the movie to play.
    static void RequestPlay(int handle, int playType = 1) {
        MovieHandleData* movie = GetMovieHandleData(handle);
        movie->PlayRequested = 1;
        movie->PlayType = playType;
        ResumePausedMovies();
    }
    // The frame the decoder was last asked for, which is what the clock or the sound position
    // chose.
    static int Requested(int handle) { return GetTheoraRequestedFrame(GetMovieHandleData(handle)->Decoder); }
};

// StartTime is kept in microseconds: g_NowMs times 1000. At 25 frames per second, 1000 ms gives
// frame 25.
TEST_F(MoviePlay, TheClockPastTheEndStopsOnTheLastFrame) {
    const int handle = Open(100);
    RequestPlay(handle);
    MovieHandleData* movie = GetMovieHandleData(handle);
    EXPECT_EQ(movie->Stopped, 0);
    EXPECT_EQ(movie->StartTime, static_cast<std::int64_t>(g_NowMs) * 1000);
    g_NowMs += 1000;
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 25);
    // The refresh that clamps to frame 99 still plays; only the next refresh stops the movie and
    // clears PlayRequested.
    g_NowMs += 3100;  // 4.1 s: frame 102, past the end
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 99);
    EXPECT_EQ(movie->Stopped, 0);
    RefreshMovieFrame(handle);
    EXPECT_EQ(movie->PlayRequested, 0);
    EXPECT_EQ(movie->Stopped, 1);
    g_NowMs += 1000;
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 99) << "a stopped movie does not move";
}

// Play type 3 loops: 3970 ms is frame 99.25, which truncates to 99, and 4100 ms is frame 102,
// which wraps to 102 - 100 = 2.
TEST_F(MoviePlay, TheLoopBitWrapsTheClock) {
    const int handle = Open(100);
    RequestPlay(handle, 3);
    g_NowMs += 3970;  // frame 99
    RefreshMovieFrame(handle);
    ASSERT_EQ(Requested(handle), 99);
    g_NowMs += 130;  // 4.1 s: frame 102 becomes 2, three frames on from 99
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 2);
    EXPECT_EQ(GetMovieHandleData(handle)->Stopped, 0);
}

TEST_F(MoviePlay, ASoundTrackDrivesTheFramesAndNeverEndsThePlay) {
    const int handle = Open(100, true);
    MovieHandleData* movie = GetMovieHandleData(handle);
    ASSERT_NE(movie->SoundHandle, -1);
    RequestPlay(handle);
    // The sound track is started through the host with the arguments 1 and 0 when play begins.
    EXPECT_EQ(g_Sound.calls.back(), "play " + std::to_string(movie->SoundHandle) + " 1 0");
    struct Step {
        int positionMs;
        int frame;
    };
    // Frames come from the sound position truncated: 1039 * 25 / 1000 = 25.975 gives 25, 1040
    // gives 26, and 9000 gives 225, which is clamped to 99 without stopping.
    for (Step s :
         {Step{0, 0}, Step{1000, 25}, Step{1039, 25}, Step{1040, 26}, Step{3999, 99}, Step{9000, 99}}) {
        g_Sound.positionMs = s.positionMs;
        g_NowMs += 7;  // the clock does not matter
        RefreshMovieFrame(handle);
        EXPECT_EQ(Requested(handle), s.frame) << s.positionMs;
    }
    RefreshMovieFrame(handle);
    EXPECT_EQ(movie->Stopped, 0);
    EXPECT_EQ(movie->PlayRequested, 1);
}

// Setting nextHandle to 0 makes the sound position refused, and the requested frame falls back to
// 0 rather than following the clock.
TEST_F(MoviePlay, ARefusedTrackPositionShowsTheFirstFrame) {
    const int handle = Open(20, true);
    RequestPlay(handle);
    g_Sound.nextHandle = 0;  // the track is gone: positions are refused
    g_NowMs += 500;
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 0);
}

// The callback runs on every refresh while the movie is stopped, and the requested frame stays at
// 0.
TEST_F(MoviePlay, AStoppedMovieCallsItsCallbackWithoutMoving) {
    const int handle = Open(20);
    int calls = 0;
    SetMovieFrameCallback(
        handle, [](MovieHandleData*, void* data) { return ++*static_cast<int*>(data); }, &calls);
    for (int i = 0; i < 3; ++i) {
        g_NowMs += 400;
        RefreshMovieFrame(handle);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(GetMovieHandleData(handle)->FrameReady, 1);
    EXPECT_EQ(Requested(handle), 0);
}

// The movie named stopped reopens the same file but never gets a request. Pausing stops only the
// playing movie, keeps its request for the resume and stops its track.
TEST_F(MoviePlay, PauseAndResumeContinueWhereTheMoviesWere) {
    const int playing = Open(50, true);
    const int stopped = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    MovieHandleData* a = GetMovieHandleData(playing);
    MovieHandleData* b = GetMovieHandleData(stopped);
    a->PlayRequested = 1;
    ResumePausedMovies();
    ASSERT_EQ(a->Stopped, 0);
    ASSERT_EQ(b->Stopped, 1);
    // 610 * 25 / 1000 = 15.25, so the pause's refresh asks for frame 15.
    g_Sound.positionMs = 610;  // frame 15
    g_Sound.calls.clear();
    EXPECT_EQ(PauseAllMovieHandles(), 0);
    EXPECT_EQ(a->Stopped, 1);
    EXPECT_EQ(a->PlayRequested, 1);
    EXPECT_EQ(Requested(playing), 15) << "the pause refreshes while still playing";
    EXPECT_EQ(b->PlayRequested, 0);
    const std::string track = std::to_string(a->SoundHandle);
    EXPECT_EQ(g_Sound.calls, std::vector<std::string>{"stop " + track});
    g_NowMs += 60000;
    g_Sound.calls.clear();
    EXPECT_EQ(ResumePausedMovies(), 0);
    EXPECT_EQ(a->Stopped, 0);
    EXPECT_EQ(b->Stopped, 1);
    EXPECT_EQ(g_Sound.calls, std::vector<std::string>{"play " + track + " 1 0"});
    // The clock is re-based on the requested frame: 15 frames = 600 ms.
    EXPECT_EQ(a->StartTime, static_cast<std::int64_t>(g_NowMs) * 1000 - 600000);
}

// 400 ms is frame 10. After the 10 s pause the clock is re-based on frame 10, so 50 ms later gives
// 10 + 1.25, which is frame 11.
TEST_F(MoviePlay, AClockDrivenMovieResumesOnItsPausedFrame) {
    const int handle = Open(50);
    RequestPlay(handle);
    g_NowMs += 400;
    PauseAllMovieHandles();
    ASSERT_EQ(Requested(handle), 10);
    g_NowMs += 10000;
    ResumePausedMovies();
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 10);
    g_NowMs += 50;
    RefreshMovieFrame(handle);
    EXPECT_EQ(Requested(handle), 11);
}

// On a stopped movie PauseMovieHandle with 0 keeps the request; on a playing one it clears the
// request, so a later resume leaves that movie stopped.
TEST_F(MoviePlay, PausingAStoppedMovieChangesNothing) {
    const int handle = Open(10);
    MovieHandleData* movie = GetMovieHandleData(handle);
    movie->PlayRequested = 1;  // paused: stopped with the request kept
    EXPECT_EQ(PauseMovieHandle(handle, 0), 0);
    EXPECT_EQ(movie->PlayRequested, 1);
    movie->PlayRequested = 0;
    ResumePausedMovies();
    EXPECT_EQ(movie->Stopped, 1) << "a stopped movie stays stopped";
    RequestPlay(handle);
    EXPECT_EQ(PauseMovieHandle(handle, 0), 0);
    EXPECT_EQ(movie->Stopped, 1);
    EXPECT_EQ(movie->PlayRequested, 0) << "a pause without keeping the request stops the movie";
}

// A play type of 0 is stored as 1 by the resume.
TEST_F(MoviePlay, APlayTypeOfZeroResumesAsOne) {
    const int handle = Open(10);
    RequestPlay(handle, 0);
    EXPECT_EQ(GetMovieHandleData(handle)->PlayType, 1);
}

// With an empty handle table every pause, resume, suspend, reopen and redraw call returns 0.
TEST_F(MoviePlay, WithoutMoviesPauseAndResumeDoNothing) {
    EXPECT_EQ(PauseAllMovieHandles(), 0);
    EXPECT_EQ(ResumePausedMovies(), 0);
    EXPECT_EQ(SuspendDirectShowMovies(), 0);
    EXPECT_EQ(ReopenSuspendedMovies(), 0);
    EXPECT_EQ(RedrawMovieOverlays(), 0);
}

}  // namespace
}  // namespace movie_test
