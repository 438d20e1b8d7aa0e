// An empty working directory of the test's own for the game's relative
// files (option.txt, date/save.dat, record.txt); the previous one comes back
// at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class GameScratch {
public:
    GameScratch() : saved_(std::filesystem::current_path()) {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        root_ = saved_ / (std::string("scratch_") + test->test_suite_name() + "_" + test->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        std::filesystem::current_path(root_);
    }
    ~GameScratch() {
        std::filesystem::current_path(saved_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static void Write(const std::string& path, const std::string& contents) {
        const std::filesystem::path p(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path saved_, root_;
};
