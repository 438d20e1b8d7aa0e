/*
 * Exercises archive-backed file access from end to end. Archives built by the test writer are
 * written into the test directory, and reads, seeks, finds and path resolution through the
 * file-access layer must behave as they do on disk. A directory with a matching .MVA archive,
 * whatever the case of its name, is served from the archive; otherwise loose files are read.
 * Opens, finds and resolutions take uses of a shared archive table and closes give them back,
 * while EndArchiveUse empties the table. Further tests cover the 512-handle limit, wildcard
 * matching, full-path building, and current directories that the sets cannot report.
 */
#include <unistd.h>

#include <algorithm>
#include <map>

#include "file/file_test_util.h"

using namespace file_test;
using test_archive::ArchiveWriter;
using test_archive::KeyKind;
using test_archive::WriterOptions;

namespace {

// Keeps each member's expected bytes beside the writer that packs them. Add hands the data to the
// writer before moving it into the map, so that order must stay. The map is ordered by path, which
// sets the order in which the round-trip test reads members.
struct Fixture {
    std::map<std::string, Bytes> files;
    ArchiveWriter writer;
    void Add(const std::string& path, Bytes data) {
        writer.AddFile(path, data);
        files[path] = std::move(data);
    }
};

// Includes an empty member, a 70000-byte member two directories deep, mixed-case names and a name
// with two dots. The find test expects the root entries in the order they are added here.
Fixture StandardFixture() {
    Fixture f;
    f.Add("x.png", Pattern(5000, 1));
    f.Add("Readme.txt", Pattern(40, 2));
    f.Add("empty.txt", {});
    f.Add("sub\\deep\\y.bin", Pattern(70000, 3));
    f.Add("sub\\z.dat", Pattern(300, 4));
    f.Add("A.B.PNG", Pattern(12, 5));
    return f;
}

// Collects every name a find returns and marks directories with a trailing '/'. A failed first
// find gives an empty list, and a successful find must close with 0.
std::vector<std::string> FindAll(const char* pattern) {
    std::vector<std::string> names;
    FileInfoRecord info;
    int find = ArchiveFindFirst(pattern, &info);
    if (find == -1) return names;
    do names.push_back(info.Name + std::string(info.DirFlag ? "/" : ""));
    while (ArchiveFindNext(find, &info) == 0);
    EXPECT_EQ(ArchiveFindClose(find), 0);
    return names;
}

}  // namespace

