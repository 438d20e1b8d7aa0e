/*
 * Instantiates every draw loop of the copy blend mode, once, in this file.
 */
#include "softrender/mode_loop_bodies.h"

template struct ModeLoops<BlendKernel::kCopy>;
