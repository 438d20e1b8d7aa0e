// A benchmark main that also prints, for each named pair, how the engine's
// time compares with its peer's measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the fastest run counts: on a loaded machine the
        // minimum is the steadiest figure.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
            const double t = run.GetAdjustedRealTime();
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

inline int Main(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_ratio
