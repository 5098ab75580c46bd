#ifndef SCOPE_STEPRESPONSE_H
#define SCOPE_STEPRESPONSE_H

#include "measurementnoise.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace morlan::qt::scope {

// The figures of one step response, in the caller's units of time and value,
// all measured against the set-point: the step goes from the set-point before
// it to the set-point after it. A figure that the samples cannot give is NaN:
// the rise time when the response never reaches 90 % of the step, the
// settling time when it has not settled by the end of the samples, settling
// and overshoot both when the noise is too large for them (noiseTooLarge).
struct StepFigures
{
    double stepTime;
    // The set-point before and after the step.
    double initialValue;
    double finalValue;
    // From where the response first reaches 10 % of the step to where it first
    // reaches 90 % of it.
    double riseTime;
    // The largest excursion beyond the new set-point, in % of the step; 0
    // without one, or with one no larger than the noise left after averaging.
    double overshootPercent;
    // From the step until the response stays within the band (bandHalfWidth
    // around the new set-point) to the end of the samples.
    double settlingTime;
    // The new set-point less the response's mean over the last tenth of the
    // time after the step.
    double steadyStateError;

    // What the figures rest on. The band: 2 % of the step, or what the noise
    // needs where that is wider (StepResponse).
    double bandHalfWidth = 0;
    MeasurementNoise noise {};
    // The samples' usual spacing after the step: times are not known closer.
    double samplePeriod = 0;
    // The response is judged on the mean of this many neighbouring samples
    // (1: as measured), so that its noise stays within a fifth of the band.
    int averagedSamples = 1;
    // The samples the steady-state error is the mean of.
    int tailSamples = 0;
    // An overshoot up to this (in % of the step) cannot be told from the
    // averaged noise, and reads 0.
    double overshootNoisePercent = 0;
    // The band the noise needs is wider than StepResponse::maximumBand of the
    // step: no settling time and no overshoot.
    bool noiseTooLarge = false;
};

// Measures the response of a control loop to a step of its set-point. The
// step is the set-point's largest jump between two samples, so the samples
// must hold the set-point before it; the response is looked at from then
// until the set-point leaves its new value or the samples end. Crossing times
// are interpolated between samples. A response that enters the band only in
// the last tenth of that time has not settled: that it stays there cannot be
// seen.
//
// With noise the response is judged on a centred moving average of n
// samples: as many as bring its 3σ/√n within a fifth of the 2 % band, at most
// 25 and spanning at most half the rise time. The band is 2 % of the step, or
// where wider what the noise needs: five times the averaged 3σ (3σ itself at
// 25 samples), and a quantum. A single noisy sample then neither settles nor
// unsettles the response; an overshoot within 4 averaged σ reads 0. Past 10 %
// of the step a band no longer says settled, and the figures say so. Without
// noise every figure is as measured sample by sample.
class StepResponse
{
public:
    // Why measure() gives no figures.
    enum class Failure { None, NoStep, TooFewSamples };

    // At least this many samples of the response after the step.
    static constexpr int minimumResponseSamples = 3;
    // Rise from and to, and the settling band, as shares of the step.
    static constexpr double riseFrom = 0.1;
    static constexpr double riseTo = 0.9;
    static constexpr double settlingBand = 0.02;
    // The widest band, as a share of the step, that the noise may widen it to.
    static constexpr double maximumBand = 0.1;
    // The averaged noise's 3σ may be at most this share of the band.
    static constexpr double averagedNoiseShare = 0.2;

    // Both curves as (time, value) samples in ascending time. Nothing when the
    // set-point has no step or the response has fewer than
    // minimumResponseSamples samples after it; `failure` then says which.
    // The noise is estimated from `actual` (MeasurementNoise::estimate).
    static std::optional<StepFigures> measure(
        const QList<QPointF> &setPoint, const QList<QPointF> &actual, Failure *failure = nullptr);
    // With a noise known from elsewhere: a longer stretch of the same
    // measurement, or the measured noise a predicted curve is to be compared
    // under.
    static std::optional<StepFigures> measure(const QList<QPointF> &setPoint,
        const QList<QPointF> &actual, const MeasurementNoise &noise, Failure *failure = nullptr);

    // One figure a line, "name: value unit", for showing and copying.
    static QString toText(
        const StepFigures &figures, const QString &timeUnit, const QString &valueUnit);
    // A steady-state error, or a difference of two, to a ten-thousandth of
    // the step, or to what the noise leaves of its mean where coarser: the
    // float noise of a response that reached its set-point reads 0, not a
    // figure in the fifth digit.
    static QString errorText(double error, const StepFigures &figures, const QString &unit);
};

} // namespace morlan::qt::scope

#endif // SCOPE_STEPRESPONSE_H
