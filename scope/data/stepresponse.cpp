#include "stepresponse.h"

#include "stepfiguretext.h"
#include "valuetext.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morlan::qt::scope {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// A later set-point more than this share of the step away ends the response.
constexpr double setPointTolerance = 0.005;
constexpr int maximumAveragedSamples = 25;
// The averaging window spans at most this share of the rise time, so that it
// does not blur the response it measures.
constexpr double averagingShareOfRise = 0.5;
// An overshoot of the averaged response up to this many of its σ can be noise.
constexpr double overshootNoiseSigmas = 4;

// Where the straight line between two samples reaches `level`; both are
// fractions of the way, the times are the samples'.
double crossingTime(double t0, double n0, double t1, double n1, double level)
{
    if (n1 == n0)
        return t1;
    // From share 0.05 at time 10 to 0.15 at time 12, level 0.1 is reached at 11.
    return t0 + (level - n0) / (n1 - n0) * (t1 - t0);
}

// The response as shares of the step from the old set-point (1 is the new
// set-point, and a falling step reads as a rising one), each sample the mean
// of `averaged` neighbours: the window shrunk at the start to the samples
// there are, the samples at the end without a whole window left out.
struct Shares
{
    std::vector<double> time;
    std::vector<double> share;

    Shares(const QList<QPointF> &actual, qsizetype first, qsizetype end, int averaged,
        double initial, double way)
    {
        const qsizetype half = averaged / 2;
        const qsizetype last = half == 0 ? end : std::max(first + 1, end - half);
        for (qsizetype i = first; i < last; ++i) {
            const qsizetype reach = std::min({half, i, end - 1 - i});
            double sum = 0;
            for (qsizetype k = i - reach; k <= i + reach; ++k)
                sum += actual[k].y();
            time.push_back(actual[i].x());
            share.push_back((sum / double(2 * reach + 1) - initial) / way);
        }
    }

    double firstCrossing(double level) const
    {
        for (size_t i = 0; i < share.size(); ++i) {
            if (share[i] >= level) {
                return i == 0 ? time[0]
                              : crossingTime(time[i - 1], share[i - 1], time[i], share[i], level);
            }
        }
        return nan;
    }

    double riseTime() const
    {
        return firstCrossing(StepResponse::riseTo) - firstCrossing(StepResponse::riseFrom);
    }

    // From `stepTime` until the shares stay within `band` of 1; NaN when they
    // enter it only at `tailFrom` or later.
    double settlingTime(double band, double stepTime, double tailFrom) const
    {
        const size_t count = share.size();
        size_t lastOutside = count;
        for (size_t i = count; i-- > 0;) {
            if (!(std::abs(share[i] - 1) <= band)) {
                lastOutside = i;
                break;
            }
        }
        if (lastOutside == count)
            return time[0] - stepTime;
        if (lastOutside + 1 == count)
            return nan;
        const double level = share[lastOutside] > 1 ? 1 + band : 1 - band;
        const double entered = crossingTime(time[lastOutside], share[lastOutside],
            time[lastOutside + 1], share[lastOutside + 1], level);
        return entered >= tailFrom ? nan : entered - stepTime;
    }
};

