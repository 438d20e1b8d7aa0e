// COM start-up is counted per thread; the layer's objects need nothing more.
#include <atomic>

#include "platform/objbase.h"

namespace {
thread_local int t_comStarts = 0;
std::atomic<bool> g_FailNext{false};
}  // namespace

HRESULT CoInitialize(LPVOID) {
    if (g_FailNext) return E_FAIL;
    return t_comStarts++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comStarts > 0) --t_comStarts;
}

void PlatformSetCoInitializeFailure(bool fail) { g_FailNext = fail; }
