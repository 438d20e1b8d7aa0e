/*
 * Checks GetTempPathA and GetTempFileNameA with TMPDIR pointed at a per-test scratch directory.
 * The temp path must be the directory's Z: form with a trailing backslash. With number 0, each
 * call must create a new file under a unique name. A given number only builds a name. Shift-JIS
 * prefixes and directory names keep their characters whole, and a missing directory is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files/path_model.h"
#include "platform/kernel/win32.h"
#include "scratch_directory.h"

namespace {

// Points the temporary directory at the scratch directory for one test.
class TemporaryDirectoryOverride {
public:
    // A TMPDIR that was already set is saved so the destructor can restore it. The destructor
    // unsets TMPDIR when nothing was saved.
    explicit TemporaryDirectoryOverride(const std::filesystem::path& directory) {
        if (const char* saved = std::getenv("TMPDIR")) saved_ = saved;
        setenv("TMPDIR", directory.c_str(), 1);
    }
    ~TemporaryDirectoryOverride() {
        // An empty saved_ stands both for an unset TMPDIR and for an empty one, and either way the
        // variable is removed.
        if (saved_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved_.c_str(), 1);
        }
    }

private:
    std::string saved_;
};

}  // namespace

TEST(TempFiles, PathEndsWithASeparator) {
    ScratchDirectory scratch;
    TemporaryDirectoryOverride temporary(scratch.Root());
    char buffer[MAX_PATH];
    const std::string expected = scratch.Windows() + "\\";
    // The return is the length without the NUL.
    EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(buffer, expected);
    // A 3-byte buffer is too short, so the answer is the size needed, the length plus one.
    EXPECT_EQ(GetTempPathA(3, buffer), expected.size() + 1);
}

TEST(TempFiles, FreshNamesAreCreatedExclusively) {
    ScratchDirectory scratch;
    TemporaryDirectoryOverride temporary(scratch.Root());
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        char name[MAX_PATH];
        // Number 0 asks the call to pick a number and create the file. The name is the directory,
        // the prefix's first three characters, the number in four hex digits and ".TMP". For
        // example, 0x2A gives "tmp002A.TMP".
        const UINT number = GetTempFileNameA(directory, "tmpLONG", 0, name);
        ASSERT_NE(number, 0u);
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", number);
        // The prefix is cut to three characters.
        EXPECT_EQ(name, std::string(directory) + "tmp" + digits + ".TMP");
        names.insert(name);
    }
    // Twenty distinct names and twenty files in the directory show that each call created its own
    // file and never reused a name.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Root()),
                            std::filesystem::directory_iterator()),
              20);

    // With a number given, only the name is made; the directory may lack its
    // separator.
    char name[MAX_PATH];
    // This prefix is five bytes but only three characters, two double-byte and one 'x', so none of
    // it is cut.
    EXPECT_EQ(GetTempFileNameA(scratch.Windows().c_str(), "\x95\x5C\x8E\xA6x", 0x1234, name), 0x1234u);
    EXPECT_EQ(name, scratch.Windows() + "\\\x95\x5C\x8E\xA6x1234.TMP");
    // With a number given, no file may appear on disk.
    EXPECT_FALSE(std::filesystem::exists(scratch.Root() / "\xE8\xA1\xA8\xE7\xA4\xBAx1234.TMP"));

    // A directory whose name ends in a 0x5C trail byte still gets its separator.
    EXPECT_EQ(GetTempFileNameA(scratch.Windows("\x95\x5C").c_str(), "t", 0x10, name), 0x10u);
    EXPECT_EQ(name, scratch.Windows("\x95\x5C\\t0010.TMP"));

    // A missing directory gives 0 and ERROR_DIRECTORY.
    EXPECT_EQ(GetTempFileNameA(scratch.Windows("missing").c_str(), "tmp", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}
