// The generated game data, read back as the engine reads it: picture sizes
// and frame layouts, transparent colours only around the sprites, pivots at
// the centres the sprites turn about, explosion frames that grow and fade,
// plain light areas under the title's and result's texts, a dim background,
// and clean sounds (44,100 Hz, no clipping, no click at either end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_pictures.h"

namespace {

std::string DataDir() { return GameDataDir(); }
Picture Load(const std::string& name) { return LoadGamePicture(name); }

// Pixels of the key colour that cannot be reached from the picture's border
// through key-coloured pixels: holes inside the sprite.
int EnclosedKeyPixels(const Picture& p, Rgb8 key) {
    const int x0 = 0, y0 = 0, w = p.width, h = p.height;
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && p.At(x0 + x, y0 + y) == key)
                stack.push_back({x, y});
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (x < 0 || y < 0 || x >= w || y >= h || seen[y * w + x] || !(p.At(x0 + x, y0 + y) == key)) continue;
        seen[y * w + x] = 1;
        stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
    }
    int holes = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) holes += p.At(x0 + x, y0 + y) == key && !seen[y * w + x];
    return holes;
}

const Rgb8 kWhite{255, 255, 255}, kBlack{0, 0, 0};

TEST(GameData, PicturesHaveTheSizesTheGameUses) {
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"my.png", 20, 20},      {"hou.png", 12, 40},     {"dai.png", 48, 45},
                 {"etama.png", 12, 12},   {"coin.png", 8, 12},     {"chip.png", 5, 5},
                 {"energy0.png", 96, 16}, {"energy1.png", 96, 16}, {"bom.png", 384, 96},
                 {"bom2.png", 768, 192},  {"title.png", 640, 480}, {"gameover.png", 640, 480},
                 {"haikei.png", 640, 480}};
    for (const Case& c : cases) {
        Picture p = Load(c.name);
        EXPECT_EQ(p.width, c.width) << c.name;
        EXPECT_EQ(p.height, c.height) << c.name;
    }
}

TEST(GameData, SpritesAreSolidOnWhite) {
    for (const char* name : {"my.png", "hou.png", "dai.png", "etama.png", "coin.png", "chip.png"}) {
        Picture p = Load(name);
        int opaque = 0;
        for (const Rgb8& c : p.pixels) opaque += !(c == kWhite);
        EXPECT_GT(opaque, p.width * p.height / 4) << name;
        EXPECT_EQ(EnclosedKeyPixels(p, kWhite), 0) << name << " has white holes";
        // The corners are transparent: nothing is cut by the picture's edge there.
        EXPECT_EQ(p.At(0, 0), kWhite) << name;
    }
}

// Centre of the rows or columns whose opaque run is at least `minimum` wide.
double OpaqueCentre(const Picture& p, bool rows, int minimum) {
    double sum = 0;
    int count = 0;
    const int outer = rows ? p.height : p.width, inner = rows ? p.width : p.height;
    for (int i = 0; i < outer; ++i) {
        int run = 0;
        for (int j = 0; j < inner; ++j) run += !(rows ? p.At(j, i) == kWhite : p.At(i, j) == kWhite);
        if (run >= minimum) sum += i + 0.5, ++count;
    }
    return count ? sum / count : -1;
}

TEST(GameData, SpritesTurnAboutTheirPivots) {
    // The player turns about (10, 10): its three blades map onto each other
    // under a third of a turn about that point, and its core is solid there.
    Picture player = Load("my.png");
    int opaque = 0, matched = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            if (player.At(x, y) == kWhite) continue;
            ++opaque;
            const double dx = x + 0.5 - 10, dy = y + 0.5 - 10, a = 2 * 3.14159265358979 / 3;
            const int rx = static_cast<int>(std::floor(10 + dx * std::cos(a) - dy * std::sin(a)));
            const int ry = static_cast<int>(std::floor(10 + dx * std::sin(a) + dy * std::cos(a)));
            matched += rx >= 0 && ry >= 0 && rx < 20 && ry < 20 && !(player.At(rx, ry) == kWhite);
        }
    EXPECT_GT(matched, opaque * 9 / 10);
    for (int y = 7; y < 13; ++y)
        for (int x = 7; x < 13; ++x) EXPECT_GT(player.At(x, y).Luma(), 120) << x << "," << y;
    // The gun turns about (6, 13): the centre of its breech, the rows 12
    // pixels wide; the barrel runs down from it.
    Picture gun = Load("hou.png");
    EXPECT_NEAR(OpaqueCentre(gun, true, 12), 13, 0.5);
    EXPECT_NEAR(OpaqueCentre(gun, false, 1), 6, 0.5);
    EXPECT_FALSE(gun.At(6, 36) == kWhite);
    EXPECT_TRUE(gun.At(6, 2) == kWhite);
}

TEST(GameData, TheGaugeLeavesItsTrackOpenWhileCharging) {
    Picture charging = Load("energy0.png"), full = Load("energy1.png");
    for (int x = 0; x < 25; ++x) {
        EXPECT_EQ(charging.At(x, 0), kWhite) << x;
        EXPECT_FALSE(full.At(x, 0) == kWhite) << x;
    }
}

