// The play field's sprites. Every sprite sits on white, which the game makes
// transparent, and has a dark rim so it reads on the dim background.
#include <cmath>

#include "art.h"
#include "text_render.h"

namespace {

// Paints the game's sprites into canvases. Each painter describes its shapes as signed distance
// functions in a local frame that is offset, scaled and turned around a pivot. PaintLocal converts
// those local distances into canvas pixels and hands them to PaintShape twice: first as a grown
// ink rim, then as the coloured shape. The order of PaintLocal calls in each painter sets which
// pieces are painted after others. The Make*Sprite functions fix each canvas size and pivot so the
// shapes and their rims fit, while the spark and the gauge paint canvas coordinates directly with
// PaintShape.
constexpr float kPi = 3.14159265358979f;
const Rgb kInk = Hex(12, 18, 40);  // the rim of every sprite

// Local coordinates of a canvas point around a pivot turned by angle (radians).
struct Frame {
    float px, py, scale, cosA, sinA;
    Frame(float x, float y, float s, float angle)
        : px(x), py(y), scale(s), cosA(std::cos(angle)), sinA(std::sin(angle)) {}
    // Undoes the pivot offset and the scale, then turns by minus the angle, so a local point (lx,
    // ly) sits on the canvas at the pivot plus scale times (lx, ly) turned by angle. For example,
    // at angle π/2 (cos 0, sin 1) the canvas point one unit past the pivot in y maps to local (1,
    // 0).
    void ToLocal(float x, float y, float& lx, float& ly) const {
        float dx = (x - px) / scale, dy = (y - py) / scale;
        lx = dx * cosA + dy * sinA;
        ly = -dx * sinA + dy * cosA;
    }
};

// Paints a shape given in local units: first its rim `rim` units wider in
// the ink colour, then the shape itself.
template <class LocalDistance, class LocalColour>
void PaintLocal(Canvas& c, const Frame& f, float reach, float rim, LocalDistance distance,
                LocalColour colour) {
    // The square scanned is the pivot plus or minus reach*scale, with 2 spare pixels on each side.
    // The reach must cover the shape plus its rim in local units on both axes at any angle: the
    // player's blades reach 8.8, plus a rim of 1, which stays under their reach of 10.
    int x0 = static_cast<int>(f.px - reach * f.scale) - 2, x1 = static_cast<int>(f.px + reach * f.scale) + 2;
    int y0 = static_cast<int>(f.py - reach * f.scale) - 2, y1 = static_cast<int>(f.py + reach * f.scale) + 2;
    auto world = [&](float x, float y) {
        float lx, ly;
        f.ToLocal(x, y, lx, ly);
        // Local distances are multiplied by scale, so PaintShape sees them in canvas pixels
        // whatever the scale.
        return distance(lx, ly) * f.scale;
    };
    // Subtracting rim*scale moves the zero contour rim units outward, so the ink shows only as the
    // band the shape painted next leaves uncovered; a rim of 0 skips this pass.
    if (rim > 0)
        PaintShape(
            c, x0, y0, x1, y1, [&](float x, float y) { return world(x, y) - rim * f.scale; },
            [&](float, float) { return kInk; });
    // The colour callback also gets local coordinates, so gradients and highlights stay fixed on
    // the shape as it turns.
    PaintShape(c, x0, y0, x1, y1, world, [&](float x, float y) {
        float lx, ly;
        f.ToLocal(x, y, lx, ly);
        return colour(lx, ly);
    });
}

}  // namespace

