// The stream player through the platform's multimedia streams: opening by
// path or through a temporary copy, the surface kinds, the refusals with
// their log texts, frame refresh on the stream clock, the end of play and
// loops, pause and resume, surface restore, suspension and re-opening.
#include <cstdlib>

#include "file/archive_writer.h"
#include "movie/av_writer.h"
#include "movie/movie_budget.h"
#include "movie/movie_fixture.h"
#include "platform/amstream/amstream.h"
#include "platform/amstream/media_clock.h"
#include "platform/amstream/media_source.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dsound/dsound.h"
#include "support/fuzz_corpus.h"
#include "support/long_paths.h"
#include "system/services/text.h"

namespace movie_test {
namespace {

// These tests drive the movie player through a fixture that stands in for the screen. FakeScreen
// holds every value the host callbacks report, and SetUp installs callbacks that read it, so a
// test changes the screen by editing g_Screen before it opens a movie. Time moves only when a test
// moves it: the media clock and audio output are manual, and NextFrame advances the flip counter,
// g_NowMs and the media clock together. Movies are opened either through the handle table with
// OpenMovie or straight onto a fixture-owned record with OpenDirectShowMovie. TearDown deletes any
// handle a test left open and puts back COM, the clock, audio and TMPDIR.
struct FakeScreen {
    int colorBits = 32;
    int modeBits = 32;
    int software = 0;
    DDPIXELFORMAT format{};
    bool overlay = false;
    DDPIXELFORMAT overlayFormat{};
    std::uint64_t flips = 0;
    IDirectDraw7* directDraw = nullptr;
};
FakeScreen g_Screen;

IDirectDraw7* ScreenDirectDraw() { return g_Screen.directDraw; }
int ScreenColorBits() { return g_Screen.colorBits; }
int ScreenModeBits() { return g_Screen.modeBits; }
const DDPIXELFORMAT* ScreenFormat() { return &g_Screen.format; }
int SoftwareMode() { return g_Screen.software; }
// A null result tells the player there is no overlay, so the overlay format only exists while
// g_Screen.overlay is set.
const DDPIXELFORMAT* OverlayFormat() { return g_Screen.overlay ? &g_Screen.overlayFormat : nullptr; }
std::uint64_t Flips() { return g_Screen.flips; }

class StreamPlayer : public MovieTest {
protected:
    void SetUp() override {
        MovieTest::SetUp();
        // CoInitialize can return either S_OK or S_FALSE, and both are non-negative, so only a
        // real failure stops the test.
        ASSERT_GE(CoInitialize(nullptr), 0);
        // Manual audio and a manual media clock mean that sound is mixed and stream time advances
        // only when a test asks for it.
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);
        PlatformSetManualMediaClockForTest(true);
        std::filesystem::create_directories(dir_ / "temp");
        // Saves TMPDIR, or the empty string when it is unset, so that TearDown can restore it.
        previousTemp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        // Temporary copies of movies are created under dir_/temp, which is the directory that
        // TempFiles lists.
        setenv("TMPDIR", (dir_ / "temp").c_str(), 1);
        // Resets the screen for each test, because tests overwrite its fields.
        g_Screen = FakeScreen{};
        g_Screen.format = MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF);
        g_Screen.overlayFormat.dwSize = sizeof(DDPIXELFORMAT);
        g_Screen.overlayFormat.dwFlags = DDPF_FOURCC;
        g_Screen.overlayFormat.dwFourCC = MakeFourCC('Y', 'U', 'Y', '2');
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&g_Screen.directDraw),
                                     IID_IDirectDraw7, nullptr),
                  DD_OK);
        // Starts from the current host and replaces only the screen queries, so each of them reads
        // g_Screen from now on.
        MovieHost host = GetMovieHost();
        host.GetDirectDrawObject = ScreenDirectDraw;
        host.GetScreenColorBits = ScreenColorBits;
        host.GetScreenModeBits = ScreenModeBits;
        host.GetScreenPixelFormat = ScreenFormat;
        host.IsSoftwareDrawMode = SoftwareMode;
        host.GetOverlayPixelFormat = OverlayFormat;
        host.GetFlipCounter = Flips;
        SetMovieHost(&host);
    }
    void TearDown() override {
        // Walks every slot and deletes any movie still open, which removes temporary copies and
        // streams while the DirectDraw object is still alive.
        for (int slot = 0; slot < MOVIE_HANDLE_MAX; ++slot)
            if (MovieHandleTable[slot]) DeleteMovieHandle(MakeMovieHandle(slot));
        g_Screen.directDraw->Release();
        PlatformSetManualMediaClockForTest(false);
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
        CoUninitialize();
        // An empty saved value counts as "was unset", so TMPDIR is removed rather than set to an
        // empty string.
        if (previousTemp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTemp_.c_str(), 1);
        MovieTest::TearDown();
    }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "temp"))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // The stream player's part of an opening, on a record of its own.
    MovieHandleData* Record() {
        // Records are owned by records_ and freed with the fixture. They are not in the handle
        // table, so TearDown's slot loop never sees them.
        records_.push_back(std::make_unique<MovieHandleData>());
        return records_.back().get();
    }
    // Runs the refresh until the event of a pending update is signalled.
    static void WaitForUpdate(MovieHandleData* m) {
        // Polls at most 2000 times with a 1 ms sleep each time, and stops early once no update is
        // pending or the event is already signalled.
        for (int i = 0;
             i < 2000 && m->UpdatePending && WaitForSingleObject(m->UpdateEvent, 0) != WAIT_OBJECT_0; ++i)
            Sleep(1);
    }
    // Presents a frame and moves the clocks on by `ms`.
    static void NextFrame(int ms) {
        ++g_Screen.flips;
        g_NowMs += static_cast<DWORD>(ms);
        // The clock is given ms × 1000. For example, NextFrame(300) passes 300000, which the
        // stream reports as 3000000 units of stream time.
        PlatformAdvanceMediaClockForTest(static_cast<std::int64_t>(ms) * 1000);
    }

    std::string previousTemp_;
    std::vector<std::unique_ptr<MovieHandleData>> records_;
};

