// Graphs from image files: single pictures, divided sheets and movie
// graphs, the public loading operations, and the restore of graphs after
// the window was inactive or the display was lost.
#include <cstring>

#include "file/file_access.h"
#include "font/font.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/movie_graph_link.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "image/image_loader.h"
#include "system/services/log.h"

namespace {

// A picture and its alpha companion, freed when the holder goes.
struct HeldImages {
    GraphImage Picture{};
    GraphImage AlphaPicture{};
    int Answer = -1;  // ReadGraphImageWithAlpha's answer: below 0 none, 0 both, 1 picture only

    ~HeldImages() { Free(); }
    void Free() {
        if (Answer >= 0) {
            DisposeGraphImage(&Picture);
            DisposeGraphImage(&AlphaPicture);
        }
        Answer = -1;
    }
    bool Read(const char* fileName) {
        Free();
        Answer = ReadGraphImageWithAlpha(fileName, nullptr, 0, 0, nullptr, 0, 0, &Picture, &AlphaPicture, 0);
        return Answer >= 0;
    }
    const GraphImage* Alpha() const { return Answer == 0 ? &AlphaPicture : nullptr; }
};

void EnterLoad() {
    G_D3D_FlushAndEndScene();
    ShellLink().WaitWhileInactive();
}

// A file no image reader takes, shown as a movie graph.
int LoadMovieGraph(const char* fileName, int wantTexture) {
    DrawState& state = GetDrawState();
    const int keptBits = state.CreateColorBitDepth, keptSystem = state.CreateSystemMem,
              keptUnmanaged = state.CreateUnmanagedTexture;
    const int textures = CanCreateTextureGraphs();
    int width = 0, height = 0;
    const int movie = OpenMovie(fileName, &width, &height, 0);
    if (movie < 0) return WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s \n", fileName);
    if (GetMovieSurfaceKind(movie) != 0) {
        if (!Screen.DirectDraw) SetSoftwareRenderRequest(1);
        state.UseDirect3D = 0;
    }
    state.CreateColorBitDepth = SurfaceBitsOrDefault();
    state.CreateSystemMem = 1;
    state.CreateUnmanagedTexture = 1;
    const int graph = CreateGraphWithSurfaces(width, height, wantTexture, 0, 0);
    state.CreateUnmanagedTexture = keptUnmanaged;
    state.CreateColorBitDepth = keptBits;
    state.CreateSystemMem = keptSystem;
    state.UseDirect3D = textures;
    if (graph < 0) {
        // No graph shows the movie, so it is closed again.
        DeleteMovieHandle(movie);
        return WriteLogFormat("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s",
                              fileName);
    }
    GraphRecord* record = GetGraphRecord(graph);
    record->MovieHandle = movie;
    SetMovieFrameCallback(
        movie, record->Format.TextureFlag ? UpdateMovieSurface3DData : TransferMovieFrameToSurface2D, record);
    return graph;
}

// Makes the directory current; false when it is not current afterwards, so
// a name is never read from whatever directory happened to be current.
bool EnterDirectory(const char* directory) {
    FileAccessSetDirectory(directory);
    char now[1024] = {};
    FileAccessGetDirectory(now);
    return std::strcmp(now, directory) == 0;
}

// Whether the default restore reads a graph's file again: its name and
// directory were kept, and the directory is short enough to go back to.
bool ReloadableFromFile(const GraphRecord* graph) {
    return !graph->NotReloadable && strnlen(graph->LoadDirectory, sizeof graph->LoadDirectory) <= 128;
}

// One line for a file whose graphs load but will not come back after a
// display loss: its name or the current directory is too long for that.
void LogIfNotReloadable(int graph, const char* fileName) {
    const GraphRecord* record = GetGraphRecord(graph);
    if (record && !ReloadableFromFile(record))
        WriteLogFormat("パスが長すぎるため、右記のグラフィックは画面の消失後に復帰されません：%s", fileName);
}

}  // namespace

int LoadGraphOrMovieFile(const char* fileName, int wantTexture) {
    if (!GraphManagerStarted || !fileName) return -1;
    EnterLoad();
    HeldImages held;
    if (held.Read(fileName)) {
        const int graph = CreateGraphFromGraphImagePair(&held.Picture, held.Alpha(), wantTexture);
        if (graph < 0) return -1;
        SetGraphFileName(graph, fileName, -1);
        LogIfNotReloadable(graph, fileName);
        return graph;
    }
    // A picture refused for its size is no movie either.
    if (held.Answer == IMAGE_TOO_LARGE)
        return WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s", fileName);
    const int file = FileAccessOpen(fileName, 0, 1, 0);
    if (file == 0) return WriteLogFormat("グラフィックファイル %s がありません", fileName);
    FileAccessClose(file);
    return LoadMovieGraph(fileName, wantTexture);
}

