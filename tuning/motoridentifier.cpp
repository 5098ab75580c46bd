/*
 * Identifies a first-order motor model with dead time from recorded control values and speeds, or
 * refuses with a reason the user can act on. MotorIdentifier::identify() turns the samples into a
 * series, checks spacing and motion, searches the dead time, checks the result and hands it to
 * ModelCheck. Each stage relies on the ones before it, and the first refusal ends the run. A
 * doubtful verdict from ModelCheck does not refuse: the model is returned with its warnings.
 * longestStretch() works apart from this, cutting a recording down to a part without gaps.
 */
#include "motoridentifier.h"

#include "outputerrorfit.h"
#include "speedcontroller.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

// Both the clamp in readSeries() and the saturation count in checkExcitation() use this limit, so
// a clamped value counts as saturated.
constexpr double MaxControlValue = SpeedController::MaxControlValue;

// Returns false in every case, so a check can store its reason and fail in one statement. refusal
// may be null where the caller does not want the text.
bool refuse(QString *refusal, const QString &reason)
{
    if (refusal)
        *refusal = reason;
    return false;
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Takes a copy, because nth_element reorders it. values must not be empty; an even count gives the
// upper of the two middle values, 3 for 1, 2, 3, 4.
qint64 median(std::vector<qint64> values)
{
    std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The samples as a series on a time axis from the first; refused where the
// time goes back or stands still, or a speed is not a number. The steps
// between the samples in *steps.
bool readSeries(const QList<Board::MotorSample> &samples, SampleSeries *s,
    std::vector<qint64> *steps, QString *refusal)
{
    const qsizetype n = samples.size();
    s->timeMs.reserve(size_t(n));
    s->control.reserve(size_t(n));
    s->speed.reserve(size_t(n));
    // A 64-bit sum of the steps, so the axis keeps rising where the board's clock wraps.
    qint64 t = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const Board::MotorSample &sample = samples[k];
        // The difference is taken as a signed 32-bit number: from 4294967290 to 4 it is 10, while
        // a clock that went back gives a negative step.
        if (k > 0) {
            // The board's clock wraps around after 2^32 ms.
            const auto step = qint32(sample.time - samples[k - 1].time);
            if (step <= 0)
                return refuse(refusal,
                    QStringLiteral("the time goes back or stands still at %1 ms, after %2 ms")
                        .arg(sample.time)
                        .arg(samples[k - 1].time));
            // steps[k] lies between samples k and k + 1, one entry fewer than the samples;
            // checkSpacing() uses this to name the sample before a gap.
            steps->push_back(step);
            t += step;
        }
        // One NaN or infinite speed would spread through every sum and cost that follows, so it is
        // refused here.
        if (!std::isfinite(sample.actualSpeed))
            return refuse(refusal,
                QStringLiteral("the actual speed is not a finite number at %1 ms")
                    .arg(sample.time));
        s->timeMs.push_back(t);
        s->control.push_back(
            std::clamp(double(sample.controlValue), -MaxControlValue, MaxControlValue));
        s->speed.push_back(sample.actualSpeed);
    }
    return true;
}

// Samples close enough together, and no step a gap; the steps that are longer
// than usual but bridged in *bridged.
bool checkSpacing(const QList<Board::MotorSample> &samples, const std::vector<qint64> &steps,
    int *bridged, QString *refusal)
{
    // The median, not the mean, so that a few long gaps do not raise the very measure they are
    // judged by.
    const qint64 usualStep = median(steps);
    if (usualStep > MotorIdentifier::MaximumSamplePeriodMs)
        return refuse(refusal,
            QStringLiteral("samples every %1 ms: the fit takes samples at most %2 ms apart, "
                           "as a motor's time constant needs four of them; record at a higher "
                           "rate")
                .arg(usualStep)
                .arg(MotorIdentifier::MaximumSamplePeriodMs));
    *bridged = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        // The extra 1 ms allows for times rounded to whole milliseconds, which matters most where
        // the usual step is itself 1 or 2 ms.
        if (steps[k] > MotorIdentifier::GapFactor * usualStep + 1)
            return refuse(refusal,
                QStringLiteral("a gap of %1 ms after the sample at %2 ms, where samples come "
                               "every %3 ms: the fit needs samples without long gaps; take the "
                               "stretch before or after it")
                    .arg(steps[k])
                    .arg(samples[qsizetype(k)].time)
                    .arg(usualStep));
        // Counted but accepted: at a usual step of 10 ms, a step of 22 ms or more counts as
        // bridged, up to the limit for a gap above.
        if (steps[k] > 2 * usualStep + 1)
            ++*bridged;
    }
    return true;
}

