// Worked values of the affine pixel arithmetic, one pixel at a time. Additive
// and subtractive drawing saturate each channel and keep byte 3.
#include <gtest/gtest.h>

#include "softrender_affine/affine_images.h"

namespace {

// One worked pixel: the source kind and depth, the drawing mode and its parameter, brightness, the
// trans flag, an optional blend graph, and the destination pixel before and after.
struct Vector {
    const char* name;
    // Selects RGB565 for both images, so texel, dest and expected are then 16-bit colour words
    // built with R5G6B5.
    bool depth16;
    int kind;  // 0 palette, 1 direct, 2 direct with alpha
    // Mode chooses which group of cases below applies (0, 1, 2, 3, 4, 10 or 11); both mode and p
    // go straight to AffineContext.
    int mode, p;
    // One byte per channel, as 0xRRGGBB. For example, 0x808080 turns 16-bit white into 0x7BEF: red
    // 31 becomes 15 and green 63 becomes 31.
    uint32_t bright;
    // The flag in the case names. With alpha 255 over 0x55000000, flag on gives the whole texel
    // 0xFF0000FF, while flag off gives 0x550000FE.
    int trans;
    // Written into a one-byte MASK8 image; -1 writes 0 and leaves ctx.BlendGraph null.
    int graph;       // blend-graph value, or -1 for none
    uint32_t texel;  // palette entry or source pixel (colour word at 16 bits)
    // Read only when kind is 2. It is stored in the source pixel's byte 3 at 32 bits, or byte 2 at
    // 16 bits, just after the two-byte colour word.
    int alpha;
    uint32_t dest, expected;
};

// Nothing is masked, so callers keep r and b within 0..31 and g within 0..63; R5G6B5(31, 0, 0) is
// 0xF800.
uint32_t R5G6B5(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

// Draws one texel onto one pixel through a one-pixel quadrilateral, and the
// same through the rotated drawer; both must give the expected value.
void Check(const Vector& v) {
    const int format = v.depth16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32;
    TestImage src(1, 1, format, v.kind == 0, v.kind == 2);
    if (v.kind == 0) {
        // Palette entries are 4 bytes apart, so entry 3 starts at byte 12. The one source pixel
        // holds index 3.
        std::memcpy(src.base.Palette + 4 * 3, &v.texel, v.depth16 ? 2 : 4);
        src.at(0, 0)[0] = 3;
        // TransColor 7 here, and 0x12345 below, differ from index 3 and from every texel in the
        // table.
        src.base.TransColor = 7;
    } else {
        src.set(0, 0, v.texel);
        if (v.kind == 2) src.at(0, 0)[v.depth16 ? 2 : 3] = uint8_t(v.alpha);
        src.base.TransColor = 0x12345;
    }
    TestImage graph(1, 1, MEMIMG_FORMAT_MASK8);
    graph.at(0, 0)[0] = uint8_t(v.graph < 0 ? 0 : v.graph);
    // Each drawer gets a fresh 3 by 3 destination and context, so the quad's output cannot satisfy
    // the rotate check.
    for (int drawer = 0; drawer < 2; ++drawer) {
        TestImage dst(3, 3, format);
        // The target sits in the middle so that a write beyond the one pixel lands on a border
        // pixel.
        dst.set(1, 1, v.dest);
        MemImgDrawContext ctx = AffineContext(v.mode, v.p, v.bright, 3, 3);
        static constexpr BlendGraphBorderTable kOpacityIsMask = BuildBlendGraphBorderTable(128, 255);
        ctx.BlendGraphBorder = &kOpacityIsMask;
        ctx.BlendGraph = v.graph < 0 ? nullptr : &graph.view;
        if (drawer == 0) {
            // The four points (1,1), (2,1), (1,2) and (2,2) bound exactly the destination pixel at
            // (1,1).
            const int corners[8] = {1, 1, 2, 1, 1, 2, 2, 2};
            DrawMemImgQuad(ctx, &dst, &src, corners, v.trans);
        } else {
            // With 0.0f and 1.0f as its rotation arguments, this drawer must reach the same single
            // pixel and give the same value as the quad.
            DrawMemImgRotate(ctx, &dst, &src, 1, 1, 0.0f, 1.0f, v.trans, 0);
        }
        EXPECT_EQ(dst.get(1, 1), v.expected) << v.name << (drawer ? " (rotate)" : " (quad)");
        // The corner must stay 0, which catches spill past the target pixel.
        EXPECT_EQ(dst.get(0, 0), 0u) << v.name;
    }
}

TEST(AffineVectors, WorkedValues) {
    const uint32_t W = 0xFFFFFF;
    // Worked rows: mode 1 at p 128 takes 0 toward 255 by 255 x 128 / 256 = 127.5, which gives
    // 0x7F. Mode 2 adds 0xC80100 to 0xAA640100: red 200 + 100 saturates to 0xFF, green 1 + 1 gives
    // 2, and byte 3 0xAA stays. Mode 3 subtracts 0x082030 from 0x103020: red 16 - 8 gives 8, green
    // 48 - 32 gives 16, and blue 32 - 48 stops at 0, giving 0x081000.
    const Vector vectors[] = {
        // mode 0
        {"alpha 255, flag off: Mix8", false, 2, 0, 0, W, 0, -1, 0x0000FF, 255, 0x55000000, 0x550000FE},
        {"alpha 255, flag on: whole texel", false, 2, 0, 0, W, 1, -1, 0x0000FF, 255, 0x55000000, 0xFF0000FF},
        {"graph and alpha 255: Mix16", false, 2, 0, 0, W, 0, 255, 0x0000FF, 255, 0, 0x0000FD},
        {"alpha 128 over black", false, 2, 0, 0, W, 1, -1, 0xFFFFFF, 128, 0x11000000, 0x117F7F7F},
        {"16-bit white at brightness 128", true, 1, 0, 0, 0x808080, 0, -1, 0xFFFF, 0, 0, 0x7BEF},
        {"brightness 254", false, 1, 0, 0, 0xFEFEFE, 0, -1, 0xFFFFFF, 0, 0x33000000, 0x33FEFEFE},
        {"16-bit red at brightness 254", true, 1, 0, 0, 0xFE0000, 0, -1, R5G6B5(31, 0, 0), 0, 0,
         R5G6B5(30, 0, 0)},
        {"palette plain copy keeps byte 3", false, 0, 0, 0, W, 0, -1, 0xAB102030, 0, 0, 0xAB102030},
        {"16-bit graph 255: red 31 over 0", true, 1, 0, 0, W, 0, 255, R5G6B5(31, 0, 0), 0, 0,
         R5G6B5(30, 0, 0)},
        // mode 1
        {"p 128: 0 toward 255", false, 1, 1, 128, W, 0, -1, 0xFFFFFF, 0, 0, 0x7F7F7F},
        {"p 128: 255 toward 0", false, 1, 1, 128, W, 0, -1, 0, 0, 0xFFFFFF, 0x7F7F7F},
        {"p 1: 10 toward 9 and 11", false, 1, 1, 1, W, 0, -1, 0x0B0B09, 0, 0x0A0A0A, 0x0A0A09},
        {"16-bit p 128: 0 toward 31, 31 toward 0", true, 1, 1, 128, W, 0, -1, R5G6B5(31, 0, 0), 0,
         R5G6B5(0, 0, 31), R5G6B5(15, 0, 16)},
        {"16-bit p 128, graph 255: 31 toward 0", true, 1, 1, 128, W, 0, 255, 0, 0, R5G6B5(31, 0, 0),
         R5G6B5(15, 0, 0)},
        {"alpha 255, p 254, flag on", false, 2, 1, 254, W, 1, -1, 0x0000FF, 255, 0, 0x0000FD},
        {"alpha 255, p 254, flag off", false, 2, 1, 254, W, 0, -1, 0x0000FF, 255, 0, 0x0000FC},
        {"graph 255, p 254", false, 1, 1, 254, W, 0, 255, 0x0000FF, 0, 0, 0x0000FC},
        {"p 0 changes nothing", false, 1, 1, 0, W, 0, -1, 0xFFFFFF, 0, 0x12345678, 0x12345678},
        // mode 2: per-channel saturation, byte 3 kept
        {"p 128 halves the addend", false, 1, 2, 128, W, 0, -1, 0x0000C8, 0, 0, 0x000064},
        {"green 1 + 1, red 200 + 100", false, 1, 2, 255, W, 0, -1, 0xC80100, 0, 0xAA640100, 0xAAFF0200},
        {"blue 255 over 1", false, 1, 2, 255, W, 0, -1, 0x0000FF, 0, 0x77000001, 0x770000FF},
        {"graph 255, p 255: 253", false, 1, 2, 255, W, 0, 255, 0xFFFFFF, 0, 0, 0xFDFDFD},
        {"16-bit G 32 + 32, B 31 + 1", true, 1, 2, 255, W, 0, -1, R5G6B5(0, 32, 31), 0, R5G6B5(0, 32, 1),
         R5G6B5(0, 63, 31)},
        {"16-bit R 16 + 16", true, 1, 2, 255, W, 0, -1, R5G6B5(16, 0, 0), 0, R5G6B5(16, 0, 0),
         R5G6B5(31, 0, 0)},
        {"16-bit alpha 255 flag off, p 255", true, 2, 2, 255, W, 0, -1, R5G6B5(31, 63, 31), 255, 0,
         R5G6B5(30, 62, 30)},
        // mode 3: per-channel saturation, byte 3 kept
        {"128 - 64", false, 1, 3, 255, W, 0, -1, 0x404040, 0, 0x80808080, 0x80404040},
        {"white - white", false, 1, 3, 255, W, 0, -1, 0xFFFFFF, 0, 0xFFFFFFFF, 0xFF000000},
        {"red 16 - 8, green 48 - 32, blue 32 - 48", false, 1, 3, 255, W, 0, -1, 0x082030, 0, 0x103020,
         0x081000},
        {"16-bit white - 1, 1, 1", true, 1, 3, 255, W, 0, -1, R5G6B5(1, 1, 1), 0, 0xFFFF, R5G6B5(30, 62, 30)},
        {"palette at p 0 changes nothing", false, 0, 3, 0, W, 0, -1, 0xFFFFFF, 0, 0x12345678, 0x12345678},
        {"16-bit alpha first: 3 x 128 / 256, then brightness 200", true, 2, 3, 255, 0xC8C8C8, 0, -1,
         R5G6B5(0, 0, 3), 128, R5G6B5(0, 0, 5), R5G6B5(0, 0, 5)},
        // mode 4
        {"white texel", false, 1, 4, 0, W, 0, -1, 0xFFFFFF, 0, 0x99FF80FF, 0x99FE7FFE},
        {"graph 255, white over white", false, 1, 4, 0, W, 0, 255, 0xFFFFFF, 0, 0xFFFFFF, 0xFDFDFD},
        {"graph and alpha 255, flag off", false, 2, 4, 0, W, 0, 255, 0xFFFFFF, 255, 0xFFFFFF, 0xFCFCFC},
        {"alpha 0 is not painted", false, 2, 4, 0, W, 1, -1, 0xFFFFFF, 0, 0x445566, 0x445566},
        {"16-bit white over white", true, 1, 4, 0, W, 0, -1, 0xFFFF, 0, 0xFFFF, R5G6B5(30, 62, 30)},
        {"brightness 128 before the product", false, 1, 4, 0, 0x808080, 0, -1, 0xFFFFFF, 0, 0xFFFFFF,
         0x7F7F7F},
        // mode 10
        {"black over black, p 255", false, 1, 10, 255, W, 0, -1, 0, 0, 0, 0xFEFEFE},
        {"white over white, p 255", false, 1, 10, 255, W, 0, -1, 0xFFFFFF, 0, 0xFFFFFF, 0},
        {"16-bit black texel, p 255", true, 1, 10, 255, W, 0, -1, 0, 0, 0x1234, 0xFFFF},
        {"brightness 128: texel 0 gives 127", false, 1, 10, 255, 0x808080, 0, -1, 0, 0, 0, 0x7F7F7F},
        {"alpha 255 flag on, black over 0", false, 2, 10, 255, W, 1, -1, 0, 255, 0, 0xFEFEFE},
        {"alpha 255 flag off, black over 0", false, 2, 10, 255, W, 0, -1, 0, 255, 0, 0xFDFDFD},
        {"16-bit alpha 255 flag on: TableMix", true, 2, 10, 255, W, 1, -1, 0, 255, 0, 0xFFFF},
        // mode 11
        {"white texel at p 1", false, 1, 11, 1, W, 0, -1, 0xFFFFFF, 0, 0xFFFFFF, 0xFEFEFE},
        {"texel 128 over 100, p 128", false, 1, 11, 128, W, 0, -1, 0x808080, 0, 0x646464, 0x4B4B4B},
        {"16-bit finer green, white", true, 2, 11, 255, W, 0, -1, R5G6B5(0, 1, 0), 254, R5G6B5(0, 63, 0),
         R5G6B5(0, 1, 0)},
        {"16-bit green by Mix16, not white", true, 2, 11, 255, 0x00FF00, 0, -1, R5G6B5(0, 1, 0), 254,
         R5G6B5(0, 63, 0), R5G6B5(0, 0, 0)},
        {"p 0 changes nothing", false, 1, 11, 0, W, 0, -1, 0x808080, 0, 0x12646464, 0x12646464},
    };
    // Check uses EXPECT rather than ASSERT, so one failing row does not hide later ones; each
    // failure is labelled with the row's name and its drawer.
    for (const Vector& v : vectors) Check(v);
}

}  // namespace
