// The bodies of every ModeLoops member, for the mode files that instantiate
// them; nothing else includes this.
#pragma once

#include "softrender/affine/affine_mode.h"
#include "softrender/draw/blit_loops.h"
#include "softrender/draw/stretch_loops.h"
