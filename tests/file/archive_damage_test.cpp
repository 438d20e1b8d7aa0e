// What a damaged or hostile archive may cost: members expand only up to a
// setting, and each kind of damage is logged once per archive however often
// a program asks for its files.
#include <algorithm>

#include "file/file_test_util.h"
#include "support/fuzz_corpus.h"
#include "support/peak_memory.h"

using namespace file_test;
using test_archive::ArchiveWriter;
using test_archive::WriterOptions;

namespace {

// A compressed block of `expanded` bytes in a few bytes per 8 KiB: one
// literal, then matches of 8,195 bytes at distance 1.
Bytes RepeatBlock(std::uint32_t expanded) {
    Bytes block(9);
    StoreU32(block.data(), expanded);
    block[8] = 0xFF;
    block.push_back('x');
    std::uint32_t left = expanded - 1;
    while (left > 0) {
        std::uint32_t length = std::min<std::uint32_t>(left, 8195);
        if (length < 4) {
            block.insert(block.end(), length, 'x');
            break;
        }
        const std::uint32_t lv = length - 4;
        const unsigned m = lv >= 32 ? ((lv & 31) << 3) | 4 : lv << 3;
        block.push_back(0xFF);
        block.push_back(static_cast<std::uint8_t>(m >= 0xFF ? m + 1 : m));
        if (lv >= 32) block.push_back(static_cast<std::uint8_t>(lv >> 5));
        block.push_back(0);
        left -= length;
    }
    StoreU32(block.data() + 4, static_cast<std::uint32_t>(block.size()));
    return block;
}

// A version-3 archive whose member "big" is the given compressed block.
Bytes ArchiveWithBlock(const Bytes& block) {
    ArchiveWriter w;
    w.AddFile("big", "placeholder");
    WriterOptions options;
    options.forceCompress = true;
    Bytes bytes = w.Build(options, false);
    ArchiveHeader h;
    DecodeArchiveHeader(bytes.data(), &h);
    const std::size_t entry = h.DirectoryBlockOffset + h.FileTableOffset;
    StoreU32(&bytes[entry + ARCHIVE_ENTRY_DATA_ADDRESS],
             static_cast<std::uint32_t>(bytes.size() - h.DataAreaOffset));
    StoreU32(&bytes[entry + ARCHIVE_ENTRY_SIZE], LoadU32(block.data()));
    StoreU32(&bytes[entry + ARCHIVE_ENTRY_COMPRESSED_SIZE], static_cast<std::uint32_t>(block.size()));
    bytes.insert(bytes.end(), block.begin(), block.end());
    test_archive::ScrambleArchive(bytes, WriterOptions{});
    return bytes;
}

int CountLines(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

const char* kTooLarge = "の展開後の大きさ";
const char* kBrokenDirectory = "アーカイブファイルのディレクトリ情報が壊れています";
const char* kBrokenMember = "アーカイブ内のファイルのデータが壊れています";
const char* kNotAnArchive = "はアーカイブファイルではありません";
const char* kBrokenHeader = "のヘッダが壊れています";

}  // namespace

// A valid member that expands beyond the setting (256 MiB by default) is
// refused with a log line, before anything is allocated for it.
TEST_F(FileTest, MembersExpandOnlyUpToTheSetting) {
    ASSERT_EQ(ArchiveExpandLimit, 256u << 20);
    const Bytes bomb = ArchiveWithBlock(RepeatBlock((256u << 20) + 4096));
    ASSERT_LT(bomb.size(), 200000u);
    fuzz_corpus::Keep("archive", "expansion_bomb", bomb);
    WriteBytes(dir_ / "BOMB.MVA", bomb);
    Bytes out;
    bool opened = true;
    const long growth = peak_memory::GrowthKb([&] { opened = ReadWhole("bomb\\big", &out); });
    EXPECT_FALSE(opened);
    if (growth >= 0) {
        EXPECT_LT(growth, 64 * 1024) << "KiB of peak memory";
    }
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("BIG"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(kTooLarge), std::string::npos) << lines[0];

    // The setting moves the bound both ways, for streamed and whole-image
    // archives alike.
    const std::uint32_t saved = ArchiveExpandLimit;
    ArchiveExpandLimit = 64 << 10;
    for (std::uint32_t size : {64u << 10, (64u << 10) + 1}) {
        SCOPED_TRACE(size);
        EndArchiveUse();
        WriteBytes(dir_ / "SMALL.MVA", ArchiveWithBlock(RepeatBlock(size)));
        const bool fits = size <= ArchiveExpandLimit;
        EXPECT_EQ(ReadWhole("small\\big", &out), fits);
        if (fits) {
            EXPECT_EQ(out, Bytes(size, 'x'));
        }
        EndArchiveUse();
        const int index = OpenArchiveByPath(-1, "SMALL.MVA", 1, 0);
        ASSERT_GE(index, 0);
        ArchiveMemberStream member;
        EXPECT_EQ(OpenArchiveMember(&member, ArchiveAt(index), "big", 0) == 0, fits);
        if (fits) CloseArchiveMember(&member);
        ReleaseArchiveUse(index);
    }
    ArchiveExpandLimit = saved;
}

// An archive with hundreds of broken entries writes one line for them,
// however often a program looks for a file or lists the directory.
TEST_F(FileTest, ADamagedArchiveIsLoggedOncePerKindOfDamage) {
    ArchiveWriter w;
    for (int i = 0; i < 500; ++i) w.AddFile("f" + std::to_string(i), "x");
    WriterOptions options;
    Bytes bytes = w.Build(options, false);
    ArchiveHeader h;
    DecodeArchiveHeader(bytes.data(), &h);
    for (int i = 0; i < 500; ++i)  // every name record beyond the block
        StoreU32(&bytes[h.DirectoryBlockOffset + h.FileTableOffset + 44u * i], h.DirectoryBlockSize);
    test_archive::ScrambleArchive(bytes, WriterOptions{});
    WriteBytes(dir_ / "DAMAGED.MVA", bytes);
    fuzz_corpus::Keep("archive", "broken_names", bytes);

    ArchiveWriter m;
    m.AddFile("one", Pattern(100, 1));
    m.AddFile("two", Pattern(100, 2));
    Bytes members = m.Build(options, false);
    DecodeArchiveHeader(members.data(), &h);
    for (int i = 0; i < 2; ++i)  // both members' data beyond the file
        StoreU32(&members[h.DirectoryBlockOffset + h.FileTableOffset + 44u * i + ARCHIVE_ENTRY_DATA_ADDRESS],
                 0x7FFFFF00);
    test_archive::ScrambleArchive(members, WriterOptions{});
    WriteBytes(dir_ / "MEMBERS.MVA", members);
    fuzz_corpus::Keep("archive", "members_beyond_the_file", members);

    Bytes out;
    FileInfoRecord info;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(ReadWhole("damaged\\f7", &out));
        int find = ArchiveFindFirst("damaged\\*", &info);
        ASSERT_NE(find, -1);  // "." is there
        while (ArchiveFindNext(find, &info) == 0) {}
        ArchiveFindClose(find);
        EXPECT_FALSE(ReadWhole("members\\one", &out));
        EXPECT_FALSE(ReadWhole("members\\two", &out));
    }
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(CountLines(lines, kBrokenDirectory), 1);
    EXPECT_EQ(CountLines(lines, kBrokenMember), 1);
    EXPECT_EQ(lines.size(), 2u);
}