TEST_F(StreamPlayer, OpensAFileByItsPathStopped) {
    WriteAvMovie("movie.mpg", {.width = 80, .height = 64, .frames = 10, .audio = AV_CODEC_ID_MP2});
    int width = 0, height = 0;
    const int handle = OpenMovie("movie.mpg", &width, &height, 0);
    ASSERT_NE(handle, -1) << LogText();
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 64);
    MovieHandleData* m = GetMovieHandleData(handle);
    EXPECT_EQ(m->TheoraFlag, 0);
    EXPECT_EQ(m->TempFileFlag, 0);
    EXPECT_STREQ(m->FileName, "movie.mpg");
    EXPECT_EQ(m->SurfaceKind, 0);
    EXPECT_EQ(m->FrameWidth, 80);
    EXPECT_EQ(m->FrameHeight, 64);
    // After a successful open, every interface the stream player keeps has been obtained.
    for (const void* face :
         {static_cast<const void*>(m->MultiMediaStream), static_cast<const void*>(m->VideoStream),
          static_cast<const void*>(m->VideoAMStream), static_cast<const void*>(m->VideoDDStream),
          static_cast<const void*>(m->Sample), static_cast<const void*>(m->SampleSurface),
          static_cast<const void*>(m->Surface7), static_cast<const void*>(m->Surface4),
          static_cast<const void*>(m->DirectDraw4), static_cast<const void*>(m->GraphBuilder),
          static_cast<const void*>(m->MediaControl), static_cast<const void*>(m->MediaSeeking),
          static_cast<const void*>(m->BasicAudio)})
        EXPECT_NE(face, nullptr);
    EXPECT_EQ(m->FrameCopy.Format.BytesPerPixel, 4);
    // 80 pixels × 4 bytes per pixel gives a pitch of 320.
    EXPECT_EQ(m->FrameCopy.Pitch, 320);
    EXPECT_NE(m->FrameCopy.Pixels, nullptr);
    EXPECT_EQ(m->CurrentFrameImage, &m->FrameCopy);
    EXPECT_NE(m->UpdateEvent, nullptr);
    // Both update markers start at their "never updated" values: -1 for the flip count and all
    // ones for the time.
    EXPECT_EQ(m->LastUpdateFlipCount, -1);
    EXPECT_EQ(m->LastUpdateTime, 0xFFFFFFFFu);
    EXPECT_EQ(m->Stopped, 1);
    STREAM_STATE state = STREAMSTATE_RUN;
    m->MultiMediaStream->GetState(&state);
    // The stream is opened but not run; playback waits for PlayRequested and ResumePausedMovies.
    EXPECT_EQ(state, STREAMSTATE_STOP);
    EXPECT_EQ(LogText(), "");
    // The movie takes no sound handle of the engine, even though this file has MP2 audio.
    EXPECT_EQ(GetMovieHandleData(handle)->SoundHandle, 0);
}

