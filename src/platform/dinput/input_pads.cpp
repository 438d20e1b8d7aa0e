// The pads SDL reports, in slots that outlive an unplugging: a pad that
// comes back (same model, first free slot of that model) takes its old slot,
// so the device objects and joystick ids bound to it work again. Game
// controllers read through SDL's mapping; other joysticks read raw.
#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/dinput/input_devices.h"
#include "platform/dinput/virtual_pads.h"
#include "platform/kernel/text_convert.h"

namespace morvel::platform::input {
namespace {

// SDL allows a rumble of about a minute; longer ones are renewed.
constexpr Uint32 kRumbleSpanMs = 0xFFFF;
// Renews every 30 s, well inside the 0xFFFF ms (65535 ms) span, so an endless rumble is re-sent
// before the previous one runs out.
constexpr Uint64 kRumbleRenewMs = 30000;

// Pairs an SDL controller axis with the pad axis slot it is stored in.
struct ControllerAxis {
    SDL_GameControllerAxis axis;
    PadAxis target;
};
// The left stick on X and Y, the right stick on Z and Rz (where pads of the
// system's own report it), the triggers on Rx and Ry.
constexpr ControllerAxis kControllerAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, kAxisX},        {SDL_CONTROLLER_AXIS_LEFTY, kAxisY},
    {SDL_CONTROLLER_AXIS_RIGHTX, kAxisZ},       {SDL_CONTROLLER_AXIS_RIGHTY, kAxisRz},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, kAxisRx}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kAxisRy},
};
// Button numbers as the system numbers a standard pad's: face buttons,
// shoulders, Back, Start, stick clicks, then the rest.
constexpr SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};
// Raw joystick axes in the order generic pads report them: the right stick
// on Z and Rz.
constexpr PadAxis kJoystickAxisOrder[] = {kAxisX,  kAxisY,  kAxisZ,       kAxisRz,
                                          kAxisRx, kAxisRy, kAxisSlider0, kAxisSlider1};

// A slot's index is the pad number exposed to callers. The slot keeps its description after an
// unplug, so a returning pad of the same product can reclaim the slot and its instance GUID.
struct PadSlot {
    // -1 while detached; set from SDL_JoystickInstanceID when a pad is opened.
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    // When set, this owns the joystick, so CloseSlot closes through the controller and not the
    // joystick.
    SDL_GameController* controller = nullptr;
    PadDescription description{};
    Uint16 rumbleLow = 0;
    Uint16 rumbleHigh = 0;
    // Whether the last rumble request had no end; RenewPadRumble re-sends only endless requests.
    bool rumbleEndless = true;
    // SDL tick count of the last rumble sent, used to time renewals.
    Uint64 rumbleIssued = 0;
};

// Slots are only appended, so indices stay stable; PlatformForgetUnpluggedPads is the one place
// that clears them. started and failed record the single SDL initialisation attempt, and
// virtualOnly filters which devices RefreshLocked opens.
struct PadWorld {
    std::recursive_mutex mutex;
    std::vector<PadSlot> slots;
    bool started = false;
    bool failed = false;
    bool virtualOnly = false;
};

PadWorld& Pads() {
    static PadWorld world;
    return world;
}

// Has its own lock, separate from the pad world's; every notifier here calls it after releasing
// the world lock.
struct ListenerList {
    std::mutex mutex;
    std::vector<InputListener*> listeners;
};

ListenerList& Listeners() {
    static ListenerList list;
    return list;
}

// Callbacks run while the list lock is held, so a listener must not call AddInputListener or
// RemoveInputListener from inside a callback.
template <class Call>
void NotifyListeners(Call call) {
    ListenerList& list = Listeners();
    std::lock_guard lock(list.mutex);
    for (InputListener* listener : list.listeners) call(*listener);
}

void NotifyPadChanged(const std::vector<int>& slots) {
    // An empty list sends nothing.
    if (slots.empty()) return;
    NotifyListeners([&](InputListener& listener) {
        for (int slot : slots) listener.OnPadChanged(slot);
    });
}

