// src/graphics/graph/: graphs: the handles and their records, creating and
// loading them, their surface data and texture pieces, stand-ins while a
// display is lost, the link to a movie's picture, and graphs wrapped as
// software images.
//
// Graphs: the record behind each graph handle, the table of them, creating
// and deleting graphs, looking handles up, and the start and end of graph
// management (when the tables are cleared and the drawing state is reset).
//
// A graph is one of two kinds, fixed at creation: a texture graph (drawn by
// Direct3D, up to 64 texture pieces of type 6) or a 2D graph (exactly one 2D
// surface piece of type 5 covering the whole graph). Every piece refers to a
// surface-data record holding the pixels; pieces of a graph derived from
// another share that record through its reference count.
#pragma once

#include <cstdint>

#include "graphics/graph/handle_table.h"
#include "morvel.h"

constexpr int GRAPH_HANDLE_MAX = 32768;
constexpr int GRAPH_PIECE_MAX = 64;
// Sizes of the recorded file name and directory, terminating NUL included.
// A graph whose name or directory does not fit still loads; it records
// neither (a cut name could reload another file) and is not reloaded.
constexpr int GRAPH_FILE_NAME_SIZE = 64;
constexpr int GRAPH_DIRECTORY_SIZE = 256;
// The largest width or height of a graph: piece positions and sizes are
// 16-bit.
constexpr int GRAPH_SIZE_MAX = 32767;

// The graph's format block: every surface-data record made for the graph
// copies it (and adjusts it for what it really is).
struct GraphFormatBlock {
    uint8_t TextureFlag;           // 1 texture graph, 0 2D graph
    uint8_t AlphaChFlag;           // the pixels carry alpha
    uint8_t DrawValid;             // the graph can be a draw target
    uint8_t SystemMemFlag;         // 2D graphs: surfaces in system memory
    uint8_t UnmanagedTextureFlag;  // texture graphs: not driver-managed
    uint8_t AlphaTestFlag;         // transparency by alpha test rather than blending
    uint8_t ColorBitDepth;         // pixel depth of the surfaces
    uint8_t PaletteSourceFlag;     // 2D graphs: made for a palette image without alpha
};

struct GraphRecord {
    int CheckCode;
    int* DeleteNotify;  // set to 1 when the graph is deleted
    int Handle;
    GraphFormatBlock Format;
    int PieceHandles[GRAPH_PIECE_MAX];  // type 6 for texture graphs, type 5 for 2D graphs
    int PieceCount;                     // always 1 for a 2D graph
    char FileName[GRAPH_FILE_NAME_SIZE];
    char LoadDirectory[GRAPH_DIRECTORY_SIZE];  // the file-access set's directory at load
    int SourceX, SourceY;                      // top-left pixel's place in the loaded image
    int Width, Height;
    int MovieHandle;    // -1 none
    int NeedsRestore;   // set at a display loss until the restore callback reloaded it
    int NotReloadable;  // from a file whose name or directory did not fit the fields above
};

using GraphHandleTable = HandleTable<GraphRecord, GRAPH_HANDLE_MAX, HANDLETYPE_GRAPH>;
extern GraphHandleTable GraphTable;

// 1 while graph management is up.
extern int GraphManagerStarted;

// Clears the tables, finds whether Direct3D can hold texture graphs, resets
// the drawing state and starts the fonts. 0.
int InitializeGraphManager();
// Deletes every graph and ends the fonts. 0.
int TerminateGraphManager();
// 1 when the graph manager's start found Direct3D able to hold texture
// graphs.
int IsGraphDirect3DUsable();

// A new record (no pieces yet) with the format the drawing state's create
// settings give; *record receives it when the pointer is given. The handle,
// or -1 with a log line (table full, no memory, a size outside 1 to 32767).
int AddGraphHandle(int width, int height, int wantTexture, GraphRecord** record, int alphaChannel,
                   int paletteSource);
// AddGraphHandle and the pieces; a failure leaves neither record nor surface
// behind. The handle or -1.
int CreateGraphWithSurfaces(int width, int height, int wantTexture, int alphaChannel, int paletteSource);
// A graph of the drawing state's create settings whose pixels are whatever
// the new surfaces hold.
int MakeEmptyGraph(int width, int height, int noTextureFlag);
// DeleteGraphHandle (morvel.h) closes the graph's movie and deletes its
// pieces; it logs the deletion with the graph's file name when logFlag is set.
// Nothing before graph management started. 0.
int DeleteAllGraphHandles(int logFlag);
// The int (when given) is set to 0 now and to 1 when the graph is deleted.
int SetGraphDeleteNotify(int graph, int* notify);
// Inline: every draw looks its graph up, and the look-up is a few compares.
inline GraphRecord* GetGraphRecord(int graph) { return GraphTable.Find(graph); }
int IsGraphHandleValid(int graph);
// GetGraphDimensions (morvel.h): -4 and -2 give the screen size (the default
// mode's while unset).

// The 2D pieces of a graph deleted: the OR of the piece deletions, -1 when
// neither DirectDraw nor the GDI output is up.
int DeleteGraphSurfaces2D(GraphRecord* graph);
// Drops the piece's reference to its surface data (deleting that at its last
// reference) and frees the piece. 0, also for an invalid handle.
int DeleteSurface2D(int piece);
// Every 2D piece. 0, or -1 when neither DirectDraw nor the GDI output is up.
int DeleteAllSurfaces2D();
int DeleteAllSurfaces2DIfReady();
