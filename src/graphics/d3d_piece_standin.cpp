// What the Direct3D side asks of texture pieces and of the 2D path, until
// graphs can be made of them: there are no pieces, so nothing is released, made again or deleted,
// and no piece has a texture.
#include "graphics/d3d_device.h"
#include "image/color_format.h"

int G_D3D_GetPieceTexture(const Surface3DData*, IDirectDrawSurface7** texture, int* alphaChannel,
                          int* alphaTest) {
    if (texture) *texture = nullptr;
    if (alphaChannel) *alphaChannel = 0;
    if (alphaTest) *alphaTest = 0;
    return -1;
}
const Surface3DData* G_D3D_GetGraphFirstPiece(const GraphRecord*) { return nullptr; }
void G_D3D_GetPieceTexCoords(const Surface3DData*, float u[2], float v[2]) {
    u[0] = v[0] = 0.0f;
    u[1] = v[1] = 1.0f;
}
int G_D3D_ReleaseAllPieceSurfaces() { return 0; }
int G_D3D_RecreateAllPieceSurfaces() { return 0; }
int G_D3D_DeleteAllTextureGraphs() { return 0; }

int G_D3D_DescribeCaptureGraph(const GraphRecord*, D3DCaptureGraph*) { return -1; }

int G_D3D_ApplyPieceColorKey(const D3DCapturePiece& piece) {
    const ColorFormat* format = G_D3D_GetTextureColorFormat(piece.FormatSlot);
    if (!piece.Texture || !format) return -1;
    const uint32_t key = PackColorValue(format, int(piece.ColorKey >> 16 & 0xFF),
                                        int(piece.ColorKey >> 8 & 0xFF), int(piece.ColorKey & 0xFF), 0);
    DDCOLORKEY colorKey = {key, key};
    return FAILED(piece.Texture->SetColorKey(DDCKEY_SRCBLT, &colorKey)) ? -1 : 0;
}
