// One software draw of the 2D path, opened and closed around the renderer
// call: in software rendering the destination is the software target image;
// with DirectDraw the draw target is locked (through the work surface where
// it must be) and wrapped as an image, and the source piece likewise. The
// context is the drawing state's, with the blend graph for image draws; on a
// locked target its draw area is cut to the locked rectangle, so no draw can
// write outside what was locked.
#pragma once

#include <cstdint>

#include "graphics/screen/screen_state.h"
#include "platform/kernel/win32.h"
#include "softrender/draw/draw_context.h"
#include "softrender/draw/memimg.h"

struct Surface2DRecord;

struct Draw2DRequest {
    const Surface2DRecord* piece = nullptr;  // the piece the draw reads, or none
    const MEMIMG* sourceImage = nullptr;     // or a software image it reads (font caches)
    RECT sourceRect = {};                    // piece pixels it reads (DirectDraw)
    RECT lockRect = {};                      // target pixels it can touch (DirectDraw)
    bool copyAllowed = false;                // a hardware copy may replace the draw
    bool rawWrite = false;                   // the draw stores ready pixel values (primitives)
    bool useBlendGraph = false;              // the state's blend graph applies (image draws)
    uint32_t* colours[2] = {};               // converted into the locked view's format
};

struct Opened2DDraw {
    // Only the view's mark is cleared: clearing the whole record at every
    // draw costs a block fill, and nothing reads the view before it is made.
    Opened2DDraw() { sourceView.Magic = 0; }
    Opened2DDraw(const Opened2DDraw&) = delete;
    Opened2DDraw& operator=(const Opened2DDraw&) = delete;

    MemImgDrawContext context;
    MEMIMG* dest = nullptr;
    const MEMIMG* source = nullptr;
    MEMIMG sourceView;  // a piece cut from a larger image, for this draw; valid once made
    bool bracketOpen = false;
    bool directBlit = false;  // a hardware copy replaces the draw (the caller makes it)
};

// True while the engine renders in software: the 2D path draws on the
// software target image.
inline bool IsSoftware2DDrawing() { return Screen.SoftwareDrawMode && Screen.ScreenColorBits != 8; }
// The software target image, or null.
MEMIMG* SoftwareTargetImage();

// 0 with the draw opened; -1 when nothing can be drawn (no display, nothing
// of the draw inside the draw area on a locked target, a failed lock).
int Open2DDraw(const Draw2DRequest& request, Opened2DDraw* out);
void Close2DDraw(Opened2DDraw* opened);

// Opens, runs draw(context, dest, source) and closes. 0, or -1 as Open2DDraw.
template <class Draw>
int Run2DDraw(const Draw2DRequest& request, Draw&& draw) {
    Opened2DDraw opened;
    if (Open2DDraw(request, &opened) != 0) return -1;
    draw(opened.context, opened.dest, opened.source);
    Close2DDraw(&opened);
    return 0;
}
