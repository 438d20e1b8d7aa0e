// The key-character ring and the editing of input strings, with the main
// window procedure feeding the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/services/memory.h"
#include "system/shell/char_input.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

// A fixed non-null handle passed to MainWindowProc; no window with this handle is created in these
// tests.
const HWND kNoWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xDEAD0));

// Copies bytes straight from the read position up to the write position, wrapping at
// KEY_CHAR_RING_SIZE. It leaves the ring empty and bypasses PopInputChar's lead-byte rules.
std::vector<unsigned char> DrainRing() {
    std::vector<unsigned char> bytes;
    while (CharInput.ReadPosition != CharInput.WritePosition) {
        bytes.push_back(CharInput.KeyCharRing[CharInput.ReadPosition]);
        CharInput.ReadPosition = (CharInput.ReadPosition + 1) % KEY_CHAR_RING_SIZE;
    }
    return bytes;
}

class CharInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The buffer and the window state are reset before each test. CharCodeMode 1 is the mode
        // the tests assume unless they change it.
        InitCharCodeBuffer();
        WindowSystem = WindowSystemState{};
        WindowSystem.CharCodeMode = 1;
    }
    void TearDown() override {
        DeleteAllInputStrings();
        WindowSystem = WindowSystemState{};
    }
    // An input string in slot 0 holding `text`, made active; returns its handle.
    int MakeInputString(const char* text, int maximum, int digitsOnly = 0) {
        InputStringRecord& s = CharInput.InputStrings[0];
        s = InputStringRecord{};
        s.Used = 1;
        s.CheckCode = 5;
        s.Maximum = maximum;
        s.DigitsOnly = digitsOnly;
        // Maximum + 1 zeroed bytes leave room for the terminator of a full string.
        s.Buffer = static_cast<char*>(TrackedAllocZero(static_cast<std::size_t>(maximum) + 1));
        std::strcpy(s.Buffer, text);
        s.Length = static_cast<int>(std::strlen(text));
        s.Cursor = s.Length;
        // The handle carries the same check code 5 that is stored in the record, and slot 0. A
        // handle with another check code is refused, as AnInvalidActiveHandleIsReported shows.
        int handle = (INPUT_STRING_HANDLE_TYPE << 27) | (5 << 16) | 0;
        CharInput.ActiveInputString = handle;
        return handle;
    }
};

// LF is queued as CR (0x0D). The bytes 0x07, 0x01 and 0x1C are dropped. Every other byte shown,
// including 0x82 and 0xFF, is queued unchanged.
TEST_F(CharInputTest, WindowCharactersEnterTheRingByTheRules) {
    struct Case {
        WPARAM character;
        std::vector<unsigned char> queued;
    } cases[] = {
        {0x0A, {0x0D}}, {0x0D, {0x0D}}, {0x07, {}},     {0x01, {}}, {0x08, {0x08}},
        {0x09, {0x09}}, {0x10, {0x10}}, {0x1B, {0x1B}}, {0x1C, {}}, {0x20, {0x20}},
        {0x41, {0x41}}, {0x82, {0x82}}, {0xFF, {0xFF}},
    };
    for (const auto& c : cases) {
        MainWindowProc(kNoWindow, WM_CHAR, c.character, 0);
        EXPECT_EQ(DrainRing(), c.queued) << "WM_CHAR " << c.character;
    }
}

TEST_F(CharInputTest, DeleteAndArrowKeysEnterAsControlCodes) {
    MainWindowProc(kNoWindow, WM_CHAR, 'A', 0);
    MainWindowProc(kNoWindow, WM_KEYDOWN, VK_DELETE, 0);
    MainWindowProc(kNoWindow, WM_KEYDOWN, VK_LEFT, 0);
    MainWindowProc(kNoWindow, WM_KEYDOWN, VK_RIGHT, 0);
    MainWindowProc(kNoWindow, WM_KEYDOWN, VK_UP, 0);
    MainWindowProc(kNoWindow, WM_KEYDOWN, VK_DOWN, 0);
    // Right arrow enters as 0x1C, the same byte a WM_CHAR of 0x1C cannot queue. Only key-down
    // produces it.
    MainWindowProc(kNoWindow, WM_KEYDOWN, 'A', 0);  // letters come as WM_CHAR only
    EXPECT_EQ(DrainRing(), (std::vector<unsigned char>{0x41, 0x10, 0x1D, 0x1C, 0x1E, 0x1F}));
}

