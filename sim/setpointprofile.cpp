/*
 * Turns a list of held levels into a speed that can be looked up by motor and time. The factories
 * only build level lists; the constructor sums the start times that the lookup searches.
 */
#include "setpointprofile.h"

#include <algorithm>

SetPointProfile::SetPointProfile(const QList<Level> &levels)
    : m_levels(levels)
{
    Q_ASSERT(!levels.isEmpty());
    m_starts.reserve(levels.size());
    for (const Level &level : levels) {
        Q_ASSERT(level.holdMs > 0);
        m_starts.append(m_cycleMs);
        m_cycleMs += level.holdMs;
    }
}

SetPointProfile SetPointProfile::steps(const QList<double> &levelsRpm, quint32 stepMs)
{
    QList<Level> levels;
    for (double rpm : levelsRpm)
        levels.append({rpm, stepMs});
    return SetPointProfile(levels);
}

SetPointProfile SetPointProfile::square(double amplitudeRpm, quint32 periodMs)
{
    return SetPointProfile(
        {{amplitudeRpm, periodMs - periodMs / 2}, {-amplitudeRpm, periodMs / 2}});
}

SetPointProfile SetPointProfile::fromRows(const QList<std::pair<quint32, double>> &rows)
{
    // A row's speed lasts until the next row's time: (0, 100), (10, 200), (30, 0) hold 100 for 10
    // ms and 200 for 20 ms, the last speed unused.
    QList<Level> levels;
    for (qsizetype i = 0; i + 1 < rows.size(); ++i)
        levels.append({rows[i].second, rows[i + 1].first - rows[i].first});
    return SetPointProfile(levels);
}

double SetPointProfile::setPoint(int motor, quint32 timeMs) const
{
    const quint32 delay = quint32(motor) * MotorDelayMs;
    if (timeMs < delay)
        return 0.0;
    const quint64 inCycle = (timeMs - delay) % m_cycleMs;
    // The last level that starts at or before the time (a file's profile has
    // one a millisecond).
    const auto next = std::upper_bound(m_starts.cbegin(), m_starts.cend(), inCycle);
    // The first start is 0, so next is past the beginning and the index never negative.
    return m_levels[std::distance(m_starts.cbegin(), next) - 1].rpm;
}
