// The DirectSound device object and the device list. One audio output
// serves every device object; Initialize opens it.
#include <SDL.h>

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/dsound/dsound_objects.h"
#include "platform/kernel/text_convert.h"

// Class identifier of the DirectSound object, given as a fixed constant.
const CLSID CLSID_DirectSound = {
    0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

namespace morvel::platform::audio {
namespace {

// Guards only g_CapsOverride. The two failure flags below are atomics and are read without this
// lock.
std::mutex g_HookMutex;
// When set, GetCaps reports this instead of LayerCaps(). It is set and cleared by
// PlatformSetSoundCapsForTest.
std::optional<DSCAPS> g_CapsOverride;
// When true, every secondary CreateSoundBuffer that passes its argument checks fails with
// DSERR_OUTOFMEMORY.
std::atomic<bool> g_CreateFails{false};
std::atomic<bool> g_DuplicateFails{false};

// A software mixer: every rate, both depths and channel counts, no hardware
// memory.
DSCAPS LayerCaps() {
    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    caps.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                   DSCAPS_CONTINUOUSRATE | DSCAPS_EMULDRIVER | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                   DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    // Every secondary buffer frequency from the minimum to the maximum constant is reported as
    // supported.
    caps.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps.dwPrimaryBuffers = 1;
    return caps;
}

// The reference-counted device object that hands out SoundBuffer objects. It stays unusable until
// Initialize gives it an output.
class Device final : public IDirectSound {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDirectSound)) {
            AddRef();
            *object = static_cast<IDirectSound*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Atomic, so AddRef and Release may run on different threads.
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        // The last Release destroys the object; the destructor is private so nothing else can.
        if (left == 0) delete this;
        return left;
    }

    HRESULT Initialize(const GUID* device) override {
        if (output_) return DSERR_ALREADYINITIALIZED;
        // Only a null pointer or the all-zero GUID selects the default device; any other GUID is
        // refused.
        if (device && !IsEqualGUID(*device, GUID{})) return DSERR_NODRIVER;
        output_ = AcquireOutput();
        // Initialize may be retried after a failure, because output_ stays null.
        return output_ ? DS_OK : DSERR_NODRIVER;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        if (!output_) return DSERR_UNINITIALIZED;
        // The level must lie in the range from DSSCL_NORMAL to DSSCL_WRITEPRIMARY, and a window is
        // required; the level is only recorded.
        if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

    HRESULT GetCaps(DSCAPS* caps) override {
        if (!output_) return DSERR_UNINITIALIZED;
        // The caller must set dwSize before the call, as DirectSound requires.
        if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
        std::lock_guard lock(g_HookMutex);
        *caps = g_CapsOverride ? *g_CapsOverride : LayerCaps();
        // Restored after the copy, so an override with a different dwSize still reports the
        // correct size.
        caps->dwSize = sizeof(DSCAPS);
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override {
        // The output pointer is cleared first, so the caller sees null on every later failure.
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return DSERR_NOAGGREGATION;
        if (!output_) return DSERR_UNINITIALIZED;
        // SetCooperativeLevel must succeed before any buffer is created; level_ stays 0 until
        // then.
        if (level_ == 0) return DSERR_PRIOLEVELNEEDED;
        if (!description || description->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        if (g_CreateFails) return DSERR_OUTOFMEMORY;
        const DWORD flags = description->dwFlags;
        if (flags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer has no size and no format of its own; it only wraps the shared
            // output.
            if (description->dwBufferBytes != 0 || description->lpwfxFormat) return DSERR_INVALIDPARAM;
            *buffer = new (std::nothrow) SoundBuffer(output_, flags, nullptr, 0);
            return *buffer ? DS_OK : DSERR_OUTOFMEMORY;
        }
        const WAVEFORMATEX* format = description->lpwfxFormat;
        if (!format) return DSERR_INVALIDPARAM;
        if (!IsPlayableFormat(*format)) return DSERR_BADFORMAT;
        const DWORD bytes = description->dwBufferBytes;
        // The size must lie within DirectSound's limits and hold at least one whole block of the
        // format.
        if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes < format->nBlockAlign)
            return DSERR_INVALIDPARAM;
        try {
            *buffer = new SoundBuffer(output_, flags, format, bytes);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override {
        if (!duplicate) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        if (!output_) return DSERR_UNINITIALIZED;
        // Buffers of another type, and a null pointer, fail the cast and get DSERR_INVALIDCALL.
        auto* source = dynamic_cast<SoundBuffer*>(original);
        if (!source || source->IsPrimary()) return DSERR_INVALIDCALL;
        if (g_DuplicateFails) return DSERR_OUTOFMEMORY;
        auto* copy = new (std::nothrow) SoundBuffer(*source);
        if (!copy) return DSERR_OUTOFMEMORY;
        *duplicate = copy;
        return DS_OK;
    }

private:
    ~Device() = default;
    std::atomic<ULONG> references_{1};
    // Shared with every buffer this device creates. It is null until Initialize succeeds, and most
    // methods check it first.
    std::shared_ptr<Output> output_;
    // 0 means no cooperative level has been set yet.
    DWORD level_ = 0;
};

}  // namespace
}  // namespace morvel::platform::audio

using namespace morvel::platform::audio;

HRESULT CreateDirectSoundObject(REFIID interfaceId, void** object) {
    Device* device = new (std::nothrow) Device();
    if (!device) return E_OUTOFMEMORY;
    const HRESULT result = device->QueryInterface(interfaceId, object);
    // Drops the creation reference. After a successful query the count goes 2→1, owned by the
    // caller; after a failed one it goes 1→0 and the device is deleted.
    device->Release();
    return result;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
    if (!callback) return DSERR_INVALIDPARAM;
    // The primary driver is reported first with a null GUID; a FALSE answer ends the enumeration
    // at once.
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
    // Real devices are listed only in the device output mode; otherwise just the primary driver is
    // reported.
    if (OutputMode() != PLATFORM_AUDIO_DEVICE) return DS_OK;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DS_OK;
    const char* driver = SDL_GetCurrentAudioDriver();
    const std::string module = driver ? driver : "";
    std::vector<std::string> names;
    // Counts playback devices only (the 0 argument). The names are copied into strings before the
    // subsystem is shut down.
    for (int i = 0, count = SDL_GetNumAudioDevices(0); i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        // Converted to code page 932 text for the A-suffixed callback; a null name becomes empty.
        names.push_back(morvel::platform::Utf8ToCp932(name ? name : ""));
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Data1 is the device's index plus one, so the first device gets 1 and no device GUID is
        // all zero.
        GUID guid{static_cast<DWORD>(i + 1), 0, 0, {'M', 'O', 'R', 'V', 'E', 'L', 0, 0}};
        if (!callback(&guid, names[i].c_str(), module.c_str(), context)) break;
    }
    return DS_OK;
}

void PlatformSetSoundCapsForTest(const DSCAPS* caps) {
    std::lock_guard lock(g_HookMutex);
    // A null pointer clears the override, and GetCaps returns to LayerCaps().
    if (caps)
        g_CapsOverride = *caps;
    else
        g_CapsOverride.reset();
}

// Test hook; both flags stay in force until they are set again.
void PlatformSetSoundBufferFailureForTest(bool createFails, bool duplicateFails) {
    g_CreateFails = createFails;
    g_DuplicateFails = duplicateFails;
}
