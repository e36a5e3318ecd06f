#pragma once

// Prints, after Google Benchmark's own table, the ratio of two benchmarks measured in the same
// run, and the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Runs are named by function and arguments ("BM_pass/0"); the median of repetitions counts.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : true) {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty())
                    name += "/" + run.run_name.args;
                times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Wall-clock time of a run, or the measuring thread's CPU time.
    double time_of(const std::string& name, bool cpu = false) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : cpu ? it->second.second : it->second.first;
    }

    // A ratio of two figures however they were made (a floor may be a sum of runs).
    static void print_ratio_of(const std::string& what, const std::string& numerator, double n,
                               const std::string& denominator, double d, double target) {
        const double ratio = d > 0 ? n / d : 0.0;
        std::printf("\n%s: %s / %s = %.1f / %.1f = %.3f (target <= %.2f) %s\n", what.c_str(),
                    numerator.c_str(), denominator.c_str(), n, d, ratio, target,
                    ratio <= target ? "MET" : "NOT MET");
    }

    // A ratio that is shown beside the goals but is not one of them.
    static void print_comparison(const std::string& what, const std::string& numerator, double n,
                                 const std::string& denominator, double d, const std::string& why) {
        std::printf("\n%s: %s / %s = %.1f / %.1f = %.3f (no target: %s)\n", what.c_str(),
                    numerator.c_str(), denominator.c_str(), n, d, d > 0 ? n / d : 0.0, why.c_str());
    }

    static void print_peak_memory() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    }

  private:
    std::map<std::string, std::pair<double, double>> times_;
};

} // namespace bench_support
