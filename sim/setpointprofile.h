#ifndef SETPOINTPROFILE_H
#define SETPOINTPROFILE_H

#include <QList>

#include <utility>

// The speed set-point the simulated set-point source sends: a cycle of levels,
// each held for its time, that motor m starts m * MotorDelayMs late, resting at
// 0 rpm until then, so that a trigger catches each motor's steps on its own.
class SetPointProfile
{
public:
    static constexpr quint32 MotorDelayMs = 500;

    struct Level
    {
        double rpm;
        quint32 holdMs; // at least 1
    };

    // levels must not be empty.
    explicit SetPointProfile(const QList<Level> &levels);

    // Each of levelsRpm held for stepMs, in turn.
    static SetPointProfile steps(const QList<double> &levelsRpm, quint32 stepMs);
    // +amplitudeRpm for the first half of each period (the longer one of an odd
    // period), -amplitudeRpm for the second; periodMs at least 2.
    static SetPointProfile square(double amplitudeRpm, quint32 periodMs);
    // Set-points from their times on (ms, rising from 0), the last row
    // closing the cycle at its time, as a profile file holds them; at least
    // two rows.
    static SetPointProfile fromRows(const QList<std::pair<quint32, double>> &rows);

    double setPoint(int motor, quint32 timeMs) const; // rpm
    const QList<Level> &levels() const { return m_levels; }

private:
    QList<Level> m_levels;
    QList<quint64> m_starts; // each level's start within the cycle
    quint64 m_cycleMs = 0;
};

#endif // SETPOINTPROFILE_H
