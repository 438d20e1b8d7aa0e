// The screens as the game draws them on the real engine (software drawing,
// offscreen window): the title, a busy play frame reached by scripted play,
// and the result screen, each read back from the back screen just before it
// is presented and checked against what the frame's drawing calls must
// produce. The pictures are kept as PNG files in the test's run directory
// (pictures/*.png) for a person to look at.
#include <algorithm>
#include <cmath>
#include <map>

#include "autopilot.h"
#include "draw_recorder.h"
#include "engine_game_fixture.h"
#include "font/font_handle.h"
#include "font/font_render.h"
#include "make_game_data/files_out.h"
#include "softrender/test_images.h"

namespace {

using game_test::DrawRecorder;
using game_test::EngineGameTest;
using game_test::RecordedDraw;

// The busy frame of the scripted game: many enemies, fans of bullets,
// explosions, coins and popups on one screen.
constexpr int kBusyFrame = autopilot::kBusyFrame;

// Each picture is taken with the device drawing (the default start) and with
// software rendering asked for; both must show what the draws make.
class PictureTest : public EngineGameTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        runDirectory_ = std::filesystem::current_path();
        EngineGameTest::SetUp();
        software_ = GetParam();
        recorder_.Install(Engine);
    }

    void Keep(const Picture& p, const std::string& name) const {
        std::vector<std::uint8_t> rgb;
        for (const Rgb8& c : p.pixels)
            rgb.insert(rgb.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        const std::string file = (software_ ? "software_" : "hardware_") + name;
        std::filesystem::create_directories(runDirectory_ / "pictures");
        EXPECT_TRUE(WritePngRgb((runDirectory_ / "pictures" / file).string(), p.width, p.height, rgb));
    }

    // Records the draws of frame `frame` and takes the back screen before
    // that frame's present.
    void CaptureFrame(int frame) {
        onFrame_ = [this, frame](int f) { recorder_.recording = f + 1 == frame; };
        onPresent_ = [this, frame](int f) {
            if (f != frame) return;
            shot_ = BackScreen();
            recorder_.recording = false;
            // What needs the running engine: graph sizes, the font.
            MapReach();
            for (const RecordedDraw& d : recorder_.draws)
                if (d.kind == RecordedDraw::TEXT) reference_.Draw(d);
            onCapture_();
        };
    }

    // The picture a loaded graph was made from.
    const Picture* PictureOf(int graph) {
        const GameResources& r = Game.Resources;
        const std::pair<int, const char*> files[] = {
            {r.PlayerGraph, "my.png"},         {r.TitleGraph, "title.png"},
            {r.GameOverGraph, "gameover.png"}, {r.BackgroundGraph, "haikei.png"},
            {r.CoinGraph, "coin.png"},         {r.SparkGraph, "chip.png"},
            {r.EnemyBodyGraph, "dai.png"},     {r.EnemyGunGraph, "hou.png"},
            {r.BulletGraph, "etama.png"},      {r.GaugeChargingGraph, "energy0.png"},
            {r.GaugeFullGraph, "energy1.png"}};
        for (const auto& [handle, name] : files)
            if (handle == graph && graph != -1) {
                auto found = pictures_.find(name);
                if (found == pictures_.end())
                    found = pictures_.emplace(name, LoadGamePicture(name, "date/")).first;
                return &found->second;
            }
        return nullptr;
    }

    // The text's glyphs drawn by the engine's text renderer alone, in the
    // standard font, onto an image of a colour no frame shows; the screen
    // must hold the text's colour wherever a glyph fully covers a pixel.
    struct TextReference {
        TestImage image{640, 480, MEMIMG_FORMAT_XRGB32};
        std::uint32_t untouched = 0x00010203;
        TextReference() { std::fill(Pixels(), Pixels() + 640 * 480, untouched); }
        std::uint32_t* Pixels() { return reinterpret_cast<std::uint32_t*>(image.pixels.data()); }
        std::uint32_t At(int x, int y) { return Pixels()[y * 640 + x]; }
        // With the device running the standard font keeps its glyphs in
        // texture graphs and draws through the device, never into an image:
        // the reference is drawn in a twin of it with a software cache.
        void Draw(const RecordedDraw& d) {
            StandardFontSettings& s = FontSystem.Standard;
            const int keptNoTexture = s.NoTextureCache;
            s.NoTextureCache = 1;
            const int font =
                CreateFontToHandle(s.FaceName, s.Size, s.Thickness, s.Type, s.CharSet,
                                   (s.Type & FONT_TYPE_EDGE) ? s.EdgeSize : -1, s.Italic, -1, -1);
            s.NoTextureCache = keptNoTexture;
            ASSERT_GE(font, 0);
            SetFontExtraSpacingToHandle(s.ExtraSpacing, font);
            const RECT clip = {0, 0, 640, 480};
            EXPECT_GE(RenderFontString(FONT_RENDER_DRAW, d.x, d.y, 0, 1.0, 1.0, d.text.c_str(), d.colour,
                                       &image.view, &clip, 1, font, 0, -1, 0, nullptr),
                      0);
            DeleteFontHandle(font);
        }
    };

    // Checks every text the frame drew; returns the fully covered pixels seen.
    // Texts drawn over by nothing later (the menu, the HUD) must show at
    // least a few glyph pixels; a popup may lie under later sprites.
    int ExpectTexts(bool eachShows = true) {
        TextReference& reference = reference_;
        int covered = 0;
        for (const RecordedDraw& d : recorder_.draws) {
            if (d.kind != RecordedDraw::TEXT) continue;
            const Rgb8 colour{int(d.colour >> 16 & 0xFF), int(d.colour >> 8 & 0xFF), int(d.colour & 0xFF)};
            int glyphPixels = 0;
            for (int y = std::max(0, d.y); y < std::min(480, d.y + 24); ++y)
                for (int x = std::max(0, d.x); x < std::min(640, d.x + 200); ++x) {
                    if ((reference.At(x, y) & 0xFFFFFF) != (d.colour & 0xFFFFFF) || ReachedAfter(d, x, y))
                        continue;
                    ++glyphPixels;
                    EXPECT_EQ(shot_.At(x, y), colour) << '"' << d.text << "\" at " << x << "," << y;
                }
            const bool hud = (d.x == 0 && (d.y == 40 || d.y == 70)) || (d.x == 300 && d.y == 430);
            if (eachShows || hud) {
                EXPECT_GE(glyphPixels, 8) << '"' << d.text << "\" at " << d.x << "," << d.y;
            }
            covered += glyphPixels;
        }
        return covered;
    }

    // Whether any draw after `draw` in the frame can touch pixel (x, y).
    bool ReachedAfter(const RecordedDraw& draw, int x, int y) {
        return lastReach_[static_cast<std::size_t>(y) * 640 + x] > &draw - recorder_.draws.data();
    }
    // For every pixel, the last draw of the frame that can touch it.
    void MapReach() {
        lastReach_.assign(640 * 480, -1);
        for (std::size_t i = 0; i < recorder_.draws.size(); ++i) {
            const RECT box = ReachBox(recorder_.draws[i]);
            for (int y = std::max<int>(0, box.top); y < std::min<int>(480, box.bottom); ++y)
                for (int x = std::max<int>(0, box.left); x < std::min<int>(640, box.right); ++x)
                    if (recorder_.draws[i].kind == RecordedDraw::GRAPH ||
                        recorder_.draws[i].kind == RecordedDraw::TEXT || Reaches(recorder_.draws[i], x, y))
                        lastReach_[static_cast<std::size_t>(y) * 640 + x] = int(i);
        }
    }
    // Where screen pixel (x, y) of a turned draw comes from in its picture.
    static void IntoPicture(const RecordedDraw& d, int x, int y, double* sx, double* sy) {
        const double c = std::cos(d.angle), s = std::sin(d.angle), dx = x + 0.5 - d.x, dy = y + 0.5 - d.y;
        *sx = d.x2 + (c * dx + s * dy) / d.scale;
        *sy = d.y2 + (-s * dx + c * dy) / d.scale;
    }
    RECT ReachBox(const RecordedDraw& d) {
        int w = 0, h = 0;
        if (d.graph != -1) GetGraphDimensions(d.graph, &w, &h);
        switch (d.kind) {
        case RecordedDraw::GRAPH: return {d.x, d.y, d.x + w, d.y + h};
        case RecordedDraw::ROTATED: {
            const int r = int(d.scale * (w + h)) + 3;
            return {d.x - r, d.y - r, d.x + r + 1, d.y + r + 1};
        }
        case RecordedDraw::LINE: {
            const int pad = d.flag + 3;
            return {std::min(d.x, d.x2) - pad, std::min(d.y, d.y2) - pad, std::max(d.x, d.x2) + pad + 1,
                    std::max(d.y, d.y2) + pad + 1};
        }
        case RecordedDraw::CIRCLE:
            return {d.x - d.radius - 3, d.y - d.radius - 3, d.x + d.radius + 4, d.y + d.radius + 4};
        case RecordedDraw::TEXT: return {d.x - 1, d.y - 1, d.x + 200, d.y + 24};
        }
        return {0, 0, 640, 480};
    }
    bool Reaches(const RecordedDraw& d, int x, int y) {
        switch (d.kind) {
        case RecordedDraw::GRAPH: {
            int w = 0, h = 0;
            GetGraphDimensions(d.graph, &w, &h);
            return x >= d.x && y >= d.y && x < d.x + w && y < d.y + h;
        }
        case RecordedDraw::ROTATED: {
            // Back into the picture: inside its rectangle, with slack for
            // sampling and the whole-pixel centre the draw takes.
            int w = 0, h = 0;
            GetGraphDimensions(d.graph, &w, &h);
            double sx = 0, sy = 0;
            IntoPicture(d, x, y, &sx, &sy);
            return sx >= -2 && sy >= -2 && sx <= w + 2 && sy <= h + 2;
        }
        case RecordedDraw::LINE: {
            const double dx = d.x2 - d.x, dy = d.y2 - d.y, length2 = dx * dx + dy * dy;
            const double t =
                length2 > 0 ? std::clamp(((x - d.x) * dx + (y - d.y) * dy) / length2, 0.0, 1.0) : 0;
            return std::hypot(x - (d.x + t * dx), y - (d.y + t * dy)) <= d.flag / 2.0 + 1.5;
        }
        case RecordedDraw::CIRCLE: return std::fabs(std::hypot(x - d.x, y - d.y) - d.radius) <= 2;
        case RecordedDraw::TEXT: return x >= d.x - 1 && y >= d.y - 1 && x < d.x + 200 && y < d.y + 24;
        }
        return true;
    }

    // Sprites drawn plainly (blend mode 0) at their top-left: every
    // non-white pixel of the picture that no later draw can reach shows it,
    // scaled by the brightness of the draw. Returns the pixels checked.
    int ExpectPlainSprites(const std::string& name, int tolerance) {
        int checked = 0;
        for (const RecordedDraw& d : recorder_.draws) {
            if (d.kind != RecordedDraw::GRAPH || d.blendMode != 0) continue;
            const Picture* p = PictureOf(d.graph);
            if (!p || p != PictureOf(GraphNamed(name))) continue;
            const int bright = d.bright & 0xFF;
            for (int j = 0; j < p->height; ++j)
                for (int i = 0; i < p->width; ++i) {
                    const int x = d.x + i, y = d.y + j;
                    const Rgb8 c = p->At(i, j);
                    if (x < 0 || y < 0 || x >= 640 || y >= 480) continue;
                    if ((d.flag && c == Rgb8{255, 255, 255}) || ReachedAfter(d, x, y)) continue;
                    const Rgb8 s = shot_.At(x, y);
                    ++checked;
                    EXPECT_TRUE(std::abs(s.r - c.r * bright / 255) <= tolerance &&
                                std::abs(s.g - c.g * bright / 255) <= tolerance &&
                                std::abs(s.b - c.b * bright / 255) <= tolerance)
                        << name << " at " << x << "," << y << " shows " << s.r << " " << s.g << " " << s.b;
                }
        }
        return checked;
    }
    int GraphNamed(const std::string& name) {
        const GameResources& r = Game.Resources;
        return name == "dai.png"        ? r.EnemyBodyGraph
               : name == "etama.png"    ? r.BulletGraph
               : name == "coin.png"     ? r.CoinGraph
               : name == "title.png"    ? r.TitleGraph
               : name == "gameover.png" ? r.GameOverGraph
               : name == "energy0.png"  ? r.GaugeChargingGraph
               : name == "energy1.png"  ? r.GaugeFullGraph
                                        : -1;
    }

    std::filesystem::path runDirectory_;
    DrawRecorder recorder_;
    Picture shot_;
    std::function<void()> onCapture_ = [] {};
    std::map<std::string, Picture> pictures_;
    std::vector<int> lastReach_;
    TextReference reference_;
};

