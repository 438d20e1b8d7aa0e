#include "graphics/graph/memimg_context.h"

#include "graphics/draw2d/draw_state.h"

namespace {

// The border table of the state's border parameter and range, rebuilt only
// when they differ from those it was built from: every draw takes a pointer
// to it instead of building or copying 256 bytes. Compared with the state at
// each use rather than updated by the setter, so a state restored wholesale
// (tests, resets) can never leave a stale table behind.
struct BorderTableCache {
    int Param = 0, Range = 0;
    BlendGraphBorderTable Table = BuildBlendGraphBorderTable(0, 0);
};
BorderTableCache g_BorderTable;

}  // namespace

const BlendGraphBorderTable* KeptBlendGraphBorderTable(const DrawState& state) {
    BorderTableCache& cache = g_BorderTable;
    if (state.BlendGraphBorderParam != cache.Param || state.BlendGraphBorderRange != cache.Range) {
        cache.Param = state.BlendGraphBorderParam;
        cache.Range = state.BlendGraphBorderRange;
        cache.Table = BuildBlendGraphBorderTable(cache.Param, cache.Range);
    }
    return &cache.Table;
}

MemImgDrawContext MakeMemImgDrawContext(const MEMIMG* blendGraph) {
    MemImgDrawContext context;
    FillMemImgDrawContext(&context, blendGraph);
    return context;
}
