// Every pixel writer of the 3D triangles against the scalar reference, on
// random triangles, textures, destinations, depth images, blend graphs,
// parameters and brightness: all destination pixels and depth values must
// match exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "softrender/vector_forms.h"
#include "softrender_3d/tri3d_scene.h"

namespace {

// The blend modes under test; the vertex span test uses the same seven.
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

// The six flags come from the bits of 0..63, and the palette-with-alpha pairs are dropped, leaving
// 48. Each of these takes every mode, both transparency settings and all three depth modes: 48 x 7
// x 2 x 3 = 2016 combinations.
std::vector<Tri3DCombo> AllCombos() {
    std::vector<Tri3DCombo> all;
    for (int bits = 0; bits < 64; ++bits) {
        Tri3DCombo c;
        c.depth16 = bits & 1;
        c.vertex = bits & 2;
        c.palette = bits & 4;
        c.alpha = bits & 8;
        c.graph = bits & 16;
        c.white = bits & 32;
        if (c.palette && c.alpha) continue;
        for (int mode : kModes) {
            for (int trans = 0; trans < 2; ++trans) {
                for (int z = 0; z < 3; ++z) {
                    c.mode = mode;
                    c.trans = trans;
                    c.zMode = z;
                    all.push_back(c);
                }
            }
        }
    }
    return all;
}

// The copy owns its own pixel buffer, and both its base and view point at it. The reference can
// therefore draw into it without touching the scene's images.
std::unique_ptr<TestImage> CopyOf(const TestImage& image) {
    auto copy = std::make_unique<TestImage>(image.base.Width, image.base.Height, image.base.ImageFormat,
                                            image.base.UsePalette, image.base.UseAlpha);
    copy->pixels = image.pixels;
    copy->base.Pixels = copy->view.Pixels = copy->pixels.data();
    return copy;
}

using Triangle3DWriterForms = EachVectorForm<::testing::Test>;

// Each combination gets six random scenes. The reference draws into copies of the destination and
// depth first, then the real drawer runs, and every pixel and depth value is compared.
TEST_P(Triangle3DWriterForms, EveryWriterMatchesTheReference) {
    std::mt19937 rng(20261214);
    const std::vector<Tri3DCombo> combos = AllCombos();
    ASSERT_EQ(combos.size(), 2u * 2 * 3 * 2 * 2 * 7 * 2 * 3);
    for (const Tri3DCombo& combo : combos) {
        int painted = 0;
        for (int round = 0; round < 6; ++round) {
            Tri3DScene scene(combo, rng);
            auto refDst = CopyOf(*scene.dst);
            std::unique_ptr<TestImage> refZ = scene.z ? CopyOf(*scene.z) : nullptr;
            painted += scene.Reference(*refDst, refZ.get());
            scene.Draw();
            int wrong = 0;
            // At most three mismatches are reported per round. A round with any mismatch ends the
            // whole test, so one failing writer does not flood the output.
            for (int y = 0; y < scene.dst->height() && wrong < 3; ++y) {
                for (int x = 0; x < scene.dst->width() && wrong < 3; ++x) {
                    if (scene.dst->Get(x, y) != refDst->Get(x, y)) {
                        ADD_FAILURE() << combo.Name() << " round " << round << " pixel (" << x << ", " << y
                                      << "): " << std::hex << scene.dst->Get(x, y) << " expected "
                                      << refDst->Get(x, y) << std::dec << " p " << scene.ctx.BlendParam
                                      << " bright " << std::hex << scene.ctx.DrawBright;
                        ++wrong;
                    }
                    if (scene.z && scene.z->Get(x, y) != refZ->Get(x, y)) {
                        ADD_FAILURE() << combo.Name() << " round " << round << " depth (" << x << ", " << y
                                      << "): " << scene.z->Get(x, y) << " expected " << refZ->Get(x, y);
                        ++wrong;
                    }
                }
            }
            // Returning here skips the remaining combinations as well as the painted check below.
            if (wrong) return;
        }
        // Each writer must really have drawn something in these rounds.
        EXPECT_GT(painted, 0) << combo.Name();
    }
}

INSTANTIATE_FOR_EACH_VECTOR_FORM(Triangle3DWriterForms);

}  // namespace
