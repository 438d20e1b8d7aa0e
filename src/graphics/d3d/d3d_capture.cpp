// Copying a rectangle of the draw target into a texture graph's pieces.
// Reading a render target back works differently from one driver to
// another, so five methods are tried in a fixed order and the first that
// worked is remembered, apart for graphs with and without alpha.
#include <algorithm>

#include "graphics/d3d/d3d_record.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "graphics/screen/shell_link.h"
#include "image/blt_convert.h"
#include "platform/window/wingdi.h"
#include "system/services/log.h"

namespace {

using CaptureMethod = int (*)(int, int, int, int, const D3DCaptureGraph&, int);
// Methods are tried in this order, and a remembered slot indexes this array, not the function
// number: slot 2, for example, is Function3.
constexpr CaptureMethod kMethods[] = {G_D3D_GetDrawScreenGraphFunction5, G_D3D_GetDrawScreenGraphFunction1,
                                      G_D3D_GetDrawScreenGraphFunction3, G_D3D_GetDrawScreenGraphFunction2,
                                      G_D3D_GetDrawScreenGraphFunction4};
constexpr int kMethodCount = int(sizeof kMethods / sizeof kMethods[0]);

// What every method takes of a piece: its part inside the capture
// rectangle and the target, and where that part lies on the target surface.
struct PiecePart {
    int width, height;
    // The source rectangle is in target-surface coordinates, already shifted by the draw offset.
    RECT source;
};

// The checked capture rectangle: both ends inside the target, no wider or
// taller than the graph. False refuses the capture.
bool CheckRectangle(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int* targetWidth,
                    int* targetHeight) {
    // Fails when the draw target's size cannot be read. Otherwise, for example, with a 640x480
    // target, (0,0)-(640,480) passes only if the graph is at least 640 wide and 480 tall.
    if (GetGraphDimensions(GetDrawTarget(), targetWidth, targetHeight) != 0) return false;
    return x1 >= 0 && x1 < x2 && y1 >= 0 && y1 < y2 && x2 <= *targetWidth && y2 <= *targetHeight &&
           graph.Width >= x2 - x1 && graph.Height >= y2 - y1;
}

// The piece's part, cut to the target and to the capture rectangle; false
// when nothing of it is taken.
bool PartOf(const D3DCapturePiece& piece, int x1, int y1, int x2, int y2, int targetWidth, int targetHeight,
            PiecePart* part) {
    // Piece X and Y are measured from the capture rectangle's top-left corner. Example: a 256-wide
    // piece at X 256 with x1 100, x2 400 and a 640-wide target gives min(256, 284, 44), so 44
    // columns are taken from target x 356 plus the offset.
    if (targetWidth < piece.X + x1 || targetHeight < piece.Y + y1) return false;
    const int width = std::min({piece.Width, targetWidth - piece.X - x1, x2 - x1 - piece.X});
    const int height = std::min({piece.Height, targetHeight - piece.Y - y1, y2 - y1 - piece.Y});
    if (width <= 0 || height <= 0) return false;
    const RECT& offset = GetDrawState().DrawOffsetRect;
    part->width = width;
    part->height = height;
    part->source = RECT{piece.X + x1 + offset.left, piece.Y + y1 + offset.top,
                        piece.X + x1 + offset.left + width, piece.Y + y1 + offset.top + height};
    return true;
}

// Visits each piece's part; a visitor answering -1 ends the walk with -1.
template <class Visit>
int ForEachPart(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, Visit visit) {
    int targetWidth = 0, targetHeight = 0;
    if (!CheckRectangle(x1, y1, x2, y2, graph, &targetWidth, &targetHeight)) return -1;
    // A negative or too large piece count is clamped, so at most D3D_CAPTURE_PIECES pieces are
    // visited.
    const int count = std::clamp(graph.PieceCount, 0, D3D_CAPTURE_PIECES);
    for (int i = 0; i < count; ++i) {
        PiecePart part;
        if (!PartOf(graph.Pieces[i], x1, y1, x2, y2, targetWidth, targetHeight, &part)) continue;
        // Pieces already written stay written when a later one fails; the walk just stops there.
        if (visit(graph.Pieces[i], part) < 0) return -1;
    }
    return 0;
}

// May give null. Only the blits that convert colour need a format, and they answer -1 without one.
const ColorFormat* TextureFormat(const D3DCapturePiece& piece) {
    return G_D3D_GetTextureColorFormat(piece.FormatSlot);
}

// Zeroes the descriptor and sets dwSize before locking, as DirectDraw requires. A null rect locks
// the whole surface, and DDLOCK_WAIT waits while the surface is busy instead of failing at once.
int LockWhole(IDirectDrawSurface7* surface, const RECT* rect, DDSURFACEDESC2* desc) {
    *desc = DDSURFACEDESC2{};
    desc->dwSize = sizeof *desc;
    return surface->Lock(const_cast<RECT*>(rect), desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
}

// A system-memory texture of the piece's surface size and texture format.
HRESULT CreateWorkTexture(const D3DCapturePiece& piece, IDirectDrawSurface7** texture) {
    // The work texture has the piece's full surface size, so a part copied to TextureX and
    // TextureY sits where it will sit in the piece's texture.
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = DWORD(piece.SurfaceWidth);
    desc.dwHeight = DWORD(piece.SurfaceHeight);
    if (const DDPIXELFORMAT* format = G_D3D_GetTexturePixelFormat(piece.FormatSlot))
        desc.ddpfPixelFormat = *format;
    *texture = nullptr;
    // Without a DirectDraw object the call answers DDERR_GENERIC, so the failure path is the same
    // as a refused CreateSurface.
    IDirectDraw7* directDraw = GetDirectDrawObject();
    return directDraw ? directDraw->CreateSurface(&desc, texture, nullptr) : DDERR_GENERIC;
}

// GDI copies of the part into the work texture (Function3 and Function4).
// The log texts name the method.
struct GdiWorkCopy {
    const char* name;
    // Held from Begin to End, so one GetDC on the target serves every piece of the walk.
    HDC targetDc = nullptr;

    // On failure the DC is cleared and the error is logged under the method's name.
    int Begin(IDirectDrawSurface7* target) {
        const HRESULT hr = target->GetDC(&targetDc);
        if (FAILED(hr)) {
            targetDc = nullptr;
            WriteLogFormat("Error  %s 　ＤＣ取得に失敗しました  GetDC  ReturnValue:%d", name, int(hr));
            return -1;
        }
        return 0;
    }
    // Releases the target DC only when Begin got one.
    void End(IDirectDrawSurface7* target) {
        if (targetDc) target->ReleaseDC(targetDc);
        targetDc = nullptr;
    }
    // The first half of a piece's capture: the work texture made and the part
    // copied into it.
    int MakeWorkTexture(const D3DCapturePiece& piece, const PiecePart& part, IDirectDrawSurface7** work) {
        HRESULT hr = CreateWorkTexture(piece, work);
        if (FAILED(hr)) {
            WriteLogFormat(
                "Error  %s 　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:%d",
                name, int(hr));
            return -1;
        }
        HDC dc = nullptr;
        hr = (*work)->GetDC(&dc);
        if (FAILED(hr)) {
            WriteLogFormat(
                "Error  %s 　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:%d", name,
                int(hr));
            return Fail(work);
        }
        if (!BitBlt(dc, piece.TextureX, piece.TextureY, part.width, part.height, targetDc, part.source.left,
                    part.source.top, SRCCOPY)) {
            WriteLogFormat(
                "Error  %s 　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:%x",
                name, unsigned(GetLastError()));
            (*work)->ReleaseDC(dc);
            return Fail(work);
        }
        hr = (*work)->ReleaseDC(dc);
        if (FAILED(hr)) {
            WriteLogFormat(
                "Error  %s 　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:%d",
                name, int(hr));
            return Fail(work);
        }
        return 0;
    }
    // Releases the work texture and answers -1, so a caller can return its result directly.
    static int Fail(IDirectDrawSurface7** work) {
        (*work)->Release();
        *work = nullptr;
        return -1;
    }
};

}  // namespace

// ------------------------------------------------------------- the order

int G_D3D_CaptureIntoGraph(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph,
                           int targetCoordinates) {
    // The batch is drawn and the scene ended before the target is read, so the capture includes
    // everything queued.
    if (!D3D.Direct3D) return -1;
    if (D3D.TargetNotDrawable) return 0;
    G_D3D_FlushAndEndScene();
    if (graph.PieceCount < 1) return -1;
    const D3DCapturePiece& first = graph.Pieces[0];
    // The slot is chosen by the first piece alone: 1 when it has an alpha channel or alpha test,
    // else 0.
    int& slot = D3D.CaptureMethodCache[first.AlphaChannel || first.AlphaTest ? 1 : 0];
    if (slot >= 0 && slot < kMethodCount) {
        // The remembered method is kept on any answer of 0 or more.
        const int result = kMethods[slot](x1, y1, x2, y2, graph, targetCoordinates);
        if (result >= 0) return result;
    }
    // The search uses the slot itself as its counter, so a success leaves the slot naming the
    // method that worked. Example: if Function5 fails and Function1 succeeds, the slot ends at 1
    // and the next capture of that alpha class tries Function1 first.
    for (slot = 0; slot < kMethodCount; ++slot) {
        const int result = kMethods[slot](x1, y1, x2, y2, graph, targetCoordinates);
        // During the search only an exact 0 counts as success.
        if (result == 0) return 0;
    }
    // When every method failed, -1 is stored, and the next capture searches again from the start.
    slot = -1;
    return -1;
}

int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, const GraphRecord* graph,
                             int targetCoordinates) {
    if (!D3D.Direct3D) return -1;
    if (D3D.TargetNotDrawable) return 0;
    D3DCaptureGraph pieces;
    // The graph is first described as pieces. A graph that cannot be described answers -1 before
    // anything is read.
    if (G_D3D_DescribeCaptureGraph(graph, &pieces) != 0) return -1;
    return G_D3D_CaptureIntoGraph(x1, y1, x2, y2, pieces, targetCoordinates);
}

