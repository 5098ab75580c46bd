/*
 * Turns a time into a set-point by taking off the motor's delay, reducing the rest to a place
 * within one cycle, and walking the levels until their hold times cover it.
 */
#include "setpointprofile.h"

SetPointProfile::SetPointProfile(const QList<Level> &levels)
    : m_levels(levels)
{
    Q_ASSERT(!levels.isEmpty());
    for (const Level &level : levels) {
        Q_ASSERT(level.holdMs > 0);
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

double SetPointProfile::setPoint(int motor, quint32 timeMs) const
{
    const quint32 delay = quint32(motor) * MotorDelayMs;
    if (timeMs < delay)
        return 0.0;
    // With two or more steps of 3000 ms, motor 1 at 3600 ms stands 3100 ms into the cycle: the
    // first level uses up 3000, and the 100 left falls in the second.
    quint64 inCycle = (timeMs - delay) % m_cycleMs;
    for (const Level &level : m_levels) {
        if (inCycle < level.holdMs)
            return level.rpm;
        inCycle -= level.holdMs;
    }
    return m_levels.last().rpm; // not reached: inCycle < m_cycleMs
}
