// The main window procedure's table and the window queries, on a started
// engine in window mode.
#include <algorithm>
#include <string>

#include "engine_fixture.h"
#include "graphics/screen/screen.h"
#include "morvel.h"
#include "platform/window/imm.h"
#include "platform/window/shellapi.h"
#include "platform/window/winuser.h"
#include "system/shell/char_input.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace {

using lifecycle_test::EngineFixture;

// Each test gets an engine already started in window mode, with its main window handle in window_.
// ChangeWindowMode comes before InitializeEngine so that the window is created windowed. If
// start-up fails, the ASSERT in SetUp skips the test body and window_ stays null.
class MainWindowTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ChangeWindowMode(1);
        ASSERT_EQ(InitializeEngine(), 0);
        window_ = GetEngineWindowHandle();
    }
    // ShutdownEngine runs after every test, so a test that changes WindowMode or WindowScale must
    // put back whatever shutdown depends on.
    void TearDown() override {
        ShutdownEngine();
        EngineFixture::TearDown();
    }
    HWND window_ = nullptr;
};

TEST_F(MainWindowTest, ScreenSaverAndMonitorPowerRequestsAreRefused) {
    EXPECT_EQ(SendMessageA(window_, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageA(window_, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);
    EXPECT_EQ(SendMessageA(window_, WM_SYSCOMMAND, 0xF020, 0), 0);  // minimise goes on
    EXPECT_TRUE(IsWindow(window_));
}

// The window's frame size is measured once, so each case can be stated as a client size. Worked
// case: WMSZ_RIGHT proposes 800x100; width leads, so height becomes 800*480/640 = 600 and the
// scale 800/640 = 1.25. For 641 wide, 641*480/640 = 480.75 is truncated to 480.
TEST_F(MainWindowTest, SizingKeepsTheScreenProportions) {
    RECT window{}, client{};
    GetWindowRect(window_, &window);
    GetClientRect(window_, &client);
    int frameW = (window.right - window.left) - client.right;
    int frameH = (window.bottom - window.top) - client.bottom;
    // For corner edges the dimension that lags behind the 640:480 proportion gives way to the one
    // that leads.
    struct Case {
        WPARAM edge;
        int clientW, clientH;  // proposed client size
        int wantW, wantH;      // client size after the rule
        double scale;
    } cases[] = {
        {WMSZ_RIGHT, 800, 100, 800, 600, 1.25},        {WMSZ_LEFT, 320, 900, 320, 240, 0.5},
        {WMSZ_BOTTOM, 100, 600, 800, 600, 1.25},       {WMSZ_TOP, 5, 240, 320, 240, 0.5},
        {WMSZ_BOTTOMRIGHT, 800, 500, 800, 600, 1.25},   // height lags: width leads
        {WMSZ_TOPLEFT, 700, 600, 800, 600, 1.25},       // width lags: height leads
        {WMSZ_RIGHT, 641, 481, 641, 480, 641.0 / 640},  // truncating division
    };
    for (const auto& c : cases) {
        // Every case, including WMSZ_LEFT and WMSZ_TOP, expects left and top to stay at 100 and
        // 50, so the rule only moves the right and bottom edges.
        RECT proposed{100, 50, 100 + c.clientW + frameW, 50 + c.clientH + frameH};
        SendMessageA(window_, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&proposed));
        EXPECT_EQ(proposed.left, 100);
        EXPECT_EQ(proposed.top, 50);
        EXPECT_EQ(proposed.right - proposed.left - frameW, c.wantW) << "edge " << c.edge;
        EXPECT_EQ(proposed.bottom - proposed.top - frameH, c.wantH) << "edge " << c.edge;
        // WindowScale is the resulting client width over 640, for example 320/640 = 0.5.
        EXPECT_DOUBLE_EQ(EngineLife.WindowScale, c.scale) << "edge " << c.edge;
    }
}

TEST_F(MainWindowTest, ADropOfManyFilesKeepsTheFirstThousandNames) {
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    for (int i = 0; i < 1200; ++i) names.push_back("Z:\\drop\\file" + std::to_string(i) + ".png");
    // The pointers are taken only after every name is pushed; taking them while names still grows
    // could leave earlier c_str pointers dangling after a reallocation.
    for (const auto& name : names) pointers.push_back(name.c_str());
    HDROP drop = PlatformCreateDropForTest(pointers.data(), static_cast<int>(pointers.size()));
    SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    // 1200 names are offered but only indices 0 to 999 are copied into WindowSystem; the rest are
    // dropped.
    ASSERT_EQ(WindowSystem.DroppedFileCount, 1000);
    EXPECT_STREQ(WindowSystem.DroppedFiles[0], names[0].c_str());
    EXPECT_STREQ(WindowSystem.DroppedFiles[999], names[999].c_str());
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0u);  // finished
    // Frees the copies, sets the count back to 0 and nulls the slots, so a later drop starts from
    // an empty list.
    FreeDroppedFileNames();
    EXPECT_EQ(WindowSystem.DroppedFileCount, 0);
    EXPECT_EQ(WindowSystem.DroppedFiles[0], nullptr);
}

