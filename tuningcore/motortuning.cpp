/*
 * Turns one motor's samples into an identified model, and the model into gains, predicted steps
 * and robustness. identify replaces the earlier result as a whole; the other methods compute on
 * each call from that result and the λ chosen, so a changed λ needs no new identification. Without
 * an identified model they return empty or default values.
 */
#include "motortuning.h"

MotorTuning::State MotorTuning::identify(const QList<Board::MotorSample> &samples)
{
    m_sampleCount = samples.size();
    // Cleared before the first return, so that too little data does not leave an earlier model in
    // use.
    m_identification.reset();
    m_refusal.clear();
    m_stretchMs = 0;
    m_stretchIsPart = false;
    if (samples.size() < MotorIdentifier::MinimumSamples) {
        m_state = State::TooLittleData;
        return m_state;
    }
    // The longest stretch without a long gap, so that one lost burst does not
    // refuse the rest.
    const QList<Board::MotorSample> stretch = MotorIdentifier::longestStretch(samples);
    // The signed 32-bit difference stays right when the board's clock wraps: from 4294967290 to 5
    // is 11 ms.
    m_stretchMs = stretch.size() > 1 ? qint64(qint32(stretch.constLast().time - stretch.constFirst().time)) : 0;
    m_stretchIsPart = stretch.size() < samples.size();
    if (stretch.size() < MotorIdentifier::MinimumSamples) {
        m_sampleCount = stretch.size();
        m_state = State::TooLittleData;
        return m_state;
    }
    m_identification = MotorIdentifier::identify(stretch, &m_refusal);
    m_state = m_identification ? State::Identified : State::Refused;
    return m_state;
}

void MotorTuning::setPreset(GainSuggestion::Preset preset)
{
    m_preset = preset;
}

void MotorTuning::setFreeLambdaMs(double lambdaMs)
{
    // Written as a negation so that NaN is refused as well as zero and less.
    if (!(lambdaMs > 0))
        return;
    m_preset.reset();
    m_freeLambdaMs = lambdaMs;
}

std::optional<GainSuggestion::Preset> MotorTuning::preset() const
{
    return m_preset;
}

double MotorTuning::lambdaMs() const
{
    if (!m_preset)
        return m_freeLambdaMs;
    // A preset's λ depends on the model, so it changes with each identification; a free one does
    // not.
    return m_identification ? GainSuggestion::lambdaMs(*m_preset, m_identification->model) : 0;
}

PiGains MotorTuning::gains() const
{
    if (!m_identification)
        return {};
    const PiGains exact = GainSuggestion::forLambda(m_identification->model, lambdaMs());
    // The rounded gains are what predictedStep and robustness take too, so the figures belong to
    // the numbers shown.
    return {rounded(exact.kp), rounded(exact.ki)};
}

PredictedStep MotorTuning::predictedStep(bool accelLimit) const
{
    if (!m_identification)
        return {};
    const auto [from, to] = StepPredictor::defaultStep(m_identification->largestSpeedRpm);
    return predictedStep(gains(), from, to, accelLimit);
}

PredictedStep MotorTuning::predictedStep(const PiGains &gains, double fromRpm, double toRpm,
    bool accelLimit, const std::optional<morlan::qt::scope::MeasurementNoise> &noise) const
{
    if (!m_identification)
        return {};
    return StepPredictor::predict(m_identification->model, gains, fromRpm, toRpm, accelLimit,
        noise.value_or(m_identification->speedNoise));
}

LoopRobustness MotorTuning::robustness() const
{
    if (!m_identification)
        return {};
    return LoopRobustness::of(m_identification->model, gains(), m_identification->speedNoise);
}

std::optional<morlan::qt::scope::StepFigures> MotorTuning::figuresAt(const PredictedStep &step,
    double periodMs, const std::optional<morlan::qt::scope::MeasurementNoise> &noise) const
{
    if (!m_identification)
        return step.figures;
    // The period becomes whole ms and at least 1: 2.6 gives 3, and 0.4 gives 1 instead of 0.
    return StepPredictor::figuresAt(step, std::max(1, int(std::lround(periodMs))),
        noise.value_or(m_identification->speedNoise));
}

double MotorTuning::rounded(double value)
{
    // Significant digits, not decimals: 0.0123456 becomes 0.01235 and 12345.6 becomes 12350.
    return QString::number(value, 'g', SignificantDigits).toDouble();
}
