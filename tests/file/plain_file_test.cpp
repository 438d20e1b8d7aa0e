#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "file/file_test_util.h"

using namespace file_test;

namespace {

struct OpenMode {
    const char* name;
    int cache;
    int async;
};
const OpenMode kModes[] = {{"direct", 0, 0}, {"thread", 1, 0}, {"async", 0, 1}, {"cache+async", 1, 1}};

// A file with a read-ahead cache whose thread reads ahead every millisecond.
PlainFileRecord* OpenWithQuickReadAhead(const char* name) {
    ReaderIdleSliceMs = 1;
    PlainFileRecord* f = PlainFileOpen(name, 1, 1, 0);
    ReaderIdleSliceMs = 100;
    return f;
}

// Reads and, for an asynchronous file, waits until the data is there.
int ReadNow(PlainFileRecord* f, void* buffer, int size, int count) {
    int n = PlainFileRead(buffer, size, count, f);
    WaitPlainFileIdle(f);
    return n;
}

// What the reader thread last reported of its cache, for a test to wait on.
struct CacheWatch {
    std::mutex mutex;
    std::condition_variable changed;
    int fill = -1;  // nothing reported since ForgetCacheFill
};
CacheWatch g_CacheWatch;

void OnReadAhead(int cacheFill) {
    std::lock_guard<std::mutex> lock(g_CacheWatch.mutex);
    g_CacheWatch.fill = cacheFill;
    g_CacheWatch.changed.notify_all();
}

// Returns once the reader thread reported a read-ahead after which the cache
// holds what `wanted` accepts.
void WaitForCacheFill(bool (*wanted)(int fill)) {
    std::unique_lock<std::mutex> lock(g_CacheWatch.mutex);
    g_CacheWatch.changed.wait(lock, [&] { return wanted(g_CacheWatch.fill); });
}

void ForgetCacheFill() {
    std::lock_guard<std::mutex> lock(g_CacheWatch.mutex);
    g_CacheWatch.fill = -1;
}

}  // namespace

TEST_F(ReaderThreadTest, PlainReadsCountWholeElementsInEveryMode) {
    WriteText(dir_ / "ten.bin", "0123456789");
    for (const OpenMode& m : kModes) {
        SCOPED_TRACE(m.name);
        PlainFileRecord* f = PlainFileOpen("ten.bin", m.cache, 1, m.async);
        ASSERT_NE(f, nullptr);
        char buffer[16] = {};
        EXPECT_EQ(ReadNow(f, buffer, 4, 3), 2);
        EXPECT_EQ(std::string(buffer, 8), "01234567");
        EXPECT_EQ(PlainFileTell(f), 8);
        EXPECT_EQ(ReadNow(f, buffer, 4, 1), 0) << "no whole element fits";
        EXPECT_EQ(PlainFileEof(f), -1);
        EXPECT_EQ(PlainFileTell(f), 8);
        EXPECT_EQ(PlainFileSeek(f, -3, 1), 0);
        EXPECT_EQ(PlainFileEof(f), 0) << "a seek clears the end flag";
        EXPECT_EQ(ReadNow(f, buffer, 1, 3), 3);
        EXPECT_EQ(std::string(buffer, 3), "567");
        EXPECT_EQ(PlainFileSeek(f, 5, 2), 0) << "no clamping to the size";
        EXPECT_EQ(ReadNow(f, buffer, 1, 1), 0);
        EXPECT_EQ(PlainFileEof(f), -1);
        EXPECT_EQ(PlainFileSeek(f, -1, 0), -1) << "a negative target";
        EXPECT_EQ(PlainFileTell(f), 15);
        EXPECT_EQ(PlainFileSeek(f, 0, 0), 0);
        EXPECT_EQ(ReadNow(f, buffer, 0x40000000, 4), 0) << "size x count does not wrap";
        EXPECT_EQ(PlainFileTell(f), 0);
        EXPECT_EQ(PlainFileIdle(f), 1);
        EXPECT_EQ(PlainFileClose(f), 0);
    }
}

// The reader thread opens the caller's path itself: no copy cuts it.
TEST_F(FileTest, PathsLongerThanAWindowsPathOpenInEveryMode) {
    std::string path;
    while (path.size() < 400) path += std::string(90, 'p') + "\\";
    path += "data.bin";
    std::string posix = path;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    WriteText(dir_ / posix, "long way");
    for (const OpenMode& m : kModes) {
        PlainFileRecord* f = PlainFileOpen(path.c_str(), m.cache, 1, m.async);
        ASSERT_NE(f, nullptr) << m.name;
        char buffer[8] = {};
        EXPECT_EQ(ReadNow(f, buffer, 1, 8), 8) << m.name;
        EXPECT_EQ(std::string(buffer, 8), "long way") << m.name;
        EXPECT_EQ(PlainFileClose(f), 0);
    }
}

