#include "frequencyresponse.h"

#include "fourier.h"
#include "speedcontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

using Complex = std::complex<double>;
using Signal = std::vector<double>;

// Welch's variance for Hann windows overlapping by half: each average counts
// as 1 / (1 + 2·0.167²) of an independent one.
constexpr double OverlapCorrelation = 0.167;

// Time in ms from the first sample, the board's 32-bit wrap-around followed.
// Nothing when the time goes back, stands still or has a gap.
std::optional<std::vector<double>> timeline(const QList<Board::MotorSample> &samples,
    QString *refusal)
{
    std::vector<double> t(std::size_t(samples.size()));
    std::vector<std::uint32_t> steps;
    steps.reserve(std::size_t(samples.size()));
    for (qsizetype k = 1; k < samples.size(); ++k) {
        const std::uint32_t step = samples[k].time - samples[k - 1].time;
        if (step == 0 || step > 0x80000000u) {
            *refusal = QStringLiteral("the time goes back or stands still at %1 ms")
                           .arg(samples[k].time);
            return std::nullopt;
        }
        t[std::size_t(k)] = t[std::size_t(k - 1)] + double(step);
        steps.push_back(step);
    }
    std::vector<std::uint32_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + qsizetype(sorted.size() / 2), sorted.end());
    const double usual = sorted[sorted.size() / 2];
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (steps[k] > FrequencyResponse::GapFactor * usual + 1) {
            *refusal = QStringLiteral("a gap of %1 ms at %2 ms: take the stretch before or after it")
                           .arg(steps[k])
                           .arg(samples[qsizetype(k + 1)].time);
            return std::nullopt;
        }
    }
    return t;
}

// The grid's period: the usual step where every step is a whole number of it
// (a lost datagram leaves a step of two), so that the samples stay where they
// are; otherwise (stamps that jitter, 300 Hz's steps of 3 and 4 ms) the mean.
double gridPeriod(const QList<Board::MotorSample> &samples, const std::vector<double> &t)
{
    std::vector<std::uint32_t> steps;
    steps.reserve(std::size_t(samples.size()));
    for (qsizetype k = 1; k < samples.size(); ++k)
        steps.push_back(samples[k].time - samples[k - 1].time);
    std::nth_element(steps.begin(), steps.begin() + qsizetype(steps.size() / 2), steps.end());
    const std::uint32_t usual = steps[steps.size() / 2];
    for (qsizetype k = 1; k < samples.size(); ++k) {
        if ((samples[k].time - samples[k - 1].time) % usual != 0)
            return t.back() / double(t.size() - 1);
    }
    return usual;
}

// The values at t0 + k·period, linearly between the samples.
Signal resampled(const std::vector<double> &t, const Signal &x, double period, std::size_t n)
{
    Signal out(n);
    std::size_t j = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double at = double(k) * period;
        while (j + 2 < t.size() && t[j + 1] < at)
            ++j;
        const double span = t[j + 1] - t[j];
        const double share = std::clamp((at - t[j]) / span, 0.0, 1.0);
        out[k] = x[j] + (x[j + 1] - x[j]) * share;
    }
    return out;
}

// The segment less its least-squares line, times the window, transformed.
void transformSegment(const Signal &x, std::size_t start, const std::vector<double> &window,
    std::vector<Complex> *out)
{
    const std::size_t n = window.size();
    const double mid = (double(n) - 1) / 2;
    double mean = 0;
    double slope = 0;
    double sxx = 0;
    for (std::size_t k = 0; k < n; ++k)
        mean += x[start + k];
    mean /= double(n);
    for (std::size_t k = 0; k < n; ++k) {
        slope += (double(k) - mid) * (x[start + k] - mean);
        sxx += (double(k) - mid) * (double(k) - mid);
    }
    slope /= sxx;
    out->resize(n);
    for (std::size_t k = 0; k < n; ++k)
        (*out)[k] = (x[start + k] - mean - slope * (double(k) - mid)) * window[k];
    Fourier::transform(*out);
}

} // namespace