TEST_P(PictureTest, TheTitleShowsItsPictureMenuAndCursor) {
    frames_ = 3;
    CaptureFrame(2);
    ASSERT_EQ(RunGame(), 0);
    ASSERT_EQ(shot_.width, 640);
    Keep(shot_, "title.png");
    // Start, End and the best score in black on the light panel.
    EXPECT_GE(ExpectTexts(), 60);
    std::vector<std::string> texts;
    for (const RecordedDraw& d : recorder_.draws)
        if (d.kind == RecordedDraw::TEXT) texts.push_back(d.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Start", "End", "HiScore:0点"}));
    // The cursor's orb beside Start, white left out; the title picture
    // everywhere else, untouched.
    EXPECT_GT(ExpectPlainSprites("etama.png", 0), 60);
    EXPECT_EQ(
        ExpectPlainSprites("title.png", 0), 640 * 480 - [&] {
            int reached = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) reached += ReachedAfter(recorder_.draws.front(), x, y);
            return reached;
        }());
}

TEST_P(PictureTest, TheResultScreenShowsTheScoreOnTheGameOverPicture) {
    frames_ = 3;
    CaptureFrame(2);
    auto record = onFrame_;
    onFrame_ = [&, record](int frame) {
        if (frame == 1) Game.GameState = GAME_RESULT, Game.Score = 4210;
        record(frame);
    };
    ASSERT_EQ(RunGame(), 0);
    Keep(shot_, "result.png");
    EXPECT_GE(ExpectTexts(), 20);
    ASSERT_EQ(recorder_.draws.size(), 2u);
    EXPECT_EQ(recorder_.draws[1].text, "・4210点");
    EXPECT_EQ(ExpectPlainSprites("gameover.png", 0), 640 * 480 - 201 * 25);  // all but the text's reach
}

