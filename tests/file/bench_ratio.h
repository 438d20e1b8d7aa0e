// The benchmarks' one ratio printer: a benchmark main that also prints, for
// each named pair, how the engine's time compares with its peer's measured in
// the same run. With repetitions the fastest run of each counts (on a loaded
// machine the minimum is the steadiest figure), taken in seconds per
// iteration whatever unit a benchmark prints in; a caller may ask for
// interleaved repetitions by default.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto [it, added] = seconds_.emplace(run.benchmark_name(), t);
            if (!added && t < it->second) it->second = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // engine time / peer time: below 1 means the engine is faster.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        for (const auto& [engine, peer] : pairs) {
            auto e = seconds_.find(engine), p = seconds_.find(peer);
            if (e == seconds_.end() || p == seconds_.end() || p->second <= 0) continue;
            std::printf("time ratio %s / %s = %.2f (below 1: the engine is faster)\n", engine.c_str(),
                        peer.c_str(), e->second / p->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

// `repetitions` above 0 runs that many interleaved repetitions of every case
// unless the command line sets its own.
inline int Main(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs,
                int repetitions = 0) {
    std::vector<char*> args(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (repetitions > 0 && !given) {
        args.push_back(repeat.data());
        args.push_back(interleave.data());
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