// Worked case: the client origin is at (100,100) and the scale is 2, so a cursor at (301,300)
// gives (201/2, 200/2) = (100,100); the half pixel is truncated away. With WindowMode 0 the raw
// screen position comes back and the scale reads as 1.
TEST_F(MainWindowTest, TheCursorPositionIsInScreenModePixels) {
    WindowSystem.ClientRect = RECT{100, 100, 1380, 1060};
    EngineLife.WindowScale = 2.0;
    SetCursorPos(301, 300);
    int x = -1, y = -1;
    GetMouseCursorPosition(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    GetMouseCursorPosition(nullptr, &y);  // either pointer may be null
    EXPECT_EQ(GetWindowScale(), 2.0);
    EngineLife.WindowMode = 0;
    EXPECT_EQ(GetWindowScale(), 1.0);
    GetMouseCursorPosition(&x, &y);
    EXPECT_EQ(x, 301);
    EXPECT_EQ(y, 300);
    EngineLife.WindowMode = 1;
    // A scale of 0 in window mode is answered as 1.0 and also written back into
    // EngineLife.WindowScale.
    EngineLife.WindowScale = 0.0;
    EXPECT_EQ(GetWindowScale(), 1.0);
    EXPECT_EQ(EngineLife.WindowScale, 1.0);
}

// ShowCursor(TRUE) - 1 reads the display counter, and the ShowCursor(FALSE) after it undoes the
// probe. Seeing the same count after the second hide shows that the repeated
// SetMouseCursorVisible(0) did not lower the counter again.
TEST_F(MainWindowTest, HidingTheCursorTwiceChangesNothingTheSecondTime) {
    SetMouseCursorVisible(0);
    EXPECT_EQ(WindowSystem.CursorShown, 0);
    int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    EXPECT_LT(count, 0);
    SetMouseCursorVisible(0);
    EXPECT_EQ(ShowCursor(TRUE) - 1, count);
    ShowCursor(FALSE);
    SetMouseCursorVisible(1);
    EXPECT_EQ(WindowSystem.CursorShown, 1);
    EXPECT_GE(ShowCursor(TRUE) - 1, 0);
    ShowCursor(FALSE);
}

// With every pointer null the query still answers 0. The depth is always reported as 32, whatever
// the desktop really uses.
TEST_F(MainWindowTest, DesktopQueriesAcceptNullPointers) {
    EXPECT_EQ(GetDesktopScreenInfo(nullptr, nullptr, nullptr), 0);
    int width = 0, height = 0, bits = 0;
    GetDesktopScreenInfo(&width, &height, &bits);
    EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(bits, 32);
}

// SWP_NOSIZE keeps the 640-pixel client width; ClientRect follows the client area's new screen
// origin after the move.
TEST_F(MainWindowTest, MovingTheWindowMovesTheClientRectangle) {
    RECT before{};
    GetWindowRect(window_, &before);
    SetWindowPos(window_, nullptr, before.left + 30, before.top + 20, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(WindowSystem.ClientRect.right - WindowSystem.ClientRect.left, 640);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    EXPECT_EQ(WindowSystem.ClientRect.left, origin.x);
    EXPECT_EQ(WindowSystem.ClientRect.top, origin.y);
}

// In full-screen mode WM_MOVING overwrites the proposed rectangle with the window's current one.
// WindowMode is put back before TearDown so that shutdown sees window mode.
TEST_F(MainWindowTest, InFullScreenTheWindowCannotBeDragged) {
    EngineLife.WindowMode = 0;
    RECT current{};
    GetWindowRect(window_, &current);
    RECT proposed{5, 6, 7, 8};
    SendMessageA(window_, WM_MOVING, 0, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.left, current.left);
    EXPECT_EQ(proposed.bottom, current.bottom);
    EngineLife.WindowMode = 1;
}

// The composition text and its cursor are kept in the converted encoding that the comparison bytes
// show, not in the UTF-8 that was pushed. Committing clears the composing flag and the text, and
// queues the result bytes for PopInputChar. The loop appends the n bytes each call reports and
// stops when a call answers 0.
TEST_F(MainWindowTest, ACommittedCompositionQueuesItsBytesInOrder) {
    WINNLSEnableIME(window_, TRUE);
    PlatformPushEditingForTest(window_, "\xE3\x81\x8B\xE3\x81\xAA", 2);
    EXPECT_EQ(ProcessEngineMessages(), 0);
    EXPECT_EQ(CharInput.ComposingFlag, 1);
    EXPECT_STREQ(CharInput.CompositionText, "\x82\xA9\x82\xC8");
    EXPECT_EQ(CharInput.CompositionCursor, 2);
    PlatformPushTextForTest(window_, "\xE4\xBB\xAE\xE5\x90\x8D");
    EXPECT_EQ(ProcessEngineMessages(), 0);
    EXPECT_EQ(CharInput.ComposingFlag, 0);
    EXPECT_STREQ(CharInput.CompositionText, "");
    unsigned char out[2];
    std::vector<unsigned char> bytes;
    while (int n = PopInputChar(out, 1)) bytes.insert(bytes.end(), out, out + n);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x89, 0xBC, 0x96, 0xBC}));
}

