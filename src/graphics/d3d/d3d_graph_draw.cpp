// Texture graphs drawn through the device. Positions carry the -0.5 that puts
// a graph's pixels on the device's pixel centres, so a graph drawn unscaled
// at a whole pixel lands texel for texel.
#include "graphics/d3d/d3d_graph_draw.h"

#include <algorithm>
#include <cmath>

#include "graphics/d3d/d3d_record.h"
#include "graphics/draw2d/draw_rect.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/surface_data.h"
#include "graphics/graph/texture_piece.h"
#include "graphics/screen/shell_link.h"

namespace {

// One corner of a quad: its place on the target, its texture coordinates
// and the blend graph's.
struct Corner {
    float x, y, u, v, bu, bv;
};

// The common start of a draw: 1 to go on with the first piece prepared, 0
// to draw nothing, -1 for an error.
int BeginGraphDraw(const GraphRecord* graph, int flags, const Surface3DData** first) {
    // Without the Direct3D object the draw is an error (-1). While the target cannot take device
    // drawing it answers 0, so callers see success although nothing is drawn.
    if (!D3D.Direct3D) return -1;
    if (D3D.TargetNotDrawable) return 0;
    const int record = D3D.CurrentDevice;
    // The current record must pass D3DLiveRecord before any piece or device state is touched.
    if (!D3DLiveRecord(record)) return -1;
    *first = G_D3D_GetGraphFirstPiece(graph);
    if (!*first) return -1;
    // The order matters: the scene is opened first, then the module's diffuse colour is refreshed,
    // then the first piece and the flags set the per-draw state that every later piece of the draw
    // shares.
    G_D3D_DeviceBeginScene(record);
    G_D3D_UpdateDiffuseColor();
    G_D3D_PrepareDrawState(*first, flags);
    return 1;
}

int EndGraphDraw() {
    // When EndSceneAfterEachDraw is off, the scene stays open for the draws that follow. The
    // answer is always 0.
    if (D3D.EndSceneAfterEachDraw) G_D3D_DeviceEndScene(D3D.CurrentDevice);
    return 0;
}

int ZFlag() { return GetDrawState().ZEnable ? D3D_DRAW_Z : 0; }

// The piece's texture set and the blend state applied before its vertices.
bool UsePieceTexture(int record, const Surface3DData& piece) {
    IDirectDrawSurface7* texture = nullptr;
    // Only the texture is wanted, so the alpha outputs are passed as null. A piece whose texture
    // cannot be had fails the whole draw.
    if (G_D3D_GetPieceTexture(&piece, &texture, nullptr, nullptr) < 0) return false;
    D3DDeviceData& rec = D3D.Devices[record];
    // The texture is sent only when it differs, so pieces that share a texture do not set it
    // again.
    if (texture != rec.DrawTexture) G_D3D_SetDrawTexture(record, texture);
    // Dirty blend or texture state is applied here, before PutQuad reserves this piece's vertices.
    if (rec.BlendStateDirty || rec.TextureDirty) G_D3D_ApplyBlendState(record);
    return true;
}

// A quad as two triangles through the batch: top-left, top-right,
// bottom-left, then bottom-right, bottom-left, top-right.
constexpr int kQuadOrder[6] = {0, 1, 2, 3, 2, 1};
// The same with each triangle turned the other way round.
constexpr int kTurnedQuadOrder[6] = {0, 2, 1, 3, 1, 2};

void PutQuad(int record, const Corner c[4], const int (&kOrder)[6] = kQuadOrder) {
    const D3DDeviceData& rec = D3D.Devices[record];
    const float z = GetDrawState().VertexZ;
    const D3DCOLOR diffuse = D3D.DiffuseColor;
    // The record's vertex kind picks the array. Blend-graph vertices carry the blend graph's
    // coordinates in their first pair and the piece's in their second, with a white specular
    // colour.
    if (rec.VertexKind == D3D_VERTEX_BLEND_GRAPH) {
        auto* v = static_cast<D3DVertexBlendGraph*>(G_D3D_ReserveVertices(record, D3DPT_TRIANGLELIST, 6));
        // When the batch gives no room, the quad is left out without an error.
        if (!v) return;
        for (int i = 0; i < 6; ++i) {
            const Corner& k = c[kOrder[i]];
            // rhw 1 marks the vertices as pre-transformed. z comes from the draw state, and every
            // vertex takes the module's current diffuse colour.
            v[i] = D3DVertexBlendGraph{k.x, k.y, z, 1.0f, diffuse, 0xFFFFFFFF, k.bu, k.bv, k.u, k.v};
        }
        return;
    }
    auto* v = static_cast<D3DVertexTextured*>(G_D3D_ReserveVertices(record, D3DPT_TRIANGLELIST, 6));
    if (!v) return;
    for (int i = 0; i < 6; ++i) {
        const Corner& k = c[kOrder[i]];
        v[i] = D3DVertexTextured{k.x, k.y, z, 1.0f, diffuse, k.u, k.v};
    }
}

// The piece's corners placed by place(graph x, graph y, &x, &y), with their
// texture and blend-graph coordinates.
template <class Place>
void PieceCorners(const Surface3DData& piece, Place place, Corner out[4]) {
    // The piece's four vertices give its corners in graph pixels (x, y) and in its texture (u, v).
    // The blend graph is laid over the graph from its top-left: graph x 32 with a blend graph 64
    // wide gives bu 0.5.
    for (int i = 0; i < 4; ++i) {
        const D3DVertexTextured& v = piece.Vertices[i];
        out[i].u = v.u, out[i].v = v.v;
        out[i].bu = v.x * D3D.BlendGraphInvWidth, out[i].bv = v.y * D3D.BlendGraphInvHeight;
        place(v.x, v.y, &out[i].x, &out[i].y);
    }
}

// Moves corners inside (left, top, right, bottom), moving their texture
// coordinates by the same distance in texels (scale: target pixels per
// graph pixel, negative when mirrored).
void ClampCorners(Corner c[4], const Surface3DData& piece, float left, float top, float right, float bottom,
                  float scaleX, float scaleY) {
    // Without surface data the reciprocals are 0. The corners are still clamped, but their piece
    // coordinates stay where they were.
    const SurfaceDataRecord* data = GetSurfaceData(piece.Texture);
    const float invWidth = data ? 1.0f / data->SurfaceWidth : 0.0f;
    const float invHeight = data ? 1.0f / data->SurfaceHeight : 0.0f;
    for (int i = 0; i < 4; ++i) {
        Corner& k = c[i];
        // Example: a corner at x -10 with left 0 and scale 2 moves to 0. gx is 10 / 2 = 5 graph
        // pixels, so on a 256-wide surface u grows by 5/256. With a negative (mirrored) scale, gx
        // is -5 and u goes back instead.
        const float nx = std::clamp(k.x, left, right), ny = std::clamp(k.y, top, bottom);
        const float gx = (nx - k.x) / scaleX, gy = (ny - k.y) / scaleY;
        k.u += gx * invWidth, k.bu += gx * D3D.BlendGraphInvWidth;
        k.v += gy * invHeight, k.bv += gy * D3D.BlendGraphInvHeight;
        k.x = nx, k.y = ny;
    }
}

// The quads of a graph's pieces placed at origin and scaled, cut to clamp
// unless the whole graph lies inside it; the draw state is prepared.
int PutScaledPieces(int record, bool inside, float originX, float originY, float scaleX, float scaleY,
                    const FloatRect& clamp, const GraphRecord* graph) {
    // The loop stops at PieceCount or GRAPH_PIECE_MAX, whichever is smaller. On the first bad
    // piece it returns -1, and quads already put stay in the batch.
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(graph->PieceHandles[i]);
        if (!piece || !UsePieceTexture(record, *piece)) return -1;
        Corner c[4];
        PieceCorners(
            *piece,
            [&](float gx, float gy, float* x, float* y) {
                *x = originX + scaleX * gx;
                *y = originY + scaleY * gy;
            },
            c);
        // When the whole graph lies inside the area, clamping is skipped.
        if (!inside)
            ClampCorners(c, *piece, clamp.left, clamp.top, clamp.right, clamp.bottom, scaleX, scaleY);
        PutQuad(record, c);
    }
    return 0;
}

