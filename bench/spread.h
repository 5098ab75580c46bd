#ifndef SPREAD_H
#define SPREAD_H

#include <algorithm>
#include <cstddef>
#include <vector>

// Median and spread of repeated measurements, as the benchmarks print them.
struct Spread
{
    double median;
    double low; // 10th percentile
    double high; // 90th percentile
};

inline Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::size_t(q * (values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.1), at(0.9)};
}

#endif // SPREAD_H
