// The one ratio printer of the benchmarks: a benchmark main that runs every
// case in interleaved repetitions (unless the command line says otherwise),
// keeps each case's fastest repetition, and prints for each named pair the
// engine's time over its peer's, so every ratio reads the same way: below 1
// means the engine is faster.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
            // Seconds per iteration, whatever unit the case prints in.
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            Best& best = best_[run.benchmark_name()];
            if (best.runs == 0 || seconds < best.seconds) best.seconds = seconds;
            ++best.runs;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios(const Pairs& pairs) const {
        for (const auto& [engine, peer] : pairs) {
            auto e = best_.find(engine), p = best_.find(peer);
            if (e == best_.end() || p == best_.end() || p->second.seconds <= 0) {
                std::printf("ratio %s / %s: not measured\n", engine.c_str(), peer.c_str());
                continue;
            }
            std::printf("ratio %s / %s = %.2f (fastest of %d and %d runs; below 1: the engine is faster)\n",
                        engine.c_str(), peer.c_str(), e->second.seconds / p->second.seconds, e->second.runs,
                        p->second.runs);
        }
    }

private:
    struct Best {
        double seconds = 0;
        int runs = 0;
    };
    std::map<std::string, Best> best_;
};

inline bool HasFlag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, std::strlen(name)) == 0) return true;
    return false;
}

// `repetitions` applies unless the command line sets its own.
inline int Main(int argc, char** argv, const Pairs& pairs, int repetitions = 10) {
    std::vector<char*> args(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repeat.data());
        if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_ratio
