// An empty working directory of the test's own for the game's relative
// files (option.txt, date/save.dat, record.txt); the previous one comes back
// at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/scratch_directory.h"

class GameScratch : public ScratchDirectory {
public:
    GameScratch() { std::filesystem::current_path(Root()); }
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
};
