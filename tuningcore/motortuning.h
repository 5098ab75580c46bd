#ifndef MOTORTUNING_H
#define MOTORTUNING_H

#include "gainsuggestion.h"
#include "looprobustness.h"
#include "motoridentifier.h"
#include "steppredictor.h"

#include <QList>
#include <QString>

#include <optional>

// The tuning of one motor, as the tuning panel shows it: the motor identified
// from its samples (or the reason it cannot be), the closed loop's λ chosen
// by a preset or freely, the gains the lambda rule suggests for it, rounded
// to SignificantDigits as they are shown, sent and predicted, and the
// set-point step they predict.
class MotorTuning
{
public:
    enum class State {
        NotIdentified,
        // Fewer samples than the fit needs at all.
        TooLittleData,
        Refused,
        Identified,
    };
    static constexpr int SignificantDigits = 4;

    State identify(const QList<Board::MotorSample> &samples);
    State state() const { return m_state; }
    // The samples the last identification was given (too little data: those
    // of the longest stretch without a gap).
    qsizetype sampleCount() const { return m_sampleCount; }
    // Only while identified.
    const Identification &identification() const { return *m_identification; }
    // The identifier's reason, while refused.
    QString refusal() const { return m_refusal; }
    // The stretch the last identification took: the samples' longest without
    // a long gap, its span in ms, and whether that is less than all of them.
    qint64 stretchMs() const { return m_stretchMs; }
    bool stretchIsPart() const { return m_stretchIsPart; }
    // The suggested gains' robustness on the model, while identified.
    LoopRobustness robustness() const;

    // Balanced at first. A free λ is in ms, more than 0.
    void setPreset(GainSuggestion::Preset preset);
    void setFreeLambdaMs(double lambdaMs);
    // Nothing while λ is free.
    std::optional<GainSuggestion::Preset> preset() const;
    // The λ in use; a preset's only while identified, 0 before.
    double lambdaMs() const;

    // The suggested gains, while identified.
    PiGains gains() const;
    // Of the suggested gains, from a quarter to three quarters of the speed
    // farthest from standstill in the samples.
    PredictedStep predictedStep(bool accelLimit) const;
    // Of any gains and step, on the identified model, measured under the
    // noise of a measured step (by default the identification's samples').
    PredictedStep predictedStep(const PiGains &gains, double fromRpm, double toRpm,
        bool accelLimit, const std::optional<morlan::qt::scope::MeasurementNoise> &noise = {}) const;
    // The figures of a predicted step as samples every `periodMs` would give
    // them, under the noise of a measured step or the identification's: the
    // same band and averaging as a step measured at that rate.
    std::optional<morlan::qt::scope::StepFigures> figuresAt(const PredictedStep &step,
        double periodMs, const std::optional<morlan::qt::scope::MeasurementNoise> &noise = {}) const;

    static double rounded(double value);

private:
    State m_state = State::NotIdentified;
    qsizetype m_sampleCount = 0;
    std::optional<Identification> m_identification;
    QString m_refusal;
    qint64 m_stretchMs = 0;
    bool m_stretchIsPart = false;
    std::optional<GainSuggestion::Preset> m_preset = GainSuggestion::Preset::Balanced;
    double m_freeLambdaMs = 0;
};

#endif // MOTORTUNING_H