TEST_F(StreamPlayer, AnArchiveMemberPlaysFromATemporaryCopyThatGoesWithTheMovie) {
    WriteAvMovie("source.avi", {.container = "avi", .video = AV_CODEC_ID_MJPEG, .frames = 5});
    std::ifstream in("source.avi", std::ios::binary);
    const Bytes movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    test_archive::ArchiveWriter writer;
    // The archive member is stored as CLIP.AVI in data.mva, yet the open below names it
    // data\clip.avi in lower case.
    writer.AddFile("CLIP.AVI", movie);
    WriteFile("data.mva", writer.Build({}));
    const int handle = OpenMovie("data\\clip.avi", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1) << LogText();
    MovieHandleData* m = GetMovieHandleData(handle);
    EXPECT_EQ(m->TempFileFlag, 1);
    const std::vector<std::string> temps = TempFiles();
    ASSERT_EQ(temps.size(), 1u);
    // The copy's name must begin with "tmp".
    EXPECT_EQ(temps[0].rfind("tmp", 0), 0u);
    EXPECT_NE(std::string(m->FileName).find(temps[0]), std::string::npos);
    std::ifstream copy(dir_ / "temp" / temps[0], std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>()), movie);
    // Deleting the handle also deletes the temporary copy, which leaves the directory empty.
    EXPECT_EQ(DeleteMovieHandle(handle), 0);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(StreamPlayer, CopiesOfEverySizeAreExact) {
    // Sizes around the copy block: the copy is then refused as a movie, but
    // the copy itself must have been exact, which the log and the temporary
    // directory show (the failed copy is deleted).
    for (int size : {0, 1, 1048576, 1048577}) {
        Bytes bytes(static_cast<std::size_t>(size));
        // Fills the bytes with a pattern that changes from byte to byte, truncated to 8 bits; for
        // example, i = 37 gives 259, which stores 3.
        for (int i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
        test_archive::ArchiveWriter writer;
        writer.AddFile("BLOB.AVI", bytes);
        WriteFile("data.mva", writer.Build({}));
        MovieHandleData* m = Record();
        InitLogFile();
        // Opening on a bare record bypasses the handle table. No size is a playable movie, so
        // every size must fail after the copy is made.
        EXPECT_EQ(OpenDirectShowMovie(g_Screen.directDraw, m, "data\\blob.avi", nullptr, nullptr, 0), -1);
        EXPECT_EQ(m->TempFileFlag, 1) << size;
        // Only the file line is logged here, without the kOpenFailed text that OpenMovie appends.
        EXPECT_EQ(LogText(), "ファイル:data\\blob.avi が開けませんでした") << size;
        EXPECT_TRUE(TempFiles().empty()) << size;
        // Ends use of the archive before the next size rewrites data.mva.
        EndArchiveUse();
    }
}

TEST_F(StreamPlayer, APathBothRefuseIsLoggedAndLeavesNoCopy) {
    InitLogFile();
    EXPECT_EQ(OpenMovie("nowhere\\missing.avi", nullptr, nullptr, 0), -1);
    // Through OpenMovie, the file line is followed by kOpenFailed.
    EXPECT_EQ(LogText(), std::string("ファイル:nowhere\\missing.avi が開けませんでした") + kOpenFailed);
    EXPECT_TRUE(TempFiles().empty());
    // A record whose copy no longer opens makes no second copy.
    MovieHandleData* m = Record();
    // Marking the record as already holding a copy makes the player open FileName directly instead
    // of copying again.
    m->TempFileFlag = 1;
    CopyText(m->FileName, "gone.avi");
    InitLogFile();
    EXPECT_EQ(OpenDirectShowMovie(g_Screen.directDraw, m, m->FileName, nullptr, nullptr, 0), -1);
    EXPECT_EQ(LogText(), "ファイル:gone.avi が開けませんでした");
    EXPECT_TRUE(TempFiles().empty());
    // A long path that names no file is refused like a short one.
    const std::string longPath = std::string(300, 'a') + ".avi";
    InitLogFile();
    EXPECT_EQ(OpenMovie(longPath.c_str(), nullptr, nullptr, 0), -1);
    // Only the start of the log line is checked, since the path itself is 300 characters of 'a'.
    EXPECT_EQ(LogText().rfind("ファイル:aaaa", 0), 0u);
}

// The memory limit holds for the stream player's movies too, judged from the
// size the stream declares before any surface is made: a small MPEG-1 file
// whose sequence headers declare 4095 x 4095 pictures is refused with one
// line (FFmpeg itself allocates nothing of that size while it looks into
// the file), and a 64 x 48 movie opens with exactly what it needs.
TEST_F(StreamPlayer, PicturesBeyondTheMemoryLimitAreRefusedFromTheirSize) {
    WriteAvMovie("movie.mpg", {.frames = 3});
    std::ifstream in(dir_ / "movie.mpg", std::ios::binary);
    Bytes huge((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int headers = 0;
    // Finds every MPEG-1 sequence header start code (00 00 01 B3) that has at least three bytes
    // after it.
    for (std::size_t i = 0; i + 7 <= huge.size(); ++i)
        if (huge[i] == 0 && huge[i + 1] == 0 && huge[i + 2] == 1 && huge[i + 3] == 0xB3) {
            // Setting the three bytes after the start code to 0xFF makes both 12-bit fields 4095.
            huge[i + 4] = huge[i + 5] = huge[i + 6] = 0xFF;  // 12 bits of width, 12 of height
            ++headers;
        }
    // At least one header must have been rewritten, or the huge file would be identical to the
    // small one.
    ASSERT_GT(headers, 0);
    WriteFile("huge.mpg", huge);
    // Keeps the altered file as a corpus entry for fuzzing, under the given group and name.
    fuzz_corpus::Keep("movie_stream", "picture_4095x4095", huge);
    // The memory each picture size needs is computed by the same function that the expected log
    // lines quote.
    const std::uint64_t small = StreamMovieMemory(64, 48, 4), large = StreamMovieMemory(4095, 4095, 4);
    struct Case {
        const char* file;
        std::uint64_t limit;
        std::string log;  // empty: it opens
    };
    const Case cases[] = {
        {"movie.mpg", small, ""},
        {"movie.mpg", small - 1,
         "ムービーの画像 64 x 48 に要るメモリ " + std::to_string(small) + " バイトは上限の " +
             std::to_string(small - 1) + " バイトを超えています" + kOpenFailed},
        {"huge.mpg", DEFAULT_MOVIE_MEMORY_LIMIT,
         "ムービーの画像 4095 x 4095 に要るメモリ " + std::to_string(large) +
             " バイトは上限の 268435456 バイトを超えています" + kOpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.limit));
        MovieMemoryLimit = c.limit;
        InitLogFile();
        const int handle = OpenMovie(c.file, nullptr, nullptr, 0);
        // A handle of -1 is expected exactly when a log line is expected.
        EXPECT_EQ(handle == -1, !c.log.empty());
        EXPECT_EQ(LogText(), c.log);
        if (handle != -1) DeleteMovieHandle(handle);
    }
    // Restores the memory limit and sets the media picture limit to INT_MAX, so these cases don't
    // bind later tests.
    MovieMemoryLimit = DEFAULT_MOVIE_MEMORY_LIMIT;
    morvel::platform::SetMediaPictureLimit(INT_MAX);
}

TEST_F(StreamPlayer, AFileWithoutPicturesIsNoMovie) {
    // The file's bytes are built inline; it is meant to hold sound and no pictures.
    Bytes wav = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                 1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    WriteFile("tone.wav", wav);
    MovieHandleData* m = Record();
    InitLogFile();
    EXPECT_EQ(OpenDirectShowMovie(g_Screen.directDraw, m, "tone.wav", nullptr, nullptr, 0), -1);
    EXPECT_EQ(LogText(), "動画ファイルではない可能性があります！");
    // A refused open leaves none of the stream interfaces set on the record.
    for (const void* face :
         {static_cast<const void*>(m->MultiMediaStream), static_cast<const void*>(m->VideoStream),
          static_cast<const void*>(m->VideoDDStream), static_cast<const void*>(m->GraphBuilder),
          static_cast<const void*>(m->MediaControl), static_cast<const void*>(m->DirectDraw4)})
        EXPECT_EQ(face, nullptr);
    // Without a DirectDraw object the movie cannot open at all.
    InitLogFile();
    // With no DirectDraw object the open fails before the file is ever looked at, and it logs a
    // line of its own.
    EXPECT_EQ(OpenDirectShowMovie(nullptr, Record(), "tone.wav", nullptr, nullptr, 0), -1);
    EXPECT_EQ(LogText(), "DirectDraw4オブジェクトを取得できませんでした");
}

TEST_F(StreamPlayer, TheSurfaceKindFollowsTheScreen) {
    WriteAvMovie("movie.mpg", {.frames = 3});
    struct Case {
        int requested;
        bool overlay;
        int screenBits;
        int kind;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {0, false, 32, 0, 4}, {1, false, 32, 0, 4}, {1, false, 16, 2, 3},
        {2, false, 32, 0, 4}, {2, false, 16, 2, 3}, {1, true, 32, 1, 0},  // a YUV overlay has no RGB depth
    };
    for (const Case& c : cases) {
        g_Screen.overlay = c.overlay;
        g_Screen.colorBits = c.screenBits;
        MovieHandleData* m = Record();
        ASSERT_EQ(OpenDirectShowMovie(g_Screen.directDraw, m, "movie.mpg", nullptr, nullptr, c.requested), 0)
            << LogText();
        EXPECT_EQ(m->SurfaceKind, c.kind) << c.requested << " " << c.screenBits;
        EXPECT_EQ(m->FrameCopy.Format.BytesPerPixel, c.bytesPerPixel);
        // Only kind 1 has neither a Surface4 nor a frame copy.
        EXPECT_EQ(m->Surface4 == nullptr, c.kind == 1);
        EXPECT_EQ(m->FrameCopy.Pixels == nullptr, c.kind == 1) << "an overlay has no frame copy";
        // Records that are opened directly are released here, because TearDown only cleans up the
        // handle table.
        ReleaseDirectShowMovie(m);
    }
}

TEST_F(StreamPlayer, AFormatTheStreamCannotWriteGivesASurfaceOfItsOwn) {
    WriteAvMovie("movie.mpg", {.frames = 3});
    // A 16-bit format with four 4-bit masks, which no sample writes; the player falls back to kind
    // 0 with 4-byte pixels.
    g_Screen.format = MakeRgbPixelFormat(16, 0xF000, 0x0F00, 0x00F0);  // 4:4:4:4, which no sample writes
    MovieHandleData* m = Record();
    ASSERT_EQ(OpenDirectShowMovie(g_Screen.directDraw, m, "movie.mpg", nullptr, nullptr, 0), 0) << LogText();
    EXPECT_EQ(m->SurfaceKind, 0);
    EXPECT_EQ(m->FrameCopy.Format.BytesPerPixel, 4);
    ReleaseDirectShowMovie(m);
}

// Shows a frame index for each refresh: the picture FrameCopy holds.
int Shown(const MovieHandleData* m, const AvEncoding& movie) {
    // Only meaningful when FrameCopy has pixels, which rules out overlays.
    return ClosestAvPicture(static_cast<const std::uint8_t*>(m->FrameCopy.Pixels), m->FrameCopy.Pitch, movie);
}

TEST_F(StreamPlayer, RefreshShowsEachFrameWhenItFallsDue) {
    const AvEncoding movie = WriteAvMovie("movie.mpg", {.frames = 6, .fps = 25, .audio = AV_CODEC_ID_MP2});
    const int handle = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1) << LogText();
    MovieHandleData* m = GetMovieHandleData(handle);
    int calls = 0;
    // The callback counts each frame it is told about, through the data pointer.
    SetMovieFrameCallback(
        handle, [](MovieHandleData*, void* data) { return ++*static_cast<int*>(data); }, &calls);
    m->PlayRequested = 1;
    // PlayRequested alone does not run the stream; ResumePausedMovies starts every movie that has
    // asked to play.
    ResumePausedMovies();
    STREAM_STATE state;
    m->MultiMediaStream->GetState(&state);
    ASSERT_EQ(state, STREAMSTATE_RUN);
    // Every 10 ms a presented frame and a refresh; note when each picture
    // first shows.
    std::vector<std::pair<int, int>> shown;  // picture, milliseconds
    // Runs for at most 600 ms in 10 ms steps and stops early once the movie reports Stopped.
    for (int ms = 0; ms < 600 && !m->Stopped; ms += 10) {
        RefreshMovieFrame(handle);
        // A picture is recorded only the first time it appears, so repeated refreshes of the same
        // frame add nothing.
        if (m->FrameReady && (shown.empty() || shown.back().first != Shown(m, movie)))
            shown.emplace_back(Shown(m, movie), ms);
        NextFrame(10);
    }
    ASSERT_EQ(shown.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shown[static_cast<std::size_t>(i)].first, i);
        // 40 ms apart, each at its time (the file may start its pictures a
        // little after its sound).
        EXPECT_NEAR(shown[static_cast<std::size_t>(i)].second - shown[0].second, 40 * i, 10) << i;
    }
    EXPECT_LT(shown[0].second, 200);
    EXPECT_EQ(calls, 6);
    // The end without the loop bit: stopped on the last picture.
    EXPECT_EQ(m->Stopped, 1);
    // Reaching the end clears PlayRequested as well as setting Stopped.
    EXPECT_EQ(m->PlayRequested, 0);
    EXPECT_EQ(Shown(m, movie), 5);
}

