// What the Direct3D side asks of texture pieces, until graphs can be made of
// them: there are no pieces, so nothing is released, made again or deleted,
// and no piece has a texture.
#include "graphics/d3d_device.h"

int G_D3D_GetPieceTexture(const Surface3DData*, IDirectDrawSurface7** texture, int* alphaChannel,
                          int* alphaTest) {
    if (texture) *texture = nullptr;
    if (alphaChannel) *alphaChannel = 0;
    if (alphaTest) *alphaTest = 0;
    return -1;
}
int G_D3D_ReleaseAllPieceSurfaces() { return 0; }
int G_D3D_RecreateAllPieceSurfaces() { return 0; }
int G_D3D_DeleteAllTextureGraphs() { return 0; }
