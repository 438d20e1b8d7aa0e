/*
 * Builds the copy blend mode's 3D triangle writer table, compiling its Select and every row writer
 * it lists.
 */
#include "softrender/triangle3d/triangle3d_writer_table.h"

template struct Triangle3DWriters<BlendKernel::kCopy>;