// Enough motion and a control value that moves, not stuck at its limit.
bool checkExcitation(const SampleSeries &s, Identification *result, QString *refusal)
{
    const auto [minSpeed, maxSpeed] = std::minmax_element(s.speed.cbegin(), s.speed.cend());
    // Keeps its sign: speeds from −800 to 300 rpm give −800. The tests below use the magnitude.
    result->largestSpeedRpm = std::abs(*maxSpeed) >= std::abs(*minSpeed) ? *maxSpeed : *minSpeed;
    if (std::abs(result->largestSpeedRpm) < MotorIdentifier::MinimumMotionRpm)
        return refuse(refusal,
            QStringLiteral("no motion: the actual speed stays within ±%1 rpm, the fit needs "
                           "%2 rpm or more")
                .arg(number(std::abs(result->largestSpeedRpm), 1))
                .arg(MotorIdentifier::MinimumMotionRpm));
    // A motor turning steadily at high speed passes the test above, but a constant speed shows
    // neither lag nor gain apart from friction.
    if (*maxSpeed - *minSpeed < MotorIdentifier::MinimumMotionRpm)
        return refuse(refusal,
            QStringLiteral("the actual speed hardly changes (%1 to %2 rpm): the fit needs it to "
                           "vary by %3 rpm or more")
                .arg(number(*minSpeed, 1), number(*maxSpeed, 1))
                .arg(MotorIdentifier::MinimumMotionRpm));

    const auto [minControl, maxControl] = std::minmax_element(s.control.cbegin(), s.control.cend());
    result->controlMin = int(*minControl);
    result->controlMax = int(*maxControl);
    // Equality is enough, as readSeries() has clamped the values to the limit.
    const auto saturated = std::count_if(s.control.cbegin(), s.control.cend(),
        [](double u) { return std::abs(u) >= MaxControlValue; });
    result->saturatedPercent = 100.0 * double(saturated) / double(s.size());
    if (result->saturatedPercent > MotorIdentifier::MaximumSaturatedPercent)
        return refuse(refusal,
            QStringLiteral("the control value is at its limit of ±1000 in %1 % of the samples, "
                           "more than %2 %: there the speed tells nothing of the gain; use "
                           "smaller steps or the acceleration limit")
                .arg(number(result->saturatedPercent, 1))
                .arg(MotorIdentifier::MaximumSaturatedPercent));
    // The figures are already in result at this point, but identify() gives nothing back after a
    // refusal, so only the text reaches the caller.
    if (result->controlMax - result->controlMin < MotorIdentifier::MinimumControlSpread)
        return refuse(refusal,
            QStringLiteral("the control value hardly changes (%1 to %2): the fit needs it to "
                           "vary by %3 or more, e.g. through set-point steps")
                .arg(result->controlMin)
                .arg(result->controlMax)
                .arg(MotorIdentifier::MinimumControlSpread));
    return true;
}

// A refined model with the cost and Jᵀ·J of that same fit. The three must stay together, as
// ModelCheck derives its error bars from them.
struct Fit
{
    PlantModel model;
    double cost = 0;
    std::vector<std::vector<double>> jtj;
};

