#include "font/text_draw.h"

#include <algorithm>

#include "font/font_handle.h"
#include "font/font_render.h"
#include "font/glyph_cache.h"
#include "graphics/d3d/d3d_device.h"
#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw2d_target.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/shell_link.h"
#include "image/color_format.h"
#include "softrender/draw/memimg_draw.h"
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

// The working colours in the format of a software image of the screen's
// depth: with DirectDraw on a screen whose format the renderer does not draw
// in, the screen's pixel values mean something else there.
TextWorkingColours InSoftwareFormat(TextWorkingColours colours, const MEMIMG* image) {
    if (IsSoftware2DDrawing() || GetScreenColorBits() == 8) return colours;
    const ColorFormat* to = GetMemImgColorFormat(image->Base->ImageFormat, 0, 0);
    const ColorFormat* from = GetScreenColorFormat();
    const std::uint32_t keep = to->RedMask | to->GreenMask | to->BlueMask;
    colours.Text = ConvertColorValue(to, from, colours.Text) & keep;
    colours.Edge = ConvertColorValue(to, from, colours.Edge) & keep;
    return colours;
}

// Composes the text in the font's cache screen, then blends that onto the
// target through the 2D path in the current blend mode (with the blend
// graph), so the mode applies to the whole text once.
int DrawThroughCacheScreen(FontHandleData* font, int fontHandle, int x, int y, const char* text,
                           const TextWorkingColours& screenColours, int vertical, const int size[2]) {
    if (PrepareFontCacheScreen(fontHandle) != 0) return -1;
    MEMIMG* cache = FontCacheScreenImage(font);
    if (cache == nullptr) return -1;
    DrawState& state = GetDrawState();
    const RECT area = {0, 0, std::min(size[0], cache->Width), std::min(size[1], cache->Height)};
    if (AreaEmpty(area)) return 0;

    const TextWorkingColours colours = InSoftwareFormat(screenColours, cache);
    MemImgBase* base = cache->Base;
    if (!base->UseAlpha) {
        // A key colour that no pixel of the text has.
        const std::uint32_t mask = MemImgBytesPerPixel(base) == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        std::uint32_t key = base->TransColor & mask;
        while (key == (colours.Text & mask) || key == (colours.Edge & mask)) key = (key + 1) & mask;
        base->TransColor = key;
    }
    FillRaw(cache, area, base->UseAlpha ? 0 : base->TransColor);
    if (RenderFontStringInColours(1, 0, 0, 0, 1.0, 1.0, text, colours, cache, &area, 1, fontHandle, -1,
                                  vertical, nullptr) < 0)
        return -1;

    const RECT keptArea = state.DrawArea;
    const FloatRect keptAreaF = state.DrawAreaF;
    const std::uint32_t keptBright = state.DrawBright;
    RECT place = RectFrom64(x, y, int64_t{x} + area.right, int64_t{y} + area.bottom);
    ClipRectToRect(&place, &keptArea);
    if (AreaEmpty(place)) return 0;
    // The text carries the brightness already; only the text's place is
    // drawn. The fields are written directly and put back on every path, so
    // nothing else of the state is recomputed for the narrowed area.
    state.DrawBright = 0xFFFFFF;
    state.DrawArea = place;
    state.DrawAreaF = FloatRect{static_cast<float>(place.left), static_cast<float>(place.top),
                                static_cast<float>(place.right), static_cast<float>(place.bottom)};
    const int result = G_2D_BlitGraph(x, y, font->CacheScreen, 1);
    state.DrawArea = keptArea;
    state.DrawAreaF = keptAreaF;
    state.DrawBright = keptBright;
    return result;
}

}  // namespace

int G_D3D_DrawText(int x, int y, const char* text, unsigned colour, int fontHandle, unsigned edgeColour,
                   int vertical) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr || !font->TextureCache)
        return G_2D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
    if (D3D.TargetNotDrawable) return -1;
    if (PrepareFontCacheScreen(fontHandle) != 0) return -1;
    const RECT area = GetDrawState().DrawArea;
    RenderFontString(1, x, y, 0, 1.0, 1.0, text, colour, nullptr, &area, 1, fontHandle, edgeColour, -1,
                     vertical, nullptr);
    return 0;
}

int G_2D_DrawText(int x, int y, const char* text, unsigned colour, int fontHandle, unsigned edgeColour,
                  int vertical) {
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    if (font->TextureCache) return G_D3D_DrawText(x, y, text, colour, fontHandle, edgeColour, vertical);
    // The colours in the screen's format, made once for the measure and the
    // draw. The draw converts them with the pixels when the lock goes through
    // a work copy of another format.
    TextWorkingColours colours = MakeTextWorkingColours(colour, edgeColour);
    int size[2] = {0, 0};
    if (RenderFontStringInColours(FONT_RENDER_MEASURE, x, y, 0, 1.0, 1.0, text, colours, nullptr, nullptr, 1,
                                  fontHandle, -1, vertical, size) < 0)
        return -1;
    const DrawState& state = GetDrawState();
    const bool antialiased = (font->Type & FONT_TYPE_ANTIALIAS) != 0;
    const bool plainAlpha = state.BlendMode == MORVEL_BLEND_ALPHA && state.BlendParam == 255 && !antialiased;
    if (GetScreenColorBits() != 8 && (state.BlendMode != MORVEL_BLEND_NONE || antialiased) && !plainAlpha)
        return DrawThroughCacheScreen(font, fontHandle, x, y, text, colours, vertical, size);
    // Straight into the target: the software screen, or the DirectDraw
    // target locked over the text's rectangle.
    Draw2DRequest request;
    request.lockRect = RectFrom64(x, y, int64_t{x} + size[0], int64_t{y} + size[1]);
    // Text wholly outside the draw area has nothing to draw; that is no
    // failure to lock.
    RECT inside = request.lockRect;
    ClipRectToRect(&inside, &GetDrawState().DrawArea);
    if (AreaEmpty(inside)) return 0;
    request.rawWrite = true;
    request.colours[0] = &colours.Text;
    request.colours[1] = &colours.Edge;
    Opened2DDraw opened;
    if (Open2DDraw(request, &opened) != 0) return -1;
    const RECT area = opened.context.DrawArea;
    const int rendered = RenderFontStringInColours(1, x, y, 0, 1.0, 1.0, text, colours, opened.dest, &area, 1,
                                                   fontHandle, -1, vertical, nullptr);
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
