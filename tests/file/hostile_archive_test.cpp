// Truncated and corrupt archives fail with a log line; nothing reads or
// writes out of bounds and nothing loops. The kept fuzz corpus is replayed.
#include <functional>

#include "file/archive_harness.h"
#include "file/file_test_util.h"

using namespace file_test;
using test_archive::ArchiveWriter;
using test_archive::WriterOptions;

namespace {

// An unscrambled version-3 archive, every member compressed.
struct Layout {
    // The archive as the writer built it, before scrambling: each damage edits these bytes, and
    // the scrambling happens afterwards on what is written to disk.
    Bytes bytes;
    // Decoded once in MakeLayout from the intact bytes, so every offset helper keeps pointing
    // where the undamaged archive had its fields, even after a damage rewrites the header.
    ArchiveHeader header;
    std::size_t Block() const { return header.DirectoryBlockOffset; }
    std::size_t FileTable() const { return Block() + header.FileTableOffset; }
    std::size_t DirTable() const { return Block() + header.DirectoryTableOffset; }
    // File-table entries are 44 bytes apart, so Entry(2) is FileTable() + 88; the cases treat
    // Entry(0) as "a", Entry(1) as directory "d" and Entry(2) as "d\\b".
    std::size_t Entry(int k) const { return FileTable() + 44u * static_cast<std::size_t>(k); }
    // Reads the data address from the current bytes and adds it to the data area offset, giving
    // the absolute file offset of the start of "a"'s compressed block.
    std::size_t MemberA() const {
        return header.DataAreaOffset + LoadU32(&bytes[Entry(0) + ARCHIVE_ENTRY_DATA_ADDRESS]);
    }
    void Put32(std::size_t at, std::uint32_t v) { StoreU32(&bytes[at], v); }
};

// Every case starts from this same archive: 3000 pattern bytes in "a" and a short text in "d\\b",
// both compressed because forceCompress is set.
Layout MakeLayout() {
    ArchiveWriter w;
    w.AddFile("a", Pattern(3000, 9));
    w.AddFile("d\\b", "stored member");
    WriterOptions options;
    options.forceCompress = true;
    Layout l;
    l.bytes = w.Build(options, false);
    DecodeArchiveHeader(l.bytes.data(), &l.header);
    return l;
}

// A damage edits the layout in place; path is read through the archive mounted as "fuzz", and
// logLine must appear within the first log line.
struct Case {
    const char* what;
    std::function<void(Layout&)> damage;
    const char* path;  // the member that must fail
    const char* logLine;
};

}  // namespace

