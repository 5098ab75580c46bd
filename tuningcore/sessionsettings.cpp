/*
 * Records what was sent to the board and words it for the panels. Each motor's gains and their
 * origin are written together, by setGains or setLoaded, and the texts rely on that: an origin
 * other than NotSet means that there are gains to show. A measured step belongs to the gains in
 * force, so new gains replace or remove it.
 */
#include "sessionsettings.h"

#include <QDir>

#include <charconv>

namespace {

bool validMotor(uint motor)
{
    // Unsigned, so one comparison is enough: a -1 converted to uint is far above the range.
    return motor < uint(Board::motorCount);
}

// A gain as it was sent, in the fewest digits that give back the same float.
QString gainText(float gain)
{
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back: 0.1f becomes 0.1, not
    // 0.100000001.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, gain);
    return QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
}

} // namespace

void SessionSettings::setComCtrl(uint state)
{
    m_settings.comCtrl = state;
}

void SessionSettings::setAccelLimit(bool enabled)
{
    m_settings.accelLimit = enabled;
    // The time is taken here, at the call, while setGains is given its own.
    m_accelLimitAt = QDateTime::currentDateTime();
}

void SessionSettings::setControlMode(uint motor, uint state)
{
    if (validMotor(motor))
        m_settings.motors[motor].controlMode = state;
}

void SessionSettings::setGains(uint motor, float kp, float ki, const QDateTime &at)
{
    if (!validMotor(motor))
        return;
    TuningSettings::Motor &m = m_settings.motors[motor];
    m.gains = TuningSettings::Gains {kp, ki};
    // The step's figures describe the loop under the old gains and would be shown as the new ones'
    // result.
    m.measuredStep.reset();
    m_origins[motor] = {Origin::Set, at, QString()};
}

void SessionSettings::setLoaded(const TuningSettings &file, const QString &path)
{
    for (uint motor = 0; motor < uint(Board::motorCount); ++motor) {
        const TuningSettings::Motor &loaded = file.motors[motor];
        // A motor without gains in the file keeps its gains, step and origin.
        if (!loaded.gains)
            continue;
        m_settings.motors[motor].gains = loaded.gains;
        // Copied even when empty, so a file without a step removes the one measured with the
        // former gains. The file's other settings are not taken here.
        m_settings.motors[motor].measuredStep = loaded.measuredStep;
        m_settings.motors[motor].measuredAccelLimit = loaded.measuredAccelLimit;
        m_origins[motor] = {Origin::Loaded, QDateTime(), path};
    }
}

void SessionSettings::setMeasuredStep(
    uint motor, const morlan::qt::scope::StepFigures &figures, std::optional<bool> accelLimit)
{
    // A step is kept with known gains only; a tuning file has no place for one without them.
    if (validMotor(motor) && m_settings.motors[motor].gains) {
        m_settings.motors[motor].measuredStep = figures;
        m_settings.motors[motor].measuredAccelLimit = accelLimit;
    }
}

QString SessionSettings::accelLimitToolTip() const
{
    if (!m_settings.accelLimit)
        return QStringLiteral("Accel limits: not sent in this session. The board does not report "
                              "it, so whether it is on is not known; the box shows on, as the "
                              "board starts");
    return QStringLiteral("Accel limits %1, as last sent in this session, at %2")
        .arg(QLatin1String(*m_settings.accelLimit ? "on" : "off"),
            m_accelLimitAt.toString(QStringLiteral("HH:mm")));
}

SessionSettings::Origin SessionSettings::origin(uint motor) const
{
    return validMotor(motor) ? m_origins[motor].origin : Origin::NotSet;
}

QString SessionSettings::originText(uint motor) const
{
    switch (origin(motor)) {
    case Origin::NotSet:
        break;
    case Origin::Set:
        // The index is in range here, as origin gives NotSet for a motor that is not.
        return QStringLiteral("set at %1")
            .arg(m_origins[motor].at.toString(QStringLiteral("HH:mm")));
    case Origin::Loaded:
        return QStringLiteral("loaded from %1")
            .arg(QDir::toNativeSeparators(m_origins[motor].path));
    }
    return QStringLiteral("not set in this session (the board's own are in force)");
}

QString SessionSettings::gainToolTip(uint motor, bool kp) const
{
    const QString name = QLatin1String(kp ? "kp" : "ki");
    // Must come before the gains are read below: they are empty while nothing was set or loaded.
    if (origin(motor) == Origin::NotSet)
        return QStringLiteral("%1: %2").arg(name, originText(motor));
    const TuningSettings::Gains &gains = *m_settings.motors[motor].gains;
    // The box shows the gain to its own decimals; the tooltip as it was sent.
    return QStringLiteral("%1 %2, %3")
        .arg(name, gainText(kp ? gains.kp : gains.ki), originText(motor));
}