// The stretched (and unscaled) draw after its flags are worked out.
int DrawScaled(bool inside, float originX, float originY, float scaleX, float scaleY, const FloatRect& clamp,
               const GraphRecord* graph, int flags) {
    const Surface3DData* first = nullptr;
    // 0 (nothing to draw) and -1 are passed back as they are. Only 1 goes on.
    if (const int begin = BeginGraphDraw(graph, flags, &first); begin <= 0) return begin;
    if (PutScaledPieces(D3D.CurrentDevice, inside, originX, originY, scaleX, scaleY, clamp, graph) != 0)
        return -1;
    return EndGraphDraw();
}

bool Close(float a, float b) { return std::fabs(a - b) <= 0.01f; }
bool OnWholePixel(float v) {
    // Both sides of an integer count as whole. 10.0005 gives f 0.0005. -3.9995 truncates to -3 and
    // gives f 0.9995.
    const float f = std::fabs(v - std::trunc(v));
    return f < 0.001f || f > 0.999f;
}

// Moves a quad by half a pixel where its edges are axis-parallel, so those
// edges fall between pixel centres as an unturned graph's do.
void SnapQuad(Corner c[4], bool snapX, bool snapY, bool wholePixelTest) {
    // The top-left corner is compared with the bottom-left and top-right ones, so an edge counts
    // as vertical or horizontal whether the quad is upright or turned a quarter. Corners at x 10
    // and 10.005 move all four x by -0.5.
    const Corner& tl = c[0];
    const bool moveX =
        snapX && (Close(tl.x, c[2].x) || Close(tl.x, c[1].x)) && (!wholePixelTest || OnWholePixel(tl.x));
    const bool moveY =
        snapY && (Close(tl.y, c[1].y) || Close(tl.y, c[2].y)) && (!wholePixelTest || OnWholePixel(tl.y));
    for (int i = 0; i < 4; ++i) {
        if (moveX) c[i].x -= 0.5f;
        if (moveY) c[i].y -= 0.5f;
    }
}

