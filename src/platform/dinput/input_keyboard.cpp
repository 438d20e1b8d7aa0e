// The keyboard as DirectInput and GetKeyboardState report it, kept from the
// SDL key events the pump takes (so injected events count like typed ones).
// DirectInput key codes are the keys' positions (the set-1 scancodes of a
// PC keyboard); virtual keys follow the layout for letters, digits and
// punctuation, as the system's do, and the position for everything else.
#include <SDL.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/dinput/dinput.h"
#include "platform/dinput/input_devices.h"
#include "platform/window/winuser.h"

namespace morvel::platform::input {
namespace {

// One row per key: the SDL scancode, its DirectInput code and its positional virtual key. A zero
// virtual key, as in the POWER row, means the key holds no virtual key, because HoldVirtualKey
// ignores 0.
struct ScancodeKeys {
    SDL_Scancode scancode;
    BYTE keyCode;     // DirectInput
    BYTE virtualKey;  // by position; letters, digits and punctuation may follow the layout
};

// Every SDL scancode that a PC keyboard's key codes name. Two positions share
// one code where the keyboards that have them put one key there (the ANSI
// backslash and the ISO hash key).
constexpr ScancodeKeys kScancodeKeys[] = {
    {SDL_SCANCODE_A, DIK_A, 'A'},
    {SDL_SCANCODE_B, DIK_B, 'B'},
    {SDL_SCANCODE_C, DIK_C, 'C'},
    {SDL_SCANCODE_D, DIK_D, 'D'},
    {SDL_SCANCODE_E, DIK_E, 'E'},
    {SDL_SCANCODE_F, DIK_F, 'F'},
    {SDL_SCANCODE_G, DIK_G, 'G'},
    {SDL_SCANCODE_H, DIK_H, 'H'},
    {SDL_SCANCODE_I, DIK_I, 'I'},
    {SDL_SCANCODE_J, DIK_J, 'J'},
    {SDL_SCANCODE_K, DIK_K, 'K'},
    {SDL_SCANCODE_L, DIK_L, 'L'},
    {SDL_SCANCODE_M, DIK_M, 'M'},
    {SDL_SCANCODE_N, DIK_N, 'N'},
    {SDL_SCANCODE_O, DIK_O, 'O'},
    {SDL_SCANCODE_P, DIK_P, 'P'},
    {SDL_SCANCODE_Q, DIK_Q, 'Q'},
    {SDL_SCANCODE_R, DIK_R, 'R'},
    {SDL_SCANCODE_S, DIK_S, 'S'},
    {SDL_SCANCODE_T, DIK_T, 'T'},
    {SDL_SCANCODE_U, DIK_U, 'U'},
    {SDL_SCANCODE_V, DIK_V, 'V'},
    {SDL_SCANCODE_W, DIK_W, 'W'},
    {SDL_SCANCODE_X, DIK_X, 'X'},
    {SDL_SCANCODE_Y, DIK_Y, 'Y'},
    {SDL_SCANCODE_Z, DIK_Z, 'Z'},
    {SDL_SCANCODE_1, DIK_1, '1'},
    {SDL_SCANCODE_2, DIK_2, '2'},
    {SDL_SCANCODE_3, DIK_3, '3'},
    {SDL_SCANCODE_4, DIK_4, '4'},
    {SDL_SCANCODE_5, DIK_5, '5'},
    {SDL_SCANCODE_6, DIK_6, '6'},
    {SDL_SCANCODE_7, DIK_7, '7'},
    {SDL_SCANCODE_8, DIK_8, '8'},
    {SDL_SCANCODE_9, DIK_9, '9'},
    {SDL_SCANCODE_0, DIK_0, '0'},
    {SDL_SCANCODE_RETURN, DIK_RETURN, 0x0D},
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE, 0x1B},
    {SDL_SCANCODE_BACKSPACE, DIK_BACK, 0x08},
    {SDL_SCANCODE_TAB, DIK_TAB, 0x09},
    {SDL_SCANCODE_SPACE, DIK_SPACE, 0x20},
    {SDL_SCANCODE_MINUS, DIK_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS, 0xBB},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH, 0xDC},
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH, 0xDC},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_GRAVE, DIK_GRAVE, 0xC0},
    {SDL_SCANCODE_COMMA, DIK_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, DIK_SLASH, 0xBF},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL, 0x14},
    {SDL_SCANCODE_F1, DIK_F1, 0x70},
    {SDL_SCANCODE_F2, DIK_F2, 0x71},
    {SDL_SCANCODE_F3, DIK_F3, 0x72},
    {SDL_SCANCODE_F4, DIK_F4, 0x73},
    {SDL_SCANCODE_F5, DIK_F5, 0x74},
    {SDL_SCANCODE_F6, DIK_F6, 0x75},
    {SDL_SCANCODE_F7, DIK_F7, 0x76},
    {SDL_SCANCODE_F8, DIK_F8, 0x77},
    {SDL_SCANCODE_F9, DIK_F9, 0x78},
    {SDL_SCANCODE_F10, DIK_F10, 0x79},
    {SDL_SCANCODE_F11, DIK_F11, 0x7A},
    {SDL_SCANCODE_F12, DIK_F12, 0x7B},
    {SDL_SCANCODE_F13, DIK_F13, 0x7C},
    {SDL_SCANCODE_F14, DIK_F14, 0x7D},
    {SDL_SCANCODE_F15, DIK_F15, 0x7E},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ, 0x2C},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL, 0x91},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, DIK_INSERT, 0x2D},
    {SDL_SCANCODE_HOME, DIK_HOME, 0x24},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR, 0x21},
    {SDL_SCANCODE_DELETE, DIK_DELETE, 0x2E},
    {SDL_SCANCODE_END, DIK_END, 0x23},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT, 0x22},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT, 0x27},
    {SDL_SCANCODE_LEFT, DIK_LEFT, 0x25},
    {SDL_SCANCODE_DOWN, DIK_DOWN, 0x28},
    {SDL_SCANCODE_UP, DIK_UP, 0x26},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK, 0x90},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT, 0x6D},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD, 0x6B},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER, 0x0D},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1, 0x61},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2, 0x62},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3, 0x63},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4, 0x64},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5, 0x65},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6, 0x66},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7, 0x67},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8, 0x68},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9, 0x69},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0, 0x60},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL, 0x6E},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS, 0x92},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA, 0x6C},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102, 0xE2},
    {SDL_SCANCODE_APPLICATION, DIK_APPS, 0x5D},
    {SDL_SCANCODE_POWER, DIK_POWER, 0},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1, 0xE2},  // the Japanese ro key
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA, 0x15},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT, 0x1C},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT, 0x1D},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL, 0xA2},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT, 0xA0},
    {SDL_SCANCODE_LALT, DIK_LMENU, 0xA4},
    {SDL_SCANCODE_LGUI, DIK_LWIN, 0x5B},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL, 0xA3},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT, 0xA1},
    {SDL_SCANCODE_RALT, DIK_RMENU, 0xA5},
    {SDL_SCANCODE_RGUI, DIK_RWIN, 0x5C},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK, 0xB0},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK, 0xB1},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP, 0xB2},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE, 0xB3},
    {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE, 0xAD},
    {SDL_SCANCODE_MUTE, DIK_MUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP, 0xAF},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT, 0xB5},
    {SDL_SCANCODE_MAIL, DIK_MAIL, 0xB4},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR, 0xB7},
    {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER, 0xB6},
    {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH, 0xAA},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME, 0xAC},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK, 0xA6},
    {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD, 0xA7},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP, 0xA9},
    {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH, 0xA8},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES, 0xAB},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP, 0x5F},
};

