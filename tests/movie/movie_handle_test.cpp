// Movie handles: the table of 100, check codes, refusals, the sound track,
// and what deleting a movie ends and in which order.
#include "file/archive_writer.h"
#include "movie/movie_fixture.h"
#include "system/services/handle.h"

namespace movie_test {
namespace {

using MovieHandles = MovieTest;

// Builds a 16 x 16 Theora file with the given frame count. A non-null sound puts that Vorbis
// encoding into the same file, which gives FakeLoad the Vorbis identification header it searches
// for, so only such files get a track handle.
Bytes SmallMovie(int frames = 3, const VorbisEncoding* sound = nullptr) {
    TheoraLayout layout;
    layout.vorbis = sound;
    return WriteTheoraFile(EncodeTheora({.width = 16, .height = 16, .frames = frames}), layout);
}

TEST_F(MovieHandles, OpensATheoraMovieStoppedWithItsSize) {
    const VorbisEncoding sound = EncodeVorbis(0.5);
    WriteFile("movie.ogv",
              WriteTheoraFile(EncodeTheora({.width = 48, .height = 32, .frames = 4}), {.vorbis = &sound}));
    // Setting mode 1 before the open lets the test tell apart the mode in force during the track's
    // load (3, noted in loadModeAtLoad) from the mode left afterwards.
    g_Sound.loadMode = 1;
    int width = 0, height = 0;
    const int handle = OpenMovie("movie.ogv", &width, &height, 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(GetResourceHandleType(handle), HANDLETYPE_MOVIE);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    const MovieHandleData* movie = GetMovieHandleData(handle);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->TheoraFlag, 1);
    EXPECT_NE(movie->Decoder, nullptr);
    EXPECT_NE(movie->TheoraFile, 0);
    EXPECT_EQ(movie->FrameWidth, 48);
    EXPECT_EQ(movie->FrameHeight, 32);
    EXPECT_EQ(movie->CurrentFrameImage, GetTheoraFrameImage(movie->Decoder));
    EXPECT_EQ(movie->SurfaceKind, 0);
    EXPECT_EQ(movie->Stopped, 1);
    EXPECT_EQ(movie->PlayRequested, 0);
    EXPECT_EQ(movie->PlayType, 1);
    EXPECT_EQ(movie->FrameReady, 0);
    EXPECT_EQ(movie->FileName[0], 0);
    // The sound track: the same path streamed from the file, mode put back.
    EXPECT_EQ(movie->SoundHandle, g_Sound.nextHandle);
    EXPECT_EQ(g_Sound.loadedPaths, std::vector<std::string>{"movie.ogv"});
    EXPECT_EQ(g_Sound.loadModeAtLoad, 3);
    EXPECT_EQ(g_Sound.loadMode, 1);
    EXPECT_TRUE(g_Sound.calls.empty()) << "the track is loaded, not played";
    EXPECT_EQ(LogText(), "");
}

// With no Vorbis stream in the file, the handle holds -1 for its track; null width and height
// pointers must not stop the open.
TEST_F(MovieHandles, AMovieWithoutSoundHasNoTrackAndNullOutputsAreAccepted) {
    WriteFile("movie.ogv", SmallMovie());
    const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(GetMovieHandleData(handle)->SoundHandle, -1);
    EXPECT_EQ(GetMovieHandleData(handle)->FrameWidth, 16);
}

TEST_F(MovieHandles, FilesThatNeitherPlayerTakesAreRefusedWithOneLine) {
    struct Case {
        const char* name;
        const char* path;
        Bytes bytes;
    };
    // The missing file has no bytes, so nothing is written for it. The other two files have a RIFF
    // header and an Ogg page start with no Theora stream.
    const Case cases[] = {{"missing", "missing.ogv", {}},
                          {"not ogg", "movie.avi", {'R', 'I', 'F', 'F', 1, 2, 3, 4}},
                          {"ogg without theora", "sound.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0}}};
    for (const Case& c : cases) {
        if (!c.bytes.empty()) WriteFile(c.path, c.bytes);
        // Each case starts a fresh log, so the comparison sees that case's single line only.
        InitLogFile();
        // Taking a code moves the counter on, so setting it back to the taken value makes the next
        // take repeat it. After a failed open, a second take must still return the same value.
        const int counter = TakeResourceCheckCode(HANDLETYPE_MOVIE);
        SetResourceCheckCodeCounter(HANDLETYPE_MOVIE, counter);
        EXPECT_EQ(OpenMovie(c.path, nullptr, nullptr, 0), -1) << c.name;
        EXPECT_EQ(LogText(), kOpenFailed) << c.name;
        EXPECT_EQ(TakeResourceCheckCode(HANDLETYPE_MOVIE), counter) << "a failed open takes no check code";
        for (auto* entry : MovieHandleTable) EXPECT_EQ(entry, nullptr);
    }
    // A null path is refused too. Its log is not checked.
    EXPECT_EQ(OpenMovie(nullptr, nullptr, nullptr, 0), -1);
}

TEST_F(MovieHandles, OneHundredSlotsThenRefusalWithoutALine) {
    WriteFile("movie.ogv", SmallMovie(1));
    std::vector<int> handles;
    // Slots fill in order: the i-th open lands in slot i.
    for (int i = 0; i < MOVIE_HANDLE_MAX; ++i) {
        handles.push_back(OpenMovie("movie.ogv", nullptr, nullptr, 0));
        ASSERT_NE(handles.back(), -1) << i;
        EXPECT_EQ(GetResourceHandleSlot(handles.back()), i);
    }
    InitLogFile();
    // The open after the last free slot is taken returns -1 and writes nothing to the log, unlike
    // a file that cannot be opened.
    EXPECT_EQ(OpenMovie("movie.ogv", nullptr, nullptr, 0), -1);
    EXPECT_EQ(LogText(), "");
    ASSERT_EQ(DeleteMovieHandle(handles[37]), 0);
    const int again = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_NE(again, -1);
    EXPECT_EQ(GetResourceHandleSlot(again), 37);
    // Slot 37 is reused, but its check code has moved on, so the old handle and the new one
    // differ.
    EXPECT_NE(again, handles[37]);
}

TEST_F(MovieHandles, CheckCodesFollowOneAnotherAndWrap) {
    WriteFile("movie.ogv", SmallMovie(1));
    // Starting at 2046, the three opens get 2046, 2047 and then 0, so check codes wrap after 2047.
    SetResourceCheckCodeCounter(HANDLETYPE_MOVIE, 2046);
    std::vector<int> codes;
    for (int i = 0; i < 3; ++i) {
        const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
        ASSERT_NE(handle, -1);
        codes.push_back(GetResourceHandleCheckCode(handle));
        EXPECT_EQ(GetMovieHandleData(handle)->CheckCode, codes.back());
        // Whatever the check code, the bits under mask 0x78000000 read the same value for every
        // movie handle.
        EXPECT_EQ(static_cast<unsigned>(handle) & 0x78000000u, 0x18000000u);
    }
    EXPECT_EQ(codes, (std::vector<int>{2046, 2047, 0}));
}

TEST_F(MovieHandles, InvalidHandlesAreRefusedByEveryOperation) {
    WriteFile("movie.ogv", SmallMovie(1));
    const int deleted = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(DeleteMovieHandle(deleted), 0);
    const int reused = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(GetResourceHandleSlot(reused), GetResourceHandleSlot(deleted));
    // The handles are -1; a deleted handle whose slot now holds a new code; the live code and slot
    // under the graph type; slot MOVIE_HANDLE_MAX, one past the table; and an empty slot 5.
    const int invalid[] = {-1, deleted,
                           MakeResourceHandle(HANDLETYPE_GRAPH, GetMovieHandleData(reused)->CheckCode, 0),
                           MakeResourceHandle(HANDLETYPE_MOVIE, 0, MOVIE_HANDLE_MAX),
                           MakeResourceHandle(HANDLETYPE_MOVIE, 0, 5)};
    int calls = 0;
    auto callback = [](MovieHandleData*, void* data) { return ++*static_cast<int*>(data); };
    InitLogFile();
    for (int handle : invalid) {
        EXPECT_EQ(GetMovieHandleData(handle), nullptr) << handle;
        EXPECT_EQ(SetMovieFrameCallback(handle, callback, &calls), -1) << handle;
        // RefreshMovieFrame and RestoreMovieSurfaces answer 0 rather than -1 for these handles,
        // and the test fixes that value.
        EXPECT_EQ(RefreshMovieFrame(handle), 0) << handle;
        EXPECT_EQ(PauseMovieHandle(handle, 1), -1) << handle;
        EXPECT_EQ(RestoreMovieSurfaces(handle), 0) << handle;
        EXPECT_EQ(DrawMovieOverlay(0, 0, 1, handle, 1), -1) << handle;
        EXPECT_EQ(DeleteMovieHandle(handle), -1) << handle;
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(LogText(), "");
    EXPECT_NE(GetMovieHandleData(reused), nullptr);
}

TEST_F(MovieHandles, TheCallbackIsStoredAndRemoved) {
    WriteFile("movie.ogv", SmallMovie(2));
    const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    int calls = 0;
    auto callback = [](MovieHandleData* movie, void* data) {
        // The callback fetches a frame itself. After the refresh, the test expects calls at 1 and
        // FrameReady at 1.
        FetchTheoraFrame(movie->Decoder, 1, 0);
        return ++*static_cast<int*>(data);
    };
    EXPECT_EQ(SetMovieFrameCallback(handle, callback, &calls), 0);
    EXPECT_EQ(GetMovieHandleData(handle)->FrameCallbackData, &calls);
    EXPECT_EQ(RefreshMovieFrame(handle), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetMovieHandleData(handle)->FrameReady, 1);
    // Once cleared with nullptr, a refresh no longer reaches the callback, so calls stays at 1.
    EXPECT_EQ(SetMovieFrameCallback(handle, nullptr, nullptr), 0);
    RefreshMovieFrame(handle);
    EXPECT_EQ(calls, 1);
}

// A file-access set over the plain one that notes reads after the close.
std::atomic<int> g_OpenFiles{0};
// These counters are atomic because the decode thread's reads can run while this thread closes the
// file.
std::atomic<int> g_ReadsAfterClose{0};
std::atomic<bool> g_Closed{false};
int WatchedOpen(const char* path, int cache, int reserved, int async) {
    ++g_OpenFiles;
    return PlainFileAccessFunctions.Open(path, cache, reserved, async);
}
int WatchedClose(int handle) {
    // From the first close onward, every read counts as a read after the close.
    g_Closed = true;
    --g_OpenFiles;
    return PlainFileAccessFunctions.Close(handle);
}
int WatchedRead(void* buffer, int size, int count, int handle) {
    if (g_Closed.load()) ++g_ReadsAfterClose;
    return PlainFileAccessFunctions.Read(buffer, size, count, handle);
}

TEST_F(MovieHandles, DeletionEndsTheThreadBeforeTheFileAndTheTrack) {
    const VorbisEncoding sound = EncodeVorbis(0.5);
    WriteFile("movie.ogv", SmallMovie(40, &sound));
    FileAccessFunctions watched = PlainFileAccessFunctions;
    watched.Open = WatchedOpen;
    watched.Close = WatchedClose;
    watched.Read = WatchedRead;
    SetFileAccessFunctions(&watched);
    g_Closed = false;
    g_ReadsAfterClose = 0;
    g_OpenFiles = 0;
    const int handle = OpenMovie("movie.ogv", nullptr, nullptr, 0);
    ASSERT_NE(handle, -1);
    const int track = GetMovieHandleData(handle)->SoundHandle;
    // Keep the thread busy with a jump, then delete at once.
    AdvanceTheoraFrame(GetMovieHandleData(handle)->Decoder, 30);
    EXPECT_EQ(DeleteMovieHandle(handle), 0);
    // The pause leaves time for a read that was still under way to show up in the counter.
    Sleep(5);
    EXPECT_EQ(g_ReadsAfterClose.load(), 0);
    EXPECT_EQ(g_OpenFiles.load(), 0);
    // Deleting the movie sends only a delete for its track, with no stop before it.
    EXPECT_EQ(g_Sound.calls, std::vector<std::string>{"delete " + std::to_string(track)});
    EXPECT_EQ(GetMovieHandleData(handle), nullptr);
    SetFileAccessFunctions(nullptr);
}

TEST_F(MovieHandles, AMovieInsideAnArchivePlaysLikeAPlainFile) {
    const TheoraEncoding video = EncodeTheora({.frames = 12, .keyInterval = 4});
    test_archive::ArchiveWriter writer;
    writer.AddFile("MOVIE.OGV", WriteTheoraFile(video));
    writer.AddFile("OTHER.BIN", Bytes(50000, 7));
    for (bool compress : {false, true}) {
        test_archive::WriterOptions options;
        options.compress = compress;
        // The archive members are added as MOVIE.OGV and OTHER.BIN but opened through lower-case
        // paths under data\, in both an uncompressed and a compressed archive.
        WriteFile("data.mva", writer.Build(options));
        const int handle = OpenMovie("data\\movie.ogv", nullptr, nullptr, 0);
        ASSERT_NE(handle, -1) << compress;
        MovieHandleData* movie = GetMovieHandleData(handle);
        // Another member read on this thread while the decode thread reads.
        const int other = FileAccessOpen("data\\other.bin", 0, 0, 0);
        ASSERT_NE(other, 0);
        Bytes buffer(50000);
        for (int frame = 1; frame < 24; ++frame) {
            AdvanceTheoraFrame(movie->Decoder, 1);
            // Offsets run up to 39999, so a 5000-byte read always fits inside the 50000-byte
            // member.
            FileAccessSeek(other, (frame * 997) % 40000, 0);
            EXPECT_EQ(FileAccessRead(buffer.data(), 1, 5000, other), 5000);
            ASSERT_EQ(FetchTheoraFrame(movie->Decoder, 1, 0), 1);
            // The movie has 12 pictures while the loop goes to frame 23, so the expected picture
            // wraps. For example, frame 13 must be closest to picture 1.
            EXPECT_EQ(ClosestPicture(*movie->CurrentFrameImage, video.pictures), frame % 12) << compress;
        }
        FileAccessClose(other);
        EXPECT_EQ(DeleteMovieHandle(handle), 0);
        // Archive use ends before the next pass writes data.mva again with the other compression
        // setting.
        EndArchiveUse();
    }
}

}  // namespace
}  // namespace movie_test