// The angle is tested against 0, quarter, half, three-quarter and full turns within kBand. Angles
// below -kBand or above 6.35299848 (2π plus kBand) count as near without further test.
bool AngleNearRight(double angle) {
    constexpr double kBand = 0.06981317;
    if (angle < -kBand || angle > 6.35299848) return true;
    constexpr double kRight[5] = {0.0, 1.5707963267948966, 3.141592653589793, 4.71238898038469,
                                  6.283185307179586};
    for (double r : kRight)
        if (std::fabs(angle - r) < kBand) return true;
    return false;
}

// q holds TL, TR, BL, BR as (x, y) pairs, and axis picks x (0) or y (1). t runs down the left (TL
// to BL) and right (TR to BR) edges, and s runs across between them. s 0.5, t 0 gives the middle
// of the top edge.
float Bilinear(const float q[8], int axis, double s, double t) {
    const double l = q[axis] + (double(q[4 + axis]) - q[axis]) * t;
    const double r = q[2 + axis] + (double(q[6 + axis]) - q[2 + axis]) * t;
    return float(l + (r - l) * s);
}

}  // namespace

int G_D3D_DrawGraphAtPoint(int x, int y, float xf, float yf, const GraphRecord* graph, int transFlag,
                           int keepAlphaTest) {
    if (!graph) return -1;
    const DrawState& s = GetDrawState();
    const int flags =
        ZFlag() | (keepAlphaTest ? D3D_DRAW_KEEP_ALPHA_TEST : 0) | (transFlag ? D3D_DRAW_TRANSPARENT : 0);
    // The sums are taken in 64 bits so a graph near INT_MAX cannot wrap round and pass the test.
    const bool inside = x >= s.DrawArea.left && y >= s.DrawArea.top &&
                        int64_t{x} + graph->Width <= s.DrawArea.right &&
                        int64_t{y} + graph->Height <= s.DrawArea.bottom;
    // The draw offset is added to both the position and the clamp rectangle, so the two are in the
    // same target coordinates.
    const float offX = float(s.DrawOffsetRect.left), offY = float(s.DrawOffsetRect.top);
    const FloatRect clamp = {s.DrawAreaF.left + offX, s.DrawAreaF.top + offY, s.DrawAreaF.right + offX,
                             s.DrawAreaF.bottom + offY};
    // Only the position carries the -0.5. The clamp rectangle stays on whole pixels.
    return DrawScaled(inside, xf - 0.5f + offX, yf - 0.5f + offY, 1.0f, 1.0f, clamp, graph, flags);
}

