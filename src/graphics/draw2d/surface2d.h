// 2D surface pieces: the one piece of a 2D graph (and of a font cache),
// placing it inside a surface-data record; the transfer of pictures and
// movie frames into pieces; the lost check and the fill of a graph's pieces;
// and the bracket the 2D drawing path puts around every software draw on
// DirectDraw surfaces, which chooses between a plain DirectDraw copy and
// software drawing on locked surfaces wrapped as MEMIMG views.
#pragma once

#include <cstdint>

#include "graphics/graph/graph_handle.h"
#include "image/graph_image.h"
#include "platform/ddraw/ddraw.h"
#include "platform/window/wingdi.h"
#include "softrender/draw/memimg.h"

constexpr int SURFACE2D_MAX = 32768;

struct Surface2DRecord {
    int CheckCode;
    int* DeleteNotify;           // set to 1 when the piece is deleted
    int16_t PieceX, PieceY;      // position in the graph; 0 for every piece made
    int16_t SurfaceX, SurfaceY;  // top-left pixel's place inside the surface data
    int16_t PieceWidth, PieceHeight;
    int GraphHandle;  // -1 for a font cache surface
    int SurfaceDataHandle;
};

using Surface2DTable = HandleTable<Surface2DRecord, SURFACE2D_MAX, HANDLETYPE_SURFACE2D>;
extern Surface2DTable Surface2Ds;

// What one 2D draw on DirectDraw surfaces prepared: filled by
// QueueSurface2DBlt, read by the 2D path, closed by FlushQueuedSurface2DBlt.
// Brackets do not nest.
struct Surface2DLockState {
    int DirectBlit;  // 1: a plain DirectDraw copy of the rectangles below
    IDirectDrawSurface7* SourceSurface;
    RECT SourceRect;  // surface coordinates
    IDirectDrawSurface7* TargetSurface;
    RECT TargetRect;  // the locked rectangle, or the copy's destination
    IDirectDrawSurface7* RealTargetSurface;
    RECT RealTargetRect;  // the draw target's rectangle when drawing goes through WorkSurface1
    RECT ClipRect;        // the requested rectangle cut to the draw area
    MEMIMG* DestImage;    // what the renderer draws on
    MEMIMG DestView;
    MEMIMG* SourceImage;  // what the renderer reads, or null
    MEMIMG SourceView;
    int DestLocked, SourceLocked;
    int DestThroughWork, SourceThroughWork;
    int ConvertFormat;  // the screen format is not one the renderer draws in
};
extern Surface2DLockState Surface2DLock;

// A new piece: with a parent its surface data is shared (one more
// reference), else a new record of width x height is made. The piece handle
// or -1 (logged).
int AddSurface2D(int width, int height, int pieceX, int pieceY, int graphHandle,
                 const Surface2DRecord* parent, int surfaceX, int surfaceY, const GraphFormatBlock& format);
// 0, also for an invalid handle; the int (when given) is set to 0 now.
int SetSurface2DDeleteNotify(int piece, int* notify);
inline Surface2DRecord* GetSurface2DRecord(int piece) { return Surface2Ds.Find(piece); }
// The graph's one piece over new surface data. 0 or -1.
int CreateSurface2DForGraph(GraphRecord* graph);
// The new graph's one piece over the parent's surface data at (x, y). 0 or -1.
int CreateSurface2DForDividedGraph(GraphRecord* graph, int x, int y, int width, int height,
                                   const GraphRecord* parent);

// Picture transfers. A picture is a GraphImage with an optional alpha
// GraphImage or, with bitmapFlag 1, a colour HBITMAP with an optional alpha
// HBITMAP in sourceFormat. The source rectangle lands at (x, y) of the graph
// (or of the piece). 0 or -1.
int TransferImageToGraphSurfaces(const ColorFormat* sourceFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                                 const RECT* sourceRect, int x, int y, GraphRecord* graph, int bitmapFlag,
                                 const GraphImage* image, const GraphImage* alphaImage);
int TransferImageToSurface2D(const ColorFormat* sourceFormat, HBITMAP bitmap, HBITMAP alphaBitmap,
                             const RECT* sourceRect, int x, int y, int piece, int bitmapFlag,
                             const GraphImage* image, const GraphImage* alphaImage, int redAsAlpha);
// A movie frame into a 2D graph: the movie's frame rows are copied as they
// are when the destination has the frame's pixel size and the frame is not
// to be converted; otherwise the whole graph rectangle is converted. 0 or -1.
int TransferMovieFrameImageToGraph2D(const GraphImage* frame, int convertFrame, int movieWidth,
                                     int movieHeight, GraphRecord* graph);

// The OR of the restore results of the graph's pieces (-1 when one was lost
// and restored); -1 for a bad piece or when neither DirectDraw nor the GDI
// output is up.
int IsGraphSurfaceLost(const GraphRecord* graph);
// The main surfaces restored, then every piece's surface data.
int CheckAllSurface2DLost();
// Every piece's surface data filled with the colour. 0 or -1.
int FillGraphSurfaces(const GraphRecord* graph, int r, int g, int b, int a);
// The software renderer takes the border table from the drawing state at
// each draw; this keeps the operation the drawing state calls. 0.
int SetSurface2DBlendTable(int graph, int borderParam, int borderRange);
// The software image of the current blend graph, or null.
MEMIMG* GetBlendGraphMemImg();

// Around a display loss: every piece's surface data images released, or
// made again with their colour keys. 0.
int ReleaseAllSurface2DImages();
int RebuildAllSurface2DImages();

// Opens a 2D draw on DirectDraw surfaces (software mode: 0 at once).
// source: the piece drawn, or null for primitives. copyAllowed 1: a plain
// copy may replace the draw. sourceRect in piece coordinates, targetRect in
// draw-target coordinates. rawWrite 1: the draw only stores ready screen
// pixel values (boxes, lines, circles). The colour values (when given) are
// converted into the format the renderer draws in. 0, or -1 when nothing is
// to be drawn (nothing stays locked then).
int QueueSurface2DBlt(const Surface2DRecord* source, int copyAllowed, const RECT* sourceRect,
                      const RECT* targetRect, int rawWrite, uint32_t* color1, uint32_t* color2);
// Closes it: views released, pixels converted back, surfaces unlocked and
// the work copy put in place. 0.
int FlushQueuedSurface2DBlt();
