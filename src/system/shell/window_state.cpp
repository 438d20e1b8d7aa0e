#include "system/shell/window_state.h"

EngineLifeState g_EngineLife;
WindowSystemState g_WindowSystem;
