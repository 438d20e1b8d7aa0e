// The layer's keyboard: DirectInput key codes for SDL's keys and the
// system's virtual-key state, both from injected key events.
#include <map>
#include <set>

#include "input_fixture.h"

namespace {

using input_test::InputFixture;

// Each test gets its own DirectInput8 keyboard, acquired in non-exclusive background mode, so its
// device state can be read next to the layer's system virtual-key table.
class KeyboardLayerTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // 0x0800 is the DirectInput version the interface is created for. Each ASSERT stops set-up
        // at the first failing step.
        ASSERT_GE(DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&directInput_), nullptr),
                  0);
        ASSERT_GE(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard_, nullptr), 0);
        // c_dfDIKeyboard gives a 256-byte state, one byte per DIK code, with bit 0x80 set while
        // the key is held.
        ASSERT_EQ(keyboard_->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        ASSERT_EQ(keyboard_->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        ASSERT_EQ(keyboard_->Acquire(), DI_OK);
    }
    void TearDown() override {
        // Null checks cover a set-up that stopped early at a failed ASSERT. The device is released
        // before the interface that created it.
        if (keyboard_) keyboard_->Release();
        if (directInput_) directInput_->Release();
        InputFixture::TearDown();
    }
    // The key codes down after the key events pumped so far.
    std::set<int> KeyCodesDown() {
        // Pumping first lets injected key events reach the layer before the state is read. The
        // result holds every code whose high bit is set, so an empty set means no key is held.
        Pump();
        BYTE state[256];
        EXPECT_EQ(keyboard_->GetDeviceState(sizeof state, state), DI_OK);
        std::set<int> down;
        for (int code = 0; code < 256; ++code)
            if (state[code] & 0x80) down.insert(code);
        return down;
    }
    // Reads one byte of the system's 256-byte virtual-key table: bit 0x80 means held, and bit 1 is
    // the key's toggle, which flips on each press.
    static BYTE VirtualKey(int key) {
        BYTE state[256];
        EXPECT_TRUE(GetKeyboardState(state));
        return state[key];
    }

    IDirectInput8A* directInput_ = nullptr;
    IDirectInputDevice8A* keyboard_ = nullptr;
};

// One SDL key name paired with the DIK code that key must set alone.
struct NamedKey {
    const char* name;  // SDL's name of the key
    int code;
};

// Keys of every block of a PC keyboard: the set-1 scancode block, the
// extended keys, the numeric pad and the Japanese keys.
const NamedKey kNamedKeys[] = {
    {"Escape", DIK_ESCAPE},
    {"1", DIK_1},
    {"0", DIK_0},
    {"-", DIK_MINUS},
    {"=", DIK_EQUALS},
    {"Backspace", DIK_BACK},
    {"Tab", DIK_TAB},
    {"Q", DIK_Q},
    {"P", DIK_P},
    {"[", DIK_LBRACKET},
    {"]", DIK_RBRACKET},
    {"Return", DIK_RETURN},
    {"Left Ctrl", DIK_LCONTROL},
    {"A", DIK_A},
    {";", DIK_SEMICOLON},
    {"'", DIK_APOSTROPHE},
    {"`", DIK_GRAVE},
    {"Left Shift", DIK_LSHIFT},
    {"\\", DIK_BACKSLASH},
    {"Z", DIK_Z},
    {"M", DIK_M},
    {",", DIK_COMMA},
    {".", DIK_PERIOD},
    {"/", DIK_SLASH},
    {"Right Shift", DIK_RSHIFT},
    {"Keypad *", DIK_MULTIPLY},
    {"Left Alt", DIK_LMENU},
    {"Space", DIK_SPACE},
    {"CapsLock", DIK_CAPITAL},
    {"F1", DIK_F1},
    {"F10", DIK_F10},
    {"Numlock", DIK_NUMLOCK},
    {"ScrollLock", DIK_SCROLL},
    {"Keypad 7", DIK_NUMPAD7},
    {"Keypad 8", DIK_NUMPAD8},
    {"Keypad -", DIK_SUBTRACT},
    {"Keypad 5", DIK_NUMPAD5},
    {"Keypad +", DIK_ADD},
    {"Keypad 2", DIK_NUMPAD2},
    {"Keypad 0", DIK_NUMPAD0},
    {"Keypad .", DIK_DECIMAL},
    {"F11", DIK_F11},
    {"F12", DIK_F12},
    {"F13", DIK_F13},
    {"Keypad Enter", DIK_NUMPADENTER},
    {"Right Ctrl", DIK_RCONTROL},
    {"Keypad /", DIK_DIVIDE},
    {"PrintScreen", DIK_SYSRQ},
    {"Right Alt", DIK_RMENU},
    {"Pause", DIK_PAUSE},
    {"Home", DIK_HOME},
    {"Up", DIK_UP},
    {"PageUp", DIK_PRIOR},
    {"Left", DIK_LEFT},
    {"Right", DIK_RIGHT},
    {"End", DIK_END},
    {"Down", DIK_DOWN},
    {"PageDown", DIK_NEXT},
    {"Insert", DIK_INSERT},
    {"Delete", DIK_DELETE},
    {"Left GUI", DIK_LWIN},
    {"Right GUI", DIK_RWIN},
    {"Application", DIK_APPS},
};

