// What every draw front end does around its draw, in one place: on Direct3D
// in the subtractive blend the two box passes, and while the engine renders
// in software straight to the front screen the window's picture captured
// first and the affected rectangle shown after.
#pragma once

#include <type_traits>

#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "morvel.h"

// Untextured primitives go to Direct3D while it draws them.
bool PrimitivesUseDirect3D();

// The affected rectangle is given, or a callable that works it out: a draw
// whose rectangle costs something (turned corners, a polygon's vertices) then
// pays for it only when one of the passes needs it.
template <class Affected, class Draw>
int DrawInFrontEndFrame(bool direct3D, const Affected& affectedOrMaker, Draw&& draw) {
    const bool frontScreen = IsFrontScreenSoftwareDrawing();
    const bool boxPasses = direct3D && GetDrawState().BlendMode == MORVEL_BLEND_SUB;
    if (!frontScreen && !boxPasses) return draw();
    RECT affected;
    if constexpr (std::is_invocable_r_v<RECT, const Affected&>)
        affected = affectedOrMaker();
    else
        affected = affectedOrMaker;
    if (frontScreen) CaptureFrontBufferToSoftScreen();
    if (boxPasses) BeginBlendMode3BoxPass(affected);
    const int result = draw();
    if (boxPasses) EndBlendMode3BoxPass(affected);
    if (frontScreen) PresentScreenRect(&affected);
    return result;
}
