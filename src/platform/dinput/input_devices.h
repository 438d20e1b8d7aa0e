// What the DirectInput objects and the multimedia joystick calls share: the
// keyboard as the layer's key events left it, and the pads SDL reports, each
// in a slot that it keeps while unplugged and gets back when it returns.
// Every function here takes the layer's input lock itself.
#pragma once

#include <string>

#include "platform/kernel/objbase.h"

union SDL_Event;

namespace morvel::platform::input {

// ------------------------------------------------------------------ keyboard
// Bit 7 of each DirectInput key code's byte set while a key with that code is
// down. Byte 0 is never set.
void CopyKeyCodeState(BYTE (&state)[256]);
// GetKeyboardState's array: bit 7 down, bit 0 toggled by each press.
void CopyVirtualKeyState(BYTE (&state)[256]);
// The virtual key of a key whose meaning the layout decides (letters, digits,
// punctuation), by its SDL keycode; 0 for every other key.
BYTE VirtualKeyOfLayoutKey(int keycode);
// 0 when the scancode has no DirectInput key code.
BYTE KeyCodeOfScancode(int scancode);
int ScancodeCount();
// A key event; true when it changed the state (repeats and releases of keys
// never pressed do not).
bool ApplyKeyEvent(int scancode, int keycode, bool down);
// Every key up, as when the window loses the keyboard; true when any was down.
bool ReleaseAllKeys();

// ---------------------------------------------------------------------- pads
// Axes in DIJOYSTATE order. Values run from -32768 to 32767 with the centre
// at 0 (triggers are spread over the whole run, released at -32768).
enum PadAxis { kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz, kAxisSlider0, kAxisSlider1, kPadAxisCount };
constexpr int kPadButtonCount = 32;
constexpr int kPadHatCount = 4;
constexpr DWORD kHatCentred = 0xFFFFFFFFu;

struct PadSnapshot {
    int axes[kPadAxisCount];
    BYTE buttons[kPadButtonCount];  // 0x80 while pressed
    DWORD hats[kPadHatCount];       // hundredths of a degree clockwise from up, or kHatCentred
};

struct PadDescription {
    GUID instance;
    GUID product;
    std::string name;  // CP932
    bool gameController;
    bool rumble;
    unsigned axisMask;  // bit per PadAxis present
    int buttonCount;
    int hatCount;
    bool attached;
};

// Starts SDL's joystick and game-controller side once; false when SDL cannot.
bool EnsurePadSystem();
// Takes in pads SDL found since the last look and notices pads that left.
void RefreshPads();
int PadSlotCount();
bool DescribePad(int slot, PadDescription* description);
// The slot of a pad instance, or -1.
int FindPadSlot(REFGUID instance);
// SDL's latest state of the pad; false (and nothing written) once unplugged.
// `update` first lets SDL read its devices. A null snapshot only checks that
// the pad is still there.
bool ReadPad(int slot, PadSnapshot* snapshot, bool update);
bool IsPadAttached(int slot);
// Motor strengths 0 to 65535 for the given time (INFINITE: until changed);
// 0 and 0 stop the motors. SDL ends any rumble after about a minute, so an
// endless one is renewed by RenewPadRumble, which the device reads call.
void SetPadRumble(int slot, std::uint16_t low, std::uint16_t high, DWORD milliseconds);
void RenewPadRumble(int slot);

// ------------------------------------------------------------ notification
// Device objects hear of key changes and of pad input or removal here, to
// signal their notification events.
class InputListener {
public:
    virtual void OnKeyboardChanged() {}
    virtual void OnPadChanged(int /*slot*/) {}

protected:
    ~InputListener() = default;
};
void AddInputListener(InputListener* listener);
void RemoveInputListener(InputListener* listener);

// The pump hands every SDL event here before turning it into messages.
void ObserveInputEvent(const SDL_Event& event);

}  // namespace morvel::platform::input
