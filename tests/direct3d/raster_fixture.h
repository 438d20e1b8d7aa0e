// A small 32-bit frame buffer, depth buffer and textures for driving the
// rasterizer directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_raster.h"

namespace raster_test {

using namespace platform_d3d;

inline DDPIXELFORMAT Xrgb8888() { return MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF); }
inline DDPIXELFORMAT Argb8888() { return MakeRgbPixelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
inline DDPIXELFORMAT Rgb565() { return MakeRgbPixelFormat(16, 0xF800, 0x07E0, 0x001F); }

// A w x h X8R8G8B8 target with a 16-bit depth buffer, filled with fill.
struct Frame {
    int width, height;
    std::vector<uint32_t> pixels;
    std::vector<uint16_t> depth;
    RasterImage image;
    RasterDepth depthView;
    RasterState state;

    Frame(int w, int h, uint32_t fill = 0, DDPIXELFORMAT format = Xrgb8888())
        : width(w), height(h), pixels(size_t(w) * h, fill), depth(size_t(w) * h, 0xFFFF) {
        image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        image.pitch = w * 4;
        image.left = image.top = 0;
        image.right = w, image.bottom = h;
        EXPECT_TRUE(MakeRasterFormat(format, &image.format));
        depthView = RasterDepth{reinterpret_cast<uint8_t*>(depth.data()), w * 2, 0, 0, w, h};
        state.clipRight = w, state.clipBottom = h;
    }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
    uint32_t Raw(int x, int y) const { return pixels[size_t(y) * width + x]; }
    uint16_t DepthAt(int x, int y) const { return depth[size_t(y) * width + x]; }

    // Untextured drawing: the diffuse colour straight through.
    void Untextured() {
        state.stages[0].colorOp = D3DTOP_SELECTARG2;
        state.stages[0].colorArg2 = D3DTA_DIFFUSE;
        state.stages[0].alphaOp = D3DTOP_SELECTARG2;
        state.stages[0].alphaArg2 = D3DTA_DIFFUSE;
        state.stages[1].colorOp = D3DTOP_DISABLE;
    }
    // One textured stage: texture colour and alpha.
    void Textured(const RasterTexture* texture) {
        state.stages[0].colorOp = D3DTOP_SELECTARG1;
        state.stages[0].colorArg1 = D3DTA_TEXTURE;
        state.stages[0].alphaOp = D3DTOP_SELECTARG1;
        state.stages[0].alphaArg1 = D3DTA_TEXTURE;
        state.stages[0].texture = texture;
        state.stages[0].addressU = state.stages[0].addressV = D3DTADDRESS_CLAMP;
        state.stages[1].colorOp = D3DTOP_DISABLE;
    }

    // The two triangles of a quad in the engine's order: top-left, top-right,
    // bottom-left, then bottom-right, bottom-left, top-right.
    void Quad(float x0, float y0, float x1, float y1, uint32_t colour, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1, float z = 0) {
        RasterPipeline pipe(state, image, &depthView);
        RasterVertex tl = Vertex(x0, y0, colour, u0, v0, z), tr = Vertex(x1, y0, colour, u1, v0, z);
        RasterVertex bl = Vertex(x0, y1, colour, u0, v1, z), br = Vertex(x1, y1, colour, u1, v1, z);
        pipe.Triangle(tl, tr, bl, tl);
        pipe.Triangle(br, bl, tr, br);
    }

    static RasterVertex Vertex(float x, float y, uint32_t colour, float u = 0, float v = 0, float z = 0) {
        RasterVertex r;
        r.x = x, r.y = y, r.z = z;
        r.diffuse = colour;
        r.u[0] = u, r.v[0] = v;
        return r;
    }
};

// A w x h texture in a given format, raw pixel values given row by row.
struct Texture {
    std::vector<uint8_t> bytes;
    RasterTexture view;

    Texture(int w, int h, DDPIXELFORMAT format, const std::vector<uint32_t>& raw) {
        EXPECT_TRUE(MakeRasterFormat(format, &view.format));
        const int bpp = view.format.bytes;
        bytes.resize(size_t(w) * h * bpp);
        for (int i = 0; i < w * h; ++i) WriteRaw(&bytes[size_t(i) * bpp], bpp, raw[size_t(i)]);
        view.pixels = bytes.data();
        view.pitch = w * bpp;
        view.width = w;
        view.height = h;
    }
};

}  // namespace raster_test
