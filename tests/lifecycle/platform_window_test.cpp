// The window side of the platform layer on SDL's offscreen display: queue
// order and filters, key translation, timers, the messages SDL events become,
// the input-method context, and windows of other processes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "platform/window/imm.h"
#include "platform/window/shellapi.h"
#include "platform/window/winuser.h"

namespace {

using lifecycle_test::EngineFixture;

// Null whenever no fixture owns a vector, so RecordingProc records nothing outside a test.
std::vector<MSG>* g_Seen = nullptr;

// The default procedure still runs after recording, so default behaviour such as validation on
// paint or destruction on WM_CLOSE stays observable.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_Seen) g_Seen->push_back(MSG{window, message, wParam, lParam, 0, {}});
    return DefWindowProcA(window, message, wParam, lParam);
}

class PlatformWindowTest : public EngineFixture {
protected:
    // The test window is a 200x100 popup with a caption at (10,10). Messages from its creation are
    // drained and seen_ is emptied before the test body runs.
    void SetUp() override {
        EngineFixture::SetUp();
        g_Seen = &seen_;
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = "PlatformTestClass";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        window_ = CreateWindowExA(0, "PlatformTestClass", "Test", WS_POPUP | WS_CAPTION, 10, 10, 200, 100,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        DrainAll();
        seen_.clear();
    }
    // The window may already be gone, for example destroyed by WM_CLOSE. Leftover messages are
    // taken so the next test starts with an empty queue.
    void TearDown() override {
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassA("PlatformTestClass", nullptr);
        g_Seen = nullptr;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {}
        EngineFixture::TearDown();
    }
    // Takes every queued message (dispatching each) and returns their ids.
    std::vector<UINT> DrainAll() {
        std::vector<UINT> ids;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            ids.push_back(m.message);
            messages_.push_back(m);
            if (m.message == WM_QUIT) break;
            DispatchMessageA(&m);
        }
        return ids;
    }
    HWND window_ = nullptr;
    std::vector<MSG> seen_, messages_;
};

