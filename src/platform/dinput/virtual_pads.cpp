// Software pads for tests: SDL virtual joysticks, described as game
// controllers or as plain joysticks, whose rumble calls are counted.
#include <SDL.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dinput/input_devices.h"
#include "platform/dinput/virtual_pads.h"

namespace {

// Record of one attached pad; its heap address is the rumble hook's userdata, so the record stays
// at the same place while it sits in g_Pads and later in the retired list after detaching.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;  // our own open reference, for setting values
    VirtualPadRumble rumble{};
};

// Guards g_Pads and g_NextPad; every entry point below takes it before touching either.
std::mutex g_Mutex;
std::map<int, std::unique_ptr<VirtualPad>> g_Pads;
// Pad numbers start at 1 and are never reused, so a detached number is never found again: setters
// on it do nothing and its rumble reads as zeros.
int g_NextPad = 1;

// SDL calls this with the pad's record as userdata; it keeps the last low and high motor values,
// counts the call and returns 0 as success.
int SDLCALL CountRumble(void* userdata, Uint16 low, Uint16 high) {
    auto* pad = static_cast<VirtualPad*>(userdata);
    pad->rumble.low = low;
    pad->rumble.high = high;
    ++pad->rumble.calls;
    return 0;
}

VirtualPad* Find(int pad) {
    auto found = g_Pads.find(pad);
    return found == g_Pads.end() ? nullptr : found->second.get();
}

// Device indices shift as joysticks come and go, so the index is searched by instance id each
// time; -1 when SDL no longer lists the joystick.
int DeviceIndexOf(SDL_Joystick* joystick) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    for (int index = 0, count = SDL_NumJoysticks(); index < count; ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == id) return index;
    return -1;
}

}  // namespace

// Returns -1 when the pad system cannot start, SDL refuses the description, or the new joystick
// cannot be opened.
int PlatformAttachVirtualPad(const VirtualPadSpec& spec) {
    if (!morvel::platform::input::EnsurePadSystem()) return -1;
    std::lock_guard lock(g_Mutex);
    auto pad = std::make_unique<VirtualPad>();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    if (spec.gameController) {
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Game controllers take all SDL controller axes (six, so the axis mask is 0x3F) and
        // buttons up to and including d-pad right (fifteen, mask 0x7FFF), with every bit set so
        // SDL maps them all.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << desc.nbuttons) - 1;
    } else {
        // Plain joysticks take the spec's counts as given and leave both masks zero.
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = static_cast<Uint16>(spec.axes);
        desc.nbuttons = static_cast<Uint16>(spec.buttons);
        desc.nhats = static_cast<Uint16>(spec.hats);
    }
    desc.name = spec.name;
    // The record's address is taken before the move into g_Pads; moving the unique_ptr leaves the
    // record itself where it is.
    desc.userdata = pad.get();
    if (spec.rumble) desc.Rumble = CountRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    // An open handle of our own lets the setters address the pad; if opening fails the virtual
    // device is detached again so nothing is left attached.
    pad->joystick = SDL_JoystickOpen(index);
    if (!pad->joystick) {
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    const int number = g_NextPad++;
    g_Pads[number] = std::move(pad);
    return number;
}

void PlatformDetachVirtualPad(int number) {
    std::unique_ptr<VirtualPad> pad;
    {
        std::lock_guard lock(g_Mutex);
        auto found = g_Pads.find(number);
        if (found == g_Pads.end()) return;
        pad = std::move(found->second);
        g_Pads.erase(found);
    }
    // The instance id comes from the still-open handle, so the index is looked up before the
    // handle is closed.
    const int index = DeviceIndexOf(pad->joystick);
    SDL_JoystickClose(pad->joystick);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    // The layer's own handle closes when its slot notices the pad is gone;
    // until then SDL may still call the rumble hook, so the record stays.
    static std::mutex s_retiredMutex;
    static std::vector<std::unique_ptr<VirtualPad>> s_retired;
    std::lock_guard lock(s_retiredMutex);
    s_retired.push_back(std::move(pad));
}

void PlatformSetVirtualPadAxis(int number, int axis, int value) {
    std::lock_guard lock(g_Mutex);
    if (VirtualPad* pad = Find(number))
        SDL_JoystickSetVirtualAxis(pad->joystick, axis,
                                   static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void PlatformSetVirtualPadButton(int number, int button, bool down) {
    std::lock_guard lock(g_Mutex);
    if (VirtualPad* pad = Find(number)) SDL_JoystickSetVirtualButton(pad->joystick, button, down ? 1 : 0);
}

void PlatformSetVirtualPadHat(int number, int hat, int value) {
    std::lock_guard lock(g_Mutex);
    // The hat value is cast to 8 bits, so only the low byte reaches SDL.
    if (VirtualPad* pad = Find(number))
        SDL_JoystickSetVirtualHat(pad->joystick, hat, static_cast<Uint8>(value));
}

VirtualPadRumble PlatformVirtualPadRumble(int number) {
    std::lock_guard lock(g_Mutex);
    VirtualPad* pad = Find(number);
    // An unknown or detached number gives all zeros.
    return pad ? pad->rumble : VirtualPadRumble{};
}
