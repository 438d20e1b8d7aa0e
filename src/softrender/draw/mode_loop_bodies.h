// The bodies of every ModeLoops member, for the mode files that instantiate
// them; nothing else includes this.
#pragma once

#include "softrender/affine_mode.h"
#include "softrender/blit_loops.h"
#include "softrender/stretch_loops.h"
