// Between GraphImages and device-independent bitmaps: a GraphImage described
// as a top-down DIB, and DIB rows turned into a DIB section.
#pragma once

#include "image/graph_image.h"
#include "platform/window/wingdi.h"

// `info` has room for the header and 256 colour-table entries. Returns 1 when
// *rows is a new tracked allocation the caller frees, 0 when it is the image's
// own pixel buffer, -1 when the allocation failed (*rows is then null).
int ConvertGraphImageToDIB(const GraphImage* image, BITMAPINFO* info, void** rows, int alwaysCopy,
                           int force24Bits);
// The DIB section holding `rows` (mirrored left to right when asked), or null.
// A given format chooses the section's layout and is rewritten to describe it.
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* rows, int mirror, ColorFormat* format);
