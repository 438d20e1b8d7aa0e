// Until graphs can be made there is no graph to flag: a display loss calls
// the program's restore callback and makes every font again.
#include "font/font_handle.h"
#include "graphics/draw_state.h"
#include "graphics/graph_standin.h"

int NotifyAllGraphsLost() {
    if (GraphRestoreCallback callback = GetDrawState().RestoreCallback) callback();
    RecreateAllFontHandles();
    return 0;
}
