/*
 * Finds the set-point's largest jump, cuts out the stretch of the actual curve that answers it and
 * derives the figures from that stretch. Levels are compared as shares of the step, so one set of
 * thresholds serves rising and falling steps. A rise or settling time that cannot be given travels
 * as NaN, which the text output turns into words. The text of the steady-state error takes its
 * decimals from the size of the step.
 */
#include "stepresponse.h"

#include "valuetext.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morlan::qt::scope {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double riseFrom = 0.1;
constexpr double riseTo = 0.9;
constexpr double settlingBand = 0.02;
// A later set-point more than this share of the step away ends the response.
constexpr double setPointTolerance = 0.005;

// Where the straight line between two samples reaches `level`; both are
// fractions of the way, the times are the samples'.
double crossingTime(double t0, double n0, double t1, double n1, double level)
{
    if (n1 == n0)
        return t1;
    // From share 0.05 at time 10 to 0.15 at time 12, level 0.1 is reached at 11.
    return t0 + (level - n0) / (n1 - n0) * (t1 - t0);
}

} // namespace

std::optional<StepFigures> StepResponse::measure(
    const QList<QPointF> &setPoint, const QList<QPointF> &actual, Failure *failure)
{
    const auto fail = [failure](Failure why) {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    // Reset first, so that a variable reused by the caller does not keep an earlier failure.
    if (failure)
        *failure = Failure::None;

    qsizetype stepAt = -1;
    double jump = 0;
    for (qsizetype i = 1; i < setPoint.size(); ++i) {
        const double d = std::abs(setPoint[i].y() - setPoint[i - 1].y());
        // Strictly greater: of equal jumps the first counts, and a constant set-point leaves
        // stepAt at -1.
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

    double endTime = std::numeric_limits<double>::infinity();
    for (qsizetype i = stepAt + 1; i < setPoint.size(); ++i) {
        // Compared with the new value, not with the sample before, so a slow drift ends the
        // response too: after a step of 100, once it is more than 0.5 away.
        if (std::abs(setPoint[i].y() - f.finalValue) > setPointTolerance * jump) {
            endTime = setPoint[i].x();
            break;
        }
    }

    // The binary search relies on ascending times; a sample exactly at the step's time belongs to
    // the response.
    const auto firstAfter = std::lower_bound(actual.cbegin(), actual.cend(), f.stepTime,
        [](const QPointF &p, double t) { return p.x() < t; });
    std::vector<QPointF> response;
    for (auto it = firstAfter; it != actual.cend() && it->x() < endTime; ++it)
        response.push_back(*it);
    if (response.size() < size_t(minimumResponseSamples))
        return fail(Failure::TooFewSamples);

    const double lastTime = response.back().x();
    // With the step at 100 and the last sample at 200 the tail starts at 190. The last sample is
    // always in it, so tailCount is at least 1.
    const double tailFrom = lastTime - (lastTime - f.stepTime) / 10;
    double tailSum = 0;
    int tailCount = 0;
    for (const QPointF &p : response) {
        if (p.x() >= tailFrom) {
            tailSum += p.y();
            ++tailCount;
        }
    }
    f.steadyStateError = f.finalValue - tailSum / tailCount;

    // Shares of the step from the old set-point: 1 is the new set-point, and
    // a falling step reads as a rising one.
    const double way = f.finalValue - f.initialValue;
    // The division below is by a nonzero step, as only a jump above 0 gets this far.
    std::vector<double> share(response.size());
    for (size_t i = 0; i < response.size(); ++i)
        share[i] = (response[i].y() - f.initialValue) / way;

    auto firstCrossing = [&](double level) {
        for (size_t i = 0; i < response.size(); ++i) {
            if (share[i] >= level) {
                // If the first sample is already at the level, the response has none before it to
                // interpolate from, so its own time counts.
                return i == 0 ? response[0].x()
                              : crossingTime(response[i - 1].x(), share[i - 1], response[i].x(),
                                  share[i], level);
            }
        }
        return nan;
    };
    // A response that never reaches 90 % gives NaN here, as NaN carries through the subtraction.
    f.riseTime = firstCrossing(riseTo) - firstCrossing(riseFrom);

    const double peak = *std::max_element(share.cbegin(), share.cend());
    // A step from 0 to 50 with a peak of 55 has a highest share of 1.1, an overshoot of 10 %.
    f.overshootPercent = std::max(0.0, (peak - 1) * 100);

    // Negated rather than written with >, so that a NaN share counts as outside the band.
    auto outside = [&](size_t i) { return !(std::abs(share[i] - 1) <= settlingBand); };
    // The size stands for "no sample outside"; the search runs backwards and stops at the latest
    // one.
    size_t lastOutside = response.size();
    for (size_t i = response.size(); i-- > 0;) {
        if (outside(i)) {
            lastOutside = i;
            break;
        }
    }
    if (lastOutside == response.size()) {
        f.settlingTime = response[0].x() - f.stepTime;
    } else if (lastOutside + 1 == response.size()) {
        f.settlingTime = nan;
    } else {
        // The band is entered through the edge on the side of the last sample outside: from 1.05
        // at time 40 to 1.01 at 44, the level is 1.02, crossed at 43.
        const double level = share[lastOutside] > 1 ? 1 + settlingBand : 1 - settlingBand;
        const double entered = crossingTime(response[lastOutside].x(), share[lastOutside],
            response[lastOutside + 1].x(), share[lastOutside + 1], level);
        f.settlingTime = entered >= tailFrom ? nan : entered - f.stepTime;
    }
    return f;
}

QString StepResponse::toText(
    const StepFigures &figures, const QString &timeUnit, const QString &valueUnit)
{
    auto orElse = [](double value, const QString &unit, const QString &missing) {
        return std::isnan(value) ? missing : valueText(value, unit);
    };
    const QString none = QStringLiteral("none");
    QStringList lines;
    // One arg() call with three values fills the places in a single pass, so a percent sign in a
    // unit is not taken for a placeholder.
    lines << QStringLiteral("Step: %1 to %2 at %3")
                 .arg(valueText(figures.initialValue), valueText(figures.finalValue, valueUnit),
                     valueText(figures.stepTime, timeUnit));
    lines << QStringLiteral("Rise time 10-90 %: ")
            + orElse(figures.riseTime, timeUnit, QStringLiteral("not reached"));
    // In tenths of a per cent: a response that only creeps up to its final
    // value reads 0, not a rounding error.
    lines << QStringLiteral("Overshoot: ")
            + (std::isnan(figures.overshootPercent)
                    ? none
                    : QString::number(figures.overshootPercent, 'f', 1) + QStringLiteral(" %"));
    lines << QStringLiteral("Settling time 2 %: ")
            + orElse(figures.settlingTime, timeUnit, QStringLiteral("not settled"));
    lines << QStringLiteral("Steady-state error: ")
            + errorText(figures.steadyStateError, figures, valueUnit);
    return lines.join(QLatin1Char('\n'));
}

QString StepResponse::errorText(double error, const StepFigures &figures, const QString &unit)
{
    if (std::isnan(error))
        return valueText(error, unit);
    const double resolution = 1e-4 * std::abs(figures.finalValue - figures.initialValue);
    // A step of 300 gives a resolution of 0.03 and so 2 decimals; steps of 10,000 and more give
    // none. Without a usable step size it is 4.
    const int decimals
        = resolution > 0 ? std::clamp(int(std::ceil(-std::log10(resolution))), 0, 9) : 4;
    const double factor = std::pow(10.0, decimals);
    // No "-0.00": a value that rounds to nothing is 0.
    const double rounded = std::round(error * factor) / factor;
    const QString number = QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
    return unit.isEmpty() ? number : number + u' ' + unit;
}

} // namespace morlan::qt::scope
