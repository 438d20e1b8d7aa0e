// The multimedia joystick calls over the layer's pad slots: joystick id N is
// slot N. Positions are the pad's axes moved to 0..65535 (X and Y the left
// stick, Z and R the right stick, U and V the triggers of a game controller).
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/dinput/input_devices.h"
#include "platform/dinput/joystickapi.h"

using namespace morvel::platform::input;

namespace {

// Ids 0..15 map directly onto pad slots 0..15.
constexpr UINT kJoystickIds = 16;
constexpr UINT kAxisTop = 65535;

// Shifts -32768..32767 to 0..65535; for example, -32768 gives 0 and 0 gives 32768.
DWORD Position(int axis) { return static_cast<DWORD>(axis + 32768); }

}  // namespace

UINT joyGetNumDevs() { return kJoystickIds; }

MMRESULT joyGetDevCapsA(UINT_PTR id, JOYCAPSA* caps, UINT size) {
    if (caps == nullptr || size < sizeof(JOYCAPSA)) return MMSYSERR_INVALPARAM;
    // Refreshes before describing, and reports detached slots as JOYERR_PARMS.
    if (id >= kJoystickIds || !EnsurePadSystem()) return JOYERR_PARMS;
    RefreshPads();
    PadDescription pad;
    if (!DescribePad(static_cast<int>(id), &pad) || !pad.attached) return JOYERR_PARMS;
    std::memset(caps, 0, sizeof *caps);
    // Leaves at least one byte of the zeroed name buffer as the terminator.
    const std::size_t nameLength = std::min(pad.name.size(), sizeof caps->szPname - 1);
    std::memcpy(caps->szPname, pad.name.data(), nameLength);
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = kAxisTop;
    caps->wNumButtons = static_cast<UINT>(pad.buttonCount);
    caps->wMaxButtons = kPadButtonCount;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    caps->wMaxAxes = 6;
    const struct {
        PadAxis axis;
        UINT flag;
    } kOptionalAxes[] = {
        {kAxisZ, JOYCAPS_HASZ}, {kAxisRz, JOYCAPS_HASR}, {kAxisRx, JOYCAPS_HASU}, {kAxisRy, JOYCAPS_HASV}};
    // Counts X and Y from the mask; each optional axis adds both a capability flag and one axis.
    caps->wNumAxes = static_cast<UINT>(std::popcount(pad.axisMask & ((1u << kAxisX) | (1u << kAxisY))));
    for (const auto& optional : kOptionalAxes) {
        if (!(pad.axisMask & (1u << optional.axis))) continue;
        caps->wCaps |= optional.flag;
        ++caps->wNumAxes;
    }
    if (pad.hatCount > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POV4DIR;
    return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info) {
    if (info == nullptr || info->dwSize != sizeof(JOYINFOEX)) return MMSYSERR_INVALPARAM;
    if (id >= kJoystickIds || !EnsurePadSystem()) return JOYERR_PARMS;
    PadSnapshot pad;
    if (!ReadPad(static_cast<int>(id), &pad, true)) return JOYERR_UNPLUGGED;
    const DWORD flags = info->dwFlags;
    // Zeroes everything after the first two DWORDs (dwSize and dwFlags), then restores dwFlags
    // below; a slot that is not attached returns JOYERR_UNPLUGGED.
    std::memset(reinterpret_cast<char*>(info) + 2 * sizeof(DWORD), 0, sizeof *info - 2 * sizeof(DWORD));
    info->dwXpos = Position(pad.axes[kAxisX]);
    info->dwYpos = Position(pad.axes[kAxisY]);
    info->dwZpos = Position(pad.axes[kAxisZ]);
    info->dwRpos = Position(pad.axes[kAxisRz]);
    info->dwUpos = Position(pad.axes[kAxisRx]);
    info->dwVpos = Position(pad.axes[kAxisRy]);
    for (int i = 0; i < kPadButtonCount; ++i) {
        if (!pad.buttons[i]) continue;
        info->dwButtons |= 1u << i;
        ++info->dwButtonNumber;
    }
    // The hat's hundredths of a degree pass through unchanged; only the centred value is
    // translated.
    info->dwPOV = pad.hats[0] == kHatCentred ? JOY_POVCENTERED : pad.hats[0];
    info->dwFlags = flags;
    return JOYERR_NOERROR;
}
