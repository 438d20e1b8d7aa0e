// The DirectInput objects of versions 7 and 8: initialisation, device
// enumeration and device creation, the three predefined data formats and the
// test hooks that make each start-up step fail on purpose.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/dinput/dinput_internal.h"
#include "platform/window/winuser.h"

// Only the record size and the data size are filled in: 256 bytes for the keyboard, and a
// DIMOUSESTATE2 or DIJOYSTATE for mouse and pads; none lists any objects.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 0, 0, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 0, 0, sizeof(DIJOYSTATE), 0, nullptr};

namespace morvel::platform::input {
namespace {

// Index 0 holds version 7's fault and index 1 version 8's; atomic so a test can set a fault while
// objects on other threads read it.
std::atomic<DirectInputFault> g_DirectInputFaults[2] = {DirectInputFault::None, DirectInputFault::None};
std::atomic<SystemDeviceFault> g_KeyboardFault{SystemDeviceFault::None};
std::atomic<SystemDeviceFault> g_MouseFault{SystemDeviceFault::None};

// A name the engine shows in its log, cut to the record's field.
void CopyName(char (&field)[MAX_PATH], const std::string& name) {
    // At most MAX_PATH - 1 bytes are copied and the terminator is always written, so a 300-byte
    // name keeps its first 259.
    const std::size_t length = std::min(name.size(), sizeof field - 1);
    std::memcpy(field, name.data(), length);
    field[length] = '\0';
}

// A GUID that marks a device with force feedback (DirectInput names the
// driver there; the layer has one, SDL rumble).
constexpr GUID kRumbleDriver = {0x52554D42, 0x4C45, 0x0000, {'S', 'D', 'L', ' ', 'P', 'A', 'D', 0}};

// The device class or type an enumeration asks for: 0 all, 2 mouse, 3
// keyboard, 4 game controllers (the same numbers in both versions).
bool WantsKind(DWORD asked, DeviceKind kind) {
    // Any number other than the four listed matches no device.
    switch (asked) {
    case 0: return true;
    case 2: return kind == DeviceKind::Mouse;
    case 3: return kind == DeviceKind::Keyboard;
    case 4: return kind == DeviceKind::Pad;
    default: return false;
    }
}

// What the two versions share.
class DirectInputCore {
public:
    explicit DirectInputCore(int version) : version_(version) {}

    HRESULT Initialize(HINSTANCE instance, DWORD version) {
        if (instance == nullptr) return DIERR_INVALIDPARAM;
        // A version 8 object accepts only 0x0800; a version 7 object accepts 0x0300 to 0x0700, so
        // asking it for 0x0500 succeeds and 0x0800 returns DIERR_BETADIRECTINPUTVERSION.
        const DWORD lowest = version_ >= 8 ? 0x0800 : 0x0300;
        const DWORD highest = version_ >= 8 ? 0x0800 : 0x0700;
        if (version < lowest) return DIERR_OLDDIRECTINPUTVERSION;
        if (version > highest) return DIERR_BETADIRECTINPUTVERSION;
        // The fault is checked after the version, so a wrong version still gets its own error
        // while a test fault is set.
        if (DirectInputFaultFor(version_) == DirectInputFault::Initialize) return DIERR_GENERIC;
        EnsurePadSystem();  // without SDL's joysticks there are no pads, nothing worse
        // EnumDevices and device creation answer DIERR_NOTINITIALIZED until this is set.
        initialized_ = true;
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD asked, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD flags) {
        if (!initialized_) return DIERR_NOTINITIALIZED;
        // Type 1 and anything above 4 are refused; 0, 2, 3 and 4 pass on to WantsKind.
        if (callback == nullptr || asked > 4 || asked == 1) return DIERR_INVALIDPARAM;
        // Records first: the callback may create devices.
        std::vector<DIDEVICEINSTANCEA> found;
        auto add = [&](DeviceKind kind, int slot) {
            if (!WantsKind(asked, kind)) return;
            DIDEVICEINSTANCEA instance{};
            instance.dwSize = sizeof instance;
            if (!DescribeDevice(kind, slot, Version(), &instance)) return;
            // Only a pad with rumble gets a non-zero driver GUID from DescribeDevice, so
            // DIEDFL_FORCEFEEDBACK keeps just those pads.
            const bool forceFeedback = !IsEqualGUID(instance.guidFFDriver, GUID{});
            if ((flags & DIEDFL_FORCEFEEDBACK) && !forceFeedback) return;
            found.push_back(instance);
        };
        // Records go out mouse first, then keyboard, then pads in slot order.
        add(DeviceKind::Mouse, -1);
        add(DeviceKind::Keyboard, -1);
        if (WantsKind(asked, DeviceKind::Pad)) {
            // The pad list is refreshed only when pads are wanted, so a keyboard or mouse
            // enumeration leaves it as it was.
            RefreshPads();
            for (int slot = 0, count = PadSlotCount(); slot < count; ++slot) add(DeviceKind::Pad, slot);
        }
        for (const auto& instance : found)
            if (callback(&instance, context) == DIENUM_STOP) break;
        return DI_OK;
    }