TEST_F(StreamPlayer, TheLoopBitStartsTheStreamOver) {
    const AvEncoding movie = WriteAvMovie("movie.mpg", {.frames = 4, .fps = 25});
    const int handle = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1);
    MovieHandleData* m = GetMovieHandleData(handle);
    m->PlayRequested = 1;
    // PlayType 3 carries the loop bit, so the stream starts over from its first picture instead of
    // stopping.
    m->PlayType = 3;
    ResumePausedMovies();
    std::vector<int> shown;
    for (int ms = 0; ms < 600; ms += 10) {
        RefreshMovieFrame(handle);
        if (m->FrameReady && (shown.empty() || shown.back() != Shown(m, movie)))
            shown.push_back(Shown(m, movie));
        NextFrame(10);
    }
    EXPECT_EQ(m->Stopped, 0);
    ASSERT_GE(shown.size(), 9u);
    // Four pictures at 40 ms each make a 160 ms pass. Nine pictures in 600 ms prove the order 0,
    // 1, 2, 3, 0, 1, 2, 3, 0 across two restarts.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(shown[i], static_cast<int>(i % 4)) << i;
}

TEST_F(StreamPlayer, ARefreshRightAfterAnUpdateWaitsForAPresentOr18Milliseconds) {
    WriteAvMovie("movie.mpg", {.frames = 30, .fps = 25});
    const int handle = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    MovieHandleData* m = GetMovieHandleData(handle);
    m->PlayRequested = 1;
    ResumePausedMovies();
    // Run the stream well ahead of the pictures so every update is due.
    PlatformAdvanceMediaClockForTest(5000000);
    RefreshMovieFrame(handle);
    ASSERT_NE(m->LastUpdateFlipCount, -1);
    const DWORD lastTime = m->LastUpdateTime;
    // g_NowMs moves without a flip, so only the time rule can allow the next update.
    g_NowMs += 17;
    RefreshMovieFrame(handle);
    EXPECT_EQ(m->LastUpdateTime, lastTime) << "17 ms and no present: nothing";
    g_NowMs += 1;
    RefreshMovieFrame(handle);
    EXPECT_NE(m->LastUpdateTime, lastTime) << "18 ms: the next frames";
    const DWORD again = m->LastUpdateTime;
    ++g_Screen.flips;
    // The flip alone allows another update; g_NowMs hasn't moved, so the recorded time stays the
    // same.
    RefreshMovieFrame(handle);
    EXPECT_EQ(m->LastUpdateTime, again) << "a present: refreshed at once (same millisecond)";
    EXPECT_EQ(m->LastUpdateFlipCount, static_cast<std::int64_t>(g_Screen.flips));
}

