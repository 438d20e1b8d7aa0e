// Texture graphs: a graph Direct3D draws is held as up to 64 pieces, each a
// power-of-two texture showing one rectangle of the graph, with four ready
// pre-transformed corners. Pieces of a derived graph share their source's
// textures through the surface data's reference count.
#pragma once

#include <cstdint>

#include "graphics/d3d/d3d_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/handle_table.h"
#include "image/graph_image.h"
#include "platform/kernel/win32.h"

struct MovieHandleData;

struct Surface3DData {
    int CheckCode;
    int* DeleteNotify;              // set to 1 when the piece is deleted
    uint16_t X, Y;                  // top-left corner in the graph
    uint16_t TextureX, TextureY;    // where the picture starts in the texture
    uint16_t SourceX, SourceY;      // where it starts in the source picture (movie frames)
    uint16_t Width, Height;         // the part of the piece showing the graph
    D3DVertexTextured Vertices[4];  // top-left, top-right, bottom-left, bottom-right
    uint8_t DiagonalFlags[4];       // 1: on or above the graph's anti-diagonal
    int Owner;                      // the graph's handle
    int Texture;                    // surface-data handle
};

constexpr int TEXTURE_PIECE_MAX = 65536;
using Surface3DTable = HandleTable<Surface3DData, TEXTURE_PIECE_MAX, HANDLETYPE_TEXTURE_PIECE>;
extern Surface3DTable Surface3Ds;

// A piece of a texture (texture width x height, or the parent's texture when
// a parent is given) showing (x, y, width, height) of the owner graph. With
// a parent, textureX/Y and sourceX/Y are relative to the parent's. The handle,
// or -1 with a log line.
int AddSurface3DData(int textureWidth, int textureHeight, int x, int y, int width, int height, int sourceX,
                     int sourceY, int owner, const Surface3DData* parent, int textureX, int textureY,
                     const GraphFormatBlock& format);
int DeleteSurface3DData(int piece);
Surface3DData* GetSurface3DData(int piece);
Surface3DData* LookupSurface3DData(int piece);
int UnlockSurface3DData(int piece, const RECT* rect);

// The most pieces one axis is divided into (32767 pixels in pieces of at
// least 32).
constexpr int TEXTURE_DIVISION_MAX = 1024;
// Divides a length into power-of-two piece lengths (pieces holds at least
// TEXTURE_DIVISION_MAX); the number of pieces.
int CalcTextureDivision(int length, int* pieces, int singleTexture);

int CreateGraphSurface3DData(GraphRecord* graph);
int DeleteGraphSurface3DData(GraphRecord* graph);
int G_D3D_DeriveGraphTextures(GraphRecord* graph, int x, int y, int width, int height,
                              const GraphRecord* source);

// A picture's rectangle into the piece's texture at (destX, destY); cut to
// the picture and to the piece's part of the texture. 0 or -1 (logged).
int BltImageToSurface3DData(const GraphImage* image, const GraphImage* alphaImage, const RECT* sourceRect,
                            int destX, int destY, int piece);
int BltImageToGraphSurface3DData(const GraphImage* image, const GraphImage* alphaImage, int x, int y,
                                 GraphRecord* graph);
int BltImageRectToGraphSurface3DData(const GraphImage* image, const GraphImage* alphaImage,
                                     const RECT* sourceRect, int destX, int destY, GraphRecord* graph);
int UpdateMovieSurface3DData(MovieHandleData* movie, void* graph);
int FillGraphSurface3DData(GraphRecord* graph, int r, int g, int b, int a);
// The piece's part of its texture filled with one colour (and its Z buffer
// with the farthest depth when depthToo is set). 0 or -1.
int FillSurface3DData(const Surface3DData* piece, int r, int g, int b, int a, int depthToo);

int CheckGraphSurface3DDataLost(const GraphRecord* graph);
int CheckAllSurface3DDataLost();
int G_D3D_DeleteAllTextureGraphs();
// -1 without the Direct3D object, else every texture piece deleted.
int G_D3D_ResetTextureGraphs();

// 1 when the current draw target can take Direct3D drawing.
int G_D3D_IsDrawTargetDrawable();