// The thread-only filter (-1) finds the thread message although the window message was posted
// first. PM_NOREMOVE leaves that message queued, so the final drain takes it before the quit. The
// quit carries exit code 3 in wParam.
TEST_F(PlatformWindowTest, FiltersPickThreadOrWindowMessagesAndQuitComesAfterPosts) {
    PostMessageA(window_, WM_USER, 1, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 2, 0);
    MSG m{};
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
    ASSERT_TRUE(PeekMessageA(&m, threadOnly, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageA(&m, window_, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 0u);
    PostQuitMessage(3);
    EXPECT_EQ(DrainAll(), (std::vector<UINT>{WM_USER + 1, WM_QUIT}));
    EXPECT_EQ(messages_.back().wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

// A look at the window right after a look at the whole queue found nothing
// still takes what the display queued meanwhile.
TEST_F(PlatformWindowTest, ALookRightAfterAnEmptyOneStillTakesTheDisplaysEvents) {
    MSG m{};
    ASSERT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    // The key reaches the display only after the empty look, so the window-filtered look must poll
    // the display again instead of trusting the earlier result.
    PlatformPushKeyForTest(window_, "Delete", true);
    ASSERT_TRUE(PeekMessageA(&m, window_, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_DELETE));
    PlatformPushKeyForTest(window_, "Delete", false);
    EXPECT_EQ(DrainAll(), (std::vector<UINT>{WM_KEYUP}));
}

// Showing the window queues WM_PAINT, and each look returns it again until DefWindowProcA
// validates the window.
TEST_F(PlatformWindowTest, PaintingStaysQueuedUntilTheWindowIsValidated) {
    ShowWindow(window_, SW_SHOW);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, window_, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(PeekMessageA(&m, window_, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);  // not validated yet
    DispatchMessageA(&m);            // the default procedure paints
    EXPECT_FALSE(PeekMessageA(&m, window_, 0, 0, PM_REMOVE));
}

// After each case a Control key-up is translated, so Ctrl pressed in one case does not change the
// next. Return, Backspace, Tab and Escape yield their control codes; a plain letter or Delete
// yields no WM_CHAR; Ctrl+A yields 0x01.
TEST_F(PlatformWindowTest, ControlKeysTranslateToCharacters) {
    struct Case {
        std::vector<WPARAM> keys;
        std::vector<WPARAM> chars;
    } cases[] = {
        {{VK_RETURN}, {0x0D}}, {{VK_BACK}, {0x08}}, {{VK_TAB}, {0x09}},          {{VK_ESCAPE}, {0x1B}},
        {{'A'}, {}},           {{VK_DELETE}, {}},   {{VK_CONTROL, 'A'}, {0x01}},
    };
    for (const auto& c : cases) {
        for (WPARAM key : c.keys) {
            MSG down{window_, WM_KEYDOWN, key, 1, 0, {}};
            TranslateMessage(&down);
        }
        MSG up{window_, WM_KEYUP, VK_CONTROL, 1, 0, {}};
        TranslateMessage(&up);
        std::vector<WPARAM> chars;
        MSG m;
        while (PeekMessageA(&m, window_, WM_CHAR, WM_CHAR, PM_REMOVE)) chars.push_back(m.wParam);
        EXPECT_EQ(chars, c.chars) << "key " << c.keys.back();
    }
}

// A global, because PlatformSetWindowClockForTest takes a plain function pointer; it starts at
// 1000 ms.
std::atomic<unsigned long long> g_WindowClockMs{1000};
unsigned long long WindowClock() { return g_WindowClockMs.load(); }

// The timer becomes due exactly 10 ms after being set, 9 ms is too early, and taking the message
// re-arms it from that moment. The real clock is restored at the end.
TEST_F(PlatformWindowTest, TimersFireAfterTheirIntervalUntilKilled) {
    PlatformSetWindowClockForTest(WindowClock);
    ASSERT_EQ(SetTimer(window_, 5, 10, nullptr), 5u);
    MSG m{};
    g_WindowClockMs += 9;
    EXPECT_FALSE(PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_REMOVE));
    g_WindowClockMs += 1;
    ASSERT_TRUE(PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_REMOVE));  // re-armed
    g_WindowClockMs += 10;
    EXPECT_TRUE(PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_NOREMOVE));  // due again
    EXPECT_TRUE(KillTimer(window_, 5));
    g_WindowClockMs += 50;
    EXPECT_FALSE(PeekMessageA(&m, window_, WM_TIMER, WM_TIMER, PM_REMOVE));
    PlatformSetWindowClockForTest(nullptr);
}

// Losing focus gives WM_ACTIVATE before WM_ACTIVATEAPP; gaining it gives them in the reverse
// order. The pushed text becomes three WM_CHARs: one for the single byte and two for the
// double-byte character, lead byte first.
TEST_F(PlatformWindowTest, SdlEventsBecomeTheSystemsMessages) {
    PlatformPushFocusForTest(window_, false);
    PlatformPushFocusForTest(window_, true);
    PlatformPushKeyForTest(window_, "Delete", true);
    PlatformPushKeyForTest(window_, "Delete", false);
    PlatformPushTextForTest(window_, "a\xE3\x82\xA2");  // "a" and katakana A
    PlatformPushCloseRequestForTest(window_);
    std::vector<UINT> ids = DrainAll();
    EXPECT_EQ(ids, (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_ACTIVATEAPP, WM_ACTIVATE, WM_KEYDOWN,
                                      WM_KEYUP, WM_CHAR, WM_CHAR, WM_CHAR, WM_CLOSE}));
    EXPECT_EQ(messages_[0].wParam, WA_INACTIVE);
    EXPECT_EQ(messages_[1].wParam, 0u);
    EXPECT_EQ(messages_[2].wParam, 1u);
    EXPECT_EQ(messages_[3].wParam, WA_ACTIVE);
    EXPECT_EQ(messages_[4].wParam, VK_DELETE);
    EXPECT_EQ(messages_[6].wParam, 0x61u);
    EXPECT_EQ(messages_[7].wParam, 0x83u);  // CP932 of katakana A
    EXPECT_EQ(messages_[8].wParam, 0x41u);
    EXPECT_FALSE(IsWindow(window_));  // WM_CLOSE went to the default: destroyed
}

// Letters and digits map to their own codes, punctuation to the OEM key codes, F1 to F12 from
// 0x70, and the keypad digits from 0x60. Left Shift reports the generic VK_SHIFT. messages_ is
// cleared before each drain, so front and back are that case's key-down and key-up.
TEST_F(PlatformWindowTest, KeysBecomeTheirVirtualKeys) {
    const struct {
        const char* name;
        WPARAM key;
    } cases[] = {
        {"A", 'A'},
        {"Z", 'Z'},
        {"0", '0'},
        {"9", '9'},
        {";", 0xBA},
        {"=", 0xBB},
        {",", 0xBC},
        {"-", 0xBD},
        {".", 0xBE},
        {"/", 0xBF},
        {"`", 0xC0},
        {"[", 0xDB},
        {"\\", 0xDC},
        {"]", 0xDD},
        {"'", 0xDE},
        {"F1", 0x70},
        {"F12", 0x7B},
        {"Keypad 0", 0x60},
        {"Keypad 9", 0x69},
        {"Left", VK_LEFT},
        {"Return", VK_RETURN},
        {"Left Shift", VK_SHIFT},
        {"Delete", VK_DELETE},
        {"Space", VK_SPACE},
    };
    for (const auto& c : cases) {
        PlatformPushKeyForTest(window_, c.name, true);
        PlatformPushKeyForTest(window_, c.name, false);
        messages_.clear();
        const std::vector<UINT> ids = DrainAll();
        ASSERT_GE(ids.size(), 2u) << c.name;
        EXPECT_EQ(ids.front(), static_cast<UINT>(WM_KEYDOWN)) << c.name;
        EXPECT_EQ(messages_.front().wParam, c.key) << c.name;
        EXPECT_EQ(messages_.back().wParam, c.key) << c.name;
    }
}

// DragAcceptFiles must come first for the drop to be reported. The count query with 0xFFFFFFFF
// answers 1, and DragFinish releases the handle.
TEST_F(PlatformWindowTest, ADroppedFileArrivesAsAWindowsShapedShiftJisPath) {
    DragAcceptFiles(window_, TRUE);
    // "/tmp/表¥.png": the yen sign must not turn into a path separator.
    PlatformPushDropForTest(window_, "/tmp/\xE8\xA1\xA8\xC2\xA5.png");
    ASSERT_EQ(DrainAll(), (std::vector<UINT>{WM_DROPFILES}));
    HDROP drop = reinterpret_cast<HDROP>(messages_[0].wParam);
    char name[64] = {};
    ASSERT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 1u);
    DragQueryFileA(drop, 0, name, sizeof name);
    EXPECT_STREQ(name, "Z:\\tmp\\\x95\x5C?.png");
    DragFinish(drop);
}

