// The font subsystem as the rest of the engine calls it: the shell's text
// draws and on-screen log font, graph management's start and end, and the
// display restore. The public operations are in morvel.h.
#pragma once

#include "font/font_handle.h"
#include "morvel.h"