// Scripted play to a busy frame, then everything the frame drew: the
// background at alpha 100 over the cleared screen, sprites at their places,
// explosions added, guns and the player turned about their pivots, the HUD
// in yellow.
TEST_P(PictureTest, ABusyPlayFrameShowsWhatItsDrawsMake) {
    seed_ = autopilot::kSeed;
    pilot_ = autopilot::PadFor;
    present_ = false;  // a long game: only its pictures matter here
    frames_ = kBusyFrame + 1;
    CaptureFrame(kBusyFrame);
    int enemies = 0, bullets = 0, explosions = 0, popups = 0, coins = 0;
    onCapture_ = [&] {
        for (const GameObject& e : Game.Enemies) enemies += e.Life > 0;
        for (const GameObject& b : Game.Bullets) bullets += b.Life == 1;
        for (const GameObject& x : Game.BigExplosions) explosions += x.Life >= 1;
        for (const GameObject& x : Game.SmallExplosions) explosions += x.Life >= 1;
        for (const ScorePopup& p : Game.Popups) popups += p.Timer > 0;
        for (const GameObject& i : Game.Items) coins += i.Kind == ITEM_COIN;
    };
    ASSERT_EQ(RunGame(), 0);
    ASSERT_EQ(shot_.width, 640);
    Keep(shot_, "play.png");
    ASSERT_EQ(Game.GameState, GAME_PLAY);
    EXPECT_GE(enemies, autopilot::kBusyEnemies);
    EXPECT_GE(bullets, autopilot::kBusyBullets);
    EXPECT_GE(explosions, 1);
    EXPECT_GE(popups, 1);
    EXPECT_GE(coins, 1);

    // The background: alpha 100 of 255 over black wherever nothing later
    // can reach.
    const Picture* background = PictureOf(Game.Resources.BackgroundGraph);
    ASSERT_NE(background, nullptr);
    const RecordedDraw& first = recorder_.draws.front();
    ASSERT_EQ(first.graph, Game.Resources.BackgroundGraph);
    ASSERT_EQ(first.blendMode, 1);
    ASSERT_EQ(first.blendParam, 100);
    int backgroundPixels = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (ReachedAfter(first, x, y)) continue;
            const Rgb8 c = background->At(x, y), s = shot_.At(x, y);
            ++backgroundPixels;
            ASSERT_TRUE(std::abs(s.r - c.r * 100 / 255) <= 1 && std::abs(s.g - c.g * 100 / 255) <= 1 &&
                        std::abs(s.b - c.b * 100 / 255) <= 1)
                << x << "," << y << " shows " << s.r << " " << s.g << " " << s.b;
        }
    EXPECT_GT(backgroundPixels, 640 * 480 / 3);

    // Plain sprites at their top-left corners: bodies (bright 255 or 200),
    // bullets, coins and the gauge.
    EXPECT_GT(ExpectPlainSprites("dai.png", 2), 1000);
    EXPECT_GT(ExpectPlainSprites("etama.png", 0), 20 * 40);
    EXPECT_GT(ExpectPlainSprites("coin.png", 0), 0);
    EXPECT_GT(ExpectPlainSprites("energy0.png", 0) + ExpectPlainSprites("energy1.png", 0), 200);

    // Explosions are added: where nothing later reaches, the screen is at
    // least as bright as the frame in every channel.
    int added = 0;
    for (const RecordedDraw& d : recorder_.draws) {
        if (d.kind != RecordedDraw::GRAPH || d.blendMode != 2 || d.blendParam != 255) continue;
        for (int f = 0; f < EXPLOSION_FRAMES; ++f) {
            const bool big = Game.Resources.BigExplosionGraphs[f] == d.graph;
            if (!big && Game.Resources.SmallExplosionGraphs[f] != d.graph) continue;
            const std::string name = big ? "bom2.png" : "bom.png";
            const int size = big ? 96 : 48;
            auto found = pictures_.find(name);
            if (found == pictures_.end())
                found = pictures_.emplace(name, LoadGamePicture(name, "date/")).first;
            const Picture& p = found->second;
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i) {
                    const int x = d.x + i, y = d.y + j;
                    const Rgb8 c = p.At(f % 8 * size + i, f / 8 * size + j);
                    if (x < 0 || y < 0 || x >= 640 || y >= 480 || c.Luma() < 60 || ReachedAfter(d, x, y))
                        continue;
                    const Rgb8 s = shot_.At(x, y);
                    ++added;
                    EXPECT_TRUE(s.r >= c.r - 1 && s.g >= c.g - 1 && s.b >= c.b - 1)
                        << name << " frame " << f << " at " << x << "," << y;
                }
        }
    }
    EXPECT_GT(added, 100);

    // Guns turn about their breech, (6, 13) of the gun picture, on the
    // enemy's centre, and the player's spinner about (10, 10) on the
    // player's: each pixel near the pivot that nothing later reaches shows
    // the picture's colours at the place the turn brings there.
    int nearPivots = 0;
    for (const RecordedDraw& d : recorder_.draws) {
        if (d.kind != RecordedDraw::ROTATED) continue;
        EXPECT_EQ(d.blendMode, 0);
        const Picture* p = PictureOf(d.graph);
        ASSERT_NE(p, nullptr);
        const int bright = d.bright & 0xFF;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                const int x = d.x + dx, y = d.y + dy;
                if (x < 0 || y < 0 || x >= 640 || y >= 480 || ReachedAfter(d, x, y)) continue;
                // Back into the picture, with a pixel of slack for sampling.
                double fx = 0, fy = 0;
                IntoPicture(d, x, y, &fx, &fy);
                const int sx = int(std::floor(fx)), sy = int(std::floor(fy));
                Rgb8 low{255, 255, 255}, high{0, 0, 0};
                bool solid = true;
                for (int j = sy - 1; j <= sy + 1; ++j)
                    for (int i = sx - 1; i <= sx + 1; ++i) {
                        if (i < 0 || j < 0 || i >= p->width || j >= p->height ||
                            p->At(i, j) == Rgb8{255, 255, 255}) {
                            solid = false;
                            continue;
                        }
                        const Rgb8 k = p->At(i, j);
                        low = {std::min(low.r, k.r), std::min(low.g, k.g), std::min(low.b, k.b)};
                        high = {std::max(high.r, k.r), std::max(high.g, k.g), std::max(high.b, k.b)};
                    }
                if (!solid) continue;
                const Rgb8 v = shot_.At(x, y);
                ++nearPivots;
                EXPECT_TRUE(v.r >= low.r * bright / 255 - 3 && v.r <= high.r * bright / 255 + 3 &&
                            v.g >= low.g * bright / 255 - 3 && v.g <= high.g * bright / 255 + 3 &&
                            v.b >= low.b * bright / 255 - 3 && v.b <= high.b * bright / 255 + 3)
                    << "turned graph " << d.graph << " at " << x << "," << y << " shows " << v.r << " " << v.g
                    << " " << v.b;
            }
    }
    EXPECT_GT(nearPivots, 40);

    // The HUD and the popups in yellow at their places.
    EXPECT_GE(ExpectTexts(false), 40);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, PictureTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "software" : "hardware";
                         });
