// Graphs on DirectDraw surfaces (hardware mode) and the bracket a 2D draw
// opens around the software renderer there: when a plain copy replaces the
// draw, where the locked views lie, that what is drawn into the view lands on
// the draw target and nothing stays locked.
#include <vector>

#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/surface_data.h"
#include "image/reader_test_util.h"
#include "screen_fixture.h"

namespace {

using screen_test::ScreenTest;

// Packs a pixel as 0x00RRGGBB with red 20 + x, green 40 + y and blue fixed at 0x60, so a pixel
// read back tells where it came from. For example, (3, 2) gives 0x172A60.
std::uint32_t Colour(int x, int y) {
    return static_cast<std::uint32_t>((20 + x) << 16 | (40 + y) << 8 | 0x60);
}

// Builds the rows bottom-up, from the last row to the first. Each pixel is stored as blue, green,
// red bytes, and each row is padded with zeros to a multiple of four bytes. Width 8 gives 24 bytes
// per row, so no padding is added here.
Bytes Bmp24(int width, int height) {
    Bytes data;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = Colour(x, y);
            // The low byte of Colour is blue, so shifts by 0, 8 and 16 give the blue, green, red
            // order of a 24-bit BMP pixel.
            data.insert(data.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c >> 16)});
        }
        while (data.size() % 4) data.push_back(0);
    }
    return MakeBmp(width, height, 24, 0, {}, data);
}

// One pixel of a surface, read through a lock of it.
std::uint32_t SurfacePixel(IDirectDrawSurface7* surface, int x, int y) {
    // Locks only a one-pixel rectangle, so lpSurface points straight at that pixel. A failed lock
    // returns a value whose low byte is not 0x60, so it can never equal a Colour result.
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    RECT one = {x, y, x + 1, y + 1};
    if (FAILED(surface->Lock(&one, &desc, DDLOCK_WAIT, nullptr))) return 0xDEADBEEF;
    const auto* p = static_cast<const std::uint8_t*>(desc.lpSurface);
    // Reads two bytes on a 16-bit surface and three otherwise, so any fourth (alpha or unused)
    // byte of a 32-bit pixel is left out of the value.
    const std::uint32_t value = desc.ddpfPixelFormat.dwRGBBitCount == 16
                                    ? static_cast<std::uint32_t>(p[0] | p[1] << 8)
                                    : static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    // Unlocks with the same rectangle that was locked.
    surface->Unlock(&one);
    return value;
}

// Locks and unlocks the whole surface. The tests use this after a flush to see that the bracket
// left nothing held, and that a lost surface refuses the lock.
bool Lockable(IDirectDrawSurface7* surface) {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) return false;
    surface->Unlock(nullptr);
    return true;
}

// Offsets are taken from the view's own Pixels pointer with its base pitch. Coordinates are
// therefore relative to the view, not to the surface beneath it.
std::uint32_t ViewPixel(const MEMIMG* image, int x, int y) {
    const std::uint8_t* p = image->Pixels + y * image->Base->Pitch + x * MemImgBytesPerPixel(image->Base);
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
}

// The graphs here are single pieces (8 x 6), so the first piece handle is the whole graph.
const Surface2DRecord* PieceOf(int graph) {
    return GetSurface2DRecord(GetGraphRecord(graph)->PieceHandles[0]);
}
// A derived graph reaches the same record as its source, which the tests compare by pointer.
SurfaceDataRecord* DataOf(int graph) { return GetSurfaceData(PieceOf(graph)->SurfaceDataHandle); }

class HardwareGraphTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Every test in this fixture needs hardware mode, since only there does a 2D draw open a
        // bracket around surfaces.
        ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
        ASSERT_EQ(Screen.SoftwareDrawMode, 0);
        SelectDrawTarget(MORVEL_SCREEN_BACK);
        WriteFile("pic.bmp", Bmp24(8, 6));
    }
    void TearDown() override {
        // Flushing first closes any bracket a failed assertion left open, before the screen is
        // shut down.
        FlushQueuedSurface2DBlt();
        ScreenTest::TearDown();
    }
};

