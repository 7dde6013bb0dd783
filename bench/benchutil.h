// What the benchmark programs share: a console reporter that remembers each
// benchmark's times for the ratios printed at the end, and the usual main.
//
// With repetitions (`--benchmark_repetitions=3`, as `make bench` runs), every
// figure is the median of the repetitions, never the last one; a run shown
// with `--benchmark_display_aggregates_only` gives its "_median" aggregate.
#ifndef BENCHUTIL_H
#define BENCHUTIL_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

// The median of values (the mean of the middle two for an even count); 0 when empty.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The console table, plus the real time and counters of every repetition by
// benchmark name. Times are in nanoseconds whatever unit a benchmark shows.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    enum class Keep { AllRuns, FinishedIterations };

    explicit TimeReporter(OutputOptions options = OO_Defaults, Keep keep = Keep::AllRuns)
        : ConsoleReporter(options), keep_(keep) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred && keep_ == Keep::FinishedIterations)
                continue;
            if (r.run_type == Run::RT_Iteration) {
                Samples& s = runs_[r.benchmark_name()];
                s.times.push_back(nanoseconds(r));
                for (const auto& c : r.counters) s.counters[c.first].push_back(c.second);
            } else if (r.aggregate_name == "median") {
                Samples& s = medians_[r.run_name.str()];
                s.times.assign(1, nanoseconds(r));
                for (const auto& c : r.counters) s.counters[c.first].assign(1, c.second);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median real time of a benchmark's repetitions; 0 for one that did not run.
    double time(const std::string& name) const {
        const Samples* s = find(name);
        return s ? median(s->times) : 0;
    }

    // The median of a counter ("items_per_second", "p99_us") over the repetitions.
    double counter(const std::string& name, const std::string& key) const {
        const Samples* s = find(name);
        if (!s)
            return 0;
        auto it = s->counters.find(key);
        return it == s->counters.end() ? 0 : median(it->second);
    }

    // The median time of every benchmark that ran.
    std::map<std::string, double> times() const {
        std::map<std::string, double> out;
        for (const auto& m : medians_) out[m.first] = median(m.second.times);
        for (const auto& r : runs_) out[r.first] = median(r.second.times);
        return out;
    }

    // One line "ours N.NNx the time of peer", when both ran and peer took any time.
    void print_ratio(const std::string& ours, const std::string& peer, int width) const {
        double a = time(ours), b = time(peer);
        if (a > 0 && b > 0)
            std::printf("%-28s %*.2fx the time of %s\n", ours.c_str(), width, a / b, peer.c_str());
    }

    // One line per pair: what, the project's time, the peer's, the ratio
    // peer / project (higher is better) and the goal; a missed goal is marked.
    void print_pair(const std::string& what, const std::string& ours, const std::string& peer,
                    double goal) const {
        double a = time(ours), b = time(peer);
        if (a > 0 && b > 0)
            print_pair_line(what, format_time(a), format_time(b), b / a, goal);
    }

    // The same line for figures the caller derived (requests per second,
    // latency); ratio is given, higher is better. A negative goal: none set.
    static void print_pair_line(const std::string& what, const std::string& ours,
                                const std::string& peer, double ratio, double goal) {
        char target[24] = "goal     -";
        if (goal >= 0)
            std::snprintf(target, sizeof target, "goal >= %4.2f", goal);
        std::printf("pair  %-44s project %11s  peer %11s  ratio %6.2f  %s%s\n", what.c_str(),
                    ours.c_str(), peer.c_str(), ratio, target,
                    goal >= 0 && ratio < goal ? "  MISSED" : "");
    }

    static std::string format_time(double ns) {
        char text[32];
        if (ns < 1e4)
            std::snprintf(text, sizeof text, "%.1f ns", ns);
        else if (ns < 1e7)
            std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
        else
            std::snprintf(text, sizeof text, "%.1f ms", ns / 1e6);
        return text;
    }

private:
    struct Samples {
        std::vector<double> times;
        std::map<std::string, std::vector<double>> counters;
    };

    static double nanoseconds(const Run& r) {
        return r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
    }

    const Samples* find(const std::string& name) const {
        auto it = runs_.find(name);
        if (it != runs_.end())
            return &it->second;
        it = medians_.find(name);
        return it == medians_.end() ? nullptr : &it->second;
    }

    Keep keep_;
    std::map<std::string, Samples> runs_;     // every repetition shown
    std::map<std::string, Samples> medians_;  // "_median" aggregates, by benchmark name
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
