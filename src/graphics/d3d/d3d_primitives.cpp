// Untextured boxes, lines and circles and caller-given triangle lists
// through the device, in the drawing state's blend mode and brightness. While
// the draw target is one the device cannot render to, boxes, lines and
// circles go to their 2D twins.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "graphics/d3d/d3d_record.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/shell_link.h"
#include "softrender/triangle3d/triangle3d.h"  // the renderer's vertices
#include "system/services/memory.h"

namespace {

// The diffuse colour with each colour channel scaled by the primitive's
// colour; the alpha (the blend parameter) stays.
D3DCOLOR PrimitiveColor(unsigned int colorValue) {
    int r = 0, g = 0, b = 0;
    RGBFromColorValue(colorValue, &r, &g, &b);
    const D3DCOLOR d = D3D.DiffuseColor;
    const DWORD dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
    return (d & 0xFF000000) | (dr * DWORD(r) / 255) << 16 | (dg * DWORD(g) / 255) << 8 |
           (db * DWORD(b) / 255);
}

// Begins the scene and sets the device up for an untextured primitive.
void PrepareUntextured(int record) {
    G_D3D_DeviceBeginScene(record);
    G_D3D_SetDrawTexture(record, nullptr);
    G_D3D_UpdateDiffuseColor();
    G_D3D_PrepareDrawState(nullptr, D3D_DRAW_MODULATE_COLOR | (GetDrawState().ZEnable ? D3D_DRAW_Z : 0));
    D3DDeviceData& rec = D3D.Devices[record];
    if (rec.BlendStateDirty || rec.TextureDirty) G_D3D_ApplyBlendState(record);
}

D3DVertexPlain Plain(float x, float y, D3DCOLOR color) { return {x, y, GetDrawState().VertexZ, 1.0f, color}; }

// Ends the scene after the draw while drawing straight to the front screen.
void EndSceneIfAsked(int record) {
    if (D3D.EndSceneAfterEachDraw) G_D3D_DeviceEndScene(record);
}

// Writes a line-list pair through the batch.
void PutLine(int record, float x1, float y1, float x2, float y2, D3DCOLOR color) {
    auto* v = static_cast<D3DVertexPlain*>(G_D3D_ReserveVertices(record, D3DPT_LINELIST, 2));
    if (!v) return;
    v[0] = Plain(x1, y1, color);
    v[1] = Plain(x2, y2, color);
}

// The circle's points, mirrored into the eight octants by the caller's
// visitor: one call per (x, y) step of the midpoint walk.
template <class Visit>
void WalkCircle(int radius, Visit visit) {
    int x = 0, y = radius, d = 3 - 2 * radius;
    while (x <= y) {
        visit(x, y);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
}

}  // namespace

int G_D3D_FillBox(int x1, int y1, int x2, int y2, unsigned int color) {
    if (!D3D.Direct3D) return -1;
    if (D3D.TargetNotDrawable) return G_2D_FillBox(x1, y1, x2, y2, color);
    const int record = D3D.CurrentDevice;
    if (!D3DLiveRecord(record)) return -1;
    G_D3D_FlushVertexBuffer(record);
    const DrawState& s = GetDrawState();
    const int left = std::max(std::min(x1, x2), int(s.DrawArea.left));
    const int right = std::min(std::max(x1, x2), int(s.DrawArea.right));
    const int top = std::max(std::min(y1, y2), int(s.DrawArea.top));
    const int bottom = std::min(std::max(y1, y2), int(s.DrawArea.bottom));
    if (left >= right || top >= bottom) return 0;
    PrepareUntextured(record);
    auto* v = static_cast<D3DVertexPlain*>(G_D3D_ReserveVertices(record, D3DPT_TRIANGLELIST, 6));
    if (!v) return -1;
    const float l = float(left + s.DrawOffsetRect.left), t = float(top + s.DrawOffsetRect.top);
    const float r = float(right + s.DrawOffsetRect.left), b = float(bottom + s.DrawOffsetRect.top);
    const D3DCOLOR c = PrimitiveColor(color);
    // Flat shading takes the first vertex of each triangle.
    v[0] = Plain(l, t, c), v[1] = Plain(r, t, c), v[2] = Plain(l, b, c);
    v[3] = Plain(r, b, c), v[4] = Plain(l, b, c), v[5] = Plain(r, t, c);
    EndSceneIfAsked(record);
    return 0;
}

int G_D3D_DrawLine(int x1, int y1, int x2, int y2, unsigned int color) {
    if (!D3D.Direct3D) return -1;
    if (D3D.TargetNotDrawable) return G_2D_DrawLine(x1, y1, x2, y2, color);
    if (x1 == x2 && y1 == y2) return 0;
    const int record = D3D.CurrentDevice;
    if (!D3DLiveRecord(record)) return -1;
    PrepareUntextured(record);
    const DrawState& s = GetDrawState();
    const float ox = float(s.DrawOffsetRect.left), oy = float(s.DrawOffsetRect.top);
    float ex = float(x2) + ox, ey = float(y2) + oy;
    // An axis-aligned line ends a tenth short of its last pixel's centre, so
    // the device leaves that pixel out as the software lines do.
    if (x1 == x2) ey += y2 > y1 ? -0.1f : 0.1f;
    if (y1 == y2) ex += x2 > x1 ? -0.1f : 0.1f;
    PutLine(record, float(x1) + ox, float(y1) + oy, ex, ey, PrimitiveColor(color));
    EndSceneIfAsked(record);
    return 0;
}

int G_D3D_DrawCircle(int x, int y, int radius, unsigned int color, int fillFlag) {
    if (!D3D.Direct3D) return -1;
    const int record = D3D.CurrentDevice;
    if (!D3DLiveRecord(record)) return -1;
    G_D3D_FlushVertexBuffer(record);
    if (D3D.TargetNotDrawable) return G_2D_DrawCircle(x, y, radius, color, fillFlag);
    if (radius < 0) return 0;
    PrepareUntextured(record);
    const DrawState& s = GetDrawState();
    const int ox = s.DrawOffsetRect.left, oy = s.DrawOffsetRect.top;
    const int clipLeft = s.DrawArea.left + ox, clipTop = s.DrawArea.top + oy;
    const int clipRight = s.DrawArea.right + ox - 1, clipBottom = s.DrawArea.bottom + oy - 1;
    if (clipRight < clipLeft || clipBottom < clipTop) return 0;
    const int cx = x + ox, cy = y + oy;
    const D3DCOLOR c = PrimitiveColor(color);
    IDirect3DDevice7* device = D3D.Devices[record].Device;
    const bool drawing = !ShellLink().IsQuitRequested() && !D3D.Devices[record].SkipDrawing;

    if (!fillFlag) {
        constexpr int kPoints = 40;
        D3DVertexPlain points[kPoints];
        int count = 0;
        auto flush = [&] {
            if (count && drawing)
                device->DrawPrimitive(D3DPT_POINTLIST, D3D_FVF_PLAIN, points, DWORD(count), 0);
            count = 0;
        };
        auto put = [&](int px, int py) {
            if (px < clipLeft || px > clipRight || py < clipTop || py > clipBottom) return;
            points[count++] = Plain(float(px), float(py), c);
            if (count == kPoints) flush();
        };
        // Each point once: the mirrors of a point on an axis or a diagonal
        // coincide, and a blended point drawn twice would show.
        WalkCircle(radius, [&](int dx, int dy) {
            put(cx + dx, cy + dy);
            if (dy != 0) put(cx + dx, cy - dy);
            if (dx != 0) {
                put(cx - dx, cy + dy);
                if (dy != 0) put(cx - dx, cy - dy);
            }
            if (dx == dy) return;
            put(cx + dy, cy + dx), put(cx - dy, cy + dx);
            if (dx != 0) put(cx + dy, cy - dx), put(cx - dy, cy - dx);
        });
        flush();
        EndSceneIfAsked(record);
        return 0;
    }

    // Each row's widest half-span first, then one span a row: a blended
    // disc covers each pixel once and fills its own outline (the walk meets
    // a row several times, narrowest first).
    const int rows = clipBottom - clipTop + 1;
    auto* halfWidth = static_cast<int*>(TrackedAlloc(size_t(rows) * sizeof(int)));
    if (!halfWidth) GraphicsFatalExit("メモリの確保に失敗しました in G_D3D_DrawCircle");
    std::fill(halfWidth, halfWidth + rows, -1);
    auto widen = [&](int row, int half) {
        if (row >= clipTop && row <= clipBottom)
            halfWidth[row - clipTop] = std::max(halfWidth[row - clipTop], half);
    };
    WalkCircle(radius, [&](int dx, int dy) {
        widen(cy + dy, dx), widen(cy - dy, dx), widen(cy + dx, dy), widen(cy - dx, dy);
    });
    for (int i = 0; i < rows; ++i) {
        if (halfWidth[i] < 0) continue;
        const int left = std::max(clipLeft, cx - halfWidth[i]),
                  right = std::min(clipRight, cx + halfWidth[i]);
        if (left <= right)
            PutLine(record, float(left), float(clipTop + i), float(right + 1), float(clipTop + i), c);
    }
    TrackedFree(halfWidth);
    EndSceneIfAsked(record);
    return 0;
}

int G_D3D_DrawGraphPolygon(const D3DVertexTextured* vertices, int triangleCount, const GraphRecord* graph,
                           int drawFlags, int quadTexture, int zAndFog) {
    if (!D3D.Direct3D) return -1;
    if (D3D.TargetNotDrawable) return 0;
    const int record = D3D.CurrentDevice;
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec || !vertices || triangleCount < 0) return -1;
    G_D3D_DeviceBeginScene(record);
    if (rec->BlendGraphTexture) G_D3D_SetBlendGraphTexture(record, nullptr, 0, 0);
    const Surface3DData* piece = nullptr;
    IDirectDrawSurface7* texture = nullptr;
    if (graph) {
        piece = G_D3D_GetGraphFirstPiece(graph);
        if (!piece || G_D3D_GetPieceTexture(piece, &texture, nullptr, nullptr) < 0) return -1;
    }
    G_D3D_SetDrawTexture(record, texture);
    int flags = drawFlags;
    if (zAndFog) flags |= D3D_DRAW_Z | D3D_DRAW_FOG;
    if (quadTexture != 1)
        flags |= D3D_DRAW_GOURAUD | D3D_DRAW_PERSPECTIVE | D3D_DRAW_MODULATE_COLOR | D3D_DRAW_MODULATE_ALPHA;
    G_D3D_UpdateDiffuseColor();
    G_D3D_PrepareDrawState(piece, flags);
    G_D3D_FlushVertexBuffer(record);
    const bool drawing = !ShellLink().IsQuitRequested() && !rec->SkipDrawing;
    if (quadTexture == 1 && piece) {
        // The piece's corners replace the caller's coordinates, in a copy
        // made in the (flushed, so free) batch array, whole quads at a time.
        float u[2], v[2];
        G_D3D_GetPieceTexCoords(piece, u, v);
        static constexpr int kCorner[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
        constexpr int kChunk = D3D_TEXTURED_CAPACITY / 6 * 6;
        const int total = triangleCount * 3;
        for (int start = 0; start < total; start += kChunk) {
            const int count = std::min(kChunk, total - start);
            D3DVertexTextured* out = rec->Textured;
            std::copy(vertices + start, vertices + start + count, out);
            // A last odd triangle keeps the caller's coordinates.
            for (int i = 0; i < count - count % 6; ++i) {
                out[i].u = u[kCorner[i % 6][0]];
                out[i].v = v[kCorner[i % 6][1]];
            }
            if (drawing)
                rec->Device->DrawPrimitive(D3DPT_TRIANGLELIST, D3D_FVF_TEXTURED, out, DWORD(count), 0);
        }
    } else if (triangleCount > 0 && drawing) {
        rec->Device->DrawPrimitive(D3DPT_TRIANGLELIST, D3D_FVF_TEXTURED,
                                   const_cast<D3DVertexTextured*>(vertices), DWORD(triangleCount * 3), 0);
    }
    EndSceneIfAsked(record);
    return 0;
}

int G_D3D_DrawGraphPolygon(const MemImgVertex* vertices, int triangleCount, const GraphRecord* graph,
                           int drawFlags, int quadTexture, int zAndFog) {
    if (!vertices || triangleCount < 0) return -1;
    std::vector<D3DVertexTextured> converted(std::size_t(triangleCount) * 3);
    for (std::size_t i = 0; i < converted.size(); ++i) {
        const MemImgVertex& in = vertices[i];
        const D3DCOLOR colour = D3DCOLOR(in.a) << 24 | D3DCOLOR(in.r) << 16 | D3DCOLOR(in.g) << 8 | in.b;
        converted[i] = D3DVertexTextured{in.x, in.y, in.z, in.rhw, colour, in.u, in.v};
    }
    return G_D3D_DrawGraphPolygon(converted.data(), triangleCount, graph, drawFlags, quadTexture, zAndFog);
}
