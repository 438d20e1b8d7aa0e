// The three full-screen pictures. The title and result screens leave a light,
// plain panel where the game writes its black and red texts.
#include <cmath>
#include <string>

#include "art.h"
#include "text_render.h"

namespace {

// All three pictures have this size; Stars and GridFloor use these constants rather than the
// canvas's own size.
constexpr int W = 640, H = 480;
constexpr float kPi = 3.14159265358979f;

// t runs from 0 on the top row to 1 on the bottom, and split places the middle colour. With 480
// rows and split 0.5, row 240 gives t 0.501, just past the middle. Blending at coverage 1 replaces
// what was there.
void FillVertical(Canvas& c, Rgb top, Rgb middle, Rgb bottom, float split) {
    for (int y = 0; y < c.height; ++y) {
        float t = y / float(c.height - 1);
        Rgb col = t < split ? Mix(top, middle, t / split) : Mix(middle, bottom, (t - split) / (1 - split));
        for (int x = 0; x < c.width; ++x) c.Blend(x, y, col, 1);
    }
}

// Adds strength times exp(-d²), with d in radii. The box reaches 2.5 radii, where the weight is
// already below 0.002, and Add skips pixels off the canvas.
void SoftLight(Canvas& c, float cx, float cy, float radius, Rgb col, float strength) {
    int r = static_cast<int>(radius * 2.5f);
    for (int y = static_cast<int>(cy) - r; y <= cy + r; ++y)
        for (int x = static_cast<int>(cx) - r; x <= cx + r; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            c.Add(x, y, col, strength * std::exp(-d * d));
        }
}

// Each star takes four dice draws, so changing count shifts every later draw from the same Dice.
// Stars above 70% of strength get a plus-shaped halo at 35% of their brightness.
void Stars(Canvas& c, Dice& dice, int count, int maxY, float strength) {
    for (int i = 0; i < count; ++i) {
        float x = dice.Range(0, W), y = dice.Range(0, maxY), b = dice.Range(0.2f, 1) * strength;
        Rgb col = Mix(Hex(170, 190, 255), Hex(255, 240, 220), dice.Unit());
        c.Add(static_cast<int>(x), static_cast<int>(y), col, b);
        if (b > 0.7f * strength) {
            for (int d : {-1, 1}) {
                c.Add(static_cast<int>(x) + d, static_cast<int>(y), col, b * 0.35f);
                c.Add(static_cast<int>(x), static_cast<int>(y) + d, col, b * 0.35f);
            }
        }
    }
}

// A light, plain panel with a thin frame and a soft shadow.
void Panel(Canvas& c, float left, float top, float right, float bottom, Rgb fill, Rgb frame) {
    // The shadow box is offset 4 right and 6 down and fades as exp(-d²/40), so about 6.3 pixels
    // out it is 0.45/e. Nothing is drawn inside the box, where d is not positive.
    float cx = (left + right) / 2, cy = (top + bottom) / 2, hw = (right - left) / 2, hh = (bottom - top) / 2;
    for (int y = static_cast<int>(top) - 12; y < bottom + 16; ++y)
        for (int x = static_cast<int>(left) - 12; x < right + 16; ++x) {
            float d = BoxDistance(x + 0.5f, y + 0.5f, cx + 4, cy + 6, hw, hh, 10);
            if (d > 0) c.Blend(x, y, Hex(0, 0, 0), 0.45f * std::exp(-d * d / 40));
        }
    // The frame is a box 2 pixels larger with corner 10; the fill painted over it with corner 8
    // leaves a 2-pixel ring of frame colour.
    PaintShape(
        c, static_cast<int>(left) - 2, static_cast<int>(top) - 2, static_cast<int>(right) + 2,
        static_cast<int>(bottom) + 2,
        [&](float x, float y) { return BoxDistance(x, y, cx, cy, hw + 2, hh + 2, 10); },
        [&](float, float) { return frame; });
    PaintShape(
        c, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom),
        [&](float x, float y) { return BoxDistance(x, y, cx, cy, hw, hh, 8); },
        [&](float, float) { return fill; });
}

