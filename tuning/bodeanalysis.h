#ifndef BODEANALYSIS_H
#define BODEANALYSIS_H

#include "frequencyresponse.h"
#include "gainsuggestion.h"
#include "loopmargins.h"
#include "looprobustness.h"
#include "plantmodel.h"

#include <QList>
#include <QString>

#include <complex>
#include <optional>

// A figure from the measurement: a number, or the word that says why there
// is none.
struct MeasuredFigure
{
    std::optional<double> value;
    QString word;

    static MeasuredFigure of(double value) { return {value, {}}; }
    static MeasuredFigure because(const QString &word) { return {std::nullopt, word}; }
};

// The measured frequency response against the identified model, under a
// pair of gains.
struct BodeComparison
{
    // At each frequency of the estimate: the model's plant in the estimate's
    // timing (the control value of the ms ending at a sample against its
    // speed) and both open loops L = C·G·z⁻¹ (the controller reads the speed
    // at the start of its step), as SampledLoop has them.
    QList<std::complex<double>> modelPlant;
    QList<std::complex<double>> measuredOpenLoop;
    QList<std::complex<double>> modelOpenLoop;
    // Phases in degrees, continuous along the frequency: the model's
    // unwrapped, the measurement's on the branch nearest the model's.
    QList<double> measuredPhaseDeg;
    QList<double> modelPhaseDeg;

    // From the usable frequencies within the band only; a word where the
    // band does not reach the frequency the figure is read at ("beyond
    // band"), or there is no band ("no band").
    MeasuredFigure measuredMs;
    MeasuredFigure measuredGainMarginDb;
    MeasuredFigure measuredPhaseMarginDeg;
    // The model's over SampledLoop's grid up to 500 Hz; nothing when the
    // model's loop is unstable.
    std::optional<LoopMargins> model;

    struct Resonance
    {
        double hz = 0;
        double aboveModelDb = 0; // how far the measurement rises above the model
    };
    // Each peak of the measurement over the model within the band that rises
    // at least ResonanceRiseDb above the model and as far above the lower
    // ground on either side, where the measured gain itself rises by
    // ResonanceGainRiseDb, each clear of the estimate's error.
    QList<Resonance> resonances;

    // Above this Ms the loop amplifies disturbances too much: the model's
    // limit, read off the measurement.
    static constexpr double UnsafeMs = LoopRobustness::MaximumPeakSensitivity;
    // Measured Ms above UnsafeMs.
    bool unsafe() const { return measuredMs.value && *measuredMs.value > UnsafeMs; }
};

class BodeAnalysis
{
public:
    static constexpr double ResonanceRiseDb = 3;
    // A peak within this many times its error of the model is no resonance.
    static constexpr double ResonanceErrors = 3;
    // The measured gain itself rises into a resonance by this much.
    static constexpr double ResonanceGainRiseDb = 1;

    static BodeComparison compare(
        const FrequencyResponseEstimate &estimate, const PlantModel &model, const PiGains &gains);
    // The model's plant in the estimate's timing at `hz`.
    static std::complex<double> modelPlant(const PlantModel &model, double hz);
};

#endif // BODEANALYSIS_H