// An empty directory may name no first entry at all (0xFFFFFFFF): valid,
// and read without a word in the log.
TEST_F(FileTest, AnEmptyDirectoryNeedsNoFirstEntry) {
    ArchiveWriter w;
    w.AddFile("a", "x");
    w.AddDirectory("empty");
    Bytes bytes = w.Build(WriterOptions{}, false);
    ArchiveHeader h;
    DecodeArchiveHeader(bytes.data(), &h);
    const std::size_t emptyRecord =
        h.DirectoryBlockOffset + h.DirectoryTableOffset + ARCHIVE_DIRECTORY_RECORD_BYTES;
    ASSERT_EQ(LoadU32(&bytes[emptyRecord + ARCHIVE_DIRECTORY_ENTRY_COUNT]), 0u);
    StoreU32(&bytes[emptyRecord + ARCHIVE_DIRECTORY_FIRST_ENTRY], 0xFFFFFFFFu);
    test_archive::ScrambleArchive(bytes, WriterOptions{});
    WriteBytes(dir_ / "DATA.MVA", bytes);
    fuzz_corpus::Keep("archive", "empty_directory_without_entry", bytes);
    std::vector<std::string> names;
    FileInfoRecord info;
    for (int round = 0; round < 2; ++round) {
        int find = ArchiveFindFirst("data\\empty\\*", &info);
        ASSERT_NE(find, -1);
        names.clear();
        do names.push_back(info.Name);
        while (ArchiveFindNext(find, &info) == 0);
        ArchiveFindClose(find);
        EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
        Bytes out;
        EXPECT_FALSE(ReadWhole("data\\empty\\x", &out));
        EXPECT_TRUE(ReadWhole("data\\a", &out));
    }
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

// A file named like an archive that is none is tried on every open below its
// directory: it is logged once per name, not once per open.
TEST_F(FileTest, AFileThatIsNoArchiveIsLoggedOncePerName) {
    WriteBytes(dir_ / "NOTE.MVA", Bytes(64, 'n'));
    fuzz_corpus::Keep("archive", "no_archive", Bytes(64, 'n'));
    WriteBytes(dir_ / "OTHER.MVA", Bytes(10, 'o'));
    Bytes broken = ArchiveWriter().Build(WriterOptions{}, false);
    StoreU32(&broken[12], 0xFFFFFF00u);  // the directory block beyond the file
    test_archive::ScrambleArchive(broken, WriterOptions{});
    WriteBytes(dir_ / "BROKEN.MVA", broken);
    fuzz_corpus::Keep("archive", "block_beyond_the_file", broken);
    Bytes out;
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(ReadWhole("note\\a.png", &out));
        EXPECT_FALSE(ReadWhole("other\\a.png", &out));
        EXPECT_FALSE(ReadWhole("broken\\a.png", &out));
    }
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(CountLines(lines, kNotAnArchive), 2);
    EXPECT_EQ(CountLines(lines, "NOTE.MVA"), 1);
    EXPECT_EQ(CountLines(lines, kBrokenHeader), 1);
    EXPECT_EQ(lines.size(), 3u);
    // Engine start-up begins the memory afresh.
    InitializeArchiveTables();
    EXPECT_FALSE(ReadWhole("note\\a.png", &out));
    EXPECT_EQ(CountLines(LogLines(), kNotAnArchive), 3);
}
