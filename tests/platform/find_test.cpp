/*
 * Checks FindFirstFileA, FindNextFileA and FindClose inside a ScratchDirectory. The tests cover
 * which names a pattern selects, ignoring case, with names handed back in Shift-JIS; which errors
 * failed searches and bad handles give; and what attributes, sizes and timestamps an entry
 * reports. FindAll drives a search to its end and returns names in enumeration order, so the tests
 * compare order as well as content.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/win32.h"
#include "scratch_directory.h"

namespace {

// Joins FILETIME's two halves into one 64-bit count, with the high half shifted up by 32 bits.
std::uint64_t Ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::vector<std::string> FindAll(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    // A search that finds nothing returns an empty list, so an empty expectation covers a pattern
    // with no match.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    // The loop ends when FindNextFileA fails, and that failure must come from the entries running
    // out, not from some other error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(Find, PatternsSelectNamesIgnoringCase) {
    ScratchDirectory scratch;
    scratch.WriteFile("a.txt", "0123456789");
    scratch.WriteFile("B.DAT", "abc");
    scratch.WriteFile("noext", "");
    scratch.WriteFile("\xE8\xA1\xA8.txt", "");  // 表.txt
    std::filesystem::create_directory(scratch.Root() / "sub");
    // Names come back in this form, so each expectation lists the file under it rather than under
    // the name it was written with.
    const std::string table = "\x95\x5C.txt";  // the same name in Shift-JIS

    // Each expected list is compared as a whole vector, so the order of entries is checked too;
    // both wildcard forms list . and .. as well as the subdirectory.
    const struct {
        const char* pattern;
        Names names;
    } cases[] = {
        {"*", {".", "..", "a.txt", "B.DAT", "noext", "sub", table}},
        {"*.*", {".", "..", "a.txt", "B.DAT", "noext", "sub", table}},
        {"*.TXT", {"a.txt", table}},
        {"?.dat", {"B.DAT"}},
        {"?.t*", {"a.txt", table}},
        {"noext.*", {"noext"}},  // ".*" also matches no extension
        {"SUB", {"sub"}},
        {"\x95\x5C*", {table}},  // 0x5C trail byte inside the pattern
        {"*z*", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindAll(scratch.Windows(c.pattern)), c.names) << c.pattern;
    }
    // Relative to the current directory, and through a directory in another case.
    SetCurrentDirectoryA(scratch.Windows().c_str());
    EXPECT_EQ(FindAll("?.txt"), Names({"a.txt", table}));
    // Listing a subdirectory reached by another case of its name gives only . and .. .
    EXPECT_EQ(FindAll(".\\SUB\\*"), Names({".", ".."}));
    // A drive prefix without a backslash resolves against the current directory set above.
    EXPECT_EQ(FindAll("Z:a.*"), Names({"a.txt"}));
}

TEST(Find, NamesWithoutAShiftJisFormNeverGainASeparator) {
    ScratchDirectory scratch;
    scratch.WriteFile(
        "a\xC2\xA5"
        "b.txt",
        "");  // a yen sign, which folds onto the backslash
    // The character has no Shift-JIS form and comes back as ?, so the returned name holds no byte
    // that could be read as a path separator.
    EXPECT_EQ(FindAll(scratch.Windows("*.txt")), Names({"a?b.txt"}));
}

TEST(Find, FailuresAndHandles) {
    ScratchDirectory scratch;
    WIN32_FIND_DATAA data;
    // A pattern that matches nothing gives ERROR_FILE_NOT_FOUND, while a missing directory in the
    // pattern gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(FindFirstFileA(scratch.Windows("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA(scratch.Windows("missing\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Invalid and null handles are refused rather than treated as searches.
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose(nullptr));

    HANDLE find = FindFirstFileA(scratch.Windows("*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CloseHandle(find));  // find handles close through FindClose only
    EXPECT_TRUE(FindClose(find));
    // A find handle closes only once; the second FindClose is refused.
    EXPECT_FALSE(FindClose(find));
}

TEST(Find, ReportsAttributesSizesAndTimes) {
    ScratchDirectory scratch;
    scratch.WriteFile("ten.bin", "0123456789");
    std::filesystem::create_directory(scratch.Root() / "dir");
    const std::filesystem::path large = scratch.Root() / "large.bin";
    scratch.WriteFile("large.bin", "");
    // 5 GiB + 7 splits into high part 1, which is 4 GiB, and low part 1 GiB + 7, as the checks
    // below expect.
    std::filesystem::resize_file(large, (5ull << 30) + 7);  // sparse, past 4 GiB

    // 2020-01-02 03:04:05 UTC, as FILETIME ticks since 1601.
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(1577934245));
    // The write time is set through the host's clock, so the search must report it converted to
    // FILETIME ticks.
    std::filesystem::last_write_time(scratch.Root() / "ten.bin", std::chrono::file_clock::from_sys(written));
    const std::uint64_t writtenTicks = 132224078450000000ull;

    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(scratch.Windows("ten.bin").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Each search needs only its first entry, so the handle is closed at once and data is checked
    // afterwards.
    FindClose(find);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(data.nFileSizeLow, 10u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), writtenTicks);
    EXPECT_NE(Ticks(data.ftCreationTime), 0u);

    find = FindFirstFileA(scratch.Windows("LARGE.BIN").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, (1u << 30) + 7);

    // A plain name with no wildcard finds the directory's own entry, with its directory bit set.
    find = FindFirstFileA(scratch.Windows("dir").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_STREQ(data.cFileName, "dir");
}