// Copies the 16 SDL bytes into the GUID fields, reading Data1 to Data3 little-endian and Data4 as
// is. For example, bytes 01 02 03 04 give Data1 = 0x04030201.
GUID GuidOf(const SDL_JoystickGUID& sdl) {
    GUID guid;
    const Uint8* d = sdl.data;
    guid.Data1 = static_cast<DWORD>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<DWORD>(d[3]) << 24);
    guid.Data2 = static_cast<WORD>(d[4] | d[5] << 8);
    guid.Data3 = static_cast<WORD>(d[6] | d[7] << 8);
    std::copy(d + 8, d + 16, guid.Data4);
    return guid;
}

// Same model, same ordinal: the same instance, across unplugging.
GUID InstanceGuid(GUID product, int ordinal) {
    // Flipping the top bit of Data3 keeps an instance GUID from ever equalling its product GUID.
    product.Data3 ^= 0x8000;
    // XOR with ordinal + 1 makes ordinal 0 differ as well. For example, Data4[7] = 0x10 with
    // ordinal 1 gives 0x12. The BYTE cast wraps ordinals above 254.
    product.Data4[7] = static_cast<BYTE>(product.Data4[7] ^ (ordinal + 1));
    return product;
}

// Returns hundredths of a degree clockwise from up; for example, right-down is 135 degrees, giving
// 13500. A centred hat, or a combination with no case here (such as up plus down built by
// ReadController), gives kHatCentred.
DWORD HatDirection(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
    }
}

// Recomputed on every attach. For a game controller, buttonCount is one more than the highest
// kControllerButtons index the pad has, so gaps below that index still count and button numbers
// keep their table positions. The hat exists only if the pad has D-pad up. For raw joysticks, the
// counts SDL reports are clamped to the snapshot array sizes.
void Describe(PadSlot& slot) {
    PadDescription& d = slot.description;
    d.rumble = SDL_JoystickHasRumble(slot.joystick) == SDL_TRUE;
    d.axisMask = 0;
    d.buttonCount = 0;
    d.hatCount = 0;
    if (slot.controller) {
        d.gameController = true;
        const char* name = SDL_GameControllerName(slot.controller);
        d.name = Utf8ToCp932(name ? name : "");
        for (const auto& axis : kControllerAxes)
            if (SDL_GameControllerHasAxis(slot.controller, axis.axis)) d.axisMask |= 1u << axis.target;
        for (int i = 0; i < static_cast<int>(std::size(kControllerButtons)); ++i)
            if (SDL_GameControllerHasButton(slot.controller, kControllerButtons[i])) d.buttonCount = i + 1;
        if (SDL_GameControllerHasButton(slot.controller, SDL_CONTROLLER_BUTTON_DPAD_UP)) d.hatCount = 1;
        return;
    }
    d.gameController = false;
    const char* name = SDL_JoystickName(slot.joystick);
    d.name = Utf8ToCp932(name ? name : "");
    int axes = std::min<int>(SDL_JoystickNumAxes(slot.joystick), kPadAxisCount);
    for (int i = 0; i < axes; ++i) d.axisMask |= 1u << kJoystickAxisOrder[i];
    d.buttonCount = std::clamp(SDL_JoystickNumButtons(slot.joystick), 0, kPadButtonCount);
    d.hatCount = std::clamp(SDL_JoystickNumHats(slot.joystick), 0, kPadHatCount);
}

// Only attached is cleared in the description; product, instance and name remain so OpenPad can
// reuse the slot. The rumble fields go back to their initial silent, endless values.
void CloseSlot(PadSlot& slot) {
    if (slot.controller)
        SDL_GameControllerClose(slot.controller);
    else if (slot.joystick)
        SDL_JoystickClose(slot.joystick);
    slot.controller = nullptr;
    slot.joystick = nullptr;
    slot.id = -1;
    slot.rumbleLow = slot.rumbleHigh = 0;
    slot.rumbleEndless = true;
    slot.description.attached = false;
}

bool IsOpen(const PadWorld& world, SDL_JoystickID id) {
    return std::any_of(world.slots.begin(), world.slots.end(),
                       [&](const PadSlot& slot) { return slot.description.attached && slot.id == id; });
}

