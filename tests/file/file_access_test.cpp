/*
 * Checks the memory stream's whole-element reads, end flag and clamped seeks, both directly and
 * through its stream set, then the file-access dispatch layer. A counting function set shows that
 * each FileAccess call and file-stream read goes through whichever set is active, and that a null
 * set restores the archive or plain default according to UsePlainFileAccess. The archive and plain
 * sets are shown to refuse each other's handles and out-of-range ones. Directory changes through
 * the two sets report a missing directory differently.
 */
#include <climits>

#include "file/file_test_util.h"

using namespace file_test;

TEST(MemoryStream, ReadsWholeElementsAndReportsTheEnd) {
    const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryStream* s = OpenMemStream(data, 10);
    ASSERT_NE(s, nullptr);
    char buffer[16] = {};
    // Three 4-byte elements are asked for, but only 10 bytes exist, so two whole elements (8
    // bytes) are read and counted.
    EXPECT_EQ(MemStreamRead(buffer, 4, 3, s), 2);
    EXPECT_EQ(MemStreamTell(s), 8);
    EXPECT_EQ(MemStreamEof(s), 0);
    // A torn last element: its bytes arrive but it is not counted.
    EXPECT_EQ(MemStreamRead(buffer, 4, 1, s), 0);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 9);
    // The end flag is set only once a read runs short, not when the position merely reaches the
    // end.
    EXPECT_EQ(MemStreamEof(s), 1);
    EXPECT_EQ(MemStreamRead(buffer, 1, 1, s), 0);
    EXPECT_EQ(MemStreamEof(s), 1);

    struct Seek {
        int offset, origin, expected;
    };
    // Origins 0, 1 and 2 count from the start, the current position and the end; every result is
    // clamped to 0..10, and INT_MAX from the current position must clamp without overflowing.
    for (Seek k : {Seek{15, 0, 10}, Seek{-3, 0, 0}, Seek{-2, 2, 8}, Seek{5, 2, 10}, Seek{-100, 1, 0},
                   Seek{INT_MAX, 1, 10}}) {
        MemStreamSeek(s, k.offset, k.origin);
        EXPECT_EQ(MemStreamTell(s), k.expected) << k.offset << "," << k.origin;
        EXPECT_EQ(MemStreamEof(s), 0) << "a seek clears the end flag";
    }
    MemStreamSeek(s, 0, 0);
    EXPECT_EQ(MemStreamRead(buffer, 1, 0, s), 0);
    // In 32-bit arithmetic 0x40000000 × 4 is 2^32 and would wrap to 0; instead no whole element is
    // counted and the position moves to the end, 10.
    EXPECT_EQ(MemStreamRead(buffer, 0x40000000, 4, s), 0) << "size x count does not wrap";
    EXPECT_EQ(MemStreamTell(s), 10);
    MemStreamSeek(s, 0, 0);
    EXPECT_EQ(MemStreamRead(buffer, 1, 10, s), 10);
    EXPECT_EQ(MemStreamIdle(s), 1);
    EXPECT_EQ(CloseMemStream(s), 0);
}

TEST(MemoryStream, WorksThroughItsStreamSet) {
    const char data[] = "hello";
    StreamFunctions set = *GetMemoryStreamFunctions();
    MemoryStream* s = OpenMemStream(data, 5);
    char out[5];
    EXPECT_EQ(set.Read(out, 1, 5, s), 5);
    EXPECT_EQ(set.Tell(s), 5);
    // Seeking through the set reports success as 0.
    EXPECT_EQ(set.Seek(s, 1, 0), 0);
    EXPECT_EQ(set.Idle(s), 1);
    EXPECT_EQ(set.Close(s), 0);
}

namespace {
// Counts each call to the counting functions below; the two find functions fail with -1 and are
// not counted.
int g_Calls;
// Open hands out 77, and Close succeeds only for that handle, so a handle altered by the dispatch
// layer would fail the close.
int CountingOpen(const char*, int, int, int) { return ++g_Calls, 77; }
int CountingClose(int h) { return ++g_Calls, h == 77 ? 0 : -1; }
int CountingTell(int) { return ++g_Calls, 5; }
int CountingSeek(int, int, int) { return ++g_Calls, 0; }
int CountingRead(void*, int, int count, int) { return ++g_Calls, count; }
int CountingInt(int) { return ++g_Calls, 0; }
int CountingDir(const char*) { return ++g_Calls, 0; }
int CountingGetDir(char*) { return ++g_Calls, 0; }
int CountingFindFirst(const char*, FileInfoRecord*) { return -1; }
int CountingFindNext(int, FileInfoRecord*) { return -1; }
}  // namespace

