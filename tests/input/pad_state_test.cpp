// Pad state words from the keyboard through the key map, on both input
// paths, and the key map's rules.
#include "input_fixture.h"

namespace {

using input_test::ForceSystemPath;
using input_test::InputFixture;

struct KeyBit {
    const char* key;  // SDL key name
    int bits;
};

// The default map: the cursor keys and the numeric pad move, ten keys press
// buttons; other keys set nothing.
const KeyBit kDefaultKeys[] = {
    {"Down", 1 << 0},
    {"Keypad 2", 1 << 0},
    {"Left", 1 << 1},
    {"Keypad 4", 1 << 1},
    {"Right", 1 << 2},
    {"Keypad 6", 1 << 2},
    {"Up", 1 << 3},
    {"Keypad 8", 1 << 3},
    {"Z", 1 << 4},
    {"X", 1 << 5},
    {"C", 1 << 6},
    {"A", 1 << 7},
    {"S", 1 << 8},
    {"D", 1 << 9},
    {"Q", 1 << 10},
    {"W", 1 << 11},
    {"Escape", 1 << 12},
    {"Space", 1 << 13},
    {"P", 0},
    {"Return", 0},
    {"Keypad 5", 0},
    {"F1", 0},
};

class KeyboardMergeTest : public InputFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Under DirectInput a key map can only change while its pad is there.
        if (GetParam())
            ForceSystemPath();
        else
            AttachPad();
        ASSERT_EQ(StartupInput(), 0);
    }
    int Query(int inputType) {
        Tick();
        return GetPadInputState(inputType);
    }
};

TEST_P(KeyboardMergeTest, DefaultMapGivesEachKeyItsBit) {
    for (const KeyBit& key : kDefaultKeys) {
        PressKey(key.key);
        EXPECT_EQ(Query(0x1000), key.bits) << key.key;
        EXPECT_EQ(Query(0x1001), key.bits) << key.key;
        PressKey(key.key, false);
        EXPECT_EQ(Query(0x1000), 0) << key.key;
    }
}

TEST_P(KeyboardMergeTest, SeveralKeysForOneBitSetItOnce) {
    PressKey("Left");
    PressKey("Keypad 4");
    PressKey("Z");
    EXPECT_EQ(Query(0x1001), (1 << 1) | (1 << 4));
}

TEST_P(KeyboardMergeTest, WithoutTheKeyboardFlagKeysDoNotCount) {
    PressKey("Z");
    EXPECT_EQ(Query(1), 0);
}

