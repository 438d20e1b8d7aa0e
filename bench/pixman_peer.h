// The benchmarks' pixman peer, set up one way everywhere: sprites
// premultiplied as pixman composites them, a sprite turned and scaled about
// a destination point as pixman's inverse transform, and the box on the
// destination that such a sprite covers.
#pragma once

#if __has_include(<pixman.h>)
#include <pixman.h>

#include <cmath>
#include <cstdint>

#define MORVEL_HAVE_PIXMAN 1

namespace pixman_peer {

// An 0xAARRGGBB pixel with its colour scaled by alpha (a8r8g8b8 as pixman
// reads it).
inline uint32_t Premultiplied(uint32_t p, uint32_t a) {
    return a << 24 | ((p >> 16 & 255) * a / 255) << 16 | ((p >> 8 & 255) * a / 255) << 8 |
           (p & 255) * a / 255;
}
inline uint32_t Premultiplied(uint32_t p) { return Premultiplied(p, p >> 24); }

// Destination pixels map back to the source: moved by (dx, dy) (minus the
// destination point the sprite turns about, plus where the composite's
// destination starts if its source starts at 0), turned back by angle,
// scaled down by scale, and moved to the source's centre.
inline void SetTurned(pixman_image_t* source, double dx, double dy, double angle, double scale,
                      double sourceCentreX, double sourceCentreY) {
    pixman_f_transform ft;
    pixman_f_transform_init_translate(&ft, dx, dy);
    pixman_f_transform_rotate(&ft, nullptr, std::cos(-angle), std::sin(-angle));
    pixman_f_transform_scale(&ft, nullptr, 1 / scale, 1 / scale);
    pixman_f_transform_translate(&ft, nullptr, sourceCentreX, sourceCentreY);
    pixman_transform t;
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(source, &t);
}

// The square on the destination a side x side sprite turned by angle and
// scaled covers about (cx, cy), with a pixel to spare on each side.
struct Box {
    int x0, y0, side;
};
inline Box TurnedBox(double cx, double cy, int side, double angle, double scale) {
    const double half = side * scale * (std::fabs(std::cos(angle)) + std::fabs(std::sin(angle))) / 2;
    return Box{int(cx - half) - 1, int(cy - half) - 1, int(2 * half) + 3};
}

}  // namespace pixman_peer
#endif