TEST_F(FileTest, SetsAreSwappedAndDispatched) {
    // Initializers are positional, so their order must follow FileAccessFunctions' field order;
    // CountingInt fills three slots.
    const FileAccessFunctions custom = {CountingOpen,   CountingClose,     CountingTell,     CountingSeek,
                                        CountingRead,   CountingInt,       CountingInt,      CountingDir,
                                        CountingGetDir, CountingFindFirst, CountingFindNext, CountingInt};
    g_Calls = 0;
    SetFileAccessFunctions(&custom);
    int h = FileAccessOpen("anything", 0, 1, 0);
    EXPECT_EQ(h, 77);
    EXPECT_EQ(FileAccessTell(h), 5);
    EXPECT_EQ(FileAccessSeek(h, 1, 0), 0);
    EXPECT_EQ(FileAccessRead(nullptr, 1, 9, h), 9);
    EXPECT_EQ(FileAccessEof(h), 0);
    EXPECT_EQ(FileAccessIdle(h), 0);
    EXPECT_EQ(FileAccessSetDirectory("x"), 0);
    EXPECT_EQ(FileAccessGetDirectory(nullptr), 0);
    StreamFunctions files = *GetFileStreamFunctions();
    EXPECT_EQ(files.Read(nullptr, 1, 3, FileHandleToStream(h)), 3) << "file streams follow the active set";
    EXPECT_EQ(FileAccessClose(h), 0);
    // Ten counted calls: Open, Tell, Seek, Read, Eof, Idle, SetDirectory, GetDirectory, the
    // file-stream Read and Close.
    EXPECT_EQ(g_Calls, 10);

    // A null set selects the default: the archive set, or the plain set while UsePlainFileAccess
    // is 1; the last call puts the archive default back.
    SetFileAccessFunctions(nullptr);
    EXPECT_EQ(ActiveFileAccess.Open, ArchiveFileAccessFunctions.Open);
    UsePlainFileAccess = 1;
    SetFileAccessFunctions(nullptr);
    EXPECT_EQ(ActiveFileAccess.Open, PlainFileAccessFunctions.Open);
    UsePlainFileAccess = 0;
    SetFileAccessFunctions(nullptr);
}

TEST_F(FileTest, HandlesOfOneSetAreRefusedByTheOther) {
    WriteText(dir_ / "a.txt", "abc");
    int archiveHandle = ArchiveFileAccessFunctions.Open("a.txt", 0, 1, 0);
    int plainHandle = PlainFileAccessFunctions.Open("a.txt", 0, 1, 0);
    ASSERT_NE(archiveHandle, 0);
    ASSERT_NE(plainHandle, 0);
    EXPECT_EQ(static_cast<unsigned>(archiveHandle), 0xF0000000u) << "the first file gets place 0";
    EXPECT_EQ(PlainFileAccessFunctions.Tell(archiveHandle), -1);
    EXPECT_EQ(ArchiveFileAccessFunctions.Tell(plainHandle), -1);
    // A handle with the archive tag but a place never opened (512, or the largest place) is
    // refused with -1.
    EXPECT_EQ(ArchiveFileAccessFunctions.Tell(static_cast<int>(0xF0000000u | 512)), -1);
    EXPECT_EQ(ArchiveFileAccessFunctions.Read(nullptr, 1, 1, static_cast<int>(0xF0000000u | 0x0FFFFFFF)), -1);
    EXPECT_EQ(ArchiveFileAccessFunctions.Close(archiveHandle), 0);
    EXPECT_EQ(ArchiveFileAccessFunctions.Close(archiveHandle), -1) << "closed twice";
    EXPECT_EQ(PlainFileAccessFunctions.Close(plainHandle), 0);
}

TEST_F(FileTest, DirectoryChangesReportFailure) {
    std::filesystem::create_directories(dir_ / "sub");
    char start[MAX_PATH];
    ASSERT_EQ(FileAccessGetDirectory(start), 0);
    // The archive set reports a missing directory as -1, while the plain set returns 0 for the
    // same request.
    EXPECT_EQ(ArchiveSetDirectory("no-such-directory"), -1);
    EXPECT_EQ(PlainSetDirectory("no-such-directory"), 0);
    EXPECT_EQ(ArchiveSetDirectory("sub"), 0);
    char now[MAX_PATH];
    EXPECT_GT(PlainGetDirectory(now), 0);
    EXPECT_NE(std::strstr(now, "sub"), nullptr);
    // Returns to the starting directory so the fixture's teardown works from where it began.
    EXPECT_EQ(FileAccessSetDirectory(start), 0);
}