TEST_F(FileTest, PlainOpenFailuresAreQuiet) {
    for (const OpenMode& m : kModes) {
        EXPECT_EQ(PlainFileOpen("missing.bin", m.cache, 1, m.async), nullptr) << m.name;
    }
    std::string longName(300, 'x');
    EXPECT_EQ(PlainFileOpen(longName.c_str(), 0, 1, 1), nullptr);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ReaderThreadTest, ASecondThreadedOpenOfTheSameFileFails) {
    WriteText(dir_ / "a.bin", "abc");
    PlainFileRecord* first = PlainFileOpen("a.bin", 0, 1, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PlainFileOpen("a.bin", 0, 1, 1), nullptr);
    EXPECT_EQ(PlainFileClose(first), 0);
    PlainFileRecord* again = PlainFileOpen("a.bin", 0, 1, 1);
    EXPECT_NE(again, nullptr) << "the file is free once the thread has ended";
    PlainFileClose(again);
}

TEST_F(ReaderThreadTest, AsynchronousReadsReturnAtOnce) {
    Bytes data = Pattern(1 << 20);
    WriteBytes(dir_ / "big.bin", data);
    PlainFileRecord* f = PlainFileOpen("big.bin", 0, 1, 1);
    ASSERT_NE(f, nullptr);
    Bytes out(data.size());
    EXPECT_EQ(PlainFileRead(out.data(), 1024, 1024, f), 1024);
    EXPECT_EQ(PlainFileTell(f), 1 << 20);
    WaitPlainFileIdle(f);
    EXPECT_EQ(PlainFileIdle(f), 1);
    EXPECT_EQ(out, data);
    PlainFileClose(f);
}

TEST_F(ReaderThreadTest, TheCacheServesSequentialReads) {
    Bytes data = Pattern(300000, 3);
    WriteBytes(dir_ / "c.bin", data);
    ForgetCacheFill();
    SetReaderCacheObserver(OnReadAhead);
    PlainFileRecord* f = OpenWithQuickReadAhead("c.bin");
    ASSERT_NE(f, nullptr);
    // Let the thread read ahead until the cache is full.
    WaitForCacheFill([](int fill) { return fill == READER_CACHE_BYTES; });
    Bytes out(data.size());
    int at = 0;
    for (int chunk : {1000, 50000, 70000, 30000}) {  // the last one runs past the cache
        ASSERT_EQ(PlainFileRead(out.data() + at, 1, chunk, f), chunk);
        at += chunk;
    }
    EXPECT_EQ(f->Block.CacheOffset, at) << "the cache restarts behind the read";
    ASSERT_EQ(PlainFileSeek(f, 200000, 0), 0);
    ASSERT_EQ(PlainFileRead(out.data() + 200000, 1, 100000, f), 100000);
    ForgetCacheFill();
    ASSERT_EQ(PlainFileSeek(f, at, 0), 0);
    WaitForCacheFill([](int fill) { return fill > 0; });  // read ahead again from the new place
    ASSERT_EQ(PlainFileRead(out.data() + at, 1, 200000 - at, f), 200000 - at);
    EXPECT_EQ(out, data);
    PlainFileClose(f);
    SetReaderCacheObserver(nullptr);
}

// Reads that are waited for run on the calling thread, between the reader
// thread's own work: posted reads finish first, read-ahead goes on in the
// idle slices, and every byte lands where it belongs.
TEST_F(ReaderThreadTest, WaitedReadsInterleaveWithTheReaderThread) {
    Bytes data = Pattern(400000, 5);
    WriteBytes(dir_ / "r.bin", data);
    PlainFileRecord* cached = OpenWithQuickReadAhead("r.bin");
    ASSERT_NE(cached, nullptr);
    std::uint32_t x = 7;
    for (int i = 0; i < 300; ++i) {
        x = x * 1103515245u + 12345u;
        const int at = static_cast<int>(x % data.size()), length = static_cast<int>(1 + (x >> 8) % 70000);
        if (i % 3 != 0) {
            ASSERT_EQ(PlainFileSeek(cached, at, 0), 0);
        }
        const int from = PlainFileTell(cached);
        Bytes out(static_cast<std::size_t>(length));
        const int got = PlainFileRead(out.data(), 1, length, cached);
        ASSERT_EQ(got, std::min(length, static_cast<int>(data.size()) - from));
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, data.begin() + from)) << i;
        if (i % 50 == 0) Sleep(2);  // let read-ahead run
    }
    PlainFileClose(cached);

    PlainFileRecord* async = PlainFileOpen("r.bin", 0, 1, 1);
    ASSERT_NE(async, nullptr);
    Bytes posted(1000), waited(1000);
    int delivered = 0;
    for (int at = 0; at + 2000 <= static_cast<int>(data.size()); at += 37000) {
        ASSERT_EQ(PlainFileSeek(async, at, 0), 0);
        ASSERT_EQ(PlainFilePostRead(async, posted.data(), 1000, &delivered), 1000);
        ASSERT_EQ(PlainFileReadNow(async, waited.data(), 1000), 1000);  // after the posted read
        EXPECT_EQ(delivered, 1000);
        EXPECT_TRUE(std::equal(posted.begin(), posted.end(), data.begin() + at));
        EXPECT_TRUE(std::equal(waited.begin(), waited.end(), data.begin() + at + 1000));
    }
    ASSERT_EQ(PlainFileSeek(async, -10, 2), 0);
    EXPECT_EQ(PlainFileReadNow(async, waited.data(), 1000), 10) << "cut at the end of the file";
    EXPECT_EQ(PlainFileReadNow(async, waited.data(), 1000), 0);
    PlainFileClose(async);
}