// Turns kScancodeKeys into two lookup arrays indexed by scancode, so each key event costs one
// array read instead of a table search. Scancodes missing from kScancodeKeys stay 0, which every
// reader here treats as "no code". Because this is built during constant evaluation, a row whose
// scancode reached SDL_NUM_SCANCODES would be an out-of-bounds write and would fail to compile
// rather than corrupt memory.
struct ScancodeTables {
    BYTE keyCode[SDL_NUM_SCANCODES] = {};
    BYTE virtualKey[SDL_NUM_SCANCODES] = {};
    constexpr ScancodeTables() {
        for (const auto& key : kScancodeKeys) {
            keyCode[key.scancode] = key.keyCode;
            virtualKey[key.scancode] = key.virtualKey;
        }
    }
};
// Filled once at compile time; nothing writes to it afterwards.
constexpr ScancodeTables kTables;

// The side-less virtual key that a sided modifier also holds down.
BYTE SharedVirtualKey(BYTE virtualKey) {
    // In kScancodeKeys, the left and right Shift rows carry 0xA0 and 0xA1, and both map to 0x10
    // here; the Ctrl and Alt pairs map the same way. Returning 0 for every other key makes the
    // second HoldVirtualKey call in ApplyKeyEvent do nothing.
    switch (virtualKey) {
    case 0xA0:
    case 0xA1: return 0x10;
    case 0xA2:
    case 0xA3: return 0x11;
    case 0xA4:
    case 0xA5: return 0x12;
    default: return 0;
    }
}