int G_D3D_DrawGraphStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                             const GraphRecord* graph, int transFlag, int keepAlphaTest) {
    // A zero-width or zero-height target is an error.
    if (!graph || x1 == x2 || y1 == y2) return -1;
    const DrawState& s = GetDrawState();
    // With filter mode 1 the caller's request to keep the alpha test is dropped.
    const int flags = ZFlag() | (keepAlphaTest && s.FilterMode != 1 ? D3D_DRAW_KEEP_ALPHA_TEST : 0) |
                      (transFlag ? D3D_DRAW_TRANSPARENT : 0);
    // min and max let reversed (mirrored) corners pass the inside test.
    const bool inside = std::min(x1, x2) >= s.DrawArea.left && std::min(y1, y2) >= s.DrawArea.top &&
                        std::max(x1, x2) <= s.DrawArea.right && std::max(y1, y2) <= s.DrawArea.bottom;
    // Here the -0.5 is in the offset, so the clamp rectangle moves by the half pixel as well as
    // the position.
    const float offX = float(s.DrawOffsetRect.left) - 0.5f, offY = float(s.DrawOffsetRect.top) - 0.5f;
    const FloatRect clamp = {s.DrawAreaF.left + offX, s.DrawAreaF.top + offY, s.DrawAreaF.right + offX,
                             s.DrawAreaF.bottom + offY};
    // A graph 100 wide drawn from 10 to 210 gives scaleX 2. x2f below x1f gives a negative,
    // mirrored scale.
    const float scaleX = (x2f - x1f) / float(graph->Width), scaleY = (y2f - y1f) / float(graph->Height);
    return DrawScaled(inside, x1f + offX, y1f + offY, scaleX, scaleY, clamp, graph, flags);
}

