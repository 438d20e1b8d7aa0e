// Graphs from image files in software mode: every reader's format, alpha
// companions, sheets cut into graph arrays, derived graphs, deletion with
// shared pixels, the refusals that must leave nothing behind, and the reload
// of lost graphs from their files.
#include <string>
#include <vector>

#include "graphics/draw2d/draw_state.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/surface_data.h"
#include "image/color_format.h"
#include "image/reader_test_util.h"
#include "platform/ddraw/ddraw_types.h"
#include "screen_fixture.h"

namespace {

using screen_test::ScreenTest;

// The test picture: every pixel's colour tells where it lies.
struct Rgb {
    // The channels are ints; for pictures up to 8 x 6, which is the largest used here, each one
    // stays below 256, so the byte casts keep them whole.
    int r, g, b;
};
// For example, (2, 1) gives r 50, g 35 and b 0x44.
Rgb ColourAt(int x, int y) { return {10 + x * 20, 5 + y * 30, 0x40 + x + 2 * y}; }
// Gives the low 24 bits of a pixel, so pixels are masked with 0xFFFFFF before they are compared
// with it.
std::uint32_t Packed(Rgb c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); }

// 24-bit bottom-up BMP of the test picture.
Bytes Bmp(int width, int height) {
    Bytes data;
    // Rows are written bottom to top, each pixel as B, G, R, and each row is padded to a multiple
    // of 4 bytes; a width of 5 gives 15 bytes, padded to 16.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = ColourAt(x, y);
            data.insert(data.end(), {static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g),
                                     static_cast<std::uint8_t>(c.r)});
        }
        while (data.size() % 4) data.push_back(0);
    }
    return MakeBmp(width, height, 24, 0, {}, data);
}

// Top-down rows of the test picture: BGR (as TGA and DDS keep them), BGR
// with an opaque alpha byte (raw "BGRA"), or RGB (as PNG and JPEG take them).
enum class Order { Bgr, Bgra, Rgb };
// Rows are written top to bottom with no padding, so the row length is width times 3, or width
// times 4 with alpha.
Bytes Rows(int width, int height, Order order) {
    Bytes data;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = ColourAt(x, y);
            const auto r = static_cast<std::uint8_t>(c.r), g = static_cast<std::uint8_t>(c.g),
                       b = static_cast<std::uint8_t>(c.b);
            if (order == Order::Rgb)
                data.insert(data.end(), {r, g, b});
            else
                data.insert(data.end(), {b, g, r});
            // In the Bgra order an alpha of 255 follows the three colour bytes.
            if (order == Order::Bgra) data.push_back(255);
        }
    return data;
}
Bytes BgrRows(int width, int height) { return Rows(width, height, Order::Bgr); }
Bytes RgbRows(int width, int height) { return Rows(width, height, Order::Rgb); }

Bytes Tga(int width, int height) {
    Bytes b = TgaHeader(2, width, height, 24, 0x20);
    Append(b, BgrRows(width, height));
    return b;
}

Bytes Dds(int width, int height) {
    Bytes b = DdsHeader(width, height, DDPF_FOURCC, 20);
    Append(b, BgrRows(width, height));
    return b;
}

// Raw "BGRA" bytes: the header with the channel widths and the size, then
// 32-bit pixels with alpha 255.
Bytes Bgra(int width, int height) {
    // A 16-byte header: four tag bytes, four channel widths of 8, then the width at offset 8 and
    // the height at offset 12, which Put32 fills in.
    Bytes b = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    Put32(b, 8, static_cast<std::uint32_t>(width));
    Put32(b, 12, static_cast<std::uint32_t>(height));
    Append(b, Rows(width, height, Order::Bgra));
    return b;
}

// A grey picture whose value is the alpha wanted at each pixel.
Bytes AlphaBmp(int width, int height) {
    Bytes data;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            // Alpha is x * 40 + y * 7; in the 4 x 3 picture the largest value is 3 * 40 + 2 * 7 =
            // 134, so it fits in a byte.
            const auto a = static_cast<std::uint8_t>(x * 40 + y * 7);
            data.insert(data.end(), {a, a, a});
        }
        while (data.size() % 4) data.push_back(0);
    }
    return MakeBmp(width, height, 24, 0, {}, data);
}

