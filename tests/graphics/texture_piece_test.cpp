// Texture graphs on the device: how graphs are divided into power-of-two
// pieces, derived graphs sharing textures, pictures going into the pieces
// (also through the work texture when a texture cannot be locked), graphs as
// draw targets and their clear.
#include <cstring>
#include <vector>

#include "d3d_fixture.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/surface_data.h"
#include "graphics/graph/texture_piece.h"
#include "image/graph_image.h"

namespace d3d_test {
namespace {

// x and y place the piece in the graph, width and height are what it shows, and the texture sizes
// are those of the surface-data record beneath it.
struct PieceShape {
    int x, y, width, height, textureWidth, textureHeight;
};

// Returns an empty list when the graph handle, any piece or any texture record is missing. An
// expectation then fails on the comparison instead of dereferencing null.
std::vector<PieceShape> ShapesOf(int graph) {
    std::vector<PieceShape> shapes;
    const GraphRecord* record = GetGraphRecord(graph);
    for (int i = 0; record && i < record->PieceCount; ++i) {
        const Surface3DData* p = GetSurface3DData(record->PieceHandles[i]);
        const SurfaceDataRecord* data = p ? GetSurfaceData(p->Texture) : nullptr;
        if (!data) return {};
        shapes.push_back({p->X, p->Y, p->Width, p->Height, data->SurfaceWidth, data->SurfaceHeight});
    }
    return shapes;
}

// Byte comparison works because the struct is six ints with no padding between them.
bool operator==(const PieceShape& a, const PieceShape& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The texel of a piece's texture as 0xAARRGGBB read through a lock.
uint32_t Texel(const Surface3DData& piece, int x, int y) {
    // Reads four bytes per texel, so this only fits 32-bit textures. A failed lock returns a value
    // none of the tests' expected colours match.
    int pitch = 0;
    uint8_t* pixels = nullptr;
    if (LockSurfaceData(piece.Texture, &pitch, &pixels, 0, nullptr, nullptr) < 0) return 0xDEADBEEF;
    uint32_t value = 0;
    std::memcpy(&value, pixels + y * pitch + x * 4, 4);
    UnlockSurfaceData(piece.Texture, nullptr);
    return value;
}

// A picture whose every pixel tells where it is.
struct Picture {
    // The constructor fills each pixel with red = x & 0xFF, green = y & 0xFF and blue = (x >> 8) *
    // 16 + 1, so columns 256 apart differ in blue. For example, x = 540 gives red 28 and blue 33.
    GraphImage image{};
    Picture(int width, int height) {
        CreateXrgb32GraphImage(width, height, &image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetGraphImagePixel(&image, x, y, x & 0xFF, y & 0xFF, (x >> 8) * 16 + 1, 255);
    }
    ~Picture() { DisposeGraphImage(&image); }
    // Computes the same value as the constructor as 0x00RRGGBB, for comparing with a texel masked
    // to its low 24 bits.
    static uint32_t At(int x, int y) {
        return uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) * 16 + 1));
    }
};

class TexturePieceTest : public Direct3DScreenTest {};

TEST_F(TexturePieceTest, LengthsDivideIntoPowerOfTwoPieces) {
    ASSERT_EQ(StartHardware(), 0);
    // The expected divisions below depend on these device limits.
    ASSERT_EQ(D3D.MinTextureSize, 1);
    ASSERT_EQ(D3D.MaxTextureSize, 2048);
    // Each case gives the length, the third argument of CalcTextureDivision, and the texture
    // lengths expected in order. Their sum always covers the length, for example 700 gives 512 +
    // 128 + 64 = 704.
    struct Case {
        int length, single;
        std::vector<int> pieces;
    } cases[] = {
        {100, 0, {128}},         {612, 0, {1024}},        {640, 0, {512, 128}}, {700, 0, {512, 128, 64}},
        {1000, 0, {1024}},       {2048, 0, {1024, 1024}}, {10, 0, {16}},        {1, 0, {1}},
        {3000, 1, {2048, 1024}}, {1000, 1, {1024}},       {32, 0, {32}},
    };
    for (const Case& c : cases) {
        int pieces[TEXTURE_DIVISION_MAX] = {};
        const int count = CalcTextureDivision(c.length, pieces, c.single);
        EXPECT_EQ(std::vector<int>(pieces, pieces + count), c.pieces) << c.length << " single " << c.single;
    }
}

TEST_F(TexturePieceTest, GraphsAreCutIntoPiecesRowByRow) {
    ASSERT_EQ(StartHardware(), 0);
    EXPECT_TRUE(HasLine("３Ｄグラフィック描画機能を使用します"));
    // The fonts' glyph caches are texture graphs made at start-up.
    const int fontPieces = Surface3Ds.Count, fontEnd = Surface3Ds.End;
    // A width of 2048 is split into two 1024-wide pieces, and a height of 100 into one 128-high
    // texture.
    const int wide = MakeEmptyGraph(2048, 100, 0);
    ASSERT_NE(wide, -1);
    EXPECT_EQ(GetGraphRecord(wide)->Format.TextureFlag, 1);
    EXPECT_EQ(ShapesOf(wide),
              (std::vector<PieceShape>{{0, 0, 1024, 100, 1024, 128}, {1024, 0, 1024, 100, 1024, 128}}));
    // Pieces are listed row by row. Columns are 512, 128 and 64 wide (the last showing 60 of 64),
    // and rows are 512 and 128 high.
    const int grid = MakeEmptyGraph(700, 640, 0);
    EXPECT_EQ(ShapesOf(grid), (std::vector<PieceShape>{{0, 0, 512, 512, 512, 512},
                                                       {512, 0, 128, 512, 128, 512},
                                                       {640, 0, 60, 512, 64, 512},
                                                       {0, 512, 512, 128, 512, 128},
                                                       {512, 512, 128, 128, 128, 128},
                                                       {640, 512, 60, 128, 64, 128}}));
    // Every corner is on or above the anti-diagonal only where it should be.
    const Surface3DData* first = GetSurface3DData(GetGraphRecord(grid)->PieceHandles[0]);
    EXPECT_EQ((std::vector<int>(first->DiagonalFlags, first->DiagonalFlags + 4)),
              (std::vector<int>{1, 1, 1, 0}));
    // The first piece shows its whole texture width, so u is 1. The last shows 60 of 64 texels and
    // ends at graph x 700.
    EXPECT_FLOAT_EQ(first->Vertices[3].u, 1.0f);
    const Surface3DData* last = GetSurface3DData(GetGraphRecord(grid)->PieceHandles[5]);
    EXPECT_FLOAT_EQ(last->Vertices[3].u, 60.0f / 64.0f);
    EXPECT_FLOAT_EQ(last->Vertices[3].x, 700.0f);

    // More than 64 pieces are refused, and nothing is left of the graph.
    const int pieces = Surface3Ds.Count, graphs = GraphTable.Count;
    // The counts taken just before show that the refused graph left no pieces or graph record
    // behind.
    EXPECT_EQ(MakeEmptyGraph(9000, 9000, 0), -1);
    EXPECT_TRUE(HasLine("エラー：画像の分割数が最大数の 64 を超えました"));
    EXPECT_EQ(Surface3Ds.Count, pieces);
    EXPECT_EQ(GraphTable.Count, graphs);

    // Deleting the graphs empties the table down to the fonts' pieces.
    DeleteGraphHandle(wide, 0);
    // After both deletes, Count and End match the values taken before either graph was made, so
    // only the start-up pieces remain.
    DeleteGraphHandle(grid, 0);
    EXPECT_EQ(Surface3Ds.Count, fontPieces);
    EXPECT_EQ(Surface3Ds.End, fontEnd);
}

TEST_F(TexturePieceTest, SquareOnlyDevicesGetSquaresThatStayInsideTheGraph) {
    d3dProfile_.squareOnly = true;
    ASSERT_EQ(StartHardware(), 0);
    // On a square-only device a 64 x 256 graph becomes four 64 x 64 squares stacked down the
    // graph.
    const int tall = MakeEmptyGraph(64, 256, 0);
    EXPECT_EQ(ShapesOf(tall), (std::vector<PieceShape>{{0, 0, 64, 64, 64, 64},
                                                       {0, 64, 64, 64, 64, 64},
                                                       {0, 128, 64, 64, 64, 64},
                                                       {0, 192, 64, 64, 64, 64}}));
    // 100 x 10 is one 128 x 16 texture: its squares past x = 100 would show
    // nothing and are left out; the last one shows four columns.
    const int strip = MakeEmptyGraph(100, 10, 0);
    // Seven 16-wide squares reach x 112. The seventh starts at 96, so it shows 100 - 96 = 4
    // columns.
    const std::vector<PieceShape> shapes = ShapesOf(strip);
    ASSERT_EQ(shapes.size(), 7u);
    for (size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(shapes[i].x, int(i) * 16);
        EXPECT_EQ(shapes[i].textureWidth, 16);
        EXPECT_EQ(shapes[i].width, i + 1 < shapes.size() ? 16 : 4);
    }
}

TEST_F(TexturePieceTest, DerivedGraphsShareTheirSourcesTextures) {
    ASSERT_EQ(StartHardware(), 0);
    const int source = MakeEmptyGraph(100, 100, 0);
    // A 30 x 40 graph at (10, 20) of a 100 x 100 graph whose texture is 128 x 128.
    const int derived = DeriveSubGraph(10, 20, 30, 40, source);
    ASSERT_NE(derived, -1);
    const Surface3DData* parent = GetSurface3DData(GetGraphRecord(source)->PieceHandles[0]);
    const Surface3DData* child = GetSurface3DData(GetGraphRecord(derived)->PieceHandles[0]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Texture, parent->Texture);
    EXPECT_EQ(GetSurfaceData(parent->Texture)->RefCount, 2);
    EXPECT_EQ(
        (std::vector<int>{child->X, child->Y, child->Width, child->Height, child->TextureX, child->TextureY}),
        (std::vector<int>{0, 0, 30, 40, 10, 20}));
    // u starts at 10 / 128, and v at vertex 3 ends at (20 + 40) / 128.
    EXPECT_FLOAT_EQ(child->Vertices[0].u, 10.0f / 128.0f);
    EXPECT_FLOAT_EQ(child->Vertices[3].v, 60.0f / 128.0f);
    const int texture = child->Texture, textures = SurfaceDatas.Count;
    // The texture's count is 2, so deleting the source only drops it to the derived graph's hold.
    // Deleting the derived graph then frees the texture.
    DeleteGraphHandle(source, 0);
    ASSERT_NE(GetSurfaceData(texture), nullptr);
    EXPECT_EQ(SurfaceDatas.Count, textures);
    DeleteGraphHandle(derived, 0);
    EXPECT_EQ(GetSurfaceData(texture), nullptr);

    // A rectangle over two pieces takes a part of each.
    const int wide = MakeEmptyGraph(2048, 100, 0);
    // Graph x 1000 to 1100 crosses the piece boundary at 1024. The first part is 24 wide at
    // texture x 1000, the second 76 wide at texture x 0, both at texture y 10.
    const int across = DeriveSubGraph(1000, 10, 100, 50, wide);
    EXPECT_EQ(ShapesOf(across),
              (std::vector<PieceShape>{{0, 0, 24, 50, 1024, 128}, {24, 0, 76, 50, 1024, 128}}));
    const GraphRecord* record = GetGraphRecord(across);
    EXPECT_EQ(GetSurface3DData(record->PieceHandles[0])->TextureX, 1000);
    EXPECT_EQ(GetSurface3DData(record->PieceHandles[1])->TextureX, 0);
    EXPECT_EQ(GetSurface3DData(record->PieceHandles[1])->TextureY, 10);
}

TEST_F(TexturePieceTest, PicturesFillEveryPieceAtItsPlace) {
    ASSERT_EQ(StartHardware(), 0);
    Picture picture(700, 20);
    const int graph = CreateGraphFromGraphImagePair(&picture.image, nullptr, 1);
    ASSERT_NE(graph, -1);
    const GraphRecord* record = GetGraphRecord(graph);
    // A width of 700 divides into 512, 128 and 64, and a height of 20 fits one row, so there are
    // three pieces.
    ASSERT_EQ(record->PieceCount, 3);
    struct Case {
        int piece, x, y;
    } cases[] = {{0, 0, 0}, {0, 511, 19}, {1, 0, 5}, {1, 127, 7}, {2, 59, 19}};
    for (const Case& c : cases) {
        const Surface3DData* p = GetSurface3DData(record->PieceHandles[c.piece]);
        // A texel at (x, y) of a piece holds the picture at (piece X + x, y). For example, piece 1
        // starts at 512, so its (127, 7) is picture (639, 7).
        EXPECT_EQ(Texel(*p, c.x, c.y) & 0xFFFFFF, Picture::At(p->X + c.x, c.y)) << c.piece << " " << c.x;
    }
    // A rectangle of a picture at a point of the graph, across two pieces.
    Picture patch(40, 4);
    const RECT rect = {0, 0, 40, 4};
    // Puts the 40 x 4 patch at graph (500, 2), covering x 500 to 539 and y 2 to 5.
    ASSERT_EQ(RecreateGraphFromGraphImageRect(nullptr, &patch.image, nullptr, &rect, 500, 2, graph), 0);
    const Surface3DData* p0 = GetSurface3DData(record->PieceHandles[0]);
    const Surface3DData* p1 = GetSurface3DData(record->PieceHandles[1]);
    // Piece 0 at (511, 3) is patch (11, 1). Piece 1 at (27, 5) is graph x 539, patch (39, 3).
    // Piece 1 at (28, 5) is graph x 540, outside the patch, so it keeps the first picture.
    EXPECT_EQ(Texel(*p0, 511, 3) & 0xFFFFFF, Picture::At(11, 1));
    EXPECT_EQ(Texel(*p1, 27, 5) & 0xFFFFFF, Picture::At(39, 3));
    EXPECT_EQ(Texel(*p1, 28, 5) & 0xFFFFFF, Picture::At(540, 5));
}

TEST_F(TexturePieceTest, ATextureThatCannotBeLockedIsFilledThroughTheWorkTexture) {
    ASSERT_EQ(StartHardware(), 0);
    Picture picture(30, 30);
    const int graph = MakeEmptyGraph(30, 30, 0);
    const Surface3DData* piece = GetSurface3DData(GetGraphRecord(graph)->PieceHandles[0]);
    // A lost texture refuses its lock; the picture goes through a work
    // texture and the device's load, which restores it.
    PlatformLoseAllSurfacesForTest();
    EXPECT_EQ(RecreateGraphFromGraphImage(nullptr, &picture.image, nullptr, 0, 0, graph), 0);
    EXPECT_EQ(Texel(*piece, 29, 13) & 0xFFFFFF, Picture::At(29, 13));

    // A load that never succeeds is answered with -1 and a line, not an exit.
    d3dProfile_.loadBusyCount = -1;
    // The changed profile only takes effect once handed to the platform again.
    PlatformSetDirect3DProfile(&d3dProfile_);
    PlatformLoseAllSurfacesForTest();
    EXPECT_EQ(RecreateGraphFromGraphImage(nullptr, &picture.image, nullptr, 0, 0, graph), -1);
    EXPECT_TRUE(
        HasLine("作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました"));
}

TEST_F(TexturePieceTest, DrawableGraphsAreTargetsAndAreCleared) {
    ASSERT_EQ(StartHardware(), 0);
    // Graphs are made drawable only while CreateDrawValid is set; it is cleared again so later
    // graphs are not.
    GetDrawState().CreateDrawValid = 1;
    const int target = MakeEmptyGraph(100, 60, 0);
    const int tooWide = MakeEmptyGraph(3000, 10, 0);
    GetDrawState().CreateDrawValid = 0;
    ASSERT_NE(target, -1);
    // A width of 3000 needs two textures, which makes it unusable as a draw target below.
    ASSERT_EQ(GetGraphRecord(tooWide)->PieceCount, 2);
    const Surface3DData* piece = GetSurface3DData(GetGraphRecord(target)->PieceHandles[0]);
    ASSERT_EQ(FillGraphWithColor(target, 10, 20, 30, 255), 0);
    // Colour (10, 20, 30) is 0x0A141E, checked at the far corner (99, 59).
    EXPECT_EQ(Texel(*piece, 99, 59) & 0xFFFFFF, 0x0A141Eu);

    ASSERT_EQ(SelectDrawTarget(target), 0);
    // Selecting the graph makes its piece's texture surface the render target.
    EXPECT_EQ(Current().RenderTarget, GetSurfaceData(piece->Texture)->Surface);
    EXPECT_EQ(D3D.EndSceneAfterEachDraw, 0);
    EXPECT_EQ(G_D3D_IsDrawTargetDrawable(), 1);
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(Texel(*piece, 99, 59) & 0xFFFFFF, 0u);
    DrawLineSegment(0, 5, 50, 5, MakeColorCode(255, 255, 255), 1);
    G_D3D_FlushAndEndScene();
    // The flush ends the scene before the texture is locked. The line from x 0 to 50 fills column
    // 49 but not 50.
    EXPECT_EQ(Texel(*piece, 49, 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Texel(*piece, 50, 5) & 0xFFFFFF, 0u);

    // A graph of two pieces has no one surface: it is refused, and the
    // previous target stays.
    EXPECT_EQ(SelectDrawTarget(tooWide), -1);
    EXPECT_EQ(GetDrawTarget(), target);
    EXPECT_EQ(G_D3D_IsDrawTargetDrawable(), 1);
    // Drawing is returned to the back screen so the fixture ends on the screen target.
    EXPECT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
}

}  // namespace
}  // namespace d3d_test
