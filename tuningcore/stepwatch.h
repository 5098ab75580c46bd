#ifndef STEPWATCH_H
#define STEPWATCH_H

#include "motorsample.h"
#include "stepresponse.h"

#include <QList>
#include <QPointF>

#include <deque>
#include <optional>

// A set-point step of one motor as message A showed it, and its figures.
struct MeasuredStep
{
    // ms from the sample that first shows the new set-point; rpm.
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    morlan::qt::scope::StepFigures figures;
    // The acceleration limit as last sent when the step was measured; nothing
    // where it was not sent in the session (not known).
    std::optional<bool> accelLimit;
};

// Catches the first set-point step of one motor after it is armed and
// measures the actual speed's response as the scope measures a held sweep
// (StepResponse), on the samples from up to LeadSamples before the step until
// the set-point leaves its new value or WindowMs after the step. A step is a
// change of the set-point by MinimumStepRpm or more from one sample to the
// next; a set-point that moves by less each sample is no step.
class StepWatch
{
public:
    static constexpr double MinimumStepRpm = 10;
    static constexpr int WindowMs = 5000;
    // As many as StepResponse averages for the response's value before the step.
    static constexpr int LeadSamples = 10;

    void arm();
    void disarm();
    bool isArmed() const { return m_state != State::Idle; }

    // The measured step once its response is complete, which disarms the
    // watch; nothing before, or while the watch is not armed.
    std::optional<MeasuredStep> add(const Board::MotorSample &sample);

private:
    enum class State {
        Idle,
        Waiting,
        Following,
    };

    std::optional<MeasuredStep> measure() const;
    void startOver();

    State m_state = State::Idle;
    std::deque<Board::MotorSample> m_before;
    QList<Board::MotorSample> m_after;
};

#endif // STEPWATCH_H
