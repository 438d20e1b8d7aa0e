// Expanding a large compressed archive member against zlib's inflate of the
// same data compressed by zlib. Throughput is MB/s of output.
#include <zlib.h>

#include "file/archive_writer.h"
#include "ratio_report.h"

namespace {

// 16 MiB that compress like game data: repeated rows with small changes.
const test_archive::Bytes& Data() {
    static const test_archive::Bytes data = [] {
        test_archive::Bytes d(16u << 20);
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < d.size(); ++i) {
            x = x * 1103515245u + 12345u;
            std::size_t row = i / 1024, col = i % 1024;
            d[i] = static_cast<std::uint8_t>((x >> 28) == 0 ? (x >> 16) : (col * 3 + row / 16) & 0xFF);
        }
        return d;
    }();
    return data;
}

void ArchiveExpand(benchmark::State& state) {
    static const test_archive::Bytes block = test_archive::CompressBlock(Data());
    test_archive::Bytes out(Data().size());
    for (auto _ : state) {
        long long n = ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), out.data());
        benchmark::DoNotOptimize(n);
        if (n != static_cast<long long>(out.size())) state.SkipWithError("expansion failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["compressed_bytes"] = static_cast<double>(block.size());
}

void ZlibInflate(benchmark::State& state) {
    static const test_archive::Bytes packed = [] {
        uLongf size = compressBound(static_cast<uLong>(Data().size()));
        test_archive::Bytes p(size);
        compress2(p.data(), &size, Data().data(), static_cast<uLong>(Data().size()), 6);
        p.resize(size);
        return p;
    }();
    test_archive::Bytes out(Data().size());
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        int result = uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size()));
        benchmark::DoNotOptimize(result);
        if (result != Z_OK || size != out.size()) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.counters["compressed_bytes"] = static_cast<double>(packed.size());
}

}  // namespace

BENCHMARK(ArchiveExpand)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench_ratio::Main(argc, argv, {{"ArchiveExpand", "ZlibInflate"}}); }