// Sixteen builds: four format versions, two key kinds, and stored or compressed data. Each member
// is read both synchronously and asynchronously.
TEST_F(FileTest, ArchivesRoundTripInEveryVersionKeyAndCoding) {
    Fixture f = StandardFixture();
    int round = 0;
    for (int version : {0, 1, 2, 3}) {
        for (KeyKind key : {KeyKind::Derived, KeyKind::Fallback}) {
            for (bool compress : {false, true}) {
                SCOPED_TRACE("version " + std::to_string(version) +
                             (key == KeyKind::Fallback ? " fallback" : " derived") +
                             (compress ? " compressed" : " stored"));
                WriterOptions options;
                options.version = version;
                options.key = key;
                options.compress = compress;
                options.forceCompress = compress;
                // Whatever the case on disk, DATE\... finds it.
                const char* fileName = round % 3 == 0 ? "DATE.MVA" : round % 3 == 1 ? "date.mva" : "Date.Mva";
                WriteBytes(dir_ / fileName, f.writer.Build(options));
                for (int async : {0, 1}) {
                    for (const auto& [path, data] : f.files) {
                        std::string inner = "date\\" + path;
                        int h = FileAccessOpen(inner.c_str(), 0, 1, async);
                        ASSERT_NE(h, 0) << inner;
                        // The buffer is 10 bytes larger than the member and filled with 0xEE, so
                        // the read must stop at the member's end and report exactly its size. Idle
                        // is polled until an asynchronous read completes.
                        Bytes out(data.size() + 10, 0xEE);
                        int got = FileAccessRead(out.data(), 1, static_cast<int>(out.size()), h);
                        while (FileAccessIdle(h) == 0) {}
                        EXPECT_EQ(got, static_cast<int>(data.size())) << inner;
                        out.resize(data.size());
                        EXPECT_EQ(out, data) << inner;
                        EXPECT_EQ(FileAccessClose(h), 0);
                    }
                }
                // Ends all archive use before deleting the file, so the next round's archive,
                // written under another spelling, is opened afresh.
                EndArchiveUse();
                std::filesystem::remove(dir_ / fileName);
                ++round;
            }
        }
    }
    // None of these reads may log anything.
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(FileTest, KeyTextSettingScramblesWithItsOwnKey) {
    ArchiveWriter w;
    w.AddFile("k.txt", "keyed");
    WriterOptions options;
    options.keyText = "secret";
    WriteBytes(dir_ / "date.mva", w.Build(options));
    Bytes out;
    EXPECT_FALSE(ReadWhole("date\\k.txt", &out)) << "the built-in key does not read it";
    // Archive use is ended and the tables reset before the key setting changes, so the next read
    // opens the archive again under the key from "secret".
    EndArchiveUse();
    InitializeArchiveTables();
    ArchiveKeySetting.TextOn = 1;
    std::strcpy(ArchiveKeySetting.Text, "secret");
    ASSERT_TRUE(ReadWhole("date\\k.txt", &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "keyed");
}

// A read stops at the member's end and returns what it got. Only a read that starts at the end
// sets the end flag. Seeks are clamped into 0..size and clear the flag.
TEST_F(FileTest, MemberReadsStopAtTheEndAndSeeksClamp) {
    Fixture f = StandardFixture();
    WriteBytes(dir_ / "DATE.MVA", f.writer.Build({}));
    for (const char* path : {"date\\x.png", "date\\sub\\z.dat"}) {
        SCOPED_TRACE(path);
        int h = FileAccessOpen(path, 0, 1, 0);
        ASSERT_NE(h, 0);
        FileAccessSeek(h, 0, 2);
        const int size = FileAccessTell(h);
        ASSERT_EQ(FileAccessSeek(h, size - 30, 0), 0);
        char buffer[100];
        EXPECT_EQ(FileAccessRead(buffer, 1, 100, h), 30);
        EXPECT_EQ(FileAccessEof(h), 0) << "only a read that starts at the end sets the flag";
        EXPECT_EQ(FileAccessRead(buffer, 1, 100, h), 0);
        EXPECT_EQ(FileAccessEof(h), -1);
        FileAccessSeek(h, -5, 0);
        EXPECT_EQ(FileAccessTell(h), 0);
        EXPECT_EQ(FileAccessEof(h), 0);
        FileAccessSeek(h, 5, 2);
        EXPECT_EQ(FileAccessTell(h), size);
        FileAccessSeek(h, size - 5, 0);
        EXPECT_EQ(FileAccessRead(buffer, 8, 1, h), 5) << "a member reports the bytes of a torn element";
        FileAccessSeek(h, 0, 0);
        Bytes whole(static_cast<std::size_t>(size));
        // 0x40000000 × 8 is 2^33, which a 32-bit product would wrap to 0; the read must still
        // return the whole member.
        EXPECT_EQ(FileAccessRead(whole.data(), 0x40000000, 8, h), size) << "size x count does not wrap";
        // This synchronous handle reports idle at once.
        EXPECT_EQ(FileAccessIdle(h), 1);
        FileAccessClose(h);
    }
}

TEST_F(FileTest, AnArchiveHidesLooseFilesAndOtherwiseLooseFilesAreRead) {
    WriteText(dir_ / "date" / "extra.png", "loose");
    WriteText(dir_ / "other" / "Mixed.txt", "mixed case");
    Bytes out;
    ASSERT_TRUE(ReadWhole("date\\extra.png", &out)) << "no archive yet";
    EXPECT_EQ(std::string(out.begin(), out.end()), "loose");
    ASSERT_TRUE(ReadWhole("other\\Mixed.txt", &out)) << "the caller's own path, not the upper-case one";

    Fixture f = StandardFixture();
    WriteBytes(dir_ / "date.mva", f.writer.Build({}));
    EXPECT_FALSE(ReadWhole("date\\extra.png", &out)) << "the archive stands in for the directory";
    EXPECT_TRUE(ReadWhole("date\\x.png", &out));
    // The cache holds the archive's full path, and its prefix length is that path without the four
    // characters of ".mva".
    EXPECT_EQ(ArchiveAccess.CachedPrefixLength, static_cast<int>(std::strlen(ArchiveAccess.CachedPath)) - 4);
    EXPECT_TRUE(ReadWhole("DATE/SUB/DEEP/Y.BIN", &out)) << "resolved from the cache";
    {
        int index = -1;
        char archive[ARCHIVE_PATH_BYTES], inner[ARCHIVE_PATH_BYTES], small[4];
        // A resolution takes one use of the archive and returns the inner path upper-cased. The
        // count is read before that use is released.
        ASSERT_EQ(ResolveArchivePath("date\\x.png", &index, archive, sizeof archive, inner, sizeof inner), 0);
        EXPECT_STREQ(inner, "X.PNG");
        EXPECT_EQ(std::string(archive), ArchiveAccess.CachedPath);
        const int users = ArchiveTable.Slots[index]->UserCount;
        ReleaseArchiveUse(index);
        // "SUB\DEEP\Y.BIN" cannot fit in four bytes. The call returns -2, leaves the index at -1
        // and gives back the use it took, so the count ends one below the earlier reading.
        int refused = -1;
        EXPECT_EQ(ResolveArchivePath("date\\sub\\deep\\y.bin", &refused, nullptr, 0, small, sizeof small), -2)
            << "an inner path that does not fit is refused, not cut";
        EXPECT_EQ(refused, -1);
        EXPECT_EQ(ArchiveTable.Slots[index]->UserCount, users - 1) << "the refused path's use is given back";
    }
    EXPECT_EQ(out, f.files["sub\\deep\\y.bin"]);
    EXPECT_FALSE(ReadWhole("date\\sub", &out)) << "a directory is not a member";
    EXPECT_FALSE(ReadWhole("date\\nothing\\x.png", &out));
    EXPECT_FALSE(ReadWhole("date\\x.png\\x.png", &out)) << "only the last component names a file";
    EXPECT_TRUE(LogLines().empty()) << "a missing member is not logged";
}

// Members as deep inside their archive as a path can reach, also from a
// current directory that the archive stands in for.
TEST_F(FileTest, DeepMembersAreFoundWhateverTheLengthOfTheirPath) {
    // Builds an inner path from 90-byte directory names. Each segment is 91 bytes with its
    // backslash, so the letter advances once per segment, and the loop stops at 14 segments, 1274
    // bytes.
    std::string inner;
    while (inner.size() < 1200) inner += std::string(90, static_cast<char>('a' + inner.size() / 91)) + "\\";
    ArchiveWriter writer;
    writer.AddFile(inner + "deep.txt", "found");
    WriteBytes(dir_ / "pack.mva", writer.Build({}));
    Bytes out;
    ASSERT_TRUE(ReadWhole(("pack\\" + inner + "deep.txt").c_str(), &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "found");
    // Mirrors the inner path as empty directories under pack/ and changes into the deepest one.
    // The relative name "deep.txt" must then resolve through a current directory over 1200 bytes
    // long.
    std::string posix = "pack/" + inner;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    std::filesystem::create_directories(dir_ / posix);
    ASSERT_EQ(chdir((dir_ / posix).c_str()), 0);
    ASSERT_TRUE(ReadWhole("deep.txt", &out)) << "the archive stands in for the current directory";
    EXPECT_EQ(std::string(out.begin(), out.end()), "found");
    // Restores the current directory for the tests that follow.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

// Two open handles on one archive share a single table entry with user count 2. Closing both drops
// the count to 0, but the archive stays in the table until EndArchiveUse. An open find holds one
// use as well.
TEST_F(FileTest, ArchivesStayOpenUntilTheirUsersAreGone) {
    Fixture f = StandardFixture();
    WriteBytes(dir_ / "DATE.MVA", f.writer.Build({}));
    int a = FileAccessOpen("date\\x.png", 0, 1, 0);
    int b = FileAccessOpen("date\\Readme.txt", 0, 1, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_EQ(ArchiveTable.Count, 1);
    const int index = ArchiveAccess.CachedIndex;
    EXPECT_EQ(ArchiveTable.Slots[index]->UserCount, 2);
    FileAccessClose(a);
    FileAccessClose(b);
    EXPECT_EQ(ArchiveTable.Slots[index]->UserCount, 0);
    EXPECT_EQ(ArchiveTable.Count, 1);
    int find = ArchiveFindFirst("date\\*", nullptr);
    ASSERT_NE(find, -1);
    EXPECT_EQ(ArchiveTable.Slots[index]->UserCount, 1);
    ArchiveFindClose(find);
    EndArchiveUse();
    EXPECT_EQ(ArchiveTable.Count, 0);
}

// Member handles are 0xF0000000 plus a slot number from 0 to 511. The 513th open returns 0 and
// logs exactly the one line shown.
TEST_F(FileTest, The513thOpenFileIsRefused) {
    ArchiveWriter w;
    w.AddFile("f.txt", "x");
    WriteBytes(dir_ / "DATE.MVA", w.Build({}));
    std::vector<int> handles;
    for (int i = 0; i < 512; ++i) {
        handles.push_back(FileAccessOpen("date\\f.txt", 0, 1, 0));
        ASSERT_NE(handles.back(), 0);
    }
    EXPECT_EQ(static_cast<unsigned>(handles[0]), 0xF0000000u);
    EXPECT_EQ(static_cast<unsigned>(handles[511]), 0xF0000000u | 511);
    EXPECT_EQ(FileAccessOpen("date\\f.txt", 0, 1, 0), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"同時に開けるファイルの数が限界を超えました"});
    for (int h : handles) FileAccessClose(h);
}

// Builds 3000 members in 20 directories and looks them up by upper-case paths, taking every 7th
// directory and every 13th file. A find in one directory returns its 150 files plus the "." and
// ".." entries, 152 names.
TEST_F(FileTest, ManyMembersAndDirectories) {
    ArchiveWriter w;
    for (int d = 0; d < 20; ++d)
        for (int i = 0; i < 150; ++i)
            w.AddFile("d" + std::to_string(d) + "\\f" + std::to_string(i) + ".txt",
                      std::to_string(d * 1000 + i));
    WriteBytes(dir_ / "DATE.MVA", w.Build({}));
    for (int d = 0; d < 20; d += 7) {
        for (int i = 0; i < 150; i += 13) {
            Bytes out;
            std::string path = "date\\D" + std::to_string(d) + "\\F" + std::to_string(i) + ".TXT";
            ASSERT_TRUE(ReadWhole(path.c_str(), &out)) << path;
            EXPECT_EQ(std::string(out.begin(), out.end()), std::to_string(d * 1000 + i));
        }
    }
    EXPECT_EQ(FindAll("date\\d3\\*").size(), 152u);
}

// Opens the archive directly: the third argument asks for whole-image mode, which the record then
// reports, and the fourth for asynchronous reading. A deep member and a root member each read back
// in full. The record's use is released and all use ended before the next pass.
TEST_F(ReaderThreadTest, WholeImageModeAndAsynchronousMembers) {
    Fixture f = StandardFixture();
    WriteBytes(dir_ / "DATE.MVA", f.writer.Build({}));
    for (int async : {0, 1}) {
        int index = OpenArchiveByPath(-1, "DATE.MVA", 1, async);
        ASSERT_GE(index, 0);
        ArchiveRecord* record = ArchiveAt(index);
        EXPECT_EQ(record->WholeImage, 1);
        ArchiveMemberStream member;
        for (const char* path : {"sub\\deep\\y.bin", "x.png"}) {
            ASSERT_EQ(OpenArchiveMember(&member, record, path, 0), 0);
            Bytes out(f.files[path].size());
            EXPECT_EQ(ReadArchiveMember(&member, out.data(), static_cast<int>(out.size())),
                      static_cast<int>(out.size()));
            EXPECT_EQ(out, f.files[path]);
            CloseArchiveMember(&member);
        }
        ReleaseArchiveUse(index);
        EndArchiveUse();
    }
    // A streamed archive with an asynchronous compressed member: the data is
    // there once the poll says so.
    int index = OpenArchiveByPath(-1, "DATE.MVA", 0, 0);
    ArchiveRecord* record = ArchiveAt(index);
    ArchiveMemberStream member;
    // Opening with 1 starts an asynchronous read. The member is read only after the poll reports
    // completion, and nothing is pending then.
    ASSERT_EQ(OpenArchiveMember(&member, record, "sub\\deep\\y.bin", 1), 0);
    while (!PollArchiveMemberRead(&member)) {}
    EXPECT_EQ(member.Pending, 0);
    Bytes out(70000);
    EXPECT_EQ(ReadArchiveMember(&member, out.data(), 70000), 70000);
    EXPECT_EQ(out, f.files["sub\\deep\\y.bin"]);
    CloseArchiveMember(&member);
    ReleaseArchiveUse(index);
}

// Finds inside the archive fold case as on disk and list entries in the order the fixture added
// them. The root shows "." but no "..", while a subdirectory shows both.
TEST_F(FileTest, FindsInsideArchivesMatchAsOnDisk) {
    Fixture f = StandardFixture();
    WriteBytes(dir_ / "DATE.MVA", f.writer.Build({}));
    using Names = std::vector<std::string>;
    EXPECT_EQ(FindAll("date\\*.png"), (Names{"x.png", "A.B.PNG"}));
    EXPECT_EQ(FindAll("date\\*"), (Names{"./", "x.png", "Readme.txt", "empty.txt", "sub/", "A.B.PNG"}));
    EXPECT_EQ(FindAll("date\\sub\\*"), (Names{"./", "../", "deep/", "z.dat"}));
    EXPECT_EQ(FindAll("date\\readme.*"), (Names{"Readme.txt"}));
    EXPECT_EQ(FindAll("date\\sub\\deep\\?.BIN"), (Names{"y.bin"}));
    EXPECT_TRUE(FindAll("date\\missing\\*").empty());
    EXPECT_TRUE(FindAll("date\\*.bmp").empty());
    Bytes out;
    EXPECT_TRUE(ReadWhole("date\\sub\\z.dat", &out)) << "a failed find leaves lookups unaffected";

    FileInfoRecord info;
    // A find that names one member gives its size, a file flag and a timestamp in 2000 or 2001,
    // then no further entries. A second close of the same handle returns -1.
    int find = ArchiveFindFirst("date\\sub\\deep\\y.bin", &info);
    ASSERT_NE(find, -1);
    EXPECT_EQ(info.Size, 70000u);
    EXPECT_EQ(info.DirFlag, 0);
    EXPECT_EQ(info.LastWriteTime.Year >= 2000 && info.LastWriteTime.Year <= 2001, true);
    EXPECT_EQ(ArchiveFindNext(find, &info), -1);
    ArchiveFindClose(find);
    EXPECT_EQ(ArchiveFindClose(find), -1);
}

// 0 means a match and -1 none. A star's backtracking moves over whole double-byte characters, so
// 'A' is never matched as a trail byte. "*.*" needs a dot, which ".." has and "NAME" lacks.
TEST(MatchWildcardName, BacktracksLikeAFileSystemFind) {
    struct Case {
        const char* pattern;
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"*.PNG", "A.B.PNG", 0},
        {"*.PNG", "X.PNG", 0},
        {"*.PNG", "X.PNGX", -1},
        {"A*", "A", 0},
        {"A*", "B", -1},
        {"*", "", 0},
        {"*.*", "..", 0},
        {"*.*", "NAME", -1},
        {"?", "A", 0},
        {"?", "", -1},
        {"??", "A", -1},
        {"A?C", "ABC", 0},
        {"*B*D", "ABCBXD", 0},
        {"**X", "AX", 0},
        {"*AB", "AAB", 0},
        {"README.*", "README.TXT", 0},
        // "?" takes one byte, so one "?" covers only half of a double-byte character
        {"?", "\x82\xA0", -1},
        {"??", "\x82\xA0", 0},
        // a star never splits a double-byte character: its trail byte 'A' is no match
        {"*A", "\x82\x41", -1},
        {"*\x82\x41", "X\x82\x41", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcardName(c.pattern, c.name), c.expected) << c.pattern << " / " << c.name;
}

// Full paths are upper-cased and joined to the current directory when relative, with '/' and '\'
// treated alike and '.' and '..' folded. A path with one leading backslash takes the current
// drive, upper.substr(0, 2). Climbing above a drive root keeps a single "..", as the last case
// expects.
TEST_F(FileTest, FullPathsAreUpperCaseAndBounded) {
    char base[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, base);
    std::string upper = base;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    struct Case {
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"date\\x.png", upper + "\\DATE\\X.PNG"},
        {"a//b\\.\\c\\..\\d", upper + "\\A\\B\\D"},
        {"c:\\x\\y", "C:\\X\\Y"},
        {"\\\\server\\share\\f", "\\\\SERVER\\SHARE\\F"},
        {"\\top", upper.substr(0, 2) + "\\TOP"},
        {"z:\\..\\..", "Z:\\.."},
    };
    for (const Case& c : cases) {
        char out[ARCHIVE_PATH_BYTES];
        ASSERT_EQ(BuildArchiveFullPath(c.path, out), 0) << c.path;
        EXPECT_EQ(std::string(out), c.expected) << c.path;
    }
    // Full paths are as long as the system opens, and no longer.
    char out[ARCHIVE_PATH_BYTES];
    // Seven 91-byte segments make 637 bytes. That still fits, and the result is the current
    // directory, a backslash, the segments and 'x'.
    std::string deep;
    while (deep.size() < 600) deep += std::string(90, 'd') + "\\";
    ASSERT_EQ(BuildArchiveFullPath((deep + "x").c_str(), out), 0);
    EXPECT_EQ(std::strlen(out), upper.size() + 1 + deep.size() + 1);
    while (deep.size() < ARCHIVE_PATH_BYTES) deep += std::string(90, 'd') + "\\";
    // Once grown past ARCHIVE_PATH_BYTES, the path no longer fits and is refused with -1.
    EXPECT_EQ(BuildArchiveFullPath((deep + "x").c_str(), out), -1);
    // A single 300-byte component is refused on its own.
    std::string longName(300, 'q');
    EXPECT_EQ(BuildArchiveFullPath(longName.c_str(), out), -1) << "no file system holds such a name";
    WriteText(dir_ / "q", "x");
    // The file-access layer refuses both over-long paths, returning 0.
    EXPECT_EQ(FileAccessOpen(longName.c_str(), 0, 1, 0), 0);
    EXPECT_EQ(FileAccessOpen((deep + "x").c_str(), 0, 1, 0), 0) << "refused, not cut";
}

// A directory too long for the sets' buffers, or one that is gone: the sets
// answer an empty text rather than what the caller's buffer held, and
// absolute paths, which need no current directory, still resolve.
TEST_F(FileTest, CurrentDirectoriesTheSetsCannotGiveAreEmpty) {
    // Adds 61-byte components ("/" and 60 letters) until the path is at least 300 bytes long.
    std::string longDirectory = dir_.string();
    while (longDirectory.size() < 300) longDirectory += "/" + std::string(60, 'l');
    std::filesystem::create_directories(longDirectory);
    WriteText(std::filesystem::path(longDirectory) / "a.txt", "x");
    ASSERT_EQ(chdir(longDirectory.c_str()), 0);
    char buffer[FULL_PATH_MAX];
    // Each directory getter is given a buffer holding "stale" and must overwrite it with an empty
    // text.
    for (auto get : {ArchiveGetDirectory, PlainGetDirectory}) {
        std::strcpy(buffer, "stale");
        get(buffer);
        EXPECT_STREQ(buffer, "");
    }
    // The full-directory query still succeeds, with "Z:" followed by the directory, two bytes
    // longer. A relative open works from here too.
    ASSERT_TRUE(FileAccessGetFullDirectory(buffer));
    EXPECT_EQ(std::strlen(buffer), longDirectory.size() + 2) << "Z: and the directory";
    const int file = FileAccessOpen("a.txt", 0, 1, 0);
    EXPECT_NE(file, 0);
    FileAccessClose(file);

    // The current directory is removed after chdir. The full-directory query then fails and leaves
    // an empty text; the "Z:" absolute path still resolves, but "a.txt" does not.
    std::filesystem::create_directories(dir_ / "gone");
    ASSERT_EQ(chdir((dir_ / "gone").c_str()), 0);
    std::filesystem::remove(dir_ / "gone");
    EXPECT_FALSE(FileAccessGetFullDirectory(buffer));
    EXPECT_STREQ(buffer, "");
    const std::string absolute = "Z:" + (std::filesystem::path(longDirectory) / "a.txt").string();
    char full[ARCHIVE_PATH_BYTES];
    EXPECT_EQ(BuildArchiveFullPath(absolute.c_str(), full), 0);
    EXPECT_EQ(BuildArchiveFullPath("a.txt", full), -1);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

// Outside an archive the find searches the disk, whose order is not fixed, so the names are sorted
// before comparing. Handles -1 and FIND_HANDLE_TABLE_SIZE lie outside the find table and get -1.
TEST_F(FileTest, FindsOutsideArchivesSearchTheDisk) {
    WriteText(dir_ / "loose" / "a.txt", "1");
    WriteText(dir_ / "loose" / "b.txt", "2");
    WriteText(dir_ / "loose" / "c.bin", "3");
    std::vector<std::string> names = FindAll("loose\\*.txt");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(FindAll("loose\\*.png").empty());
    EXPECT_EQ(ArchiveFindNext(-1, nullptr), -1);
    EXPECT_EQ(ArchiveFindClose(FIND_HANDLE_TABLE_SIZE), -1);
}