void PaintPlayer(Canvas& c, float cx, float cy, float scale, float angle) {
    Frame f(cx, cy, scale, angle);
    // Three swept blades around a bright core; the game spins two copies.
    for (int k = 0; k < 3; ++k) {
        // Blades sit at base angles 0, 2π/3 and 4π/3. Each blade is a four-corner convex quad
        // built from polar points, with its inner corners at radius 3 and its outer corners at 8.8
        // and 7.6, swept to one side.
        float base = k * 2 * kPi / 3;
        auto polar = [&](float r, float degrees, float* out) {
            float a = base + degrees * kPi / 180;
            out[0] = r * std::cos(a);
            out[1] = r * std::sin(a);
        };
        float blade[8];
        polar(3.0f, -55, blade);
        polar(8.8f, -12, blade + 2);
        polar(7.6f, 22, blade + 4);
        polar(3.0f, 45, blade + 6);
        PaintLocal(
            c, f, 10, 1.0f, [&](float x, float y) { return ConvexPolygonDistance(x, y, blade, 4); },
            [&](float x, float y) {
                // The colour fades from pale cyan at the centre to deep blue by radius 9, just
                // past the blade tips.
                float r = std::hypot(x, y) / 9;
                return Mix(Hex(90, 225, 255), Hex(20, 95, 215), Clamp01(r));
            });
    }
    // The core is painted after the blades, so it covers their inner ends. Its radius is 4.2, and
    // its brightest point is shifted to (-1, -1).
    PaintLocal(
        c, f, 6, 1.0f, [](float x, float y) { return std::hypot(x, y) - 4.2f; },
        [](float x, float y) {
            float r = std::hypot(x + 1, y + 1) / 4.5f;
            return Mix(Hex(240, 255, 255), Hex(70, 210, 255), Clamp01(r));
        });
}

void PaintTurretBody(Canvas& c, float cx, float cy, float scale) {
    Frame f(cx, cy, scale, 0);
    // Fills p with the 8 corners (16 floats, x then y) of a box with half-size hw by hh whose
    // corners are cut diagonally by cut units, listed in order round the outline.
    auto octagon = [](float hw, float hh, float cut, float* p) {
        float pts[16] = {-hw + cut, -hh, hw - cut,  -hh, hw,  -hh + cut, hw,  hh - cut,
                         hw - cut,  hh,  -hw + cut, hh,  -hw, hh - cut,  -hw, -hh + cut};
        for (int i = 0; i < 16; ++i) p[i] = pts[i];
    };
    float outer[16], inner[16];
    octagon(22.5f, 21.0f, 9, outer);
    octagon(17.0f, 15.5f, 7, inner);
    // The outer shell spans 22.5 by 21 units, plus a rim of 1, inside its reach of 24. Its blend
    // runs from y = -21 to y = 21, and the inner plate painted next, with no rim, runs the reverse
    // way between darker colours.
    PaintLocal(
        c, f, 24, 1.0f, [&](float x, float y) { return ConvexPolygonDistance(x, y, outer, 8); },
        [](float, float y) { return Mix(Hex(128, 136, 160), Hex(62, 66, 86), Clamp01((y + 21) / 42)); });
    PaintLocal(
        c, f, 20, 0, [&](float x, float y) { return ConvexPolygonDistance(x, y, inner, 8); },
        [](float, float y) { return Mix(Hex(70, 76, 98), Hex(96, 102, 126), Clamp01((y + 16) / 32)); });
    // Hazard lights at the corners and the socket the gun turns in.
    const float lights[4][2] = {{-15, -12}, {15, -12}, {-15, 12}, {15, 12}};
    // Each light is a 2.2-unit disk at (±15, ±12). Its brightest point is offset by (-0.7, -0.7),
    // and the shade turns fully red 2 units from there.
    for (const auto& l : lights)
        PaintLocal(
            c, f, 24, 0.8f, [&](float x, float y) { return std::hypot(x - l[0], y - l[1]) - 2.2f; },
            [&](float x, float y) {
                return Mix(Hex(255, 190, 170), Hex(230, 40, 40),
                           Clamp01(std::hypot(x - l[0] + 0.7f, y - l[1] + 0.7f) / 2));
            });
    // The 10.5-unit disk, with the darker 9-unit disk painted over it, leaves a 1.5-unit light
    // collar around the socket.
    PaintLocal(
        c, f, 12, 0, [](float x, float y) { return std::hypot(x, y) - 10.5f; },
        [](float, float) { return Hex(150, 156, 176); });
    PaintLocal(
        c, f, 11, 0, [](float x, float y) { return std::hypot(x, y) - 9.0f; },
        [](float, float) { return Hex(34, 36, 48); });
}