int G_D3D_DrawGraphRects(const D3DGraphRect* rects, int count, int transFlag) {
    // An empty list is success even when rects is null.
    if (count <= 0) return 0;
    if (!rects || !rects[0].graph) return -1;
    ShellLink().WaitWhileInactive();
    const DrawState& s = GetDrawState();
    // Colour modulation by a white diffuse leaves the texels as they are, so
    // one setting serves rectangles of every brightness.
    bool modulate = false;
    // Modulation is on if any rectangle's RGB is not white. If all are 0xFFFFFF, the texels are
    // drawn as they are.
    for (int i = 0; i < count; ++i) modulate = modulate || (rects[i].bright & 0xFFFFFF) != 0xFFFFFF;
    const int flags = ZFlag() | D3D_DRAW_KEEP_ALPHA_TEST | (transFlag ? D3D_DRAW_TRANSPARENT : 0) |
                      (modulate ? D3D_DRAW_MODULATE_COLOR : 0);
    const Surface3DData* first = nullptr;
    // The first rectangle's graph prepares the per-draw state for all of them. Each rectangle's
    // pieces still bring their own textures through UsePieceTexture.
    if (const int begin = BeginGraphDraw(rects[0].graph, flags, &first); begin <= 0) return begin;
    const int record = D3D.CurrentDevice;
    // The alpha set by UpdateDiffuseColor is kept. After the call, D3D.DiffuseColor holds the last
    // rectangle's brightness.
    const DWORD alpha = D3D.DiffuseColor & 0xFF000000u;
    const float offX = float(s.DrawOffsetRect.left), offY = float(s.DrawOffsetRect.top);
    for (int i = 0; i < count; ++i) {
        const D3DGraphRect& r = rects[i];
        if (!r.graph) return -1;
        // As a draw of the whole graph placed so that the rectangle lands at
        // (x, y), within the draw area narrowed to the rectangle.
        RECT narrowed = RectFrom64(r.x, r.y, int64_t{r.x} + r.width, int64_t{r.y} + r.height);
        ClipRectToRect(&narrowed, &s.DrawArea);
        // A rectangle at (100, 50) showing the source from (20, 10) places the whole graph at (80,
        // 40). The narrowed area then cuts it to the rectangle.
        const int x = ClampToInt(int64_t{r.x} - r.sourceX), y = ClampToInt(int64_t{r.y} - r.sourceY);
        const bool inside = x >= narrowed.left && y >= narrowed.top &&
                            int64_t{x} + r.graph->Width <= narrowed.right &&
                            int64_t{y} + r.graph->Height <= narrowed.bottom;
        const FloatRect clamp = {float(narrowed.left) + offX, float(narrowed.top) + offY,
                                 float(narrowed.right) + offX, float(narrowed.bottom) + offY};
        // PutQuad reads the diffuse colour as it writes, so each rectangle's vertices carry their
        // own brightness.
        D3D.DiffuseColor = alpha | (r.bright & 0xFFFFFF);
        if (PutScaledPieces(record, inside, float(x) - 0.5f + offX, float(y) - 0.5f + offY, 1.0f, 1.0f, clamp,
                            r.graph) != 0)
            return -1;
    }
    return EndGraphDraw();
}

int G_D3D_DrawGraphRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                           int transFlag, int turnFlag) {
    if (!graph) return -1;
    // A zero scale is refused.
    if (scale == 0.0) return -1;
    const DrawState& s = GetDrawState();
    const Surface3DData* first = nullptr;
    if (const int begin = BeginGraphDraw(graph, ZFlag() | (transFlag ? D3D_DRAW_TRANSPARENT : 0), &first);
        begin <= 0)
        return begin;
    const int record = D3D.CurrentDevice;
    const int w = graph->Width, h = graph->Height;
    const bool oddW = w % 2 != 0, oddH = h % 2 != 0;
    const float cx = x + float(s.DrawOffsetRect.left), cy = y + float(s.DrawOffsetRect.top);
    // The centre counts as on a pixel only within 0.00001 of an integer on both axes.
    const bool onPixel =
        std::fabs(cx - std::trunc(cx)) < 0.00001f && std::fabs(cy - std::trunc(cy)) < 0.00001f;
    // Right-angle snapping is considered only for a turned graph with an odd side whose angle lies
    // near a right angle.
    const bool qualifies = angle != 0.0 && (oddW || oddH) && AngleNearRight(angle);
    float ax = cx, ay = cy, jx = float(w) / 2.0f, jy = float(h) / 2.0f;
    enum { kInteger, kRightAngle, kNone } snap = kInteger;
    bool middleRow = false;  // drawn on a pixel at a scale other than 1, or odd by odd at scale 1
    if (onPixel) {
        // Off scale 1, the pivot itself moves by half a pixel and the graph is treated as having a
        // middle row.
        if (scale != 1.0) {
            ax -= 0.5f, ay -= 0.5f;
            middleRow = true;
        } else if (oddW && oddH) {
            middleRow = true;
        } else if (!oddW && !oddH) {
            ax -= 0.5f, ay -= 0.5f;
        } else {
            // Mixed: only the even side's pivot moves. Width 4 gets jx 1.5, so at centre 10 the
            // left edge is 8.5.
            if (!oddW) jx -= 0.5f;
            if (!oddH) jy -= 0.5f;
        }
        // Even by even at scale 1 is never snapped. Other on-pixel cases snap only when the angle
        // qualifies. Off-pixel draws keep the integer snap.
        snap = !oddW && !oddH && scale == 1.0 ? kNone : qualifies ? kRightAngle : kNone;
    }
    // An unturned graph is never snapped.
    if (angle == 0.0) snap = kNone;
    const double c = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(graph->PieceHandles[i]);
        if (!piece || !UsePieceTexture(record, *piece)) return -1;
        Corner q[4];
        PieceCorners(
            *piece,
            [&](float vx, float vy, float* px, float* py) {
                // Offsets are taken from the pivot and scaled. turnFlag mirrors them across the
                // vertical before the rotation.
                double ox = (double(vx) - jx) * scale, oy = (double(vy) - jy) * scale;
                if (turnFlag) ox = -ox;
                // At angle 0 no cos or sin enters, so the positions take no rounding from them.
                if (angle == 0.0) {
                    *px = float(ax + ox), *py = float(ay + oy);
                } else {
                    *px = float(ax + c * ox - sn * oy);
                    *py = float(ay + sn * ox + c * oy);
                }
            },
            q);
        // The integer snap moves only corners on whole pixels. A one-piece middle-row graph at a
        // right angle moves both axes without that test. Other right-angle cases move only the odd
        // sides.
        if (snap == kInteger)
            SnapQuad(q, true, true, true);
        else if (snap == kRightAngle && middleRow && graph->PieceCount == 1)
            SnapQuad(q, true, true, false);
        else if (snap == kRightAngle)
            SnapQuad(q, oddW, oddH, true);
        PutQuad(record, q);
    }
    return EndGraphDraw();
}