// A posted read is served once, by the reader thread or by a caller that
// waits for it before the thread has begun it, on a file with and without
// read-ahead: every byte lands where it belongs, each read reports its own
// count, nothing writes a destination once its read is done, and the file is
// idle exactly when the last posted read is done, whether the caller waits at
// once, polls the idle test (which leaves the read to the thread), or posts
// the next read right behind it.
TEST_F(ReaderThreadTest, PostedReadsAreServedOnceWhoeverTakesThem) {
    Bytes data = Pattern(300000, 9);
    WriteBytes(dir_ / "p.bin", data);
    // A posted read's destination and count: checked once the read is done,
    // then overwritten, and found as overwritten before its next use.
    struct Posted {
        Bytes bytes = Bytes(70000);
        int at = 0, length = 0, delivered = 0;
        void Done(const Bytes& data, int i) {
            ASSERT_EQ(delivered, length) << i;
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + length, data.begin() + at)) << i;
            std::fill(bytes.begin(), bytes.begin() + length, 0xEE);
        }
        void Untouched(int i) const {
            ASSERT_TRUE(std::all_of(bytes.begin(), bytes.begin() + length, [](auto b) { return b == 0xEE; }))
                << i;
        }
    };
    for (int cache : {0, 1}) {
        SCOPED_TRACE(cache ? "cache" : "no cache");
        PlainFileRecord* f = PlainFileOpen("p.bin", cache, 1, 1);
        ASSERT_NE(f, nullptr);
        std::uint32_t x = 11;
        Posted reads[2];
        Posted* pending = nullptr;  // posted, and left for the next post to wait for
        for (int i = 0; i < 600; ++i) {
            x = x * 1103515245u + 12345u;
            Posted& read = pending == &reads[0] ? reads[1] : reads[0];
            ASSERT_NO_FATAL_FAILURE(read.Untouched(i));
            if (i % 4 != 0) {
                ASSERT_EQ(PlainFileSeek(f, static_cast<int>(x % (data.size() - 70000)), 0), 0);
            }
            read.at = PlainFileTell(f);
            read.length =
                std::min(static_cast<int>(1 + (x >> 8) % 70000), static_cast<int>(data.size()) - read.at);
            if (read.length == 0) {
                ASSERT_EQ(PlainFileSeek(f, 0, 0), 0);
                continue;
            }
            ASSERT_EQ(PlainFilePostRead(f, read.bytes.data(), read.length, &read.delivered), read.length);
            if (pending) {
                ASSERT_NO_FATAL_FAILURE(pending->Done(data, i));  // posting waited for it
            }
            pending = nullptr;
            switch (x >> 29) {
            case 0:
            case 1:
            case 2: WaitPlainFileIdle(f); break;
            case 3:
            case 4:
                while (!PlainFileIdle(f)) Sleep(0);
                break;
            default: pending = &read; continue;
            }
            EXPECT_EQ(PlainFileIdle(f), 1);
            ASSERT_NO_FATAL_FAILURE(read.Done(data, i));
        }
        WaitPlainFileIdle(f);
        if (pending) {
            ASSERT_NO_FATAL_FAILURE(pending->Done(data, -1));
        }
        EXPECT_EQ(PlainFileClose(f), 0);
        ASSERT_NO_FATAL_FAILURE(reads[0].Untouched(-1));
        ASSERT_NO_FATAL_FAILURE(reads[1].Untouched(-1));
    }
}

