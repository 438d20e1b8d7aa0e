// The layer's DirectInput objects: reference counting, the device (system
// keyboard, system mouse or one pad slot) and its force-feedback effects.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/input_devices.h"

namespace morvel::platform::input {

// AddRef and Release for one interface; the last Release deletes the object.
template <class Derived, class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

protected:
    ~RefCounted() = default;

private:
    std::atomic<ULONG> references_{1};
};

enum class DeviceKind { Keyboard, Mouse, Pad };

// The test hooks' faults, as the objects consult them.
DirectInputFault DirectInputFaultFor(int version);
SystemDeviceFault SystemDeviceFaultFor(DeviceKind kind);

// The object as CoCreateInstance hands it out: not yet initialised. Version
// 7 or 8.
HRESULT CreateDirectInputObject(int version, REFIID interfaceId, void** object);

// Fills the instance record of a device; false for a pad slot that is gone.
bool DescribeDevice(DeviceKind kind, int slot, int version, DIDEVICEINSTANCEA* instance);

class ForceEffect;

class InputDevice final : public RefCounted<InputDevice, IDirectInputDevice8A>, private InputListener {
public:
    InputDevice(DeviceKind kind, int slot, int version);
    ~InputDevice();

    HRESULT QueryInterface(REFIID interfaceId, void** object) override;
    HRESULT SetProperty(REFDIPROPID property, const DIPROPHEADER* header) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceState(DWORD size, LPVOID data) override;
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetEventNotification(HANDLE event) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override;
    HRESULT CreateEffect(REFGUID effectType, const DIEFFECT* parameters, IDirectInputEffect** effect,
                         IUnknown* outer) override;
    HRESULT Poll() override;

    // For the effects: they share the device's lock, and the motors follow
    // the effects that play while the device is acquired exclusively. The
    // lock is recursive: a read that finds the pad unplugged tells every
    // listener, this device among them.
    std::recursive_mutex& Lock() { return mutex_; }
    bool AcquiredExclusivelyLocked() const;
    void UpdateRumbleLocked();
    void DetachEffectLocked(ForceEffect* effect);

private:
    struct AxisSetting {
        LONG min = 0;
        LONG max = 65535;
        DWORD deadZone = 0;  // 0 to 10,000 of the axis's half travel
    };

    void OnKeyboardChanged() override;
    void OnPadChanged(int slot) override;
    // DI_OK while acquired; DIERR_INPUTLOST when the acquisition is found
    // lost now (and dropped), DIERR_NOTACQUIRED after.
    HRESULT CheckAcquiredLocked();
    void DropAcquisitionLocked();
    const DIDATAFORMAT* OwnFormat() const;
    void FillJoystickState(const PadSnapshot& pad, DIJOYSTATE* state) const;

    const DeviceKind kind_;
    const int slot_;
    const int version_;
    std::recursive_mutex mutex_;
    unsigned axisMask_ = 0;  // the pad's axes, as DescribePad gives them
    const DIDATAFORMAT* format_ = nullptr;
    HWND window_ = nullptr;
    DWORD level_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool acquired_ = false;
    HANDLE event_ = nullptr;
    DWORD bufferSize_ = 0;  // accepted; buffered key data is not offered
    AxisSetting axes_[kPadAxisCount];
    std::vector<ForceEffect*> effects_;
};

class ForceEffect final : public RefCounted<ForceEffect, IDirectInputEffect> {
public:
    enum class Motor { Low, High };
    ForceEffect(InputDevice* device, Motor motor);
    ~ForceEffect();

    HRESULT QueryInterface(REFIID interfaceId, void** object) override;
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;
    HRESULT Start(DWORD iterations, DWORD flags) override;
    HRESULT Stop() override;

    // Called with the device's lock held. The strength (0 to 10,000) the
    // effect asks of its motor at `now`; 0 when stopped or run out.
    Motor MotorLocked() const { return motor_; }
    DWORD StrengthLocked(DWORD now);
    // Milliseconds left of a timed effect at `now`, or INFINITE.
    DWORD RemainingLocked(DWORD now) const;
    void StopLocked() { playing_ = false; }

private:
    HRESULT StoreParametersLocked(const DIEFFECT* effect, DWORD flags);

    InputDevice* device_;  // holds a reference until the effect goes
    const Motor motor_;
    DWORD gain_ = DI_FFNOMINALMAX;
    DWORD magnitude_ = 0;  // 0 to 10,000
    DWORD duration_ = INFINITE;
    bool playing_ = false;
    DWORD startedAt_ = 0;
    DWORD iterations_ = 1;
};

}  // namespace morvel::platform::input
