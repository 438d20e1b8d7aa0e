// Shared fixture for the file-access tests: a fresh working directory per
// test with the log written into it, and a clean archive state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/archive_access.h"
#include "file/archive_writer.h"
#include "platform/kernel/win32.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace file_test {

namespace fs = std::filesystem;
using test_archive::Bytes;

inline void WriteBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

inline Bytes Pattern(std::size_t size, unsigned seed = 1) {
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // compressible but not trivial: runs of a few symbols with noise
        b[i] = static_cast<std::uint8_t>((i / 7) % 5 == 0 ? (x >> 24) : 'a' + (i / 3) % 6);
    }
    return b;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = previous_ / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        InitializeArchiveTables();
        SetFileAccessFunctions(nullptr);
        char directory[MAX_PATH];
        GetCurrentDirectoryA(sizeof directory, directory);
        SetLogDirectory(directory);
        EngineLog.NoTimePrefix = 1;
        InitLogFile();
        blocksAtStart_ = TrackedMemory.BlockCount;
    }
    void TearDown() override {
        EndArchiveUse();
        EXPECT_EQ(ArchiveTable.Count, 0) << "an archive was left in use";
        EXPECT_EQ(TrackedMemory.BlockCount, blocksAtStart_) << "tracked blocks leaked";
        InitializeArchiveTables();
        SetLogDirectory(nullptr);
        fs::current_path(previous_);
    }

    // The log's lines so far, CR LF removed.
    std::vector<std::string> LogLines() const {
        std::ifstream in(dir_ / "Log.txt", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < all.size()) {
            std::size_t end = all.find("\r\n", at);
            if (end == std::string::npos) end = all.size();
            lines.push_back(all.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    fs::path dir_;
    fs::path previous_;
    int blocksAtStart_ = 0;
};

// The cases that run the reader thread (or its members) on the same fixture:
// a suite of their own, so the thread sanitizer's pass runs them alone.
using ReaderThreadTest = FileTest;

// Opens through the active set and reads the whole file; empty on failure.
inline bool ReadWhole(const char* path, Bytes* out) {
    int h = FileAccessOpen(path, 0, 1, 0);
    if (h == 0) return false;
    FileAccessSeek(h, 0, 2);
    int size = FileAccessTell(h);
    FileAccessSeek(h, 0, 0);
    out->assign(static_cast<std::size_t>(size), 0);
    int got = size ? FileAccessRead(out->data(), size, 1, h) : 0;
    FileAccessClose(h);
    return size == 0 || got == size || got == 1;
}

}  // namespace file_test