// The fewest samples, odd, whose mean leaves 3σ within averagedNoiseShare of
// the 2 % band, as long as they span no more than `spanLimit` samples.
int averagedSamplesFor(double sigma, double band, double spanLimit)
{
    if (!(sigma > 0) || !(band > 0))
        return 1;
    const double needed = 3 * sigma / (StepResponse::averagedNoiseShare * band);
    double count = std::ceil(needed * needed);
    count = std::min({count, double(maximumAveragedSamples), spanLimit});
    const int odd = std::max(1, int(count));
    return odd % 2 == 0 ? odd - 1 : odd;
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

std::optional<StepFigures> StepResponse::measure(
    const QList<QPointF> &setPoint, const QList<QPointF> &actual, Failure *failure)
{
    return measure(setPoint, actual, MeasurementNoise::estimate(actual), failure);
}

std::optional<StepFigures> StepResponse::measure(const QList<QPointF> &setPoint,
    const QList<QPointF> &actual, const MeasurementNoise &noise, Failure *failure)
{
    const auto fail = [failure](Failure why) {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (failure)
        *failure = Failure::None;

    qsizetype stepAt = -1;
    double jump = 0;
    for (qsizetype i = 1; i < setPoint.size(); ++i) {
        const double d = std::abs(setPoint[i].y() - setPoint[i - 1].y());
        if (d > jump) {
            jump = d;
            stepAt = i;
        }
    }
    if (stepAt < 0)
        return fail(Failure::NoStep);

    StepFigures f {};
    f.stepTime = setPoint[stepAt].x();
    f.initialValue = setPoint[stepAt - 1].y();
    f.finalValue = setPoint[stepAt].y();
    f.noise = noise;

    double endTime = std::numeric_limits<double>::infinity();
    for (qsizetype i = stepAt + 1; i < setPoint.size(); ++i) {
        if (std::abs(setPoint[i].y() - f.finalValue) > setPointTolerance * jump) {
            endTime = setPoint[i].x();
            break;
        }
    }

    // The samples of the new set-point: [first, end) of `actual`.
    const qsizetype first = std::lower_bound(actual.cbegin(), actual.cend(), f.stepTime,
                                [](const QPointF &p, double t) { return p.x() < t; })
        - actual.cbegin();
    qsizetype end = first;
    while (end < actual.size() && actual[end].x() < endTime)
        ++end;
    if (end - first < qsizetype(minimumResponseSamples))
        return fail(Failure::TooFewSamples);

    const double lastTime = actual[end - 1].x();
    const double tailFrom = lastTime - (lastTime - f.stepTime) / 10;
    double tailSum = 0;
    for (qsizetype i = first; i < end; ++i) {
        if (actual[i].x() >= tailFrom) {
            tailSum += actual[i].y();
            ++f.tailSamples;
        }
    }
    f.steadyStateError = f.finalValue - tailSum / f.tailSamples;

    std::vector<double> spacing;
    for (qsizetype i = first + 1; i < end; ++i)
        spacing.push_back(actual[i].x() - actual[i - 1].x());
    f.samplePeriod = median(std::move(spacing));

    const double way = f.finalValue - f.initialValue;
    const double stepSize = std::abs(way);
    const double twoPercent = settlingBand * stepSize;

    // How many samples to average: enough for the noise, few enough not to
    // blur the rise, which a light average of three first tells.
    const double roughRise = Shares(actual, first, end, 3, f.initialValue, way).riseTime();
    const double riseSpan = std::isnan(roughRise) ? (lastTime - f.stepTime) / 10 : roughRise;
    f.averagedSamples = averagedSamplesFor(
        noise.sigma, twoPercent, averagingShareOfRise * riseSpan / f.samplePeriod);
    // The band the noise needs: its averaged 3σ within averagedNoiseShare of
    // it (3σ of the samples themselves when the most are averaged), and a
    // quantum.
    const double averagedSigma = noise.sigma / std::sqrt(double(f.averagedSamples));
    const double noiseBand = std::max(3 * averagedSigma / averagedNoiseShare, noise.quantum);
    f.bandHalfWidth = std::max(twoPercent, noiseBand);
    f.noiseTooLarge = noiseBand > maximumBand * stepSize;

    const Shares response(actual, first, end, f.averagedSamples, f.initialValue, way);
    f.riseTime = response.riseTime();
    if (f.noiseTooLarge) {
        f.overshootPercent = nan;
        f.settlingTime = nan;
        return f;
    }
    const double overshootNoise = std::max(overshootNoiseSigmas * averagedSigma, noise.quantum);
    f.overshootNoisePercent = 100 * overshootNoise / stepSize;
    const double peak = *std::max_element(response.share.cbegin(), response.share.cend());
    f.overshootPercent = (peak - 1) * stepSize > overshootNoise ? (peak - 1) * 100 : 0.0;
    f.settlingTime = response.settlingTime(f.bandHalfWidth / stepSize, f.stepTime, tailFrom);
    return f;
}

QString StepResponse::toText(
    const StepFigures &figures, const QString &timeUnit, const QString &valueUnit)
{
    QStringList lines;
    lines << QStringLiteral("Step: %1 to %2 at %3")
                 .arg(valueText(figures.initialValue), valueText(figures.finalValue, valueUnit),
                     valueText(figures.stepTime, timeUnit));
    lines << QStringLiteral("Rise time 10-90 %: ") + StepFigureText::rise(figures, timeUnit);
    lines << QStringLiteral("Overshoot: ") + StepFigureText::overshoot(figures);
    const bool ownBand = figures.bandHalfWidth
        > settlingBand * std::abs(figures.finalValue - figures.initialValue);
    lines << (ownBand ? QStringLiteral("Settling time (%1): ").arg(StepFigureText::band(figures, valueUnit))
                      : QStringLiteral("Settling time 2 %: "))
            + StepFigureText::settling(figures, timeUnit);
    lines << QStringLiteral("Steady-state error: ")
            + errorText(figures.steadyStateError, figures, valueUnit);
    const QString noise = StepFigureText::noise(figures, valueUnit);
    if (!noise.isEmpty())
        lines << QStringLiteral("Noise: ") + noise;
    const QString why = StepFigureText::notMeasurableReason(figures, valueUnit);
    if (!why.isEmpty())
        lines << why;
    return lines.join(QLatin1Char('\n'));
}

QString StepResponse::errorText(double error, const StepFigures &figures, const QString &unit)
{
    if (std::isnan(error))
        return valueText(error, unit);
    // What the noise leaves of the mean over the tail.
    const double meanNoise = figures.tailSamples > 0
        ? figures.noise.sigma / std::sqrt(double(figures.tailSamples))
        : 0.0;
    const double resolution
        = std::max(1e-4 * std::abs(figures.finalValue - figures.initialValue), meanNoise);
    const int decimals
        = resolution > 0 ? std::clamp(int(std::ceil(-std::log10(resolution))), 0, 9) : 4;
    const QString number = StepFigureText::number(error, decimals);
    return unit.isEmpty() ? number : number + u' ' + unit;
}

} // namespace morlan::qt::scope
