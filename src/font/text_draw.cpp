#include "font/text_draw.h"

#include <algorithm>

#include "font/font_handle.h"
#include "font/font_render.h"
#include "font/glyph_cache.h"
#include "graphics/draw_state.h"
#include "graphics/memimg_context.h"
#include "graphics/screen.h"
#include "softrender/memimg_draw.h"
#include "system/services/log.h"

namespace {

MEMIMG* g_TextTarget = nullptr;

bool AreaEmpty(const RECT& area) { return area.left >= area.right || area.top >= area.bottom; }

// Fills a rectangle of the image with a raw pixel value, without blending.
void FillRaw(MEMIMG* image, const RECT& r, std::uint32_t value) {
    const int bytes = MemImgBytesPerPixel(image->Base);
    for (int y = r.top; y < r.bottom; ++y) {
        std::uint8_t* p = image->Pixels + static_cast<std::ptrdiff_t>(y) * image->Base->Pitch +
                          static_cast<std::ptrdiff_t>(r.left) * bytes;
        for (int x = r.left; x < r.right; ++x, p += bytes)
            for (int b = 0; b < bytes; ++b) p[b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

// Composes the text in the font's cache screen, then blends that onto the
// target in the current blend mode, so the mode applies to the whole text.
int DrawThroughCacheScreen(FontHandleData* font, int fontHandle, int x, int y, const char* text,
                           unsigned colour, unsigned edgeColour, int vertical, const int size[2],
                           MEMIMG* target) {
    if (PrepareFontCacheScreen(fontHandle) != 0) return -1;
    MEMIMG* cache = &font->CacheScreen;
    const DrawState& state = GetDrawState();
    const RECT keptArea = state.DrawArea;
    const std::uint32_t keptBright = state.DrawBright;
    const RECT area = {0, 0, std::min(size[0], cache->Width), std::min(size[1], cache->Height)};
    if (AreaEmpty(area)) return 0;

    MemImgBase* base = cache->Base;
    if (!base->UseAlpha) {
        // A key colour that no pixel of the text has.
        const int bits = GetScreenColorBits();
        const std::uint32_t mask = MemImgBytesPerPixel(base) == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        const std::uint32_t text1 = TextWorkingColour(colour, keptBright, bits) & mask;
        const std::uint32_t edge1 = TextWorkingColour(edgeColour, keptBright, bits) & mask;
        std::uint32_t key = base->TransColor & mask;
        while (key == text1 || key == edge1) key = (key + 1) & mask;
        base->TransColor = key;
    }
    FillRaw(cache, area, base->UseAlpha ? 0 : base->TransColor);
    if (RenderFontString(1, 0, 0, 0, 1.0, 1.0, text, colour, cache, &area, 1, fontHandle, edgeColour, -1,
                         vertical, nullptr) < 0)
        return -1;

    const RECT place = {
        std::max<LONG>(x, keptArea.left), std::max<LONG>(y, keptArea.top),
        static_cast<LONG>(std::min<long long>(static_cast<long long>(x) + area.right, keptArea.right)),
        static_cast<LONG>(std::min<long long>(static_cast<long long>(y) + area.bottom, keptArea.bottom))};
    if (!AreaEmpty(place)) {
        // The text already carries the brightness; the blend mode applies as set.
        MemImgDrawContext context = MakeMemImgDrawContext();
        context.DrawArea = place;
        context.DrawBright = 0xFFFFFF;
        MEMIMG piece{};
        DeriveMemImg(&piece, cache, 0, 0, area.right, area.bottom);
        if (IsMemImgValid(&piece)) {
            BlitMemImgAt(context, target, &piece, x, y, 1);
            ReleaseMemImg(&piece);
        }
    }
    return 0;
}

}  // namespace

MEMIMG* GetTextTargetImage() { return g_TextTarget; }
void SetTextTargetImage(MEMIMG* image) { g_TextTarget = image; }

int G_D3D_DrawText(int x, int y, const char* text, unsigned colour, int fontHandle, unsigned edgeColour,
                   int vertical) {
    // Without a Direct3D device no font has a texture cache.
    return G_2D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
}

int G_2D_DrawText(int x, int y, const char* text, unsigned colour, int fontHandle, unsigned edgeColour,
                  int vertical) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    int size[2] = {0, 0};
    if (RenderFontString(0, x, y, 0, 1.0, 1.0, text, colour, nullptr, nullptr, 1, fontHandle, edgeColour, -1,
                         vertical, size) < 0)
        return -1;
    MEMIMG* target = GetTextTargetImage();
    if (target == nullptr || !IsMemImgValid(target)) return -1;
    const DrawState& state = GetDrawState();
    const bool antialiased = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const bool plainAlpha = state.BlendMode == 1 && state.BlendParam == 255 && !antialiased;
    if (GetScreenColorBits() != 8 && (state.BlendMode != 0 || antialiased) && !plainAlpha)
        return DrawThroughCacheScreen(font, fontHandle, x, y, text, colour, edgeColour, vertical, size,
                                      target);
    const RECT area = state.DrawArea;
    return RenderFontString(1, x, y, 0, 1.0, 1.0, text, colour, target, &area, 1, fontHandle, edgeColour, -1,
                            vertical, nullptr) < 0
               ? -1
               : 0;
}

int DrawTextWithFontHandle(int x, int y, const char* text, unsigned colour, int fontHandle,
                           unsigned edgeColour, int vertical) {
    if (text == nullptr || text[0] == '\0' || AreaEmpty(GetDrawState().DrawArea)) return 0;
    const FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return WriteLog("フォントハンドル値が異常です\n");
    if (font->TextureCache) return G_D3D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
    return G_2D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
}

int DrawTextWithStandardFont(int x, int y, const char* text, unsigned colour, unsigned edgeColour) {
    RefreshStandardFont();
    return DrawTextWithFontHandle(x, y, text, colour, FontSystem.Standard.Handle, edgeColour, 0);
}
