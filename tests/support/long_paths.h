// Paths of an exact length in bytes, for the tables that check every loader
// with long paths: relative ones from the current directory with
// backslashes, absolute ones in the system's own form with slashes, and a
// current directory of 300 bytes to run in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace long_paths {

// The lengths every loader is checked with: the last one a graph records,
// the first it cannot, one between, and the longest a Windows path holds.
inline const int kLengths[] = {63, 64, 200, 259};
constexpr int kLongCurrentDirectoryBytes = 300;

struct PathCase {
    int bytes;
    bool absolute;
};
inline std::vector<PathCase> Cases() {
    std::vector<PathCase> cases;
    for (int bytes : kLengths)
        for (bool absolute : {false, true}) cases.push_back({bytes, absolute});
    return cases;
}

// Directory names of 90 bytes, so no name is longer than a file system holds.
inline std::string Component(int index) { return std::string(90, static_cast<char>('a' + index % 26)); }

// A path of exactly `bytes` bytes: `start` (which ends in a separator), then
// directories of 90 bytes, then a file name ending in `extension`.
inline std::string PathOfLength(int bytes, std::string start, char separator, const std::string& extension) {
    for (int i = 0; bytes - static_cast<int>(start.size()) > 120; ++i) start += Component(i) + separator;
    const int name = bytes - static_cast<int>(start.size()) - static_cast<int>(extension.size());
    return start + std::string(static_cast<std::size_t>(name > 1 ? name : 1), 'n') + extension;
}

// The path a loader is given for a case: `top` is the first directory under
// the current one (relative) or under `root` (absolute), so each loader's
// files sit in a tree of their own.
inline std::string LoaderPath(const PathCase& c, const std::string& root, const std::string& top,
                              const std::string& extension) {
    return c.absolute ? PathOfLength(c.bytes, root + "/" + top + "/", '/', extension)
                      : PathOfLength(c.bytes, top + "\\", '\\', extension);
}

// Where a loader's path lies on disk.
inline std::filesystem::path OnDisk(const std::string& path) {
    std::string posix = path;
    for (char& c : posix)
        if (c == '\\') c = '/';
    return posix[0] == '/' ? std::filesystem::path(posix) : std::filesystem::current_path() / posix;
}

// A directory of exactly `bytes` bytes under `root`, made on disk.
inline std::string MakeDirectoryOfLength(const std::string& root, int bytes) {
    std::string path = root;
    for (int i = 0; bytes - static_cast<int>(path.size()) > 100; ++i) path += "/" + Component(i);
    path += "/" + std::string(static_cast<std::size_t>(bytes - static_cast<int>(path.size()) - 1), 'w');
    std::filesystem::create_directories(path);
    return path;
}

// `currentDirectoryBytes`: 0 for the test's own directory.
inline std::string Describe(const PathCase& c, int currentDirectoryBytes) {
    return std::to_string(c.bytes) + (c.absolute ? " bytes, absolute" : " bytes, relative") +
           (currentDirectoryBytes > 0
                ? ", in a directory of " + std::to_string(currentDirectoryBytes) + " bytes"
                : "");
}

}  // namespace long_paths