int G_D3D_DrawTexturedQuad(int handle, const float q[8]) {
    const Surface3DData* piece = GetSurface3DData(handle);
    const int record = D3D.CurrentDevice;
    if (!piece || !D3DLiveRecord(record) || !UsePieceTexture(record, *piece)) return -1;
    // The piece's texture rectangle comes from vertex 0 (left, top), vertex 1 (right) and vertex 2
    // (bottom).
    const float u0 = piece->Vertices[0].u, u1 = piece->Vertices[1].u;
    const float v0 = piece->Vertices[0].v, v1 = piece->Vertices[2].v;
    // q: TL (0, 1), TR (2, 3), BL (4, 5), BR (6, 7).
    bool parallel = true;
    // This is a parallelogram test: the top and bottom edge vectors, and the left and right ones,
    // must match within one pixel on each axis. TL(0,0) TR(10,0) BL(0,10) BR(10,10.5) passes.
    for (int a = 0; a < 2; ++a)
        parallel = parallel && std::fabs((q[2 + a] - q[a]) - (q[6 + a] - q[4 + a])) < 1.0f &&
                   std::fabs((q[4 + a] - q[a]) - (q[6 + a] - q[2 + a])) < 1.0f;
    if (parallel) {
        Corner c[4] = {{q[0], q[1], u0, v0, 0, 0},
                       {q[2], q[3], u1, v0, 0, 0},
                       {q[4], q[5], u0, v1, 0, 0},
                       {q[6], q[7], u1, v1, 0, 0}};
        // These are the cross products of triangles TL-TR-BL and BR-BL-TR. TL(0,0) TR(10,0)
        // BL(0,10) gives first = 100, so the plain order is kept.
        const float first = (q[2] - q[0]) * (q[5] - q[1]) - (q[3] - q[1]) * (q[4] - q[0]);
        const float second = (q[4] - q[6]) * (q[3] - q[7]) - (q[5] - q[7]) * (q[2] - q[6]);
        // Both triangles turning the other way are written the right way
        // round.
        PutQuad(record, c, first <= 0.0f && second <= 0.0f ? kTurnedQuadOrder : kQuadOrder);
        return 0;
    }
    // Other quads are drawn as an 8 by 8 grid (7 cells a side). Positions follow the bilinear map,
    // while texture coordinates run linearly in s and t.
    D3DVertexTextured grid[64];
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const double s = i / 7.0, t = j / 7.0;
            grid[j * 8 + i] = D3DVertexTextured{
                Bilinear(q, 0, s, t), Bilinear(q, 1, s, t),      GetDrawState().VertexZ,   1.0f,
                D3D.DiffuseColor,     float(u0 + (u1 - u0) * s), float(v0 + (v1 - v0) * t)};
        }
    return G_D3D_DrawVertexGrid(record, 8, 8, grid);
}

