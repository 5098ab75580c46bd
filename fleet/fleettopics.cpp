/*
 * Builds and takes apart the MQTT topics of a robot. The constructor fixes the prefix once,
 * "qx31/r1/" for robot r1, and the builders append their levels to it; parseHealth() and
 * commanderOf() go the other way and must follow the same layout. The constructor does not check
 * the label, so isValidLabel() is the caller's to ask.
 */
#include "fleettopics.h"

#include <QStringList>

FleetTopics::FleetTopics(const QString &robot)
    : m_robot(robot)
    , m_root(QStringLiteral("qx31/") + robot + QLatin1Char('/'))
{
}

QString FleetTopics::online() const { return m_root + QLatin1String("online"); }
QString FleetTopics::firmware() const { return m_root + QLatin1String("firmware"); }
QString FleetTopics::link() const { return m_root + QLatin1String("link"); }
QString FleetTopics::lease() const { return m_root + QLatin1String("lease"); }

QString FleetTopics::samples(int motor) const
{
    return m_root + QStringLiteral("motor/%1/samples").arg(motor);
}

QString FleetTopics::state(const QString &name, int motor) const
{
    // This topic has no motor level; another name, such as MCTRL for motor 2, gives
    // motor/2/state/MCTRL.
    if (name == QLatin1String("COMCTRL"))
        return m_root + QLatin1String("state/COMCTRL");
    return m_root + QStringLiteral("motor/%1/state/%2").arg(motor).arg(name);
}

QString FleetTopics::healthFilter()
{
    // The MQTT wildcard + takes the place of the robot label, so the filter shares the prefix of
    // the real topics.
    return FleetTopics(QStringLiteral("+")).m_root + QLatin1String("motor/+/health");
}

bool FleetTopics::parseHealth(const QString &topic, QString *robot, int *motor)
{
    const QStringList levels = topic.split(QLatin1Char('/'));
    // qx31/r1/motor/2/health splits into five levels, with the robot at index 1 and the motor at
    // index 3.
    if (levels.size() != 5 || levels[0] != QLatin1String("qx31") || levels[2] != QLatin1String("motor")
        || levels[4] != QLatin1String("health") || !isValidLabel(levels[1]))
        return false;
    bool ok = false;
    *motor = levels[3].toInt(&ok);
    *robot = levels[1];
    // Both outputs are written before this test: a motor level of "x" gives false and leaves
    // *motor at 0.
    return ok && *motor >= 0;
}

QString FleetTopics::health(int motor) const
{
    return m_root + QStringLiteral("motor/%1/health").arg(motor);
}

QString FleetTopics::command(const QString &commander) const
{
    return m_root + QLatin1String("command/") + commander;
}

QString FleetTopics::commandFilter() const { return m_root + QLatin1String("command/+"); }

QString FleetTopics::reply(const QString &commander) const
{
    return m_root + QLatin1String("reply/") + commander;
}

QString FleetTopics::commanderOf(const QString &topic) const
{
    const QString prefix = m_root + QLatin1String("command/");
    if (!topic.startsWith(prefix))
        return {};
    const QString name = topic.mid(prefix.size());
    // A further level is no name: command/a gives "a", command/a/b an empty string.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    return name;
}

bool FleetTopics::isValidLabel(const QString &label)
{
    if (label.isEmpty() || label.size() > 64)
        return false;
    // ASCII only, which keeps out /, + and #, the characters with a meaning in MQTT topics.
    for (const QChar c : label) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
            || c == QLatin1Char('_') || c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    return true;
}
