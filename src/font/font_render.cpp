/*
 * Lays out a string in a font and either measures it or draws it. On a software cache, each cached
 * glyph is copied into a memory image through a writer chosen for the image format and font type.
 * On a texture cache, glyphs are drawn as rectangles of the cache graphs through the graph draws.
 * RenderFontString turns the colours into working colours under the draw brightness and calls
 * RenderFontStringInColours. That function feeds the text in batches through CacheGlyphBatch into
 * g_RenderList, moves a pen by each advance plus the extra spacing, and restores the blend graph
 * and brightness it changed. A horizontal, unscaled texture draw collects its rectangles in
 * g_GlyphRects and draws them after each batch, or earlier when a new character must be cached.
 */
#include "font/font_render.h"

#include <algorithm>
#include <cstring>

#include "font/glyph_cache.h"
#include "font/glyph_writers.h"
#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/screen/screen.h"
#include "system/services/log.h"
#include "system/services/math.h"

namespace {

// One list shared by every call; CacheGlyphBatch fills it once per batch.
FontCharRecord g_RenderList[FONT_CHAR_LIST_MAX];

// A palette is checked first, then XRGB32; anything else is taken as 16-bit, with or without
// alpha.
GlyphTarget TargetKind(const MEMIMG* image) {
    const MemImgBase* base = image->Base;
    if (base->UsePalette) return GlyphTarget::Depth8;
    if (base->ImageFormat == MEMIMG_FORMAT_XRGB32) return GlyphTarget::Depth32;
    return base->UseAlpha ? GlyphTarget::Depth16Alpha : GlyphTarget::Depth16;
}

// Only palette, XRGB32 and RGB565 images take software text; on any other target the text is only
// laid out.
bool IsTextTarget(const MEMIMG* image) {
    if (image == nullptr || !IsMemImgValid(image) || image->Base == nullptr) return false;
    const MemImgBase* base = image->Base;
    return base->UsePalette || base->ImageFormat == MEMIMG_FORMAT_XRGB32 ||
           base->ImageFormat == MEMIMG_FORMAT_RGB565;
}

struct DrawJob {
    FontHandleData* font;
    MEMIMG* target;
    RECT bounds;  // the clip rectangle within the image
    glyph_writers::Writer writer;
    std::uint32_t text, edge;
    int x, y;
    bool vertical;
    int bytesPerPixel;
};

// Writes one cached character at the pen position, clipped to the bounds;
// nothing outside the clipped box is read from the cache.
void DrawCachedGlyph(const DrawJob& job, const GlyphCacheEntry& e, long long pen) {
    const FontHandleData* font = job.font;
    const int bw = e.BoxWidth, bh = e.BoxHeight;
    // In 64 bits: a pen far along a long line must not overflow.
    struct {
        long long left, top, right, bottom;
    } box;
    if (job.vertical) {
        // Vertically the box is turned: its width runs along y and its height along x. For x 100,
        // line height 18, offset 2 and box height 14, it spans x 102 to 116.
        box.left = static_cast<long long>(job.x) + font->LineHeight - e.OriginYOffset - bh;
        box.top = static_cast<long long>(job.y) + pen + e.OriginX;
        box.right = box.left + bh;
        box.bottom = box.top + bw;
    } else {
        box.left = static_cast<long long>(job.x) + pen + e.OriginX;
        box.top = static_cast<long long>(job.y) + e.OriginYOffset;
        box.right = box.left + bw;
        box.bottom = box.top + bh;
    }
    const RECT& b = job.bounds;
    // A box entirely outside the bounds draws nothing.
    if (box.left >= b.right || box.top >= b.bottom || box.right <= b.left || box.bottom <= b.top) return;
    // The box now overlaps the bounds, so every value below fits an int.
    const RECT cut = {static_cast<LONG>(std::max<long long>(box.left, b.left)),
                      static_cast<LONG>(std::max<long long>(box.top, b.top)),
                      static_cast<LONG>(std::min<long long>(box.right, b.right)),
                      static_cast<LONG>(std::min<long long>(box.bottom, b.bottom))};
    if (cut.left >= cut.right || cut.top >= cut.bottom) return;
    GlyphSpan span;
    // Cells are stacked down a cache one cell wide, so a cell starts at the row CellTop gives.
    span.cell = font->SoftCache + static_cast<std::ptrdiff_t>(CellTop(font, e.Cell)) * font->SoftCachePitch;
    span.cachePitch = font->SoftCachePitch;
    span.boxHeight = bh;
    span.destPitch = job.target->Base->Pitch;
    // Target positions relative to the cut's corner, so no position
    // outside the image is formed.
    span.dest = job.target->Pixels + static_cast<std::ptrdiff_t>(cut.top) * span.destPitch +
                static_cast<std::ptrdiff_t>(cut.left) * job.bytesPerPixel;
    if (job.vertical) {
        span.bx0 = static_cast<int>(cut.top - box.top);
        span.bx1 = static_cast<int>(cut.bottom - box.top);
        // The box's rows map to the x axis counted from the right. With box.left 102, a box height
        // of 14 and the cut ending at 110, rows 6 to 14 are drawn; rows 0 to 5 would fall right of
        // 110.
        span.by0 = static_cast<int>(bh - (cut.right - box.left));
        span.by1 = static_cast<int>(bh - (cut.left - box.left));
    } else {
        span.bx0 = static_cast<int>(cut.left - box.left);
        span.bx1 = static_cast<int>(cut.right - box.left);
        span.by0 = static_cast<int>(cut.top - box.top);
        span.by1 = static_cast<int>(cut.bottom - box.top);
    }
    // The box's corner relative to the cut: 0 or negative where the box was clipped.
    span.x0 = static_cast<int>(box.left - cut.left);
    span.y0 = static_cast<int>(box.top - cut.top);
    job.writer(span, job.text, job.edge);
}

int Trunc(double v) { return DoubleToInt(v); }

// A texture cache's characters are rectangles of its graphs drawn through
// the graph draws, so blend modes, filtering and scaling are theirs.
struct TextureJob {
    const FontHandleData* font;
    int x, y;
    bool vertical, scaled;
    double xScale, yScale;
    std::uint32_t textBright, edgeBright;
    // The draw area when the call began; it clips every turned draw and is put back after each
    // one.
    RECT keptArea;
    // A horizontal unscaled line collects its characters' rectangles and
    // draws them together (graphs null otherwise).
    const GraphRecord* glyphGraph;
    const GraphRecord* edgeGraph;
};

// The rectangles of the characters collected so far: a character list's
// worth, each with its edge.
D3DGraphRect g_GlyphRects[2 * FONT_CHAR_LIST_MAX];
// Reset on every flush. At most two rectangles are collected per listed character, and a flush
// follows each batch.
int g_GlyphRectCount = 0;

void DrawCollectedGlyphs() {
    if (g_GlyphRectCount > 0) G_D3D_DrawGraphRects(g_GlyphRects, g_GlyphRectCount, 1);
    g_GlyphRectCount = 0;
}

void CollectGlyph(const TextureJob& job, const GlyphCacheEntry& e, double pen, const GraphRecord* graph,
                  std::uint32_t bright) {
    const FontHandleData* font = job.font;
    // Placed at the truncated pen plus the glyph origin, with the source taken from the glyph's
    // cell.
    g_GlyphRects[g_GlyphRectCount++] = D3DGraphRect{graph,
                                                    job.x + Trunc(pen) + e.OriginX,
                                                    job.y + e.OriginYOffset,
                                                    CellLeft(font, e.Cell),
                                                    CellTop(font, e.Cell),
                                                    e.BoxWidth,
                                                    e.BoxHeight,
                                                    bright};
}

// Draws the rectangle at (sourceX, sourceY, width, height) of the graph
// turned a quarter clockwise with its top-left corner at the top-right
// corner (right, top) of the box: the box's top row becomes its rightmost
// column.
void DrawTurnedGraph(int graph, int graphWidth, int graphHeight, int sourceX, int sourceY, int right,
                     int top) {
    // The whole graph placed so that the rectangle lands on the box; the
    // narrowed draw area cuts the rest. Corners clockwise from the graph's
    // top-left, half a pixel up and left like every device draw.
    const float rx = static_cast<float>(right + sourceY) - 0.5f;
    // For right 116, top 50 and a cell at source (0, 48): rx = 163.5 and ty = 49.5, so graph row
    // 48 lands at x 115.5, the box's right edge.
    const float ty = static_cast<float>(top - sourceX) - 0.5f;
    const float w = static_cast<float>(graphWidth), h = static_cast<float>(graphHeight);
    // The graph's corners map clockwise: top-left to (rx, ty), top-right to (rx, ty + w),
    // bottom-right to (rx - h, ty + w), bottom-left to (rx - h, ty).
    DrawGraphOnQuad(rx, ty, rx, ty + w, rx - h, ty + w, rx - h, ty, graph, 1);
}

// The draw area becomes the given box cut to the kept area; the caller restores the area
// afterwards.
void NarrowDrawArea(const TextureJob& job, long long left, long long top, long long right, long long bottom) {
    const RECT& k = job.keptArea;
    SetDrawAreaRect(static_cast<int>(std::max<long long>(left, k.left)),
                    static_cast<int>(std::max<long long>(top, k.top)),
                    static_cast<int>(std::min<long long>(right, k.right)),
                    static_cast<int>(std::min<long long>(bottom, k.bottom)));
}

void DrawGlyphGraph(const TextureJob& job, const GlyphCacheEntry& e, double pen, int graph, int graphWidth) {
    const FontHandleData* font = job.font;
    const int cl = CellLeft(font, e.Cell), ct = CellTop(font, e.Cell);
    const int bw = e.BoxWidth, bh = e.BoxHeight;
    if (!job.vertical) {
        if (!job.scaled) {
            DrawGraphSubRect(job.x + Trunc(pen) + e.OriginX, job.y + e.OriginYOffset, cl, ct, bw, bh, graph,
                             1, 0);
            return;
        }
        // The pen already carries the scale, so only the origin and the box size are scaled here.
        const int x1 = job.x + Trunc(job.xScale * e.OriginX + pen);
        const int y1 = job.y + Trunc(job.yScale * e.OriginYOffset);
        DrawGraphSubRectStretched(x1, y1, x1 + Trunc(job.xScale * bw), y1 + Trunc(job.yScale * bh), cl, ct,
                                  bw, bh, graph, 1);
        return;
    }
    if (!job.scaled) {
        // The right edge of the turned box. A box outside the kept area draws nothing, and the
        // area is widened by one pixel on each side in x.
        const long long right = static_cast<long long>(job.x) + font->LineHeight - e.OriginYOffset;
        const long long top = static_cast<long long>(job.y) + Trunc(pen) + e.OriginX;
        if (right - bh >= job.keptArea.right || right <= job.keptArea.left || top >= job.keptArea.bottom ||
            top + bw <= job.keptArea.top)
            return;
        NarrowDrawArea(job, right - bh - 1, top, right + 1, top + bw);
        DrawTurnedGraph(graph, graphWidth, font->CacheHeight, cl, ct, static_cast<int>(right),
                        static_cast<int>(top));
        return;
    }
    // Scaled vertical glyphs draw a sub-graph of the cell on a turned quad, and that sub-graph is
    // deleted afterwards.
    const int right = job.x + Trunc(job.xScale * (font->LineHeight - e.OriginYOffset));
    const int top = job.y + Trunc(job.yScale * e.OriginX + pen);
    const int left = right + Trunc(job.xScale * -bh);
    const int bottom = top + Trunc(job.yScale * bw);
    if (left >= job.keptArea.right || right <= job.keptArea.left || top >= job.keptArea.bottom ||
        bottom <= job.keptArea.top)
        return;
    NarrowDrawArea(job, static_cast<long long>(right) - Trunc(job.xScale * bh) - 1, top,
                   static_cast<long long>(right) + 1, bottom);
    const int cellGraph = DeriveSubGraph(cl, ct, bw, bh, graph);
    if (cellGraph < 0) return;
    const float r = static_cast<float>(right) - 0.5f, t = static_cast<float>(top) - 0.5f;
    const float l = static_cast<float>(left) - 0.5f, b = static_cast<float>(bottom) - 0.5f;
    DrawGraphOnQuad(r, t, r, b, l, b, l, t, cellGraph, 1);
    DeleteGraphHandle(cellGraph, 0);
}

void DrawCachedGlyphFromTexture(const TextureJob& job, const GlyphCacheEntry& e, double pen) {
    const FontHandleData* font = job.font;
    const bool edged = (font->Type & FONT_TYPE_EDGE) != 0;
    if (job.glyphGraph) {
        // The edge is drawn before the text so the text lies over it.
        if (edged && job.edgeGraph) CollectGlyph(job, e, pen, job.edgeGraph, job.edgeBright);
        CollectGlyph(job, e, pen, job.glyphGraph, job.textBright);
        return;
    }
    if (edged && font->EdgeCacheGraph >= 0) {
        SetDrawBrightnessPacked(job.edgeBright);
        DrawGlyphGraph(job, e, pen, font->EdgeCacheGraph, font->CacheWidth);
    }
    SetDrawBrightnessPacked(job.textBright);
    // For an edged font the glyph graph is passed as twice the cache width.
    DrawGlyphGraph(job, e, pen, font->GlyphCacheGraph, edged ? font->CacheWidth * 2 : font->CacheWidth);
    // Turned draws narrowed the draw area, so the kept area is put back.
    if (job.vertical) {
        const RECT& k = job.keptArea;
        SetDrawAreaRect(k.left, k.top, k.right, k.bottom);
    }
}

// Spaces, ideographic spaces and empty boxes draw nothing but still advance the pen.
bool IsBlank(const FontCharRecord& c, const GlyphCacheEntry& e) {
    const int code = FontCharCode(c);
    return c.Bytes[0] == FONT_SPACE_CODE || code == FONT_IDEOGRAPHIC_SPACE_CODE ||
           (e.BoxWidth == 0 && e.BoxHeight == 0);
}

}  // namespace

