/*
 * Keeps a bounded run of recent samples for each motor. add decides what stays, by the board's
 * clock and by count, and the other methods read what it left.
 */
#include "samplehistory.h"

namespace {

bool validMotor(int motor)
{
    return motor >= 0 && motor < Board::motorCount;
}

// The board's clock wraps around after 2^32 ms; a difference is signed.
qint32 msBetween(const Board::MotorSample &from, const Board::MotorSample &to)
{
    // From 4294967290 to 5 gives 11, the other way round -11.
    return qint32(to.time - from.time);
}

} // namespace

void SampleHistory::add(int motor, const Board::MotorSample &sample)
{
    if (!validMotor(motor))
        return;
    std::deque<Board::MotorSample> &samples = m_samples[size_t(motor)];
    if (!samples.empty()) {
        const qint32 step = msBetween(samples.back(), sample);
        // Two samples with the same time are both kept, since a step of 0 is neither back nor a
        // pause.
        if (step < 0 || step > MaximumPauseMs)
            samples.clear();
    }
    samples.push_back(sample);
    // The new sample is 0 ms from itself, so the loop ends before the history is empty.
    while (samples.size() > size_t(MaximumSamples) || msBetween(samples.front(), sample) > SpanMs)
        samples.pop_front();
}

QList<Board::MotorSample> SampleHistory::samples(int motor) const
{
    if (!validMotor(motor))
        return {};
    const std::deque<Board::MotorSample> &samples = m_samples[size_t(motor)];
    return QList<Board::MotorSample>(samples.cbegin(), samples.cend());
}

qsizetype SampleHistory::count(int motor) const
{
    return validMotor(motor) ? qsizetype(m_samples[size_t(motor)].size()) : 0;
}

qint64 SampleHistory::spanMs(int motor) const
{
    // Covers a motor out of range too, for which count gives 0.
    if (count(motor) == 0)
        return 0;
    const std::deque<Board::MotorSample> &samples = m_samples[size_t(motor)];
    return msBetween(samples.front(), samples.back());
}

void SampleHistory::clear(int motor)
{
    if (validMotor(motor))
        m_samples[size_t(motor)].clear();
}
