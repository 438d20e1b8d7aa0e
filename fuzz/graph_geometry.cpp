// Caller-given geometry of graphs: a picture cut into a grid of graphs
// (counts and piece sizes), graphs derived from those and from each other
// (rectangles anywhere, negative included), pictures transferred into
// rectangles of them, fills and deletions in any order. Every call must
// answer without reaching outside a picture or a surface, and every graph
// made must be gone after its deletion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen_state.h"
#include "image/color_format.h"

namespace {

// Software rendering on a 32-bit screen: every graph is a software image.
struct SoftwareScreen {
    SoftwareScreen() {
        Screen.GdiOutputMode = 1;
        Screen.SoftwareDrawMode = 1;
        Screen.ScreenColorBits = 32;
        Screen.SurfaceColorBits = 32;
    }
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    int Byte() { return at < size ? data[at++] : 0; }
    // Mostly small values around a picture's size, some negative ones, and
    // after the byte 0xFF a 16-bit one.
    int Value() {
        const int b = Byte();
        if (b == 0xFF) return static_cast<std::int16_t>(Byte() | Byte() << 8);
        return b >= 0xE0 ? b - 0x100 : b % 64;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SoftwareScreen screen;
    Reader in{data, size};
    const int width = in.Byte() % 48 + 16, height = in.Byte() % 48 + 16;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFF336699u);
    GraphImage image{};
    BuildRgb32ColorFormat(&image.Format);
    image.Width = width, image.Height = height, image.Pitch = width * 4, image.Pixels = pixels.data();

    std::vector<int> graphs(1 << 16, -1);
    const int total = in.Value(), across = in.Value(), down = in.Value();
    const int pieceWidth = in.Value(), pieceHeight = in.Value();
    int made = 0;
    if (CreateDivGraphFromGraphImage(&image, nullptr, total, across, down, pieceWidth, pieceHeight,
                                     graphs.data(), 0) == 0)
        made = total;
    if (made == 0) graphs[made++] = CreateGraphFromGraphImagePair(&image, nullptr, 0);

    while (in.at < in.size && made < (1 << 16)) {
        const int op = in.Byte() % 4, which = graphs[in.Byte() % made];
        const int x = in.Value(), y = in.Value(), w = in.Value(), h = in.Value();
        if (op == 0) {
            const int derived = DeriveSubGraph(x, y, w, h, which);
            if (derived >= 0) graphs[made++] = derived;
        } else if (op == 1) {
            const RECT source = {x, y, x + w, y + h};
            RecreateGraphFromGraphImageRect(nullptr, &image, nullptr, &source, in.Value(), in.Value(), which);
        } else if (op == 2) {
            RecreateGraphFromGraphImage(nullptr, &image, nullptr, x, y, which);
            FillGraphWithColor(which, x & 255, y & 255, w & 255, h & 255);
        } else {
            DeleteGraphHandle(which, 0);
        }
    }
    for (int i = 0; i < made; ++i) DeleteGraphHandle(graphs[i], 0);
    if (GraphTable.Count != 0 || Surface2Ds.Count != 0 || SurfaceDatas.Count != 0) std::abort();
    return 0;
}
