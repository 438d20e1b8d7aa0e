// Single-pixel results of the 3D triangle writers worked out by hand from
// the blend rules, each drawn over a whole 4 x 4 destination with a one-texel
// texture. Where the packed add and subtract would leak a carry or touch
// byte 3, the expected values are those of per-channel saturation.
#include <gtest/gtest.h>

#include "softrender/triangle3d/triangle3d_leaf.h"
#include "softrender_3d/tri3d_fixture.h"

namespace {

// One row of the worked-values table, in the order the rows of kCases give their fields; DrawOne
// turns it into a single draw and want is compared with the pixel it returns.
struct PixelCase {
    const char* name;
    bool depth16;
    bool vertex;  // vertex-colour shading
    int mode, param;
    uint32_t bright;
    uint32_t texel;
    int alpha;  // texel alpha, -1: a texture without alpha
    bool palette, trans;
    int graph;            // blend-graph opacity, -1: no blend graph
    uint32_t vertexArgb;  // vertex colour and alpha
    // Every destination pixel is filled with dst before the draw; want is the value expected at
    // pixel (1, 1), in the destination's own format (a 16-bit field pattern when depth16 is set).
    uint32_t dst, want;
};

// Draws the Cover geometry over a 4 x 4 destination with no depth image and returns pixel (1, 1);
// the texture has one texel, so whatever texture position the pixel gets, only that texel can be
// shown.
uint32_t DrawOne(const PixelCase& c) {
    auto tex = OneTexel(c.depth16, c.texel, c.alpha, c.palette);
    TestImage dst(4, 4, Format(c.depth16));
    dst.Fill(c.dst);
    // Declared outside the if so the view it lends to ctx.BlendGraph is still alive when the draw
    // runs; without a blend graph it is made but never attached.
    TestImage graph(1, 1, MEMIMG_FORMAT_MASK8);
    MemImgDrawContext ctx = Context(c.mode, c.param, c.bright);
    if (c.graph >= 0) {
        graph.Set(0, 0, uint32_t(c.graph));
        ctx.BlendGraph = &graph.view;
        // Static and constexpr so the table is built once and its address stays valid after the if
        // block closes, while ctx.BlendGraphBorder still points at it for the draw.
        static constexpr BlendGraphBorderTable kOpacityIsMask = BuildBlendGraphBorderTable(128, 255);
        ctx.BlendGraphBorder = &kOpacityIsMask;
    }
    const Cover cover(4, 4, c.vertexArgb);
    // No depth-write flag: the draw below passes no depth image.
    const unsigned flags = (c.vertex ? TRIANGLE3D_VERTEX_COLOUR : 0) | (c.trans ? TRIANGLE3D_TRANSPARENT : 0);
    DrawMemImgTriangle3D(ctx, &dst.view, nullptr, &tex->view, cover.v, flags);
    return dst.Get(1, 1);
}

// Brightness with all three 8-bit components at 255; rows below show that one component at 254
// already changes the result, for example the 16-bit blue field 31 comes out as 30.
constexpr uint32_t W = 0xFFFFFF;  // white brightness
// Vertex colour with alpha 255 and 255 in each colour byte, used where the vertex colour should
// not matter.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

// Each row reads: name, depth16, vertex, mode, param, bright, texel, alpha, palette, trans, graph,
// vertexArgb, dst, want; in 32-bit rows byte 3 of dst is often 0xAA, so a want that keeps 0xAA
// shows the writer left that byte alone.
const PixelCase kCases[] = {
    // 32 bits, brightness shading.
    {"blend p=100", false, false, 1, 100, W, 0x006400FF, -1, false, false, -1, kOpaqueWhite, 0xAA64FF00,
     0xAA649B63},
    {"add saturates red, keeps byte 3", false, false, 2, 255, W, 0x00C80000, -1, false, false, -1,
     kOpaqueWhite, 0x55640000, 0x55FF0000},
    {"subtract of a palette texel at p=0 changes nothing", false, false, 3, 0, W, 0x00FFFFFF, -1, true, false,
     -1, kOpaqueWhite, 0x40302010, 0x40302010},
    {"copy, white, palette: the whole entry", false, false, 0, 255, W, 0x7F102030, -1, true, false, -1,
     kOpaqueWhite, 0xAA000000, 0x7F102030},
    {"copy, brightness: byte 3 kept", false, false, 0, 255, 0xFFFF80, 0x7F1020FF, -1, true, false, -1,
     kOpaqueWhite, 0xAA000000, 0xAA102080},
    {"alpha 0 under the flag: multiply leaves it", false, false, 4, 255, W, 0x00FFFFFF, 0, false, true, -1,
     kOpaqueWhite, 0xAA808080, 0xAA808080},
    {"alpha 0 without the flag: multiply leaves it", false, false, 4, 255, W, 0x00FFFFFF, 0, false, false, -1,
     kOpaqueWhite, 0xAA808080, 0xAA808080},
    {"alpha 0 under the flag: inverted blend leaves it", false, false, 10, 200, W, 0x00FFFFFF, 0, false, true,
     -1, kOpaqueWhite, 0xAA808080, 0xAA808080},
    {"alpha 255 without the flag is a weight", false, false, 0, 255, W, 0x00FFFFFF, 255, false, false, -1,
     kOpaqueWhite, 0xAA000000, 0xAAFEFEFE},
    {"alpha 255 under the flag copies the texel", false, false, 0, 255, W, 0x00FFFFFF, 255, false, true, -1,
     kOpaqueWhite, 0xAA000000, 0xFFFFFFFF},
    {"one component of 254 is not white", false, false, 0, 255, 0xFFFEFF, 0x00FFFFFF, -1, false, false, -1,
     kOpaqueWhite, 0xAA000000, 0xAAFFFEFF},
    {"inverted blend inverts before brightness", false, false, 10, 255, 0x808080, 0x09FF6400, -1, false,
     false, -1, kOpaqueWhite, 0xAAFF6400, 0xAA004D7F},
    {"blend at p=255 is the copy", false, false, 1, 255, W, 0x11223344, -1, false, false, -1, kOpaqueWhite,
     0xAA000000, 0x11223344},
    {"blend graph opacity 255 with multiply", false, false, 4, 255, W, 0x0000FF80, -1, false, false, 255,
     kOpaqueWhite, 0xAAFF64C8, 0xAA006363},

    // 16 bits, brightness shading; fields are red << 11 | green << 5 | blue.
    {"16: blend p=128 from 31 to 0", true, false, 1, 128, W, 0x0000, -1, false, false, -1, kOpaqueWhite,
     0xF800, 0x8000},
    {"16: blue byte 254 turns 31 into 30", true, false, 0, 255, 0xFFFFFE, 0x001F, -1, false, false, -1,
     kOpaqueWhite, 0x0000, 0x001E},
    {"16: alpha 255 without the flag", true, false, 0, 255, W, 0x001F, 255, false, false, -1, kOpaqueWhite,
     0x0000, 0x001E},
    {"16: alpha 255 under the flag", true, false, 0, 255, W, 0x001F, 255, false, true, -1, kOpaqueWhite,
     0x0000, 0x001F},
    {"16: alpha 0 leaves it", true, false, 0, 255, W, 0x001F, 0, false, false, -1, kOpaqueWhite, 0x1234,
     0x1234},
    {"16: add keeps blue's carry to itself", true, false, 2, 255, W, 0x0001, -1, false, false, -1,
     kOpaqueWhite, 0x001F, 0x001F},
    {"16: add adds green's lowest bits", true, false, 2, 255, W, 0x0020, -1, false, false, -1, kOpaqueWhite,
     0x0020, 0x0040},
    {"16: add of white to white", true, false, 2, 255, W, 0xFFFF, -1, false, false, -1, kOpaqueWhite, 0xFFFF,
     0xFFFF},
    {"16: subtract of black changes nothing", true, false, 3, 255, W, 0x0000, -1, false, false, -1,
     kOpaqueWhite, 0x1234, 0x1234},
    {"16: black minus black stays black", true, false, 3, 255, W, 0x0000, -1, false, false, -1, kOpaqueWhite,
     0x0000, 0x0000},
    {"16: white minus white is black", true, false, 3, 255, W, 0xFFFF, -1, false, false, -1, kOpaqueWhite,
     0xFFFF, 0x0000},
    {"16: add, alpha before brightness", true, false, 2, 255, 0xFFFFC8, 0x0003, 128, false, false, -1,
     kOpaqueWhite, 0x0000, 0x0000},
    {"16: add, alpha, white", true, false, 2, 255, W, 0x0003, 128, false, false, -1, kOpaqueWhite, 0x0000,
     0x0001},
    {"16: product keeps green's extra bits when white", true, false, 11, 100, W, 0x0020, 200, false, false,
     -1, kOpaqueWhite, 0x02E0, 0x0200},
    {"16: product without them otherwise", true, false, 11, 100, 0xFFFFFE, 0x0020, 200, false, false, -1,
     kOpaqueWhite, 0x02E0, 0x01E0},
    {"16: inverted black at brightness 128", true, false, 10, 255, 0x808080, 0x0000, -1, false, false, -1,
     kOpaqueWhite, 0x1234, 0x7BEF},
    {"16: multiply by graph opacity 0 is black", true, false, 4, 255, W, 0xFFFF, -1, false, false, 0,
     kOpaqueWhite, 0xFFFF, 0x0000},
    {"16: multiply, alpha 0 under the flag leaves it", true, false, 4, 255, W, 0xFFFF, 0, false, true, -1,
     kOpaqueWhite, 0xFFFF, 0xFFFF},
    {"16: multiply", true, false, 4, 255, W, 0xFFFF, -1, false, false, -1, kOpaqueWhite, 0x8410, 0x7BEF},

    // Vertex-colour shading (the parameter and brightness are not read).
    {"vertex: colour scales the texel", false, true, 0, 0, 0x123456, 0x00FFFFFF, -1, false, false, -1,
     0x000080FF, 0xAB000000, 0xAB007FFE},
    {"vertex: 16-bit white", true, true, 0, 0, W, 0xFFFF, -1, false, false, -1, kOpaqueWhite, 0x0000, 0xF7DE},
    {"vertex: blend by vertex alpha 0", false, true, 1, 255, W, 0x00FFFFFF, -1, false, false, -1, 0x00FFFFFF,
     0xAA102030, 0xAA102030},
    {"vertex: blend by vertex alpha 255", false, true, 1, 0, W, 0x00FFFFFF, -1, false, false, -1,
     kOpaqueWhite, 0xAA000000, 0xAAFDFDFD},
    {"vertex: copy ignores the vertex alpha", false, true, 0, 255, W, 0x00FFFFFF, -1, false, false, -1,
     0x00FFFFFF, 0xAA000000, 0xAAFEFEFE},
    {"vertex: multiply, alpha 0 under the flag", false, true, 4, 255, W, 0x00FFFFFF, 0, false, true, -1,
     kOpaqueWhite, 0xAA808080, 0xAA808080},
    {"vertex: multiply, alpha 0 without the flag", false, true, 4, 255, W, 0x00FFFFFF, 0, false, false, -1,
     kOpaqueWhite, 0xAA808080, 0xAA808080},
    {"vertex: alpha 255 without the flag is a weight", false, true, 1, 255, W, 0x00FFFFFF, 255, false, false,
     -1, kOpaqueWhite, 0xAA000000, 0xAAFCFCFC},
    {"vertex: alpha 255 under the flag is opaque", false, true, 1, 255, W, 0x00FFFFFF, 255, false, true, -1,
     kOpaqueWhite, 0xAA000000, 0xAAFDFDFD},
    {"vertex: add saturates, keeps byte 3", false, true, 2, 255, W, 0x00C80000, -1, false, false, -1,
     kOpaqueWhite, 0x55640000, 0x55FF0000},
    {"vertex: inverted white moves toward black", false, true, 10, 255, W, 0x00FFFFFF, -1, false, false, -1,
     0x80FFFFFF, 0xAAC8C8C8, 0xAA646464},
    {"vertex: product over black", false, true, 11, 255, W, 0x00FFFFFF, -1, false, false, -1, kOpaqueWhite,
     0xAA000000, 0xAA000000},
    {"vertex: subtract", false, true, 3, 255, W, 0x00FFFFFF, -1, false, false, -1, 0x80FFFFFF, 0xAA808080,
     0xAA010101},
};

// Each row is drawn on fresh images, so rows cannot affect one another.
TEST(Triangle3DPixels, WorkedValues) {
    for (const PixelCase& c : kCases) {
        // The DrawOne in the message repeats the same draw on new images so the result is printed
        // in hex next to the row name; EXPECT_EQ prints want itself.
        EXPECT_EQ(DrawOne(c), c.want) << c.name << std::hex << " got " << DrawOne(c);
    }
}

// The rows fix the conversion from a vertex-colour accumulator: the value is the accumulator
// divided by 16384 (1 << 14) with the fraction dropped, 255 x 16384 + 16383 gives 255, anything
// negative gives 0, and anything from 256 x 16384 up, INT32_MAX included, gives 256.
TEST(Triangle3DPixels, VertexColoursTruncateAndStayInRange) {
    struct Case {
        int32_t accumulator;
        uint32_t want;
    } cases[] = {{-1, 0},
                 {-16384, 0},
                 {-16385, 0},
                 {16383, 0},
                 {255 * 16384 + 16383, 255},
                 {256 * 16384, 256},
                 {300 * 16384, 256},
                 {INT32_MIN, 0},
                 {INT32_MAX, 256}};
    // Triangle3DColour takes the accumulator as raw 32-bit bits, so negative rows such as
    // INT32_MIN reach it with the top bit set (0x80000000) and must still come out as 0.
    for (const Case& c : cases) EXPECT_EQ(Triangle3DColour(uint32_t(c.accumulator)), c.want) << c.accumulator;
}

// Mode 1 at p = 255 draws exactly as mode 0, whole-pixel copies included,
// for every texture kind.
TEST(Triangle3DPixels, BlendAtFullParameterIsTheCopy) {
    // A fixed seed, so every run draws the same random textures and destinations.
    std::mt19937 rng(5);
    for (int kind = 0; kind < 4; ++kind) {
        // Kind 0 is a plain texture, 1 a palette texture, 2 a texture with alpha, and 3 a texture
        // with alpha drawn under the transparency flag.
        const bool palette = kind == 1, alpha = kind >= 2, trans = kind == 3;
        TestImage tex(5, 4, MEMIMG_FORMAT_XRGB32, palette, alpha);
        tex.fillRandom(rng);
        for (int i = 0; i < 20; i += 3) tex.pixels[i] = 0;  // alpha 0 and 255 among the texels
        TestImage a(12, 10, MEMIMG_FORMAT_XRGB32), b(12, 10, MEMIMG_FORMAT_XRGB32);
        a.fillRandom(rng);
        // Both destinations start from the same random pixels, so any difference after the two
        // draws can only come from mode 1 at 255 and mode 0 drawing differently.
        b.pixels = a.pixels;
        // 1/w differs at each vertex (1, 0.5, 0.7) and u, v span the texture, so the triangle
        // reads many texels along perspective-correct paths instead of a single one.
        MemImgVertex v[3] = {Vtx(0, 0, 0.5f, 1, 0, 0), Vtx(12, 1, 0.5f, 0.5f, 1, 0),
                             Vtx(2, 10, 0.5f, 0.7f, 0, 1)};
        const unsigned flags = trans ? TRIANGLE3D_TRANSPARENT : 0;
        DrawMemImgTriangle3D(Context(0), &a.view, nullptr, &tex.view, v, flags);
        DrawMemImgTriangle3D(Context(1, 255), &b.view, nullptr, &tex.view, v, flags);
        // The whole byte images are compared, so pixels the triangle does not cover must also stay
        // equal.
        EXPECT_EQ(a.pixels, b.pixels) << kind;
    }
}

}  // namespace
