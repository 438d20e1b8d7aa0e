// The benchmarks' one way of comparing the engine with a peer measured in the
// same run. Each benchmark counts with its fastest repetition (the machine is
// shared, so slower repetitions mostly measure the neighbours), in seconds per
// iteration whatever unit it prints in, and every ratio is printed the same
// way: the engine's time over the peer's, below 1 when the engine is faster.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {

// (engine benchmark, peer benchmark) names as Google Benchmark reports them.
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline void PrintRatio(const std::string& engine, const std::string& peer, double ratio) {
    std::printf("time ratio %s / %s = %.2f (below 1: the engine is faster)\n", engine.c_str(), peer.c_str(),
                ratio);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred) continue;
            // MORVEL_BENCH_CPU_TIME=1 counts CPU time, which leaves out the time
            // a loaded machine kept the process off its core.
            const double time = (std::getenv("MORVEL_BENCH_CPU_TIME") ? run.cpu_accumulated_time
                                                                      : run.real_accumulated_time) /
                                static_cast<double>(run.iterations);
            auto [entry, fresh] = fastest_.emplace(run.benchmark_name(), time);
            if (!fresh) entry->second = std::min(entry->second, time);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios(const Pairs& pairs) const {
        for (const auto& [engine, peer] : pairs) {
            auto e = fastest_.find(engine), p = fastest_.find(peer);
            if (e == fastest_.end() || p == fastest_.end() || p->second <= 0) continue;
            PrintRatio(engine, peer, e->second / p->second);
        }
    }

private:
    std::map<std::string, double> fastest_;
};

// The processors the program was started on (as taskset gave them), in
// order; taken once, before any thread is moved.
inline const std::vector<int>& StartCpus() {
    static const std::vector<int> cpus = [] {
        std::vector<int> list;
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
        return list;
    }();
    return cpus;
}

// Keeps the calling thread on the first `count` start processors, from the
// `first`th on (fewer when the program was given fewer). False when there
// is none to take.
inline bool PinThisThread(int first, int count) {
    const std::vector<int>& cpus = StartCpus();
    if (cpus.empty()) return false;
    if (first >= static_cast<int>(cpus.size())) first = static_cast<int>(cpus.size()) - 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = first; i < first + count && i < static_cast<int>(cpus.size()); ++i) CPU_SET(cpus[i], &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// A benchmark program's main: runs what the command line selects, then
// prints the ratio of every pair that ran. `repetitions` above 0 runs that
// many interleaved repetitions of every case unless the command line sets its
// own.
inline int Main(int argc, char** argv, const Pairs& pairs, int repetitions = 0) {
    StartCpus();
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

// Engine time over peer time from the best of `rounds` rounds that run the
// two in turn (three calls each, so each side runs warm), for draws whose
// separate benchmarks would meet different load on a busy machine.
inline double InterleavedRatio(const std::function<void()>& engine, const std::function<void()>& peer,
                               int rounds) {
    using Clock = std::chrono::steady_clock;
    double bestEngine = 1e30, bestPeer = 1e30;
    auto best = [](const std::function<void()>& work, double* sofar) {
        for (int k = 0; k < 3; ++k) {
            const auto start = Clock::now();
            work();
            *sofar = std::min(*sofar, std::chrono::duration<double>(Clock::now() - start).count());
        }
    };
    for (int i = 0; i < rounds; ++i) {
        best(engine, &bestEngine);
        best(peer, &bestPeer);
    }
    return bestEngine / bestPeer;
}

}  // namespace bench_ratio