// Each key is pressed and then released, checking that exactly its own code is set and that the
// release leaves no code behind.
TEST_F(KeyboardLayerTest, EachKeyHoldsItsKeyCode) {
    for (const NamedKey& key : kNamedKeys) {
        PressKey(key.name);
        EXPECT_EQ(KeyCodesDown(), std::set<int>{key.code}) << key.name;
        PressKey(key.name, false);
        EXPECT_EQ(KeyCodesDown(), std::set<int>{}) << key.name;
    }
}

// Every scancode with a code has its own, except the two places one key
// takes on different keyboards and the two mute keys; byte 0 is never used.
TEST_F(KeyboardLayerTest, ScancodeTableGivesDistinctCodes) {
    // holders counts how many scancodes give each code. Code 0 means the scancode has none and is
    // skipped, so byte 0 never appears.
    std::map<int, int> holders;
    int mapped = 0;
    for (int scancode = 0; scancode < PlatformScancodeCount(); ++scancode) {
        const int code = PlatformDikOfScancode(scancode);
        if (code == 0) continue;
        ++mapped;
        ++holders[code];
    }
    // At least 130 scancodes must have a code.
    EXPECT_GE(mapped, 130);
    for (const auto& [code, count] : holders) {
        // Only DIK_BACKSLASH and DIK_MUTE may be held by two scancodes; every other code must be
        // held by exactly one.
        const bool shared = code == DIK_BACKSLASH || code == DIK_MUTE;
        EXPECT_EQ(count, shared ? 2 : 1) << std::hex << code;
    }
    // Scancodes outside 0 to count-1, here -1 and the count itself, give 0 instead of reading past
    // the table.
    EXPECT_EQ(PlatformDikOfScancode(-1), 0);
    EXPECT_EQ(PlatformDikOfScancode(PlatformScancodeCount()), 0);
}

TEST_F(KeyboardLayerTest, KeysWithoutACodeSetNothing) {
    // F20 has no code and sets nothing, so only the bookmarks key's DIK_WEBFAVORITES shows.
    PressKey("F20");
    PressKey("AC Bookmarks");
    EXPECT_EQ(KeyCodesDown(), std::set<int>{DIK_WEBFAVORITES});
}

// Key state is a flag, not a count: two presses still clear with one release, and releasing X,
// which was never pressed, leaves Z held.
TEST_F(KeyboardLayerTest, KeyRepeatAndStrayReleasesChangeNothing) {
    PressKey("Z");
    PressKey("Z");  // a second press without release, as a repeat
    PressKey("X", false);
    EXPECT_EQ(KeyCodesDown(), std::set<int>{DIK_Z});
    PressKey("Z", false);
    EXPECT_EQ(KeyCodesDown(), std::set<int>{});
}

// Losing and regaining focus drops both held keys. The device is acquired again before the read,
// and that result is not checked.
TEST_F(KeyboardLayerTest, LosingTheFocusLetsGoOfEveryKey) {
    PressKey("Z");
    PressKey("Left");
    ASSERT_EQ(KeyCodesDown().size(), 2u);
    SetFocus(false);
    SetFocus(true);
    keyboard_->Acquire();
    EXPECT_EQ(KeyCodesDown(), std::set<int>{});
}

