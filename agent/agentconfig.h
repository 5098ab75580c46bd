#ifndef AGENTCONFIG_H
#define AGENTCONFIG_H

#include "lineprotocolwriter.h"
#include "mqttclient.h"
#include "rotatingrecorder.h"

#include <QList>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// Everything an agent is told: one configuration file (docs/agent.md), in
// the INI form, with command-line options over it. Secrets are never in the
// file itself: each password is read from a file of its own named there.
struct AgentConfig
{
    QString robot;
    QString address = QStringLiteral("127.0.0.1");
    QList<int> monitoredMotors {0, 1, 2, 3};

    MqttClient::Settings mqtt;
    bool mqttEnabled = true;

    LineProtocolWriter::Settings database;
    bool databaseEnabled = false;
    // Every this many samples of a motor go into the database; 0: none.
    int sampleEvery = 1;

    RotatingRecorder::Settings recording;
    bool recordingEnabled = true;

    bool acceptCommands = false;
    // Without TLS to the broker commands are refused unless this is set and
    // the broker is on this machine (loopback or a Unix domain socket).
    bool commandsWithoutTlsOnLoopback = false;
    qint64 leaseMs = 30000;

    // Motor health every this many ms; 0: never.
    qint64 healthIntervalMs = 10 * 60 * 1000;
    // The newest stretch of samples the health looks at, per motor.
    qint64 healthWindowMs = 10000;

    // Reads the file; false with the reason (the file and its key) on an
    // unknown key, a value that is not one, or a password file unread.
    bool load(const QString &path, QString *error);
    // The options of parser (as added by addOptions) over what was loaded.
    bool apply(const QCommandLineParser &parser, QString *error);
    // The robot's label, checked, and what follows from it.
    bool finish(QString *error);

    static void addOptions(QCommandLineParser *parser);
};

#endif // AGENTCONFIG_H
