#ifndef LOOPMARGINS_H
#define LOOPMARGINS_H

#include <QList>

#include <complex>

// How far a feedback loop is from instability, read from its open loop's
// frequency response L (the controller times the plant, the loop broken at
// the measured speed) on an ascending grid of frequencies.
//
// The phase is unwrapped along the grid from its first point, taken in
// (−180°, 180°]: a loop whose phase falls through −180° has a negative phase
// margin, not one near 180°. Between grid points magnitude and phase are
// interpolated linearly against log frequency (the magnitude as log |L|).
// Where a curve crosses its level more than once, the smallest margin counts:
// the nearest way to instability.
struct LoopMargins
{
    // Ms = max |1 / (1 + L)| over the grid: how much the loop amplifies a
    // disturbance at its worst frequency; 1 / Ms is the least distance of L
    // from −1. Below 1.4 is a well damped loop, above 2 close to oscillating.
    double peakSensitivity = 0;
    double peakSensitivityHz = 0;
    // −20·log10 |L| where the phase crosses −180° (mod 360°): how many dB the
    // loop gain may grow before the loop oscillates there. +∞ and NaN Hz when
    // the phase never crosses it on the grid.
    double gainMarginDb = 0;
    double phaseCrossoverHz = 0;
    // 180° + the phase where |L| crosses 1: how much more lag the loop bears
    // there. +∞ and NaN Hz when |L| never crosses 1 on the grid.
    double phaseMarginDeg = 0;
    double gainCrossoverHz = 0;

    // Both lists of one length, at least 2, the frequencies ascending and
    // above 0. Empty lists or lists that differ give Ms NaN.
    static LoopMargins measure(
        const QList<double> &frequencyHz, const QList<std::complex<double>> &openLoop);
};

#endif // LOOPMARGINS_H