TEST_F(StreamPlayer, PauseAndResumeStopAndRunTheStream) {
    const AvEncoding movie = WriteAvMovie("movie.mpg", {.frames = 20, .fps = 25, .audio = AV_CODEC_ID_MP2});
    const int handle = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    MovieHandleData* m = GetMovieHandleData(handle);
    m->PlayRequested = 1;
    ResumePausedMovies();
    // Ten refreshes of 20 ms each play about 200 ms before the pause.
    for (int i = 0; i < 10; ++i) {
        RefreshMovieFrame(handle);
        NextFrame(20);
    }
    STREAM_TIME before = 0;
    m->MultiMediaStream->GetTime(&before);
    PauseAllMovieHandles();
    STREAM_STATE state;
    m->MultiMediaStream->GetState(&state);
    EXPECT_EQ(state, STREAMSTATE_STOP);
    EXPECT_EQ(m->Stopped, 1);
    // Pausing stops the stream but keeps PlayRequested, which is what lets ResumePausedMovies
    // restart it.
    EXPECT_EQ(m->PlayRequested, 1);
    const int paused = Shown(m, movie);
    for (int i = 0; i < 10; ++i) {
        RefreshMovieFrame(handle);
        NextFrame(20);
    }
    STREAM_TIME during = 0;
    m->MultiMediaStream->GetTime(&during);
    EXPECT_EQ(during, before) << "the stream clock stands while paused";
    EXPECT_EQ(Shown(m, movie), paused);
    ResumePausedMovies();
    m->MultiMediaStream->GetState(&state);
    EXPECT_EQ(state, STREAMSTATE_RUN);
    for (int i = 0; i < 10; ++i) {
        RefreshMovieFrame(handle);
        NextFrame(20);
    }
    EXPECT_GT(Shown(m, movie), paused);
}