// The dead time and model that fit best: a rough cost for each dead time from
// its least-squares start, then the refinement from the best of them on to
// its neighbours while they fit better.
std::optional<Fit> fitDeadTime(const SampleSeries &s, OutputErrorFit::Span span, int maxDead)
{
    // Indexed by dead time in ms. Infinity marks one without a start, so the search for the
    // smallest passes over it.
    std::vector<double> startCost(size_t(maxDead) + 1, std::numeric_limits<double>::infinity());
    std::vector<std::optional<PlantModel>> starts(size_t(maxDead) + 1);
    std::vector<double> scratch;
    for (int d = 0; d <= maxDead; ++d) {
        starts[size_t(d)] = OutputErrorFit::leastSquaresStart(s, span, d);
        if (starts[size_t(d)])
            startCost[size_t(d)]
                = OutputErrorFit::residuals(s, span, {*starts[size_t(d)], std::nullopt, 0}, &scratch);
    }
    const auto bestStart = std::min_element(startCost.cbegin(), startCost.cend());
    // The smallest is infinite only when no dead time gave a usable start.
    if (!std::isfinite(*bestStart))
        return std::nullopt;
    // Keyed by dead time, so each is refined at most once however often the search comes past.
    std::map<int, Fit> refined;
    // Does nothing for a dead time out of range, done before or without a start, so the loop below
    // can ask for neighbours without checking.
    auto refineAt = [&](int d) {
        if (d < 0 || d > maxDead || refined.count(d) || !starts[size_t(d)])
            return;
        Fit fit;
        fit.model = OutputErrorFit::refineFirstOrder(s, span, *starts[size_t(d)], &fit.cost, &fit.jtj);
        refined[d] = fit;
    };
    int best = int(bestStart - startCost.cbegin());
    // Moves towards the cheapest refined dead time until it is the one in the middle. From 6 it
    // refines 5, 6 and 7; if 7 is cheapest it adds 8, and stops if 7 still wins. It ends because
    // each move needs a newly refined dead time and their number is limited. It finds the minimum
    // next to the best start, not necessarily the lowest of all.
    for (;;) {
        refineAt(best - 1);
        refineAt(best);
        refineAt(best + 1);
        const auto it = std::min_element(refined.cbegin(), refined.cend(),
            [](const auto &a, const auto &b) { return a.second.cost < b.second.cost; });
        if (it->first == best)
            break;
        best = it->first;
    }
    return refined[best];
}

// nrmse over the samples compared.
double normalisedError(const SampleSeries &s, OutputErrorFit::Span span, double cost)
{
    // The span's first sample is left out, here and in the sum below, to match the samples the
    // cost was summed over.
    double mean = 0;
    for (size_t k = span.first + 1; k < span.end; ++k)
        mean += s.speed[k];
    mean /= double(span.compared());
    double variance = 0;
    for (size_t k = span.first + 1; k < span.end; ++k)
        variance += (s.speed[k] - mean) * (s.speed[k] - mean);
    // Both are sums over the same samples, so their number cancels. 0 is a perfect fit and 1 no
    // better than a constant at the mean; a cost of 400 against 40000 gives 0.1.
    return std::sqrt(cost / variance);
}

// A model the samples can tell: a positive gain, a lag of several sample
// periods, samples over several lags, a fit that explains the speed.
bool checkFit(const Identification &result, double cost, qint64 span, QString *refusal)
{
    const double tau = result.model.timeConstantMs();
    const double gain = result.model.gainRpmPerUnit();
    // Tested first, since the other limits mean nothing for a model without a positive gain. The
    // negation catches a NaN gain as well.
    if (!(gain > 0) || !std::isfinite(cost))
        return refuse(refusal,
            QStringLiteral("the speed does not follow the control value as a first-order "
                           "motor does: the fit gives a gain of %1 rpm per unit")
                .arg(number(gain, 3)));
    if (tau < MotorIdentifier::MinimumPeriodsPerTimeConstant * result.samplePeriodMs)
        return refuse(refusal,
            QStringLiteral("the fit gives a time constant of %1 ms, less than %2 sample periods "
                           "of %3 ms: too short to tell from these samples; record at a "
                           "higher rate")
                .arg(number(tau, 1))
                .arg(MotorIdentifier::MinimumPeriodsPerTimeConstant)
                .arg(number(result.samplePeriodMs, 1)));
    // A recording much shorter than the motor's response shows only its beginning, where a high
    // gain with a long lag looks like a lower gain with a short one.
    if (double(span) < MotorIdentifier::MinimumSpanInTimeConstants * tau)
        return refuse(refusal,
            QStringLiteral("the samples span %1 ms, less than %2 time constants of the motor "
                           "(%3 ms each): record longer")
                .arg(span)
                .arg(MotorIdentifier::MinimumSpanInTimeConstants)
                .arg(number(tau, 1)));
    // Negated so that a NaN error refuses too.
    if (!(result.nrmse <= MotorIdentifier::MaximumNrmse))
        return refuse(refusal,
            QStringLiteral("the model does not fit the samples: normalised RMS error %1, "
                           "more than %2")
                .arg(number(result.nrmse, 3))
                .arg(MotorIdentifier::MaximumNrmse));
    return true;
}

} // namespace

