// Graphs made from pictures in memory: a graph for a picture, a picture
// refilled into a graph, derived graphs sharing another graph's pixels, a
// picture cut into a grid of graphs, the recorded file name, and fills.
#include <cstring>

#include "file/file_access.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "system/services/log.h"

namespace {

bool UsableImage(const GraphImage* image) {
    return image && image->Pixels && image->Width > 0 && image->Height > 0;
}

// The file-access set's current directory; false when it is unknown or does
// not fit a graph's record.
bool CurrentDirectoryFor(char (&directory)[GRAPH_DIRECTORY_SIZE]) {
    // The buffer is zeroed and strnlen is bounded by its size, so an unterminated result can never
    // read past it.
    char buffer[1024] = {};
    FileAccessGetDirectory(buffer);
    const size_t length = strnlen(buffer, sizeof buffer);
    // On failure the caller's directory is left as it was; length + 1 copies the terminator.
    if (length == 0 || length >= GRAPH_DIRECTORY_SIZE) return false;
    std::memcpy(directory, buffer, length + 1);
    return true;
}

}  // namespace

int CreateGraphForGraphImage(const GraphImage* image, const GraphImage* alphaImage, int wantTexture) {
    // The 3D scene is flushed and an inactive application is waited for before any size checks.
    G_D3D_FlushAndEndScene();
    ShellLink().WaitWhileInactive();
    if (!UsableImage(image)) return -1;
    // A separate alpha picture must match the colour picture's size exactly.
    if (alphaImage && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
    // The graph gets an alpha channel when the colour format carries alpha bits or a separate
    // alpha picture is given; it is a palette source only for 1-byte pixels with no alpha at all.
    const int alphaChannel = image->Format.AlphaWidth != 0 || alphaImage ? 1 : 0;
    const int paletteSource =
        image->Format.BytesPerPixel == 1 && image->Format.AlphaWidth == 0 && !alphaImage;
    return CreateGraphWithSurfaces(image->Width, image->Height, wantTexture, alphaChannel, paletteSource);
}

int CreateGraphFromGraphImagePair(const GraphImage* image, const GraphImage* alphaImage, int wantTexture) {
    if (!UsableImage(image) || (alphaImage && !UsableImage(alphaImage))) return -1;
    // The masks of bits outside the channels are worked out afresh on
    // copies; the caller's records stay as they are.
    GraphImage colour = *image, alpha{};
    UpdateColorFormatSpareMask(&colour.Format);
    if (alphaImage) {
        alpha = *alphaImage;
        UpdateColorFormatSpareMask(&alpha.Format);
    }
    G_D3D_FlushAndEndScene();
    const int graph = CreateGraphForGraphImage(&colour, alphaImage ? &alpha : nullptr, wantTexture);
    if (graph < 0) return -1;
    // A graph whose picture could not be put in is no graph.
    if (RecreateGraphFromGraphImage(nullptr, &colour, alphaImage ? &alpha : nullptr, 0, 0, graph) != 0) {
        DeleteGraphHandle(graph, 0);
        return -1;
    }
    return graph;
}

int CreateSingleGraphFromGraphImage(const GraphImage* image) {
    return CreateGraphFromGraphImagePair(image, nullptr, 1);
}

int DeriveSubGraph(int x, int y, int width, int height, int sourceGraph) {
    const GraphRecord* source = GetGraphRecord(sourceGraph);
    if (!source) return -1;
    // The rectangle starts inside the source; its size is cut to what is
    // left of the source from there.
    if (x < 0 || y < 0 || x >= source->Width || y >= source->Height || width <= 0 || height <= 0) return -1;
    if (width > source->Width - x) width = source->Width - x;
    if (height > source->Height - y) height = source->Height - y;
    GraphRecord* graph = nullptr;
    const int handle = AddGraphHandle(width, height, source->Format.TextureFlag, &graph,
                                      source->Format.AlphaChFlag, source->Format.PaletteSourceFlag);
    if (handle < 0) return -1;
    graph->MovieHandle = source->MovieHandle;
    std::memcpy(graph->FileName, source->FileName, sizeof graph->FileName);
    std::memcpy(graph->LoadDirectory, source->LoadDirectory, sizeof graph->LoadDirectory);
    graph->NotReloadable = source->NotReloadable;
    graph->Format = source->Format;
    // Offsets add up, so a graph derived from a derived graph still records its position in the
    // first picture.
    graph->SourceX = source->SourceX + x;
    graph->SourceY = source->SourceY + y;
    const int made = graph->Format.TextureFlag
                         ? G_D3D_DeriveGraphTextures(graph, x, y, width, height, source)
                         : CreateSurface2DForDividedGraph(graph, x, y, width, height, source);
    if (made != 0) {
        // The derived graph shares the source's movie, which stays open.
        graph->MovieHandle = -1;
        DeleteGraphHandle(handle, 0);
        return WriteLog("グラフィックの派生に失敗しました終了します");
    }
    return handle;
}

int CreateDivGraphFromGraphImage(const GraphImage* image, const GraphImage* alphaImage, int total, int across,
                                 int down, int pieceWidth, int pieceHeight, int* handles, int wantTexture) {
    // Every handle the caller asked for is made, so the grid must hold them.
    if (!handles || total <= 0 || across <= 0 || down <= 0 || pieceWidth <= 0 || pieceHeight <= 0 ||
        static_cast<long long>(across) * down < total)
        return WriteLog("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
    const int base = CreateGraphFromGraphImagePair(image, alphaImage, wantTexture);
    if (base < 0) return -1;
    int made = 0;
    long long top = 0;
    // Pieces are made row by row, so handles[0..across-1] hold the first row; positions are kept
    // in 64 bits, and one past GRAPH_SIZE_MAX fails instead of wrapping.
    for (int row = 0; row < down && made < total; ++row, top += pieceHeight) {
        long long left = 0;
        for (int column = 0; column < across && made < total; ++column, left += pieceWidth) {
            const int piece = left > GRAPH_SIZE_MAX || top > GRAPH_SIZE_MAX
                                  ? -1
                                  : DeriveSubGraph(static_cast<int>(left), static_cast<int>(top), pieceWidth,
                                                   pieceHeight, base);
            if (piece < 0) {
                WriteLog("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                // On failure every piece made so far is deleted and its entry set to -1; entries
                // not yet reached are left untouched.
                for (int i = 0; i < made; ++i) {
                    DeleteGraphHandle(handles[i], 0);
                    handles[i] = -1;
                }
                DeleteGraphHandle(base, 0);
                return -1;
            }
            handles[made++] = piece;
        }
    }
    // The pieces keep the shared pixels alive.
    DeleteGraphHandle(base, 0);
    return 0;
}

int RecreateGraphFromGraphImage(const char* fileName, const GraphImage* image, const GraphImage* alphaImage,
                                int sourceX, int sourceY, int graph) {
    GraphRecord* record = GetGraphRecord(graph);
    if (!record || !UsableImage(image)) return -1;
    // The file name is set first; when that fails, the pixels are not touched.
    if (SetGraphFileName(graph, fileName, -1) != 0) return -1;
    record->SourceX = sourceX;
    record->SourceY = sourceY;
    return record->Format.TextureFlag
               ? BltImageToGraphSurface3DData(image, alphaImage, sourceX, sourceY, record)
               : TransferGraphImageToGraph2D(image, alphaImage, sourceX, sourceY, record);
}

int RecreateGraphFromGraphImageRect(const char* fileName, const GraphImage* image,
                                    const GraphImage* alphaImage, const RECT* sourceRect, int destX,
                                    int destY, int graph) {
    GraphRecord* record = GetGraphRecord(graph);
    if (!record || !UsableImage(image) || !sourceRect) return -1;
    if (SetGraphFileName(graph, fileName, -1) != 0) return -1;
    if (record->Format.TextureFlag)
        return BltImageRectToGraphSurface3DData(image, alphaImage, sourceRect, destX, destY, record);
    // On the 2D path each piece gets its own clipped share of the rectangle.
    return TransferImageToGraphSurfaces(&image->Format, nullptr, nullptr, sourceRect, destX, destY, record, 0,
                                        image, alphaImage);
}

int SetGraphFileName(int graph, const char* fileName, int fromGraph) {
    GraphRecord* record = GetGraphRecord(graph);
    if (!record) return -1;
    char directory[GRAPH_DIRECTORY_SIZE] = {};
    char name[GRAPH_FILE_NAME_SIZE] = {};
    int notReloadable = 0;
    if (fileName) {
        // A length equal to the buffer size means no terminator fits, so the name is dropped and
        // the graph marked not reloadable.
        const size_t length = strnlen(fileName, sizeof name);
        if (length < sizeof name)
            std::memcpy(name, fileName, length + 1);
        else
            notReloadable = 1;
    } else if (fromGraph != -1) {
        const GraphRecord* from = GetGraphRecord(fromGraph);
        if (!from) return -1;
        std::memcpy(directory, from->LoadDirectory, sizeof directory);
        std::memcpy(name, from->FileName, sizeof name);
        notReloadable = from->NotReloadable;
    }
    // The current directory is looked up only when no directory was taken from another graph.
    if (directory[0] == 0) CurrentDirectoryFor(directory);
    // Nothing is cut: a name that does not fit, or whose directory is
    // unknown, is not kept, so a reload never reads another file.
    if (name[0] && directory[0] == 0) {
        name[0] = 0;
        notReloadable = 1;
    }
    std::memcpy(record->LoadDirectory, directory, sizeof directory);
    std::memcpy(record->FileName, name, sizeof name);
    record->NotReloadable = notReloadable;
    return 0;
}

int TransferGraphImageToGraph2D(const GraphImage* image, const GraphImage* alphaImage, int sourceX,
                                int sourceY, GraphRecord* graph) {
    if (!Screen.DirectDraw && !Screen.GdiOutputMode) return -1;
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface2DRecord* piece = GetSurface2DRecord(graph->PieceHandles[i]);
        if (!piece) return -1;
        // Each piece reads the picture at its own offset within the graph.
        if (TransferGraphImageToSurface2D(image, alphaImage, sourceX + piece->PieceX, sourceY + piece->PieceY,
                                          graph->PieceHandles[i]) != 0)
            return -1;
    }
    return 0;
}

int TransferGraphImageToSurface2D(const GraphImage* image, const GraphImage* alphaImage, int sourceX,
                                  int sourceY, int piece) {
    const Surface2DRecord* record = GetSurface2DRecord(piece);
    if (!record || !image) return -1;
    // A piece-sized rectangle at sourceX, sourceY goes to the piece's own origin;
    // TransferImageToSurface2D then cuts it to the picture's edges.
    const RECT source = {sourceX, sourceY, sourceX + record->PieceWidth, sourceY + record->PieceHeight};
    return TransferImageToSurface2D(&image->Format, nullptr, nullptr, &source, record->SurfaceX,
                                    record->SurfaceY, piece, 0, image, alphaImage, 0);
}

int FillGraphWithColor(int graph, int r, int g, int b, int a) {
    GraphRecord* record = GetGraphRecord(graph);
    if (!record) return -1;
    // Texture graphs are filled through their 3D data and others through their 2D surfaces.
    return record->Format.TextureFlag ? FillGraphSurface3DData(record, r, g, b, a)
                                      : FillGraphSurfaces(record, r, g, b, a);
}
