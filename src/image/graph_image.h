// GraphImage: a picture in memory (format, size, row pitch and the pixel
// buffer it owns), its constructors, pixel access, and the GraphImage handle
// table.
#pragma once

#include <cstdint>

#include "image/color_format.h"
#include "morvel.h"  // GraphImage, CreateXrgb32GraphImage, DisposeGraphImage, DeleteAllGraphImageHandles

// GraphImage::Pixels is a tracked allocation (system/services/memory.h).

struct GraphImageHandleData {
    GraphImage Image;
    int CheckCode;
};

constexpr int GRAPH_IMAGE_HANDLE_MAX = 8192;

int CreateArgb32GraphImage(int width, int height, GraphImage* image);
int CreateRgb24GraphImage(int width, int height, GraphImage* image);
int FillGraphImage(GraphImage* image, int r, int g, int b, int a);
int SetGraphImagePixel(GraphImage* image, int x, int y, int r, int g, int b, int a);
int GetGraphImagePixel(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a);
std::uint32_t GetGraphImagePixelArgb(const GraphImage* image, int x, int y);
int MirrorGraphImage(GraphImage* image);
int DeleteGraphImageHandle(int handle);
