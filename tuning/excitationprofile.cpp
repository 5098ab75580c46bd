/*
 * Builds set-point profiles as points, each a time in ms and the speed held from then on, and
 * turns them into CSV text and back. prbs() and chirp() generate the points and a description,
 * text() writes both, and parse() reads the rows, passing over the description as a comment. The
 * generators leave out a point that repeats the speed before it. They start at time 0 and close
 * with the first point's speed, which parse() demands in turn so that a profile can be repeated
 * without a jump.
 */
#include "excitationprofile.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;
const char Header[] = "time_ms,setpoint_rpm";

// Feedback taps of maximum-length Fibonacci shift registers, order 7 to 20.
constexpr std::uint32_t Taps[][5] = {
    {7, 7, 6, 0, 0},
    {8, 8, 6, 5, 4},
    {9, 9, 5, 0, 0},
    {10, 10, 7, 0, 0},
    {11, 11, 9, 0, 0},
    {12, 12, 6, 4, 1},
    {13, 13, 4, 3, 1},
    {14, 14, 5, 3, 1},
    {15, 15, 14, 0, 0},
    {16, 16, 15, 13, 4},
    {17, 17, 14, 0, 0},
    {18, 18, 11, 0, 0},
    {19, 19, 6, 2, 1},
    {20, 20, 17, 0, 0},
};

