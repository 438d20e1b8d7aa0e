// The pump on an injected queue and clock: passes of at most five messages,
// the inactive wait, quit, the second-thread rule and the re-entry guard.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "system/shell/message_pump.h"
#include "system/shell/window_state.h"

namespace {

// The handle is only compared with message hwnd fields and is never dereferenced; kMainThread is
// the id FakeThreadId reports by default.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1230));
constexpr DWORD kMainThread = 7;

// A queue the pump reads; the trace records what happened, one character an
// event: D dispatch, '.' a take that found nothing, S a 1 ms sleep.
struct FakeSystem {
    // Messages sit in posting order; FakePeek scans from the front and takes the first one its
    // filter accepts.
    std::deque<MSG> queue;
    std::string trace;
    // Changing this makes the pump believe it is called from a thread other than
    // WindowSystem.MainThreadId.
    DWORD thread = kMainThread;
    int sleeps = 0;
    // Counts every Peek, successful or not; a value of 0 proves the pump never looked at the
    // queue.
    int peeks = 0;
    std::vector<UINT> dispatched;
    // Each hook runs after its event is written to the trace, so it can change window state or
    // queue messages mid-call.
    std::function<void()> onSleep;
    std::function<void()> onNothing;  // a take found nothing
};
// The message source holds plain function pointers that cannot capture the fixture, so the fakes
// reach it through this pointer. SetUp sets it and TearDown clears it.
FakeSystem* g_Fake = nullptr;

// A window of -1 accepts only thread messages (null hwnd), a null window accepts everything, and
// any other window accepts only its own messages. A '.' is recorded only when a look at the main
// window finds nothing, so empty thread-only or unfiltered looks leave no mark.
BOOL FakePeek(MSG* message, HWND window, UINT, UINT, UINT remove) {
    ++g_Fake->peeks;
    for (auto it = g_Fake->queue.begin(); it != g_Fake->queue.end(); ++it) {
        bool threadOnly = window == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
        if (threadOnly ? it->hwnd != nullptr : (window && it->hwnd != window)) continue;
        *message = *it;
        // Only PM_REMOVE takes the message out; returning right after erase keeps the invalidated
        // iterator from being used.
        if (remove & PM_REMOVE) g_Fake->queue.erase(it);
        return TRUE;
    }
    if (window == WindowSystem.MainWindow && window) {
        g_Fake->trace += '.';
        if (g_Fake->onNothing) g_Fake->onNothing();
    }
    return FALSE;
}
// Returning FALSE and queuing nothing means no character messages ever arise from translation
// here.
BOOL FakeTranslate(const MSG*) { return FALSE; }
LRESULT FakeDispatch(const MSG* message) {
    g_Fake->trace += 'D';
    g_Fake->dispatched.push_back(message->message);
    return 0;
}
// The pump is expected to sleep only in 1 ms steps.
void FakeSleep(DWORD milliseconds) {
    EXPECT_EQ(milliseconds, 1u);
    g_Fake->trace += 'S';
    ++g_Fake->sleeps;
    if (g_Fake->onSleep) g_Fake->onSleep();
}
DWORD FakeThreadId() { return g_Fake->thread; }

class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Fake = &fake;
        MessageSource source{FakePeek, FakeTranslate, FakeDispatch, FakeSleep, FakeThreadId};
        SetMessageSource(&source);
        // Every WindowSystem field is reset first, so a quit flag or a pump guard left by another
        // test cannot leak in; then a main window, its thread and the active state are set.
        WindowSystem = WindowSystemState{};
        WindowSystem.MainWindow = kWindow;
        WindowSystem.MainThreadId = kMainThread;
        WindowSystem.Active = 1;
        EngineLife.WindowMode = 1;
    }
    void TearDown() override {
        SetMessageSource(nullptr);
        WindowSystem = WindowSystemState{};
        EngineLife = EngineLifeState{};
        g_Fake = nullptr;
    }
    // The window parameter defaults to kWindow; pass nullptr to post a thread message.
    void Queue(UINT message, WPARAM wParam = 0, HWND window = kWindow) {
        MSG m{};
        m.hwnd = window;
        m.message = message;
        m.wParam = wParam;
        fake.queue.push_back(m);
    }
    FakeSystem fake;
};

TEST_F(MessagePumpTest, AnActiveWindowWithAnEmptyQueueReturnsAfterOneEmptyPass) {
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    EXPECT_EQ(fake.trace, ".");
}

// Five messages per pass: the third pass takes the last two and then finds nothing. The call
// returns only after a pass that dispatched nothing.
TEST_F(MessagePumpTest, TwelveMessagesGoInPassesOfFiveFiveAndTwoThenOneEmptyPass) {
    for (int i = 0; i < 12; ++i) Queue(WM_USER + i);
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    EXPECT_EQ(fake.trace,
              "DDDDD"
              "DDDDD"
              "DD."
              ".");
    ASSERT_EQ(fake.dispatched.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fake.dispatched[i], WM_USER + i);
}