void PaintTurretGun(Canvas& c, float px, float py, float scale, float angle) {
    Frame f(px, py, scale, angle);
    auto metal = [](float x, float) {
        // t is 1 at x = -1 and falls to 0 five units to either side (x = 4 and x = -6), so each
        // piece is shaded across its width.
        float t = 1 - std::fabs(x + 1) / 5;  // highlight left of the axis
        return Mix(Hex(80, 88, 110), Hex(205, 214, 232), Clamp01(t));
    };
    // Taking the smallest of the three box distances joins the boxes into one shape. The barrel,
    // centred at y 11 with half-height 11, spans y 0 to 22; the muzzle is centred at y 22.5; the
    // breech is centred on the pivot. Local +y runs along the barrel.
    auto gun = [](float x, float y) {
        float barrel = BoxDistance(x, y, 0, 11, 2.5f, 11);
        float muzzle = BoxDistance(x, y, 0, 22.5f, 3.5f, 2.5f, 0.8f);
        float breech = BoxDistance(x, y, 0, 0, 5, 8, 3);
        return std::min({barrel, muzzle, breech});
    };
    PaintLocal(c, f, 27, 1.0f, gun, metal);
    // A red eye on the breech, where the gun turns.
    PaintLocal(
        c, f, 4, 0, [](float x, float y) { return std::hypot(x, y) - 2.2f; },
        [](float x, float y) {
            return Mix(Hex(255, 200, 180), Hex(220, 30, 30), Clamp01(std::hypot(x + 0.6f, y + 0.6f) / 2));
        });
}

void PaintBullet(Canvas& c, float cx, float cy, float scale) {
    Frame f(cx, cy, scale, 0);
    PaintLocal(
        c, f, 7, 0.8f, [](float x, float y) { return std::hypot(x, y) - 5.0f; },
        [](float x, float y) {
            float r = std::hypot(x + 0.8f, y + 0.8f) / 5.0f;
            // The gradient has two stages: r from 0 to 0.5 goes from near-white to pink, then pink
            // to deep rose at the edge. Both stages use the same pink at r = 0.5, so the colour
            // has no step there.
            if (r < 0.5f) return Mix(Hex(255, 240, 248), Hex(255, 120, 180), r / 0.5f);
            return Mix(Hex(255, 120, 180), Hex(215, 25, 95), Clamp01((r - 0.5f) / 0.5f));
        });
}

void PaintCoin(Canvas& c, float cx, float cy, float scale) {
    Frame f(cx, cy, scale, 0);
    auto ellipse = [](float x, float y, float rx, float ry) {
        // Gives a distance to an ellipse with radii rx and ry: negative inside and zero on the
        // edge. It is multiplied by the shorter radius to bring it to roughly local units near the
        // sides.
        return (std::hypot(x / rx, y / ry) - 1) * std::min(rx, ry);
    };
    PaintLocal(
        c, f, 7, 0.7f, [&](float x, float y) { return ellipse(x, y, 3.3f, 5.3f); },
        [&](float x, float y) {
            // The tests run in order, so the outer band of about 1 unit wins over the shine stripe
            // near x = -1 and the darker groove near x = 0.7.
            if (ellipse(x, y, 3.3f, 5.3f) > -1.0f) return Hex(190, 120, 16);  // rim
            if (std::fabs(x + 1.0f) < 0.6f) return Hex(255, 246, 170);        // shine
            if (std::fabs(x - 0.7f) < 0.5f && std::fabs(y) < 2.5f) return Hex(200, 135, 20);
            return Hex(252, 200, 44);
        });
}

Canvas MakePlayerSprite() {
    Canvas c(20, 20);
    PaintPlayer(c, 10, 10, 1, 0);
    return c;
}

