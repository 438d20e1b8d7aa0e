// Drives the archive-aware set over an archive given as bytes: writes it as
// FUZZ.MVA in the current directory, walks it with finds, opens and reads
// every member it finds (synchronously and asynchronously), then closes the
// archive again. Shared by the fuzz target and the corpus regression test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "file/archive_access.h"

namespace archive_harness {

struct Walk {
    int members = 0;
    long long bytes = 0;
    int budget = 4000;  // entries visited at most, so a huge directory stays quick
};

inline void ReadMember(const std::string& path, int asyncFlag, Walk& walk) {
    int h = ArchiveFileOpen(path.c_str(), 0, 1, asyncFlag);
    if (h == 0) return;
    ++walk.members;
    unsigned char buffer[4096];
    for (int guard = 0; guard < 4096; ++guard) {
        int n = ArchiveFileRead(buffer, 1, sizeof buffer, h);
        while (ArchiveFileIdle(h) == 0) {}
        if (n <= 0) break;
        walk.bytes += n;
    }
    ArchiveFileSeek(h, -7, 2);
    ArchiveFileRead(buffer, 3, 5, h);
    ArchiveFileTell(h);
    ArchiveFileEof(h);
    ArchiveFileClose(h);
}

inline void WalkDirectory(const std::string& directory, int depth, Walk& walk) {
    if (depth > 6 || directory.size() > 200) return;
    FileInfoRecord info;
    int find = ArchiveFindFirst((directory + "\\*").c_str(), &info);
    if (find == -1) return;
    do {
        if (--walk.budget < 0) break;
        if (!std::strcmp(info.Name, ".") || !std::strcmp(info.Name, "..")) continue;
        std::string path = directory + "\\" + info.Name;
        if (info.DirFlag)
            WalkDirectory(path, depth + 1, walk);
        else {
            ReadMember(path, 0, walk);
            ReadMember(path, 1, walk);
        }
    } while (ArchiveFindNext(find, &info) == 0);
    ArchiveFindClose(find);
}

inline Walk ExerciseArchive(const std::uint8_t* data, std::size_t size) {
    EndArchiveUse();  // an archive left open would keep the old file
    if (std::FILE* f = std::fopen("FUZZ.MVA", "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Walk walk;
    WalkDirectory("fuzz", 0, walk);
    ReadMember("fuzz\\a", 0, walk);
    ReadMember("fuzz\\x\\y", 1, walk);
    // The whole-image mode too, straight through the reader, once the
    // streamed archive has let go of the file.
    EndArchiveUse();
    int index = OpenArchiveByPath(-1, "FUZZ.MVA", 1, 1);
    if (ArchiveRecord* record = ArchiveAt(index)) {
        ArchiveMemberStream member;
        if (OpenArchiveMember(&member, record, "a", 0) == 0) {
            unsigned char buffer[512];
            while (ReadArchiveMember(&member, buffer, sizeof buffer) > 0) {}
            CloseArchiveMember(&member);
        }
        ReleaseArchiveUse(index);
    }
    EndArchiveUse();
    return walk;
}

}  // namespace archive_harness