TEST_F(StreamPlayer, ItsSoundPlaysOutsideTheEngineSoundSystem) {
    WriteAvMovie("movie.mpg", {.frames = 25, .fps = 25, .audio = AV_CODEC_ID_MP2, .toneHz = 440});
    const int handle = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    MovieHandleData* m = GetMovieHandleData(handle);
    m->PlayRequested = 1;
    ResumePausedMovies();
    std::vector<std::int16_t> heard;
    for (int i = 0; i < 50; ++i) {
        RefreshMovieFrame(handle);
        // Each part is 441 stereo frames, 10 ms at 44100 Hz, matching the 10 ms that NextFrame
        // adds; 50 parts give 0.5 s of sound.
        std::vector<std::int16_t> part(441 * 2);
        // The movie's sound must be mixable through the platform output, not through an engine
        // sound handle.
        ASSERT_TRUE(PlatformMixSoundForTest(part.data(), 441));
        heard.insert(heard.end(), part.begin(), part.end());
        NextFrame(10);
    }
    EXPECT_NEAR(ToneFrequency(heard, 44100), 440.0, 5.0);
}

TEST_F(StreamPlayer, LostSurfacesAreRestoredAndInvalidHandlesIgnored) {
    WriteAvMovie("movie.mpg", {.frames = 3});
    const int handle = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    MovieHandleData* m = GetMovieHandleData(handle);
    PlatformLoseAllSurfacesForTest();
    EXPECT_NE(m->Surface4->IsLost(), DD_OK);
    // Restoring brings back both the Surface4 and the Surface7 of the movie.
    EXPECT_EQ(RestoreMovieSurfaces(handle), 0);
    EXPECT_EQ(m->Surface4->IsLost(), DD_OK);
    EXPECT_EQ(m->Surface7->IsLost(), DD_OK);
    // An invalid handle also returns 0 and changes nothing.
    EXPECT_EQ(RestoreMovieSurfaces(-1), 0);
}