TEST_F(HardwareGraphTest, OpaqueGraphsLiveOnSurfacesAndAlphaGraphsInSoftwareImages) {
    const int graph = LoadGraphFromFile("pic.bmp", 1);
    ASSERT_GE(graph, 0);
    SurfaceDataRecord* data = DataOf(graph);
    // An opaque 24-bit picture gets a surface of its own rather than a software image.
    EXPECT_EQ(data->MemImgBacked, 0);
    ASSERT_NE(data->Surface, nullptr);
    for (int y : {0, 5})
        for (int x : {0, 3, 7}) EXPECT_EQ(SurfacePixel(data->Surface, x, y), Colour(x, y));

    // Makes a 3 x 3 graph at (2, 1) of the source; it shares the source's surface-data record
    // instead of copying the pixels.
    const int derived = DeriveSubGraph(2, 1, 3, 3, graph);
    ASSERT_GE(derived, 0);
    EXPECT_EQ(DataOf(derived), data);
    EXPECT_EQ(FillGraphWithColor(derived, 1, 2, 3, 255), 0);  // fills the shared surface
    // The fill reaches the surface's (0, 0), outside the derived 3 x 3 rectangle. Colour (1, 2, 3)
    // packs to 0x010203.
    EXPECT_EQ(SurfacePixel(data->Surface, 0, 0), 0x010203u);

    WriteFile("pic_a.bmp", Bmp24(8, 6));
    // With pic_a.bmp written beside it, loading pic.bmp again yields a system-memory software
    // image rather than a surface.
    const int alpha = LoadGraphFromFile("pic.bmp", 1);
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(DataOf(alpha)->MemImgBacked, 1);
    EXPECT_EQ(DataOf(alpha)->Format.SystemMemFlag, 1);
}