// Text centred on x, its top at y: a glow, a dark outline, then the fill.
template <class Fill>
void Headline(Canvas& c, const std::string& text, int size, float bold, int spacing, float centreX, int top,
              Fill fill, Rgb outline, int outlineWidth, Rgb glow, float glowStrength) {
    // The mask is placed 16 pixels above top, the same 16 passed to RenderText. Glow, outline and
    // fill go on in that order, so the thickened outline shows only where the fill does not cover
    // it.
    TextMask m = RenderText(text, size, bold, spacing, 16);
    int x = static_cast<int>(centreX - m.width / 2.0f), y = top - 16;
    TextMask thick = Dilate(m, outlineWidth);
    if (glowStrength > 0) GlowMask(c, Blur(thick, 6), x, y, glow, glowStrength);
    StampMask(c, thick, x, y, outline);
    StampMask(c, m, x, y, fill);
}

// A flat-coloured headline with a 2-pixel dark outline; glow strength 0 skips the glow step.
void Caption(Canvas& c, const std::string& text, int size, float centreX, int top, Rgb fill) {
    Headline(
        c, text, size, 0.4f, 1, centreX, top, [&](float, float) { return fill; }, Hex(10, 10, 30), 2, fill,
        0);
}

// A perspective grid floor from the horizon down.
void GridFloor(Canvas& c, int horizon, Rgb line, float strength) {
    for (int y = horizon; y < H; ++y) {
        // With horizon 350, the top row gets 8/130, about 0.06, and the bottom row about 1.05. The
        // 8 keeps the horizon row from giving zero, which the 1/depth below would divide by.
        float depth = (y - horizon + 8.0f) / (H - horizon);  // near 0 far, 1 near
        float rowLight = 0;
        // Horizontal lines closer together towards the horizon.
        float z = 1 / depth, phase = z * 3.0f;
        // Lines fall where 3/depth is near a whole number, so they crowd towards the horizon; the
        // tolerance scales with depth, keeping far lines thin.
        rowLight = std::max(0.0f, 1 - std::fabs(phase - std::round(phase)) * 12 * depth);
        for (int x = 0; x < W; ++x) {
            // At depth 1 a column line falls every 60 pixels from the centre, at depth 0.5 every
            // 30, so the columns converge towards the horizon's centre.
            float u = (x + 0.5f - W / 2.0f) / depth / 60.0f;
            float colLight = std::max(0.0f, 1 - std::fabs(u - std::round(u)) * 60 * depth / 8);
            float l = std::max(rowLight, colLight) * depth * strength;
            c.Add(x, y, line, l);
        }
    }
}

}  // namespace

Canvas MakeBackground() {
    Canvas c(W, H);
    FillVertical(c, Hex(24, 34, 84), Hex(30, 26, 80), Hex(52, 26, 86), 0.5f);
    // A fixed seed, so every run draws the same lights and stars.
    Dice dice(0xBAC6u);
    for (int i = 0; i < 9; ++i)
        SoftLight(c, dice.Range(0, W), dice.Range(0, H), dice.Range(60, 150),
                  Mix(Hex(70, 50, 150), Hex(30, 110, 170), dice.Unit()), dice.Range(0.15f, 0.35f));
    // A quiet square grid: the play field's floor.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Lines every 32 pixels; those on a multiple of 128 are brighter.
            bool major = x % 128 == 0 || y % 128 == 0;
            if (x % 32 == 0 || y % 32 == 0) c.Add(x, y, Hex(110, 140, 230), major ? 0.30f : 0.14f);
        }
    // The stars continue the same Dice after the lights, so they depend on every draw above.
    Stars(c, dice, 260, H, 0.9f);
    return c;
}