// The pivot at (6, 13) is the point the gun turns on. The breech reaches 8 units plus a rim of 1
// to y 4, and the muzzle end at 25 plus the rim reaches y 39, inside the 40 rows; the muzzle's
// half-width 3.5 plus the rim spans x 1.5 to 10.5.
Canvas MakeGunSprite() {
    Canvas c(12, 40);
    PaintTurretGun(c, 6, 13, 1, 0);
    return c;
}

// The outer shell's ±23.5 by ±22 units around (24, 22.5) fills the 48 by 45 canvas with half a
// pixel to spare on each side.
Canvas MakeBodySprite() {
    Canvas c(48, 45);
    PaintTurretBody(c, 24, 22.5f, 1);
    return c;
}

Canvas MakeBulletSprite() {
    Canvas c(12, 12);
    PaintBullet(c, 6, 6, 1);
    return c;
}

// The coin's radii of 3.3 and 5.3, plus a rim of 0.7, give 4 by 6 units on each side of (4, 6),
// filling the 8 by 12 canvas exactly.
Canvas MakeCoinSprite() {
    Canvas c(8, 12);
    PaintCoin(c, 4, 6, 1);
    return c;
}

Canvas MakeSparkSprite() {
    Canvas c(5, 5);
    // The spark is painted in canvas coordinates as a diamond (the sum of the axis distances) of
    // radius 2.4 around (2.5, 2.5), yellow at the centre and turning orange 2 units out.
    PaintShape(
        c, 0, 0, 4, 4, [](float x, float y) { return std::fabs(x - 2.5f) + std::fabs(y - 2.5f) - 2.4f; },
        [](float x, float y) {
            float d = std::fabs(x - 2.5f) + std::fabs(y - 2.5f);
            return Mix(Hex(255, 244, 170), Hex(255, 110, 30), Clamp01(d / 2));
        });
    return c;
}

Canvas MakeGaugeSprite(bool full) {
    // The top row over x 0..24 is the track the game's charge line runs in
    // (one row above the picture and its first row): the charging picture
    // leaves it open, the full one lights it.
    Canvas c(96, 16);
    Rgb frame = full ? Hex(120, 230, 255) : Hex(50, 80, 150);
    // The frame bar is a box centred at (13.5, 2.5) with half-size 13.5 by 1.5, covering x 0 to 27
    // and y 1 to 4.
    PaintShape(
        c, 0, 1, 27, 3, [](float x, float y) { return BoxDistance(x, y, 13.5f, 2.5f, 13.5f, 1.5f); },
        [&](float, float) { return frame; });
    // Each tick hangs below the bar as a box centred at (tick + 1, 4.5) with half-size 1 by 1.5,
    // spanning x tick to tick + 2 and y 3 to 6.
    for (int tick : {0, 12, 25})
        PaintShape(
            c, tick, 3, tick + 1, 5,
            [&](float x, float y) { return BoxDistance(x, y, tick + 1.0f, 4.5f, 1, 1.5f); },
            [&](float, float) { return frame; });
    // The distance is always -1, so every pixel of row 0 in x 0 to 25 counts as inside; the colour
    // blends along x / 25.
    if (full)
        PaintShape(
            c, 0, 0, 25, 0, [](float, float) { return -1.0f; },
            [](float x, float) { return Mix(Hex(235, 255, 255), Hex(90, 220, 255), x / 25); });
    // Renders the label in monochrome at 12 pixels with no padding, so coverage is 0 or 1 and the
    // 0.5 test picks whole pixels. The label starts at x 31, right of the bar, one row down.
    TextMask label = RenderText(full ? "DASH OK!" : "CHARGE", 12, 0.7f, 1, 0, true);
    Rgb ink = full ? Hex(255, 226, 60) : Hex(110, 140, 200);
    for (int v = 0; v < label.height; ++v)
        for (int u = 0; u < label.width; ++u)
            if (label.At(u, v) >= 0.5f) c.Blend(31 + u, 1 + v, ink, 1);
    return c;
}