// The pushed cursor of 1 character reads back as 2, a byte offset into the 4-byte converted
// composition string.
TEST_F(PlatformWindowTest, CompositionFillsTheInputMethodContext) {
    WINNLSEnableIME(window_, TRUE);
    PlatformPushEditingForTest(window_, "\xE3\x81\x8B\xE3\x81\xAA", 1);  // "kana", cursor after 1
    EXPECT_EQ(DrainAll(), (std::vector<UINT>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}));
    EXPECT_EQ(messages_[1].lParam & GCS_COMPSTR, static_cast<LPARAM>(GCS_COMPSTR));
    HIMC context = ImmGetContext(window_);
    char text[16] = {};
    EXPECT_EQ(ImmGetCompositionStringA(context, GCS_COMPSTR, text, sizeof text), 4);
    EXPECT_STREQ(text, "\x82\xA9\x82\xC8");
    EXPECT_EQ(ImmGetCompositionStringA(context, GCS_CURSORPOS, nullptr, 0), 2);
    PlatformPushTextForTest(window_, "\xE4\xBB\xAE\xE5\x90\x8D");  // the result, two kanji
    EXPECT_EQ(DrainAll(), (std::vector<UINT>{WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION, WM_CHAR, WM_CHAR,
                                             WM_CHAR, WM_CHAR}));
    // messages_ still holds the first drain's two messages, so index 2 is the second drain's
    // WM_IME_COMPOSITION, whose lParam is only GCS_RESULTSTR. The four WM_CHARs carry the result's
    // two double-byte characters byte by byte.
    EXPECT_EQ(messages_[2].lParam, static_cast<LPARAM>(GCS_RESULTSTR));
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(ImmGetCompositionStringA(context, GCS_RESULTSTR, text, sizeof text), 4);
    EXPECT_STREQ(text, "\x89\xBC\x96\xBC");
    ImmReleaseContext(window_, context);

    // With the input method off, composition is not reported.
    WINNLSEnableIME(window_, FALSE);
    messages_.clear();
    PlatformPushEditingForTest(window_, "\xE3\x81\x8B", 1);
    PlatformPushTextForTest(window_, "b");
    EXPECT_EQ(DrainAll(), (std::vector<UINT>{WM_CHAR}));
}