// Returns the surface data behind a one-piece graph, or nullptr for a missing graph, a graph of
// several pieces or a missing piece; the tests compare these pointers to tell whether graphs share
// pixels.
const SurfaceDataRecord* DataOf(int graph) {
    const GraphRecord* record = GetGraphRecord(graph);
    if (!record || record->PieceCount != 1) return nullptr;
    const Surface2DRecord* piece = GetSurface2DRecord(record->PieceHandles[0]);
    return piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
}

// The graph's pixel (x, y) as the software image holds it.
std::uint32_t Pixel(int graph, int x, int y) {
    // Expects a valid graph with at least one piece and does not check for one.
    const GraphRecord* record = GetGraphRecord(graph);
    const Surface2DRecord* piece = GetSurface2DRecord(record->PieceHandles[0]);
    const SurfaceDataRecord* data = GetSurfaceData(piece->SurfaceDataHandle);
    const MemImgBase* base = data->Image.Base;
    const int bytes = MemImgBytesPerPixel(base);
    // The piece's SurfaceX and SurfaceY are added, so a graph cut from a shared surface reads its
    // own part of it.
    const std::uint8_t* at =
        base->Pixels + (piece->SurfaceY + y) * base->Pitch + (piece->SurfaceX + x) * bytes;
    // Assembles the pixel little-endian from two bytes on 16-bit images and from four bytes
    // otherwise.
    return bytes == 2 ? static_cast<std::uint32_t>(at[0] | at[1] << 8)
                      : static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
}

// For example, ColourAt(0, 0) = (10, 5, 0x40) packs to 1 << 11 | 1 << 5 | 8 = 0x0828.
std::uint32_t Rgb565(Rgb c) {
    return static_cast<std::uint32_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
}

class GraphLoadTest : public ScreenTest {
protected:
    // Software mode: the engine's graphs are software images.
    // A window takes the desktop's depth, so other depths run full screen.
    void StartSoftware(int bits = 32) { ASSERT_EQ(Start(bits == 32, 640, 480, bits), 0); }
    // Graphs, pieces and surface data in use.
    // Graphs, and the pieces and surface data behind them; each font's cache
    // screen (a piece of no graph over surface data of its own) is left out.
    static std::vector<int> Counts() {
        // A font cache piece belongs to no graph (GraphHandle is -1) and has surface data of its
        // own, so the same number is taken off both the piece count and the data count.
        int fontPieces = 0;
        for (int slot = 0; slot < Surface2Ds.End; ++slot)
            if (Surface2Ds.Slots[slot] && Surface2Ds.Slots[slot]->GraphHandle == -1) ++fontPieces;
        return {GraphTable.Count, Surface2Ds.Count - fontPieces, SurfaceDatas.Count - fontPieces};
    }
};

TEST_F(GraphLoadTest, EveryReaderFormatLoadsIntoAGraphOfItsPixels) {
    StartSoftware();
    ASSERT_EQ(Screen.SoftwareDrawMode, 1);
    struct Case {
        const char* name;
        Bytes file;
        bool exact;  // JPEG is lossy: only its size is checked
    } cases[] = {
        {"sheet.bmp", Bmp(5, 3), true},
        {"sheet.tga", Tga(5, 3), true},
        {"sheet.dds", Dds(5, 3), true},
        {"sheet.bgra", Bgra(5, 3), true},
        {"sheet.png", EncodePng(5, 3, 2, 8, RgbRows(5, 3)), true},
        {"sheet.jpg", EncodeJpeg(5, 3, 3, RgbRows(5, 3)), false},
    };
    // Each format is written, loaded, checked and deleted in turn, so the final count of zero
    // covers all six loads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.name, c.file);
        const int graph = LoadGraphFromFile(c.name, 1);
        ASSERT_GE(graph, 0);
        int width = 0, height = 0;
        EXPECT_EQ(GetGraphDimensions(graph, &width, &height), 0);
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
        const GraphRecord* record = GetGraphRecord(graph);
        EXPECT_STREQ(record->FileName, c.name);
        // The load directory is recorded along with the file name.
        EXPECT_NE(record->LoadDirectory[0], 0);
        // In software mode the graph is no texture, and its pixels are held by a software image.
        EXPECT_EQ(record->Format.TextureFlag, 0);
        ASSERT_NE(DataOf(graph), nullptr);
        EXPECT_EQ(DataOf(graph)->MemImgBacked, 1);
        // c.exact is part of the loop condition, so the lossy JPEG is checked for its size only.
        for (int y = 0; c.exact && y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(graph, x, y) & 0xFFFFFF, Packed(ColourAt(x, y)));
        EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
}

