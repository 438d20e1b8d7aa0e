// The explosion sheets: 16 frames, 8 across and 2 down, of a burst that
// flashes, swells and fades. They are light on black: the game draws them
// additively with black transparent, so the dark parts simply add nothing.
#include <cmath>

#include "art.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct Ember {
    float angle, speed, size, heat;
};

}  // namespace

Canvas MakeExplosionSheet(int frame, std::uint32_t seed) {
    Canvas sheet(frame * 8, frame * 2);
    float unit = frame / 48.0f;  // the small sheet's pixel
    Dice dice(seed);
    std::vector<Ember> embers(static_cast<std::size_t>(18 * unit + 4));
    for (Ember& e : embers)
        e = {dice.Range(0, 2 * kPi), dice.Range(0.55f, 1.0f), dice.Range(1.2f, 2.4f), dice.Range(0.6f, 1.0f)};
    // Puffs make the fireball's edge ragged instead of a plain disc.
    float puffs[7][3];
    for (auto& p : puffs)
        p[0] = dice.Range(0, 2 * kPi), p[1] = dice.Range(0.25f, 0.55f), p[2] = dice.Range(0.35f, 0.6f);

    for (int i = 0; i < 16; ++i) {
        float t = i / 15.0f;
        float ox = (i % 8) * frame, oy = (i / 8) * frame;
        float cx = ox + frame / 2.0f, cy = oy + frame / 2.0f;
        float grow = 1 - (1 - t) * (1 - t) * (1 - t);  // fast start, slow end
        float fire = 6 * unit + 12 * unit * grow;      // fireball radius
        float half = frame / 2.0f - 1;
        // Heat colours from white through yellow and orange to a dull red.
        auto heat = [](float h) {
            if (h > 0.75f) return Mix(Hex(255, 210, 90), Hex(255, 250, 225), (h - 0.75f) / 0.25f);
            if (h > 0.4f) return Mix(Hex(240, 100, 20), Hex(255, 210, 90), (h - 0.4f) / 0.35f);
            return Mix(Hex(90, 12, 4), Hex(240, 100, 20), h / 0.4f);
        };
        float centreHeat = 1 - 0.85f * t;  // white at the flash, dull red at the end
        float brightness = (0.3f + 0.7f * std::pow(1 - t, 1.5f)) * (1 - t * t * t);
        for (int y = 0; y < frame; ++y)
            for (int x = 0; x < frame; ++x) {
                float px = ox + x + 0.5f - cx, py = oy + y + 0.5f - cy;
                float r = std::hypot(px, py), a = std::atan2(py, px);
                float ragged = fire;
                for (int k = 0; k < 7; ++k)
                    ragged += fire * 0.09f * puffs[k][2] *
                              std::cos(a * (3 + k) + puffs[k][0] + t * 2 * puffs[k][1]);
                float inside = 1 - SmoothStep(ragged * 0.6f, ragged, r);
                float rr = r / ragged;
                float h = centreHeat * (1 - 0.55f * rr * rr);
                // Billows: a slow ripple that keeps the fire from looking flat.
                float billow = 0.5f + 0.5f * std::sin(px / unit * 0.45f + puffs[0][0] + t * 3) *
                                          std::sin(py / unit * 0.4f + puffs[1][0] - t * 2);
                float light = 1.8f * inside * brightness * (0.7f + 0.3f * billow);
                // The shock ring runs ahead of the fire and thins out quickly.
                float ring = 4 * unit + (half - 4 * unit) * grow;
                float ringLight =
                    std::exp(-std::pow((r - ring) / (1.2f * unit), 2)) * std::pow(1 - t, 2.0f) * 0.8f;
                float edge = 1 - SmoothStep(half - 2, half, r);  // nothing leaks into the next frame
                sheet.Add(ox + x, oy + y, heat(Clamp01(h)), light * edge);
                sheet.Add(ox + x, oy + y, Hex(255, 200, 140), ringLight * edge);
            }
        for (const Ember& e : embers) {
            float d = (fire * 0.6f + (half - 6 * unit) * e.speed * grow);
            float ex = cx + std::cos(e.angle) * d, ey = cy + std::sin(e.angle) * d;
            float s = e.size * unit * 1.3f * (1 - 0.4f * t);
            float glow = 1.2f * e.heat * (1 - t);
            Rgb col = Mix(Hex(255, 120, 30), Hex(255, 240, 180), e.heat * (1 - t));
            for (int y = static_cast<int>(ey - s - 1); y <= static_cast<int>(ey + s + 1); ++y)
                for (int x = static_cast<int>(ex - s - 1); x <= static_cast<int>(ex + s + 1); ++x) {
                    if (x < ox + 1 || y < oy + 1 || x >= ox + frame - 1 || y >= oy + frame - 1) continue;
                    float k = Clamp01(1 - std::hypot(x + 0.5f - ex, y + 0.5f - ey) / s);
                    sheet.Add(x, y, col, k * glow);
                }
        }
    }
    return sheet;
}