TEST_F(HardwareGraphTest, PlainCopyReplacesOnlyDrawsTheRendererNeedNotMake) {
    const int graph = LoadGraphFromFile("pic.bmp", 1);
    // The derived graph sits at (2, 1), so source rectangle (0, 0)-(4, 4) lies at (2, 1)-(6, 5) on
    // the shared surface. That is why a direct copy's SourceRect has left 2 and bottom 5.
    const int derived = DeriveSubGraph(2, 1, 4, 4, graph);
    ASSERT_GE(derived, 0);
    const Surface2DRecord* piece = PieceOf(derived);
    const RECT source = {0, 0, 4, 4}, target = {100, 50, 104, 54};
    // Each case sets blend mode and parameter, packed brightness and the copy-allowed argument,
    // and says whether the bracket should turn into a plain copy. Only an opaque draw (mode 0, or
    // mode 1 at 255) at white brightness with copying allowed does.
    struct Case {
        const char* why;
        int mode, param;
        std::uint32_t bright;
        int copyAllowed;
        int wantDirect;
    } cases[] = {
        {"opaque, white, copy allowed", 0, 255, 0xFFFFFF, 1, 1},
        {"mode 1 at full strength", 1, 255, 0xFFFFFF, 1, 1},
        {"mode 1 at half strength", 1, 128, 0xFFFFFF, 1, 0},
        {"additive", 2, 255, 0xFFFFFF, 1, 0},
        {"dimmed", 0, 255, 0x808080, 1, 0},
        {"copy not allowed", 0, 255, 0xFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(SetDrawBlendState(c.mode, c.param), 0);
        SetDrawBrightnessPacked(c.bright);
        // Queuing opens the bracket and leaves its state in the shared Surface2DLock, which stays
        // valid until FlushQueuedSurface2DBlt.
        ASSERT_EQ(QueueSurface2DBlt(piece, c.copyAllowed, &source, &target, 0, nullptr, nullptr), 0);
        const Surface2DLockState& lock = Surface2DLock;
        EXPECT_EQ(lock.DirectBlit, c.wantDirect);
        if (c.wantDirect) {
            EXPECT_EQ(lock.SourceSurface, DataOf(derived)->Surface);
            EXPECT_EQ(lock.SourceRect.left, 2);
            EXPECT_EQ(lock.SourceRect.bottom, 5);
            EXPECT_EQ(lock.TargetRect.left, 100);
            // A plain copy locks nothing; it only records the two surfaces and their translated
            // rectangles.
            EXPECT_EQ(lock.DestLocked, 0);
        } else {
            EXPECT_EQ(lock.DestLocked, 1);
            ASSERT_NE(lock.SourceImage, nullptr);
            // The source view's (0, 0) is the derived graph's top-left pixel.
            EXPECT_EQ(ViewPixel(lock.SourceImage, 0, 0), Colour(2, 1));
            // View (3, 3) is surface pixel (2 + 3, 1 + 3) = (5, 4).
            EXPECT_EQ(ViewPixel(lock.SourceImage, 3, 3), Colour(5, 4));
        }
        // The flush closes the bracket. The two Lockable checks that follow fail if either surface
        // were still held.
        FlushQueuedSurface2DBlt();
        EXPECT_TRUE(Lockable(Screen.DrawTargetSurface));
        EXPECT_TRUE(Lockable(DataOf(derived)->Surface));
    }
}

TEST_F(HardwareGraphTest, WhatIsDrawnIntoTheViewLandsOnTheTargetInsideTheDrawArea) {
    const int graph = LoadGraphFromFile("pic.bmp", 1);
    ASSERT_GE(graph, 0);
    // Alpha blending at half strength rules out the plain copy, so the bracket locks the target
    // and DestImage exists.
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
    SetDrawAreaRect(0, 0, 102, 480);  // cuts the requested rectangle at x 102
    const RECT source = {0, 0, 4, 4}, target = {100, 50, 104, 54};
    ASSERT_EQ(QueueSurface2DBlt(PieceOf(graph), 1, &source, &target, 0, nullptr, nullptr), 0);
    const Surface2DLockState& lock = Surface2DLock;
    // The target spans x 100 to 104, and the draw area ends at 102, so only columns 100 and 101
    // remain.
    EXPECT_EQ(lock.ClipRect.right, 102);
    ASSERT_NE(lock.DestImage, nullptr);
    // The view is in draw-target coordinates.
    auto* p = lock.DestImage->Pixels + 51 * lock.DestImage->Base->Pitch + 101 * 4;
    // Row 51, column 101, at four bytes per pixel on the 32-bit screen, is inside the clip. The
    // bytes are blue 0x11, green 0x22, red 0x33, so the surface reads back 0x332211.
    p[0] = 0x11, p[1] = 0x22, p[2] = 0x33;
    FlushQueuedSurface2DBlt();
    EXPECT_EQ(SurfacePixel(Screen.DrawTargetSurface, 101, 51), 0x332211u);
    // Opening and closing the bracket draws nothing by itself: the pixel the view was not written
    // at stays 0.
    EXPECT_EQ(SurfacePixel(Screen.DrawTargetSurface, 100, 50), 0u);
    EXPECT_EQ(Surface2DLock.DestLocked, 0);
}

TEST_F(HardwareGraphTest, NothingToDrawLocksNothing) {
    const int graph = LoadGraphFromFile("pic.bmp", 1);
    const Surface2DRecord* piece = PieceOf(graph);
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
    struct Case {
        const char* why;
        RECT source, target;
    } cases[] = {
        {"wholly outside the draw area", {0, 0, 4, 4}, {700, 10, 704, 14}},
        {"left of the screen", {0, 0, 4, 4}, {-10, 0, -6, 4}},
        {"source beyond the piece", {6, 0, 10, 4}, {0, 0, 4, 4}},
        {"source with a negative corner", {-1, 0, 3, 4}, {0, 0, 4, 4}},
        {"empty source", {2, 2, 2, 4}, {0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case fails with -1 before anything is locked. The cases are: a target past the
        // 640-wide area, a target wholly left of x 0, a source starting at x 6 of an 8-wide piece
        // but 4 wide, a source left of 0, and a zero-width source (left = right = 2).
        EXPECT_EQ(QueueSurface2DBlt(piece, 1, &c.source, &c.target, 0, nullptr, nullptr), -1);
        EXPECT_EQ(Surface2DLock.DestLocked, 0);
        EXPECT_EQ(Surface2DLock.SourceLocked, 0);
        EXPECT_TRUE(Lockable(Screen.DrawTargetSurface));
        EXPECT_TRUE(Lockable(DataOf(graph)->Surface));
    }
    // Primitives (no source) open on the target alone.
    const RECT box = {10, 10, 20, 20};
    // With no piece and no source rectangle, only the target box is checked and locked.
    ASSERT_EQ(QueueSurface2DBlt(nullptr, 0, nullptr, &box, 1, nullptr, nullptr), 0);
    EXPECT_EQ(Surface2DLock.SourceImage, nullptr);
    EXPECT_NE(Surface2DLock.DestImage, nullptr);
    FlushQueuedSurface2DBlt();
}

TEST_F(HardwareGraphTest, LostSurfacesAreRestoredAndRebuiltImagesRefilledFromTheirFiles) {
    const int graph = LoadGraphFromFile("pic.bmp", 1);
    const int derived = DeriveSubGraph(1, 1, 3, 3, graph);
    ASSERT_GE(derived, 0);
    // After this every surface refuses its lock until it is restored.
    PlatformLoseAllSurfacesForTest();
    EXPECT_FALSE(Lockable(DataOf(graph)->Surface));
    // The restore goes through the graphs; afterwards the shared surface can be locked again.
    EXPECT_EQ(CheckAllGraphsLost(), 0);
    EXPECT_TRUE(Lockable(DataOf(graph)->Surface));
    // The derived graph's surface is the one already restored, so it is no longer lost.
    EXPECT_EQ(IsGraphSurfaceLost(GetGraphRecord(derived)), 0);  // restored once, for both graphs

    // A rebuild of the images after a display loss: new surfaces under the
    // old handles (the shared one visited once per piece), then the reload.
    EXPECT_EQ(ReleaseAllSurface2DImages(), 0);
    // The records stay under their handles with no surface, ready for the rebuild.
    EXPECT_EQ(DataOf(graph)->Surface, nullptr);
    // The rebuild puts new surfaces under the old records; the derived graph still resolves to the
    // same data record.
    EXPECT_EQ(RebuildAllSurface2DImages(), 0);
    ASSERT_NE(DataOf(graph)->Surface, nullptr);
    EXPECT_EQ(DataOf(derived), DataOf(graph));
    // The reload refills the pixels from pic.bmp. The far corner (7, 5) and (0, 0) hold the
    // picture's colours again, and (0, 0) no longer holds the earlier fill.
    EXPECT_EQ(NotifyAllGraphsLost(), 0);
    EXPECT_EQ(SurfacePixel(DataOf(graph)->Surface, 7, 5), Colour(7, 5));
    EXPECT_EQ(SurfacePixel(DataOf(graph)->Surface, 0, 0), Colour(0, 0));
    EXPECT_EQ(IsGraphHandleValid(graph) + IsGraphHandleValid(derived), 2);
}

// On an X1R5G5B5 screen the renderer's R5G6B5 pixels are made in the work
// surfaces: converted there on opening and back on closing.
TEST_F(ScreenTest, FiveFiveFiveScreensDrawThroughConvertedWorkCopies) {
    // The profile setting makes 16-bit modes X1R5G5B5, which the next assertion confirms.
    profile_.sixteenBitsAre555 = true;
    ASSERT_EQ(Start(false, 640, 480, 16, 60, true), 0);
    ASSERT_EQ(Screen.SoftwareDrawMode, 0);
    ASSERT_EQ(Screen.ScreenFormatKind, SCREEN_FORMAT_XRGB1555);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    WriteFile("pic.bmp", Bmp24(8, 6));
    const int graph = LoadGraphFromFile("pic.bmp", 1);
    ASSERT_GE(graph, 0);
    // Keeps the top five bits of each 8-bit channel. For example, Colour(3, 2) = 0x172A60 gives
    // red 2, green 5, blue 12, which is 2 << 10 | 5 << 5 | 12 = 0x08AC.
    const auto to555 = [](std::uint32_t c) {
        return (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
    };
    // The bit of X1R5G5B5 that belongs to no channel, and the lowest bit of
    // the six green ones, are the converter's to choose.
    const auto same565 = [](std::uint32_t pixel, std::uint32_t c) {
        // Compares R5G6B5 fields: red in bits 15 to 11, the top five of green's six bits in 10 to
        // 6 (skipping bit 5), and blue in 4 to 0.
        return (pixel & 0xF800) >> 11 == (c >> 19 & 31) && (pixel >> 6 & 31) == (c >> 11 & 31) &&
               (pixel & 31) == (c >> 3 & 31);
    };
    // Masking with 0x7FFF drops the top bit, which belongs to no channel.
    EXPECT_EQ(SurfacePixel(DataOf(graph)->Surface, 3, 2) & 0x7FFF, to555(Colour(3, 2)));

    // A white pixel the draw leaves alone survives the round trip.
    DDSURFACEDESC2 desc{};
    // Writes 0x7FFF at (100, 50): every channel at its maximum and the spare top bit 0.
    desc.dwSize = sizeof desc;
    RECT one = {100, 50, 101, 51};
    ASSERT_TRUE(SUCCEEDED(Screen.DrawTargetSurface->Lock(&one, &desc, DDLOCK_WAIT, nullptr)));
    static_cast<std::uint8_t*>(desc.lpSurface)[0] = 0xFF,
    static_cast<std::uint8_t*>(desc.lpSurface)[1] = 0x7F;
    Screen.DrawTargetSurface->Unlock(&one);

    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
    const RECT source = {0, 0, 4, 4}, target = {100, 50, 104, 54};
    ASSERT_EQ(QueueSurface2DBlt(PieceOf(graph), 1, &source, &target, 0, nullptr, nullptr), 0);
    const Surface2DLockState& lock = Surface2DLock;
    // The flags report that the screen format differs from the renderer's and that both views are
    // work copies in R5G6B5.
    EXPECT_EQ(lock.ConvertFormat, 1);
    EXPECT_EQ(lock.DestThroughWork, 1);
    EXPECT_EQ(lock.SourceThroughWork, 1);
    // Reads a 16-bit pixel, two bytes little-endian.
    const auto at = [](const MEMIMG* image, int x, int y) {
        const std::uint8_t* p = image->Pixels + y * image->Base->Pitch + x * 2;
        return static_cast<std::uint32_t>(p[0] | p[1] << 8);
    };
    EXPECT_TRUE(same565(at(lock.SourceImage, 1, 2), Colour(1, 2)));
    // White converted to R5G6B5 has all bits set except possibly green's lowest, bit 5, which
    // 0xFFDF masks out.
    EXPECT_EQ(at(lock.DestImage, 100, 50) & 0xFFDF, 0xFFDFu);
    std::uint8_t* p = lock.DestImage->Pixels + 51 * lock.DestImage->Base->Pitch + 101 * 2;
    // The drawn pixel has red 3, green 20 (of six bits) and blue 7. Closing converts green to 20
    // >> 1 = 10, so the surface holds 3 << 10 | 10 << 5 | 7.
    const std::uint32_t drawn = 3 << 11 | 20 << 5 | 7;
    p[0] = static_cast<std::uint8_t>(drawn), p[1] = static_cast<std::uint8_t>(drawn >> 8);
    FlushQueuedSurface2DBlt();
    EXPECT_EQ(SurfacePixel(Screen.DrawTargetSurface, 101, 51),
              static_cast<std::uint32_t>(3 << 10 | 10 << 5 | 7));
    // The white pixel went to R5G6B5 and back with all three channels still at 31.
    EXPECT_EQ(SurfacePixel(Screen.DrawTargetSurface, 100, 50) & 0x7FFF, 0x7FFFu);

    // Colour values of a primitive drawn through the work copy are
    // converted to the renderer's format too.
    std::uint32_t colour = 0x7C00;  // red in X1R5G5B5
    const RECT box = {10, 10, 20, 20};
    // The colour is passed by pointer and rewritten in place: 0x7C00 is red 31 in X1R5G5B5, and
    // 0xF800 is red 31 in R5G6B5.
    ASSERT_EQ(QueueSurface2DBlt(nullptr, 0, nullptr, &box, 0, &colour, nullptr), 0);
    EXPECT_EQ(colour, 0xF800u);
    FlushQueuedSurface2DBlt();
}

TEST_F(ScreenTest, SoftwareModeNeedsNoBracket) {
    ASSERT_EQ(Start(true), 0);
    // In software mode drawing already goes to memory images, so queuing neither locks nor
    // converts, and the flush has nothing to close.
    ASSERT_EQ(Screen.SoftwareDrawMode, 1);
    const RECT box = {10, 10, 20, 20};
    EXPECT_EQ(QueueSurface2DBlt(nullptr, 0, nullptr, &box, 1, nullptr, nullptr), 0);
    EXPECT_EQ(Surface2DLock.DestLocked, 0);
    EXPECT_EQ(FlushQueuedSurface2DBlt(), 0);
}

}  // namespace