TEST_F(CharInputTest, TheRingHoldsAtMost1024Bytes) {
    // 1024 pushes fill the ring; the 1025th is refused with -1.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar(static_cast<unsigned char>('a' + i % 26)), 0);
    EXPECT_EQ(PushInputChar('x'), -1);
    EXPECT_TRUE(IsKeyCharRingFull());
    MainWindowProc(kNoWindow, WM_KEYDOWN, VK_DELETE, 0);  // dropped as well
    unsigned char out[2];
    EXPECT_EQ(PopInputChar(out, 1), 1);
    EXPECT_EQ(out[0], 'a');
    // One pop frees exactly one slot, so the write position wraps past the end into it.
    EXPECT_EQ(PushInputChar('y'), 0);  // room for one again, across the wrap
    EXPECT_EQ(PushInputChar('z'), -1);
    auto rest = DrainRing();
    // 1023 bytes of the first fill are left, followed by the 'y' that wrapped around.
    ASSERT_EQ(rest.size(), 1024u);
    EXPECT_EQ(rest.back(), 'y');
}

TEST_F(CharInputTest, ALoneLeadByteWaitsForItsTrailByte) {
    unsigned char out[2];
    PushInputChar(0x82);
    // A lead byte with nothing after it is not returned, and the read position does not move.
    EXPECT_EQ(PopInputChar(out, 1), 0);
    EXPECT_EQ(CharInput.ReadPosition, 0);
    PushInputChar(0xA0);
    EXPECT_EQ(PopInputChar(out, 1), 2);
    EXPECT_EQ(out[0], 0x82);
    EXPECT_EQ(out[1], 0xA0);
    EXPECT_EQ(PopInputChar(out, 1), 0);
}

TEST_F(CharInputTest, PeekingLeavesTheRingUnchanged) {
    PushInputChar(0x88);
    PushInputChar(0x9F);
    PushInputChar('q');
    unsigned char out[2];
    for (int i = 0; i < 2; ++i) {
        // A second argument of 0 peeks: it reports the two-byte character 0x88 0x9F without moving
        // either position, so both passes see the same thing.
        EXPECT_EQ(PopInputChar(out, 0), 2);
        EXPECT_EQ(CharInput.ReadPosition, 0);
        EXPECT_EQ(CharInput.WritePosition, 3);
    }
    // A control code is never taken for a lead byte, even in the Korean mode.
    WindowSystem.CharCodeMode = 2;
    // The buffer is set up again after the mode change.
    InitCharCodeBuffer();
    PushInputChar(0x10);
    EXPECT_EQ(PopInputChar(out, 1), 1);
    EXPECT_EQ(IsInputControlCode(0x10), 1);
    EXPECT_EQ(IsInputControlCode(0x41), 0);
}

TEST_F(CharInputTest, AFullStringDropsItsLastCharacterForANewOne) {
    // The string is already at its maximum of 4, so 'e' replaces the final 'd' instead of being
    // refused.
    MakeInputString("abcd", 4);
    PushInputChar('e');
    EXPECT_EQ(ProcessInputString(), 0);
    InputStringRecord& s = CharInput.InputStrings[0];
    EXPECT_STREQ(s.Buffer, "abce");
    EXPECT_EQ(s.Length, 4);
    EXPECT_EQ(s.Cursor, 4);
}

TEST_F(CharInputTest, EditingKeysMoveAndDeleteWholeCharacters) {
    MakeInputString(
        "a\x82\xA0"
        "b",
        10);
    InputStringRecord& s = CharInput.InputStrings[0];
    // Left over "b", Left over the two-byte character, Delete it, Backspace "a".
    for (unsigned char key : {0x1D, 0x1D, 0x10, 0x08}) PushInputChar(key);
    ProcessInputString();
    EXPECT_STREQ(s.Buffer, "b");
    EXPECT_EQ(s.Cursor, 0);
    // Right moves to the end, 'x' is appended, CR ends the string, and 'y' is left unread in the
    // ring.
    for (unsigned char key : {0x1C, 0x78, 0x0D, 0x79}) PushInputChar(key);
    ProcessInputString();
    EXPECT_STREQ(s.Buffer, "bx");
    EXPECT_EQ(s.Ended, 1);
    unsigned char out[2];
    EXPECT_EQ(PopInputChar(out, 0), 1);  // "y" waits: the string has ended
}

TEST_F(CharInputTest, DigitsOnlyTakesMinusOnlyAtTheStart) {
    MakeInputString("", 8, 1);
    // '-' is accepted first, then '1'. The second '-' and the 'a' are refused, then '2' is
    // accepted.
    for (unsigned char key : {0x2D, 0x31, 0x2D, 0x61, 0x32}) PushInputChar(key);
    ProcessInputString();
    EXPECT_STREQ(CharInput.InputStrings[0].Buffer, "-12");
}

TEST_F(CharInputTest, AnInvalidActiveHandleIsReported) {
    // Check code 9 does not match, so processing reports -1. With no active string (-1) it returns
    // 0.
    CharInput.ActiveInputString = (INPUT_STRING_HANDLE_TYPE << 27) | (9 << 16) | 3;
    EXPECT_EQ(ProcessInputString(), -1);
    CharInput.ActiveInputString = -1;
    EXPECT_EQ(ProcessInputString(), 0);
    EXPECT_EQ(DeleteInputString(12345), -1);
}

}  // namespace