// An open-candidate notice with no composition in progress copies nothing and writes a log line
// that begins with the fixed prefix. rfind(prefix, 0) == 0 is a starts-with test.
TEST_F(MainWindowTest, AnEmptyCandidateListIsLoggedAndLeavesNoCopy) {
    SendMessageA(window_, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
    EXPECT_EQ(CharInput.CandidateList, nullptr);
    EXPECT_EQ(CharInput.CandidateListSize, 0);
    auto lines = LogLines();
    auto found = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("漢字変換候補のデータサイズが０でした  DefHWND:", 0) == 0;
    });
    ASSERT_NE(found, lines.end());
    // found + 1 is checked against end before it is dereferenced.
    ASSERT_NE(found + 1, lines.end());
    EXPECT_EQ(*(found + 1), "");  // the format's own line end leaves an empty line
}

// At scale 2 the client area is 1280x960, larger than the 800x600 desktop, so ApplyWindowStyle
// puts the client's top-left at screen (0,0) instead of centring it.
TEST_F(MainWindowTest, AWindowLargerThanTheDesktopPutsItsClientAreaAtTheOrigin) {
    WindowSystem.DesktopWidth = 800;
    WindowSystem.DesktopHeight = 600;
    EngineLife.WindowScale = 2.0;
    ApplyWindowStyle();
    EXPECT_EQ(WindowSystem.ClientRect.left, 0);
    EXPECT_EQ(WindowSystem.ClientRect.top, 0);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    RECT client{};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 960);
}

// A switch to 24 bits posts a close instead of raising DisplayChanged; the next pump sees the quit
// and answers -1. The three log lines must appear consecutively and in this order.
TEST_F(MainWindowTest, ADesktopChangedTo24BitsClosesTheWindow) {
    SendMessageA(window_, WM_DISPLAYCHANGE, 24, MAKELPARAM(1280, 1024));
    EXPECT_EQ(GetClosePostedFlag(), 1);
    EXPECT_EQ(WindowSystem.DisplayChanged, 0);
    EXPECT_EQ(ProcessEngineMessages(), -1);
    auto lines = LogLines();
    auto first =
        std::find(lines.begin(), lines.end(),
                  "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します");
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(*(first + 1), "またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します");
    EXPECT_EQ(*(first + 2), "ウインドウを閉じようとしています");
}

// The same 32-bit 640x480 mode only sets DisplayChanged and posts no close.
TEST_F(MainWindowTest, AnUnchangedDisplayOnlyRaisesTheDisplayChangeFlag) {
    SendMessageA(window_, WM_DISPLAYCHANGE, 32, MAKELPARAM(640, 480));
    EXPECT_EQ(WindowSystem.DisplayChanged, 1);
    EXPECT_EQ(GetClosePostedFlag(), 0);
}

}  // namespace
