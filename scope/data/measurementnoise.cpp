/*
 * Estimates how far samples may stray from the true curve, using only their y values. The estimate
 * combines a spread taken from third differences with a step size found among the sorted distinct
 * values. Too few usable samples leave both at zero.
 */
#include "measurementnoise.h"

#include <algorithm>
#include <cmath>

namespace morlan::qt::scope {

namespace {

constexpr int minimumSamples = 5;
constexpr int minimumLevels = 4;
constexpr int samplesPerLevel = 3;
// The share of a quantum within which a level counts as a whole number of
// them: the values pass through float and text.
constexpr double levelTolerance = 0.02;

double median(std::vector<double> values)
{
    // For an even count this is the upper of the two middle values; the list must not be empty.
    const auto middle = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double quantumOf(const std::vector<double> &values)
{
    std::vector<double> levels = values;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    // Four levels need at least 12 samples.
    if (levels.size() < size_t(minimumLevels)
        || levels.size() * samplesPerLevel > values.size())
        return 0;
    double quantum = levels[1] - levels[0];
    for (size_t i = 2; i < levels.size(); ++i)
        quantum = std::min(quantum, levels[i] - levels[i - 1]);
    if (!(quantum > 0))
        return 0;
    for (const double level : levels) {
        const double quanta = (level - levels[0]) / quantum;
        // Levels 0, 1, 2.5 and 3.5 have a smallest gap of 1, but 2.5 is half a quantum off, so
        // there is no quantum.
        if (std::abs(quanta - std::round(quanta)) > levelTolerance)
            return 0;
    }
    return quantum;
}

} // namespace

double MeasurementNoise::halfWidth() const
{
    return std::max(3 * sigma, quantum);
}

MeasurementNoise MeasurementNoise::estimate(const std::vector<double> &values)
{
    MeasurementNoise noise;
    if (values.size() < size_t(minimumSamples))
        return noise;
    std::vector<double> bends;
    bends.reserve(values.size() - 3);
    for (size_t k = 3; k < values.size(); ++k) {
        const double bend = values[k] - 3 * values[k - 1] + 3 * values[k - 2] - values[k - 3];
        if (std::isfinite(bend))
            bends.push_back(std::abs(bend));
    }
    // At least two finite differences are needed; one NaN value can spoil up to four.
    if (bends.size() + 3 < size_t(minimumSamples))
        return noise;
    // The weights 1, 3, 3, 1 squared add up to 20.
    noise.sigma = 1.4826 * median(std::move(bends)) / std::sqrt(20.0);
    noise.quantum = quantumOf(values);
    return noise;
}

MeasurementNoise MeasurementNoise::estimate(const QList<QPointF> &curve)
{
    std::vector<double> values;
    values.reserve(size_t(curve.size()));
    for (const QPointF &p : curve)
        values.push_back(p.y());
    return estimate(values);
}

} // namespace morlan::qt::scope
