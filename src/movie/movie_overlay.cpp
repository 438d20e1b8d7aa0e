// Overlay movies: the movie's overlay surface placed over the screen at a
// client-area position and whole-number scale, clipped to what can be seen
// of the window and aligned as the display driver demands.
#include <cstring>

#include "movie/movie.h"
#include "movie/movie_host.h"
#include "system/services/math.h"

namespace {

bool SameRect(const RECT& a, const RECT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A multiple of `step` at or below the value, the value read as unsigned.
LONG AlignDown(LONG value, DWORD step) {
    return static_cast<LONG>(static_cast<DWORD>(value) - static_cast<DWORD>(value) % step);
}

}  // namespace

int DrawMovieOverlay(int x, int y, int scale, int handle, int show) {
    MovieHandleData* movie = GetMovieHandleData(handle);
    if (!movie) return -1;
    if (movie->SurfaceKind != MOVIE_SURFACE_OVERLAY || movie->FrameReady == 0) return 0;
    const MovieHost& host = GetMovieHost();

    RECT source = {0, 0, movie->FrameWidth, movie->FrameHeight};
    RECT dest = {x, y, x + movie->FrameWidth * scale, y + movie->FrameHeight * scale};
    RECT visible = dest;
    if (host.IsWindowMode()) {
        RECT clip{};
        switch (host.GetClientClipBox(&clip)) {
        case MOVIE_REGION_NULL:
        case MOVIE_REGION_COMPLEX: show = 0; break;
        case MOVIE_REGION_SIMPLE: ClipRectToRect(&visible, &clip); break;
        default: break;  // an error, or no device context: the client area alone clips
        }
    }
    RECT client{};
    host.GetClientScreenRect(&client);
    for (RECT* r : {&dest, &visible}) {
        r->left += client.left;
        r->right += client.left;
        r->top += client.top;
        r->bottom += client.top;
    }
    ClipRectToRect(&visible, &client);
    if (visible.top == visible.bottom || visible.left == visible.right) show = 0;
    // What was clipped off the screen rectangle comes off the source too. A
    // scale below 1 shows nothing and divides by nothing.
    if (scale >= 1) {
        if (visible.left > dest.left) source.left += (visible.left - dest.left) / scale;
        if (visible.right < dest.right) source.right -= (dest.right - visible.right) / scale;
        if (visible.top > dest.top) source.top += (visible.top - dest.top) / scale;
        if (visible.bottom < dest.bottom) source.bottom -= (dest.bottom - visible.bottom) / scale;
    } else {
        show = 0;
    }
    dest = visible;

    MovieOverlayAlignment align{};
    host.GetOverlayAlignment(&align);
    if (align.BoundarySource) source.left = AlignDown(source.left, align.BoundarySource);
    if (align.SizeSource)
        source.right -= static_cast<LONG>(static_cast<DWORD>(source.right - source.left) % align.SizeSource);
    if (align.BoundaryDest) dest.left = AlignDown(dest.left, align.BoundaryDest);
    if (align.SizeDest)
        dest.right -= static_cast<LONG>(static_cast<DWORD>(dest.right - dest.left) % align.SizeDest);

    if (dest.right - dest.left <= 0 || show == 0) {
        host.UpdateOverlay(movie->Surface7, nullptr, nullptr, MOVIE_OVERLAY_HIDE);
        source = RECT{};
        dest = RECT{};
        show = 0;
    } else if (show != movie->OverlayVisible || !SameRect(source, movie->OverlaySourceRect) ||
               !SameRect(dest, movie->OverlayDestRect)) {
        host.UpdateOverlay(movie->Surface7, &source, &dest, MOVIE_OVERLAY_SHOW);
    }
    movie->OverlayX = x;
    movie->OverlayY = y;
    movie->OverlayScale = scale;
    movie->OverlayVisible = show;
    movie->OverlaySourceRect = source;
    movie->OverlayDestRect = dest;
    return 0;
}

int RedrawMovieOverlays() {
    for (int slot = 0; slot < MOVIE_HANDLE_MAX; ++slot) {
        const MovieHandleData* movie = MovieHandleTable[slot];
        if (!movie || movie->TheoraFlag != 0 || movie->SurfaceKind != MOVIE_SURFACE_OVERLAY) continue;
        DrawMovieOverlay(movie->OverlayX, movie->OverlayY, movie->OverlayScale, MakeMovieHandle(slot),
                         movie->OverlayVisible);
    }
    return 0;
}
