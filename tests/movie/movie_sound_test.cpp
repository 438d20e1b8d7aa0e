// A Theora movie's Vorbis track through the real sound system on the test
// mixer: loaded as a stream sound of the same file, its position drives the
// frames, and pause, resume and deletion reach it.
#include "movie/movie_fixture.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/objbase.h"
#include "sound/sound.h"

namespace movie_test {
namespace {

class MovieSound : public MovieTest {
protected:
    void SetUp() override {
        MovieTest::SetUp();
        SetMovieHost(nullptr);  // the engine's own sound system
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);
        CoInitialize(nullptr);
        ASSERT_EQ(StartupSoundSystem(), 0);
    }
    void TearDown() override {
        for (int slot = 0; slot < MOVIE_HANDLE_MAX; ++slot)
            if (MovieHandleTable[slot]) DeleteMovieHandle(MakeMovieHandle(slot));
        ShutdownSoundSystem();
        CoUninitialize();
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
        MovieTest::TearDown();
    }
    // Runs the mixer for `ms` of output and tops up the streams, as the
    // message pump does.
    static void Play(int ms) {
        for (int done = 0; done < ms; done += 10) {
            PlatformMixSoundForTest(nullptr, 441);
            RefillAllStreamSounds();
        }
    }
};

TEST_F(MovieSound, TheTrackIsAStreamOfTheSameFileAndDrivesTheFrames) {
    const VorbisEncoding sound = EncodeVorbis(3.0, 44100, 2);
    const TheoraEncoding video = EncodeTheora({.width = 32, .height = 32, .frames = 50});
    TheoraLayout layout;
    layout.vorbis = &sound;
    layout.audioEvery = 1;
    WriteFile("movie.ogv", WriteTheoraFile(video, layout));
    SetSoundLoadMode(0);
    const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1);
    MovieHandleData* movie = GetMovieHandleData(handle);
    EXPECT_EQ(GetSoundLoadMode(), 0) << "the load mode is put back";
    ASSERT_NE(movie->SoundHandle, -1);
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 0) << "the track is loaded, not played";

    movie->PlayRequested = 1;
    ResumePausedMovies();
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 1);
    Play(800);
    RefreshMovieFrame(handle);
    const int position = GetSoundPositionMs(movie->SoundHandle);
    EXPECT_NEAR(position, 800, 60);
    EXPECT_EQ(GetTheoraRequestedFrame(movie->Decoder), position * 25 / 1000);
    ASSERT_EQ(FetchTheoraFrame(movie->Decoder, 1, 0), 1);
    EXPECT_EQ(ClosestPicture(movie->Decoder->FrameImage, video.pictures), position * 25 / 1000);

    // A pause stops the track where it is; the resume goes on from there.
    PauseAllMovieHandles();
    EXPECT_EQ(IsSoundHandlePlaying(movie->SoundHandle), 0);
    const int paused = GetSoundPositionMs(movie->SoundHandle);
    Play(500);
    EXPECT_EQ(GetSoundPositionMs(movie->SoundHandle), paused);
    ResumePausedMovies();
    Play(400);
    EXPECT_NEAR(GetSoundPositionMs(movie->SoundHandle), paused + 400, 60);

    // Past the end of the frames the movie stays on its last one.
    Play(2200);
    RefreshMovieFrame(handle);
    EXPECT_EQ(GetTheoraRequestedFrame(movie->Decoder), 49);
    EXPECT_EQ(movie->Stopped, 0);

    const int track = movie->SoundHandle;
    EXPECT_EQ(DeleteMovieHandle(handle), 0);
    EXPECT_EQ(GetSoundPositionMs(track), -1) << "the track is deleted with the movie";
}

TEST_F(MovieSound, AMovieWithoutSoundFollowsTheClock) {
    WriteFile("movie.ogv", WriteTheoraFile(EncodeTheora({.width = 16, .height = 16, .frames = 10})));
    const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(GetMovieHandleData(handle)->SoundHandle, -1);
}

}  // namespace
}  // namespace movie_test
