/*
 * Goes through an open-loop response twice: first to find the sensitivity peak and build log
 * magnitudes and a continuous phase, then segment by segment for the level crossings, where the
 * smallest margin of each kind is kept. The second pass reads both ends of a segment, so the first
 * has to be complete before it. Margins start at infinity and their frequencies at NaN, and stay
 * so when nothing crosses.
 */
#include "loopmargins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double degreesPerRadian = 180.0 / M_PI;

// Where between two grid points a value that goes from v0 to v1 reaches
// `level`, as a share of the way.
double shareAt(double v0, double v1, double level)
{
    // A flat segment lying on the level counts as reached at its start, which also avoids dividing
    // by zero.
    return v1 == v0 ? 0.0 : (level - v0) / (v1 - v0);
}

double logInterpolated(double f0, double f1, double share)
{
    // Halfway from 10 to 1000 Hz is 100 Hz, not 505; both frequencies must be above 0.
    return std::exp(std::log(f0) + share * (std::log(f1) - std::log(f0)));
}

} // namespace

LoopMargins LoopMargins::measure(
    const QList<double> &frequencyHz, const QList<std::complex<double>> &openLoop)
{
    LoopMargins m;
    m.gainMarginDb = infinity;
    m.phaseCrossoverHz = notANumber;
    m.phaseMarginDeg = infinity;
    m.gainCrossoverHz = notANumber;
    const qsizetype n = frequencyHz.size();
    if (n < 2 || openLoop.size() != n) {
        m.peakSensitivity = notANumber;
        m.peakSensitivityHz = notANumber;
        return m;
    }

    std::vector<double> logMagnitude(static_cast<size_t>(n));
    std::vector<double> phaseDeg(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const std::complex<double> l = openLoop[i];
        const double sensitivity = 1 / std::abs(1.0 + l);
        if (!(sensitivity <= m.peakSensitivity)) {
            m.peakSensitivity = sensitivity;
            m.peakSensitivityHz = frequencyHz[i];
        }
        logMagnitude[size_t(i)] = std::log(std::abs(l));
        double phase = std::arg(l) * degreesPerRadian;
        if (i > 0) {
            const double previous = phaseDeg[size_t(i - 1)];
            // Whole turns bring the phase within 180° of the previous point: after −170, a raw 175
            // gives round(−345 / 360) = −1 and becomes −185.
            phase += 360 * std::round((previous - phase) / 360);
        }
        phaseDeg[size_t(i)] = phase;
    }

    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double f0 = frequencyHz[i];
        const double f1 = frequencyHz[i + 1];
        const double m0 = logMagnitude[size_t(i)];
        const double m1 = logMagnitude[size_t(i + 1)];
        const double p0 = phaseDeg[size_t(i)];
        const double p1 = phaseDeg[size_t(i + 1)];
        // |L| = 1, once per segment: where log |L| changes sign, or ends on 0.
        if ((m0 > 0) != (m1 > 0) || m1 == 0) {
            const double share = shareAt(m0, m1, 0);
            // With log magnitudes 0.2 and −0.2 and phases −130° and −150° the share is 0.5, the
            // phase −140° and the margin 40°.
            const double margin = 180 + p0 + share * (p1 - p0);
            if (margin < m.phaseMarginDeg) {
                m.phaseMarginDeg = margin;
                m.gainCrossoverHz = logInterpolated(f0, f1, share);
            }
        }
        // Every odd multiple of 180° the phase passes between the two points.
        const double low = std::min(p0, p1);
        const double high = std::max(p0, p1);
        // Starts at the lowest such level not below low: from −170° to −190°, ceil(−370 / 360) =
        // −1 gives −180°.
        for (double level = 360 * std::ceil((low - 180) / 360) + 180; level <= high;
            level += 360) {
            if (level == p0 && i > 0)
                continue; // counted as the previous segment's end
            const double share = shareAt(p0, p1, level);
            // 20 / ln 10 turns the natural log into decibels: −0.5 gives a margin of about 4.3 dB,
            // while |L| above 1 gives a negative one.
            const double margin = -(m0 + share * (m1 - m0)) * 20 / std::log(10.0);
            if (margin < m.gainMarginDb) {
                m.gainMarginDb = margin;
                m.phaseCrossoverHz = logInterpolated(f0, f1, share);
            }
        }
    }
    return m;
}
