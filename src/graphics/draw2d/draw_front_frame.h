// What every draw front end does around its draw, in one place: on Direct3D
// in the subtractive blend the two box passes, and while the engine renders
// in software straight to the front screen the window's picture captured
// first and the affected rectangle shown after.
#pragma once

#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "morvel.h"

// Untextured primitives go to Direct3D while it draws them.
bool PrimitivesUseDirect3D();

template <class Draw>
int DrawInFrontEndFrame(bool direct3D, const RECT& affected, Draw&& draw) {
    const bool frontScreen = IsFrontScreenSoftwareDrawing();
    if (frontScreen) CaptureFrontBufferToSoftScreen();
    const bool boxPasses = direct3D && GetDrawState().BlendMode == MORVEL_BLEND_SUB;
    if (boxPasses) BeginBlendMode3BoxPass(affected);
    const int result = draw();
    if (boxPasses) EndBlendMode3BoxPass(affected);
    if (frontScreen) PresentScreenRect(&affected);
    return result;
}