TEST(GameData, ExplosionSheetsAreBurstsThatGrowAndFade) {
    for (auto [name, frame] : {std::pair{"bom.png", 48}, std::pair{"bom2.png", 96}}) {
        Picture sheet = Load(name);
        std::vector<double> light, radius;
        for (int i = 0; i < 16; ++i) {
            const int ox = (i % 8) * frame, oy = (i / 8) * frame;
            double sum = 0, far = 0;
            for (int y = 0; y < frame; ++y)
                for (int x = 0; x < frame; ++x) {
                    const Rgb8& c = sheet.At(ox + x, oy + y);
                    sum += c.r + c.g + c.b;
                    if (c.Luma() > 40)
                        far = std::max(far, std::hypot(x + 0.5 - frame / 2.0, y + 0.5 - frame / 2.0));
                    if (x == 0 || y == 0 || x == frame - 1 || y == frame - 1) {
                        EXPECT_EQ(c, kBlack) << name << " frame " << i << " leaks at " << x << "," << y;
                    }
                }
            light.push_back(sum);
            radius.push_back(far);
            // The burst's middle shows in every frame the game draws (the
            // dark ring between fire and shock wave adds nothing anyway).
            if (i < 15) {
                EXPECT_FALSE(sheet.At(ox + frame / 2, oy + frame / 2) == kBlack) << name << " frame " << i;
            }
        }
        EXPECT_LT(radius[0], radius[4]) << name;  // it grows
        EXPECT_GT(radius[4], frame * 0.3) << name;
        for (int i = 6; i < 15; ++i)
            EXPECT_GT(light[i], light[i + 1]) << name << " frame " << i;  // and fades
        EXPECT_LT(light[15], light[3] * 0.05) << name;
    }
}

// Every pixel of the rectangle is the same light colour.
void ExpectPlainLight(const Picture& p, int left, int top, int right, int bottom, const char* what) {
    const Rgb8 first = p.At(left, top);
    EXPECT_GT(first.Luma(), 220) << what;
    int differing = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) differing += !(p.At(x, y) == first);
    EXPECT_EQ(differing, 0) << what;
}

TEST(GameData, TitleAndResultLeaveTheirTextAreasLightAndPlain) {
    Picture title = Load("title.png"), over = Load("gameover.png");
    // "Start", "End", the cursor bullet beside them and "HiScore:...".
    ExpectPlainLight(title, 176, 214, 464, 324, "title panel");
    // "・<score>点".
    ExpectPlainLight(over, 224, 270, 436, 310, "result panel");
    // Both carry the game's name in large letters above: much more than the panel's plain colour.
    for (const Picture* p : {&title, &over}) {
        int bright = 0;
        for (int y = 40; y < 170; ++y)
            for (int x = 80; x < 560; ++x) bright += p->At(x, y).Luma() > 150;
        EXPECT_GT(bright, 4000);
    }
}

TEST(GameData, TheBackgroundStaysDimUnderTheAlphaBlend) {
    Picture bg = Load("haikei.png");
    double sum = 0;
    int brightest = 0;
    for (const Rgb8& c : bg.pixels) sum += c.Luma(), brightest = std::max(brightest, c.Luma());
    const double mean = sum / bg.pixels.size() * 100 / 255;  // as drawn at alpha 100
    EXPECT_GT(mean, 8);
    EXPECT_LT(mean, 40);
    EXPECT_LT(brightest * 100 / 255, 110);
}

struct Wave {
    int channels = 0, rate = 0, bits = 0, format = 0;
    std::vector<std::int16_t> samples;
};

Wave ReadWave(const std::string& name) {
    std::vector<unsigned char> b = ReadBytes(DataDir() + name);
    Wave w;
    auto u16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8))
        return w;
    w.format = u16(20), w.channels = u16(22), w.rate = static_cast<int>(u32(24)), w.bits = u16(34);
    if (std::memcmp(b.data() + 36, "data", 4) || u32(40) + 44 != b.size()) return w;
    for (std::size_t at = 44; at + 1 < b.size(); at += 2)
        w.samples.push_back(static_cast<std::int16_t>(u16(at)));
    return w;
}

TEST(GameData, SoundsAreShortCleanEffects) {
    for (const char* name : {"coin.wav", "dmage.wav", "bom07.wav", "s06.wav", "23.wav", "hakai.wav"}) {
        Wave w = ReadWave(name);
        EXPECT_EQ(w.format, 1) << name;
        EXPECT_EQ(w.channels, 1) << name;
        EXPECT_EQ(w.rate, 44100) << name;
        EXPECT_EQ(w.bits, 16) << name;
        ASSERT_FALSE(w.samples.empty()) << name;
        const double seconds = w.samples.size() / 44100.0;
        EXPECT_GT(seconds, 0.15) << name;
        EXPECT_LT(seconds, 1.5) << name;
        int peak = 0;
        double sum = 0;
        for (std::int16_t s : w.samples) peak = std::max(peak, std::abs(int(s))), sum += s;
        EXPECT_LT(peak, 32000) << name << " clips";
        EXPECT_GT(peak, 20000) << name << " is too quiet";
        EXPECT_LT(std::fabs(sum / w.samples.size()), 600) << name << " carries an offset";
        EXPECT_LT(std::abs(int(w.samples.front())), 1000) << name << " starts with a click";
        EXPECT_LT(std::abs(int(w.samples.back())), 100) << name << " ends with a click";
    }
}

}  // namespace
