#ifndef FLEETMESSAGE_H
#define FLEETMESSAGE_H

#include "motorsample.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The payloads of the agent's MQTT messages (docs/fleet.md): UTF-8 JSON
// objects, each with "v" (the payload version, 1), "robot" and "utc_ms" (the
// PC's UTC time in ms). Samples are compact: one array per sample, in the
// order of message A, floats in the shortest form that reads back as the same
// 32-bit float.
class FleetMessage
{
public:
    static constexpr int version = 1;

    // A batch of one motor's samples; first is the agent's running count of
    // that motor's samples before the batch, so that a subscriber sees a gap.
    struct Samples
    {
        int motor = 0;
        qint64 first = 0;
        qint64 utcMs = 0;
        QList<Board::MotorSample> samples;
    };

    // A command from a commander (docs/fleet.md): "op" is "lease" (take or
    // renew the lease), "release" or "set"; for "set", "register" is COMCTRL,
    // MCTRL, MMONITOR, PID or ACCEL with "motor", "value" or the gains.
    struct Command
    {
        QString id;
        QString op;
        QString reg;
        int motor = 0;
        qint64 value = 0;
        double kp = 0;
        double ki = 0;
        double kd = 0;
    };

    static QByteArray samples(const QString &robot, const Samples &batch);
    static bool parseSamples(const QByteArray &payload, Samples *batch);

    // Any other message: the object given with "v", "robot" and "utc_ms" added.
    static QByteArray object(const QString &robot, qint64 utcMs, QJsonObject fields);
    static QJsonObject parseObject(const QByteArray &payload);

    // False with the reason for a payload that is not a command.
    static bool parseCommand(const QByteArray &payload, Command *command, QString *error);
};

#endif // FLEETMESSAGE_H
