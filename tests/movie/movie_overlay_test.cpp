// Overlay placement: clipping to the window and the screen, trimming the
// source by the scale, the driver's alignment, and updates sent only when
// something changed.
#include "movie/movie_fixture.h"
#include "system/services/handle.h"

// Rectangles compared and printed by the assertions (found beside RECT).
static bool operator==(const RECT& a, const RECT& b) {
    // Two rectangles are equal only when all four edges match, which is what the assertions on
    // source and destination rectangles rely on.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Prints a rectangle as {left,top,right,bottom} so that a failed assertion shows both values.
static std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace movie_test {
namespace {

// One recorded UpdateOverlay call: show is true only when the flags equal MOVIE_OVERLAY_SHOW, and
// a missing rectangle is recorded as {-1,-1,-1,-1}.
struct OverlayCall {
    bool show;
    RECT source, dest;
};

// State read and written by the host hooks below. The clip box is in client coordinates (640 x 480
// from the origin), while the client rectangle places that same area on the screen at (100, 50),
// so screen positions are the client positions plus (100, 50).
struct FakeWindow {
    int windowMode = 1;
    int region = MOVIE_REGION_SIMPLE;
    RECT clip = {0, 0, 640, 480};
    RECT client = {100, 50, 740, 530};
    MovieOverlayAlignment align{};
    // Counts clip box queries, so a test can prove the window was never asked.
    int clipAsked = 0;
    std::vector<OverlayCall> calls;
};
// A global, because the host hooks are plain functions with no context argument; SetUp resets it
// before each test.
FakeWindow g_Window;

int FakeWindowMode() { return g_Window.windowMode; }
int FakeClipBox(RECT* box) {
    ++g_Window.clipAsked;
    *box = g_Window.clip;
    // The region kind decides whether the overlay may show: in the hide cases a complex or null
    // region hides it.
    return g_Window.region;
}
int FakeClientRect(RECT* rect) {
    *rect = g_Window.client;
    return 0;
}
void FakeAlignment(MovieOverlayAlignment* align) { *align = g_Window.align; }
// The surface argument is ignored, so the pointer stored in Surface7 is never used as a real
// surface.
void FakeUpdateOverlay(IDirectDrawSurface7*, RECT* source, RECT* dest, DWORD flags) {
    OverlayCall call{flags == MOVIE_OVERLAY_SHOW, source ? *source : RECT{-1, -1, -1, -1},
                     dest ? *dest : RECT{-1, -1, -1, -1}};
    g_Window.calls.push_back(call);
}

class MovieOverlay : public MovieTest {
protected:
    // g_Window is reset before the hooks are installed, so no test sees the calls or settings of
    // an earlier one. Only the five overlay hooks are replaced; the rest of the host comes from
    // GetMovieHost.
    void SetUp() override {
        MovieTest::SetUp();
        g_Window = FakeWindow{};
        MovieHost host = GetMovieHost();
        host.IsWindowMode = FakeWindowMode;
        host.GetClientClipBox = FakeClipBox;
        host.GetClientScreenRect = FakeClientRect;
        host.GetOverlayAlignment = FakeAlignment;
        host.UpdateOverlay = FakeUpdateOverlay;
        SetMovieHost(&host);
    }
    // Surface7 points at g_Window rather than at a surface object, so it is cleared before the
    // base TearDown releases the movies.
    void TearDown() override {
        // The stand-in surfaces are no objects to release.
        for (MovieHandleData* m : MovieHandleTable)
            if (m) m->Surface7 = nullptr;
        MovieTest::TearDown();
    }
    // An open overlay movie of 160 x 120 whose first frame has arrived.
    int InsertOverlayMovie(int width = 160, int height = 120) {
        // Takes the first empty slot in MovieHandleTable, so two inserts in a row get consecutive
        // slots.
        int slot = 0;
        while (MovieHandleTable[slot]) ++slot;
        // The block is zeroed, so every Overlay field starts at zero and the first
        // DrawMovieOverlay always counts as a change.
        auto* movie = static_cast<MovieHandleData*>(TrackedAllocZero(sizeof(MovieHandleData)));
        movie->CheckCode = TakeResourceCheckCode(HANDLETYPE_MOVIE);
        movie->SurfaceKind = MOVIE_SURFACE_OVERLAY;
        movie->FrameReady = 1;
        movie->FrameWidth = width;
        movie->FrameHeight = height;
        movie->Stopped = 1;
        // The address of g_Window only needs to be non-null here; the update hook never reads
        // through it.
        movie->Surface7 = reinterpret_cast<IDirectDrawSurface7*>(&g_Window);
        MovieHandleTable[slot] = movie;
        return MakeMovieHandle(slot);
    }
};

// Worked example: the client position (10, 20) plus the screen offset (100, 50) gives a left-top
// of (110, 70), and 160 x 120 at scale 1 gives (270, 190). At scale 2 the picture is 320 x 240, so
// the destination is (110, 70, 430, 310).
TEST_F(MovieOverlay, ShowsAtThePositionOnTheScreenAndSendsNothingTwice) {
    const int movie = InsertOverlayMovie();
    EXPECT_EQ(DrawMovieOverlay(10, 20, 1, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_TRUE(g_Window.calls[0].show);
    EXPECT_EQ(g_Window.calls[0].source, (RECT{0, 0, 160, 120}));
    EXPECT_EQ(g_Window.calls[0].dest, (RECT{110, 70, 270, 190}));
    const MovieHandleData* m = GetMovieHandleData(movie);
    EXPECT_EQ(m->OverlayX, 10);
    EXPECT_EQ(m->OverlayY, 20);
    EXPECT_EQ(m->OverlayScale, 1);
    EXPECT_EQ(m->OverlayVisible, 1);
    // The same position, scale and show flag as the kept placement send no update.
    EXPECT_EQ(DrawMovieOverlay(10, 20, 1, movie, 1), 0);
    EXPECT_EQ(g_Window.calls.size(), 1u) << "nothing changed, nothing sent";
    EXPECT_EQ(DrawMovieOverlay(10, 20, 2, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 2u);
    EXPECT_EQ(g_Window.calls[1].dest, (RECT{110, 70, 430, 310}));
}

// Without a first frame, or with a plain surface, the call returns 0, sends nothing and leaves the
// kept placement alone; OverlayX keeps the 77 written here.
TEST_F(MovieOverlay, BeforeTheFirstFrameOrWithoutAnOverlaySurfaceNothingHappens) {
    const int movie = InsertOverlayMovie();
    MovieHandleData* m = GetMovieHandleData(movie);
    m->FrameReady = 0;
    m->OverlayX = 77;
    EXPECT_EQ(DrawMovieOverlay(1, 2, 1, movie, 1), 0);
    m->FrameReady = 1;
    m->SurfaceKind = MOVIE_SURFACE_PLAIN;
    EXPECT_EQ(DrawMovieOverlay(1, 2, 1, movie, 1), 0);
    EXPECT_TRUE(g_Window.calls.empty());
    EXPECT_EQ(m->OverlayX, 77);
    m->SurfaceKind = MOVIE_SURFACE_OVERLAY;
}

// One way of hiding; name becomes the suffix of the instantiated test's name.
struct HideCase {
    const char* name;
    int x, y, scale, show;
    int region;
};

class MovieOverlayHide : public MovieOverlay, public ::testing::WithParamInterface<HideCase> {};

// Every case sends one hide with no source rectangle and zeroes the kept rectangles, yet the scale
// is still stored.
TEST_P(MovieOverlayHide, HidesAndForgetsTheRectangles) {
    const HideCase c = GetParam();
    g_Window.region = c.region;
    const int movie = InsertOverlayMovie();
    EXPECT_EQ(DrawMovieOverlay(c.x, c.y, c.scale, movie, c.show), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_FALSE(g_Window.calls[0].show);
    EXPECT_EQ(g_Window.calls[0].source, (RECT{-1, -1, -1, -1})) << "no source rectangle";
    const MovieHandleData* m = GetMovieHandleData(movie);
    EXPECT_EQ(m->OverlayVisible, 0);
    EXPECT_EQ(m->OverlaySourceRect, (RECT{0, 0, 0, 0}));
    EXPECT_EQ(m->OverlayDestRect, (RECT{0, 0, 0, 0}));
    EXPECT_EQ(m->OverlayScale, c.scale);
    // Hidden again on every call.
    DrawMovieOverlay(c.x, c.y, c.scale, movie, c.show);
    // A hide is sent again even with unchanged arguments, unlike a show.
    EXPECT_EQ(g_Window.calls.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieOverlayHide,
    ::testing::Values(HideCase{"OutsideTheClientArea", 700, 10, 1, 1, MOVIE_REGION_SIMPLE},
                      HideCase{"AboveAndLeft", -400, -300, 1, 1, MOVIE_REGION_SIMPLE},
                      HideCase{"CoveredByAnotherWindow", 10, 10, 1, 1, MOVIE_REGION_COMPLEX},
                      HideCase{"WindowNotVisible", 10, 10, 1, 1, MOVIE_REGION_NULL},
                      HideCase{"ScaleZero", -50, 10, 0, 1, MOVIE_REGION_SIMPLE},
                      HideCase{"ScaleNegative", -50, 10, -2, 1, MOVIE_REGION_SIMPLE},
                      HideCase{"AskedHidden", 10, 10, 1, 0, MOVIE_REGION_SIMPLE}),
    [](const auto& info) { return std::string(info.param.name); });

// Worked example: 150 x 120 at scale 2 is 300 x 240. At x -100, 100 destination pixels are cut on
// the left, and 100 / 2 = 50 source pixels. The destination spans client 0..200, which is screen
// 100..300.
TEST_F(MovieOverlay, ClippingTrimsTheSourceByTheScale) {
    const int movie = InsertOverlayMovie(150, 120);
    // A third of the 300-pixel wide picture lies left of the client area.
    EXPECT_EQ(DrawMovieOverlay(-100, 0, 2, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_EQ(g_Window.calls[0].source, (RECT{50, 0, 150, 120}));
    EXPECT_EQ(g_Window.calls[0].dest, (RECT{100, 50, 300, 290}));
    // An odd amount clipped at the bottom: the quotient is truncated.
    g_Window.calls.clear();
    // Worked example: y 301 plus a height of 240 ends at 541, which is 61 rows past 480. 61 / 2
    // truncates to 30, so the source bottom becomes 120 - 30 = 90, and the destination bottom is
    // 480 + 50 = 530.
    EXPECT_EQ(DrawMovieOverlay(0, 301, 2, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_EQ(g_Window.calls[0].source, (RECT{0, 0, 150, 90}));
    EXPECT_EQ(g_Window.calls[0].dest, (RECT{100, 351, 400, 530}));
    // The window's clip box clips in client coordinates first.
    g_Window.calls.clear();
    // A clip box 320 wide and x 301 leave 19 visible columns, so the source width is 19 at scale
    // 1.
    g_Window.clip = {0, 0, 320, 480};
    EXPECT_EQ(DrawMovieOverlay(301, 0, 1, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_EQ(g_Window.calls[0].source, (RECT{0, 0, 19, 120}));
}

TEST_F(MovieOverlay, AlignsAsTheDriverDemands) {
    const int movie = InsertOverlayMovie(160, 120);
    // The client area starts 13 pixels into the picture: source left 13.
    g_Window.align = {4, 4, 0, 0};
    EXPECT_EQ(DrawMovieOverlay(-13, 0, 1, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    // Left 13 becomes 12, one pixel wider: 148, already a multiple of 4.
    EXPECT_EQ(g_Window.calls[0].source, (RECT{12, 0, 160, 120}));
    g_Window.calls.clear();
    // With the last two values set the destination is adjusted as well. Here x -14 clips the
    // source left to 14, which becomes 12; the destination starts at the client edge, screen 100,
    // and y 3 gives a top of 53.
    g_Window.align = {4, 4, 8, 16};
    EXPECT_EQ(DrawMovieOverlay(-14, 3, 1, movie, 1), 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_EQ(g_Window.calls[0].source, (RECT{12, 0, 160, 120}));
    // Destination left 100 becomes 96; its width, now 150, drops to 144.
    EXPECT_EQ(g_Window.calls[0].dest, (RECT{96, 53, 240, 173}));
}

// With the window mode at 0 the clip box is never asked for, so even a complex region does not
// hide the overlay.
TEST_F(MovieOverlay, FullScreenDoesNotAskTheWindow) {
    g_Window.windowMode = 0;
    g_Window.region = MOVIE_REGION_COMPLEX;
    const int movie = InsertOverlayMovie();
    EXPECT_EQ(DrawMovieOverlay(0, 0, 1, movie, 1), 0);
    EXPECT_EQ(g_Window.clipAsked, 0);
    ASSERT_EQ(g_Window.calls.size(), 1u);
    EXPECT_TRUE(g_Window.calls[0].show);
}

// RedrawMovieOverlays resends each overlay movie's kept position, scale and visibility against the
// moved client rectangle. Movie a sits in the lower slot, and the test expects its call first: (5,
// 5) now maps straight to the screen as (5, 5, 165, 125).
TEST_F(MovieOverlay, RedrawAppliesTheKeptPlacementToEveryOverlayMovie) {
    const int a = InsertOverlayMovie();
    const int b = InsertOverlayMovie();
    DrawMovieOverlay(5, 5, 1, a, 1);
    DrawMovieOverlay(900, 5, 1, b, 1);  // hidden: off the client area
    g_Window.calls.clear();
    g_Window.client = {0, 0, 640, 480};  // the window moved
    EXPECT_EQ(RedrawMovieOverlays(), 0);
    ASSERT_EQ(g_Window.calls.size(), 2u);
    EXPECT_TRUE(g_Window.calls[0].show);
    EXPECT_EQ(g_Window.calls[0].dest, (RECT{5, 5, 165, 125}));
    EXPECT_FALSE(g_Window.calls[1].show) << "a hidden overlay stays hidden";
    // The redraw keeps the stored placement of the hidden movie; it does not reset it.
    EXPECT_EQ(GetMovieHandleData(b)->OverlayX, 900);
}

}  // namespace
}  // namespace movie_test