// Counts, because two keys can hold one code (both Enter keys hold the
// Return virtual key, both Shift keys the Shift key).
struct KeyboardState {
    // Guards every field below; each function in this file that reads or writes them takes it
    // first.
    std::mutex mutex;
    // Whether each scancode is down now. ApplyKeyEvent drops events that don't change this flag,
    // which keeps the holder counts below from drifting by one.
    bool scancodeDown[SDL_NUM_SCANCODES] = {};
    // The virtual key chosen when the key went down. A release decrements this stored key rather
    // than recomputing it, so a layout change between press and release cannot leave a count stuck
    // at 1.
    BYTE heldVirtualKey[SDL_NUM_SCANCODES] = {};
    // Number of held scancodes that report each DirectInput code; for example, BACKSLASH and
    // NONUSHASH both feed DIK_BACKSLASH.
    int keyCodeHolders[256] = {};
    // Number of held keys, sided and shared, that hold each virtual key; a key counts as down
    // while this is above 0.
    int virtualKeyHolders[256] = {};
    // Low bit flips on each press, and GetKeyboardState reports it as the toggle bit.
    // ReleaseAllKeys leaves it untouched, so toggle state survives a focus loss.
    BYTE toggled[256] = {};
};

// A function-local static, so it is built on first use and C++ makes that first construction
// thread-safe.
KeyboardState& Keys() {
    static KeyboardState keys;
    return keys;
}

// Virtual key 0 means "none" and is skipped. The toggle flips only on press, so a full press and
// release flips it once; for example, two presses of Caps Lock bring it back to 0.
void HoldVirtualKey(KeyboardState& keys, BYTE virtualKey, int delta) {
    if (virtualKey == 0) return;
    keys.virtualKeyHolders[virtualKey] += delta;
    if (delta > 0) keys.toggled[virtualKey] ^= 1;
}

}  // namespace

// Maps the SDL keycode, which is what the active layout puts on the key, to a virtual key for
// letters, digits and the punctuation listed. For example, SDLK_a + 3 gives 'A' + 3 = 'D'. Every
// other keycode returns 0, and the caller then falls back to the positional table.
BYTE VirtualKeyOfLayoutKey(int key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<BYTE>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<BYTE>('0' + (key - SDLK_0));
    switch (key) {
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
    }
}

BYTE KeyCodeOfScancode(int scancode) {
    // Out-of-range scancodes and scancodes missing from the table both give 0.
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? kTables.keyCode[scancode] : 0;
}

int ScancodeCount() { return SDL_NUM_SCANCODES; }

