#ifndef SCOPE_STEPRESPONSE_H
#define SCOPE_STEPRESPONSE_H

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace morlan::qt::scope {

// The figures of one step response, in the caller's units of time and value,
// all measured against the set-point: the step goes from the set-point before
// it to the set-point after it. A figure that the samples cannot give is NaN:
// the rise time when the response never reaches 90 % of the step, the
// settling time when it has not settled by the end of the samples.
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
    // without one.
    double overshootPercent;
    // From the step until the response stays within 2 % of the step around
    // the new set-point to the end of the samples.
    double settlingTime;
    // The new set-point less the response's mean over the last tenth of the
    // time after the step.
    double steadyStateError;
};

// Measures the response of a control loop to a step of its set-point. The
// step is the set-point's largest jump between two samples, so the samples
// must hold the set-point before it; the response is looked at from then
// until the set-point leaves its new value or the samples end. Crossing times
// are interpolated between samples. A response that enters the 2 % band only
// in the last tenth of that time has not settled: that it stays there cannot
// be seen.
class StepResponse
{
public:
    // Why measure() gives no figures.
    enum class Failure { None, NoStep, TooFewSamples };

    // At least this many samples of the response after the step.
    static constexpr int minimumResponseSamples = 3;

    // Both curves as (time, value) samples in ascending time. Nothing when the
    // set-point has no step or the response has fewer than
    // minimumResponseSamples samples after it; `failure` then says which.
    static std::optional<StepFigures> measure(
        const QList<QPointF> &setPoint, const QList<QPointF> &actual, Failure *failure = nullptr);

    // One figure a line, "name: value unit", for showing and copying.
    static QString toText(
        const StepFigures &figures, const QString &timeUnit, const QString &valueUnit);
    // A steady-state error, or a difference of two, to a ten-thousandth of
    // the step: the float noise of a response that reached its set-point
    // reads 0, not a figure in the fifth digit.
    static QString errorText(double error, const StepFigures &figures, const QString &unit);
};

} // namespace morlan::qt::scope

#endif // SCOPE_STEPRESPONSE_H
