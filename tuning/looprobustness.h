#ifndef LOOPROBUSTNESS_H
#define LOOPROBUSTNESS_H

#include "gainsuggestion.h"
#include "loopmargins.h"
#include "measurementnoise.h"
#include "plantmodel.h"

#include <QString>

// How robust a suggestion is on the model it comes from: the margins of the
// board's sampled 1 ms loop (SampledLoop) for the model and the gains, whether
// that loop is stable at all, and how much the measured speed's noise will
// shake the control value. Margins from a model see only what the model
// holds: a resonance the samples did not excite is in neither.
struct LoopRobustness
{
    // Above this peak sensitivity a loop amplifies disturbances near its
    // crossover by more than 4 dB and rings: the suggestion is marked.
    static constexpr double MaximumPeakSensitivity = 1.6;

    LoopMargins margins;
    bool stable = false;
    // The control value's standard deviation from the speed's noise alone:
    // σ · sqrt(mean over the loop's frequencies of |C / (1 + L)|²), the noise
    // white at the controller's 1 ms. In control value units.
    double controlJitter = 0;

    // Unstable, or Ms above MaximumPeakSensitivity.
    bool marked() const;
    // e.g. "Ms 1.31, gain margin 11.2 dB, phase margin 61°"
    QString marginsText() const;

    static LoopRobustness of(const PlantModel &model, const PiGains &gains,
        const morlan::qt::scope::MeasurementNoise &noise);
};

#endif // LOOPROBUSTNESS_H
