// The system services' hot paths against their standard-library peers:
// tracked allocation against malloc/free (the price of the header, the list
// and the live-block set) and the engine's generator against std::mt19937.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ratio_report.h"
#include "system/services/memory.h"
#include "system/services/random.h"

namespace {
// Sizes run from 16 to 271 bytes, one block per size each round.
constexpr int kBlocksPerRound = 256;

void TrackedAllocFree(benchmark::State& state) {
    std::vector<void*> blocks(kBlocksPerRound);
    for (auto _ : state) {
        // Even-indexed blocks are freed first, then odd ones, so frees do not follow allocation
        // order.
        for (int i = 0; i < kBlocksPerRound; ++i) blocks[i] = TrackedAlloc(static_cast<std::size_t>(16 + i));
        for (int i = 0; i < kBlocksPerRound; i += 2) TrackedFree(blocks[i]);
        for (int i = 1; i < kBlocksPerRound; i += 2) TrackedFree(blocks[i]);
        benchmark::DoNotOptimize(blocks.data());
    }
    // One item per block allocated and freed, so items per second compare directly with the malloc
    // peer.
    state.SetItemsProcessed(state.iterations() * kBlocksPerRound);
}
BENCHMARK(TrackedAllocFree);

void PeerMallocFree(benchmark::State& state) {
    std::vector<void*> blocks(kBlocksPerRound);
    for (auto _ : state) {
        for (int i = 0; i < kBlocksPerRound; ++i) blocks[i] = std::malloc(static_cast<std::size_t>(16 + i));
        for (int i = 0; i < kBlocksPerRound; i += 2) std::free(blocks[i]);
        for (int i = 1; i < kBlocksPerRound; i += 2) std::free(blocks[i]);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlocksPerRound);
}
BENCHMARK(PeerMallocFree);

void EngineRandom(benchmark::State& state) {
    // Seeded like the std::mt19937 peer; summing every draw and passing the sum to DoNotOptimize
    // keeps the calls from being dropped, and unsigned overflow simply wraps.
    SeedRandom(4357);
    std::uint32_t sum = 0;
    for (auto _ : state) sum += NextRandom32();
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(EngineRandom);

void PeerStdMt19937(benchmark::State& state) {
    std::mt19937 generator(4357);
    std::uint32_t sum = 0;
    for (auto _ : state) sum += static_cast<std::uint32_t>(generator());
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(PeerStdMt19937);
}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::Main(argc, argv,
                             {{"TrackedAllocFree", "PeerMallocFree"}, {"EngineRandom", "PeerStdMt19937"}});
}
