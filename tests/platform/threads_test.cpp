/*
 * Checks CreateThread and how a thread ends: the exit code from a return and from ExitThread,
 * STILL_ACTIVE while running, and stable thread IDs. It also checks that closing a handle leaves
 * the thread running. Gate is shared by the test and WaitsThenExits, so the test keeps it alive
 * until the thread's last use.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/win32.h"

namespace {

// The thread records its ID in seenId, blocks on the manual-reset release event, and sets finished
// just before it exits. Gate lives on the test's stack, so the test must not return before
// finished is set.
struct Gate {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> finished{false};  // the thread's last touch of the gate
    ~Gate() { CloseHandle(release); }
};

DWORD ReturnsSeven(LPVOID) { return 7; }

// ExitThread is called from a nested function, so the exit code cannot come from a return.
[[noreturn]] void EndFromDeepInside(DWORD code) { ExitThread(code); }

DWORD WaitsThenExits(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    gate->seenId = GetCurrentThreadId();
    WaitForSingleObject(gate->release, INFINITE);
    gate->finished = true;
    // This call does not return, and 42 becomes the thread's exit code.
    EndFromDeepInside(42);
}

}  // namespace

TEST(Threads, ExitCodesFromReturnAndExitThread) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnsSeven, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    CloseHandle(thread);

    Gate gate;
    HANDLE waiting = CreateThread(nullptr, 0, WaitsThenExits, &gate, 0, &id);
    ASSERT_NE(waiting, nullptr);
    // The thread is blocked on gate.release, so it reports STILL_ACTIVE and a 1 ms wait times out.
    EXPECT_TRUE(GetExitCodeThread(waiting, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(waiting, 1), WAIT_TIMEOUT);
    SetEvent(gate.release);
    // The reader thread's way of waiting for its end.
    while (GetExitCodeThread(waiting, &code) && code == STILL_ACTIVE) Sleep(0);
    EXPECT_EQ(code, 42u);
    // The ID from CreateThread must equal the one the thread saw from inside.
    EXPECT_EQ(gate.seenId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(waiting);
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, WaitsThenExits, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    DWORD code = 0;
    // Once closed, the handle no longer answers, but the thread keeps running. Releasing the gate
    // lets it finish.
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    SetEvent(gate.release);
    while (!gate.finished) Sleep(0);
    EXPECT_NE(gate.seenId.load(), 0u);
}

TEST(Threads, CurrentThreadIdIsStable) {
    const DWORD id = GetCurrentThreadId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetCurrentThreadId(), id);
}
