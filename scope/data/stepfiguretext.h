#ifndef SCOPE_STEPFIGURETEXT_H
#define SCOPE_STEPFIGURETEXT_H

#include "stepresponse.h"

#include <QString>

namespace morlan::qt::scope {

// The step figures as every part of the tool writes them: the scope's
// readout, the tuning panel, qx31tune and the tuning file. A figure that the
// response does not give is a word, never a number. A time is written to the
// sample period's resolution: its power of ten (1 ms samples give whole ms,
// 10 ms samples tens of ms), never to digits the sampling cannot give.
class StepFigureText
{
public:
    // The words for a missing figure, as they stand (the tuning file's values).
    static constexpr const char *NotReached = "not reached"; // rise: 90 % never reached
    static constexpr const char *NoOvershoot = "none"; // overshoot: the response did not move
    static constexpr const char *NotSettled = "not settled"; // settling: not within the band
    // Settling and overshoot when the noise is wider than the widest band.
    static constexpr const char *NotMeasurable = "not measurable";

    static QString rise(const StepFigures &figures, const QString &timeUnit);
    // In tenths of a per cent: a response that only creeps up to its final
    // value reads 0, not a rounding error; one with none beyond the noise
    // "< 1.3 % (noise)".
    static QString overshoot(const StepFigures &figures);
    static QString settling(const StepFigures &figures, const QString &timeUnit);
    // The settling band, e.g. "±6.0 rpm, 2 %" or "±15.0 rpm, noise".
    static QString band(const StepFigures &figures, const QString &valueUnit);
    // The noise the figures rest on, e.g. "σ 2.0 rpm, quantum 6.25 rpm,
    // averaged over 25 samples"; empty without noise.
    static QString noise(const StepFigures &figures, const QString &valueUnit);
    // Why settling and overshoot are missing when the band the noise needs is
    // too wide: "not measurable: noise ±40.0 rpm exceeds the ±30.0 rpm band
    // (10 % of the step)"; empty otherwise.
    static QString notMeasurableReason(const StepFigures &figures, const QString &valueUnit);

    // `value` to the resolution of `period` (none where it is 0), with the unit.
    static QString time(double value, double period, const QString &unit);
    // A value to `decimals`, as the scope writes numbers of its own.
    static QString number(double value, int decimals);
};

} // namespace morlan::qt::scope

#endif // SCOPE_STEPFIGURETEXT_H