// 0xA0 and 0xA1 are the left and right Shift virtual keys, and 0x10 is the sideless Shift, which
// stays held while either side is down.
TEST_F(KeyboardLayerTest, VirtualKeysFollowTheKeysWithSidesAndToggles) {
    PressKey("Left Shift");
    Pump();
    EXPECT_EQ(VirtualKey(0xA0) & 0x80, 0x80);
    EXPECT_EQ(VirtualKey(0x10) & 0x80, 0x80);
    PressKey("Right Shift");
    PressKey("Left Shift", false);
    Pump();
    EXPECT_EQ(VirtualKey(0xA0) & 0x80, 0);
    EXPECT_EQ(VirtualKey(0xA1) & 0x80, 0x80);
    EXPECT_EQ(VirtualKey(0x10) & 0x80, 0x80);  // the other side still holds it
    PressKey("Right Shift", false);
    Pump();
    EXPECT_EQ(VirtualKey(0x10) & 0x80, 0);

    // Both Enter keys hold the Return key; each press flips its toggle.
    const BYTE before = VirtualKey(0x0D);
    PressKey("Return");
    PressKey("Keypad Enter");
    PressKey("Return", false);
    Pump();
    // Two presses flip the toggle twice, so bit 1 ends where it started, and Keypad Enter still
    // holds 0x80. For example, before = 0x01 gives 0x81 here and 0x01 after the last release.
    EXPECT_EQ(VirtualKey(0x0D), static_cast<BYTE>(0x80 | (before & 1)));
    PressKey("Keypad Enter", false);
    Pump();
    EXPECT_EQ(VirtualKey(0x0D), static_cast<BYTE>(before & 1));

    // Letters and digits use their ASCII code as the virtual key, while Ctrl and Alt report their
    // sided codes (0xA2 left Ctrl, 0xA5 right Alt).
    const struct {
        const char* name;
        int key;
    } keys[] = {{"A", 'A'},         {"7", '7'},         {"Left", 0x25},      {"Down", 0x28},
                {"Keypad 4", 0x64}, {"Keypad /", 0x6F}, {"F12", 0x7B},       {"Delete", 0x2E},
                {";", 0xBA},        {"Escape", 0x1B},   {"Left Ctrl", 0xA2}, {"Right Alt", 0xA5}};
    for (const auto& k : keys) {
        PressKey(k.name);
        Pump();
        EXPECT_EQ(VirtualKey(k.key) & 0x80, 0x80) << k.name;
        PressKey(k.name, false);
        Pump();
        EXPECT_EQ(VirtualKey(k.key) & 0x80, 0) << k.name;
    }
    // A null table makes the call fail rather than write anywhere.
    EXPECT_FALSE(GetKeyboardState(nullptr));
}

// The system path merges both parts of the virtual-key table: Return holds
// both Enter codes, and the cursor keys and the numeric pad read.
TEST_F(KeyboardLayerTest, SystemPathReadsThroughTheVirtualKeyTable) {
    // The system path must be forced before start-up; ReadKeyboardState then fills
    // InputSystem.KeyStateBuffer from the virtual-key table.
    input_test::ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    const struct {
        const char* name;
        std::vector<int> codes;
    } cases[] = {{"Return", {DIK_RETURN, DIK_NUMPADENTER}},
                 {"Keypad Enter", {DIK_RETURN, DIK_NUMPADENTER}},
                 {"Left", {DIK_LEFT}},
                 {"Keypad 8", {DIK_NUMPAD8}},
                 {"Right Shift", {DIK_RSHIFT}},
                 {"F11", {DIK_F11}},
                 {"Z", {DIK_Z}},
                 {"Keypad /", {DIK_DIVIDE}}};
    for (const auto& c : cases) {
        PressKey(c.name);
        // Tick comes before the read, and a successful read returns 1. Each case releases its key
        // at the end, so the next case starts with nothing held.
        Tick();
        ASSERT_EQ(ReadKeyboardState(), 1);
        std::vector<int> down;
        for (int code = 0; code < 256; ++code)
            if (InputSystem.KeyStateBuffer[code] & 0x80) down.push_back(code);
        // down is filled from code 0 upward, so expected lists are in ascending order: DIK_RETURN
        // (0x1C) before DIK_NUMPADENTER (0x9C).
        EXPECT_EQ(down, c.codes) << c.name;
        PressKey(c.name, false);
    }
}

}  // namespace