    HRESULT Create(REFGUID device, InputDevice** created) {
        *created = nullptr;
        if (!initialized_) return DIERR_NOTINITIALIZED;
        DeviceKind kind;
        int slot = -1;
        if (device == GUID_SysKeyboard) {
            kind = DeviceKind::Keyboard;
        } else if (device == GUID_SysMouse) {
            kind = DeviceKind::Mouse;
        } else {
            // Any GUID that is neither system device is looked up as a pad instance; an unknown
            // GUID or an unplugged pad gives DIERR_DEVICENOTREG.
            kind = DeviceKind::Pad;
            slot = FindPadSlot(device);
            if (slot < 0 || !IsPadAttached(slot)) return DIERR_DEVICENOTREG;
        }
        // Test faults are consulted for keyboard and mouse only; SystemDeviceFaultFor reports None
        // for pads in any case.
        if (kind != DeviceKind::Pad && SystemDeviceFaultFor(kind) == SystemDeviceFault::Create)
            return DIERR_DEVICENOTREG;
        *created = new InputDevice(kind, slot, Version());
        return DI_OK;
    }

private:
    // 0x0700 or 0x0800 by the object's own version, not the one asked for at Initialize, which a
    // version 7 object may give as low as 0x0300.
    int Version() const { return version_ >= 8 ? 0x0800 : 0x0700; }

    const int version_;
    bool initialized_ = false;
};

class DirectInput7 final : public RefCounted<DirectInput7, IDirectInput7A> {
public:
    HRESULT QueryInterface(REFIID interfaceId, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Only IUnknown and the version 7 interface are offered; on failure *object stays null.
        if (interfaceId != IID_IUnknown && interfaceId != IID_IDirectInput7A) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDirectInput7A*>(this);
        return S_OK;
    }
    HRESULT EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKA callback, LPVOID context, DWORD flags) override {
        return core_.EnumDevices(type, callback, context, flags);
    }
    HRESULT Initialize(HINSTANCE instance, DWORD version) override {
        return core_.Initialize(instance, version);
    }
    HRESULT CreateDeviceEx(REFGUID device, REFIID interfaceId, LPVOID* object, IUnknown* outer) override {
        if (object == nullptr) return DIERR_INVALIDPARAM;
        *object = nullptr;
        if (outer != nullptr) return DIERR_NOAGGREGATION;
        // Only the version 7 device interface is handed out; the reference made by new becomes the
        // caller's.
        if (interfaceId != IID_IDirectInputDevice7A) return DIERR_NOINTERFACE;
        InputDevice* created;
        HRESULT result = core_.Create(device, &created);
        if (SUCCEEDED(result)) *object = static_cast<IDirectInputDevice7A*>(created);
        return result;
    }

private:
    DirectInputCore core_{7};
};

class DirectInput8 final : public RefCounted<DirectInput8, IDirectInput8A> {
public:
    HRESULT QueryInterface(REFIID interfaceId, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (interfaceId != IID_IUnknown && interfaceId != IID_IDirectInput8A) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDirectInput8A*>(this);
        return S_OK;
    }
    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** object, IUnknown* outer) override {
        if (object == nullptr) return DIERR_INVALIDPARAM;
        *object = nullptr;
        if (outer != nullptr) return DIERR_NOAGGREGATION;
        InputDevice* created;
        HRESULT result = core_.Create(device, &created);
        // The creation reference passes to the caller, so no AddRef is needed.
        if (SUCCEEDED(result)) *object = created;
        return result;
    }
    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID context,
                        DWORD flags) override {
        return core_.EnumDevices(deviceClass, callback, context, flags);
    }
    HRESULT Initialize(HINSTANCE instance, DWORD version) override {
        return core_.Initialize(instance, version);
    }

private:
    DirectInputCore core_{8};
};

// Hands the new object out through the interface asked for.
template <class Object>
HRESULT HandOut(Object* object, REFIID interfaceId, void** out) {
    // QueryInterface adds a reference on success and Release drops the one made by new: the count
    // goes 1, 2, then 1 owned by the caller; on failure it goes from 1 to 0 and the object is
    // deleted.
    HRESULT result = object->QueryInterface(interfaceId, out);
    object->Release();
    return result;
}

}  // namespace

// Versions 8 and above share one fault slot, every lower version the other.
DirectInputFault DirectInputFaultFor(int version) { return g_DirectInputFaults[version >= 8 ? 1 : 0].load(); }

SystemDeviceFault SystemDeviceFaultFor(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Keyboard: return g_KeyboardFault.load();
    case DeviceKind::Mouse: return g_MouseFault.load();
    case DeviceKind::Pad: break;
    }
    return SystemDeviceFault::None;
}