// True when the key's state changed.
bool ApplyKeyEvent(int scancode, int keycode, bool down) {
    // Rejects SDL_SCANCODE_UNKNOWN and anything outside the arrays before any array is indexed.
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return false;
    KeyboardState& keys = Keys();
    std::lock_guard lock(keys.mutex);
    if (keys.scancodeDown[scancode] == down) return false;  // key repeat, or a release never pressed
    keys.scancodeDown[scancode] = down;
    const int delta = down ? 1 : -1;
    // Scancodes with no DirectInput code change only the virtual-key counts.
    if (BYTE code = kTables.keyCode[scancode]) keys.keyCodeHolders[code] += delta;
    // Read before the branch below clears it, so a release decrements the virtual key that the
    // matching press incremented.
    BYTE virtualKey = keys.heldVirtualKey[scancode];
    if (down) {
        // The layout's virtual key wins; the key's position is used only when the layout gives
        // none (for example arrows or F keys).
        virtualKey = VirtualKeyOfLayoutKey(keycode);
        if (virtualKey == 0) virtualKey = kTables.virtualKey[scancode];
        keys.heldVirtualKey[scancode] = virtualKey;
    } else {
        keys.heldVirtualKey[scancode] = 0;
    }
    // Example: with left Shift already held, pressing right Shift raises holders[0xA1] to 1 and
    // holders[0x10] to 2. Releasing either Shift then leaves 0x10 still down. Both Enter keys
    // share 0x0D the same way.
    HoldVirtualKey(keys, virtualKey, delta);
    HoldVirtualKey(keys, SharedVirtualKey(virtualKey), delta);
    return true;
}

// Keys held when the window loses the keyboard would never see their release.
bool ReleaseAllKeys() {
    KeyboardState& keys = Keys();
    std::lock_guard lock(keys.mutex);
    bool any = false;
    // "any" is true only if at least one key was down, so the caller notifies listeners only on a
    // real change.
    for (bool& down : keys.scancodeDown) any |= std::exchange(down, false);
    // Counts and stored keys go back to zero together, so the invariant "count equals number of
    // held holders" still holds after this.
    std::fill(std::begin(keys.heldVirtualKey), std::end(keys.heldVirtualKey), BYTE{0});
    std::fill(std::begin(keys.keyCodeHolders), std::end(keys.keyCodeHolders), 0);
    std::fill(std::begin(keys.virtualKeyHolders), std::end(keys.virtualKeyHolders), 0);
    return any;
}

void CopyKeyCodeState(BYTE (&state)[256]) {
    KeyboardState& keys = Keys();
    std::lock_guard lock(keys.mutex);
    // 0x80 marks a key as down, which is DirectInput's convention for keyboard state bytes; any
    // count above 0 counts as down.
    for (int code = 0; code < 256; ++code) state[code] = keys.keyCodeHolders[code] > 0 ? 0x80 : 0;
}

void CopyVirtualKeyState(BYTE (&state)[256]) {
    KeyboardState& keys = Keys();
    std::lock_guard lock(keys.mutex);
    // Each byte combines bit 7 for "held" with bit 0 for the toggle flip kept in toggled.
    for (int key = 0; key < 256; ++key)
        state[key] = static_cast<BYTE>((keys.virtualKeyHolders[key] > 0 ? 0x80 : 0) | keys.toggled[key]);
}

}  // namespace morvel::platform::input

// Returns FALSE for null. Otherwise the caller's buffer must hold 256 bytes. The state is first
// copied into a local array under the lock, and only then written to the caller's memory with the
// lock released.
BOOL GetKeyboardState(BYTE* keyState) {
    if (keyState == nullptr) return FALSE;
    BYTE state[256];
    morvel::platform::input::CopyVirtualKeyState(state);
    std::copy(std::begin(state), std::end(state), keyState);
    return TRUE;
}

// Returns 0 for scancodes that are unmapped or out of range.
int PlatformDikOfScancode(int scancode) { return morvel::platform::input::KeyCodeOfScancode(scancode); }
int PlatformScancodeCount() { return morvel::platform::input::ScancodeCount(); }