// Holding an exclusive flock on the class lock file, named with the uid and the upper-cased class,
// stands for another process owning that class. The lookup ignores case, and it returns a handle
// that is not a local window and accepts no posts. When a title is given, the foreign class is not
// matched. Once the lock is released, the class is no longer found.
TEST_F(PlatformWindowTest, AWindowOfAnotherProcessIsFoundThroughItsClassLock) {
    EXPECT_EQ(FindWindowA("FOREIGNCLASS", nullptr), nullptr);
    std::string path = lockDir_ + "/morvel-" + std::to_string(getuid()) + "-FOREIGNCLASS.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as the other process holds it
    HWND found = FindWindowA("ForeignClass", nullptr);
    EXPECT_NE(found, nullptr);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_FALSE(PostMessageA(found, WM_CLOSE, 0, 0));
    EXPECT_EQ(FindWindowA("ForeignClass", "Some title"), nullptr);
    flock(fd, LOCK_UN);
    close(fd);
    EXPECT_EQ(FindWindowA("FOREIGNCLASS", nullptr), nullptr);
    EXPECT_EQ(FindWindowA("platformtestclass", nullptr), window_);  // own windows first
}

// Turning the screen saver off reads back as inactive, and turning it on again leaves the platform
// not suppressing it.
TEST_F(PlatformWindowTest, TheScreenSaverSettingComesBack) {
    EXPECT_FALSE(PlatformIsScreenSaverSuppressed());
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE);
    BOOL active = TRUE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_FALSE(active);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE);
    EXPECT_FALSE(PlatformIsScreenSaverSuppressed());
}

// Caption, system menu and edge styles add 5 pixels at the left, right and bottom and 24 at the
// top; a plain topmost popup adds nothing. The test window's own frame is 6 pixels wide and 25
// tall in total.
TEST_F(PlatformWindowTest, FramesFollowTheStyles) {
    RECT rect{0, 0, 640, 480};
    AdjustWindowRectEx(&rect, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE,
                       WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    EXPECT_EQ(rect.left, -5);
    EXPECT_EQ(rect.top, -24);
    EXPECT_EQ(rect.right, 645);
    EXPECT_EQ(rect.bottom, 485);
    rect = RECT{0, 0, 640, 480};
    AdjustWindowRectEx(&rect, WS_POPUP, FALSE, WS_EX_TOPMOST);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 480);
    RECT client{};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, 200 - 6);
    EXPECT_EQ(client.bottom, 100 - 25);
}

}  // namespace
