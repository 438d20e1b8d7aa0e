// Opening Theora files: which files are taken, the header search, the page
// index and key-frame map against the pages the test wrote, the movie
// information and the outputs.
#include <ogg/ogg.h>

#include "movie/movie_budget.h"
#include "movie/movie_fixture.h"
#include "support/fuzz_corpus.h"

namespace movie_test {
namespace {

using TheoraOpen = MovieTest;

// What the index must hold for a file: one entry for each video page that
// completes a frame packet, counted from the builder's page records.
struct ExpectedIndex {
    // One entry for each page of the video stream on which at least one frame packet ends, in file
    // order.
    std::vector<TheoraPageIndexEntry> entries;
    // Total frame packets counted over all such pages; ExpectIndex compares it with the decoder's
    // FrameCount.
    long long frames = 0;
};

// Packets are numbered across every page of the stream in file order, and the first three are the
// headers. A page that completes headers 1–3 adds nothing, and the next page, completing two
// packets, adds an entry with FirstFrame 0 and Frames 2. The key-frame flag is not taken from
// these entries: ExpectIndex works it out from the encoding.
ExpectedIndex IndexOf(const OggBuilder& b, int videoStream = 0) {
    ExpectedIndex out;
    int packets = 0;  // video packets completed so far, headers included
    for (const auto& page : b.pages) {
        if (page.stream != videoStream) continue;
        int frames = 0;
        // A page that only carries a continued piece has packetsCompleted 0, so it contributes no
        // frames and is skipped below.
        for (int i = 0; i < page.packetsCompleted; ++i, ++packets)
            if (packets >= 3) ++frames;
        if (frames == 0) continue;
        out.entries.push_back(
            {static_cast<std::int32_t>(page.offset), static_cast<std::int32_t>(out.frames), 0, frames});
        out.frames += frames;
    }
    // The expected first entry starts at file position 0 rather than at its page's offset;
    // MatchesThePagesWritten checks the same of the decoder.
    if (!out.entries.empty()) out.entries[0].FilePosition = 0;
    return out;
}

// The counts are asserted first so that the loop can index both the decoder's index and the
// expected entries. The key-frame flag of an entry, and each KeyFrameMap slot, are then derived
// from the encoded frames.
void ExpectIndex(const TheoraDecoder* d, const ExpectedIndex& expected, const TheoraEncoding& video) {
    ASSERT_EQ(d->FrameCount, expected.frames);
    ASSERT_EQ(d->PageIndexCount, static_cast<int>(expected.entries.size()));
    for (int i = 0; i < d->PageIndexCount; ++i) {
        const auto& e = expected.entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(d->PageIndex[i].FilePosition, e.FilePosition) << "entry " << i;
        EXPECT_EQ(d->PageIndex[i].FirstFrame, e.FirstFrame) << "entry " << i;
        EXPECT_EQ(d->PageIndex[i].Frames, e.Frames) << "entry " << i;
        bool key = false;
        // An entry counts as holding a key frame if any of its frames FirstFrame .. FirstFrame +
        // Frames - 1 is one.
        for (int f = e.FirstFrame; f < e.FirstFrame + e.Frames; ++f) key = key || video.frames[f].keyFrame;
        EXPECT_EQ(d->PageIndex[i].HasKeyFrame, key ? 1 : 0) << "entry " << i;
    }
    for (std::size_t f = 0; f < video.frames.size(); ++f)
        EXPECT_EQ(d->KeyFrameMap[f], video.frames[f].keyFrame ? 1 : 0) << "frame " << f;
}

TEST_F(TheoraOpen, FilesThatAreNotOggAreRefusedWithoutAllocatingOrLogging) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The cases are an empty file, a file too short for a page header, a RIFF file, and a
    // lowercase capture pattern.
    const Case cases[] = {{"empty", {}},
                          {"three bytes", {'O', 'g', 'g'}},
                          {"riff", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}},
                          {"oggs lowercase", {'o', 'g', 'g', 's', 0}}};
    for (const Case& c : cases) {
        WriteFile("movie.bin", c.bytes);
        const int file = PlainFileAccessFunctions.Open("movie.bin", 0, 0, 0);
        ASSERT_NE(file, 0) << c.name;
        // The block count is read just before the open, so only allocations left behind by
        // OpenTheoraMovie would change it.
        const int blocks = TrackedMemory.BlockCount;
        EXPECT_EQ(OpenTheoraMovie(&PlainFileAccessFunctions, file, 10), nullptr) << c.name;
        EXPECT_EQ(TrackedMemory.BlockCount, blocks) << c.name;
        PlainFileAccessFunctions.Close(file);
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(TheoraOpen, OggFilesWithoutAUsableTheoraStreamAreRefusedSilently) {
    const TheoraEncoding video = EncodeTheora({});
    const VorbisEncoding sound = EncodeVorbis(0.2);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {  // sound only
        OggBuilder b;
        const int a = b.AddStream(7);
        for (const auto& p : sound.headers) b.Put(a, p);
        b.Flush(a);
        for (const auto& p : sound.audio) b.Put(a, p);
        b.Flush(a);
        cases.push_back({"vorbis only", b.bytes});
    }
    {  // the Theora stream begins after the first page of another kind
        OggBuilder b;
        const int a = b.AddStream(7), v = b.AddStream(8);
        b.Put(a, sound.headers[0]);
        b.Flush(a);
        b.Put(a, sound.headers[1]);
        b.Put(a, sound.headers[2]);
        b.Flush(a);
        for (const auto& p : video.headers) b.Put(v, p);
        b.Flush(v);
        for (const auto& p : video.frames) b.Put(v, p);
        b.Flush(v);
        cases.push_back({"late theora", b.bytes});
    }
    {  // the file ends right after the last header page
        OggBuilder b;
        const int v = b.AddStream(8);
        PutTheoraHeaders(b, v, video);
        cases.push_back({"headers only", b.bytes});
    }
    {  // headers and a page after them, but not a single frame
        OggBuilder b;
        const int v = b.AddStream(8), a = b.AddStream(9);
        PutHeaderPair(b, v, video.headers, a, sound.headers);
        cases.push_back({"no frames", b.bytes});
    }
    {  // a broken second header
        OggBuilder b;
        const int v = b.AddStream(8);
        b.Put(v, video.headers[0]);
        b.Flush(v);
        // The type byte stays 0x81, the comment header in the Theora format, while the first
        // letter of its signature is replaced.
        Packet broken = video.headers[1];
        broken.data[0] = 0x81;
        broken.data[1] = 'x';
        b.Put(v, broken);
        b.Put(v, video.headers[2]);
        b.Flush(v);
        for (const auto& p : video.frames) b.Put(v, p);
        b.Flush(v);
        cases.push_back({"broken header", b.bytes});
    }
    for (const Case& c : cases) {
        WriteFile("movie.ogv", c.bytes);
        // OpenDecoder converts to false when the open fails.
        OpenDecoder d("movie.ogv");
        EXPECT_FALSE(d) << c.name;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(TheoraOpen, FindsTheoraBehindAnotherStreamsFirstPage) {
    const TheoraEncoding video = EncodeTheora({.frames = 5});
    const VorbisEncoding sound = EncodeVorbis(0.2);
    OggBuilder b;
    const int a = b.AddStream(7), v = b.AddStream(8);
    PutHeaderPair(b, a, sound.headers, v, video.headers);
    // Flushing after each packet puts every frame on a page of its own.
    for (const auto& p : video.frames) {
        b.Put(v, p);
        b.Flush(v);
    }
    WriteFile("movie.ogv", b.bytes);
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    // 8 is the serial number given to the Theora stream, not that of the stream whose page comes
    // first.
    EXPECT_EQ(d->SerialNumber, 8u);
    EXPECT_EQ(d->FrameCount, 5);
    ExpectIndex(d.get(), IndexOf(b, v), video);
}

struct LayoutCase {
    const char* name;
    int frames;
    int framesPerPage;
    bool sound;
    int fill;  // > 0: frames laid out this many lacing values to a page
};

class TheoraIndex : public MovieTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TheoraIndex, MatchesThePagesWritten) {
    const LayoutCase c = GetParam();
    const TheoraEncoding video = EncodeTheora({.frames = c.frames, .keyInterval = 4});
    const VorbisEncoding sound = EncodeVorbis(1.0);
    OggBuilder b;
    // With fill set, the frames are written fill lacing values to a page, so packets continue
    // across pages; otherwise WriteTheoraFile lays them out with the given frames per page and
    // optional Vorbis pages.
    if (c.fill > 0) {
        const int v = b.AddStream(1);
        PutTheoraHeaders(b, v, video);
        b.PutSpanning(v, video.frames, c.fill);
    } else {
        TheoraLayout layout;
        layout.framesPerPage = c.framesPerPage;
        layout.vorbis = c.sound ? &sound : nullptr;
        WriteTheoraFile(video, layout, &b);
    }
    WriteFile("movie.ogv", b.bytes);
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    ExpectIndex(d.get(), IndexOf(b), video);
    EXPECT_EQ(d->PageIndex[0].FilePosition, 0);
    EXPECT_EQ(d->PageIndex[0].FirstFrame, 0);
    // Checks that the layout really produced continued pages, so this case does cover packets that
    // span pages.
    if (c.fill > 0) {
        bool spans = false;
        for (const auto& page : b.pages) spans = spans || page.continued;
        EXPECT_TRUE(spans) << "the layout should split packets over pages";
    }
}

// Thirteen frames at three a page leave a last page with one frame; each case is named by its name
// field.
INSTANTIATE_TEST_SUITE_P(Layouts, TheoraIndex,
                         ::testing::Values(LayoutCase{"OneFramePerPage", 12, 1, false, 0},
                                           LayoutCase{"ThreeFramesPerPage", 13, 3, false, 0},
                                           LayoutCase{"SoundPagesBetween", 12, 1, true, 0},
                                           LayoutCase{"PacketsSpanPages", 10, 0, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The empty packet inserted at position 3 still counts as a frame, giving 7 frames, and the
// key-frame map marks it 0.
TEST_F(TheoraOpen, ZeroLengthPacketsAreFramesThatAreNotKeyFrames) {
    TheoraEncoding video = EncodeTheora({.frames = 6});
    video.frames.insert(video.frames.begin() + 3, Packet{});
    OggBuilder b;
    WriteTheoraFile(video, {}, &b);
    WriteFile("movie.ogv", b.bytes);
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FrameCount, 7);
    EXPECT_EQ(d->KeyFrameMap[3], 0);
    ExpectIndex(d.get(), IndexOf(b), video);
}

// With 1001 entries, the capacities of 2000 expected here show that both arrays grow in blocks
// rather than to the exact count.
TEST_F(TheoraOpen, TheIndexAndKeyFrameMapGrowInSteps) {
    const TheoraEncoding video = EncodeTheora({.width = 16, .height = 16, .frames = 1001, .keyInterval = 64});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FrameCount, 1001);
    EXPECT_EQ(d->PageIndexCount, 1001);
    EXPECT_EQ(d->PageIndexCapacity, 2000);
    EXPECT_EQ(d->KeyFrameMapCapacity, 2000);
    EXPECT_EQ(d->PageIndex[1000].FirstFrame, 1000);
}

TEST_F(TheoraOpen, ReportsRateCountAndCodedSize) {
    struct Case {
        TheoraSpec spec;
        double fps;
        int width, height;
    };
    // 30000 / 1001 gives 29.97002997…; the 1920 x 1088 case with a 1080-line picture reports 1088,
    // and 48 x 32 with a 40 x 30 picture reports 48 x 32, so the coded size is what is reported.
    const Case cases[] = {
        {{.width = 32, .height = 32, .frames = 3, .fpsNumerator = 30000, .fpsDenominator = 1001},
         29.97002997002997,
         32,
         32},
        {{.width = 1920, .height = 1088, .picHeight = 1080, .frames = 2, .quality = 10}, 25.0, 1920, 1088},
        {{.width = 48, .height = 32, .picWidth = 40, .picHeight = 30, .frames = 4}, 25.0, 48, 32},
    };
    for (const Case& c : cases) {
        WriteFile("movie.ogv", WriteTheoraFile(EncodeTheora(c.spec)));
        OpenDecoder d("movie.ogv");
        ASSERT_TRUE(d);
        TheoraMovieInfo info;
        // 0 is the success result.
        EXPECT_EQ(GetTheoraMovieInfo(d.get(), &info), 0);
        EXPECT_DOUBLE_EQ(info.FramesPerSecond, c.fps);
        EXPECT_EQ(info.FrameCount, c.spec.frames);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(GetTheoraFrameImage(d.get())->Width, c.width);
        EXPECT_EQ(GetTheoraFrameImage(d.get())->Height, c.height);
        // The image getter hands back the decoder's own FrameImage member.
        EXPECT_EQ(GetTheoraFrameImage(d.get()), &d->FrameImage);
        EXPECT_EQ(GetTheoraRequestedFrame(d.get()), 0);
        EXPECT_EQ(d->ImageCurrent, 1) << "frame 0 is fetched by the open";
    }
}

// The identification header with another frame size and rate.
Bytes PatchedIdentification(const Bytes& header, int widthMbs, int heightMbs, std::uint32_t fpsNumerator) {
    Bytes h = header;
    // Writes value big-endian over `bytes` bytes starting at offset `at`.
    auto put = [&](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    };
    // In the Theora identification header these offsets hold the frame width and height in
    // macroblocks (16 bits each), the picture width and height (24 bits each), the picture x and y
    // offsets (8 bits each) and the frame-rate numerator (32 bits). The picture is set to the
    // whole coded frame.
    put(10, widthMbs, 2);
    put(12, heightMbs, 2);
    put(14, widthMbs * 16, 3);
    put(17, heightMbs * 16, 3);
    put(20, 0, 1);
    put(21, 0, 1);
    put(22, fpsNumerator, 4);
    return h;
}

TEST_F(TheoraOpen, SizesThatWouldOverflowTheOutputsAndRatesOfZeroAreRefused) {
    const TheoraEncoding video = EncodeTheora({.frames = 3});
    struct Case {
        const char* name;
        int widthMbs, heightMbs;
        std::uint32_t fps;
    };
    // 2048 macroblocks make 2048 × 16 = 32768 pixels, and 4095 make 65520; the last case keeps a
    // small frame but a zero rate numerator.
    const Case cases[] = {
        {"32768 x 32768", 2048, 2048, 25}, {"65520 x 65520", 4095, 4095, 25}, {"no rate", 4, 3, 0}};
    for (const Case& c : cases) {
        TheoraEncoding patched = video;
        patched.headers[0].data =
            PatchedIdentification(video.headers[0].data, c.widthMbs, c.heightMbs, c.fps);
        WriteFile("movie.ogv", WriteTheoraFile(patched));
        OpenDecoder d("movie.ogv");
        EXPECT_FALSE(d) << c.name;
    }
}

// A small file whose header declares a 16368 x 16384 picture (its decoder,
// frame image and stock would take gigabytes) is refused from the header,
// before any of them is made, with one line; the stream player does not try
// it again.
TEST_F(TheoraOpen, APictureBeyondTheMemoryLimitIsRefusedWithItsLine) {
    TheoraEncoding video = EncodeTheora({.frames = 3});
    // 1023 × 16 = 16368 and 1024 × 16 = 16384.
    video.headers[0].data = PatchedIdentification(video.headers[0].data, 1023, 1024, 25);
    const Bytes huge = WriteTheoraFile(video);
    WriteFile("huge.ogv", huge);
    fuzz_corpus::Keep("movie_theora", "picture_16368x16384", huge);
    // The expected log line spells out 268435456, which is 256 << 20; this assertion keeps the two
    // in step.
    ASSERT_EQ(MovieMemoryLimit, 256u << 20);
    const TheoraMovieMemory need = TheoraMovieMemoryOf(16368, 16384, 0);
    // The expected log line carries the picture size, the sum of the three needs, and the limit,
    // followed by kOpenFailed; afterwards no handle table entry may be in use.
    EXPECT_EQ(OpenMovie("huge.ogv", nullptr, nullptr, 0), -1);
    EXPECT_EQ(LogText(), "Theora ムービーの画像 16368 x 16384 に要るメモリ " +
                             std::to_string(need.Decoder + need.FrameImage + need.StockSlot) +
                             " バイトは上限の 268435456 バイトを超えています\r\n" + kOpenFailed);
    for (auto* entry : MovieHandleTable) EXPECT_EQ(entry, nullptr);
}

// A stand-in for the screen's YUV surfaces: which codes it accepts, and
// whether locks succeed.
struct FakeSurfaces {
    // accepted lists the codes creation succeeds for, and asked records every code FakeCreate was
    // called with, in order.
    std::vector<DWORD> accepted;
    std::vector<DWORD> asked;
    bool lockFails = false;
    // live goes up on each successful create and down on each release, so 0 after a close means
    // the surface was released.
    int locks = 0, unlocks = 0, releases = 0, live = 0;
    // memory backs the single surface handed out, and pitch is its row length in bytes.
    std::vector<std::uint8_t> memory;
    int pitch = 0;
};
// The host callbacks are plain function pointers with no context, so the fakes share this global.
FakeSurfaces g_Surfaces;

// Only whether this pointer is null matters to the fakes here; it is the address of g_Surfaces.
IDirectDraw7* SomeDirectDraw() { return reinterpret_cast<IDirectDraw7*>(&g_Surfaces); }
IDirectDraw7* NoDirectDraw() { return nullptr; }
// For a 32-pixel-wide, 32-row surface this sets a pitch of 2 × 32 + 16 = 80 and 80 × 32 × 2 = 5120
// bytes of 0xEE. The returned handle is the address of the vector.
IDirectDrawSurface7* FakeCreate(int width, int height, DWORD code) {
    g_Surfaces.asked.push_back(code);
    for (DWORD c : g_Surfaces.accepted)
        if (c == code) {
            g_Surfaces.pitch = 2 * width + 16;
            g_Surfaces.memory.assign(static_cast<std::size_t>(g_Surfaces.pitch) * height * 2, 0xEE);
            ++g_Surfaces.live;
            return reinterpret_cast<IDirectDrawSurface7*>(&g_Surfaces.memory);
        }
    return nullptr;
}
// Returns -1 without touching the outputs when lockFails is set; otherwise it hands out the memory
// and pitch from the last create.
int FakeLock(IDirectDrawSurface7*, void** pixels, int* pitch) {
    ++g_Surfaces.locks;
    if (g_Surfaces.lockFails) return -1;
    *pixels = g_Surfaces.memory.data();
    *pitch = g_Surfaces.pitch;
    return 0;
}
void FakeUnlock(IDirectDrawSurface7*) { ++g_Surfaces.unlocks; }
void FakeRelease(IDirectDrawSurface7*) {
    ++g_Surfaces.releases;
    --g_Surfaces.live;
}

class TheoraSurface : public MovieTest {
protected:
    // Resets all fake state before installing the host, so counters and recorded codes start fresh
    // for each case.
    void UseSurfaces(bool withDirectDraw) {
        g_Surfaces = FakeSurfaces{};
        MovieHost host = GetMovieHost();
        host.GetDirectDrawObject = withDirectDraw ? SomeDirectDraw : NoDirectDraw;
        host.CreateYuvSurface = FakeCreate;
        host.LockYuvSurface = FakeLock;
        host.UnlockYuvSurface = FakeUnlock;
        host.ReleaseYuvSurface = FakeRelease;
        SetMovieHost(&host);
    }
};

TEST_F(TheoraSurface, TriesTheThreeCodesInTurn) {
    const TheoraEncoding video = EncodeTheora({.frames = 3});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    struct Case {
        bool directDraw;
        std::vector<DWORD> accepted;
        std::vector<DWORD> asked;
        DWORD code;
        bool surface;
    };
    // With no DirectDraw no code is asked for. Otherwise the codes are tried in the order YV12,
    // YUY2, UYVY, stopping at the first accepted one. If none is accepted, all three are asked and
    // the code stays 0.
    const Case cases[] = {
        {false, {FOURCC_YV12}, {}, 0, false},
        {true, {FOURCC_YV12, FOURCC_YUY2}, {FOURCC_YV12}, FOURCC_YV12, true},
        {true, {FOURCC_UYVY}, {FOURCC_YV12, FOURCC_YUY2, FOURCC_UYVY}, FOURCC_UYVY, true},
        {true, {}, {FOURCC_YV12, FOURCC_YUY2, FOURCC_UYVY}, 0, false},
    };
    for (const Case& c : cases) {
        UseSurfaces(c.directDraw);
        g_Surfaces.accepted = c.accepted;
        {
            OpenDecoder d("movie.ogv");
            ASSERT_TRUE(d);
            EXPECT_EQ(g_Surfaces.asked, c.asked);
            EXPECT_EQ(d->YuvFourCC, c.code);
            EXPECT_EQ(GetTheoraOverlaySurface(d.get()) != nullptr, c.surface);
            EXPECT_EQ(d->SurfaceCurrent, c.surface ? 1 : 0);
        }
        EXPECT_EQ(g_Surfaces.live, 0) << "the close releases the surface";
    }
}

TEST_F(TheoraSurface, TheOpenFillsTheSurfaceWithFrameZero) {
    const TheoraEncoding video = EncodeTheora({.frames = 3});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    UseSurfaces(true);
    g_Surfaces.accepted = {FOURCC_YUY2};
    OpenDecoder d("movie.ogv");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->YuvFourCC, FOURCC_YUY2);
    // The luma samples of the surface against the encoded picture.
    const Planes& p = video.pictures[0];
    double sum = 0;
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x)
            sum += std::abs(g_Surfaces.memory[static_cast<std::size_t>(row * g_Surfaces.pitch + 2 * x)] -
                            p.y[static_cast<std::size_t>(row * p.width + x)]);
    // The mean absolute luma error stays below 2. One lock and one unlock show that the open
    // copied into the surface exactly once.
    EXPECT_LT(sum / (p.width * p.height), 2.0);
    EXPECT_EQ(g_Surfaces.locks, 1);
    EXPECT_EQ(g_Surfaces.unlocks, 1);
}

// Around the memory limit: below what the decoder, the frame image and one
// stocked frame need, the movie is refused; from there the YUV surface is
// made once it fits too, and the stock holds as many frames as fit besides
// (at most those asked for). Every movie that opens plays each frame.
TEST_F(TheoraSurface, TheMemoryLimitDecidesTheStockAndTheSurface) {
    const TheoraEncoding video = EncodeTheora({.width = 64, .height = 48, .frames = 6});
    WriteFile("movie.ogv", WriteTheoraFile(video));
    const TheoraMovieMemory need = TheoraMovieMemoryOf(64, 48, 0);
    // The least that opens is the decoder, the frame image and a single stocked frame.
    const std::uint64_t least = need.Decoder + need.FrameImage + need.StockSlot;
    struct Case {
        std::uint64_t limit;
        int stock;  // 0: refused
        bool surface;
    };
    // One byte under the least is refused. The surface appears exactly when the limit reaches
    // least plus its size, and two more slots give a stock of 3. The default limit gives 5, the
    // number asked for in the open below.
    const Case cases[] = {{least - 1, 0, false},
                          {least, 1, false},
                          {least + need.YuvSurface - 1, 1, false},
                          {least + need.YuvSurface, 1, true},
                          {least + need.YuvSurface + 2 * need.StockSlot, 3, true},
                          {DEFAULT_MOVIE_MEMORY_LIMIT, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        UseSurfaces(true);
        g_Surfaces.accepted = {FOURCC_YUY2};
        MovieMemoryLimit = c.limit;
        // The log is started afresh in each case, so LogText holds only this case's output.
        InitLogFile();
        const int file = PlainFileAccessFunctions.Open("movie.ogv", 0, 0, 0);
        bool overLimit = false;
        TheoraDecoder* d = OpenTheoraMovie(&PlainFileAccessFunctions, file, 5, &overLimit);
        EXPECT_EQ(d != nullptr, c.stock > 0);
        EXPECT_EQ(overLimit, c.stock == 0);
        if (d) {
            EXPECT_EQ(d->FrameStockSize, c.stock);
            EXPECT_EQ(GetTheoraOverlaySurface(d) != nullptr, c.surface);
            EXPECT_EQ(LogText(), "");
            // Even with a stock of one frame, every frame 1..5 must be fetched and show its own
            // picture.
            for (int frame = 1; frame < 6; ++frame) {
                AdvanceTheoraFrame(d, 1);
                ASSERT_EQ(FetchTheoraFrame(d, 1, 1), 1);
                EXPECT_EQ(ClosestPicture(d->FrameImage, video.pictures), frame);
            }
            CloseTheoraMovie(d);
        } else {
            EXPECT_EQ(LogText(), "Theora ムービーの画像 64 x 48 に要るメモリ " + std::to_string(least) +
                                     " バイトは上限の " + std::to_string(least - 1) +
                                     " バイトを超えています\r\n");
        }
        PlainFileAccessFunctions.Close(file);
    }
    // The limit is a global, so it is put back for the tests that follow.
    MovieMemoryLimit = DEFAULT_MOVIE_MEMORY_LIMIT;
}

}  // namespace
}  // namespace movie_test