TEST_F(MessagePumpTest, APassWhoseOnlyMessageMakesFiveCountsAsEmpty) {
    for (int i = 0; i < 4; ++i) Queue(WM_USER);
    bool added = false;
    // Queues one message the first time a look finds the queue empty, so it lands between passes;
    // added keeps later empty looks from adding more.
    fake.onNothing = [&] {
        if (!added) Queue(WM_USER + 1);  // arrives between the passes
        added = true;
    };
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    // The fifth dispatch ends the call without a further look at the queue.
    EXPECT_EQ(fake.trace,
              "DDDD."
              "D");
}

TEST_F(MessagePumpTest, AnInactiveWindowWaitsSleepingAroundEachPassUntilActivated) {
    WindowSystem.Active = 0;
    fake.onSleep = [&] {
        // The sixth sleep is the closing sleep of the third round, so the pass after it finds the
        // window active.
        if (fake.sleeps == 6) WindowSystem.Active = 1;
    };
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    // Sleep, empty pass, sleep: three times; the window is active after an
    // empty pass, so the call returns.
    EXPECT_EQ(fake.trace,
              "S.S"
              "S.S"
              "S.S");
}

// FakeDispatch never touches Active, so Active being 1 shows the pump applied WM_ACTIVATEAPP
// itself. The ASSERT in onSleep stops an endless wait if it does not.
TEST_F(MessagePumpTest, ActivationInWindowModeTakesEffectBeforeDispatch) {
    WindowSystem.Active = 0;
    Queue(WM_ACTIVATEAPP, 1);
    fake.onSleep = [&] { ASSERT_LT(fake.sleeps, 100); };
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    EXPECT_EQ(WindowSystem.Active, 1);
    EXPECT_EQ(fake.trace, "SD..");
}

// The WM_QUIT carries a null hwnd and is still dispatched. The empty trace on the second call
// shows neither a dispatch nor an empty look at the window.
TEST_F(MessagePumpTest, QuitSetsTheFlagAndEveryLaterCallReturnsMinusOne) {
    Queue(WM_USER);
    Queue(WM_QUIT, 0, nullptr);
    Queue(WM_USER + 1);
    EXPECT_EQ(ProcessEngineMessagesNoLock(), -1);
    EXPECT_EQ(WindowSystem.Quit, 1);
    EXPECT_EQ(fake.dispatched, (std::vector<UINT>{WM_USER, WM_QUIT}));
    fake.trace.clear();
    EXPECT_EQ(ProcessEngineMessagesNoLock(), -1);
    // The message taken after quit is dropped, not dispatched.
    EXPECT_EQ(fake.trace, "");
    EXPECT_TRUE(fake.queue.empty());
}

// A call from another thread does one round of sleep, pass, sleep, and returns despite the
// inactive window.
TEST_F(MessagePumpTest, AnotherThreadRunsOnePassAndReturnsEvenWhileInactive) {
    WindowSystem.Active = 0;
    fake.thread = kMainThread + 1;
    Queue(WM_USER, 0, nullptr);
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    EXPECT_EQ(fake.trace, "SD.S");
}

// With the guard set, the call answers 0 without looking, and the queued message is still there.
TEST_F(MessagePumpTest, TheReentryGuardReturnsAtOnce) {
    Queue(WM_USER);
    WindowSystem.PumpGuard = 1;
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    EXPECT_EQ(fake.peeks, 0);
    EXPECT_EQ(fake.queue.size(), 1u);
}

// With no main window the pump never looks at the queue, and the answer comes from
// WindowSystem.Quit alone.
TEST_F(MessagePumpTest, WithoutAWindowOnlyTheQuitFlagCounts) {
    WindowSystem.MainWindow = nullptr;
    EXPECT_EQ(ProcessEngineMessagesNoLock(), 0);
    WindowSystem.Quit = 1;
    EXPECT_EQ(ProcessEngineMessagesNoLock(), -1);
    EXPECT_EQ(fake.peeks, 0);
}

TEST_F(MessagePumpTest, WaitingWhileActiveReturnsWithoutPumping) {
    Queue(WM_USER);
    WaitWhileWindowInactive();
    EXPECT_EQ(fake.peeks, 0);
}

TEST_F(MessagePumpTest, WaitingWithoutAWindowReturnsAtOnce) {
    WindowSystem.MainWindow = nullptr;
    WindowSystem.Active = 0;
    WaitWhileWindowInactive();
    EXPECT_EQ(fake.peeks, 0);
    EXPECT_EQ(fake.sleeps, 0);
}

// Messages are dispatched in queue order until the activation arrives, and then the wait ends.
TEST_F(MessagePumpTest, WaitingWhileInactivePumpsUntilActivated) {
    WindowSystem.Active = 0;
    Queue(WM_USER);
    Queue(WM_ACTIVATEAPP, 1);
    WaitWhileWindowInactive();
    EXPECT_EQ(WindowSystem.Active, 1);
    EXPECT_EQ(fake.dispatched, (std::vector<UINT>{WM_USER, WM_ACTIVATEAPP}));
}

}  // namespace
