// Hostile inputs made by the tests go into the kept corpora of the fuzz
// targets, so every fuzz run starts from them. Run the tests with
// MORVEL_UPDATE_CORPUS=1 to (re)write them; otherwise nothing is written.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz_corpus {

inline void Keep(const char* target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const char* update = std::getenv("MORVEL_UPDATE_CORPUS");
    if (!update || std::string(update) != "1") return;
    const char* source = std::getenv("MORVEL_SOURCE_DIR");
    // tests/support/ lies two levels below the source tree
    const std::filesystem::path root =
        source ? std::filesystem::path(source)
               : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path directory = root / "fuzz" / "corpus" / target;
    std::filesystem::create_directories(directory);
    std::ofstream out(directory / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz_corpus
