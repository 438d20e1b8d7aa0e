// The renderer keeps nothing of a draw between calls and shares nothing
// writable between draws: two threads drawing into images of their own, from
// the same sources through the same contexts, get exactly the pixels that the
// same draws give one after the other.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/triangle3d/triangle3d.h"
#include "test_images.h"

namespace {

// What both threads read and never write: sources, a blend graph and the
// contexts, one per kind of draw.
struct SharedInputs {
    TestImage sprite{40, 30, MEMIMG_FORMAT_XRGB32, false, true};
    TestImage keyed{40, 30, MEMIMG_FORMAT_XRGB32};
    TestImage palette{17, 9, MEMIMG_FORMAT_XRGB32, true};
    TestImage sprite16{23, 11, MEMIMG_FORMAT_RGB565, false, true};
    TestImage mask{40, 30, MEMIMG_FORMAT_MASK8};
    std::vector<MemImgDrawContext> contexts;
    std::array<BlendGraphBorderTable, 14> borders{};

    SharedInputs() {
        std::mt19937 rng(3);
        for (TestImage* img : {std::addressof(sprite), std::addressof(keyed), std::addressof(palette),
                               std::addressof(sprite16), std::addressof(mask)})
            img->fillRandom(rng);
        keyed.base.TransColor = keyed.Get(3, 3);
        const int modes[] = {0, 1, 2, 3, 4, 10, 11};
        for (int i = 0; i < 14; ++i) {
            MemImgDrawContext c;
            c.BlendMode = modes[i % 7];
            c.BlendParam = i < 7 ? 255 : 100 + i;
            c.DrawBright = i % 3 ? 0xFFFFFF : 0xC08040;
            c.DrawArea = {static_cast<LONG>(i), 2, 1500 - i, 58};
            if (i % 4 == 1) {
                c.BlendGraph = &mask.view;
                borders[i] = BuildBlendGraphBorderTable(40 * (i % 5), 17 * i);
                c.BlendGraphBorder = &borders[i];
            }
            contexts.push_back(c);
        }
    }
};

// The images one run draws into, made with the renderer's own allocator so
// that its format descriptions are first asked for by racing threads too.
struct Targets {
    MEMIMG wide{}, narrow16{};
    Targets() {
        CreateMemImg(&wide, 1500, 60, -1, 0, MEMIMG_FORMAT_XRGB32, 0, 0, 0, nullptr);
        CreateMemImg(&narrow16, 200, 60, -1, 0, MEMIMG_FORMAT_RGB565, 0, 0, 0, nullptr);
        for (MEMIMG* m : {&wide, &narrow16})
            for (int i = 0; i < m->Base->Pitch * m->Height; ++i) m->Pixels[i] = static_cast<uint8_t>(i * 7);
    }
    ~Targets() {
        ReleaseMemImg(&wide);
        ReleaseMemImg(&narrow16);
    }
    Targets(const Targets&) = delete;
    Targets& operator=(const Targets&) = delete;
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out(wide.Pixels, wide.Pixels + wide.Base->Pitch * wide.Height);
        out.insert(out.end(), narrow16.Pixels, narrow16.Pixels + narrow16.Base->Pitch * narrow16.Height);
        return out;
    }
};