QList<double> FrequencyResponse::followedSetPoint(
    const QList<Board::MotorSample> &samples, bool accelLimit)
{
    QList<double> out;
    out.reserve(samples.size());
    if (samples.isEmpty())
        return out;
    double followed = samples.constFirst().speedSetPoint;
    out.append(followed);
    for (qsizetype k = 1; k < samples.size(); ++k) {
        const double target = samples[k].speedSetPoint;
        if (!accelLimit) {
            followed = target;
        } else {
            // Whole ms steps of the board's controller, at most a minute of
            // them: the ramp has long arrived by then.
            const std::uint32_t ms = std::min<std::uint32_t>(
                samples[k].time - samples[k - 1].time, 60000);
            for (std::uint32_t j = 0; j < ms && followed != target; ++j)
                followed = SpeedController::rampStep(followed, target);
        }
        out.append(followed);
    }
    return out;
}

std::optional<FrequencyResponseEstimate> FrequencyResponse::estimate(
    const QList<Board::MotorSample> &samples, AccelLimitState accelLimit, QString *refusal)
{
    if (samples.size() < MinimumSamples) {
        *refusal = QStringLiteral("fewer than %1 samples: too few for %2 averages of %3")
                       .arg(MinimumSamples)
                       .arg(MinimumSegments)
                       .arg(MinimumSegmentLength);
        return std::nullopt;
    }
    const std::optional<std::vector<double>> t = timeline(samples, refusal);
    if (!t)
        return std::nullopt;
    Signal setPoint;
    Signal control;
    Signal speed;
    const QList<double> followed
        = followedSetPoint(samples, accelLimit == AccelLimitState::On);
    for (qsizetype k = 0; k < samples.size(); ++k) {
        const Board::MotorSample &s = samples[k];
        if (!std::isfinite(s.actualSpeed) || !std::isfinite(s.speedSetPoint)) {
            *refusal = QStringLiteral("a speed that is not a finite number at %1 ms").arg(s.time);
            return std::nullopt;
        }
        setPoint.push_back(followed[k]);
        control.push_back(s.controlValue);
        speed.push_back(s.actualSpeed);
    }

    FrequencyResponseEstimate e;
    e.accelLimit = accelLimit;
    e.setPointRebuilt = accelLimit == AccelLimitState::On;
    e.samplePeriodMs = gridPeriod(samples, *t);
    const std::size_t n = std::size_t(std::floor(t->back() / e.samplePeriodMs + 1e-9)) + 1;
    const Signal r = resampled(*t, setPoint, e.samplePeriodMs, n);
    const Signal u = resampled(*t, control, e.samplePeriodMs, n);
    const Signal y = resampled(*t, speed, e.samplePeriodMs, n);

    // The longest power-of-two segment that still gives enough averages: the
    // finest resolution the samples support.
    std::size_t length = MinimumSegmentLength;
    while (length * 2 <= std::size_t(MaximumSegmentLength) && n >= length * 2
        && (n - length * 2) / length + 1 >= std::size_t(MinimumSegments))
        length *= 2;
    const std::size_t hop = length / 2;
    const std::size_t segments = (n - length) / hop + 1;
    e.segmentLength = int(length);
    e.segments = int(segments);
    e.resolutionHz = 1000.0 / (double(length) * e.samplePeriodMs);
    e.nyquistHz = 500.0 / e.samplePeriodMs;

    std::vector<double> window(length);
    for (std::size_t k = 0; k < length; ++k)
        window[k] = 0.5 * (1 - std::cos(2 * Pi * double(k) / double(length)));
    const std::size_t bins = length / 2; // 0 to Nyquist, exclusive
    std::vector<double> srr(bins), suu(bins), syy(bins);
    std::vector<Complex> sru(bins), sry(bins);
    std::vector<Complex> fr, fu, fy;
    for (std::size_t s = 0; s < segments; ++s) {
        transformSegment(r, s * hop, window, &fr);
        transformSegment(u, s * hop, window, &fu);
        transformSegment(y, s * hop, window, &fy);
        for (std::size_t k = 1; k < bins; ++k) {
            srr[k] += std::norm(fr[k]);
            suu[k] += std::norm(fu[k]);
            syy[k] += std::norm(fy[k]);
            sru[k] += std::conj(fr[k]) * fu[k];
            sry[k] += std::conj(fr[k]) * fy[k];
        }
    }

    const double strongest = *std::max_element(srr.begin() + 1, srr.end());
    const double averages
        = double(segments) / (1 + 2 * OverlapCorrelation * OverlapCorrelation);
    // (1 − γ²) / (2·n·γ²): the variance of a transfer estimate's log, per
    // coherence; the plant's ratio carries both.
    auto variance = [averages](double coherence) {
        return coherence > 0 ? (1 - coherence) / (2 * averages * coherence)
                             : std::numeric_limits<double>::infinity();
    };
    bool anyExcited = false;
    for (std::size_t k = 1; k < bins; ++k) {
        FrequencyPoint p;
        p.hz = double(k) * e.resolutionHz;
        p.excitation = strongest > 0 ? srr[k] / strongest : 0;
        const bool excited = strongest > 0 && p.excitation >= MinimumExcitation;
        if (srr[k] > 0 && suu[k] > 0 && syy[k] > 0) {
            p.plant = sry[k] / sru[k];
            p.closedLoop = sry[k] / srr[k];
            p.coherence = std::min(1.0, std::norm(sry[k]) / (srr[k] * syy[k]));
            p.controlCoherence = std::min(1.0, std::norm(sru[k]) / (srr[k] * suu[k]));
            // Between samples the control value is not seen: taken at the
            // sample, it may stand for any time within the period before it.
            const double timing = 2 * Pi * p.hz * (e.samplePeriodMs - 1) / 2000;
            p.relativeError = std::sqrt(
                variance(p.coherence) + variance(p.controlCoherence) + timing * timing);
        } else {
            p.relativeError = std::numeric_limits<double>::infinity();
        }
        anyExcited = anyExcited || (excited && k >= std::size_t(FirstUsableBin));
        p.usable = k >= std::size_t(FirstUsableBin) && excited
            && p.relativeError <= MaximumRelativeError && std::isfinite(std::abs(p.plant));
        e.points.append(p);
    }

    // Runs of usable frequencies, joined across a hole narrower than a third
    // of an octave (an antiresonance, where the speed hardly moves); the band
    // is the group of the widest span on a logarithmic axis.
    struct Group
    {
        qsizetype first = -1;
        qsizetype last = -1;
        int usable = 0;
    };
    std::optional<Group> best;
    std::optional<Group> group;
    auto spanOf = [&e](const Group &g) { return e.points[g.last].hz / e.points[g.first].hz; };
    auto keepWidest = [&](const std::optional<Group> &g) {
        if (g && g->usable >= MinimumBandPoints && (!best || spanOf(*g) > spanOf(*best)))
            best = g;
    };
    for (qsizetype i = 0; i < e.points.size(); ++i) {
        if (!e.points[i].usable)
            continue;
        if (group
            && (i == group->last + 1
                || e.points[i].hz <= e.points[group->last].hz * MaximumHoleRatio)) {
            group->last = i;
            ++group->usable;
        } else {
            keepWidest(group);
            group = Group {i, i, 1};
        }
    }
    keepWidest(group);
    if (best) {
        e.band = std::make_pair(e.points[best->first].hz, e.points[best->last].hz);
    } else if (!anyExcited) {
        e.bandReason = QStringLiteral("no excitation: the set-point does not move");
    } else {
        e.bandReason = QStringLiteral(
            "the speed and the control value follow the set-point too loosely at every "
            "frequency (coherence): excite more, longer, or with less noise");
    }
    return e;
}
