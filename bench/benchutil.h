// What the benchmark programs share: a console reporter that remembers each
// benchmark's time for the ratios printed at the end, and the usual main.
#ifndef BENCHUTIL_H
#define BENCHUTIL_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

// The console table, plus the adjusted real time of every run by benchmark name.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    enum class Keep { AllRuns, FinishedIterations };

    explicit TimeReporter(OutputOptions options = OO_Defaults, Keep keep = Keep::AllRuns)
        : ConsoleReporter(options), keep_(keep) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (keep_ == Keep::AllRuns || (r.run_type == Run::RT_Iteration && !r.error_occurred))
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 for a benchmark that did not run.
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

    const std::map<std::string, double>& times() const { return times_; }

    // One line "ours N.NNx the time of peer", when both ran and peer took any time.
    void print_ratio(const std::string& ours, const std::string& peer, int width) const {
        auto a = times_.find(ours), b = times_.find(peer);
        if (a != times_.end() && b != times_.end() && b->second > 0)
            std::printf("%-28s %*.2fx the time of %s\n", ours.c_str(), width, a->second / b->second,
                        peer.c_str());
    }

private:
    Keep keep_;
    std::map<std::string, double> times_;
};

// Runs the benchmarks the command line selects through reporter; 1 when the
// command line holds an argument no benchmark option takes.
inline int run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchutil

#endif
