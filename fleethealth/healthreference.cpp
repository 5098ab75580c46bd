/*
 * Condenses reports into one reference for a figure, taking the medians of the values, the lower
 * ends and the upper ends separately; without a finite value the count stays 0 and all three are
 * NaN.
 */
#include "healthreference.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return qQNaN();
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle pair: 2, 4, 6, 10 gives (4 + 6) / 2 = 5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

HealthReference HealthReference::median(const QList<HealthReport> &reports, HealthFigure figure)
{
    std::vector<double> values, lows, highs;
    for (const HealthReport &r : reports) {
        const double v = r.value(figure);
        if (!std::isfinite(v))
            continue;
        values.push_back(v);
        const double lo = r.low(figure);
        const double hi = r.high(figure);
        // An unknown end falls back to the value, so the three lists stay equally long.
        lows.push_back(std::isfinite(lo) ? lo : v);
        highs.push_back(std::isfinite(hi) ? hi : v);
    }
    HealthReference reference;
    reference.count = int(values.size());
    reference.value = medianOf(values);
    reference.low = medianOf(lows);
    reference.high = medianOf(highs);
    return reference;
}