Canvas MakeTitleScreen() {
    Canvas c(W, H);
    const int horizon = 350;
    FillVertical(c, Hex(10, 14, 48), Hex(92, 36, 120), Hex(236, 110, 96), 0.62f);
    Dice dice(0x7171u);
    Stars(c, dice, 160, 260, 1.0f);
    SoftLight(c, W / 2.0f, horizon, 200, Hex(255, 120, 90), 0.35f);
    // The floor below the horizon.
    for (int y = horizon; y < H; ++y)
        for (int x = 0; x < W; ++x)
            c.Blend(x, y, Mix(Hex(40, 16, 70), Hex(14, 8, 36), (y - horizon) / float(H - horizon)), 1);
    GridFloor(c, horizon, Hex(90, 210, 255), 0.75f);

    Headline(
        c, "MORVEL DASH", 74, 2.2f, 3, W / 2.0f, 36,
        [](float, float v) {
            return Mix(Hex(255, 250, 190), Hex(255, 130, 40), Clamp01((v - 0.3f) / 0.45f));
        },
        Hex(46, 12, 50), 4, Hex(255, 110, 70), 0.9f);
    Caption(c, "砲台を砕け！ コインを集めろ！", 22, W / 2.0f, 142, Hex(255, 236, 250));

    // The cast: a turret on the left aiming right, the player and coins on the right.
    PaintTurretBody(c, 92, 262, 2.0f);
    PaintTurretGun(c, 92, 262, 2.0f, -kPi / 2 + 0.25f);
    PaintBullet(c, 148, 290, 1.4f);
    PaintBullet(c, 138, 322, 1.4f);
    PaintPlayer(c, 548, 250, 3.0f, 0.4f);
    PaintCoin(c, 520, 318, 1.8f);
    PaintCoin(c, 566, 330, 1.8f);
    PaintCoin(c, 596, 300, 1.8f);

    // Where the game writes "Start", "End", the cursor and the best score.
    Panel(c, 166, 206, 474, 332, Hex(252, 248, 238), Hex(88, 62, 130));

    // A dark band, blended at 0.55, behind the controls caption below.
    for (int y = 424; y < 462; ++y)
        for (int x = 0; x < W; ++x) c.Blend(x, y, Hex(8, 4, 24), 0.55f);
    Caption(c, "矢印キー：移動　Ｚ：決定／ダッシュ　Ｘ：戻る", 16, W / 2.0f, 434, Hex(236, 240, 255));
    return c;
}

Canvas MakeGameOverScreen() {
    Canvas c(W, H);
    FillVertical(c, Hex(52, 8, 20), Hex(24, 6, 22), Hex(8, 4, 18), 0.5f);
    Dice dice(0x60A1u);
    Stars(c, dice, 90, H, 0.6f);
    SoftLight(c, 120, 380, 120, Hex(255, 90, 30), 0.35f);
    SoftLight(c, 540, 120, 90, Hex(255, 140, 40), 0.25f);
    // Sixty sparks are scattered around the lower glow at 120, 380, squashed to 0.6 vertically so
    // they form an ellipse.
    for (int i = 0; i < 60; ++i) {
        float a = dice.Range(0, 2 * kPi), r = dice.Range(20, 110);
        c.Add(static_cast<int>(120 + std::cos(a) * r), static_cast<int>(380 + std::sin(a) * r * 0.6f),
              Hex(255, 180, 90), dice.Range(0.3f, 0.9f));
    }
    Headline(
        c, "GAME OVER", 80, 2.4f, 4, W / 2.0f, 70,
        [](float, float v) { return Mix(Hex(255, 190, 170), Hex(200, 20, 40), Clamp01((v - 0.3f) / 0.45f)); },
        Hex(30, 0, 10), 4, Hex(255, 40, 40), 0.8f);
    Caption(c, "MORVEL DASH", 20, W / 2.0f, 180, Hex(255, 200, 200));
    Caption(c, "SCORE", 18, W / 2.0f, 232, Hex(255, 236, 200));

    // Where the game writes the score of the game just ended.
    Panel(c, 214, 262, 446, 318, Hex(252, 246, 238), Hex(150, 40, 50));

    Caption(c, "Ｘ：タイトルへ戻る", 18, W / 2.0f, 420, Hex(236, 236, 255));
    return c;
}