int G_D3D_DrawGraphQuad(const float corners[8], const GraphRecord* graph, int transFlag) {
    if (!graph || !corners) return -1;
    const DrawState& s = GetDrawState();
    // With a blend graph set, the float corners take the integer path. They are clamped to ±1e9
    // and truncated toward zero.
    if (s.BlendGraph != -1) {
        int truncated[8];
        for (int i = 0; i < 8; ++i) truncated[i] = int(std::clamp(corners[i], -1.0e9f, 1.0e9f));
        return G_D3D_DrawGraphQuadInt(truncated, graph, transFlag);
    }
    const Surface3DData* first = nullptr;
    if (const int begin = BeginGraphDraw(graph, ZFlag() | (transFlag ? D3D_DRAW_TRANSPARENT : 0), &first);
        begin <= 0)
        return begin;
    float q[8];
    // Only the draw offset is added here. No -0.5 enters this path.
    for (int i = 0; i < 8; i += 2) {
        q[i] = corners[i] + float(s.DrawOffsetRect.left);
        q[i + 1] = corners[i + 1] + float(s.DrawOffsetRect.top);
    }
    // A single piece takes the whole quad as it stands.
    if (graph->PieceCount == 1) {
        if (G_D3D_DrawTexturedQuad(graph->PieceHandles[0], q) != 0) return -1;
        return EndGraphDraw();
    }
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(graph->PieceHandles[i]);
        if (!piece) return -1;
        float mapped[8];
        for (int k = 0; k < 4; ++k) {
            // Each piece corner's place in the graph, as a fraction of the graph's size, is mapped
            // through the quad. A corner at x 128 of a graph 256 wide gives ps 0.5.
            const double ps = double(piece->Vertices[k].x) / graph->Width;
            const double pt = double(piece->Vertices[k].y) / graph->Height;
            mapped[2 * k] = Bilinear(q, 0, ps, pt);
            mapped[2 * k + 1] = Bilinear(q, 1, ps, pt);
        }
        if (G_D3D_DrawTexturedQuad(graph->PieceHandles[i], mapped) != 0) return -1;
    }
    return EndGraphDraw();
}

