// Arbitrary bytes as Shift-JIS text through measuring and drawing with the
// software glyph cache: every font type, both orientations, positions around
// and beyond the image's edges, and a cache small enough to evict.
#include <cstddef>
#include <cstdint>
#include <string>

#include "font/font.h"
#include "font/font_render.h"
#include "font/software_screen.h"
#include "graphics/screen/screen.h"
#include "softrender/test_images.h"

namespace {

// Built once by the static in the fuzz entry: the 640 x 480 32-bit software screen is set before
// the font system starts, then six handles are made.
struct Fonts {
    int handles[6];
    Fonts() {
        UseSoftwareScreenMode(640, 480, 32);
        StartupFontSystem();
        handles[0] = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
        handles[1] = CreateFontToHandle(nullptr, 16, 6, 1, -1, 2, 0, -1, -1);
        handles[2] = CreateFontToHandle(nullptr, 16, 4, 2, -1, -1, 1, -1, -1);
        handles[3] = CreateFontToHandle(nullptr, 24, 4, 3, -1, 5, 0, -1, -1);
        handles[4] = CreateFontToHandle(nullptr, 12, 4, 0, 2, -1, 0, -1, -1);  // Korean lead bytes
        // Only handles[5] is created while the cache count is 20, which gives it the small cache
        // that evicts.
        FontSystem.Standard.CacheCharCount = 20;
        handles[5] = CreateFontToHandle(nullptr, 20, 4, 1, -1, 1, 0, -1, -1);
        FontSystem.Standard.CacheCharCount = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fonts fonts;
    static TestImage image32(64, 48, MEMIMG_FORMAT_XRGB32);
    if (size < 4) return 0;
    // data[0] serves three ways: its value mod 6 picks the font, bit 0x80 the orientation, bit
    // 0x40 the second draw's flag.
    const int font = fonts.handles[data[0] % 6];
    const bool vertical = data[0] & 0x80;
    // x spans -256 to 254 and y -128 to 127, well past the 64 x 48 image.
    const int x = static_cast<std::int8_t>(data[1]) * 2, y = static_cast<std::int8_t>(data[2]);
    // When bit 0x40 of data[3] is set, its low six bits give a length of 0 to 63 (0x45 gives 5);
    // otherwise -1.
    const int length = data[3] & 0x40 ? static_cast<int>(data[3] & 0x3F) : -1;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    int measured[2] = {0, 0};
    RenderFontString(0, x, y, 0, 1.0, 1.0, text.c_str(), 0xFFFFFF, nullptr, nullptr, 1, font, 0xFF, length,
                     vertical, measured);
    // Clip left and top each run 0 to 7 from data[3]'s low six bits; 0x1D gives 5 and 3.
    const RECT clip = {data[3] & 7, data[3] >> 3 & 7, 60, 44};
    RenderFontString(1, x, y, 0, 1.0, 1.0, text.c_str(), 0xFFFFFF, &image32.view, &clip,
                     data[0] & 0x40 ? 1 : 0, font, 0xFF, length, vertical, nullptr);
    return 0;
}
