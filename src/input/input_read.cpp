// Reading the keyboard and the pads into the input record, on demand and at
// most once per millisecond each, unless the device signalled new input.
#include <cstring>

#include "input/input.h"
#include "input/input_state.h"
#include "platform/dinput/joystickapi.h"
#include "platform/window/winuser.h"
#include "system/services/clock.h"

namespace {

// A zero timeout only tests the event without waiting; a null handle counts as not signalled, so
// such a device is limited by the millisecond check alone.
bool IsSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

void ResetIfSignalled(HANDLE event) {
    // The events are made manual-reset at start-up, so a signal stays set until it is reset here
    // after a read.
    if (IsSignalled(event)) ResetEvent(event);
}

// Stores each listed virtual key's byte at its key code, from the start of
// the table to the separator or, with `bothParts`, to the end.
void MergeVirtualKeys(const BYTE (&keys)[256], bool bothParts) {
    // Entries before VIRTUAL_KEY_TABLE_SEPARATOR are merged on both paths; those after it only on
    // the system path, which passes bothParts as true.
    for (const VirtualKeyPair* pair = VirtualKeyToDikTable; pair->VirtualKey != VIRTUAL_KEY_TABLE_END;
         ++pair) {
        if (pair->VirtualKey == VIRTUAL_KEY_TABLE_SEPARATOR) {
            if (!bothParts) break;
            continue;
        }
        // Both codes are masked to a byte, so neither can index past its 256-entry table.
        InputSystem.KeyStateBuffer[pair->KeyCode & 0xFF] = keys[pair->VirtualKey & 0xFF];
    }
}

int ReadKeyboardDirectInput() {
    InputSystemState& input = InputSystem;
    const InputHost& host = GetInputHost();
    const DWORD now = ReadMillisecondTimer();
    // At most one read per millisecond tick unless the keyboard's event reports new data; 0 means
    // nothing was read this call.
    if (now == input.KeyboardLastReadTime && !IsSignalled(input.KeyboardEvent)) return 0;
    // Messages are pumped before the read; a non-zero answer means the program is quitting, and
    // the read is skipped.
    if (host.ProcessMessages() != 0) return 0;
    if (input.Mode == InputMode::Stopped || !input.Keyboard) return 0;
    // A failed read is tried once more after Acquire; if either step fails, the time is not
    // stored, so the next call tries again.
    if (FAILED(input.Keyboard->GetDeviceState(sizeof input.KeyStateBuffer, input.KeyStateBuffer))) {
        if (FAILED(input.Keyboard->Acquire())) return 0;
        if (FAILED(input.Keyboard->GetDeviceState(sizeof input.KeyStateBuffer, input.KeyStateBuffer)))
            return 0;
    }
    input.KeyboardLastReadTime = now;
    ResetIfSignalled(input.KeyboardEvent);
    // The system's own keyboard state overrides some keys, on the thread it
    // belongs to.
    if (GetCurrentThreadId() == host.MainThreadId()) {
        BYTE keys[256];
        GetKeyboardState(keys);
        MergeVirtualKeys(keys, false);
    }
    return 1;
}

int ReadKeyboardSystem() {
    InputSystemState& input = InputSystem;
    const DWORD now = ReadMillisecondTimer();
    // Unlike the DirectInput path, the time is stored before messages are pumped, so a call that
    // ends in quitting still uses up this millisecond.
    if (now == input.KeyboardLastReadTime) return 0;
    input.KeyboardLastReadTime = now;
    if (GetInputHost().ProcessMessages() != 0) return 0;
    BYTE keys[256];
    GetKeyboardState(keys);
    // The buffer is cleared first, so keys missing from the table read as released.
    std::memset(input.KeyStateBuffer, 0, sizeof input.KeyStateBuffer);
    MergeVirtualKeys(keys, true);
    return 1;
}

// True to go on; false when the messages meanwhile ended the program or
// stopped input.
bool HandleMessagesDuringRead() {
    return GetInputHost().ProcessMessages() == 0 && InputSystem.Mode != InputMode::Stopped;
}

int ReadJoypadDirectInput(JoypadData& pad) {
    const DWORD now = ReadMillisecondTimer();
    if (!pad.Device) return 0;
    // The device check comes first, so a pad without a device returns before its time is stored.
    if (now == pad.LastReadTime && !IsSignalled(pad.Event)) return 0;
    pad.LastReadTime = now;
    pad.Device->Poll();
    DIJOYSTATE state;
    HRESULT result = pad.Device->GetDeviceState(sizeof state, &state);
    if (FAILED(result)) {
        // Messages are pumped between retries. A -1 tells the caller that the program is ending or
        // input stopped, and pad.State keeps its last value.
        if (!HandleMessagesDuringRead()) return -1;
        result = pad.Device->Acquire();
        if (result == DIERR_UNPLUGGED) {
            // A pad that is gone reads as let go, not as held where it was.
            std::memset(&pad.State, 0, sizeof pad.State);
        } else if (SUCCEEDED(result)) {
            if (!HandleMessagesDuringRead()) return -1;
            result = pad.Device->GetDeviceState(sizeof state, &state);
        }
    }
    // Only a successful read replaces pad.State. A failed retry that was not an unplug leaves the
    // previous state in place.
    if (SUCCEEDED(result)) pad.State = state;
    ResetIfSignalled(pad.Event);
    return 0;
}

int ReadJoypadSystem(int padIndex, JoypadData& pad) {
    const DWORD now = ReadMillisecondTimer();
    if (now == pad.LastReadTime) return 0;
    pad.LastReadTime = now;
    JOYINFOEX info;
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    // The system path has no event, so only the millisecond check limits reads. A pad that does
    // not answer reads as all released.
    if (joyGetPosEx(static_cast<UINT>(padIndex), &info) != JOYERR_NOERROR) {
        std::memset(&pad.State, 0, sizeof pad.State);
        return 0;
    }
    pad.State.lX = JoystickPositionToAxis(info.dwXpos);
    pad.State.lY = JoystickPositionToAxis(info.dwYpos);
    // Z and rotation are read only from pads whose caps reported both at start-up; other pads read
    // them as 0.
    pad.State.lZ = pad.HasZAndR ? JoystickPositionToAxis(info.dwZpos) : 0;
    pad.State.lRz = pad.HasZAndR ? JoystickPositionToAxis(info.dwRpos) : 0;
    for (int i = 0; i < PAD_BUTTON_READ_COUNT; ++i)
        pad.State.rgbButtons[i] = (info.dwButtons >> i) & 1 ? 0x80 : 0;
    return 0;
}

}  // namespace

