#ifndef MODELCHECK_H
#define MODELCHECK_H

#include "measurementnoise.h"
#include "outputerrorfit.h"
#include "plantmodel.h"

#include <QList>
#include <QString>

#include <optional>

// Whether a first-order model fitted to a motor's samples can be trusted: the
// figures with their uncertainty, and a verdict, "fits" or "doubtful" with
// each reason. It looks for what the fit alone would not tell:
// - a residual larger than the noise explains;
// - a gain or friction that differs by direction of rotation;
// - two halves of the samples that tell different motors (a load, a change);
// - a dead time the cost cannot tell (a flat minimum);
// - a second lag that predicts samples the fit did not see better;
// - control values that jump between samples too far apart to show how they
//   moved;
// - a speed quantised coarsely against its range;
// - a residual that rings at one frequency well above the motor's own (a
//   resonance the model does not hold).
// A doubtful model keeps its figures; a suggestion from it says why it cannot
// be trusted.
struct ModelCheck
{
    enum class Reason {
        Residual,
        Uncertain,
        DeadTime,
        Halves,
        Direction,
        SecondLag,
        ControlJumps,
        Quantised,
        Ringing,
    };
    struct Warning
    {
        Reason reason;
        QString text;
    };

    // What the model check was given: the samples, the fit and its cost per
    // dead time, the noise.
    struct Input
    {
        const SampleSeries &series;
        OutputErrorFit::Span span;
        PlantModel model;
        double cost = 0;
        std::vector<std::vector<double>> jtj;
        int maximumDeadTimeMs = 0;
        morlan::qt::scope::MeasurementNoise noise;
        double samplePeriodMs = 0;
        double nrmse = 0;
    };

    QList<Warning> warnings;

    // RMS of measured less simulated speed, rpm.
    double residualRmsRpm = 0;
    // About 95 %: K ± gainUncertainty, τ ± timeConstantUncertainty.
    double gainUncertainty = 0;
    double timeConstantUncertaintyMs = 0;
    // The dead times that fit about as well as the one taken.
    int deadTimeLowMs = 0;
    int deadTimeHighMs = 0;
    // The halves' models, where both fit.
    std::optional<PlantModel> firstHalf;
    std::optional<PlantModel> secondHalf;
    // Forward and reverse, where the motor ran both ways.
    std::optional<PlantModel> forward;
    std::optional<PlantModel> reverse;
    // Held-out RMS errors: each half's model on the other half, first-order
    // and with a second lag (its time constant in ms); 0 where not tried.
    double firstOrderHeldOutRpm = 0;
    double secondLagHeldOutRpm = 0;
    double secondLagMs = 0;
    // The residual's strongest frequency above the motor's own and the share
    // of the residual's power within a few bins of it; 0 where not looked at.
    double residualPeakHz = 0;
    double residualPeakShare = 0;

    bool fits() const { return warnings.isEmpty(); }
    // "model check: fits" or "model check: doubtful".
    QString verdictText() const;
    // Why a suggestion from this model cannot be trusted; empty while it fits.
    QString suggestionCaveat() const;

    static ModelCheck run(const Input &input);
};

#endif // MODELCHECK_H