int G_D3D_DrawGraphQuadInt(const int p[8], const GraphRecord* graph, int transFlag) {
    if (!graph || !p) return -1;
    // p: TL (0, 1), TR (2, 3), BL (4, 5), BR (6, 7).
    if (p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7])
        return G_D3D_DrawGraphStretched(p[0], p[1], p[6], p[7], float(p[0]), float(p[1]), float(p[6]),
                                        float(p[7]), graph, transFlag, 1);
    const DrawState& s = GetDrawState();
    // Without a blend graph the float path draws the quad. That path returns here only when a
    // blend graph is set, so the two never call each other in a loop.
    if (s.BlendGraph == -1) {
        float q[8];
        for (int i = 0; i < 8; ++i) q[i] = float(p[i]);
        return G_D3D_DrawGraphQuad(q, graph, transFlag);
    }
    const Surface3DData* first = nullptr;
    const int flags = D3D_DRAW_KEEP_ALPHA_TEST | ZFlag() | (transFlag ? D3D_DRAW_TRANSPARENT : 0);
    if (const int begin = BeginGraphDraw(graph, flags, &first); begin <= 0) return begin;
    const int record = D3D.CurrentDevice;
    // These quads go straight to DrawPrimitive, so vertices already batched are drawn first to
    // keep the draw order.
    G_D3D_FlushVertexBuffer(record);
    const double w = graph->Width, h = graph->Height;
    const double offX = s.DrawOffsetRect.left - 0.5, offY = s.DrawOffsetRect.top - 0.5;
    for (int i = 0; i < graph->PieceCount && i < GRAPH_PIECE_MAX; ++i) {
        const Surface3DData* piece = GetSurface3DData(graph->PieceHandles[i]);
        if (!piece || !UsePieceTexture(record, *piece)) return -1;
        D3DVertexBlendGraph v[4];
        for (int k = 0; k < 4; ++k) {
            const double vx = piece->Vertices[k].x, vy = piece->Vertices[k].y;
            double x, y;
            // Each corner follows the affine map of the triangle of the
            // quad it lies in.
            if (piece->DiagonalFlags[k]) {
                x = p[0] + (p[2] - p[0]) * vx / w + (p[4] - p[0]) * vy / h;
                y = p[1] + (p[3] - p[1]) * vx / w + (p[5] - p[1]) * vy / h;
            } else {
                x = p[6] + (p[4] - p[6]) * (w - vx) / w + (p[2] - p[6]) * (h - vy) / h;
                y = p[7] + (p[5] - p[7]) * (w - vx) / w + (p[3] - p[7]) * (h - vy) / h;
            }
            v[k] = D3DVertexBlendGraph{float(x + offX),
                                       float(y + offY),
                                       s.VertexZ,
                                       1.0f,
                                       D3D.DiffuseColor,
                                       0xFFFFFFFF,
                                       float(vx * D3D.BlendGraphInvWidth),
                                       float(vy * D3D.BlendGraphInvHeight),
                                       piece->Vertices[k].u,
                                       piece->Vertices[k].v};
        }
        // V is the cross product of v0, v1, v2. Q, from v3's triangle, decides only when V is 0.
        const double V = (double(v[2].y) - v[0].y) * (double(v[1].x) - v[0].x) -
                         (double(v[1].y) - v[0].y) * (double(v[2].x) - v[0].x);
        const double Q = (double(v[1].y) - v[3].y) * (double(v[2].x) - v[3].x) -
                         (double(v[2].y) - v[3].y) * (double(v[1].x) - v[3].x);
        // Swapping the middle two corners makes the strip wind the same way for every piece.
        if (V < 0 || (V == 0 && Q <= 0)) std::swap(v[1], v[2]);
        const D3DDeviceData& rec = D3D.Devices[record];
        // The draw is left out while a quit is requested or the record skips drawing.
        if (!ShellLink().IsQuitRequested() && !rec.SkipDrawing)
            rec.Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3D_FVF_BLEND_GRAPH, v, 4, 0);
    }
    return EndGraphDraw();
}

int G_D3D_SetBlendGraph(const GraphRecord* graph, int threshold, int borderRange) {
    const int record = D3D.CurrentDevice;
    // A null graph clears the blend graph texture.
    if (!graph) return G_D3D_SetBlendGraphTexture(record, nullptr, 0, 0);
    const Surface3DData* piece = G_D3D_GetGraphFirstPiece(graph);
    const SurfaceDataRecord* data = piece ? GetSurfaceData(piece->Texture) : nullptr;
    if (!data || !data->Surface) return -1;
    if (G_D3D_SetBlendGraphTexture(record, data->Surface, threshold, borderRange) != 0) return -1;
    // The size is stored only after the device took the texture. A 256-wide surface gives
    // BlendGraphInvWidth 0.00390625, which PieceCorners and the integer quad path use.
    D3D.BlendGraphWidth = float(data->SurfaceWidth);
    D3D.BlendGraphHeight = float(data->SurfaceHeight);
    D3D.BlendGraphInvWidth = 1.0f / D3D.BlendGraphWidth;
    D3D.BlendGraphInvHeight = 1.0f / D3D.BlendGraphHeight;
    return 0;
}
