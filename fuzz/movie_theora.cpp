// Ogg Theora files from the fuzzer's bytes through the movie decoder: the
// header search, the page index over the whole file, the decode thread's
// seek to frame 0 and a few steps and jumps, each fetched and converted.
#include <cstddef>
#include <cstdint>

#include "file/file_access.h"
#include "movie/movie.h"
#include "movie/movie_budget.h"

namespace {

// The fuzzer's bytes as the one file of a file-access set.
const std::uint8_t* g_Data;
int g_Size, g_Position, g_End;

int Read(void* buffer, int size, int count, int) {
    if (size <= 0 || count <= 0) return 0;
    const int left = g_Size - g_Position;
    int n = left / size < count ? left / size : count;
    if (n <= 0) {
        g_End = 1;
        return 0;
    }
    for (int i = 0; i < n * size; ++i) static_cast<std::uint8_t*>(buffer)[i] = g_Data[g_Position + i];
    g_Position += n * size;
    return n;
}
int Seek(int, int offset, int origin) {
    const long long base = origin == 1 ? g_Position : origin == 2 ? g_Size : 0;
    const long long target = base + offset;
    if (target < 0 || target > g_Size) return -1;
    g_Position = static_cast<int>(target);
    g_End = 0;
    return 0;
}
int Eof(int) { return g_End ? -1 : 0; }
int Tell(int) { return g_Position; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const int tables = BuildYuvToRgbTables();
    (void)tables;
    // Movies may hold up to 64 MiB here, so a run stays within its memory
    // limit; the bound itself is what is tested, not its default.
    MovieMemoryLimit = 64u << 20;
    g_Data = data;
    g_Size = static_cast<int>(size);
    g_Position = 0;
    g_End = 0;
    FileAccessFunctions files = PlainFileAccessFunctions;
    files.Read = Read;
    files.Seek = Seek;
    files.Eof = Eof;
    files.Tell = Tell;
    TheoraDecoder* decoder = OpenTheoraMovie(&files, 1, 3);
    if (!decoder) return 0;
    TheoraMovieInfo info;
    GetTheoraMovieInfo(decoder, &info);
    for (int step : {1, 2, 7, 1, info.FrameCount + 1, 3}) {
        AdvanceTheoraFrame(decoder, step);
        FetchTheoraFrame(decoder, 1, 0);
    }
    CloseTheoraMovie(decoder);
    return 0;
}
