// Reading a 64 MiB plain file through a file with a reader thread against
// plain read() of the same open file, in requests of 64 KiB and 1 MiB, with
// the process on one core and on two. Three ways through the engine: a read
// the caller waits for on a file with a read-ahead cache (sequential requests
// in a tight loop leave the cache nothing to serve), the waited read the
// archive reader uses, and an asynchronous read followed by a wait, which
// hands the request to the reader thread (or serves it on the caller when
// the thread has not begun it yet).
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

// Keeps this thread, and the threads it starts, on the first `cores` of the
// processors the process was given.
void UseCores(benchmark::State& state, int cores) {
    if (static_cast<int>(bench_ratio::StartCpus().size()) < cores)
        state.SkipWithError("not enough processors");
    bench_ratio::PinThisThread(0, cores);
}

enum Way { kWaitedCached = 0, kWaitedArchive = 1, kPostedThenWaited = 2 };

// Each iteration reads the whole file from its start through one open file:
// opening and closing (for the engine, starting and ending the reader
// thread) are left out of the time, so the requests are what is measured.
void EngineRead(benchmark::State& state) {
    const int chunk = static_cast<int>(state.range(0));
    const auto way = static_cast<Way>(state.range(1));
    UseCores(state, static_cast<int>(state.range(2)));
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    PlainFileRecord* f = PlainFileOpen("big.bin", way == kWaitedCached, 1, way != kWaitedCached);
    if (!f) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        PlainFileSeek(f, 0, 0);
        std::size_t total = 0;
        for (;;) {
            int n = 0;
            if (way == kWaitedArchive) {
                n = PlainFileReadNow(f, buffer.data(), chunk);
            } else {
                n = PlainFileRead(buffer.data(), 1, chunk, f);
                WaitPlainFileIdle(f);
            }
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        if (total != kFileBytes) state.SkipWithError("short read");
    }
    PlainFileClose(f);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void PosixRead(benchmark::State& state) {
    File();
    UseCores(state, static_cast<int>(state.range(1)));
    std::vector<char> buffer(static_cast<std::size_t>(state.range(0)));
    const int fd = ::open("big.bin", O_RDONLY);
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
        if (total != kFileBytes) state.SkipWithError("short read");
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void EngineArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"request", "way", "cores"});
    for (int cores : {1, 2})
        for (int way : {kWaitedCached, kWaitedArchive, kPostedThenWaited})
            for (int request : {64 << 10, 1 << 20}) b->Args({request, way, cores});
}

void PeerArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"request", "cores"});
    for (int cores : {1, 2})
        for (int request : {64 << 10, 1 << 20}) b->Args({request, cores});
}

}  // namespace

BENCHMARK(EngineRead)->Apply(EngineArgs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PosixRead)->Apply(PeerArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench_ratio::StartCpus();
    File();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int cores : {1, 2})
        for (int request : {64 << 10, 1 << 20})
            for (int way : {kWaitedCached, kWaitedArchive, kPostedThenWaited})
                pairs.emplace_back("EngineRead/request:" + std::to_string(request) + "/way:" +
                                       std::to_string(way) + "/cores:" + std::to_string(cores) + "/real_time",
                                   "PosixRead/request:" + std::to_string(request) +
                                       "/cores:" + std::to_string(cores) + "/real_time");
    return bench_ratio::Main(argc, argv, pairs, 5);
}