namespace {

// Scales each channel by the brightness channel out of 255 and sets alpha to full: red 200 under
// 128 gives 100.
std::uint32_t ScaledChannels(std::uint32_t value, std::uint32_t bright) {
    int r = 0, g = 0, b = 0;
    RGBFromColorValue(value, &r, &g, &b);
    r = r * static_cast<int>(bright >> 16 & 0xFF) / 255;
    g = g * static_cast<int>(bright >> 8 & 0xFF) / 255;
    b = b * static_cast<int>(bright & 0xFF) / 255;
    return 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

std::uint32_t WorkingColour(std::uint32_t value, std::uint32_t bright) {
    const bool palette = GetScreenColorBits() == 8;
    // A palette index under full brightness stays the index it is: the
    // nearest entry of its colour may be another index of the same colour.
    if (palette && (bright & 0xFFFFFF) == 0xFFFFFF) return value;
    const std::uint32_t scaled = ScaledChannels(value, bright);
    const std::uint32_t packed =
        MakeColorCode(static_cast<int>(scaled >> 16 & 0xFF), static_cast<int>(scaled >> 8 & 0xFF),
                      static_cast<int>(scaled & 0xFF));
    // On a palette the bits of black's index are no spare bits.
    return palette ? packed : packed & ~MakeColorCode(0, 0, 0);
}

}  // namespace

// The device colours for the software writers, followed by the scaled ARGB colours used as
// brightness in texture draws.
TextWorkingColours MakeTextWorkingColours(std::uint32_t colour, std::uint32_t edgeColour) {
    const std::uint32_t bright = GetDrawState().DrawBright;
    return {WorkingColour(colour, bright), WorkingColour(edgeColour, bright), ScaledChannels(colour, bright),
            ScaledChannels(edgeColour, bright)};
}

int RenderFontString(int mode, int x, int y, int scaleFlag, double xScale, double yScale, const char* text,
                     std::uint32_t colour, MEMIMG* target, const RECT* clip, int transparent, int fontHandle,
                     std::uint32_t edgeColour, int length, int vertical, int* sizeOut) {
    if (FontSystemCannotDraw() || GetFontHandleData(fontHandle) == nullptr) return -1;
    return RenderFontStringInColours(mode, x, y, scaleFlag, xScale, yScale, text,
                                     MakeTextWorkingColours(colour, edgeColour), target, clip, transparent,
                                     fontHandle, length, vertical, sizeOut);
}

int RenderFontStringInColours(int mode, int x, int y, int scaleFlag, double xScale, double yScale,
                              const char* text, const TextWorkingColours& colours, MEMIMG* target,
                              const RECT* clip, int transparent, int fontHandle, int length, int vertical,
                              int* sizeOut) {
    if (FontSystemCannotDraw()) return -1;
    FontHandleData* font = GetFontHandleData(fontHandle);
    if (font == nullptr) return -1;
    // Scales apply to texture caches only; the software cache draws 1:1.
    if (!(font->TextureCache && (mode == FONT_RENDER_MEASURE || scaleFlag))) xScale = yScale = 1.0;
    const double advanceScale = vertical ? yScale : xScale;
    if (text == nullptr || text[0] == '\0') return 0;
    const int textLength = static_cast<int>(std::strlen(text));
    // -1 or a length past the text takes the whole text; any other negative length gives 0.
    if (length == -1 || length > textLength) length = textLength;
    if (length < 0) length = 0;

    // Bounds, writer and bytes per pixel are filled in only when software drawing is possible.
    DrawJob job{font, target, {}, nullptr, colours.Text, colours.Edge, x, y, vertical != 0, 0};
    const bool textureDraw = mode == FONT_RENDER_DRAW && font->TextureCache;
    DrawState& state = GetDrawState();
    TextureJob textureJob{font,
                          x,
                          y,
                          vertical != 0,
                          scaleFlag != 0 && font->TextureCache,
                          xScale,
                          yScale,
                          colours.TextBright,
                          colours.EdgeBright,
                          state.DrawArea,
                          nullptr,
                          nullptr};
    // The characters draw without the blend graph and in their own
    // brightness; both come back afterwards.
    const int keptBlendGraph = state.BlendGraph, keptBorderParam = state.BlendGraphBorderParam,
              keptBorderRange = state.BlendGraphBorderRange;
    const std::uint32_t keptBright = state.DrawBright;
    // Only texture draws switch off the blend graph; it comes back after the loop.
    if (textureDraw) SetBlendGraphState(-1, 0, 0);
    // Collected only where the graph draws would add nothing per character:
    // the subtractive blend takes its box passes around each of them.
    if (textureDraw && !vertical && !textureJob.scaled && state.BlendMode != MORVEL_BLEND_SUB &&
        !state.AreaEmpty) {
        textureJob.glyphGraph = GetGraphRecord(font->GlyphCacheGraph);
        textureJob.edgeGraph = GetGraphRecord(font->EdgeCacheGraph);
    }
    // Software drawing needs a software cache, a text target and a writer for its format. The low
    // two type bits, edge and antialias, choose the writer. Without all of these the pen still
    // advances but nothing is drawn.
    bool drawing = mode == FONT_RENDER_DRAW && !font->TextureCache && IsTextTarget(target);
    if (drawing) {
        job.bounds = RECT{0, 0, target->Width, target->Height};
        if (clip) {
            job.bounds.left = std::max(job.bounds.left, clip->left);
            job.bounds.top = std::max(job.bounds.top, clip->top);
            job.bounds.right = std::min(job.bounds.right, clip->right);
            job.bounds.bottom = std::min(job.bounds.bottom, clip->bottom);
        }
        job.bytesPerPixel = MemImgBytesPerPixel(target->Base);
        job.writer =
            glyph_writers::SelectWriter(TargetKind(target), font->Type & 3, vertical != 0, transparent != 0);
        drawing = job.writer != nullptr;
    }

    double pen = 0.0;
    if (mode == FONT_RENDER_MEASURE) {
        for (int i = 0; i < length;) {
            FontCharRecord c;
            i += ReadFontChar(text + i, font->CharSet, &c);
            const GlyphCacheEntry* e = GetGlyphEntry(font, c);
            // A character that cannot be cached is logged and skipped, and it adds no advance.
            if (e == nullptr) {
                WriteLog("テキストキャッシュの作成に失敗しました\n");
                continue;
            }
            pen += (e->Advance + font->ExtraSpacing) * advanceScale;
        }
    } else {
        // In batches of the character list's size, so a long text never
        // overruns it.
        for (int offset = 0; offset < length;) {
            int count = 0, consumed = 0;
            CacheGlyphBatch(font, g_RenderList, text + offset, length - offset, &count, &consumed);
            // A batch that takes no bytes ends the loop, so the pen stops there.
            if (consumed <= 0) break;
            offset += consumed;
            for (int i = 0; i < count; ++i) {
                const FontCharRecord c = g_RenderList[i];
                // A character rendered now may take the cell of one collected
                // before it, so those are drawn first.
                if (textureJob.glyphGraph && !font->CodeTable[FontCharCode(c)].Cached) DrawCollectedGlyphs();
                const GlyphCacheEntry* e = GetGlyphEntry(font, c);
                if (e == nullptr) {
                    WriteLog("テキストキャッシュの作成に失敗しました\n");
                    continue;
                }
                // The pen is truncated to whole pixels for software drawing.
                if (drawing && !IsBlank(c, *e)) DrawCachedGlyph(job, *e, static_cast<long long>(pen));
                if (textureDraw && !IsBlank(c, *e)) DrawCachedGlyphFromTexture(textureJob, *e, pen);
                pen += (e->Advance + font->ExtraSpacing) * advanceScale;
            }
            // Collected rectangles are drawn at the end of each batch, before the list is
            // refilled.
            DrawCollectedGlyphs();
        }
    }
    if (textureDraw) {
        SetBlendGraphState(keptBlendGraph, keptBorderParam, keptBorderRange);
        SetDrawBrightnessPacked(keptBright);
    }
    // Horizontally, two characters of advance 8 with a spacing of 1 give 18, and sizeOut holds
    // {18, line height}. A vertical text swaps the two.
    const int advance = DoubleToInt(pen);
    if (sizeOut) {
        sizeOut[0] = vertical ? font->LineHeight : advance;
        sizeOut[1] = vertical ? advance : font->LineHeight;
    }
    return advance;
}
