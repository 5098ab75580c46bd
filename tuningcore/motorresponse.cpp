/*
 * Holds the outcome of one frequency-response measurement: an estimate, or the reason there is
 * none, with m_state telling which.
 */
#include "motorresponse.h"

AccelLimitState MotorResponse::limitState(const std::optional<bool> &sentAccelLimit)
{
    if (!sentAccelLimit)
        return AccelLimitState::Unknown;
    return *sentAccelLimit ? AccelLimitState::On : AccelLimitState::Off;
}

MotorResponse::State MotorResponse::measure(
    const QList<Board::MotorSample> &samples, AccelLimitState accelLimit)
{
    m_refusal.clear();
    // A refused estimate is empty and leaves its reason in m_refusal, so the new result replaces
    // the old in both cases.
    m_estimate = FrequencyResponse::estimate(samples, accelLimit, &m_refusal);
    m_state = m_estimate ? State::Measured : State::Refused;
    return m_state;
}

void MotorResponse::clear()
{
    m_state = State::NotMeasured;
    m_estimate.reset();
    m_refusal.clear();
}

BodeComparison MotorResponse::compare(const PlantModel &model, const PiGains &gains) const
{
    return BodeAnalysis::compare(*m_estimate, model, gains);
}