TEST_P(KeyboardMergeTest, KeyListedForSeveralBitsSetsThemAll) {
    ASSERT_EQ(SetPadKeyAssignment(1, (1 << 4) | (1 << 20), DIK_J, -1, -1, -1), 0);
    PressKey("J");
    EXPECT_EQ(Query(0x1001), (1 << 4) | (1 << 20));
    // Z no longer presses button 0.
    PressKey("J", false);
    PressKey("Z");
    EXPECT_EQ(Query(0x1001), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, KeyboardMergeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SystemPath" : "DirectInput"; });

class PadStateTest : public InputFixture {
protected:
    int Query(int inputType) {
        Tick();
        return GetPadInputState(inputType);
    }
};

// Without any pad, DirectInput has no key map to change: pad 1's default map
// stays and the keyboard-only query still reads through it.
TEST_F(PadStateTest, DirectInputWithoutPadsReadsTheKeyboardThroughDefaults) {
    ASSERT_EQ(StartupInput(), 0);
    ASSERT_EQ(InputSystem.PadCount, 0);
    EXPECT_EQ(SetPadKeyAssignment(1, 1 << 4, DIK_J, -1, -1, -1), 0);
    EXPECT_EQ(InputSystem.PadKeyMap[0][4][0], DIK_Z);
    PressKey("Z");
    EXPECT_EQ(Query(0x1001), 1 << 4);
    EXPECT_EQ(Query(0x1000), 1 << 4);
    EXPECT_EQ(Query(0x1000 + 5), 0);  // pad 5's map is empty
    // Without the keyboard flag every pad number reads nothing.
    for (int pad : {static_cast<int>(0xFFFFEFFDu), 0, 1, 2, 8, 9, 0x7FFFEFFF})
        EXPECT_EQ(Query(pad), 0) << pad;
}

// A pad number past the pads reads no pad: without the keyboard flag
// nothing, with it the keys of that pad's map alone.
TEST_F(PadStateTest, PadNumberAboveTheCountReadsOnlyTheKeyboard) {
    const int pad = AttachPad();
    ASSERT_EQ(StartupInput(), 0);
    ASSERT_EQ(InputSystem.PadCount, 1);
    PlatformSetVirtualPadButton(pad, 0, true);
    PressKey("Z");
    Pump();
    EXPECT_EQ(Query(2), 0);
    EXPECT_EQ(Query(0x1002), 0);  // pad 2's map is empty and cannot be set without pad 2
    EXPECT_EQ(Query(0x1001), 1 << 4);
    PressKey("Z", false);
    EXPECT_EQ(Query(0x1001), 1 << 4);  // the pad's button alone now
}

TEST_F(PadStateTest, SystemPathPadsHaveMapsOfTheirOwn) {
    ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    ASSERT_EQ(SetPadKeyAssignment(2, 1 << 4, DIK_J, -1, -1, -1), 0);
    PressKey("J");
    EXPECT_EQ(Query(2), 0);
    EXPECT_EQ(Query(0x1002), 1 << 4);
    EXPECT_EQ(Query(0x1001), 0);
}

// Pad numbers past the eight maps read no keys; negative ones (no pad)
// read through pad 1's map.
TEST_F(PadStateTest, PadNumbersPastTheMapsReadNoKeys) {
    ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    PressKey("Z");
    PressKey("Left");
    for (int type : {0x1000 + 9, 0x1000 + 100, 0x1000 | 0x7FFF0000, -1, static_cast<int>(0x80001000u)})
        EXPECT_EQ(Query(type), type < 0 ? (1 << 1) | (1 << 4) : 0) << type;
}

struct Assignment {
    const char* name;
    int inputType;
    int mask;
    int keys[4];
    int result;
    bool stored;  // pad 2's bit 0 (or pad 1's for pad 1) took the keys
};

class AssignmentTest : public InputFixture, public ::testing::WithParamInterface<Assignment> {};

TEST_P(AssignmentTest, StoresOnlyWhatItMay) {
    ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    const Assignment& a = GetParam();
    const int before[4] = {-1, -1, 0, 0};
    EXPECT_EQ(SetPadKeyAssignment(a.inputType, a.mask, a.keys[0], a.keys[1], a.keys[2], a.keys[3]), a.result);
    const int(&entry)[4] = InputSystem.PadKeyMap[1][0];
    if (a.stored) {
        EXPECT_TRUE(std::equal(entry, entry + 4, a.keys));
    } else {
        EXPECT_TRUE(std::equal(entry, entry + 4, before));
    }
    // Nothing outside pad 2's bit 0 changed.
    EXPECT_EQ(InputSystem.PadKeyMap[1][1][0], -1);
    EXPECT_EQ(InputSystem.PadKeyMap[0][0][0], DIK_NUMPAD2);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AssignmentTest,
    ::testing::Values(Assignment{"Stored", 2, 1, {DIK_J, DIK_K, -1, 255}, 0, true},
                      Assignment{"KeyboardFlagIgnored", 0x1002, 1, {DIK_J, -1, -1, -1}, 0, true},
                      Assignment{"MaskZero", 2, 0, {DIK_J, -1, -1, -1}, 0, false},
                      Assignment{"PadZero", 0, 1, {DIK_J, -1, -1, -1}, 0, false},
                      Assignment{"PadAboveCount", 9, 1, {DIK_J, -1, -1, -1}, 0, false},
                      Assignment{"CodeAbove255", 2, 1, {DIK_J, 256, -1, -1}, -1, false},
                      Assignment{"HugeCode", 2, 1, {0x7FFFFFFF, -1, -1, -1}, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PadStateTest, EveryStartRestoresTheDefaultMap) {
    ForceSystemPath();
    ASSERT_EQ(StartupInput(), 0);
    ASSERT_EQ(SetPadKeyAssignment(1, 1 << 4, DIK_J, -1, -1, -1), 0);
    ShutdownInput();
    ASSERT_EQ(StartupInput(), 0);
    EXPECT_EQ(InputSystem.PadKeyMap[0][4][0], DIK_Z);
    EXPECT_EQ(InputSystem.PadKeyMap[0][4][1], -1);
    EXPECT_EQ(InputSystem.PadKeyMap[0][4][2], 0);
    EXPECT_EQ(InputSystem.PadKeyMap[7][31][0], -1);
}

}  // namespace