// ------------------------------------------------------------ the methods

// A DirectDraw copy straight onto each piece's texture.
int G_D3D_GetDrawScreenGraphFunction1(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int) {
    IDirectDrawSurface7* target = GetDrawTargetSurface();
    if (!target) return -1;
    // The source rectangle is copied because BltFast takes a non-const RECT. The colour key is
    // applied again after each piece is written.
    return ForEachPart(x1, y1, x2, y2, graph, [&](const D3DCapturePiece& piece, const PiecePart& part) {
        RECT source = part.source;
        const HRESULT hr =
            piece.Texture->BltFast(DWORD(piece.TextureX), DWORD(piece.TextureY), target, &source, 0);
        if (FAILED(hr)) {
            WriteLogFormat("Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:%d", int(hr));
            return -1;
        }
        G_D3D_ApplyPieceColorKey(piece);
        return 0;
    });
}

// A GDI copy onto each piece's texture.
int G_D3D_GetDrawScreenGraphFunction2(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int) {
    IDirectDrawSurface7* target = GetDrawTargetSurface();
    if (!target) return -1;
    // One target DC serves the whole walk and is released afterwards, whatever the walk's result.
    HDC targetDc = nullptr;
    HRESULT hr = target->GetDC(&targetDc);
    if (FAILED(hr)) {
        WriteLogFormat(
            "Error  G_D3D_GetDrawScreenGraphFunction2  ＤＣ取得に失敗しました  GetDC ReturnValue:%d",
            int(hr));
        return -1;
    }
    const int result =
        ForEachPart(x1, y1, x2, y2, graph, [&](const D3DCapturePiece& piece, const PiecePart& part) {
            HDC dc = nullptr;
            HRESULT r = piece.Texture->GetDC(&dc);
            if (FAILED(r)) {
                WriteLogFormat(
                    "Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ取得に失敗し"
                    "ました  GetDC ReturnValue:%d",
                    int(r));
                return -1;
            }
            if (!BitBlt(dc, piece.TextureX, piece.TextureY, part.width, part.height, targetDc,
                        part.source.left, part.source.top, SRCCOPY)) {
                WriteLogFormat(
                    "Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスへのイメージ転送"
                    "に失敗しました  BitBlt  ErrorCode:%x",
                    unsigned(GetLastError()));
                // The texture's DC is returned before failing, so the texture is not left with its
                // DC out.
                piece.Texture->ReleaseDC(dc);
                return -1;
            }
            r = piece.Texture->ReleaseDC(dc);
            if (FAILED(r)) {
                WriteLogFormat(
                    "Error  G_D3D_GetDrawScreenGraphFunction2 　作業用テクスチャサーフェスのＤＣ解放に失敗し"
                    "ました  ReleaseDC ReturnValue:%d",
                    int(r));
                return -1;
            }
            G_D3D_ApplyPieceColorKey(piece);
            return 0;
        });
    target->ReleaseDC(targetDc);
    return result;
}

