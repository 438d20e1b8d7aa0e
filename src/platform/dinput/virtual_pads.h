// Test hooks: pads that exist only in software (SDL virtual joysticks), so
// the DirectInput and multimedia joystick paths run headless. A virtual pad
// is a game controller (A, B, X, Y, Back, Guide, Start, the sticks' buttons,
// the shoulders, the four d-pad directions; both sticks and both triggers)
// or a plain joystick with the given axes, buttons and hats.
#pragma once

#include <cstdint>

struct VirtualPadSpec {
    bool gameController = true;
    bool rumble = true;  // whether the pad reports rumble motors
    int axes = 6;        // plain joysticks only
    int buttons = 12;    // plain joysticks only
    int hats = 1;        // plain joysticks only
    const char* name = "Virtual Pad";
};

// Hides every pad that is not virtual (so tests see only their own pads).
void PlatformSetVirtualPadsOnly(bool only);
// Forgets the slots of unplugged pads, so slot numbers (joystick ids) start
// from 0 again; does nothing while any pad is plugged in.
void PlatformForgetUnpluggedPads();
// Returns a pad number for the calls below, or -1.
int PlatformAttachVirtualPad(const VirtualPadSpec& spec);
void PlatformDetachVirtualPad(int pad);
// Values take effect at SDL's next joystick update (a DirectInput Poll, a
// multimedia joystick read, or the message pump). Game-controller axes are
// numbered left x, left y, right x, right y, left trigger, right trigger;
// buttons in SDL's game-controller order (A, B, X, Y, Back, Guide, Start,
// left stick, right stick, left shoulder, right shoulder, up, down, left,
// right). Hat values: 0 centred, 1 up, 2 right, 4 down, 8 left, or-ed.
void PlatformSetVirtualPadAxis(int pad, int axis, int value);
void PlatformSetVirtualPadButton(int pad, int button, bool down);
void PlatformSetVirtualPadHat(int pad, int hat, int value);
// What the pad's motors were last told, and how many times they were told.
struct VirtualPadRumble {
    std::uint16_t low;
    std::uint16_t high;
    int calls;
};
VirtualPadRumble PlatformVirtualPadRumble(int pad);
