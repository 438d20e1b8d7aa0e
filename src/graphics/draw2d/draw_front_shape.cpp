// The front ends of the untextured primitives (thin lines, circles and discs)
// and of the clear.
#include <algorithm>

#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/draw2d/draw_front_frame.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"

// A thickness above 1 goes to DrawWideLine, which fills a four-vertex strip. The area here counts
// both endpoints, so right and bottom get 1 added in 64 bits: (5,9) to (2,3) gives {2,3,6,10}. At
// INT_MAX the edge clamps instead of wrapping.
int DrawLineSegment(int x1, int y1, int x2, int y2, unsigned int colour, int thickness) {
    if (thickness > 1) return DrawWideLine(x1, y1, x2, y2, colour, thickness);
    if (GetDrawState().AreaEmpty) return 0;
    const bool direct3D = PrimitivesUseDirect3D();
    ShellLink().WaitWhileInactive();
    const RECT affected = RectFrom64(std::min(x1, x2), std::min(y1, y2), int64_t{std::max(x1, x2)} + 1,
                                     int64_t{std::max(y1, y2)} + 1);
    return DrawInFrontEndFrame(direct3D, affected, [&] {
        return direct3D ? G_D3D_DrawLine(x1, y1, x2, y2, colour) : G_2D_DrawLine(x1, y1, x2, y2, colour);
    });
}

// A negative radius draws nothing and returns 0, but only after the inactive wait. The area
// reaches one pixel past the radius: centre (10,10) with radius 4 gives {5,5,15,15}.
int DrawCircleShape(int x, int y, int radius, unsigned int colour, int fillFlag) {
    if (GetDrawState().AreaEmpty) return 0;
    const bool direct3D = PrimitivesUseDirect3D();
    ShellLink().WaitWhileInactive();
    if (radius < 0) return 0;
    const int64_t reach = int64_t{radius} + 1;
    const RECT affected = RectFrom64(x - reach, y - reach, x + reach, y + reach);
    return DrawInFrontEndFrame(direct3D, affected, [&] {
        return direct3D ? G_D3D_DrawCircle(x, y, radius, colour, fillFlag)
                        : G_2D_DrawCircle(x, y, radius, colour, fillFlag);
    });
}

// Direct3D clears only when usable, and the 2D side always clears. A software-drawn front screen
// is then presented whole, because the 2D clear alone does not show.
int ClearDrawTarget() {
    ShellLink().WaitWhileInactive();
    if (G_D3D_IsUsable()) G_D3D_ClearDrawTarget();
    G_2D_ClearScreen();
    if (IsFrontScreenSoftwareDrawing()) {
        const RECT whole = {0, 0, ScreenWidthOrDefault(), ScreenHeightOrDefault()};
        PresentScreenRect(&whole);
    }
    return 0;
}