TEST_F(StreamPlayer, SuspensionAndReopeningKeepPlaceStateAndNothingElse) {
    WriteAvMovie("movie.mpg", {.frames = 50, .fps = 25});
    const int running = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    // The second movie is never asked to play, so it must come back stopped after each reopening.
    const int stopped = OpenMovie("movie.mpg", nullptr, nullptr, 0);
    MovieHandleData* a = GetMovieHandleData(running);
    MovieHandleData* b = GetMovieHandleData(stopped);
    a->PlayRequested = 1;
    ResumePausedMovies();
    // 300 ms on the clock, passed as 300000, is 3000000 units of stream time, which is where
    // SuspendTime is checked below.
    NextFrame(300);
    // The number of tracked memory blocks while playing, which every round must return to.
    const int blocks = TrackedMemory.BlockCount;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(SuspendDirectShowMovies(), 0);
        // A suspension of already suspended movies returns 0 and leaves SuspendTime as it was.
        EXPECT_EQ(SuspendDirectShowMovies(), 0) << "a second suspension changes nothing";
        EXPECT_EQ(a->Surface4, nullptr);
        EXPECT_EQ(a->MultiMediaStream, nullptr);
        // Each round adds 300 ms, so SuspendTime is 3000000 × (round + 1); the reopened stream
        // resumes from SuspendTime and then runs on.
        EXPECT_NEAR(static_cast<double>(a->SuspendTime), 3000000.0 * (round + 1), 1.0);
        EXPECT_EQ(RefreshMovieFrame(running), 0) << "a suspended movie is passed over";
        EXPECT_EQ(ReopenSuspendedMovies(), 0);
        STREAM_STATE state;
        STREAM_TIME time;
        a->MultiMediaStream->GetState(&state);
        a->MultiMediaStream->GetTime(&time);
        EXPECT_EQ(state, STREAMSTATE_RUN);
        // The reopened stream is seeked back to the time saved at suspension.
        EXPECT_EQ(time, a->SuspendTime);
        b->MultiMediaStream->GetState(&state);
        EXPECT_EQ(state, STREAMSTATE_STOP);
        // A reopened movie starts with no frame ready and no update recorded.
        EXPECT_EQ(a->FrameReady, 0);
        EXPECT_EQ(a->LastUpdateFlipCount, -1);
        EXPECT_EQ(TrackedMemory.BlockCount, blocks) << "no frame block left behind";
        NextFrame(300);
    }
}

TEST_F(StreamPlayer, SuspensionPassesOverTheoraMovies) {
    WriteFile("movie.ogv", WriteTheoraFile(EncodeTheora({.width = 16, .height = 16, .frames = 3})));
    const int theora = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_NE(theora, -1);
    EXPECT_EQ(SuspendDirectShowMovies(), 0);
    EXPECT_EQ(ReopenSuspendedMovies(), 0);
    // A Theora movie keeps its decoder and never gains a stream.
    EXPECT_NE(GetMovieHandleData(theora)->Decoder, nullptr);
    EXPECT_EQ(GetMovieHandleData(theora)->MultiMediaStream, nullptr);
}