std::optional<Identification> MotorIdentifier::identify(
    const QList<Board::MotorSample> &samples, QString *refusal)
{
    const qsizetype n = samples.size();
    if (n < MinimumSamples) {
        refuse(refusal,
            QStringLiteral("too few samples: %1, the fit needs at least %2")
                .arg(n)
                .arg(MinimumSamples));
        return std::nullopt;
    }
    SampleSeries s;
    std::vector<qint64> steps;
    Identification result;
    // The order matters: checkSpacing() takes the median of the steps that readSeries() fills in,
    // and is not reached if that refuses.
    if (!readSeries(samples, &s, &steps, refusal)
        || !checkSpacing(samples, steps, &result.bridgedGaps, refusal))
        return std::nullopt;
    result.speedNoise = morlan::qt::scope::MeasurementNoise::estimate(s.speed);
    if (!checkExcitation(s, &result, refusal))
        return std::nullopt;

    // The time axis starts at 0, so the last time is the whole span.
    const qint64 span = s.timeMs.back();
    // The mean period, while checkSpacing() judges by the median: 1001 samples over 5000 ms give 5
    // ms.
    result.samplePeriodMs = double(span) / double(n - 1);
    // At most a tenth of the span, so that enough samples remain after those set aside for it:
    // 2000 ms of samples allow 200 ms, or MaximumDeadTimeMs if that is less.
    const int maxDead = int(std::min<qint64>(MaximumDeadTimeMs, span / 10));
    // The first samples feed the longest dead time tried.
    OutputErrorFit::Span compared {0, s.size()};
    // The same span serves every dead time, which makes their costs comparable; a span that grew
    // as the dead time shrank would favour one over another. The loop ends within the series, as
    // maxDead is at most a tenth of the last time.
    while (s.timeMs[compared.first] < maxDead)
        ++compared.first;
    // Done once, before the first fit; from here on the fits and ModelCheck only read the series.
    s.interpolateControl();

    const std::optional<Fit> fit = fitDeadTime(s, compared, maxDead);
    if (!fit) {
        refuse(refusal,
            QStringLiteral("the speed does not follow the control value as a first-order "
                           "motor does: no time constant fits"));
        return std::nullopt;
    }
    result.model = fit->model;
    result.samplesUsed = int(compared.compared());
    result.nrmse = normalisedError(s, compared, fit->cost);
    if (!checkFit(result, fit->cost, span, refusal))
        return std::nullopt;

    // The values follow the order of ModelCheck::Input. It refers to s rather than copying it,
    // which holds here because run() returns before s goes out of scope.
    result.check = ModelCheck::run({s, compared, fit->model, fit->cost, fit->jtj, maxDead,
        result.speedNoise, result.samplePeriodMs, result.nrmse});
    return result;
}

// Returns the longest run of samples whose steps are positive and not a gap by the rule of
// checkSpacing(). Times 0, 10, 20, 20, 30, 40, 50 break at the step of 0: the first three samples
// are one stretch, the last four the longer one returned.
QList<Board::MotorSample> MotorIdentifier::longestStretch(const QList<Board::MotorSample> &samples)
{
    if (samples.size() < 2)
        return samples;
    std::vector<qint64> steps;
    steps.reserve(size_t(samples.size() - 1));
    for (qsizetype k = 1; k < samples.size(); ++k)
        steps.push_back(qint32(samples[k].time - samples[k - 1].time));
    // At least 1 ms, so that a recording where most steps are zero or negative still gives a
    // sensible limit for gaps.
    const qint64 usualStep = std::max<qint64>(1, median(steps));
    qsizetype bestFirst = 0;
    qsizetype bestEnd = 1;
    qsizetype first = 0;
    // Runs one past the last sample to close the final stretch. The test for the end comes first
    // in breaks, so steps is not read beyond its last entry.
    for (qsizetype k = 1; k <= samples.size(); ++k) {
        const bool breaks = k == samples.size() || steps[size_t(k - 1)] <= 0
            || double(steps[size_t(k - 1)]) > GapFactor * double(usualStep) + 1;
        if (!breaks)
            continue;
        // Strictly longer, so of two equal stretches the earlier is kept.
        if (k - first > bestEnd - bestFirst) {
            bestFirst = first;
            bestEnd = k;
        }
        first = k;
    }
    return samples.mid(bestFirst, bestEnd - bestFirst);
}
