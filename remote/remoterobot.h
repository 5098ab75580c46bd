#ifndef REMOTEROBOT_H
#define REMOTEROBOT_H

#include "robotlink.h"

#include <QString>

class MqttClient;

// One robot reached through its agent (docs/agent.md's topics): the same
// signals as the board session, fed by the agent's samples, states and
// firmware, and commands sent as the agent's commands while this tool holds
// the robot's command lease. Without the lease send() sends nothing and tells
// commandRefused why. The lease is taken with takeLease(), renewed while held,
// and released by releaseLease() or when the robot is closed; it ends when the
// agent says so (expired, or taken by another after it lapsed).
class RemoteRobot : public RobotLink
{
    Q_OBJECT

public:
    enum class Lease {
        Unknown, // the agent's lease state has not come yet
        NotTaken, // the agent takes commands; this tool does not hold the lease
        Asking, // asked for, no answer yet
        Held, // this tool holds it
        HeldByOther, // holder() holds it
        NoCommands, // this agent takes no commands at all
    };

    // client is the broker connection, shared by the robots of one broker and
    // not owned; commander is the user name the broker authenticated (the last
    // level of this tool's command topic); broker names it in the status text.
    RemoteRobot(MqttClient *client, const QString &robot, const QString &commander,
        const QString &broker, QObject *parent = nullptr);
    ~RemoteRobot() override;

    // Subscribes to the robot's topics.
    void start();
    // Releases the lease if held and unsubscribes: nothing is told after it.
    void stop();

    void send(const Board::RegisterCommand &command) override;

    void takeLease();
    void releaseLease();

    QString robot() const { return m_robot; }
    QString broker() const { return m_broker; }
    bool isOnline() const { return m_online; }
    Lease lease() const { return m_lease; }
    QString holder() const { return m_holder; }
    // "robot17 through broker HOST:PORT: viewing" / "...: commanding (lease
    // until HH:MM:SS)" / "...: offline since HH:MM:SS".
    QString statusText() const;

    // The agent's link topic, as last received, and this tool's own count of
    // samples missed between batches (the batches' running counts).
    struct AgentLink
    {
        double datagramsPerS = 0;
        double lostShare = 0;
        qint64 newestAgeMs = -1;
        bool stale = true;
        qint64 utcMs = 0;
    };
    AgentLink agentLink() const { return m_link; }
    qint64 samplesMissed(int motor) const;

signals:
    void onlineChanged(bool online);
    void leaseChanged(RemoteRobot::Lease lease);
    void linkReported();
    void statusChanged(const QString &text);

private:
    MqttClient *m_client;
    QString m_robot;
    QString m_commander;
    QString m_broker;
    bool m_online = false;
    Lease m_lease = Lease::Unknown;
    QString m_holder;
    AgentLink m_link;
};

#endif // REMOTEROBOT_H
