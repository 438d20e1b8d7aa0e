// Views on a MEMIMG base: sub-rectangle views.
#include "softrender/draw/memimg.h"

// Turns view into a width-by-height window at (x, y) of source that shares source's base and
// pitch: its pointers are offset into the same buffers, and the base gains one reference. A bad
// argument or a window reaching past source leaves view unchanged.
void DeriveMemImg(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
    if (!view || !IsMemImgValid(source)) return;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > source->Width - width ||
        y > source->Height - height)
        return;
    MemImgBase* base = source->Base;
    const ptrdiff_t offset =
        static_cast<ptrdiff_t>(x) * MemImgBytesPerPixel(base) + static_cast<ptrdiff_t>(y) * base->Pitch;
    view->Magic = MEMIMG_MAGIC;
    view->Width = width;
    view->Height = height;
    view->Pixels = source->Pixels + offset;
    view->PremulPixels = base->PremulBuffer && source->PremulPixels ? source->PremulPixels + offset : nullptr;
    view->Base = base;
    ++base->RefCount;
}
