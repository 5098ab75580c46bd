/*
 * Judges PI gains on a plant model by evaluating the sampled loop on two grids: SampledLoop's own
 * for the margins, and an even one for the noise that reaches the control value. Stability is
 * determined separately and takes precedence: an unstable loop is marked, its text gives no
 * margins and its jitter is NaN.
 */
#include "looprobustness.h"

#include "sampledloop.h"

#include <QString>

#include <cmath>

namespace {

constexpr int JitterPoints = 2000;

} // namespace

bool LoopRobustness::marked() const
{
    // Written as a negated comparison so that a NaN peak is marked too.
    return !stable || !(margins.peakSensitivity <= MaximumPeakSensitivity);
}

QString LoopRobustness::marginsText() const
{
    if (!stable)
        return QStringLiteral("unstable on the model");
    const auto margin = [](double value, int decimals, const QString &unit) {
        // An infinite margin means that no crossing was found on the grid.
        return std::isinf(value) ? QStringLiteral("none") : QString::number(value, 'f', decimals) + unit;
    };
    return QStringLiteral("Ms %1, gain margin %2, phase margin %3")
        .arg(QString::number(margins.peakSensitivity, 'f', 2),
            margin(margins.gainMarginDb, 1, QStringLiteral(" dB")),
            margin(margins.phaseMarginDeg, 0, QStringLiteral("\u00b0")));
}

LoopRobustness LoopRobustness::of(const PlantModel &model, const PiGains &gains,
    const morlan::qt::scope::MeasurementNoise &noise)
{
    LoopRobustness r;
    const QList<double> grid = SampledLoop::frequencyGrid();
    r.margins = LoopMargins::measure(grid, SampledLoop::openLoop(model, gains, grid));
    r.stable = SampledLoop::isStable(model, gains);
    // Parseval on an even grid over (0, Nyquist].
    const double sigma = std::max(noise.sigma, noise.quantum / std::sqrt(12.0));
    double sum = 0;
    for (int i = 1; i <= JitterPoints; ++i) {
        const double hz = SampledLoop::NyquistHz * i / JitterPoints;
        const std::complex<double> c = SampledLoop::controller(gains, hz);
        const std::complex<double> l = c * SampledLoop::plant(model, hz);
        // These are squared magnitudes, so their mean is a power gain and its root scales sigma: a
        // mean of 4 doubles the noise.
        sum += std::norm(c / (1.0 + l));
    }
    r.controlJitter = r.stable ? sigma * std::sqrt(sum / JitterPoints) : std::nan("");
    return r;
}
