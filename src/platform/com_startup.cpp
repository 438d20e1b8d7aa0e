// COM start-up is counted per thread; the layer's objects need nothing more.
// Objects are created by class from the layer's own implementations.
#include <atomic>

#include "platform/ddraw_internal.h"
#include "platform/objbase.h"

const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {
thread_local int t_comStarts = 0;
std::atomic<bool> g_failNext{false};
}  // namespace

HRESULT CoInitialize(LPVOID) {
    if (g_failNext) return E_FAIL;
    return t_comStarts++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comStarts > 0) --t_comStarts;
}

void PlatformSetCoInitializeFailure(bool fail) { g_failNext = fail; }

HRESULT CoCreateInstance(const GUID& classId, IUnknown* outer, DWORD, const GUID& iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (classId == CLSID_DirectDraw7) return platform_ddraw::CreateDirectDrawObject(iid, object);
    return REGDB_E_CLASSNOTREG;
}
