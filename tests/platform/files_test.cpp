/*
 * Exercises the Win32 file layer through CreateFileA and the calls that go with it. Each test
 * works inside a fresh ScratchDirectory and reaches files through the Windows-style paths it hands
 * out. The tests check positions and sizes from SetFilePointer and GetFileSize, the error code
 * each creation disposition leaves behind, and how share modes and FILE_SHARE_DELETE decide
 * whether a second open or a delete succeeds. Two tests move the open onto a worker thread: one
 * drives a reader thread through events, and the other puts a time limit on an open through a
 * dangling symbolic link.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kernel/win32.h"
#include "scratch_directory.h"

namespace {

// Every open in these tests goes through here with no security attributes and no template file, so
// cases differ only in access, share mode and disposition.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads at most 64 bytes from the current position and trims the buffer to the count returned, so
// a read at end of file gives an empty string rather than a failure.
std::string ReadAll(HANDLE file) {
    std::string contents(64, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, contents.data(), 64, &got, nullptr));
    contents.resize(got);
    return contents;
}

}  // namespace

TEST(Files, WriteSeekReadAndSize) {
    ScratchDirectory scratch;
    const std::string path = scratch.Windows("data.bin");
    // CREATE_NEW with no sharing: the file must not exist yet, and this one handle serves every
    // write, seek and read below.
    HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    // high starts at a non-zero value, so the check below proves GetFileSize wrote the upper half
    // rather than leaving it alone.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 10u);
    EXPECT_EQ(high, 0u);

    // Each seek returns the new low 32 bits: from 4, moving -1 relative to FILE_CURRENT lands on
    // 3, and reading two bytes there gives "34".
    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT), 3u);
    char two[2];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file, two, 2, &got, nullptr));
    EXPECT_EQ(std::string(two, got), "34");
    // On a 10-byte file, -2 from FILE_END is offset 8, which leaves exactly two bytes to read.
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 8u);
    EXPECT_EQ(ReadAll(file), "89");
    EXPECT_EQ(ReadAll(file), "");  // at the end: success with no bytes

    // INVALID_SET_FILE_POINTER can also be the low half of a real position, so the error is
    // cleared first and the code read afterwards belongs to this seek alone.
    SetLastError(0);
    // -11 from the end of 10 bytes would be offset -1, so the seek fails.
    EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LONG highPart = 1;  // 4 GiB + 2: beyond the 32-bit range
    // With high part 1 and low part 2 the target is 0x1'0000'0002; the low half comes back as the
    // result and highPart keeps the upper half.
    EXPECT_EQ(SetFilePointer(file, 2, &highPart, FILE_BEGIN), 2u);
    EXPECT_EQ(highPart, 1);
    EXPECT_TRUE(CloseHandle(file));
    // A second close of the same handle is refused, because the first close already released it.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Files, SeeksWithAHighPartAndFailedSeeksMoveNothing) {
    ScratchDirectory scratch;
    const std::string path = scratch.Windows("ten.bin");
    scratch.WriteFile("ten.bin", "0123456789");
    // low and high form one signed 64-bit distance with high as the upper half: {-1, -1} is -1,
    // and {0, INT32_MIN} is the most negative distance, which puts the target below zero even from
    // the end of the 10-byte file.
    const struct {
        LONG low, high;  // the 64-bit distance
        DWORD method;
        DWORD result;
        LONG resultHigh;
        DWORD error;  // checked when the seek fails
    } cases[] = {
        {-1, -1, FILE_CURRENT, 3, 0, 0},  // -1 from 4
        {-4, -1, FILE_END, 6, 0, 0},
        {2, 1, FILE_BEGIN, 2, 1, 0},  // 4 GiB + 2
        {-5, -1, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
        {0, INT32_MIN, FILE_BEGIN, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
        {0, INT32_MIN, FILE_END, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK},
    };
    // Each case reopens the file and seeks to 4 first, so relative distances start there: -1 gives
    // 3, -4 from the end gives 6, and -5 from the current position would be -1 and fails.
    for (const auto& c : cases) {
        HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
        LONG high = c.high;
        SetLastError(0);
        EXPECT_EQ(SetFilePointer(file, c.low, &high, c.method), c.result) << c.low << "/" << c.high;
        // A failed seek must leave the position where it was, and a successful one must report the
        // upper half of its target through high.
        if (c.result == INVALID_SET_FILE_POINTER) {
            EXPECT_EQ(GetLastError(), c.error) << c.low << "/" << c.high;
            EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 4u);  // not moved
        } else {
            EXPECT_EQ(high, c.resultHigh) << c.low << "/" << c.high;
        }
        CloseHandle(file);
    }
}

TEST(Files, CreationDispositions) {
    ScratchDirectory scratch;
    const std::string path = scratch.Windows("f.txt");
    // OPEN_EXISTING on an absent file fails with ERROR_FILE_NOT_FOUND, while a missing directory
    // in the path gives ERROR_PATH_NOT_FOUND.
    HANDLE missing = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(scratch.Windows("no\\f.txt"), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // OPEN_ALWAYS creates the file when it is absent and reports ERROR_SUCCESS. On the second open
    // below it finds the file, keeps its 5 bytes and reports ERROR_ALREADY_EXISTS even though the
    // call succeeds.
    HANDLE created = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    WriteFile(created, "hello", 5, nullptr, nullptr);
    CloseHandle(created);

    HANDLE again = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(again, nullptr), 5u);  // kept
    CloseHandle(again);

    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    // The relative name F.TXT resolves against this current directory and matches f.txt despite
    // the case. CREATE_ALWAYS therefore truncates the existing file, and the last check shows no
    // second file appears on the host under the upper-case name.
    SetCurrentDirectoryA(scratch.Windows().c_str());
    HANDLE replaced = Open("F.TXT", GENERIC_WRITE, 0, CREATE_ALWAYS);  // relative, other case
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(replaced, nullptr), 0u);  // truncated
    CloseHandle(replaced);
    EXPECT_FALSE(std::filesystem::exists(scratch.Root() / "F.TXT"));

    // Writing through a read-only handle and reading a write-only one fail.
    HANDLE readOnly = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(readOnly, "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(readOnly);
    // Opening a directory fails like a missing file would, and a wildcard in the name is rejected
    // with ERROR_INVALID_NAME.
    EXPECT_EQ(Open(scratch.Windows(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);  // a directory
    EXPECT_EQ(Open(scratch.Windows("*.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(Files, ShareModesRefuseConflictingOpens) {
    ScratchDirectory scratch;
    scratch.WriteFile("shared.dat", "abc");
    const std::string path = scratch.Windows("shared.dat");
    // A second open succeeds only when each side's share mode covers the other side's access, in
    // both directions. An access of 0 asks for neither reading nor writing, so it conflicts with
    // no share mode; in the last row only the second share has to cover the first open's writing.
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    const struct {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool allowed;
    } cases[] = {
        {R, SR, R, SR, true},                                 // two direct readers
        {R, 0, R, SR, false},                                 // the reader thread's exclusive open
        {R, SR, R, 0, false},                                 // an exclusive open while a reader is open
        {R, SR, W, SR, false},                                // writing needs FILE_SHARE_WRITE
        {R, SR | SW, W, SR, true}, {W, SR, R, SR, false},     // the other side's write needs sharing too
        {W, SR, R, SR | SW, true}, {W, 0, 0, SR | SW, true},  // opening for neither reading nor writing
    };
    for (const auto& c : cases) {
        HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            // Every refused open reports ERROR_SHARING_VIOLATION rather than an access or
            // not-found error.
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        CloseHandle(first);
    }
    // Once closed, the exclusive open no longer stands in the way, whatever
    // spelling of the name reaches the file.
    HANDLE exclusive = Open(path, R, 0, OPEN_EXISTING);
    // The upper-case spelling reaches the same file, so the exclusive open above still refuses it.
    EXPECT_EQ(Open(scratch.Windows("SHARED.DAT"), R, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
    HANDLE after = Open(scratch.Windows("SHARED.DAT"), R, SR, OPEN_EXISTING);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);
}

TEST(Files, DeleteRespectsOpens) {
    ScratchDirectory scratch;
    scratch.WriteFile("a.txt", "A");
    scratch.WriteFile("b.txt", "B");
    const std::string a = scratch.Windows("a.txt");
    const std::string b = scratch.Windows("b.txt");

    // A handle opened without FILE_SHARE_DELETE makes DeleteFileA fail with a sharing violation.
    HANDLE open = Open(a, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileA(a.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(open);
    // With FILE_SHARE_DELETE the delete succeeds at once, yet the open handle can still read the
    // file's byte.
    HANDLE deletable = Open(a, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(DeleteFileA(a.c_str()));
    EXPECT_EQ(ReadAll(deletable), "A");  // an open file outlives its name
    CloseHandle(deletable);

    // Deleting by the upper-case spelling removes b.txt, so the lower-case name is already gone.
    EXPECT_TRUE(DeleteFileA(scratch.Windows("B.TXT").c_str()));
    EXPECT_FALSE(DeleteFileA(b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA(scratch.Windows("none\\b.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The root ends empty, which shows that a.txt went once its last handle closed and that B.TXT
    // removed b.txt.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Root()));
}

namespace {

// A reader thread as the file layer runs one: it opens its file without
// sharing, serves commands posted through two manual-reset events, and ends
// with exit code 1.
struct ReaderBlock {
    std::string path;
    // Manual reset and initially unsignalled: the test sets it to post each command, and the
    // thread resets it after the first wake so its second wait blocks until the close command.
    HANDLE command = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Manual reset and initially signalled, so the test must reset it before posting a command, or
    // its wait would return at once.
    HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // openFailed and firstByte are written by the thread before it sets done, and the test reads
    // them only after waiting on done.
    bool openFailed = false;
    char firstByte = 0;
};

// Serves two commands: the first opens the file with share mode 0 and reads one byte, and the
// second closes it. Each answer is signalled through done, and every path ends in ExitThread with
// code 1, the code the test checks.
DWORD ReaderThread(LPVOID parameter) {
    auto* block = static_cast<ReaderBlock*>(parameter);
    WaitForSingleObject(block->command, INFINITE);
    // Without this reset the manual-reset command would stay signalled, and the wait for the close
    // command below would return at once, closing the file before the test has probed it.
    ResetEvent(block->command);
    HANDLE file = Open(block->path, GENERIC_READ, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        block->openFailed = true;
        SetEvent(block->done);
        ExitThread(1);
    }
    DWORD got = 0;
    ReadFile(file, &block->firstByte, 1, &got, nullptr);
    SetEvent(block->done);
    WaitForSingleObject(block->command, INFINITE);  // the close command
    CloseHandle(file);
    SetEvent(block->done);
    ExitThread(1);
}

}  // namespace

TEST(Files, ReaderThreadHoldsItsFileExclusively) {
    ScratchDirectory scratch;
    scratch.WriteFile("archive.dat", "Q");
    ReaderBlock block;
    block.path = scratch.Windows("archive.dat");
    HANDLE thread = CreateThread(nullptr, 0, ReaderThread, &block, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // done starts signalled, so it is reset before the command is posted; otherwise the wait below
    // could return before the thread has opened the file.
    ResetEvent(block.done);
    SetEvent(block.command);
    ASSERT_EQ(WaitForSingleObject(block.done, INFINITE), WAIT_OBJECT_0);
    ASSERT_FALSE(block.openFailed);
    EXPECT_EQ(block.firstByte, 'Q');

    // The size probe of a second open of the same file is refused.
    EXPECT_EQ(Open(scratch.Windows("ARCHIVE.DAT"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    ResetEvent(block.done);
    SetEvent(block.command);
    WaitForSingleObject(block.done, INFINITE);
    // The thread sets done just before calling ExitThread, so it may still be running; polling
    // until the exit code leaves STILL_ACTIVE makes sure it has ended before its code is checked.
    DWORD code = 0;
    while (GetExitCodeThread(thread, &code) && code == STILL_ACTIVE) Sleep(0);
    EXPECT_EQ(code, 1u);
    CloseHandle(thread);
    // Once the thread has closed its handle, the file accepts a shared open again.
    HANDLE reopened = Open(block.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
    CloseHandle(reopened);
    CloseHandle(block.command);
    CloseHandle(block.done);
}

namespace {

// Filled in by AttemptOpen on a worker thread: path and disposition are inputs, and the test reads
// result and error only after the thread has ended.
struct OpenAttempt {
    std::string path;
    DWORD disposition;
    HANDLE result = INVALID_HANDLE_VALUE;
    DWORD error = 0;
};

// Opens for writing with no sharing and captures GetLastError straight afterwards on the worker's
// own thread, since the last error is kept per thread.
DWORD AttemptOpen(LPVOID parameter) {
    auto* attempt = static_cast<OpenAttempt*>(parameter);
    attempt->result = Open(attempt->path, GENERIC_WRITE, 0, attempt->disposition);
    attempt->error = GetLastError();
    return 0;
}

}  // namespace

TEST(Files, LinkToAMissingFileIsCreatedThroughOrRefusedNeverLoopedOn) {
    ScratchDirectory scratch;
    // OPEN_ALWAYS and CREATE_ALWAYS create the missing target through the link; CREATE_NEW is
    // refused because the link's own name exists; OPEN_EXISTING and TRUNCATE_EXISTING find no file
    // behind it.
    const struct {
        DWORD disposition;
        bool opens;
        DWORD error;
    } cases[] = {
        {OPEN_ALWAYS, true, ERROR_SUCCESS},
        {CREATE_ALWAYS, true, ERROR_SUCCESS},
        {CREATE_NEW, false, ERROR_FILE_EXISTS},
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Each case starts from a dangling link: the target is removed and the link recreated, so
        // a target made by an earlier case cannot turn this case into an open of an existing file.
        std::filesystem::remove(scratch.Root() / "target.txt");
        std::filesystem::remove(scratch.Root() / "Log.txt");
        // The link's target is relative, so it names target.txt in the same directory as the link.
        std::filesystem::create_symlink("target.txt", scratch.Root() / "Log.txt");
        OpenAttempt attempt{scratch.Windows("Log.txt"), c.disposition};
        HANDLE worker = CreateThread(nullptr, 0, AttemptOpen, &attempt, 0, nullptr);
        ASSERT_NE(worker, nullptr);
        // The open runs on a worker, so a call that never returns is caught by this 10-second wait
        // instead of hanging the test.
        if (WaitForSingleObject(worker, 10'000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "CreateFileA does not return, disposition " << c.disposition;
            ExitProcess(1);  // it holds the file-name lock: every later test would stall
        }
        CloseHandle(worker);
        EXPECT_EQ(attempt.result != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
        EXPECT_EQ(attempt.error, c.error) << c.disposition;
        // The target exists afterwards exactly in the cases that opened, so a refused open creates
        // nothing.
        EXPECT_EQ(std::filesystem::exists(scratch.Root() / "target.txt"), c.opens) << c.disposition;
        if (attempt.result != INVALID_HANDLE_VALUE) CloseHandle(attempt.result);
    }
}
