#ifndef AGENT_H
#define AGENT_H

#include "agentconfig.h"
#include "commandlease.h"
#include "fleetmessage.h"
#include "fleettopics.h"
#include "registercommand.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <array>

class BoardSession;
class LineProtocolWriter;
class MotorHealth;
class MqttClient;
class QTimer;
class RotatingRecorder;

// One robot's agent (docs/agent.md): keeps the board session open with
// monitoring on for the configured motors, records every event into rotating
// files, publishes the samples (batched per 10 ms), the board's reports, the
// link's health and the motors' health through the broker and into the
// database, and takes register commands from the broker's authenticated
// commanders, one lease at a time. Neither the broker nor the database is
// ever waited for: what they do not take is counted and said.
class Agent : public QObject
{
    Q_OBJECT

public:
    static constexpr int batchIntervalMs = 10;
    static constexpr int linkIntervalMs = 1000;
    // How long stop() gives the database for the last points.
    static constexpr int stopDrainMs = 2000;
    // A sample's time in the database is the board's, placed on the PC's
    // clock, until the two differ by more than this.
    static constexpr qint64 maxClockDriftMs = 1000;

    Agent(const AgentConfig &config, BoardSession *session, QObject *parent = nullptr);
    ~Agent() override;

    bool start(QString *error);
    // Publishes offline, ends the recording's part and closes the session.
    void stop();

    // Samples the board delivered, per motor, since start().
    qint64 samplesReceived(int motor) const { return m_motors[motor].count; }
    // Samples the broker did not take (not connected, backlog full).
    qint64 samplesNotPublished() const { return m_samplesNotPublished; }

signals:
    // For the log: one line each.
    void message(const QString &text);

private:
    struct Motor
    {
        QList<Board::MotorSample> batch;
        qint64 count = 0; // samples received
        qint64 published = 0; // samples handed to the broker or counted as not
        qint64 untilDatabase = 0; // samples to skip before the next one goes in
    };

    void onSample(int motor, const Board::MotorSample &sample);
    void onState(Board::Register reg, uint motor, int state);
    void onFirmware(const QString &text);
    void onCommandSent(const Board::RegisterCommand &command, Board::CommandSource source);
    void onMqttConnected(bool connected);
    void onMqttMessage(const QString &topic, const QByteArray &payload);
    void publishBatches();
    void publishLink();
    void publishLease();
    void publishRetained(const QString &topic, const QByteArray &payload);
    void reply(const QString &commander, const QString &id, bool ok, const QString &error,
        const QString &holder = QString());
    void handleCommand(const QString &commander, const FleetMessage::Command &command);
    bool toRegisterCommand(const FleetMessage::Command &command, Board::RegisterCommand *out,
        QString *error) const;
    qint64 utcNow() const;
    qint64 sampleUtcMs(std::uint32_t boardMs);

    const AgentConfig m_config;
    const FleetTopics m_topics;
    BoardSession *m_session;
    MqttClient *m_mqtt = nullptr;
    LineProtocolWriter *m_database = nullptr;
    RotatingRecorder *m_recorder = nullptr;
    MotorHealth *m_health = nullptr;
    QTimer *m_updateTimer;
    QTimer *m_healthTimer;
    QTimer *m_batchTimer;
    QTimer *m_linkTimer;
    std::array<Motor, Board::motorCount> m_motors;
    qint64 m_samplesNotPublished = 0;
    // The retained messages, sent again after every reconnection.
    QHash<QString, QByteArray> m_retained;
    CommandLease m_lease;
    QString m_leaseHolderPublished;
    QElapsedTimer m_clock;
    // Who the command being sent is from, for its row and point.
    QString m_sender;
    qint64 m_nextHealthMs = 0;
    qint64 m_boardToUtcMs = 0;
    bool m_boardClockPlaced = false;
    bool m_commandsAllowed = false;
    QString m_commandsRefusal;
};

#endif // AGENT_H