bool DescribeDevice(DeviceKind kind, int slot, int version, DIDEVICEINSTANCEA* instance) {
    const bool eight = version >= 0x0800;
    // Everything after dwSize is zeroed, so the caller must have set dwSize and passed a full
    // DIDEVICEINSTANCEA; a field not set below, such as guidFFDriver, stays zero.
    std::memset(reinterpret_cast<char*>(instance) + sizeof instance->dwSize, 0,
                sizeof *instance - sizeof instance->dwSize);
    switch (kind) {
    case DeviceKind::Keyboard:
        instance->guidInstance = instance->guidProduct = GUID_SysKeyboard;
        // The device type goes in the low byte and the subtype in the next one, in the numbering
        // of the version asked for.
        instance->dwDevType = (eight ? DI8DEVTYPE_KEYBOARD : DIDEVTYPE_KEYBOARD) | (4 << 8);
        CopyName(instance->tszInstanceName, "Keyboard");
        CopyName(instance->tszProductName, "Keyboard");
        // HID usage page 1 is generic desktop; usage 6 is a keyboard, 2 a mouse, and for pads 5 a
        // game pad or 4 a joystick.
        instance->wUsagePage = 1;
        instance->wUsage = 6;
        return true;
    case DeviceKind::Mouse:
        instance->guidInstance = instance->guidProduct = GUID_SysMouse;
        instance->dwDevType = eight ? DI8DEVTYPE_MOUSE | (2 << 8) : DIDEVTYPE_MOUSE | (2 << 8);
        CopyName(instance->tszInstanceName, "Mouse");
        CopyName(instance->tszProductName, "Mouse");
        instance->wUsagePage = 1;
        instance->wUsage = 2;
        return true;
    case DeviceKind::Pad: break;
    }
    PadDescription pad;
    // A slot with no description or whose pad is unplugged yields false, so EnumDevices leaves it
    // out.
    if (!DescribePad(slot, &pad) || !pad.attached) return false;
    instance->guidInstance = pad.instance;
    instance->guidProduct = pad.product;
    instance->dwDevType = DIDEVTYPE_HID | (eight ? DI8DEVTYPE_GAMEPAD | (2 << 8)
                                                 : DIDEVTYPE_JOYSTICK | (DIDEVTYPEJOYSTICK_GAMEPAD << 8));
    CopyName(instance->tszInstanceName, pad.name);
    CopyName(instance->tszProductName, pad.name);
    // The only place a driver GUID is set, and what EnumDevices treats as force feedback.
    if (pad.rumble) instance->guidFFDriver = kRumbleDriver;
    instance->wUsagePage = 1;
    instance->wUsage = pad.gameController ? 5 : 4;
    return true;
}

// The object as CoCreateInstance makes it: not yet initialised.
HRESULT CreateDirectInputObject(int version, REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // A Create fault makes the class look unregistered, before any object is allocated.
    if (DirectInputFaultFor(version) == DirectInputFault::Create) return REGDB_E_CLASSNOTREG;
    if (version >= 8) return HandOut(new DirectInput8, interfaceId, object);
    return HandOut(new DirectInput7, interfaceId, object);
}

}  // namespace morvel::platform::input

using namespace morvel::platform::input;

namespace {

// Builds the object as CoCreateInstance would and then initialises it; on a failed Initialize the
// object is released, so the caller gets nothing and nothing is kept.
template <class Interface>
HRESULT CreateInitialised(int version, HINSTANCE instance, DWORD requested, REFIID interfaceId,
                          LPVOID* object, IUnknown* outer) {
    if (object == nullptr) return DIERR_INVALIDPARAM;
    *object = nullptr;
    if (outer != nullptr) return DIERR_NOAGGREGATION;
    void* created = nullptr;
    HRESULT result = CreateDirectInputObject(version, interfaceId, &created);
    if (FAILED(result)) return result;
    // The caller has already matched interfaceId to Interface, so the pointer handed out is of
    // that interface.
    auto* directInput = static_cast<Interface*>(created);
    result = directInput->Initialize(instance, requested);
    if (FAILED(result)) {
        directInput->Release();
        return result;
    }
    *object = created;
    return DI_OK;
}

}  // namespace

HRESULT DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID interfaceId, LPVOID* object,
                            IUnknown* outer) {
    // Only the version 7 interface is accepted, which also makes the cast in CreateInitialised
    // hold.
    if (interfaceId != IID_IDirectInput7A) return DIERR_NOINTERFACE;
    return CreateInitialised<IDirectInput7A>(7, instance, version, interfaceId, object, outer);
}

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID interfaceId, LPVOID* object,
                           IUnknown* outer) {
    // Likewise, only the version 8 interface is accepted.
    if (interfaceId != IID_IDirectInput8A) return DIERR_NOINTERFACE;
    return CreateInitialised<IDirectInput8A>(8, instance, version, interfaceId, object, outer);
}

void PlatformSetDirectInputFault(int version, DirectInputFault fault) {
    // Any version of 8 or more sets the version 8 slot; lower ones set version 7's.
    g_DirectInputFaults[version >= 8 ? 1 : 0] = fault;
}

void PlatformSetSystemDeviceFault(REFGUID device, SystemDeviceFault fault) {
    // The two checks run independently; a GUID that is neither system device changes nothing.
    if (device == GUID_SysKeyboard) g_KeyboardFault = fault;
    if (device == GUID_SysMouse) g_MouseFault = fault;
}
