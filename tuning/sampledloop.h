#ifndef SAMPLEDLOOP_H
#define SAMPLEDLOOP_H

#include "gainsuggestion.h"
#include "plantmodel.h"
#include "speedcontroller.h"

#include <QList>

#include <complex>

// The board's speed loop as it runs, sampled every 1 ms, linearised: the PI
// law of SpeedController inside its ±1000 clamp (anti-windup and the
// acceleration limit then do nothing to small signals; the limit shapes the
// set-point outside the loop) on a PlantModel of a turning motor (friction is
// then a constant offset and drops out).
//
// Per step n: u[n] = kp·e[n] + I[n], I[n] = I[n−1] + ki·e[n] from the speed
// v[n] at the step's start; v[n+1] = a·v[n] + K·(1 − a)·u[n − θ] with
// a = exp(−1 ms / τ). So, with z = exp(j·2π·f·1 ms):
//   C(z) = kp + ki·z / (z − 1),   P(z) = K·(1 − a) / ((z − a)·z^θ).
class SampledLoop
{
public:
    static constexpr double StepMs = SpeedController::StepMs;
    // Half the controller's rate: the highest frequency a 1 ms loop has.
    static constexpr double NyquistHz = 500.0 / StepMs;

    // The controller's response from the measured speed's error to the
    // control value, at `hz` (0 < hz ≤ NyquistHz).
    static std::complex<double> controller(const PiGains &gains, double hz);
    // The model's response from the control value to the speed.
    static std::complex<double> plant(const PlantModel &model, double hz);
    // The open loop L = C·P, at each frequency.
    static QList<std::complex<double>> openLoop(
        const PlantModel &model, const PiGains &gains, const QList<double> &frequencyHz);
    // `points` frequencies spaced evenly on a log scale from `lowestHz` to
    // NyquistHz, both included.
    static QList<double> frequencyGrid(double lowestHz = 0.01, int points = 4000);

    // Whether the linear closed loop is stable: every root of its
    // characteristic polynomial (z − 1)(z − a)·z^θ + K(1 − a)·((kp + ki)·z − kp)
    // inside the unit circle (counted by the argument principle). Margins of
    // an unstable loop describe nothing real.
    static bool isStable(const PlantModel &model, const PiGains &gains);
};

#endif // SAMPLEDLOOP_H