// GDI into a system-memory texture, then the colour-converting blit into
// the piece's texture.
int G_D3D_GetDrawScreenGraphFunction3(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int) {
    IDirectDrawSurface7* target = GetDrawTargetSurface();
    if (!target) return -1;
    GdiWorkCopy copy{"G_D3D_GetDrawScreenGraphFunction3"};
    if (copy.Begin(target) < 0) return -1;
    const int result =
        ForEachPart(x1, y1, x2, y2, graph, [&](const D3DCapturePiece& piece, const PiecePart& part) {
            IDirectDrawSurface7* work = nullptr;
            if (copy.MakeWorkTexture(piece, part, &work) < 0) return -1;
            DDSURFACEDESC2 dest, source;
            // The destination is locked first, so if the work texture's lock then fails, the
            // destination is unlocked before the work texture is released.
            HRESULT hr = LockWhole(piece.Texture, nullptr, &dest);
            if (FAILED(hr)) {
                WriteLogFormat(
                    "Error  G_D3D_GetDrawScreenGraphFunction3 　転送先テクスチャサーフェスのロックに失敗し"
                    "ました  Lock  ReturnValue:%d",
                    int(hr));
                return GdiWorkCopy::Fail(&work);
            }
            hr = LockWhole(work, nullptr, &source);
            if (FAILED(hr)) {
                WriteLogFormat(
                    "Error  G_D3D_GetDrawScreenGraphFunction3 　作業用テクスチャサーフェスのロックに失敗し"
                    "ました  Lock  ReturnValue:%d",
                    int(hr));
                piece.Texture->Unlock(nullptr);
                return GdiWorkCopy::Fail(&work);
            }
            const ColorFormat* format = TextureFormat(piece);
            // Both sides use the piece's format and the full surface rectangle, so the whole work
            // texture is copied, not just the part.
            const RECT whole = {0, 0, piece.SurfaceWidth, piece.SurfaceHeight};
            if (format)
                BltConvertColor(dest.lpSurface, int(dest.lPitch), format, source.lpSurface,
                                int(source.lPitch), format, nullptr, 0, nullptr, 0, 0, &whole, 0,
                                format->AlphaWidth != 0, piece.ColorKey, 0, 0, 0, 0, 0);
            // Unlocked and released before the colour key is applied, even when there is no format
            // and the piece will answer -1.
            work->Unlock(nullptr);
            piece.Texture->Unlock(nullptr);
            work->Release();
            G_D3D_ApplyPieceColorKey(piece);
            return format ? 0 : -1;
        });
    copy.End(target);
    return result;
}

