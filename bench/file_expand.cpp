// Expanding a large compressed archive member against LZ4's decoder (a
// byte-oriented LZ of the same kind) and zlib's inflate, each on the same
// 16 MiB compressed by its own encoder. Throughput is bytes of output.
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include "file/archive_writer.h"
#include "ratio_report.h"

namespace {

using test_archive::Bytes;

// 16 MiB that compress like game data: repeated rows with small changes.
const Bytes& Data() {
    static const Bytes data = [] {
        Bytes d(16u << 20);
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

// The expansions below write into one warm buffer of the output's size.
Bytes& Output() {
    static Bytes out(Data().size());
    return out;
}

void Report(benchmark::State& state, std::size_t packedBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().size()));
    state.counters["compressed_bytes"] = static_cast<double>(packedBytes);
}

// The archive writer's default window of 16 MiB, and a window of 64 KiB
// (LZ4's own), which keeps what expansion reads back in the caches.
void ArchiveExpand(benchmark::State& state) {
    static const Bytes wide = test_archive::CompressBlock(Data());
    static const Bytes near = test_archive::CompressBlock(Data(), 32, 1u << 16);
    const Bytes& block = state.range(0) == 16 ? near : wide;
    Bytes& out = Output();
    for (auto _ : state) {
        long long n = ExpandArchiveData(block.data(), static_cast<std::uint32_t>(block.size()), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        if (n != static_cast<long long>(out.size())) state.SkipWithError("expansion failed");
    }
    if (out != Data()) state.SkipWithError("expansion differs");
    Report(state, block.size());
}

// LZ4 compressed by its fast encoder (level 0) and by its high-compression
// encoder, whose longer matches decode faster.
template <int Level>
void Lz4Decompress(benchmark::State& state) {
    static const Bytes packed = [] {
        const int size = static_cast<int>(Data().size());
        Bytes p(static_cast<std::size_t>(LZ4_compressBound(size)));
        const char* src = reinterpret_cast<const char*>(Data().data());
        char* dst = reinterpret_cast<char*>(p.data());
        int n = Level == 0 ? LZ4_compress_default(src, dst, size, static_cast<int>(p.size()))
                           : LZ4_compress_HC(src, dst, size, static_cast<int>(p.size()), Level);
        p.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        return p;
    }();
    Bytes& out = Output();
    for (auto _ : state) {
        int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                    reinterpret_cast<char*>(out.data()), static_cast<int>(packed.size()),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
        if (n != static_cast<int>(out.size())) state.SkipWithError("LZ4 decoding failed");
    }
    if (out != Data()) state.SkipWithError("LZ4 output differs");
    Report(state, packed.size());
}

void ZlibInflate(benchmark::State& state) {
    static const Bytes packed = [] {
        uLongf size = compressBound(static_cast<uLong>(Data().size()));
        Bytes p(size);
        compress2(p.data(), &size, Data().data(), static_cast<uLong>(Data().size()), 6);
        p.resize(size);
        return p;
    }();
    Bytes& out = Output();
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        int result = uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size()));
        benchmark::DoNotOptimize(result);
        if (result != Z_OK || size != out.size()) state.SkipWithError("inflate failed");
    }
    Report(state, packed.size());
}

}  // namespace

BENCHMARK(ArchiveExpand)->ArgName("window_log2")->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Lz4Decompress, 0)->Name("Lz4Decompress/fast")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Lz4Decompress, 9)->Name("Lz4Decompress/hc9")->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_ratio::Main(argc, argv,
                             {{"ArchiveExpand/window_log2:24", "Lz4Decompress/fast"},
                              {"ArchiveExpand/window_log2:16", "Lz4Decompress/fast"},
                              {"ArchiveExpand/window_log2:16", "Lz4Decompress/hc9"},
                              {"ArchiveExpand/window_log2:24", "ZlibInflate"}},
                             10);
}
