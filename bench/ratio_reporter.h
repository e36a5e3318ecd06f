#pragma once

// Prints, after Google Benchmark's own table, the ratio of two benchmarks measured in the same
// run, and the process's peak resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

namespace bench_support {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : true)
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    double time_of(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

    void print_ratio(const std::string& what, const std::string& numerator, const std::string& denominator,
                     double target) const {
        const double n = time_of(numerator), d = time_of(denominator);
        const double ratio = d > 0 ? n / d : 0.0;
        std::printf("\n%s: %s / %s = %.3f (target <= %.2f) %s\n", what.c_str(), numerator.c_str(),
                    denominator.c_str(), ratio, target, ratio <= target ? "MET" : "NOT MET");
    }

    static void print_peak_memory() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    }

  private:
    std::map<std::string, double> times_;
};

} // namespace bench_support
