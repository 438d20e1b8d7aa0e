// Reading a 64 MiB plain file through the engine's reader thread against
// plain read() of the same file, both in requests of 64 KiB and of 1 MiB.
// Every request through the thread costs two thread hand-offs, so small
// requests measure the hand-off and large ones the copy.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "file/plain_file.h"
#include "ratio_report.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileBytes = 64u << 20;

// A 64 MiB file in a fresh temporary directory, which becomes current.
struct BigFile {
    fs::path dir;
    BigFile() {
        dir = fs::temp_directory_path() / ("morvel_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        std::ofstream out("big.bin", std::ios::binary);
        for (std::size_t i = 0; i < kFileBytes / block.size(); ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ~BigFile() {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(dir, ignored);
    }
};
BigFile& File() {
    static BigFile file;
    return file;
}

void ReadThroughReaderThread(benchmark::State& state) {
    File();
    const int chunk = static_cast<int>(state.range(0));
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    const int cacheFlag = static_cast<int>(state.range(1));
    for (auto _ : state) {
        PlainFileRecord* f = PlainFileOpen("big.bin", cacheFlag, 1, 1 - cacheFlag);
        if (!f) {
            state.SkipWithError("open failed");
            break;
        }
        std::size_t total = 0;
        for (;;) {
            int n = PlainFileRead(buffer.data(), 1, chunk, f);
            WaitPlainFileIdle(f);
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        PlainFileClose(f);
        if (total != kFileBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void ReadWithPosixRead(benchmark::State& state) {
    File();
    std::vector<char> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        int fd = ::open("big.bin", O_RDONLY);
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (total != kFileBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

}  // namespace

BENCHMARK(ReadThroughReaderThread)
    ->Args({64 << 10, 0})
    ->Args({64 << 10, 1})
    ->Args({1 << 20, 0})
    ->ArgNames({"request", "cache"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWithPosixRead)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->ArgNames({"request"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_ratio::Main(argc, argv,
                             {{"ReadThroughReaderThread/request:65536/cache:0/real_time",
                               "ReadWithPosixRead/request:65536/real_time"},
                              {"ReadThroughReaderThread/request:65536/cache:1/real_time",
                               "ReadWithPosixRead/request:65536/real_time"},
                              {"ReadThroughReaderThread/request:1048576/cache:0/real_time",
                               "ReadWithPosixRead/request:1048576/real_time"}});
}
