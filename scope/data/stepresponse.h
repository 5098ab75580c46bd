#ifndef SCOPE_STEPRESPONSE_H
#define SCOPE_STEPRESPONSE_H

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace morlan::qt::scope {

// The figures of one step response, in the caller's units of time and value.
// A figure that the samples cannot give is NaN: the rise time when the
// response never reaches 90 %, the settling time when it has not settled by
// the end of the samples, and all but the steady-state error when the
// response does not move at all.
struct StepFigures
{
    double stepTime;
    // The set-point before and after the step.
    double initialValue;
    double finalValue;
    // From 10 % to 90 % of the way from the response's value before the step
    // to its final value.
    double riseTime;
    // The peak beyond the final value, in % of the way; 0 without one.
    double overshootPercent;
    // From the step until the response stays within 2 % of the way around
    // its final value.
    double settlingTime;
    // The final set-point less the response's final value.
    double steadyStateError;
};

// Measures the response of a control loop to a step of its set-point, as
// textbooks define the figures. The step is the set-point's largest jump
// between two samples, so the samples must hold the set-point before it; the
// response is looked at from then until the set-point leaves its new value or
// the samples end. Its value before the step is the mean of its last (up to
// ten) samples before it, or the old set-point when there are none. Its final
// value is
// its mean over the last tenth of that time, which also must lie wholly
// within the 2 % band for the response to count as settled. Crossing times are
// interpolated between samples.
class StepResponse
{
public:
    // Both curves as (time, value) samples in ascending time. Nothing when the
    // set-point has no step or the response has fewer than three samples
    // after it.
    static std::optional<StepFigures> measure(
        const QList<QPointF> &setPoint, const QList<QPointF> &actual);

    // One figure a line, "name: value unit", for showing and copying.
    static QString toText(
        const StepFigures &figures, const QString &timeUnit, const QString &valueUnit);
};

} // namespace morlan::qt::scope

#endif // SCOPE_STEPRESPONSE_H
