// A DirectInput device: the system keyboard, the system mouse (created and
// configured, never read) or the pad in one slot. Acquisition follows the
// cooperative level: a foreground device needs its window in the foreground
// and loses its acquisition with it, and one device object at a time may
// hold a pad exclusively.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/dinput/dinput_internal.h"
#include "platform/window/winuser.h"

namespace morvel::platform::input {
namespace {

// Which device object holds each pad slot exclusively.
std::mutex g_ExclusiveMutex;
// An entry exists only while a device object holds that pad slot exclusively; the pointer is only
// compared against, never called through.
std::map<int, const InputDevice*> g_ExclusiveOwners;

// try_emplace inserts only into an empty slot, so this returns true for a new claim or a repeat
// claim by the same holder, and false while another device holds the slot.
bool ClaimExclusive(int slot, const InputDevice* device) {
    std::lock_guard lock(g_ExclusiveMutex);
    auto [owner, inserted] = g_ExclusiveOwners.try_emplace(slot, device);
    return inserted || owner->second == device;
}

// Only the holder's release erases the entry, so a device that never won the claim can call this
// harmlessly from DropAcquisitionLocked.
void ReleaseExclusive(int slot, const InputDevice* device) {
    std::lock_guard lock(g_ExclusiveMutex);
    auto owner = g_ExclusiveOwners.find(slot);
    if (owner != g_ExclusiveOwners.end() && owner->second == device) g_ExclusiveOwners.erase(owner);
}

// Any cooperative-level bit outside these four makes SetCooperativeLevel fail.
constexpr DWORD kLevelMask = DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND;

// True when exactly one of the two bits is set: EXCLUSIVE|NONEXCLUSIVE gives false, and so does
// neither.
bool OneOf(DWORD flags, DWORD a, DWORD b) { return ((flags & a) != 0) != ((flags & b) != 0); }

// The axis an offset of DIJOYSTATE names, or -1.
int AxisOfOffset(DWORD offset) {
    // Offsets must be 4-aligned and inside the axis block: DIJOFS_Y = 4 gives axis 1, while 6
    // gives -1.
    if (offset % 4 != 0 || offset >= 4 * kPadAxisCount) return -1;
    return static_cast<int>(offset / 4);
}

// A centred reading of -32768 to 32767 (the two halves scaled apart, so 0 is
// exactly the centre) onto [min, max], with the dead zone (0 to 10,000 of
// each half's travel) reading as the centre and the rest spread over the
// whole half. Rounded to nearest; exact in 64 bits.
LONG ScaleAxis(int raw, LONG min, LONG max, DWORD deadZone) {
    // Negative readings travel up to 32768, positive ones up to 32767, so both extremes reach the
    // ends: 32767 with no dead zone gives numerator = denominator, which is max; -32768 gives
    // numerator 0, which is min.
    const std::int64_t half = raw < 0 ? 32768 : 32767;
    const std::int64_t travel = raw < 0 ? -static_cast<std::int64_t>(raw) : raw;
    // With a dead zone of 1000, dead = 32767 * 1000 / 10000 = 3276, so readings up to 3276 from
    // the centre read as the centre. A dead zone of 10,000 makes half > dead false, so every
    // reading is centred.
    const std::int64_t dead = half * deadZone / 10000;
    const std::int64_t span = static_cast<std::int64_t>(max) - min;
    // The default fraction of one half is the centre: with a range of -1000 to 1000, (2000 * 2 +
    // 2) / 4 = 1000, so the result is -1000 + 1000 = 0.
    std::int64_t numerator = 1, denominator = 2;  // the position within [min, max]
    if (travel > dead && half > dead) {
        const std::int64_t live = half - dead, past = travel - dead;
        numerator = raw < 0 ? live - past : live + past;
        denominator = 2 * live;
    }
    // This is span * numerator / denominator rounded half up. numerator stays between 0 and 2 *
    // live, so the sum never goes negative.
    return static_cast<LONG>(min + (span * numerator * 2 + denominator) / (2 * denominator));
}

}  // namespace

InputDevice::InputDevice(DeviceKind kind, int slot, int version)
    : kind_(kind), slot_(slot), version_(version) {
    PadDescription pad;
    // The axis mask is read once, here. Range and dead-zone calls and the state fill only touch
    // the axes it has.
    if (kind_ == DeviceKind::Pad && DescribePad(slot_, &pad)) axisMask_ = pad.axisMask;
    // Registration is what lets OnKeyboardChanged and OnPadChanged reach this object.
    AddInputListener(this);
}

InputDevice::~InputDevice() {
    // The device leaves the listeners before the lock is taken. Dropping the acquisition releases
    // any exclusive claim and stops its rumble.
    RemoveInputListener(this);
    std::lock_guard lock(mutex_);
    DropAcquisitionLocked();
}

HRESULT InputDevice::QueryInterface(REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // A device answers only IUnknown and the interface of its own version: a version 0x0800 device
    // refuses the 7A identifier, and an older one refuses 8A.
    const bool own =
        interfaceId == IID_IUnknown ||
        interfaceId == (version_ >= 0x0800 ? IID_IDirectInputDevice8A : IID_IDirectInputDevice7A);
    if (!own) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInputDevice8A*>(this);
    return S_OK;
}

// This is the only format SetDataFormat accepts. It is compared by address, so a copy with equal
// contents is refused.
const DIDATAFORMAT* InputDevice::OwnFormat() const {
    switch (kind_) {
    case DeviceKind::Keyboard: return &c_dfDIKeyboard;
    case DeviceKind::Mouse: return &c_dfDIMouse2;
    case DeviceKind::Pad: return &c_dfDIJoystick;
    }
    return nullptr;
}

HRESULT InputDevice::SetDataFormat(const DIDATAFORMAT* format) {
    std::lock_guard lock(mutex_);
    // Checks run in this order: acquired, then the format, then the injected fault. A failure
    // leaves format_ as it was.
    if (acquired_) return DIERR_ACQUIRED;
    if (format == nullptr || format != OwnFormat()) return DIERR_INVALIDPARAM;
    if (SystemDeviceFaultFor(kind_) == SystemDeviceFault::DataFormat) return DIERR_GENERIC;
    // A non-null format_ is what Acquire requires, and GetDeviceState checks the caller's size
    // against it.
    format_ = format;
    return DI_OK;
}

HRESULT InputDevice::SetCooperativeLevel(HWND window, DWORD flags) {
    std::lock_guard lock(mutex_);
    if (acquired_) return DIERR_ACQUIRED;
    // Exactly one of exclusive/nonexclusive and exactly one of foreground/background must be set:
    // EXCLUSIVE|FOREGROUND passes, while 0 fails.
    if ((flags & ~kLevelMask) != 0 || !OneOf(flags, DISCL_EXCLUSIVE, DISCL_NONEXCLUSIVE) ||
        !OneOf(flags, DISCL_FOREGROUND, DISCL_BACKGROUND))
        return DIERR_INVALIDPARAM;
    // The system keyboard cannot be taken from every other program at once.
    if (kind_ == DeviceKind::Keyboard && (flags & DISCL_EXCLUSIVE) && (flags & DISCL_BACKGROUND))
        return DIERR_UNSUPPORTED;
    // The window is checked only after the flags are valid. A bad handle gives E_HANDLE rather
    // than DIERR_INVALIDPARAM.
    if (!IsWindow(window)) return E_HANDLE;
    if (SystemDeviceFaultFor(kind_) == SystemDeviceFault::CooperativeLevel) return DIERR_GENERIC;
    window_ = window;
    // Acquire and CheckAcquiredLocked read this for the foreground and exclusive rules.
    level_ = flags;
    return DI_OK;
}

HRESULT InputDevice::SetEventNotification(HANDLE event) {
    std::lock_guard lock(mutex_);
    if (acquired_) return DIERR_ACQUIRED;
    if (SystemDeviceFaultFor(kind_) == SystemDeviceFault::EventNotification) return DIERR_GENERIC;
    // A null handle turns signalling off, because the listeners test event_ before calling
    // SetEvent.
    event_ = event;
    return DI_OK;
}

HRESULT InputDevice::SetProperty(REFDIPROPID property, const DIPROPHEADER* header) {
    // The header is checked before the lock is taken. Every property needs the exact header size.
    if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    if (property == DIPROP_BUFFERSIZE) {
        // The buffer size is a device-wide property only, and it may not change while acquired.
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
            return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        return DI_OK;
    }
    // Range and dead zone exist only for pads. Unlike the buffer size, they may be set while
    // acquired and take effect at the next GetDeviceState.
    if (property != DIPROP_RANGE && property != DIPROP_DEADZONE) return DIERR_UNSUPPORTED;
    if (kind_ != DeviceKind::Pad) return DIERR_UNSUPPORTED;
    const bool range = property == DIPROP_RANGE;
    if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
    unsigned targets;
    // The device-wide form targets every axis the pad has.
    if (header->dwHow == DIPH_DEVICE && header->dwObj == 0) {
        targets = axisMask_;
    } else if (header->dwHow == DIPH_BYOFFSET) {
        // Addressing by offset needs a data format first. With DIJOFS_Y the target mask becomes
        // 0b10.
        const int axis = format_ ? AxisOfOffset(header->dwObj) : -1;
        if (axis < 0 || !(axisMask_ & (1u << axis))) return DIERR_OBJECTNOTFOUND;
        targets = 1u << axis;
    } else {
        return DIERR_INVALIDPARAM;
    }
    if (range) {
        const auto* value = reinterpret_cast<const DIPROPRANGE*>(header);
        // An empty or reversed range is refused: lMin must be strictly below lMax.
        if (value->lMin >= value->lMax) return DIERR_INVALIDPARAM;
        for (int axis = 0; axis < kPadAxisCount; ++axis) {
            if (!(targets & (1u << axis))) continue;
            axes_[axis].min = value->lMin;
            axes_[axis].max = value->lMax;
        }
    } else {
        const DWORD deadZone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        if (deadZone > 10000) return DIERR_INVALIDPARAM;
        for (int axis = 0; axis < kPadAxisCount; ++axis)
            if (targets & (1u << axis)) axes_[axis].deadZone = deadZone;
    }
    return DI_OK;
}

HRESULT InputDevice::Acquire() {
    // Outside the lock: a refresh tells the listeners, this device among them.
    if (kind_ == DeviceKind::Pad) RefreshPads();
    std::lock_guard lock(mutex_);
    if (format_ == nullptr) return DIERR_INVALIDPARAM;
    // A second Acquire is not an error.
    if (acquired_) return DI_NOEFFECT;
    if (kind_ == DeviceKind::Pad && !IsPadAttached(slot_)) return DIERR_UNPLUGGED;
    if (SystemDeviceFaultFor(kind_) == SystemDeviceFault::Acquire) return DIERR_OTHERAPPHASPRIO;
    if ((level_ & DISCL_FOREGROUND) && GetForegroundWindow() != window_) return DIERR_OTHERAPPHASPRIO;
    // The exclusive claim is the last check, so a call that fails earlier never leaves a claim
    // behind.
    if ((level_ & DISCL_EXCLUSIVE) && kind_ == DeviceKind::Pad && !ClaimExclusive(slot_, this))
        return DIERR_OTHERAPPHASPRIO;
    acquired_ = true;
    // Effects already started begin rumbling as soon as the acquisition arrives.
    UpdateRumbleLocked();
    return DI_OK;
}

// The caller holds mutex_. Calling this when not acquired does nothing.
void InputDevice::DropAcquisitionLocked() {
    if (!acquired_) return;
    acquired_ = false;
    // Every effect stops, the motors are zeroed, and the exclusive claim is released.
    for (ForceEffect* effect : effects_) effect->StopLocked();
    if (kind_ == DeviceKind::Pad) {
        SetPadRumble(slot_, 0, 0, INFINITE);
        ReleaseExclusive(slot_, this);
    }
}

HRESULT InputDevice::Unacquire() {
    std::lock_guard lock(mutex_);
    if (!acquired_) return DI_NOEFFECT;
    DropAcquisitionLocked();
    return DI_OK;
}

// Only a foreground-level device loses its acquisition to another window. Once dropped, later
// calls report DIERR_NOTACQUIRED until the next Acquire.
HRESULT InputDevice::CheckAcquiredLocked() {
    if (!acquired_) return DIERR_NOTACQUIRED;
    const bool unplugged = kind_ == DeviceKind::Pad && !IsPadAttached(slot_);
    const bool background = (level_ & DISCL_FOREGROUND) && GetForegroundWindow() != window_;
    if (!unplugged && !background) return DI_OK;
    DropAcquisitionLocked();
    return DIERR_INPUTLOST;
}

HRESULT InputDevice::Poll() {
    std::lock_guard lock(mutex_);
    if (HRESULT result = CheckAcquiredLocked(); FAILED(result)) return result;
    // Keyboard and mouse pass the acquisition check but have nothing to poll.
    if (kind_ != DeviceKind::Pad) return DI_NOEFFECT;
    // The state itself is GetDeviceState's to copy.
    if (!ReadPad(slot_, nullptr, true)) {
        DropAcquisitionLocked();
        return DIERR_INPUTLOST;
    }
    // The motor strengths are recomputed at the current time, so effects that have run out fall
    // silent.
    UpdateRumbleLocked();
    RenewPadRumble(slot_);
    return DI_OK;
}

HRESULT InputDevice::GetDeviceState(DWORD size, LPVOID data) {
    if (data == nullptr) return DIERR_INVALIDPARAM;
    std::lock_guard lock(mutex_);
    if (HRESULT result = CheckAcquiredLocked(); FAILED(result)) return result;
    // format_ cannot be null here, since acquiring needs it. The caller's size must match the
    // format's dwDataSize exactly.
    if (size != format_->dwDataSize) return DIERR_INVALIDPARAM;
    switch (kind_) {
    // The keyboard format's data size is the 256-byte key array this cast assumes.
    case DeviceKind::Keyboard: CopyKeyCodeState(*static_cast<BYTE(*)[256]>(data)); return DI_OK;
    // The mouse can be acquired, but its state is never produced.
    case DeviceKind::Mouse: return DIERR_UNSUPPORTED;
    case DeviceKind::Pad: break;
    }
    PadSnapshot pad;
    // A failed read counts as a lost pad and drops the acquisition.
    if (!ReadPad(slot_, &pad, false)) {
        DropAcquisitionLocked();
        return DIERR_INPUTLOST;
    }
    FillJoystickState(pad, static_cast<DIJOYSTATE*>(data));
    UpdateRumbleLocked();
    RenewPadRumble(slot_);
    return DI_OK;
}

void InputDevice::FillJoystickState(const PadSnapshot& pad, DIJOYSTATE* state) const {
    // Axes the pad lacks read 0, not the centre of their range: with a range of 0 to 65535, a
    // missing Rz reads 0.
    LONG values[kPadAxisCount] = {};
    for (int axis = 0; axis < kPadAxisCount; ++axis) {
        if (!(axisMask_ & (1u << axis))) continue;
        const AxisSetting& setting = axes_[axis];
        values[axis] = ScaleAxis(pad.axes[axis], setting.min, setting.max, setting.deadZone);
    }
    state->lX = values[kAxisX];
    state->lY = values[kAxisY];
    state->lZ = values[kAxisZ];
    state->lRx = values[kAxisRx];
    state->lRy = values[kAxisRy];
    state->lRz = values[kAxisRz];
    state->rglSlider[0] = values[kAxisSlider0];
    state->rglSlider[1] = values[kAxisSlider1];
    // Hats and buttons are copied as read, without scaling.
    std::copy(std::begin(pad.hats), std::end(pad.hats), state->rgdwPOV);
    std::copy(std::begin(pad.buttons), std::end(pad.buttons), state->rgbButtons);
}

HRESULT InputDevice::GetDeviceInfo(DIDEVICEINSTANCEA* instance) {
    // dwSize must be exactly the 580-byte record. A slot that can no longer be described reports
    // DIERR_INPUTLOST.
    if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
    return DescribeDevice(kind_, slot_, version_, instance) ? DI_OK : DIERR_INPUTLOST;
}

HRESULT InputDevice::CreateEffect(REFGUID effectType, const DIEFFECT* parameters, IDirectInputEffect** effect,
                                  IUnknown* outer) {
    if (effect == nullptr) return DIERR_INVALIDPARAM;
    *effect = nullptr;
    if (outer != nullptr) return DIERR_NOAGGREGATION;
    PadDescription pad;
    // Effects exist only on pads whose description offers rumble.
    if (kind_ != DeviceKind::Pad || !DescribePad(slot_, &pad) || !pad.rumble) return DIERR_UNSUPPORTED;
    ForceEffect::Motor motor;
    // A constant force drives the low-frequency motor, a sine the high-frequency one; any other
    // type is refused.
    if (effectType == GUID_ConstantForce)
        motor = ForceEffect::Motor::Low;
    else if (effectType == GUID_Sine)
        motor = ForceEffect::Motor::High;
    else
        return DIERR_DEVICENOTREG;
    auto* created = new ForceEffect(this, motor);
    if (parameters != nullptr) {
        constexpr DWORD kAllParameters = 0x3FF;
        // On a parameter failure the new effect is released and never joins effects_.
        if (HRESULT result = created->SetParameters(parameters, kAllParameters); FAILED(result)) {
            created->Release();
            return result;
        }
    }
    {
        // The list is changed only under the lock, because the rumble and acquisition paths walk
        // it.
        std::lock_guard lock(mutex_);
        effects_.push_back(created);
    }
    *effect = created;
    return DI_OK;
}

bool InputDevice::AcquiredExclusivelyLocked() const { return acquired_ && (level_ & DISCL_EXCLUSIVE); }

void InputDevice::UpdateRumbleLocked() {
    // With no effects this leaves the motors untouched, which is why DetachEffectLocked zeroes
    // them itself.
    if (kind_ != DeviceKind::Pad || effects_.empty()) return;
    const DWORD now = timeGetTime();
    DWORD strength[2] = {0, 0};
    DWORD remaining = INFINITE;
    // Each motor takes the strongest effect that drives it. The duration is the shortest remaining
    // time among the effects that contributed. Without an exclusive acquisition both motors get 0.
    if (AcquiredExclusivelyLocked()) {
        for (ForceEffect* effect : effects_) {
            const DWORD asked = effect->StrengthLocked(now);
            if (asked == 0) continue;
            DWORD& motor = strength[effect->MotorLocked() == ForceEffect::Motor::Low ? 0 : 1];
            motor = std::max(motor, asked);
            remaining = std::min(remaining, effect->RemainingLocked(now));
        }
    }
    // Maps 0 to 10,000 onto 0 to 65535: 5000 gives 327675000 / 10000 = 32767.
    auto level = [](DWORD value) { return static_cast<std::uint16_t>(value * 65535u / DI_FFNOMINALMAX); };
    SetPadRumble(slot_, level(strength[0]), level(strength[1]), remaining);
}

void InputDevice::DetachEffectLocked(ForceEffect* effect) {
    std::erase(effects_, effect);
    UpdateRumbleLocked();
    // Removing the last effect empties the list, so the update above returns early and the motors
    // must be zeroed here.
    if (effects_.empty() && kind_ == DeviceKind::Pad) SetPadRumble(slot_, 0, 0, INFINITE);
}

void InputDevice::OnKeyboardChanged() {
    if (kind_ != DeviceKind::Keyboard) return;
    std::lock_guard lock(mutex_);
    // The event is signalled only while acquired and only if one was set.
    if (acquired_ && event_) SetEvent(event_);
}

void InputDevice::OnPadChanged(int slot) {
    // Only the device bound to the changed slot signals its event.
    if (kind_ != DeviceKind::Pad || slot != slot_) return;
    std::lock_guard lock(mutex_);
    if (acquired_ && event_) SetEvent(event_);
}

}  // namespace morvel::platform::input
