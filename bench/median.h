#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace bench_support {

// The middle of a set of measures (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of the pairs' own ratios numerators[i] / denominators[i]: where each pair was
// measured close together, a slow spell of a shared machine falls on both sides of it.
inline double median_ratio(const std::vector<double>& numerators,
                           const std::vector<double>& denominators) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i)
        ratios.push_back(denominators[i] > 0 ? numerators[i] / denominators[i] : 0.0);
    return median(std::move(ratios));
}

} // namespace bench_support
