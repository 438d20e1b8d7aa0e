/*
 * Instantiates every draw loop of the additive blend mode, once, in this file.
 */
#include "softrender/draw/mode_loop_bodies.h"

template struct ModeLoops<BlendKernel::kAdd>;
