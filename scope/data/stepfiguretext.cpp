/*
 * Turns the figures that StepResponse::measure() fills in into display text. A NaN figure becomes
 * a word, and noiseTooLarge decides whether that word blames the noise or the response. Times go
 * through time(), which rounds them to the sampling's resolution, and other numbers mostly through
 * number() with decimals chosen from their size. The functions keep no state, so they can be
 * called in any order.
 */
#include "stepfiguretext.h"

#include "valuetext.h"

#include <cmath>

namespace morlan::qt::scope {

namespace {

// As a share of the step: on a step of 300, noise with a half-width below 0.3 is not mentioned.
constexpr double visibleNoise = 1e-3;

QString withUnit(const QString &number, const QString &unit)
{
    return unit.isEmpty() ? number : number + u' ' + unit;
}

// Decimals enough for a tenth of `value`'s size, at least one.
int decimalsFor(double value)
{
    // Written as a negation so that NaN, like zero and negative values, returns here and never
    // reaches the logarithm.
    if (!(value > 0))
        return 1;
    // For 0.03, -log10 is about 1.52, rounded up to 2, plus 1 gives 3 decimals: 0.030. For 40 the
    // sum is 0, raised to 1: 40.0.
    return std::clamp(int(std::ceil(-std::log10(value))) + 1, 1, 6);
}

} // namespace

QString StepFigureText::rise(const StepFigures &figures, const QString &timeUnit)
{
    return std::isnan(figures.riseTime)
        ? QString::fromLatin1(NotReached)
        : time(figures.riseTime, figures.samplePeriod, timeUnit);
}

QString StepFigureText::overshoot(const StepFigures &figures)
{
    if (std::isnan(figures.overshootPercent))
        return QString::fromLatin1(figures.noiseTooLarge ? NotMeasurable : NoOvershoot);
    // None beyond the noise, where the noise shows at a tenth of a per cent.
    if (figures.overshootPercent == 0 && figures.overshootNoisePercent >= 0.05)
        return QStringLiteral("< %1 % (noise)").arg(number(figures.overshootNoisePercent, 1));
    return number(figures.overshootPercent, 1) + QStringLiteral(" %");
}

QString StepFigureText::settling(const StepFigures &figures, const QString &timeUnit)
{
    if (std::isnan(figures.settlingTime))
        return QString::fromLatin1(figures.noiseTooLarge ? NotMeasurable : NotSettled);
    return time(figures.settlingTime, figures.samplePeriod, timeUnit);
}

QString StepFigureText::band(const StepFigures &figures, const QString &valueUnit)
{
    const double step = std::abs(figures.finalValue - figures.initialValue);
    // measure() takes the larger of the 2 % band and the noise's band, so a half-width above 2 %
    // of the step can only come from the noise.
    const bool byNoise = figures.bandHalfWidth > StepResponse::settlingBand * step;
    const QString width = withUnit(
        u'\u00b1' + number(figures.bandHalfWidth, decimalsFor(figures.bandHalfWidth)), valueUnit);
    return byNoise ? QStringLiteral("%1, noise").arg(width)
                   : QStringLiteral("%1, %2 %").arg(width).arg(StepResponse::settlingBand * 100);
}

QString StepFigureText::noise(const StepFigures &figures, const QString &valueUnit)
{
    const MeasurementNoise &n = figures.noise;
    // A noise below the figures' own precision is none.
    if (n.halfWidth() < visibleNoise * std::abs(figures.finalValue - figures.initialValue))
        return QString();
    QString text = QStringLiteral("\u03c3 ") + withUnit(number(n.sigma, decimalsFor(n.sigma)), valueUnit);
    if (n.quantum > 0)
        text += QStringLiteral(", quantum ") + withUnit(valueText(n.quantum), valueUnit);
    if (figures.averagedSamples > 1)
        text += QStringLiteral(", judged on the mean of %1 samples").arg(figures.averagedSamples);
    return text;
}

QString StepFigureText::notMeasurableReason(const StepFigures &figures, const QString &valueUnit)
{
    if (!figures.noiseTooLarge)
        return QString();
    const double halfWidth = figures.bandHalfWidth;
    const double widest
        = StepResponse::maximumBand * std::abs(figures.finalValue - figures.initialValue);
    // The three-string arg() fills %1 to %3 in one pass, leaving %4 to the last one. A step of 300
    // gives a widest band of ±30.0 and 10 %.
    return QStringLiteral("%1: noise %2 exceeds the %3 band (%4 % of the step)")
        .arg(QString::fromLatin1(NotMeasurable),
            withUnit(u'\u00b1' + number(halfWidth, decimalsFor(halfWidth)), valueUnit),
            withUnit(u'\u00b1' + number(widest, decimalsFor(widest)), valueUnit))
        .arg(StepResponse::maximumBand * 100);
}

QString StepFigureText::time(double value, double period, const QString &unit)
{
    if (std::isnan(value) || !(period > 0))
        return valueText(value, unit);
    // A period of 10 gives power 1, so 47 is written as 50; a period of 0.5 gives power -1, so one
    // decimal is kept.
    const int power = int(std::floor(std::log10(period)));
    const double resolution = std::pow(10.0, power);
    return withUnit(number(std::round(value / resolution) * resolution, std::max(0, -power)), unit);
}

QString StepFigureText::number(double value, int decimals)
{
    const double factor = std::pow(10.0, decimals);
    const double rounded = std::round(value * factor) / factor;
    // No "-0.0": a value that rounds to nothing is 0.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', decimals);
}

} // namespace morlan::qt::scope
