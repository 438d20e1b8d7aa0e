// GraphImage: a picture in memory (format, size, row pitch and the pixel
// buffer it owns), its constructors, pixel access, and the GraphImage handle
// table.
#pragma once

#include <cstdint>

#include "image/color_format.h"
#include "morvel.h"

struct GraphImage {
    ColorFormat Format;
    int Width;
    int Height;
    int Pitch;     // bytes from one row to the next, in the producer's layout
    void* Pixels;  // top row first; a tracked allocation the image owns
};

struct GraphImageHandleData {
    GraphImage Image;
    int CheckCode;
};

constexpr int GRAPH_IMAGE_HANDLE_MAX = 8192;

int CreateArgb32GraphImage(int width, int height, GraphImage* image);
int CreateXrgb32GraphImage(int width, int height, GraphImage* image);
int CreateRgb24GraphImage(int width, int height, GraphImage* image);
int DisposeGraphImage(GraphImage* image);
int FillGraphImage(GraphImage* image, int r, int g, int b, int a);
int SetGraphImagePixel(GraphImage* image, int x, int y, int r, int g, int b, int a);
int GetGraphImagePixel(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a);
std::uint32_t GetGraphImagePixelArgb(const GraphImage* image, int x, int y);
int MirrorGraphImage(GraphImage* image);
int DeleteGraphImageHandle(int handle);
int DeleteAllGraphImageHandles();