TEST_F(GraphLoadTest, SixteenBitScreenHoldsGraphsInItsFormat) {
    StartSoftware(16);
    WriteFile("s.bmp", Bmp(4, 2));
    const int graph = LoadGraphFromFile("s.bmp", 1);
    ASSERT_GE(graph, 0);
    // The graph takes the screen's 16 bits, and Pixel reads its pixels as two-byte 565 values.
    EXPECT_EQ(GetGraphRecord(graph)->Format.ColorBitDepth, 16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(graph, x, y), Rgb565(ColourAt(x, y)));
}

TEST_F(GraphLoadTest, AlphaCompanionGivesTheGraphItsAlpha) {
    StartSoftware();
    WriteFile("sprite.png", EncodePng(4, 3, 2, 8, RgbRows(4, 3)));
    // The companion named with _a next to sprite.png supplies the alpha; it holds BMP bytes under
    // a .png name.
    WriteFile("sprite_a.png", AlphaBmp(4, 3));  // the readers go by content
    WriteFile("plain.png", EncodePng(4, 3, 2, 8, RgbRows(4, 3)));
    // plain.png has no companion, so it loads without alpha.
    const int withAlpha = LoadGraphFromFile("sprite.png", 1);
    const int without = LoadGraphFromFile("plain.png", 1);
    ASSERT_GE(withAlpha, 0);
    ASSERT_GE(without, 0);
    EXPECT_EQ(GetGraphRecord(withAlpha)->Format.AlphaChFlag, 1);
    // The graph with alpha is held in system memory.
    EXPECT_EQ(DataOf(withAlpha)->Format.SystemMemFlag, 1);
    EXPECT_EQ(GetGraphRecord(without)->Format.AlphaChFlag, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // The top byte carries the companion's grey value at the same position, and the colour
            // bytes are untouched.
            EXPECT_EQ(Pixel(withAlpha, x, y) >> 24, static_cast<std::uint32_t>(x * 40 + y * 7));
            EXPECT_EQ(Pixel(withAlpha, x, y) & 0xFFFFFF, Packed(ColourAt(x, y)));
        }
}

TEST_F(GraphLoadTest, DivisionCutsRowByRowOverOneSharedSurface) {
    StartSoftware();
    WriteFile("grid.bmp", Bmp(8, 6));
    struct Case {
        int total, across, down, w, h;
    } cases[] = {
        {8, 4, 2, 2, 3},  // the whole grid
        {5, 4, 2, 2, 3},  // stops after total
        {3, 1, 3, 8, 2},  // one column of full rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        // One extra slot is preset to -7 so that any write past total shows up.
        std::vector<int> handles(c.total + 1, -7);
        ASSERT_EQ(
            LoadDivisionGraphFromFile("grid.bmp", c.total, c.across, c.down, c.w, c.h, handles.data(), 1), 0);
        EXPECT_EQ(handles[c.total], -7);  // nothing written past total
        // The base graph is gone; the pieces keep one surface alive.
        EXPECT_EQ(Counts(), (std::vector<int>{c.total, c.total, 1}));
        EXPECT_EQ(DataOf(handles[0])->RefCount, c.total);
        for (int i = 0; i < c.total; ++i) {
            // Pieces run row by row: in the second case, i = 5 with 4 across is column 1, row 1,
            // so left 2 and top 3.
            const int left = i % c.across * c.w, top = i / c.across * c.h;
            const GraphRecord* piece = GetGraphRecord(handles[i]);
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(piece->SourceX, left);
            EXPECT_EQ(piece->SourceY, top);
            EXPECT_STREQ(piece->FileName, "grid.bmp");
            EXPECT_EQ(DataOf(handles[i]), DataOf(handles[0]));
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    EXPECT_EQ(Pixel(handles[i], x, y) & 0xFFFFFF, Packed(ColourAt(left + x, top + y)));
        }
        // Deleting every piece frees the shared surface once the last one goes.
        for (int i = 0; i < c.total; ++i) EXPECT_EQ(DeleteGraphHandle(handles[i], 0), 0);
        EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
    }
}

