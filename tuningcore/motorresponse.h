#ifndef MOTORRESPONSE_H
#define MOTORRESPONSE_H

#include "bodeanalysis.h"
#include "frequencyresponse.h"

#include <QList>
#include <QString>

#include <optional>

// The frequency response of one motor, as the tuning panel measures and
// shows it: estimated from the motor's kept samples (FrequencyResponse),
// with the acceleration limit as the session knows it, or the reason it
// cannot be; and against the identified model under any gains.
class MotorResponse
{
public:
    enum class State {
        NotMeasured,
        Refused,
        Measured,
    };

    // The limit as the session knows it: as last sent, unknown before.
    static AccelLimitState limitState(const std::optional<bool> &sentAccelLimit);

    State measure(const QList<Board::MotorSample> &samples, AccelLimitState accelLimit);
    // Forgets the measurement (another motor).
    void clear();
    State state() const { return m_state; }
    QString refusal() const { return m_refusal; }
    // Only while measured.
    const FrequencyResponseEstimate &estimate() const { return *m_estimate; }
    BodeComparison compare(const PlantModel &model, const PiGains &gains) const;

private:
    State m_state = State::NotMeasured;
    std::optional<FrequencyResponseEstimate> m_estimate;
    QString m_refusal;
};

#endif // MOTORRESPONSE_H
