/*
 * Checks how Windows-shaped names map onto POSIX paths inside a per-test scratch directory.
 * ResolveWindowsPath takes drive Z or no drive, either slash, dot segments, case-insensitive
 * matching and Shift-JIS names. It returns the POSIX path plus whether the entry and its parent
 * exist. Other tests cover the root and the reverse mapping, and names refused with specific error
 * codes. They also cover Get/SetCurrentDirectoryA on drive Z, and a working directory removed from
 * disk.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/files/path_model.h"
#include "platform/kernel/win32.h"
#include "scratch_directory.h"

using namespace morvel::platform;

namespace {

// The expected POSIX path is the scratch root plus "/" plus expected, or the root alone when
// expected is empty.
struct PathCase {
    const char* path;      // relative cases run inside the scratch directory
    bool absolute;         // prefix the scratch directory in its "Z:\" form
    const char* expected;  // relative to the scratch directory ("" = itself)
    // exists is whether the named entry itself is on disk, and parentExists is whether its
    // containing directory is.
    bool exists;
    bool parentExists;
};

// Names as Shift-JIS bytes: 表示 (0x955C 0x8EA6) and ソフト.txt, both with
// 0x5C trail bytes.
#define HYOUJI "\x95\x5C\x8E\xA6"
#define SOFUTO "\x83\x5C\x83\x74\x83\x67.txt"

// An existing component resolves to its on-disk spelling, so "\data\SUB\file.txt" gives
// "Data/Sub/File.TXT". A missing last component keeps the caller's spelling, as in "data\new.txt"
// giving "Data/new.txt". A path that continues past a regular file counts as having no parent.
const PathCase kPathCases[] = {
    {"\\Data\\Sub\\File.TXT", true, "Data/Sub/File.TXT", true, true},
    {"/Data/Sub/File.TXT", true, "Data/Sub/File.TXT", true, true},
    {"\\data\\SUB\\file.txt", true, "Data/Sub/File.TXT", true, true},
    {"\\Data\\\\Sub/./File.TXT", true, "Data/Sub/File.TXT", true, true},
    {"Data\\Sub\\File.TXT", false, "Data/Sub/File.TXT", true, true},
    {".\\data\\..\\DATA\\sub\\FILE.txt", false, "Data/Sub/File.TXT", true, true},
    {"Data\\Sub\\..\\..\\Data", false, "Data", true, true},
    {"Z:Data\\Sub", false, "Data/Sub", true, true},
    {"Data\\Sub\\", false, "Data/Sub", true, true},
    {".", false, "", true, true},
    {HYOUJI "\\" SOFUTO, false, "\xE8\xA1\xA8\xE7\xA4\xBA/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt", true,
     true},
    {"Dup", false, "Dup", true, true},
    {"DUP", false, "DUP", true, true},
    {"dup", false, "DUP", true, true},  // two spellings: the first in byte order
    {"Data\\New.txt", false, "Data/New.txt", false, true},
    {"data\\new.txt", false, "Data/new.txt", false, true},
    {"Nope\\New.txt", false, "Nope/New.txt", false, false},
    {"Data\\Sub\\File.TXT\\x", false, "Data/Sub/File.TXT/x", false, false},
};

}  // namespace

TEST(Paths, ResolvesWindowsShapedNames) {
    ScratchDirectory scratch;
    scratch.WriteFile("Data/Sub/File.TXT", "x");
    scratch.WriteFile("\xE8\xA1\xA8\xE7\xA4\xBA/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt", "y");
    // Two entries that differ only in case make the lookup choose. An exact spelling wins ("Dup").
    // Otherwise the first in byte order wins: "DUP" comes before "Dup" because 'U' (0x55) sorts
    // before 'u' (0x75).
    scratch.WriteFile("Dup", "1");
    scratch.WriteFile("DUP", "2");
    // Relative cases resolve against the working directory, so it must point at the scratch
    // directory before the loop.
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Windows().c_str()));
    const std::string root = scratch.Root().string();
    for (const PathCase& c : kPathCases) {
        // Absolute cases start with a separator and are appended to the scratch directory's
        // "Z:\..." form, which has no trailing separator.
        const std::string path = c.absolute ? scratch.Windows() + c.path : c.path;
        std::optional<ResolvedPath> resolved = ResolveWindowsPath(path.c_str());
        ASSERT_TRUE(resolved) << c.path;
        const std::string expected = *c.expected ? root + "/" + c.expected : root;
        EXPECT_EQ(resolved->posix, expected) << c.path;
        EXPECT_EQ(resolved->exists, c.exists) << c.path;
        EXPECT_EQ(resolved->parentExists, c.parentExists) << c.path;
    }
}

TEST(Paths, RootAndItsLimits) {
    // Every spelling of the root must give "/" and exist, including ".." segments that would climb
    // above it.
    for (const char* root : {"Z:\\", "z:/", "\\", "Z:\\..\\..", "/.."}) {
        std::optional<ResolvedPath> resolved = ResolveWindowsPath(root);
        ASSERT_TRUE(resolved) << root;
        EXPECT_EQ(resolved->posix, "/") << root;
        EXPECT_TRUE(resolved->exists) << root;
    }
    // The reverse mapping turns "/" into "Z:\" and slashes into backslashes. It also converts
    // UTF-8 names back to Shift-JIS bytes.
    EXPECT_EQ(PosixToWindowsPath("/"), "Z:\\");
    EXPECT_EQ(PosixToWindowsPath("/usr/lib"), "Z:\\usr\\lib");
    EXPECT_EQ(PosixToWindowsPath("/\xE8\xA1\xA8"), "Z:\\\x95\x5C");
}

// Names that cannot map onto this file system fail, each with its own error. These are another
// drive letter, a UNC share, the empty string and a name with a stray high byte.
TEST(Paths, RefusesWhatCannotNameAFileHere) {
    const struct {
        const char* path;
        DWORD error;
    } refused[] = {
        {"C:\\Windows", ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share", ERROR_BAD_NETPATH},
        {"", ERROR_PATH_NOT_FOUND},
        {"bad\x80name", ERROR_INVALID_NAME},
    };
    for (const auto& c : refused) {
        // Clearing the error first proves that the failing call is what set it.
        SetLastError(0);
        EXPECT_FALSE(ResolveWindowsPath(c.path)) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
}

TEST(Paths, CurrentDirectoryIsOnDriveZ) {
    ScratchDirectory scratch;
    scratch.WriteFile("Inner/f", "");
    // The directory is set with the lowercase spelling "inner", but the stored directory must
    // carry the on-disk spelling "Inner".
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Windows("inner").c_str()));
    const std::string expected = scratch.Windows("Inner");
    char buffer[MAX_PATH];
    // On success the return is the length without the terminating NUL.
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), expected.size());
    EXPECT_STREQ(buffer, expected.c_str());
    // A short buffer is left alone and the size needed is answered.
    char shortBuffer[4] = "abc";
    // The answer for a 4-byte buffer is the length plus one for the NUL.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof shortBuffer, shortBuffer), expected.size() + 1);
    EXPECT_STREQ(shortBuffer, "abc");

    // ".." from Inner must lead back to the scratch directory itself.
    ASSERT_TRUE(SetCurrentDirectoryA(".."));
    GetCurrentDirectoryA(MAX_PATH, buffer);
    EXPECT_EQ(buffer, scratch.Windows());
    SetLastError(0);
    // A missing name gives ERROR_FILE_NOT_FOUND, while an existing regular file gives
    // ERROR_DIRECTORY.
    EXPECT_FALSE(SetCurrentDirectoryA("Missing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectoryA("Inner\\f"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// A working directory removed under the program: relative names must not
// fall back to the root of the file system.
TEST(Paths, RemovedWorkingDirectoryNamesNothing) {
    ScratchDirectory scratch;
    scratch.WriteFile("Gone/keep", "");
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.Windows("Gone").c_str()));
    // The working directory is deleted from disk while the process still points at it.
    std::filesystem::remove_all(scratch.Root() / "Gone");
    const char* probe = "morvel_removed_cwd_probe.txt";

    // With OPEN_ALWAYS, any fallback location would get a new file. The check is that the open
    // fails and that no probe file appears at "/".
    HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool strayFile = std::filesystem::exists(std::filesystem::path("/") / probe);
    // Closing and removing happen before the expectations, so a failing run still leaves nothing
    // behind at "/".
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    std::filesystem::remove(std::filesystem::path("/") / probe);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(strayFile);

    char buffer[MAX_PATH] = "untouched";
    // While the directory is gone, the call must return 0 and leave the buffer as it was.
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 0u);
    EXPECT_STREQ(buffer, "untouched");
    WIN32_FIND_DATAA data;
    // A relative listing must fail as well, rather than listing some other directory.
    EXPECT_EQ(FindFirstFileA("*", &data), INVALID_HANDLE_VALUE);
    // An absolute name still works and gives the program a directory again.
    EXPECT_TRUE(SetCurrentDirectoryA(scratch.Windows().c_str()));
    // The returned length must match the scratch directory's Z: form, which shows the new absolute
    // directory took hold.
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), scratch.Windows().size());
}