TEST_F(FileTest, DamagedArchivesFailWithALogLine) {
    const char* notArchive = "FUZZ.MVA はアーカイブファイルではありません";
    const char* header = "のヘッダが壊れています";
    const char* directory = "アーカイブファイルのディレクトリ情報が壊れています";
    const char* member = "アーカイブ内のファイルのデータが壊れています";
    // Grouped by the stage that must reject the damage: archive recognition, header bounds,
    // directory tables, then member data and its decompression.
    const Case cases[] = {
        {"shorter than a header", [](Layout& l) { l.bytes.resize(10); }, "fuzz\\a", notArchive},
        {"empty file", [](Layout& l) { l.bytes.clear(); }, "fuzz\\a", notArchive},
        {"version 4", [](Layout& l) { StoreU16(&l.bytes[2], 4); }, "fuzz\\a", notArchive},
        {"wrong magic", [](Layout& l) { l.bytes[1] = 'X'; }, "fuzz\\a", notArchive},
        {"block beyond the file", [](Layout& l) { l.bytes.resize(l.bytes.size() - 1); }, "fuzz\\a", header},
        {"block offset wraps", [](Layout& l) { l.Put32(12, 0xFFFFFFF0u); }, "fuzz\\a", header},
        {"directory table beyond the block", [](Layout& l) { l.Put32(20, l.header.DirectoryBlockSize - 8); },
         "fuzz\\a", header},
        {"file table beyond the block", [](Layout& l) { l.Put32(16, l.header.DirectoryBlockSize + 1); },
         "fuzz\\a", header},
        {"data area beyond the file", [](Layout& l) { l.Put32(8, 0x7FFFFFFF); }, "fuzz\\a", header},
        {"huge entry count",
         [](Layout& l) { l.Put32(l.DirTable() + ARCHIVE_DIRECTORY_ENTRY_COUNT, 0x10000000); }, "fuzz\\a",
         directory},
        {"first entry beyond the table",
         [](Layout& l) { l.Put32(l.DirTable() + ARCHIVE_DIRECTORY_FIRST_ENTRY, 0xFFFFFF00u); }, "fuzz\\a",
         directory},
        {"name record beyond the block",
         [](Layout& l) { l.Put32(l.Entry(0), l.header.DirectoryBlockSize - 2); }, "fuzz\\a", directory},
        {"name length beyond the block",
         [](Layout& l) { StoreU16(&l.bytes[l.Block() + LoadU32(&l.bytes[l.Entry(0)])], 0xFFFF); }, "fuzz\\a",
         directory},
        {"subdirectory beyond the table",
         [](Layout& l) { l.Put32(l.Entry(1) + ARCHIVE_ENTRY_DATA_ADDRESS, 0x1000); }, "fuzz\\d\\b",
         directory},
        {"huge entry count in a subdirectory",
         [](Layout& l) {
             // Moves d's directory record to offset 16 of the directory table, and the next line
             // gives that record an entry count no table could hold.
             l.Put32(l.Entry(1) + ARCHIVE_ENTRY_DATA_ADDRESS, 16);
             l.Put32(l.DirTable() + 16 + ARCHIVE_DIRECTORY_ENTRY_COUNT, 0x7FFFFFFF);
         },
         "fuzz\\d\\b", directory},
        {"data address beyond the file",
         [](Layout& l) { l.Put32(l.Entry(0) + ARCHIVE_ENTRY_DATA_ADDRESS, 0x7FFFFF00); }, "fuzz\\a", member},
        {"size above 2 GiB", [](Layout& l) { l.Put32(l.Entry(0) + ARCHIVE_ENTRY_SIZE, 0x80000000u); },
         "fuzz\\a", member},
        {"compressed size below its header",
         [](Layout& l) { l.Put32(l.Entry(0) + ARCHIVE_ENTRY_COMPRESSED_SIZE, 5); }, "fuzz\\a", member},
        {"block promises another size", [](Layout& l) { l.Put32(l.MemberA(), 2999); }, "fuzz\\a", member},
        {"block size beyond the member", [](Layout& l) { l.Put32(l.MemberA() + 4, 0x7FFFFFFF); }, "fuzz\\a",
         member},
        {"stored size beyond the file",
         [](Layout& l) {
             // Marks "b" as stored, so its size field is taken as a raw byte length, then sets
             // that length far past the end of the file.
             l.Put32(l.Entry(2) + ARCHIVE_ENTRY_COMPRESSED_SIZE, ARCHIVE_STORED_MARK);
             l.Put32(l.Entry(2) + ARCHIVE_ENTRY_SIZE, 0x7FFFFFF0);
         },
         "fuzz\\d\\b", member},
        {"expanded size no block that small gives",
         [](Layout& l) { l.Put32(l.Entry(0) + ARCHIVE_ENTRY_SIZE, 0x7FFFFFF0); }, "fuzz\\a", member},
        {"reference before the start",
         [](Layout& l) {
             // Copies the byte at offset 8 of "a"'s block, which the inline comments call the
             // escape byte, into the first data byte, and follows it with a value never equal to
             // it, so the stream asks for a match before any output exists.
             std::uint8_t e = l.bytes[l.MemberA() + 8];
             l.bytes[l.MemberA() + 9] = e;                                           // escape byte...
             l.bytes[l.MemberA() + 10] = static_cast<std::uint8_t>(e == 0 ? 1 : 0);  // ...a match at once
         },
         "fuzz\\a", member},
    };
    // Each case builds, damages and scrambles its own archive, and resets the log and the archive
    // tables, so no state or log line carries over from the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = MakeLayout();
        c.damage(l);
        // Only this scrambled copy is written and walked; l.bytes stays in its unscrambled form.
        Bytes scrambled = l.bytes;
        test_archive::ScrambleArchive(scrambled, WriterOptions{});
        WriteBytes(dir_ / "FUZZ.MVA", scrambled);
        InitLogFile();
        Bytes out;
        EXPECT_FALSE(ReadWhole(c.path, &out));
        std::vector<std::string> lines = LogLines();
        // Stops the case here if nothing was logged, so lines[0] is never read from an empty
        // vector.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.logLine), std::string::npos) << lines[0];
        archive_harness::ExerciseArchive(scrambled.data(), scrambled.size());  // and nothing else breaks
        InitializeArchiveTables();
    }
}

TEST_F(FileTest, CyclicDirectoriesDoNotLoop) {
    Layout l = MakeLayout();
    // A data address of 0 makes "d" open the root directory table, so "fuzz\\d\\d\\d\\a" still
    // resolves to "a" and a walk that follows directories could recurse without end.
    l.Put32(l.Entry(1) + ARCHIVE_ENTRY_DATA_ADDRESS, 0);  // "d" is the root again
    test_archive::ScrambleArchive(l.bytes, WriterOptions{});
    WriteBytes(dir_ / "FUZZ.MVA", l.bytes);
    Bytes out;
    EXPECT_TRUE(ReadWhole("fuzz\\d\\d\\d\\a", &out));
    EXPECT_EQ(out, Pattern(3000, 9));
    // The harness walk must return, and must report members, despite the cycle.
    archive_harness::Walk walk = archive_harness::ExerciseArchive(l.bytes.data(), l.bytes.size());
    EXPECT_GT(walk.members, 0);
}

TEST_F(FileTest, TheKeptFuzzCorpusReplays) {
    const char* source = std::getenv("MORVEL_SOURCE_DIR");
    // tests/file/ lies two levels below the source tree
    fs::path root = source ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path();
    fs::path corpus = root / "fuzz" / "corpus" / "archive";
    // A missing corpus fails here; an empty one fails the final check, since the loop then replays
    // nothing.
    ASSERT_TRUE(fs::is_directory(corpus));
    int replayed = 0;
    for (const auto& item : fs::directory_iterator(corpus)) {
        std::ifstream in(item.path(), std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The result is not checked: each corpus file must only pass through the harness without
        // crashing or hanging.
        archive_harness::ExerciseArchive(data.data(), data.size());
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}