// If opening fails, nothing is stored. Same-product slots are scanned in order: the first detached
// one is taken over with its old instance GUID, and each attached one passed raises ordinal.
// Example: with same-product pads in slots 0 and 2 and slot 0 unplugged, a replug lands in slot 0;
// a pad added with both attached gets ordinal 2 and a new slot.
void OpenPad(PadWorld& world, int index) {
    PadSlot opened;
    if (SDL_IsGameController(index)) {
        opened.controller = SDL_GameControllerOpen(index);
        if (opened.controller) opened.joystick = SDL_GameControllerGetJoystick(opened.controller);
    } else {
        opened.joystick = SDL_JoystickOpen(index);
    }
    if (!opened.joystick) {
        if (opened.controller) SDL_GameControllerClose(opened.controller);
        return;
    }
    opened.id = SDL_JoystickInstanceID(opened.joystick);
    const GUID product = GuidOf(SDL_JoystickGetGUID(opened.joystick));
    int ordinal = 0;
    for (PadSlot& slot : world.slots) {
        if (!IsEqualGUID(slot.description.product, product)) continue;
        if (!slot.description.attached) {
            // The old description keeps product and instance; Describe then refreshes the name and
            // capabilities for the pad now plugged in.
            opened.description = slot.description;
            opened.description.attached = true;
            slot = opened;
            Describe(slot);
            return;
        }
        ++ordinal;
    }
    opened.description.product = product;
    opened.description.instance = InstanceGuid(product, ordinal);
    opened.description.attached = true;
    Describe(opened);
    world.slots.push_back(opened);
}

// Caller holds the lock; returns the slots that were unplugged.
std::vector<int> RefreshLocked(PadWorld& world) {
    std::vector<int> unplugged;
    // Before EnsurePadSystem succeeds, nothing is polled or opened.
    if (!world.started) return unplugged;
    // Polls SDL so that SDL_JoystickGetAttached reflects unplugs that have already happened.
    SDL_JoystickUpdate();
    for (int i = 0; i < static_cast<int>(world.slots.size()); ++i) {
        PadSlot& slot = world.slots[i];
        if (slot.description.attached && !SDL_JoystickGetAttached(slot.joystick)) {
            CloseSlot(slot);
            unplugged.push_back(i);
        }
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // In virtual-only mode, physical devices are never opened, but pads already open stay
        // attached.
        if (world.virtualOnly && !SDL_JoystickIsVirtual(index)) continue;
        // Only instance ids not yet open are opened. Newly opened pads are not included in the
        // returned list; only unplugged slots are.
        if (!IsOpen(world, SDL_JoystickGetDeviceInstanceID(index))) OpenPad(world, index);
    }
    return unplugged;
}

// Returns null both for out-of-range indices and for detached slots.
PadSlot* AttachedSlot(PadWorld& world, int slot) {
    if (slot < 0 || slot >= static_cast<int>(world.slots.size())) return nullptr;
    PadSlot& pad = world.slots[slot];
    return pad.description.attached ? &pad : nullptr;
}

// Maps the SDL trigger range 0..32767 onto -32768..32767 after clamping negatives to 0. Examples:
// 0 gives -32768, 16384 gives 32768 - 32768 = 0, and 32767 gives 32767. The largest product, 32767
// * 65535, still fits in an int.
int TriggerToAxis(Sint16 value) { return std::max<int>(value, 0) * 65535 / 32767 - 32768; }

