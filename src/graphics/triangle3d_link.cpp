#include "graphics/triangle3d_link.h"

#if MORVEL_TRIANGLE3D_STANDIN
// STAND-IN until the rasteriser lands: polygons draw nothing.
void DrawMemImgTriangle3D(const MemImgDrawContext&, MEMIMG*, MEMIMG*, const MEMIMG*, const MemImgVertex[3],
                          unsigned) {}
#endif