int LoadAndDivideGraphFile(const char* fileName, int total, int across, int down, int pieceWidth,
                           int pieceHeight, int* handles, int wantTexture) {
    if (!GraphManagerStarted || !fileName || !handles) return -1;
    EnterLoad();
    HeldImages held;
    if (!held.Read(fileName))
        return WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s", fileName);
    const int result = CreateDivGraphFromGraphImage(&held.Picture, held.Alpha(), total, across, down,
                                                    pieceWidth, pieceHeight, handles, wantTexture);
    if (result == 0) {
        for (int i = 0; i < total; ++i) SetGraphFileName(handles[i], fileName, -1);
        LogIfNotReloadable(handles[0], fileName);
    }
    return result;
}

int LoadGraphFromFile(const char* path, int noTexture) {
    return LoadGraphOrMovieFile(path, noTexture ? 0 : 1);
}

int LoadDivisionGraphFromFile(const char* path, int total, int across, int down, int pieceWidth,
                              int pieceHeight, int* handles, int noTexture) {
    return LoadAndDivideGraphFile(path, total, across, down, pieceWidth, pieceHeight, handles,
                                  noTexture ? 0 : 1);
}

// ---------------------------------------------------------------- restore

int NotifyAllGraphsLost() {
    for (int slot = 0; slot < GraphTable.End; ++slot)
        if (GraphRecord* graph = GraphTable.Slots[slot]) graph->NeedsRestore = 1;
    if (GraphRestoreCallback callback = GetDrawState().RestoreCallback) callback();
    RecreateAllFontHandles();
    return 0;
}

void ReloadLostGraphsFromFiles() {
    WriteLog("グラフィックを復帰します\n");
    // Each graph is read from its own directory. When the current one cannot
    // be kept to come back to, none is reloaded: the program would lose it.
    char keptDirectory[FULL_PATH_MAX];
    const bool kept = FileAccessGetFullDirectory(keptDirectory);
    HeldImages held;
    const GraphRecord* previous = nullptr;
    char previousName[GRAPH_FILE_NAME_SIZE] = {}, previousDirectory[GRAPH_DIRECTORY_SIZE] = {};
    int skipped = 0;
    const int end = GraphTable.End;
    for (int slot = 0; slot < end; ++slot) {
        GraphRecord* graph = GraphTable.Slots[slot];
        if (!graph || !graph->NeedsRestore) continue;
        if (graph->FileName[0] == 0 && !graph->NotReloadable) continue;  // not from a file
        if (!kept || !ReloadableFromFile(graph)) {
            ++skipped;
        } else {
            // Graphs cut from one sheet sit in consecutive slots and share
            // one decoding.
            const bool same = previous && held.Answer >= 0 &&
                              std::strcmp(previousName, graph->FileName) == 0 &&
                              std::strcmp(previousDirectory, graph->LoadDirectory) == 0;
            bool ready = same;
            if (!same) {
                held.Free();
                ready = EnterDirectory(graph->LoadDirectory) && held.Read(graph->FileName);
            }
            if (ready) {
                char name[GRAPH_FILE_NAME_SIZE];
                std::memcpy(name, graph->FileName, sizeof name);
                RecreateGraphFromGraphImage(name, &held.Picture, held.Alpha(), graph->SourceX, graph->SourceY,
                                            GraphTable.HandleOf(slot));
            }
        }
        graph->NeedsRestore = 0;
        previous = graph;
        std::memcpy(previousName, graph->FileName, sizeof previousName);
        std::memcpy(previousDirectory, graph->LoadDirectory, sizeof previousDirectory);
    }
    held.Free();
    if (kept) FileAccessSetDirectory(keptDirectory);
    if (skipped > 0) WriteLogFormat("パスが長すぎるため、グラフィック %d 個を復帰しませんでした", skipped);
}

int CheckGraphSurfacesLost(int graph) {
    GraphRecord* record = GetGraphRecord(graph);
    if (!record) return -1;
    if (record->Format.TextureFlag)
        CheckGraphSurface3DDataLost(record);
    else
        IsGraphSurfaceLost(record);
    if (record->MovieHandle != -1) RestoreMovieSurfaces(record->MovieHandle);
    return 0;
}

int CheckAllGraphsLost() {
    if (!GraphManagerStarted) return 0;
    RestoreLostMainSurfaces();
    for (int slot = 0; slot < GraphTable.End; ++slot)
        if (GraphTable.Slots[slot]) CheckGraphSurfacesLost(GraphTable.HandleOf(slot));
    return 0;
}