// Buttons are stored at their kControllerButtons index, and the four D-pad buttons are folded into
// hat 0.
void ReadController(const PadSlot& slot, PadSnapshot* snapshot) {
    for (const auto& axis : kControllerAxes) {
        const Sint16 value = SDL_GameControllerGetAxis(slot.controller, axis.axis);
        const bool trigger =
            axis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        snapshot->axes[axis.target] = trigger ? TriggerToAxis(value) : value;
    }
    for (int i = 0; i < static_cast<int>(std::size(kControllerButtons)); ++i)
        snapshot->buttons[i] = SDL_GameControllerGetButton(slot.controller, kControllerButtons[i]) ? 0x80 : 0;
    Uint8 hat = 0;
    if (SDL_GameControllerGetButton(slot.controller, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(slot.controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    if (SDL_GameControllerGetButton(slot.controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(slot.controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    snapshot->hats[0] = HatDirection(hat);
}

// Raw axes already lie in -32768..32767 and are stored unconverted, in kJoystickAxisOrder
// positions.
void ReadJoystick(const PadSlot& slot, PadSnapshot* snapshot) {
    const int axes = std::min<int>(SDL_JoystickNumAxes(slot.joystick), kPadAxisCount);
    for (int i = 0; i < axes; ++i)
        snapshot->axes[kJoystickAxisOrder[i]] = SDL_JoystickGetAxis(slot.joystick, i);
    for (int i = 0; i < slot.description.buttonCount; ++i)
        snapshot->buttons[i] = SDL_JoystickGetButton(slot.joystick, i) ? 0x80 : 0;
    for (int i = 0; i < slot.description.hatCount; ++i)
        snapshot->hats[i] = HatDirection(SDL_JoystickGetHat(slot.joystick, i));
}

int SlotOfInstance(PadWorld& world, SDL_JoystickID id) {
    for (int i = 0; i < static_cast<int>(world.slots.size()); ++i)
        if (world.slots[i].description.attached && world.slots[i].id == id) return i;
    return -1;
}

// The slot is looked up under the world lock, but listeners run only after that lock is released.
void NotifyPadInput(SDL_JoystickID id) {
    PadWorld& world = Pads();
    int slot;
    {
        std::lock_guard lock(world.mutex);
        slot = SlotOfInstance(world, id);
    }
    if (slot >= 0) NotifyPadChanged({slot});
}

}  // namespace

// Returns true without further work once started. A failed initialisation is remembered and never
// retried, so every later call returns false.
bool EnsurePadSystem() {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    if (world.started) return true;
    if (world.failed) return false;
    // Background reads are the cooperative level's business, not SDL's.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        world.failed = true;
        return false;
    }
    world.started = true;
    // Opens the pads present at start; no listener is notified for them.
    RefreshLocked(world);
    return true;
}

void RefreshPads() {
    PadWorld& world = Pads();
    std::vector<int> unplugged;
    {
        std::lock_guard lock(world.mutex);
        unplugged = RefreshLocked(world);
    }
    NotifyPadChanged(unplugged);
}

// Counts detached slots too.
int PadSlotCount() {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    return static_cast<int>(world.slots.size());
}

// Succeeds for detached slots as well; callers must check description->attached, as joyGetDevCapsA
// does.
bool DescribePad(int slot, PadDescription* description) {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    if (slot < 0 || slot >= static_cast<int>(world.slots.size())) return false;
    *description = world.slots[slot].description;
    return true;
}

// Also matches detached slots, so a device bound by instance GUID finds its slot again while the
// pad is unplugged.
int FindPadSlot(REFGUID instance) {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    for (int i = 0; i < static_cast<int>(world.slots.size()); ++i)
        if (IsEqualGUID(world.slots[i].description.instance, instance)) return i;
    return -1;
}

bool IsPadAttached(int slot) {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    return AttachedSlot(world, slot) != nullptr;
}

// With update set, SDL state is polled first. A pad found unplugged is closed and reported to
// listeners after the lock is released. The return value says whether the pad is attached, even
// when snapshot is null.
bool ReadPad(int slot, PadSnapshot* snapshot, bool update) {
    PadWorld& world = Pads();
    std::vector<int> unplugged;
    bool read = false;
    {
        std::lock_guard lock(world.mutex);
        if (update && world.started) SDL_JoystickUpdate();
        PadSlot* pad = AttachedSlot(world, slot);
        if (pad && !SDL_JoystickGetAttached(pad->joystick)) {
            CloseSlot(*pad);
            unplugged.push_back(slot);
            pad = nullptr;
        }
        read = pad != nullptr;
        if (pad && snapshot) {
            *snapshot = PadSnapshot{};
            // Axes and buttons start at zero and hats start centred, so entries that the pad lacks
            // read as idle.
            std::fill(std::begin(snapshot->hats), std::end(snapshot->hats), kHatCentred);
            if (pad->controller)
                ReadController(*pad, snapshot);
            else
                ReadJoystick(*pad, snapshot);
        }
    }
    NotifyPadChanged(unplugged);
    return read;
}

// Pads without rumble are ignored. Repeating the same endless request does nothing, so calling
// this every frame does not restart the motor, while every finite request is re-sent. The span is
// 0 when both motors are 0, which stops the rumble; the maximum span when endless; otherwise the
// requested time capped, for example 100000 ms becomes 65535.
void SetPadRumble(int slot, std::uint16_t low, std::uint16_t high, DWORD milliseconds) {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    PadSlot* pad = AttachedSlot(world, slot);
    if (!pad || !pad->description.rumble) return;
    const bool endless = milliseconds == INFINITE;
    if (pad->rumbleLow == low && pad->rumbleHigh == high && endless && pad->rumbleEndless) return;
    pad->rumbleLow = low;
    pad->rumbleHigh = high;
    pad->rumbleEndless = endless;
    pad->rumbleIssued = SDL_GetTicks64();
    const Uint32 span = (low | high) == 0 ? 0
                        : endless         ? kRumbleSpanMs
                                          : std::min<Uint32>(milliseconds, kRumbleSpanMs);
    SDL_JoystickRumble(pad->joystick, low, high, span);
}

// Re-sends only endless, non-silent rumble, and only once 30 s have passed since it was last sent;
// renewal happens only when this function is called.
void RenewPadRumble(int slot) {
    PadWorld& world = Pads();
    std::lock_guard lock(world.mutex);
    PadSlot* pad = AttachedSlot(world, slot);
    if (!pad || !pad->rumbleEndless || (pad->rumbleLow | pad->rumbleHigh) == 0) return;
    const Uint64 now = SDL_GetTicks64();
    if (now - pad->rumbleIssued < kRumbleRenewMs) return;
    pad->rumbleIssued = now;
    SDL_JoystickRumble(pad->joystick, pad->rumbleLow, pad->rumbleHigh, kRumbleSpanMs);
}

// Duplicate registrations are kept; RemoveInputListener erases every copy.
void AddInputListener(InputListener* listener) {
    ListenerList& list = Listeners();
    std::lock_guard lock(list.mutex);
    list.listeners.push_back(listener);
}

void RemoveInputListener(InputListener* listener) {
    ListenerList& list = Listeners();
    std::lock_guard lock(list.mutex);
    std::erase(list.listeners, listener);
}

// Key events notify listeners only when the stored state changes. Focus loss releases all keys.
// Device arrival or removal refreshes the slots, and joystick motion or button events notify the
// slot that owns the instance id.
void ObserveInputEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (ApplyKeyEvent(event.key.keysym.scancode, event.key.keysym.sym, event.type == SDL_KEYDOWN))
            NotifyListeners([](InputListener& listener) { listener.OnKeyboardChanged(); });
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && ReleaseAllKeys())
            NotifyListeners([](InputListener& listener) { listener.OnKeyboardChanged(); });
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: RefreshPads(); break;
    case SDL_JOYAXISMOTION: NotifyPadInput(event.jaxis.which); break;
    case SDL_JOYHATMOTION: NotifyPadInput(event.jhat.which); break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: NotifyPadInput(event.jbutton.which); break;
    default: break;
    }
}

}  // namespace morvel::platform::input

// Takes effect at the next refresh; pads already open stay attached.
void PlatformSetVirtualPadsOnly(bool only) {
    auto& world = morvel::platform::input::Pads();
    std::lock_guard lock(world.mutex);
    world.virtualOnly = only;
}

// Refreshes first, so pads that were just unplugged are already detached. The slots are cleared
// only when none is attached, which resets slot numbers and instance ordinals.
void PlatformForgetUnpluggedPads() {
    morvel::platform::input::RefreshPads();
    auto& world = morvel::platform::input::Pads();
    std::lock_guard lock(world.mutex);
    for (const auto& slot : world.slots)
        if (slot.description.attached) return;
    world.slots.clear();
}
