// COM start-up is counted per thread; CoCreateInstance makes the layer's own
// objects from a table of the classes it implements.
#include <atomic>

#include "platform/amstream/amstream.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/dinput/dinput_internal.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/objbase.h"

namespace {
// Counts this thread's successful CoInitialize calls; CoUninitialize decrements it.
thread_local int t_comStarts = 0;
// While this is true, every CoInitialize call fails. Being atomic, it can be set from any thread.
std::atomic<bool> g_FailNext{false};

// One creatable class: a pointer to its id, and the factory that builds it for the requested
// interface.
struct ComClass {
    const CLSID* id;
    HRESULT (*create)(REFIID interfaceId, void** object);
};

// The two DirectInput factories differ only in the version number they pass on.
HRESULT CreateDirectInput7(REFIID interfaceId, void** object) {
    return morvel::platform::input::CreateDirectInputObject(7, interfaceId, object);
}
HRESULT CreateDirectInput8(REFIID interfaceId, void** object) {
    return morvel::platform::input::CreateDirectInputObject(8, interfaceId, object);
}
HRESULT CreateDirectDraw7(REFIID interfaceId, void** object) {
    return platform_ddraw::CreateDirectDrawObject(interfaceId, object);
}

// One class a line, so additions stay one-line changes.
// clang-format off
constexpr ComClass kClasses[] = {
    {&CLSID_DirectInput, CreateDirectInput7},
    {&CLSID_DirectInput8, CreateDirectInput8},
    {&CLSID_DirectDraw7, CreateDirectDraw7},
    {&CLSID_DirectSound, CreateDirectSoundObject},
    {&CLSID_FilterGraph, CreateFilterGraphObject},
    {&CLSID_AMMultiMediaStream, CreateMultiMediaStreamObject},
};
// clang-format on
}  // namespace

HRESULT CoInitialize(LPVOID) {
    // A forced failure is not counted.
    if (g_FailNext) return E_FAIL;
    // The first call on a thread gives S_OK and later calls give S_FALSE. Each call is counted.
    return t_comStarts++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // The count never goes below zero.
    if (t_comStarts > 0) --t_comStarts;
}

void PlatformSetCoInitializeFailure(bool fail) { g_FailNext = fail; }

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId,
                         LPVOID* object) {
    // The result is cleared first, so every later failure leaves it null.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (t_comStarts == 0) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)) == 0)
        return E_INVALIDARG;
    // The factory of the first entry whose id matches makes the object.
    for (const ComClass& known : kClasses)
        if (IsEqualGUID(*known.id, classId)) return known.create(interfaceId, object);
    return REGDB_E_CLASSNOTREG;
}