// Nobody waits for these reads or polls for them: the reader thread must
// still serve each, whether it is busy, napping between reads or asleep when
// the read is handed over. The test watches the done event without claiming
// the read, so only the thread can set it.
TEST_F(ReaderThreadTest, PostedReadsNobodyWaitsForAreServedByTheThread) {
    Bytes data = Pattern(200000, 5);
    WriteBytes(dir_ / "n.bin", data);
    struct Case {
        const char* name;
        int cache;
        int waitedReadsBefore;  // reads posted and waited for just before
        DWORD quietMs;          // then a pause that lets the thread fall asleep
    };
    const Case cases[] = {
        {"right after the open", 0, 0, 0},        {"right after waited reads", 0, 8, 0},
        {"after a quiet spell", 0, 8, 20},        {"cache, after waited reads", 1, 8, 0},
        {"cache, after a quiet spell", 1, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainFileRecord* f = PlainFileOpen("n.bin", c.cache, 1, 1);
        ASSERT_NE(f, nullptr);
        Bytes out(data.size());
        int at = 0;
        for (int i = 0; i < c.waitedReadsBefore; ++i) {
            at += PlainFilePostRead(f, out.data() + at, 4096, nullptr);
            WaitPlainFileIdle(f);
        }
        if (c.quietMs) Sleep(c.quietMs);
        int delivered = -1;
        const int length = PlainFilePostRead(f, out.data() + at, 50000, &delivered);
        ASSERT_EQ(length, 50000);
        ASSERT_EQ(WaitForSingleObject(f->Block.DoneEvent, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(delivered, length);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + at + length, data.begin()));
        EXPECT_EQ(PlainFileIdle(f), 1);
        EXPECT_EQ(PlainFileClose(f), 0);
    }
}

TEST_F(FileTest, PlainFindsReportEntries) {
    WriteText(dir_ / "f" / "one.png", "1");
    WriteText(dir_ / "f" / "two.png", "22");
    WriteText(dir_ / "f" / "three.txt", "333");
    FileInfoRecord info;
    int find = PlainFindFirst("f\\*.png", &info);
    ASSERT_NE(find, -1);
    std::vector<std::string> names{info.Name};
    while (PlainFindNext(find, &info) == 0) names.push_back(info.Name);
    EXPECT_EQ(PlainFindClose(find), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.png", "two.png"}));
    EXPECT_EQ(PlainFindFirst("f\\*.bmp", &info), -1);
    EXPECT_EQ(PlainFindNext(12345, &info), -1);
}

TEST(CanonicalizePath, FollowsTheBaseAndTheDots) {
    struct Case {
        const char* path;
        const char* base;
        int result;
        const char* expected;
    };
    const Case cases[] = {
        {"..\\DATE\\X.PNG", "D:\\GAME", 0, "D:\\DATE\\X.PNG"},
        {"..\\", "D:\\", 0, "D:"},
        {"..", "D:\\", 0, "D:\\.."},
        {"a\\\\b", "D:\\GAME", -1, ""},
        {"\\X", "E:\\WORK", 0, "E:\\X"},
        {"C:\\a\\.\\b/c", "D:\\GAME", 0, "C:\\a\\b\\c"},
        {"C:x", "D:\\GAME", 0, "C:\\x"},
        {"dir\\", "D:\\GAME\\", 0, "D:\\GAME\\dir"},
        // a Shift-JIS pair whose trail byte is a backslash stays one component
        {"\x95\x5C\\..\\y", "D:\\G", 0, "D:\\G\\y"},
        {nullptr, "D:\\BASE", 0, "D:\\BASE"},
    };
    for (const Case& c : cases) {
        char out[MAX_PATH] = {};
        EXPECT_EQ(CanonicalizePath(c.path, out, c.base), c.result) << (c.path ? c.path : "(null)");
        if (c.result == 0) {
            EXPECT_STREQ(out, c.expected) << c.path;
        }
    }
    char out[MAX_PATH];
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "abcdefgh\\";
    EXPECT_EQ(CanonicalizePath(deep.c_str(), out, "D:\\"), -1) << "over-long results are refused";
}

TEST_F(FileTest, TemporaryFilesAreNewAndWritable) {
    char path[MAX_PATH] = {};
    HANDLE h = CreateTempFileForWrite(path, sizeof path);
    ASSERT_NE(h, nullptr);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "xy", 2, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(path[1], ':');
    PlainFileRecord* f = PlainFileOpen(path, 0, 1, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FileSize, 2);
    PlainFileClose(f);
    EXPECT_TRUE(DeleteFileA(path));
    char tiny[4];
    EXPECT_EQ(CreateTempFileForWrite(tiny, sizeof tiny), nullptr) << "a name that does not fit makes no file";
}

TEST_F(ReaderThreadTest, AReaderThreadThatCannotOpenItsFileIsLogged) {
    WriteText(dir_ / "held.bin", "abc");
    // A direct reader shares the file for reading, so the size probe passes,
    // but the thread asks for the file alone and is refused.
    PlainFileRecord* direct = PlainFileOpen("held.bin", 0, 1, 0);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(PlainFileOpen("held.bin", 1, 1, 0), nullptr);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ファイルのオープンに失敗しました"});
    PlainFileClose(direct);
}
