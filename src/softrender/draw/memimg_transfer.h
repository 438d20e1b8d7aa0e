// Pixels into and out of MEMIMGs without blending: between two MEMIMGs,
// from and to GraphImages, and plain fills. Every copy converts formats
// through the colour-converting blit; rectangles are clipped to both images.
#pragma once
#include <cstdint>

#include "softrender/draw/memimg.h"

struct GraphImage;

// Copies the source rectangle (null: the whole source view) to (x, y) of
// dest. Returns the blit's result, or -1 when nothing of it lies in both.
int TransferMemImgToMemImg(MEMIMG* dest, const MEMIMG* source, const RECT* sourceRect, int x, int y);
// Loads a rectangle of a GraphImage (with an optional alpha companion) into
// the image; loading the whole image also rebuilds its premultiplied copy
// and run code when it has those buffers. Returns 0 or the blit's failure.
int TransferGraphImageToMemImg(const GraphImage* graph, const GraphImage* alphaGraph, MEMIMG* image, int srcX,
                               int srcY, int width, int height, int destX, int destY, int keyToAlpha);
// Copies a rectangle of a 16- or 32-bit image without palette or alpha into
// a GraphImage; other images are left alone.
void TransferMemImgToGraphImage(GraphImage* graph, const MEMIMG* image, int srcX, int srcY, int width,
                                int height, int destX, int destY, uint32_t keyColor, int skipKey);
// Sets every pixel of the rectangle (null: the whole view) to a raw value.
void FillMemImg(MEMIMG* image, const RECT* rect, uint32_t value);
// Rebuilds the run code of an image from its pixels (one row after another).
void BuildMemImgRunCode(const MEMIMG* image, uint8_t* code);
