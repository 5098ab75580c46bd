#ifndef FLEETTOPICS_H
#define FLEETTOPICS_H

#include <QString>

// The MQTT topics of one robot's agent (docs/fleet.md), all under
// qx31/<robot>/. A commander's name is the last level of its command topic:
// the broker's ACL lets each client write only the command topic of its own
// user name (pattern write qx31/+/command/%u), so the name is the one the
// broker authenticated.
class FleetTopics
{
public:
    explicit FleetTopics(const QString &robot);

    QString robot() const { return m_robot; }
    QString online() const;
    QString firmware() const;
    QString link() const;
    QString lease() const;
    QString samples(int motor) const;
    // name: COMCTRL (motor ignored), MCTRL or MMONITOR.
    QString state(const QString &name, int motor) const;
    QString health(int motor) const;
    QString command(const QString &commander) const;
    QString commandFilter() const;
    QString reply(const QString &commander) const;

    // Every robot's motor health: qx31/+/motor/+/health; and the robot and
    // motor of such a topic (false when the topic is not one).
    static QString healthFilter();
    static bool parseHealth(const QString &topic, QString *robot, int *motor);
    // The commander of a command topic; empty when the topic is not one.
    QString commanderOf(const QString &topic) const;
    // A robot label may be used in topics, file names and tags: letters,
    // digits, '-', '_' and '.', 1 to 64 of them.
    static bool isValidLabel(const QString &label);

private:
    QString m_robot;
    QString m_root;
};

#endif // FLEETTOPICS_H
