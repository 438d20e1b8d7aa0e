// COM start-up is counted per thread; class creation looks the class up in
// the layer's own table of factories.
#include <atomic>

#include "platform/com_classes.h"
#include "platform/objbase.h"

namespace {
thread_local int t_comStarts = 0;
std::atomic<bool> g_failNext{false};
}  // namespace

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

HRESULT CoInitialize(LPVOID) {
    if (g_failNext) return E_FAIL;
    return t_comStarts++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comStarts > 0) --t_comStarts;
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (t_comStarts == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    for (const morvel::platform::ComClass& entry : morvel::platform::ComClassTable()) {
        if (!IsEqualGUID(*entry.classId, classId)) continue;
        IUnknown* created = entry.create();
        if (!created) return E_OUTOFMEMORY;
        HRESULT result = created->QueryInterface(iid, object);
        created->Release();
        return result;
    }
    return REGDB_E_CLASSNOTREG;
}

void PlatformSetCoInitializeFailure(bool fail) { g_failNext = fail; }
