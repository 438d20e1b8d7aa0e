/*
 * Defines the one EngineLife and one WindowSystem that the header declares extern; each starts
 * from its member initialisers.
 */
#include "system/shell/window_state.h"

EngineLifeState EngineLife;
WindowSystemState WindowSystem;
