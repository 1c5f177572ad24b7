/*
 * Holds the samples of one benchmark figure and prints all figures as a fixed-width table of
 * median, 99th percentile and minimum.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Samples of one measured figure, and their summary as a row of the printed table.
struct Figure {
    std::string name;
    std::string target;
    std::string unit;
    std::vector<double> samples;

    [[nodiscard]] double quantile(double q) const {
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        // The index is found by rounding q·(n−1) to the nearest whole number: with 5 samples,
        // q=0.99 gives 3.96+0.5, truncated to index 4, the maximum, and q=0.5 gives index 2. At
        // least one sample is needed, which printTable checks before calling.
        const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
        return sorted[at];
    }
};

inline void printTable(const std::vector<Figure>& figures) {
    std::printf("%-46s %-26s %10s %10s %10s %6s\n", "figure", "target", "median", "p99", "min", "runs");
    for (const auto& f : figures) {
        if (f.samples.empty()) {
            std::printf("%-46s %-26s %10s\n", f.name.c_str(), f.target.c_str(), "n/a");
            continue;
        }
        std::printf("%-46s %-26s %7.3f %-2s %7.3f %-2s %7.3f %-2s %6zu\n", f.name.c_str(),
                    f.target.c_str(), f.quantile(0.5), f.unit.c_str(), f.quantile(0.99),
                    f.unit.c_str(), f.quantile(0.0), f.unit.c_str(), f.samples.size());
    }
}