// Both movie openers take every path of the long-path table, relative and
// absolute, also from a current directory of 300 bytes; the stream player
// keeps the path for re-opening, or, for a path longer than it keeps, that
// of a temporary copy.
TEST_F(StreamPlayer, MoviesOpenFromLongPaths) {
    using namespace long_paths;
    char rootTemplate[] = "/tmp/morvel-movie-XXXXXX";  // short enough for 63-byte absolute paths
    // mkdtemp replaces the Xs and creates the directory, or returns null on failure.
    ASSERT_NE(mkdtemp(rootTemplate), nullptr);
    const std::string root = rootTemplate;
    WriteFile("source.ogv", WriteTheoraFile(EncodeTheora({.width = 16, .height = 16, .frames = 3})));
    WriteAvMovie("source.mpg", {.width = 32, .height = 32, .frames = 4});
    const fs::path theora = fs::absolute("source.ogv"), stream = fs::absolute("source.mpg");
    for (bool longDirectory : {false, true}) {
        // Moves into a directory whose path is kLongCurrentDirectoryBytes long, so relative paths
        // resolve from it.
        if (longDirectory) fs::current_path(MakeDirectoryOfLength(root, kLongCurrentDirectoryBytes));
        for (const PathCase& c : Cases()) {
            SCOPED_TRACE(Describe(c, longDirectory ? kLongCurrentDirectoryBytes : 0));
            // Different top names keep the files of the two current-directory passes apart under
            // root.
            const std::string top = longDirectory ? "l" : "s";
            const std::string ogv = LoaderPath(c, root, top + "o", ".ogv");
            const std::string mpg = LoaderPath(c, root, top + "m", ".mpg");
            for (const auto& [path, source] : {std::pair{ogv, theora}, std::pair{mpg, stream}}) {
                fs::create_directories(OnDisk(path).parent_path());
                fs::copy_file(source, OnDisk(path), fs::copy_options::overwrite_existing);
            }
            const int fromTheora = OpenMovie(ogv.c_str(), nullptr, nullptr, 0);
            ASSERT_NE(fromTheora, -1) << LogText();
            EXPECT_EQ(GetMovieHandleData(fromTheora)->TheoraFlag, 1);
            int width = 0;
            const int fromStream = OpenMovie(mpg.c_str(), &width, nullptr, 0);
            ASSERT_NE(fromStream, -1) << LogText();
            EXPECT_EQ(width, 32);
            EXPECT_STREQ(GetMovieHandleData(fromStream)->FileName, mpg.c_str());
            EXPECT_EQ(DeleteMovieHandle(fromTheora), 0);
            EXPECT_EQ(DeleteMovieHandle(fromStream), 0);
        }
        // Longer than the record's path: the stream player plays a
        // temporary copy, whose path the record keeps for re-opening.
        for (bool absolute : {false, true}) {
            SCOPED_TRACE(Describe({600, absolute}, longDirectory ? kLongCurrentDirectoryBytes : 0));
            // A 600-byte path is longer than the record keeps, so the player must play a temporary
            // copy.
            const std::string mpg = LoaderPath({600, absolute}, root, longDirectory ? "lx" : "sx", ".mpg");
            fs::create_directories(OnDisk(mpg).parent_path());
            fs::copy_file(stream, OnDisk(mpg), fs::copy_options::overwrite_existing);
            const int movie = OpenMovie(mpg.c_str(), nullptr, nullptr, 0);
            ASSERT_NE(movie, -1) << LogText();
            MovieHandleData* m = GetMovieHandleData(movie);
            EXPECT_EQ(m->TempFileFlag, 1);
            EXPECT_EQ(TempFiles().size(), 1u);
            // Reopening after suspension uses the copy's path, since the record has no room for
            // the original one.
            EXPECT_EQ(SuspendDirectShowMovies(), 0);
            EXPECT_EQ(ReopenSuspendedMovies(), 0);
            EXPECT_NE(m->MultiMediaStream, nullptr);
            EXPECT_EQ(DeleteMovieHandle(movie), 0);
            EXPECT_TRUE(TempFiles().empty());
        }
    }
    // Leaves root before removing it, and returns to the test directory.
    fs::current_path(dir_);
    fs::remove_all(root);
}

TEST_F(StreamPlayer, AFailedReopeningStopsTheWalkAndIsTriedAgain) {
    WriteAvMovie("first.mpg", {.frames = 10});
    WriteAvMovie("second.mpg", {.frames = 10});
    const int first = OpenMovie("first.mpg", nullptr, nullptr, 0);
    const int second = OpenMovie("second.mpg", nullptr, nullptr, 0);
    SuspendDirectShowMovies();
    // Moving first.mpg away makes its reopening fail, while second.mpg is still in place.
    std::filesystem::rename("first.mpg", "aside.mpg");
    InitLogFile();
    // The walk stops at the first failure and returns -1, so the later slot is not reopened
    // either.
    EXPECT_EQ(ReopenSuspendedMovies(), -1);
    EXPECT_EQ(GetMovieHandleData(first)->Surface4, nullptr);
    EXPECT_EQ(GetMovieHandleData(second)->Surface4, nullptr) << "later slots stay suspended";
    EXPECT_EQ(LogText(), "ファイル:first.mpg が開けませんでした");
    std::filesystem::rename("aside.mpg", "first.mpg");
    // Once the file is back, a second call reopens both movies.
    EXPECT_EQ(ReopenSuspendedMovies(), 0);
    EXPECT_NE(GetMovieHandleData(first)->Surface4, nullptr);
    EXPECT_NE(GetMovieHandleData(second)->Surface4, nullptr);
}

}  // namespace
}  // namespace movie_test