// GDI into a system-memory texture, then the device's texture load, which
// a busy surface gets ten tries at.
int G_D3D_GetDrawScreenGraphFunction4(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int) {
    IDirectDrawSurface7* target = GetDrawTargetSurface();
    IDirect3DDevice7* device = G_D3D_GetDevice();
    if (!target || !device) return -1;
    GdiWorkCopy copy{"G_D3D_GetDrawScreenGraphFunction4"};
    if (copy.Begin(target) < 0) return -1;
    const int result =
        ForEachPart(x1, y1, x2, y2, graph, [&](const D3DCapturePiece& piece, const PiecePart& part) {
            IDirectDrawSurface7* work = nullptr;
            if (copy.MakeWorkTexture(piece, part, &work) < 0) return -1;
            POINT at = {0, 0};
            RECT rect = {0, 0, piece.SurfaceWidth, piece.SurfaceHeight};
            HRESULT hr = DD_OK;
            // Only DDERR_SURFACEBUSY is retried, restoring the destination and sleeping between
            // tries. Ten busy answers in a row leave hr busy, so the failure is logged below.
            for (int tries = 1;; ++tries) {
                hr = device->Load(piece.Texture, &at, work, &rect, 0);
                if (hr != DDERR_SURFACEBUSY || tries == 10) break;
                piece.Texture->Restore();
                GraphicsSleep(1);
            }
            // Logs the surface, the piece, the screen and the window placement to help trace a
            // failed load. FullMode prints 1 outside window mode.
            if (FAILED(hr)) {
                const DrawState& s = GetDrawState();
                RECT window{};
                ShellLink().ClientRectOnDesktop(&window);
                int width = 0, height = 0;
                GetScreenSize(&width, &height);
                WriteLogFormat(
                    "hr:%d  W:%d  H:%d  FullMode:%d  Point x:%d y:%d   Rect top:%d bottom:%d left:%d "
                    "right:%d",
                    int(hr), piece.SurfaceWidth, piece.SurfaceHeight, ShellLink().IsWindowMode() ? 0 : 1,
                    int(at.x), int(at.y), int(rect.top), int(rect.bottom), int(rect.left), int(rect.right));
                WriteLogFormat("AlphaCh:%d  AlphaTest:%d  ColorBitDepth:%d", piece.AlphaChannel,
                               piece.AlphaTest, piece.ColorBitDepth);
                WriteLogFormat(
                    "ScreenColor:%d  SizeX:%d  SizeY:%d  DrawPointX:%d  DrawPointY:%d  WndRect.left:%d  "
                    "WndRect.top:%d  left:%d  top:%d",
                    GetScreenColorBits(), width, height, int(s.DrawOffsetRect.left),
                    int(s.DrawOffsetRect.top), int(window.left), int(window.top), int(part.source.left),
                    int(part.source.top));
                return GdiWorkCopy::Fail(&work);
            }
            work->Release();
            G_D3D_ApplyPieceColorKey(piece);
            return 0;
        });
    copy.End(target);
    return result;
}