TEST_F(GraphLoadTest, RefusedDivisionsLeaveNoGraphBehind) {
    StartSoftware();
    WriteFile("grid.bmp", Bmp(8, 6));
    struct Case {
        const char* why;
        int total, across, down, w, h;
    } cases[] = {
        {"more graphs than the grid holds", 9, 4, 2, 2, 3},
        {"no graphs", 0, 4, 2, 2, 3},
        {"negative count", -1, 4, 2, 2, 3},
        {"zero width", 2, 2, 1, 0, 3},
        {"negative height", 2, 2, 1, 2, -3},
        {"a column starting past the picture", 5, 5, 1, 2, 3},
        {"a row starting past the picture", 4, 1, 4, 8, 2},
        {"a grid whose positions overflow", 3, 3, 1, 0x40000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // 16 preset slots, enough for the largest case.
        std::vector<int> handles(16, -7);
        // Working on the 8 x 6 picture: 9 is more than 4 * 2; 5 columns of 2 start the fifth at x
        // = 8; 4 rows of 2 start the fourth at y = 6; 0x40000000 times 2 does not fit in an int.
        EXPECT_EQ(
            LoadDivisionGraphFromFile("grid.bmp", c.total, c.across, c.down, c.w, c.h, handles.data(), 1),
            -1);
        // Even the whole-picture graph loaded before cutting must be gone after each refusal.
        EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
    }
    // The failure log line names the routine that cut the picture.
    EXPECT_TRUE(HasLine("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage"));
    // A null handle array is refused.
    EXPECT_EQ(LoadDivisionGraphFromFile("grid.bmp", 1, 1, 1, 2, 2, nullptr, 1), -1);
}

TEST_F(GraphLoadTest, DerivedGraphsLieInsideTheirSource) {
    StartSoftware();
    WriteFile("src.bmp", Bmp(8, 6));
    const int source = LoadGraphFromFile("src.bmp", 1);
    ASSERT_GE(source, 0);
    struct Case {
        int x, y, w, h;
        int wantW, wantH;  // 0: refused
    } cases[] = {
        {2, 1, 3, 2, 3, 2}, {0, 0, 8, 6, 8, 6},  {6, 4, 5, 5, 2, 2},   // cut at the edges
        {7, 5, 1, 1, 1, 1}, {8, 0, 1, 1, 0, 0},  {0, 6, 1, 1, 0, 0},   // start at the size
        {9, 0, 1, 1, 0, 0}, {-1, 0, 2, 2, 0, 0}, {0, -2, 2, 2, 0, 0},  // beyond and negative
        {0, 0, 0, 2, 0, 0}, {0, 0, 2, -1, 0, 0}, {1, 1, 0x7FFFFFFF, 0x7FFFFFFF, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        const std::vector<int> before = Counts();
        // A refused derivation leaves the graph, piece and data counts exactly as they were.
        const int derived = DeriveSubGraph(c.x, c.y, c.w, c.h, source);
        if (c.wantW == 0) {
            EXPECT_EQ(derived, -1);
            EXPECT_EQ(Counts(), before);
            continue;
        }
        ASSERT_GE(derived, 0);
        int width = 0, height = 0;
        GetGraphDimensions(derived, &width, &height);
        EXPECT_EQ(width, c.wantW);
        EXPECT_EQ(height, c.wantH);
        // A derived graph shares its source's surface data.
        EXPECT_EQ(DataOf(derived), DataOf(source));
        EXPECT_EQ(Pixel(derived, 0, 0) & 0xFFFFFF, Packed(ColourAt(c.x, c.y)));
        EXPECT_EQ(Pixel(derived, c.wantW - 1, c.wantH - 1) & 0xFFFFFF,
                  Packed(ColourAt(c.x + c.wantW - 1, c.y + c.wantH - 1)));
        DeleteGraphHandle(derived, 0);
    }
    // A graph derived from a derived graph is placed in the shared pixels
    // from where its own source lies.
    const int middle = DeriveSubGraph(2, 1, 5, 4, source);
    const int inner = DeriveSubGraph(1, 2, 3, 9, middle);
    ASSERT_GE(inner, 0);
    EXPECT_EQ(GetGraphRecord(inner)->SourceX, 3);
    EXPECT_EQ(GetGraphRecord(inner)->SourceY, 3);
    EXPECT_EQ(GetGraphRecord(inner)->Height, 2);
    EXPECT_EQ(Pixel(inner, 0, 0) & 0xFFFFFF, Packed(ColourAt(3, 3)));
    // A source of -1 is refused.
    EXPECT_EQ(DeriveSubGraph(0, 0, 1, 1, -1), -1);
}

TEST_F(GraphLoadTest, SharedPixelsLiveUntilTheLastGraphOverThemIsDeleted) {
    StartSoftware();
    WriteFile("a.bmp", Bmp(4, 4));
    const int source = LoadGraphFromFile("a.bmp", 1);
    const int derived = DeriveSubGraph(1, 1, 2, 2, source);
    ASSERT_GE(derived, 0);
    int notify = -1;
    // Registering the notify sets it to 0, and deleting the graph sets it to 1.
    EXPECT_EQ(SetGraphDeleteNotify(source, &notify), 0);
    EXPECT_EQ(notify, 0);
    // The count is 2: the source and the derived graph share the surface data.
    EXPECT_EQ(DataOf(source)->RefCount, 2);

    // This deletion writes a log line naming the graph's file.
    EXPECT_EQ(DeleteGraphHandle(source, 1), 0);
    EXPECT_EQ(notify, 1);
    EXPECT_TRUE(HasLine("グラフィック a.bmp の削除"));
    EXPECT_EQ(IsGraphHandleValid(source), 0);
    // The handle is now stale, so deleting it again and asking for its size both fail.
    EXPECT_EQ(DeleteGraphHandle(source, 0), -1);  // stale
    EXPECT_EQ(GetGraphDimensions(source, nullptr, nullptr), -1);
    ASSERT_NE(DataOf(derived), nullptr);
    EXPECT_EQ(DataOf(derived)->RefCount, 1);
    EXPECT_EQ(Pixel(derived, 0, 0) & 0xFFFFFF, Packed(ColourAt(1, 1)));
    // One surface data is left, kept alive by the derived graph alone.
    EXPECT_EQ(Counts()[2], 1);
    EXPECT_EQ(DeleteGraphHandle(derived, 0), 0);
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
}

TEST_F(GraphLoadTest, HandlesRejectForeignStaleAndMalformedValues) {
    StartSoftware();
    const int graph = MakeEmptyGraph(3, 3, 1);
    ASSERT_GE(graph, 0);
    // The test takes the low 16 bits as the slot, 11 bits from bit 16 as the check code and the
    // bits from 27 as the type; each value in the loop breaks one of these parts.
    const int slot = graph & 0xFFFF;
    const int foreign = (graph & ~(0xF << 27)) | (HANDLETYPE_SOUND << 27);
    const int wrongCheck = graph ^ (1 << 16);
    for (int handle : {foreign, wrongCheck, slot, -1, graph | 0x7FFF, -4 - 1}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(IsGraphHandleValid(handle), 0);
        EXPECT_EQ(GetGraphRecord(handle), nullptr);
        EXPECT_EQ(DeleteGraphHandle(handle, 0), -1);
    }
    // The real handle is still valid after all the rejections.
    EXPECT_EQ(IsGraphHandleValid(graph), 1);
    // The screens answer their size.
    int width = 0, height = 0;
    // The screen targets answer the screen's size, and a null width pointer is allowed.
    EXPECT_EQ(GetGraphDimensions(MORVEL_SCREEN_BACK, &width, &height), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(GetGraphDimensions(MORVEL_SCREEN_FRONT, nullptr, &height), 0);
}

TEST_F(GraphLoadTest, TableEndFollowsTheHighestSlotAndCheckCodesWrap) {
    StartSoftware();
    const int a = MakeEmptyGraph(1, 1, 1), b = MakeEmptyGraph(1, 1, 1), c = MakeEmptyGraph(1, 1, 1);
    ASSERT_GE(c, 0);
    // End is one past the highest slot in use: three graphs in slots 0 to 2 give 3.
    EXPECT_EQ(GraphTable.End, 3);
    DeleteGraphHandle(b, 0);
    EXPECT_EQ(GraphTable.End, 3);  // a lower slot leaves the end alone
    DeleteGraphHandle(c, 0);
    // With slot 1 already free, deleting slot 2 brings End down to 1.
    EXPECT_EQ(GraphTable.End, 1);  // past every free slot below
    DeleteGraphHandle(a, 0);
    EXPECT_EQ(GraphTable.End, 0);

    // The check code wraps after 2047; the stale handle of slot 0 stays
    // refused though the slot and its code come round again.
    const int first = MakeEmptyGraph(1, 1, 1);
    DeleteGraphHandle(first, 0);
    int again = -1;
    // Each reuse of slot 0 moves its check code on by one; with 11 bits, 2048 more creations bring
    // it back to first's code. Only the last graph is kept.
    for (int i = 0; i < 2048; ++i) {
        again = MakeEmptyGraph(1, 1, 1);
        ASSERT_GE(again, 0);
        if (i < 2047) DeleteGraphHandle(again, 0);
    }
    EXPECT_EQ(again & 0xFFFF, first & 0xFFFF);
    EXPECT_EQ((again >> 16) & 0x7FF, ((first >> 16) & 0x7FF));
    DeleteGraphHandle(again, 0);
    // After deletion the handle is refused, even though it matches first's value again.
    EXPECT_EQ(IsGraphHandleValid(again), 0);
}

// Long names load: long_path_test.cpp.
TEST_F(GraphLoadTest, MissingAndUnreadableFilesAreRefused) {
    StartSoftware();
    EXPECT_EQ(LoadGraphFromFile("nothing.bmp", 1), -1);
    EXPECT_TRUE(HasLine("グラフィックファイル nothing.bmp がありません"));
    WriteFile("junk.bmp", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    // Bytes that no reader takes are refused, with a log line naming the file.
    EXPECT_EQ(LoadGraphFromFile("junk.bmp", 1), -1);  // the movie opener takes it no more
    EXPECT_TRUE(HasLine("右記のグラフィックファイルのロードに失敗しました：junk.bmp "));
    int handles[2] = {-7, -7};
    // A refused division writes no handles.
    EXPECT_EQ(LoadDivisionGraphFromFile("junk.bmp", 2, 2, 1, 1, 1, handles, 1), -1);
    EXPECT_EQ(handles[0], -7);

    // A picture refused for its size (a 0.5 KB JPEG claiming 12000 x 12000,
    // coded in several scans) is not handed on to the movie opener, which
    // would decode it whole.
    WriteFile("huge.jpg",
              JpegWithFrameSize(EncodeJpeg(8, 8, 3, Bytes(8 * 8 * 3, 0x80), 50, true), 12000, 12000));
    // Counts the log lines that mention a movie file.
    auto movieLines = [] {
        int n = 0;
        for (const std::string& line : LogLines()) n += line.find("ムービーファイル") != std::string::npos;
        return n;
    };
    const int movieLinesBefore = movieLines();
    // The size refusal is logged with the dimensions, and the movie-line count staying the same
    // shows the file never reached the movie opener.
    EXPECT_EQ(LoadGraphFromFile("huge.jpg", 1), -1);
    EXPECT_TRUE(HasLine("ＪＰＥＧファイルの画像 12000 x 12000 の展開に要る"));
    EXPECT_TRUE(HasLine("右記のグラフィックファイルのロードに失敗しました：huge.jpg"));
    EXPECT_EQ(movieLines(), movieLinesBefore);

    // Nothing is left from any of the refusals, and a null name is refused too.
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(LoadGraphFromFile(nullptr, 1), -1);
}

TEST_F(GraphLoadTest, PicturesMustMatchTheirAlphaAndFillTheGraph) {
    StartSoftware();
    // A 4 x 4 picture of 32-bit pixels with a pitch of 16, and an alpha picture only 3 wide, so
    // the two do not match.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0x80), alphaPixels(3 * 4, 0x40);
    GraphImage image{};
    image.Width = 4, image.Height = 4, image.Pitch = 16, image.Pixels = pixels.data();
    BuildRgb32ColorFormat(&image.Format);
    GraphImage alpha = image;
    alpha.Width = 3, alpha.Pitch = 12, alpha.Pixels = alphaPixels.data();
    EXPECT_EQ(CreateGraphFromGraphImagePair(&image, &alpha, 0), -1);
    // Null pictures are refused.
    EXPECT_EQ(CreateGraphFromGraphImagePair(nullptr, nullptr, 0), -1);
    const int graph = CreateGraphFromGraphImagePair(&image, nullptr, 0);
    ASSERT_GE(graph, 0);
    // A graph made from memory has no file name.
    EXPECT_EQ(GetGraphRecord(graph)->FileName[0], 0);
    // Filling with (1, 2, 3) reaches every pixel, including the far corner (3, 3), which reads
    // 0x010203.
    EXPECT_EQ(FillGraphWithColor(graph, 1, 2, 3, 255), 0);
    EXPECT_EQ(Pixel(graph, 3, 3) & 0xFFFFFF, 0x010203u);
    // A neighbouring handle value with no graph behind it is refused.
    EXPECT_EQ(FillGraphWithColor(graph + 1, 1, 2, 3, 255), -1);
}

TEST_F(GraphLoadTest, ScreenModeChangeDeletesEveryGraph) {
    StartSoftware();
    WriteFile("g.bmp", Bmp(4, 4));
    int handles[4];
    ASSERT_EQ(LoadDivisionGraphFromFile("g.bmp", 4, 2, 2, 2, 2, handles, 1), 0);
    const int single = LoadGraphFromFile("g.bmp", 1);
    ASSERT_GE(single, 0);
    // The mode change deletes the four pieces and the single graph, yet graph management stays
    // started.
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    EXPECT_EQ(Counts(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(IsGraphHandleValid(single), 0);
    EXPECT_EQ(GraphManagerStarted, 1);
    EXPECT_GE(LoadGraphFromFile("g.bmp", 1), 0);  // and loading works again
}

TEST_F(GraphLoadTest, LostGraphsAreReloadedFromTheirFiles) {
    StartSoftware();
    WriteFile("sheet.bmp", Bmp(6, 4));
    WriteFile("other.bmp", Bmp(3, 3));
    int handles[6];
    // The 6 x 4 picture is cut into 3 across by 2 down pieces of 2 x 2; handles[4] is column 1,
    // row 1, which starts at (2, 2).
    ASSERT_EQ(LoadDivisionGraphFromFile("sheet.bmp", 6, 3, 2, 2, 2, handles, 1), 0);
    const int other = LoadGraphFromFile("other.bmp", 1);
    const int fromMemory = MakeEmptyGraph(2, 2, 1);
    ASSERT_GE(fromMemory, 0);
    // Black fills make the reload visible; fromMemory has no file, so it stays black.
    for (int graph : {handles[0], handles[4], other, fromMemory}) FillGraphWithColor(graph, 0, 0, 0, 255);

    EXPECT_EQ(NotifyAllGraphsLost(), 0);
    EXPECT_TRUE(HasLine("グラフィックを復帰します"));
    EXPECT_EQ(Pixel(handles[0], 1, 1) & 0xFFFFFF, Packed(ColourAt(1, 1)));
    EXPECT_EQ(Pixel(handles[4], 0, 0) & 0xFFFFFF, Packed(ColourAt(2, 2)));
    EXPECT_EQ(Pixel(other, 2, 2) & 0xFFFFFF, Packed(ColourAt(2, 2)));
    EXPECT_EQ(Pixel(fromMemory, 0, 0) & 0xFFFFFF, 0u);  // nothing to reload it from
    // Every graph that was reloaded has its restore mark cleared.
    for (int graph : {handles[0], handles[5], other}) EXPECT_EQ(GetGraphRecord(graph)->NeedsRestore, 0);

    // A file that shrank since is cut to what it still holds, never read
    // past its end; a file that is gone leaves the graph as it was.
    WriteFile("sheet.bmp", Bmp(3, 1));
    FillGraphWithColor(handles[5], 9, 9, 9, 255);
    // other.bmp is removed, so other keeps the 9s it was filled with.
    std::remove("other.bmp");
    FillGraphWithColor(other, 9, 9, 9, 255);
    EXPECT_EQ(NotifyAllGraphsLost(), 0);
    EXPECT_EQ(Pixel(handles[5], 0, 0) & 0xFFFFFF, 0x090909u);
    EXPECT_EQ(Pixel(other, 0, 0) & 0xFFFFFF, 0x090909u);
    EXPECT_EQ(Pixel(handles[1], 0, 0) & 0xFFFFFF, Packed(ColourAt(2, 0)));
}

TEST_F(GraphLoadTest, CustomRestoreCallbackReplacesTheReload) {
    StartSoftware();
    // calls is static so that the captureless lambda, which converts to a plain function pointer,
    // can reach it.
    static int calls;
    calls = 0;
    // While a callback is set, losing graphs calls it in place of the reload and writes no reload
    // log line.
    SetGraphRestoreCallback([] { ++calls; });
    EXPECT_EQ(HasGraphRestoreCallback(), 1);
    NotifyAllGraphsLost();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(HasLine("グラフィックを復帰します"));
    // Clearing the callback with nullptr brings back the reload and its log line.
    SetGraphRestoreCallback(nullptr);
    NotifyAllGraphsLost();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(HasLine("グラフィックを復帰します"));
}

}  // namespace
