#include "font/text_draw.h"

#include <algorithm>

#include "font/font_handle.h"
#include "font/font_render.h"
#include "font/glyph_cache.h"
#include "graphics/d3d_graph_draw.h"
#include "graphics/draw2d.h"
#include "graphics/draw2d_target.h"
#include "graphics/draw_front.h"
#include "graphics/draw_rect.h"
#include "graphics/draw_state.h"
#include "graphics/screen.h"
#include "graphics/shell_link.h"
#include "softrender/memimg_draw.h"
#include "system/services/log.h"

namespace {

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
// target in the current blend mode through the 2D path, so the mode applies
// to the whole text.
int DrawThroughCacheScreen(FontHandleData* font, int fontHandle, int x, int y, const char* text,
                           unsigned colour, unsigned edgeColour, int vertical, const int size[2]) {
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

    RECT place = RectFrom64(x, y, int64_t{x} + area.right, int64_t{y} + area.bottom);
    ClipRectToRect(&place, &keptArea);
    if (AreaEmpty(place)) return 0;
    MEMIMG piece{};
    DeriveMemImg(&piece, cache, 0, 0, area.right, area.bottom);
    if (!IsMemImgValid(&piece)) return -1;
    Draw2DRequest request;
    request.sourceImage = &piece;
    request.sourceRect = RECT{0, 0, area.right, area.bottom};
    request.lockRect = place;
    request.useBlendGraph = true;
    Opened2DDraw opened;
    const int result = Open2DDraw(request, &opened);
    if (result == 0) {
        // The text already carries the brightness; the blend mode applies as set.
        opened.context.DrawBright = 0xFFFFFF;
        ClipRectToRect(&opened.context.DrawArea, &place);
        BlitMemImgAt(opened.context, opened.dest, opened.source, x, y, 1);
        Close2DDraw(&opened);
    }
    ReleaseMemImg(&piece);
    return result;
}

}  // namespace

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
    const DrawState& state = GetDrawState();
    const bool antialiased = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const bool plainAlpha = state.BlendMode == 1 && state.BlendParam == 255 && !antialiased;
    if (GetScreenColorBits() != 8 && (state.BlendMode != 0 || antialiased) && !plainAlpha)
        return DrawThroughCacheScreen(font, fontHandle, x, y, text, colour, edgeColour, vertical, size);
    // Straight into the target: the software screen, or the DirectDraw
    // target locked over the text's rectangle, with the colours in the
    // format of what is locked.
    Draw2DRequest request;
    request.lockRect = RectFrom64(x, y, int64_t{x} + size[0], int64_t{y} + size[1]);
    request.rawWrite = true;
    request.colours[0] = &colour;
    request.colours[1] = &edgeColour;
    Opened2DDraw opened;
    if (Open2DDraw(request, &opened) != 0) return -1;
    const RECT area = opened.context.DrawArea;
    const int rendered = RenderFontString(1, x, y, 0, 1.0, 1.0, text, colour, opened.dest, &area, 1,
                                          fontHandle, edgeColour, -1, vertical, nullptr);
    Close2DDraw(&opened);
    return rendered < 0 ? -1 : 0;
}

namespace {

// Where text drawn at (x, y) can land: to the draw area's edge along the
// line, a font size and three pixels across it.
RECT TextAffectedRect(int x, int y, int fontSize, int vertical) {
    const RECT area = GetDrawState().DrawArea;
    const int64_t across = int64_t{fontSize} + 3;
    return vertical ? RectFrom64(x, y, x + across, area.bottom) : RectFrom64(x, y, area.right, y + across);
}

}  // namespace

int DrawTextWithFontHandle(int x, int y, const char* text, unsigned colour, int fontHandle,
                           unsigned edgeColour, int vertical) {
    if (text == nullptr || text[0] == '\0' || GetDrawState().AreaEmpty) return 0;
    const FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return WriteLog("フォントハンドル値が異常です\n");
    const bool textureCache = font->TextureCache != 0;
    ShellLink().WaitWhileInactive();
    const bool boxPasses = textureCache && GetDrawState().BlendMode == MORVEL_BLEND_SUB;
    const bool frontScreen = IsFrontScreenSoftwareDrawing();
    const RECT affected = TextAffectedRect(x, y, font->Size, vertical);
    if ((boxPasses || frontScreen) && x >= GetDrawState().DrawArea.right) return 0;
    if (frontScreen) CaptureFrontBufferToSoftScreen();
    int result;
    if (textureCache) {
        if (boxPasses) BeginBlendMode3BoxPass(affected);
        result = G_D3D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
        if (boxPasses) EndBlendMode3BoxPass(affected);
    } else {
        result = G_2D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
    }
    if (frontScreen) PresentScreenRect(&affected);
    return result;
}

int DrawTextWithStandardFont(int x, int y, const char* text, unsigned colour, unsigned edgeColour) {
    RefreshStandardFont();
    return DrawTextWithFontHandle(x, y, text, colour, FontSystem.Standard.Handle, edgeColour, 0);
}
