#ifndef EXCITATIONPROFILE_H
#define EXCITATIONPROFILE_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A speed set-point profile to excite a motor with, for whatever feeds the
// board's set-point source (qx31sim --profile plays it): a cycle of
// set-points, each held from its time until the next one's.
//
// As text (docs/tuning.md): comment lines starting with '#' and blank lines,
// the header line "time_ms,setpoint_rpm", then one row a line, a whole time in
// ms and a set-point in rpm, the times rising from 0. The last row closes the
// cycle: its time is the cycle's length and its set-point the first row's, at
// which the cycle starts again.
class ExcitationProfile
{
public:
    struct Point
    {
        quint32 timeMs = 0;
        double rpm = 0;
    };

    static constexpr double MaxRpm = 6000; // the simulator's highest set-point
    static constexpr quint32 MaxLengthMs = 3600000; // an hour
    static constexpr qsizetype MaxRows = 1000000;
    static constexpr qsizetype MaxFileBytes = 32 * 1024 * 1024;
    static constexpr quint32 DefaultBitMs = 3;
    static constexpr double DefaultFromHz = 1;
    static constexpr double DefaultToHz = 100;

    // A maximum-length pseudo-random binary sequence of bits of bitMs:
    // around ± amplitude. Its power is flat within 4 dB up to 1 / (2·bitMs).
    static ExcitationProfile prbs(double amplitudeRpm, double aroundRpm, double seconds,
        quint32 bitMs = DefaultBitMs);
    // A sine around `around` of amplitude `amplitude` whose frequency rises
    // exponentially from fromHz to toHz over the profile, in 1 ms steps.
    static ExcitationProfile chirp(double amplitudeRpm, double aroundRpm, double seconds,
        double fromHz = DefaultFromHz, double toHz = DefaultToHz);

    // The rows, the closing one last.
    const QList<Point> &points() const { return m_points; }
    quint32 lengthMs() const { return m_points.isEmpty() ? 0 : m_points.constLast().timeMs; }
    QString description() const { return m_description; }

    QByteArray text() const;
    // Nothing, and the line and the reason in *error, for a text that is not
    // such a profile.
    static std::optional<ExcitationProfile> parse(const QByteArray &text, QString *error);

private:
    QList<Point> m_points;
    QString m_description;
};

#endif // EXCITATIONPROFILE_H
