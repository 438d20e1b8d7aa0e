// Image loading: the stream binding the readers read through, the reader
// chain, and reading an image file (or a file held in memory) with its "_a"
// alpha companion.
#pragma once

#include "file/file_access.h"
#include "image/graph_image.h"
#include "platform/window/wingdi.h"

// An image reader: called with the stream at 0 and an all-zero image; 0 when
// it recognised and decoded the data, otherwise non-zero with nothing left
// allocated: IMAGE_TOO_LARGE when the data is its format but the picture is
// beyond the readers' limits (refused from the header and logged), -1 for
// anything else.
using GraphImageLoader = int (*)(StreamAccess* access, GraphImage* image);
constexpr int IMAGE_TOO_LARGE = -2;

int LoadBmpGraphImage(StreamAccess* access, GraphImage* image);
int LoadJpegGraphImage(StreamAccess* access, GraphImage* image);
int LoadPngGraphImage(StreamAccess* access, GraphImage* image);
int LoadBgraGraphImage(StreamAccess* access, GraphImage* image);
int LoadTgaGraphImage(StreamAccess* access, GraphImage* image);
int LoadDdsGraphImage(StreamAccess* access, GraphImage* image);

// The readers in the order they are tried, ending with null.
extern const GraphImageLoader ImageLoaderTable[];

// 0 when a reader took the data; IMAGE_TOO_LARGE as soon as one refused it
// for its size (no other reader is tried: the data is that reader's format);
// -1 when none took it.
int LoadGraphImageFromStream(StreamAccess* access, GraphImage* image);
// 0, or LoadGraphImageFromStream's failure (-1 or IMAGE_TOO_LARGE).
int ReadGraphImage(const char* fileName, const void* memData, int memSize, int fromMemory, int wantDib,
                   int mirror, GraphImage* outImage, BITMAPINFO** outBitmapInfo, void** outDibBits);
// -1 (or IMAGE_TOO_LARGE): the main image failed; 0: main image and
// companion read; 1: main image only. alphaMode 0 reads "<name>_a<.ext>", 1 the companion in memory.
int ReadGraphImageWithAlpha(const char* fileName, const void* memData, int memSize, int fromMemory,
                            const void* alphaData, int alphaSize, int alphaMode, GraphImage* outImage,
                            GraphImage* outAlphaImage, int mirror);
// The companion's name: "_a" inserted before the extension of the last path
// component. False when the result does not fit `size` bytes.
bool MakeAlphaCompanionName(const char* fileName, char* out, int size);
