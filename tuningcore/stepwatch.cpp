/*
 * Follows one motor's samples through a small state machine. While Waiting, m_before holds the
 * latest samples; a jump of the set-point starts m_after and the state Following, until the
 * set-point changes again or the window ends. measure then joins both lists, and a result disarms
 * the watch.
 */
#include "stepwatch.h"

#include <cmath>

using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepResponse;

namespace {

qint32 msBetween(const Board::MotorSample &from, const Board::MotorSample &to)
{
    return qint32(to.time - from.time);
}

bool isStep(const Board::MotorSample &from, const Board::MotorSample &to)
{
    return std::abs(double(to.speedSetPoint) - double(from.speedSetPoint))
        >= StepWatch::MinimumStepRpm;
}

} // namespace

void StepWatch::arm()
{
    startOver();
    m_state = State::Waiting;
}

void StepWatch::disarm()
{
    startOver();
    m_state = State::Idle;
}

void StepWatch::startOver()
{
    m_before.clear();
    m_after.clear();
    // Idle stays Idle; arm and disarm set their own state afterwards.
    if (m_state == State::Following)
        m_state = State::Waiting;
}

std::optional<MeasuredStep> StepWatch::add(const Board::MotorSample &sample)
{
    if (m_state == State::Idle)
        return std::nullopt;
    const Board::MotorSample *previous = m_state == State::Following
        ? &m_after.constLast()
        : (m_before.empty() ? nullptr : &m_before.back());
    // A repeated or earlier time ends the run, and the sample then starts a new one below as the
    // first of m_before.
    if (previous && msBetween(*previous, sample) <= 0)
        startOver();

    if (m_state == State::Following) {
        const Board::MotorSample &first = m_after.constFirst();
        // Compared with the first sample after the step, not the previous one, so a slow drift of
        // 10 rpm in total ends the response too.
        if (!isStep(first, sample) && msBetween(first, sample) <= WindowMs) {
            m_after.append(sample);
            return std::nullopt;
        }
        // The sample that ended the response is not part of it.
        if (std::optional<MeasuredStep> step = measure()) {
            disarm();
            return step;
        }
        // Too short a step to measure: the samples before this one lead up to
        // the next.
        for (const Board::MotorSample &s : std::as_const(m_after))
            m_before.push_back(s);
        m_after.clear();
        m_state = State::Waiting;
    }

    // After a short step, m_before ends with that step's samples, so this one can itself begin the
    // next step.
    if (!m_before.empty() && isStep(m_before.back(), sample)) {
        m_after.append(sample);
        m_state = State::Following;
        // Needed after a short step, whose samples can bring m_before above LeadSamples.
        while (m_before.size() > size_t(LeadSamples))
            m_before.pop_front();
        return std::nullopt;
    }
    m_before.push_back(sample);
    while (m_before.size() > size_t(LeadSamples))
        m_before.pop_front();
    return std::nullopt;
}

std::optional<MeasuredStep> StepWatch::measure() const
{
    MeasuredStep step;
    const Board::MotorSample &at = m_after.constFirst();
    auto append = [&](const Board::MotorSample &s) {
        // The samples before the step get negative times, the first one after it 0.
        const double t = msBetween(at, s);
        step.setPoint.append(QPointF(t, s.speedSetPoint));
        step.speed.append(QPointF(t, s.actualSpeed));
    };
    for (const Board::MotorSample &s : m_before)
        append(s);
    for (const Board::MotorSample &s : m_after)
        append(s);
    const std::optional<StepFigures> figures = StepResponse::measure(step.setPoint, step.speed);
    if (!figures)
        return std::nullopt;
    step.figures = *figures;
    return step;
}
