// Pad state words: a pad's directions and buttons, merged on request with
// keyboard keys through that pad's key map, and the key map itself.
#include <cstring>

#include "input/input.h"
#include "input/input_state.h"
#include "morvel.h"
#include "system/services/log.h"

namespace {

struct DefaultKeys {
    int bit;
    int first;
    int second;
};
// Pad 1: the numeric pad and the cursor keys move, ten keys press buttons.
constexpr DefaultKeys kDefaultPad1Keys[] = {
    {0, 0x50, 0xD0}, {1, 0x4B, 0xCB}, {2, 0x4D, 0xCD}, {3, 0x48, 0xC8}, {4, 0x2C, -1},
    {5, 0x2D, -1},   {6, 0x2E, -1},   {7, 0x1E, -1},   {8, 0x1F, -1},   {9, 0x20, -1},
    {10, 0x10, -1},  {11, 0x11, -1},  {12, 0x01, -1},  {13, 0x39, -1},
};

// The pad index an input type names: its number without the keyboard flag,
// less one (-1 when it names no pad). Wide enough for any int.
long long PadIndexOf(int inputType) { return static_cast<long long>(inputType & ~MORVEL_PAD_KEYBOARD) - 1; }

int PadBitsOf(const DIJOYSTATE& state) {
    int bits = 0;
    if (state.lY > 0) bits |= 1 << 0;
    if (state.lX < 0) bits |= 1 << 1;
    if (state.lX > 0) bits |= 1 << 2;
    if (state.lY < 0) bits |= 1 << 3;
    for (int button = 0; button < PAD_BUTTON_READ_COUNT; ++button)
        if (state.rgbButtons[button] & 0x80) bits |= 1 << (4 + button);
    return bits;
}

// Key codes name bytes of the key-state buffer; 0 names no key.
bool IsKeyDown(int code) { return code > 0 && code < 256 && (InputSystem.KeyStateBuffer[code] & 0x80); }

int KeyBitsOf(int padIndex) {
    int bits = 0;
    for (int bit = 0; bit < PAD_STATE_BIT_COUNT; ++bit)
        for (int code : InputSystem.PadKeyMap[padIndex][bit])
            if (IsKeyDown(code)) bits |= static_cast<int>(1u << bit);
    return bits;
}

}  // namespace

bool RestartStoppedInput(int* result) {
    const InputHost& host = GetInputHost();
    if (InputSystem.Mode != InputMode::Stopped || host.CloseRequested()) return false;
    // Before the engine has a window there is nothing to bind devices to.
    *result = host.MainWindow() ? StartupInput() : 0;
    return true;
}

int LoadDefaultPadKeyMap() {
    for (auto& pad : InputSystem.PadKeyMap)
        for (auto& keys : pad) {
            keys[0] = keys[1] = -1;
            keys[2] = keys[3] = 0;
        }
    for (const auto& keys : kDefaultPad1Keys) {
        InputSystem.PadKeyMap[0][keys.bit][0] = keys.first;
        InputSystem.PadKeyMap[0][keys.bit][1] = keys.second;
    }
    return 0;
}

int GetPadInputState(int inputType) {
    InputSystemState& input = InputSystem;
    const long long pad = PadIndexOf(inputType);
    GetInputHost().WaitWhileInactive();
    // The query that starts input reports nothing pressed, whatever the
    // start-up gave (its 1 would read as the down direction).
    if (int started; RestartStoppedInput(&started)) return 0;
    const bool keyboard = (inputType & MORVEL_PAD_KEYBOARD) != 0;
    if (input.PadCount != 0 && !keyboard && (pad < -1 || pad >= input.PadCount)) return 0;
    int bits = 0;
    if (pad >= 0 && pad < input.PadCount) {
        ReadJoypadState(static_cast<int>(pad));
        bits = PadBitsOf(input.Pads[pad].State);
    }
    if (!keyboard) return bits;
    ReadKeyboardState();
    // No pad number reads through pad 1's map; numbers past the map read no keys.
    const long long map = pad < 0 ? 0 : pad;
    if (map >= MAX_JOYPAD_COUNT) return bits;
    return bits | KeyBitsOf(static_cast<int>(map));
}

int SetPadKeyAssignment(int inputType, int mask, int key1, int key2, int key3, int key4) {
    InputSystemState& input = InputSystem;
    const long long pad = PadIndexOf(inputType);
    if (pad < 0 || pad >= input.PadCount) return 0;
    const int keys[KEYS_PER_PAD_BIT] = {key1, key2, key3, key4};
    for (int key : keys)
        if (key > 255) return WriteLogFormat("キーコード %d は範囲外です in SetPadKeyAssignment", key);
    for (int bit = 0; bit < PAD_STATE_BIT_COUNT; ++bit)
        if (static_cast<unsigned>(mask) & (1u << bit))
            std::memcpy(input.PadKeyMap[pad][bit], keys, sizeof keys);
    return 0;
}