// Every kind of draw, many times over; seed varies the positions per run.
void DrawEverything(const SharedInputs& in, Targets& t, unsigned seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 6; ++round) {
        for (const MemImgDrawContext& c : in.contexts) {
            const int x = static_cast<int>(rng() % 1500) - 20, y = static_cast<int>(rng() % 60) - 10;
            BlitMemImgAt(c, &t.wide, &in.sprite.view, x, y, round % 2);
            BlitMemImgAt(c, &t.wide, &in.keyed.view, x + 7, y, 1);
            BlitMemImgAt(c, &t.wide, &in.palette.view, y, x % 60, 1);
            // Wider than one stripe of stepped columns, and mirrored.
            const RECT wide = {-30, y, 1490, y + 45}, mirrored = {1400, 50, 3, 1};
            DrawMemImgStretch(c, &t.wide, &in.sprite.view, &wide, 1);
            DrawMemImgStretch(c, &t.wide, &in.keyed.view, &mirrored, round % 3);
            DrawMemImgFillBox(c, &t.wide, x, y, x + 50, y + 20, rng());
            DrawMemImgLine(c, &t.wide, x, y, 1499 - x, 59 - y, rng());
            DrawMemImgCircle(c, &t.wide, x, 30, 25, rng(), round % 2);
            MemImgTriangle tri{};
            tri.Corners[0] = {x, y, 0, 0};
            tri.Corners[1] = {x + 60, y + 5, 40, 0};
            tri.Corners[2] = {x + 10, y + 50, 0, 30};
            DrawMemImgTriangle(c, &t.wide, &in.sprite.view, &tri, 1, 0);
            DrawMemImgTriangle(c, &t.wide, nullptr, &tri, 0, rng());
            // Untextured 3D triangles in both depths, over the white texture
            // each thread keeps and refills for the format and brightness.
            auto corner = [&](int cx, int cy) {
                const uint32_t colour = rng();
                return MemImgVertex{static_cast<float>(cx),
                                    static_cast<float>(cy),
                                    0.5f,
                                    1.0f,
                                    static_cast<uint8_t>(colour),
                                    static_cast<uint8_t>(colour >> 8),
                                    static_cast<uint8_t>(colour >> 16),
                                    static_cast<uint8_t>(colour >> 24),
                                    0.0f,
                                    0.0f};
            };
            const MemImgVertex v[3] = {corner(x, y), corner(x + 80, y + 10), corner(x + 20, y + 55)};
            DrawMemImgTriangle3D(c, &t.wide, nullptr, nullptr, v, round % 2 ? TRIANGLE3D_VERTEX_COLOUR : 0);
            const MemImgVertex v16[3] = {corner(x % 200, y), corner(x % 200 + 30, y + 40),
                                         corner(x % 200 - 25, y + 20)};
            DrawMemImgTriangle3D(c, &t.narrow16, nullptr, nullptr, v16, 0);
            const int corners[8] = {x, y, x + 50, y - 3, x + 4, y + 40, x + 70, y + 45};
            DrawMemImgQuad(c, &t.wide, &in.keyed.view, corners, 1);
            DrawMemImgRotate(c, &t.wide, &in.sprite.view, x, 30, 0.3f * round, 1.4f, 1, round % 2);
            // 16-bit: the other depth's loops and tables.
            BlitMemImgAt(c, &t.narrow16, &in.sprite16.view, x % 200, y, 1);
            const RECT r16 = {190, 0, 5, 55};
            DrawMemImgStretch(c, &t.narrow16, &in.sprite16.view, &r16, 1);
            DrawMemImgRotate(c, &t.narrow16, &in.sprite16.view, x % 200, 30, 1.0f, 2.0f, 0, 0);
        }
    }
}

TEST(Reentrancy, TwoThreadsDrawWhatOneAfterTheOtherDraws) {
    const SharedInputs in;
    constexpr unsigned kSeeds[2] = {101, 202};
    // At the same time first, so that the first uses of the tables race too.
    std::vector<uint8_t> together[2];
    {
        Targets t[2];
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i) {
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < 2) std::this_thread::yield();
                DrawEverything(in, t[i], kSeeds[i]);
            });
        }
        for (std::thread& th : threads) th.join();
        for (int i = 0; i < 2; ++i) together[i] = t[i].Bytes();
    }
    for (int i = 0; i < 2; ++i) {
        Targets alone;
        DrawEverything(in, alone, kSeeds[i]);
        EXPECT_TRUE(alone.Bytes() == together[i]) << "thread " << i;
    }
    // The runs did draw: different positions gave different pictures.
    EXPECT_NE(together[0], together[1]);
}

}  // namespace
