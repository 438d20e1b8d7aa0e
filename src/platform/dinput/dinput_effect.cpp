// Force-feedback effects on SDL rumble. An effect asks its motor for its
// magnitude x gain while it plays; the device sets each motor to the
// strongest request and stops them when it loses its exclusive acquisition.
#include <algorithm>
#include <cstdlib>

#include "platform/dinput/dinput_internal.h"

namespace morvel::platform::input {
namespace {

// StoreParametersLocked validates the axes, direction and envelope these flags select but keeps
// none of them; only magnitude, gain and duration are stored.
constexpr DWORD DIEP_AXES = 0x020;
constexpr DWORD DIEP_DIRECTION = 0x040;
constexpr DWORD DIEP_ENVELOPE = 0x080;
constexpr DWORD DIEP_NORESTART = 0x40000000;
constexpr DWORD DIEP_NODOWNLOAD = 0x80000000u;
// Any flag bit outside the low ten bits and these three makes StoreParametersLocked return
// DIERR_INVALIDPARAM.
constexpr DWORD kKnownFlags = 0x3FF | DIEP_START | DIEP_NORESTART | DIEP_NODOWNLOAD;

// One or two axes, each the X or Y offset of DIJOYSTATE; zero axes, more than two or a null array
// fail.
bool AxesValid(const DIEFFECT& effect) {
    if (effect.cAxes == 0 || effect.cAxes > 2 || effect.rgdwAxes == nullptr) return false;
    return std::all_of(effect.rgdwAxes, effect.rgdwAxes + effect.cAxes,
                       [](DWORD offset) { return offset == DIJOFS_X || offset == DIJOFS_Y; });
}

}  // namespace

ForceEffect::ForceEffect(InputDevice* device, Motor motor) : device_(device), motor_(motor) {
    // The effect's reference keeps the device, and with it the shared lock and the effect list,
    // alive for as long as the effect exists.
    device_->AddRef();
}

ForceEffect::~ForceEffect() {
    {
        std::lock_guard lock(device_->Lock());
        playing_ = false;
        device_->DetachEffectLocked(this);
    }
    // Released after the lock_guard's scope ends: this may be the device's last reference, and
    // deleting the device inside the scope would destroy its mutex while still held.
    device_->Release();
}

HRESULT ForceEffect::QueryInterface(REFIID interfaceId, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (interfaceId != IID_IUnknown && interfaceId != IID_IDirectInputEffect) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInputEffect*>(this);
    return S_OK;
}

// Every check runs before anything is stored, so a rejected call leaves magnitude, gain and
// duration as they were.
HRESULT ForceEffect::StoreParametersLocked(const DIEFFECT* effect, DWORD flags) {
    if (effect == nullptr || effect->dwSize != sizeof(DIEFFECT) || (flags & ~kKnownFlags) != 0)
        return DIERR_INVALIDPARAM;
    if ((flags & DIEP_GAIN) && effect->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    if ((flags & DIEP_AXES) && !AxesValid(*effect)) return DIERR_INVALIDPARAM;
    if ((flags & DIEP_DIRECTION) && effect->cAxes != 0 && effect->rglDirection == nullptr)
        return DIERR_INVALIDPARAM;
    if ((flags & DIEP_ENVELOPE) && effect->lpEnvelope != nullptr &&
        effect->lpEnvelope->dwSize != sizeof(DIENVELOPE))
        return DIERR_INVALIDPARAM;
    DWORD magnitude = magnitude_;
    if (flags & DIEP_TYPESPECIFICPARAMS) {
        // The low motor takes a constant force and the high motor a periodic one; the parameter
        // size must match exactly.
        const std::size_t expected = motor_ == Motor::Low ? sizeof(DICONSTANTFORCE) : sizeof(DIPERIODIC);
        if (effect->lpvTypeSpecificParams == nullptr || effect->cbTypeSpecificParams != expected)
            return DIERR_INVALIDPARAM;
        if (motor_ == Motor::Low) {
            const LONG force = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
            // A constant force is signed; its absolute value, taken as long long so LONG_MIN
            // cannot overflow, is clamped to 10,000, so -12,000 gives 10,000.
            magnitude = static_cast<DWORD>(std::min<long long>(std::llabs(force), DI_FFNOMINALMAX));
        } else {
            const DWORD force = static_cast<const DIPERIODIC*>(effect->lpvTypeSpecificParams)->dwMagnitude;
            magnitude = std::min(force, DI_FFNOMINALMAX);
        }
    }
    magnitude_ = magnitude;
    if (flags & DIEP_GAIN) gain_ = effect->dwGain;
    if (flags & DIEP_DURATION) duration_ = effect->dwDuration;
    return DI_OK;
}

HRESULT ForceEffect::SetParameters(const DIEFFECT* effect, DWORD flags) {
    std::lock_guard lock(device_->Lock());
    if (HRESULT result = StoreParametersLocked(effect, flags); FAILED(result)) return result;
    if (flags & DIEP_START) {
        // The parameters are already stored when a start is refused here.
        if (!device_->AcquiredExclusivelyLocked()) return DIERR_NOTEXCLUSIVEACQUIRED;
        playing_ = true;
        startedAt_ = timeGetTime();
        iterations_ = 1;
    }
    // Runs even without DIEP_START, so a playing effect's new magnitude or gain reaches its motor
    // at once.
    device_->UpdateRumbleLocked();
    return DI_OK;
}

HRESULT ForceEffect::Start(DWORD iterations, DWORD /*flags*/) {
    std::lock_guard lock(device_->Lock());
    if (!device_->AcquiredExclusivelyLocked()) return DIERR_NOTEXCLUSIVEACQUIRED;
    if (iterations == 0) return DIERR_INVALIDPARAM;
    playing_ = true;
    startedAt_ = timeGetTime();
    iterations_ = iterations;
    device_->UpdateRumbleLocked();
    return DI_OK;
}

HRESULT ForceEffect::Stop() {
    std::lock_guard lock(device_->Lock());
    if (!playing_) return DI_OK;
    playing_ = false;
    device_->UpdateRumbleLocked();
    return DI_OK;
}

DWORD ForceEffect::RemainingLocked(DWORD now) const {
    // A stopped effect also reports INFINITE; StrengthLocked tells the cases apart by playing_.
    if (!playing_ || duration_ == INFINITE || iterations_ == INFINITE) return INFINITE;
    // dwDuration counts microseconds, so this total is in milliseconds: 500,000 with 2 iterations
    // gives 1,000.
    const std::uint64_t total = static_cast<std::uint64_t>(duration_) * iterations_ / 1000;
    // The subtraction in DWORD keeps elapsed right across a wrap of timeGetTime.
    const std::uint64_t elapsed = static_cast<DWORD>(now - startedAt_);
    // Capped below INFINITE so a finite remainder never reads as endless.
    return elapsed >= total ? 0 : static_cast<DWORD>(std::min<std::uint64_t>(total - elapsed, INFINITE - 1));
}

DWORD ForceEffect::StrengthLocked(DWORD now) {
    // A run-out effect is marked stopped here, which is why this method is not const.
    if (playing_ && RemainingLocked(now) == 0) playing_ = false;
    if (!playing_) return 0;
    // Both factors are at most 10,000, so the product fits a DWORD: magnitude 8,000 at gain 5,000
    // gives 4,000.
    return magnitude_ * gain_ / DI_FFNOMINALMAX;
}

}  // namespace morvel::platform::input