// A DirectDraw copy of the whole rectangle into the work surface, then the
// colour-converting blit of each piece's part into its texture.
int G_D3D_GetDrawScreenGraphFunction5(int x1, int y1, int x2, int y2, const D3DCaptureGraph& graph, int) {
    // Uses the shared Screen.WorkSurface1 as scratch and overwrites its top-left corner.
    IDirectDrawSurface7* target = GetDrawTargetSurface();
    IDirectDrawSurface7* work = Screen.WorkSurface1;
    const ColorFormat* screenFormat = GetScreenColorFormat();
    int targetWidth = 0, targetHeight = 0;
    if (!target || !work || !screenFormat ||
        !CheckRectangle(x1, y1, x2, y2, graph, &targetWidth, &targetHeight))
        return -1;
    // The work surface must hold the whole rectangle.
    DDSURFACEDESC2 workDesc{};
    workDesc.dwSize = sizeof workDesc;
    if (FAILED(work->GetSurfaceDesc(&workDesc)) || int(workDesc.dwWidth) < x2 - x1 ||
        int(workDesc.dwHeight) < y2 - y1)
        return -1;
    const RECT& offset = GetDrawState().DrawOffsetRect;
    const RECT whole = {x1 + offset.left, y1 + offset.top, x2 + offset.left, y2 + offset.top};
    // The rectangle lands at (0,0) on the work surface, so a piece's part is read from its own X
    // and Y there.
    BltSurfaceRect(work, target, 0, 0, &whole, -1);
    RECT workRect = {0, 0, x2 - x1, y2 - y1};
    // Only the copied rectangle is locked, so lpSurface points at its top-left corner.
    HRESULT hr = LockWhole(work, &workRect, &workDesc);
    if (FAILED(hr)) {
        WriteLogFormat(
            "Error  G_D3D_GetDrawScreenGraphFunction5 　作業用テクスチャサーフェスのロックに失敗しました  "
            "Lock  ReturnValue:%d",
            int(hr));
        return -1;
    }
    const int result =
        ForEachPart(x1, y1, x2, y2, graph, [&](const D3DCapturePiece& piece, const PiecePart& part) {
            RECT pieceRect = {piece.TextureX, piece.TextureY, piece.TextureX + part.width,
                              piece.TextureY + part.height};
            DDSURFACEDESC2 dest;
            // Locking just the piece's rectangle makes dest.lpSurface point at TextureX, TextureY,
            // where the converted pixels go.
            HRESULT r = LockWhole(piece.Texture, &pieceRect, &dest);
            if (FAILED(r)) {
                WriteLogFormat(
                    "Error  G_D3D_GetDrawScreenGraphFunction5 　転送先テクスチャサーフェスのロックに失敗し"
                    "ました  Lock  ReturnValue:%d",
                    int(r));
                return -1;
            }
            const ColorFormat* format = TextureFormat(piece);
            const RECT source = {piece.X, piece.Y, piece.X + part.width, piece.Y + part.height};
            // Converts from the screen's format to the texture's, since the work surface holds
            // pixels as the draw target had them.
            if (format)
                BltConvertColor(dest.lpSurface, int(dest.lPitch), format, workDesc.lpSurface,
                                int(workDesc.lPitch), screenFormat, nullptr, 0, nullptr, 0, 0, &source, 0,
                                format->AlphaWidth != 0, piece.ColorKey, 0, 0, 0, 0, 0);
            piece.Texture->Unlock(&pieceRect);
            G_D3D_ApplyPieceColorKey(piece);
            return format ? 0 : -1;
        });
    // The work surface stays locked across every piece and is unlocked once, after the walk.
    work->Unlock(&workRect);
    return result;
}
