#ifndef SAMPLEHISTORY_H
#define SAMPLEHISTORY_H

#include "boardvalues.h"
#include "motorsample.h"

#include <QList>

#include <array>
#include <deque>

// Each motor's latest message A samples, kept from the dispatch whether or not
// the motor's window shows, so that the motor can be identified from them:
// bounded by the board's time (SpanMs back from the newest sample) and by
// count. A sample that comes earlier on the board's clock than the newest (a
// restarted board) or after a pause longer than MaximumPauseMs (monitoring
// switched off and on, a link that was down) starts its motor's history over:
// the fit needs one stretch of samples without a gap.
class SampleHistory
{
public:
    static constexpr int SpanMs = 15000;
    // The span at 1 kHz, the board's fastest stream; faster samples keep a
    // shorter span.
    static constexpr int MaximumSamples = 15000;
    static constexpr int MaximumPauseMs = 1000;

    // A motor outside 0 to 3 is ignored.
    void add(int motor, const Board::MotorSample &sample);
    // Oldest first.
    QList<Board::MotorSample> samples(int motor) const;
    qsizetype count(int motor) const;
    // The board's time from the oldest sample to the newest, in ms.
    qint64 spanMs(int motor) const;
    void clear(int motor);

private:
    std::array<std::deque<Board::MotorSample>, Board::motorCount> m_samples;
};

#endif // SAMPLEHISTORY_H
