#pragma once
// Figures from a run's samples, for every benchmark (no toolkit).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace poise::bench {

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

template <class Rep, class Period> double Ms(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace poise::bench
