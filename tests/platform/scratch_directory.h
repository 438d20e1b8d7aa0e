// A directory of its own for each test, made empty at the start and removed
// at the end, with the working directory restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/path_model.h"

class ScratchDirectory {
public:
    ScratchDirectory() : savedCurrent_(std::filesystem::current_path()) {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        root_ = savedCurrent_ / (std::string("scratch_") + test->test_suite_name() + "_" + test->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(savedCurrent_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // The directory as the engine names it: "Z:\...".
    std::string Windows() const { return morvel::platform::PosixToWindowsPath(root_.string()); }
    std::string Windows(const std::string& relative) const { return Windows() + "\\" + relative; }

    void WriteFile(const std::string& relative, const std::string& contents) const {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

private:
    std::filesystem::path savedCurrent_;
    std::filesystem::path root_;
};