// Ten significant digits hide binary rounding, so 0.1 + 0.2 is written as 0.3. Equal values give
// equal text, which keeps the closing row equal to the first after reading back.
QString number(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

ExcitationProfile ExcitationProfile::prbs(
    double amplitudeRpm, double aroundRpm, double seconds, quint32 bitMs)
{
    ExcitationProfile p;
    const quint32 length = quint32(std::lround(seconds * 1000));
    bitMs = std::max<quint32>(1, bitMs);
    // Rounded up, so a remainder gets a shortened last bit: 10020 ms in bits of 50 ms make 201
    // bits.
    const quint64 bits = (length + bitMs - 1) / bitMs;
    // The shortest register whose sequence does not repeat within the profile.
    const auto *taps = &Taps[0];
    // An order n gives 2^n - 1 bits before repeating. For 201 bits, order 7 with 127 is too short
    // and order 8 with 255 is taken. The search stops at the last row, so a longer profile uses
    // order 20 and repeats.
    while (taps != &Taps[std::size(Taps) - 1] && (quint64(1) << (*taps)[0]) - 1 < bits)
        ++taps;
    // Tap k becomes bit k - 1, and zeros in the table are padding. Order 8 with taps 8, 6, 5, 4
    // gives 0xB8.
    std::uint32_t mask = 0;
    for (int i = 1; i < 5; ++i) {
        if ((*taps)[i])
            mask |= 1u << ((*taps)[i] - 1);
    }
    const std::uint32_t full = (1u << (*taps)[0]) - 1;
    std::uint32_t state = full; // any state but 0
    // NaN differs from every number, so the first point is stored whatever its speed.
    double last = std::nan("");
    for (quint32 t = 0; t < length; t += bitMs) {
        const double rpm = state & 1 ? aroundRpm + amplitudeRpm : aroundRpm - amplitudeRpm;
        if (rpm != last)
            p.m_points.append({t, rpm});
        last = rpm;
        // The parity of the tapped bits is shifted in at the bottom. As the top bit is always
        // tapped, a state other than 0 never leads to 0, where the sequence would stick.
        const std::uint32_t feedback = std::uint32_t(std::bitset<32>(state & mask).count() & 1);
        state = ((state << 1) | feedback) & full;
    }
    // A length of 0 ms skips the loop; this point and a closing one at 1 ms still form two rows
    // with rising times.
    if (p.m_points.isEmpty())
        p.m_points.append({0, aroundRpm});
    p.m_points.append({std::max<quint32>(length, 1), p.m_points.constFirst().rpm});
    p.m_description = QStringLiteral("prbs of %1 rpm around %2 rpm, bits of %3 ms, %4 s")
                          .arg(number(amplitudeRpm), number(aroundRpm))
                          .arg(bitMs)
                          .arg(number(seconds));
    return p;
}

ExcitationProfile ExcitationProfile::chirp(
    double amplitudeRpm, double aroundRpm, double seconds, double fromHz, double toHz)
{
    ExcitationProfile p;
    const quint32 length = std::max<quint32>(1, quint32(std::lround(seconds * 1000)));
    const double duration = length / 1000.0;
    // The frequency grows by equal ratios in equal times: 1 to 10 Hz over 10 s gives about 0.23
    // per s, and 3.16 Hz at half time. Equal frequencies give 0, which the phase below must not
    // divide by.
    const double rate = std::log(toHz / fromHz) / duration; // per s
    double last = std::nan("");
    for (quint32 t = 0; t < length; ++t) {
        const double s = t / 1000.0;
        // φ(t) = 2π·f0·(e^(rate·t) − 1) / rate: the frequency f0·e^(rate·t).
        const double phase = rate > 0 ? 2 * Pi * fromHz * std::expm1(rate * s) / rate
                                      : 2 * Pi * fromHz * s;
        // A tenth of an rpm, as the file holds it.
        const double rpm = std::round((aroundRpm + amplitudeRpm * std::sin(phase)) * 10) / 10;
        if (rpm != last)
            p.m_points.append({t, rpm});
        last = rpm;
    }
    p.m_points.append({length, p.m_points.constFirst().rpm});
    p.m_description = QStringLiteral("chirp of %1 rpm around %2 rpm, %3 to %4 Hz, %5 s")
                          .arg(number(amplitudeRpm), number(aroundRpm), number(fromHz),
                              number(toHz), number(seconds));
    return p;
}

QByteArray ExcitationProfile::text() const
{
    QByteArray out;
    out += "# qx31view set-point profile (docs/tuning.md)\n";
    if (!m_description.isEmpty())
        out += "# " + m_description.toUtf8() + '\n';
    out += "# the last row closes the cycle\n";
    out += Header;
    out += '\n';
    for (const Point &point : m_points)
        out += QByteArray::number(point.timeMs) + ',' + number(point.rpm).toLatin1() + '\n';
    return out;
}

std::optional<ExcitationProfile> ExcitationProfile::parse(const QByteArray &text, QString *error)
{
    if (text.size() > MaxFileBytes) {
        *error = QStringLiteral("larger than %1 MiB").arg(MaxFileBytes / (1024 * 1024));
        return std::nullopt;
    }
    ExcitationProfile p;
    bool header = false;
    qsizetype lineNumber = 0;
    // Captures lineNumber by reference, so it reports the line reached at the time of the call.
    auto fail = [&](const QString &reason) {
        *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(reason);
        return std::nullopt;
    };
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNumber;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!header) {
            if (line != Header)
                return fail(QStringLiteral("expected the header %1").arg(QLatin1String(Header)));
            header = true;
            continue;
        }
        const QList<QByteArray> fields = line.split(',');
        bool timeOk = false;
        bool rpmOk = false;
        // value() yields an empty array for a missing field, so a row without a comma is refused
        // below instead of reading out of bounds.
        const QByteArray timeText = fields.value(0).trimmed();
        const quint64 time = timeText.toULongLong(&timeOk);
        const double rpm = fields.value(1).trimmed().toDouble(&rpmOk);
        // Digits alone are accepted, which also rules out a leading plus sign that the conversion
        // would take.
        const bool digits = !timeText.isEmpty()
            && std::all_of(timeText.cbegin(), timeText.cend(),
                [](char c) { return c >= '0' && c <= '9'; });
        if (fields.size() != 2 || !timeOk || !digits || !rpmOk || !std::isfinite(rpm))
            return fail(QStringLiteral("expected a whole time in ms and a set-point in rpm"));
        // Tested on the 64-bit value, before it is narrowed to quint32 for the point.
        if (time > MaxLengthMs)
            return fail(QStringLiteral("a time beyond %1 ms").arg(MaxLengthMs));
        if (std::abs(rpm) > MaxRpm)
            return fail(QStringLiteral("a set-point beyond ±%1 rpm").arg(MaxRpm));
        if (p.m_points.isEmpty() ? time != 0 : time <= p.m_points.constLast().timeMs)
            return fail(p.m_points.isEmpty() ? QStringLiteral("the first row's time is not 0")
                                             : QStringLiteral("the time does not rise"));
        if (p.m_points.size() >= MaxRows)
            return fail(QStringLiteral("more than %1 rows").arg(MaxRows));
        p.m_points.append({quint32(time), rpm});
    }
    if (!header)
        return fail(QStringLiteral("no header %1").arg(QLatin1String(Header)));
    if (p.m_points.size() < 2)
        return fail(QStringLiteral("fewer than two rows: the last row closes the cycle"));
    // An exact comparison works because the same text converts to the same double.
    if (p.m_points.constLast().rpm != p.m_points.constFirst().rpm)
        return fail(QStringLiteral("the last row, which closes the cycle, differs from the "
                                   "first row's set-point"));
    return p;
}
