#pragma once

// Measures taken once each per round, in a shuffled order, so that a ratio can be taken within
// the round. This machine has slow spells lasting seconds: a ratio of medians taken from
// separate repetitions lets such a spell fall on one side alone, where a round of a fraction of
// a second shares it between both.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "median.h"

namespace bench_support {

struct RoundTimes {
    std::vector<double> wall_ms; // per measure
    std::vector<double> cpu_ms;  // the calling thread's CPU time, per measure
};

inline double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline std::vector<RoundTimes> paired_rounds(int rounds,
                                             const std::vector<std::function<void()>>& measures) {
    std::vector<std::size_t> order(measures.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937 shuffle(static_cast<unsigned>(rounds));
    std::vector<RoundTimes> times;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        RoundTimes t{std::vector<double>(measures.size()), std::vector<double>(measures.size())};
        for (const std::size_t i : order) {
            const auto wall = std::chrono::steady_clock::now();
            const double cpu = thread_cpu_ms();
            measures[i]();
            t.cpu_ms[i] = thread_cpu_ms() - cpu;
            t.wall_ms[i] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall)
                    .count();
        }
        times.push_back(std::move(t));
    }
    return times;
}

// Prints the median of the rounds' ratios numerator / denominator, each a figure of one round.
inline void
print_paired_ratio(const char* what, const char* numerator, const char* denominator,
                   const std::vector<RoundTimes>& rounds, bool cpu,
                   const std::function<double(const std::vector<double>&)>& numerator_of,
                   const std::function<double(const std::vector<double>&)>& denominator_of,
                   double target) {
    std::vector<double> ns, ds;
    for (const auto& round : rounds) {
        const auto& ms = cpu ? round.cpu_ms : round.wall_ms;
        ns.push_back(numerator_of(ms));
        ds.push_back(denominator_of(ms));
    }
    const double ratio = median_ratio(ns, ds);
    std::printf("\n%s, %zu paired rounds (%s): median of %s / %s = %.3f (medians %.1f / %.1f ms) "
                "(target <= %.2f) %s\n",
                what, rounds.size(), cpu ? "CPU time of the calling thread" : "wall clock",
                numerator, denominator, ratio, median(ns), median(ds), target,
                ratio <= target ? "MET" : "NOT MET");
}

} // namespace bench_support