// Maps 0..65535 to -1000..1000, with 24576..40960 as a dead band at 0. For example, 12288 gives
// (12288-24576)*1000/24576 = -500 and 53248 gives 500, while 1 truncates toward zero to -999.
LONG JoystickPositionToAxis(DWORD position) {
    constexpr long long kLowEdge = 24576, kHighEdge = 40960, kSpan = 24576;
    if (position == 0) return -1000;
    if (position == 32767) return 0;
    if (position >= 65535) return 1000;
    const long long v = position;
    if (v < kLowEdge) return static_cast<LONG>((v - kLowEdge) * 1000 / kSpan);
    if (v <= kHighEdge) return 0;
    return static_cast<LONG>((v - kHighEdge) * 1000 / kSpan);
}

int ReadKeyboardState() {
    // DirectInput is read only when it is available and the keyboard device exists; otherwise the
    // system keyboard state is read.
    if (!InputSystem.DirectInputUnavailable && InputSystem.Keyboard) return ReadKeyboardDirectInput();
    return ReadKeyboardSystem();
}

int ReadJoypadState(int padIndex) {
    // An index outside the pad table returns -1 before Pads is touched.
    if (padIndex < 0 || padIndex >= MAX_JOYPAD_COUNT) return -1;
    JoypadData& pad = InputSystem.Pads[padIndex];
    if (!InputSystem.DirectInputUnavailable) return ReadJoypadDirectInput(pad);
    return ReadJoypadSystem(padIndex, pad);
}
