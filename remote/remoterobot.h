#ifndef REMOTEROBOT_H
#define REMOTEROBOT_H

#include "fleettopics.h"
#include "robotlink.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>

class MqttClient;
class QTimer;

// One robot reached through its agent (docs/agent.md's topics; what it hears
// and sends: docs/remote.md): the same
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

    // A command or lease request the agent has not answered within this is
    // refused.
    static constexpr int answerTimeoutMs = 5000;
    // No batch of samples for this long: the link is stale.
    static constexpr int staleAfterMs = 2000;
    // Requests waiting for the agent's answer, at most.
    static constexpr int maxPending = 64;
    // A payload larger than this is not the agent's (a batch of 20 s at
    // 1 kHz is smaller): counted as malformed, not parsed.
    static constexpr int maxPayloadBytes = 1 << 20;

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

    // Publishes the agent's command while this tool holds the lease; tells
    // commandSent once the agent answers that the board got it, else
    // commandRefused with the agent's reason, or why it did not leave.
    void send(const Board::RegisterCommand &command) override;

    void takeLease();
    void releaseLease();

    QString robot() const { return m_robot; }
    QString broker() const { return m_broker; }
    QString commander() const { return m_commander; }
    bool isOnline() const { return m_online; }
    Lease lease() const { return m_lease; }
    QString holder() const { return m_holder; }
    // The UTC ms until which this tool holds the lease (as this tool reckons
    // it, from its last renewal the agent answered); 0 when not held.
    qint64 leaseUntilUtcMs() const;
    // Why send() would refuse a command now; empty when it would send it.
    QString commandRefusal() const;
    QString firmware() const { return m_firmware; }
    // Whether the broker has answered each of this robot's subscriptions
    // since start(): the retained states came before, what comes after is
    // heard.
    bool isReady() const { return m_started && m_answered.size() == m_filters.size(); }
    // When the robot went offline (UTC ms); 0 when online or not known.
    qint64 offlineSinceUtcMs() const { return m_offlineSinceUtcMs; }
    // Messages on the robot's topics that were not what the agent sends:
    // counted and otherwise ignored.
    qint64 malformed() const { return m_malformed; }
    // "robot17 through broker HOST:PORT: viewing" / "...: commanding (lease
    // until HH:MM:SS)" / "...: offline since HH:MM:SS".
    QString statusText() const;

    // The agent's link topic, as last received, and this tool's own count of
    // samples missed between batches (the batches' running counts). stale
    // also holds while no batch of samples came for staleAfterMs, or the
    // robot is offline.
    struct AgentLink
    {
        double datagramsPerS = 0;
        double lostShare = 0;
        qint64 newestAgeMs = -1;
        bool stale = true;
        qint64 utcMs = 0;
        // The agent's count of samples it took but found no broker for
        // since it started (before it connected, or its backlog full):
        // missed by every viewer.
        qint64 samplesNotPublished = 0;
    };
    AgentLink agentLink() const { return m_link; }
    qint64 samplesMissed(int motor) const;

signals:
    void onlineChanged(bool online);
    void leaseChanged(RemoteRobot::Lease lease);
    // takeLease() did not get the lease, and why (the agent's words, or no
    // answer, or offline).
    void leaseRefused(const QString &reason);
    // The lease this tool held has ended without releaseLease(): expired, or
    // another holds it.
    void leaseLost(const QString &reason);
    void linkReported();
    void statusChanged(const QString &text);
    // isReady() became true.
    void ready();

private:
    enum class Request { Set, Take, Renew, Release };
    struct Pending
    {
        QString id;
        Request request = Request::Set;
        Board::RegisterCommand command;
        qint64 sentMs = 0;
        int messageId = 0;
    };
    struct Motor
    {
        bool seen = false;
        qint64 next = 0;
        qint64 missed = 0;
        // The last batch, to know it again when the broker hands it twice.
        qint64 lastFirst = -1;
        qsizetype lastSize = 0;
        quint32 lastTime = 0;
    };

    void onMessage(const QString &topic, const QByteArray &payload);
    void onSubscribed(const QString &topicFilter, int qos);
    void onSamples(int motor, const QByteArray &payload);
    void onState(const QString &name, int motor, const QByteArray &payload);
    void onOnline(const QByteArray &payload);
    void onFirmware(const QByteArray &payload);
    void onLink(const QByteArray &payload);
    void onLease(const QByteArray &payload);
    void onReply(const QByteArray &payload);
    void onPublishRefused(int messageId, const QString &reason);
    void answered(const Pending &pending, bool ok, const QString &error, const QString &holder);
    void tick();
    void begin();
    bool request(Request request, const Board::RegisterCommand &command = {});
    void renewed(qint64 sentMs);
    void setLease(Lease lease, const QString &holder = QString());
    void loseLease(const QString &reason, Lease lease, const QString &holder = QString());
    void refuseAll(const QString &reason);
    void setStale(bool stale);
    void tellStatus();
    QString name() const;
    qint64 now() const { return m_clock.elapsed(); }

    QPointer<MqttClient> m_client;
    QString m_robot;
    QString m_commander;
    QString m_broker;
    FleetTopics m_topics;
    QString m_root;
    QStringList m_filters;
    QStringList m_answered;
    QString m_replyFilter;
    QTimer *m_tick;
    QElapsedTimer m_clock;
    bool m_started = false;
    bool m_online = false;
    bool m_onlineKnown = false;
    qint64 m_offlineSinceUtcMs = 0;
    QString m_firmware;
    // A firmware text that came while the robot was online (or before its
    // online state was known): the robot's board answered its agent.
    bool m_firmwareFresh = false;
    // connectionBegun was told for this coming of the robot.
    bool m_begun = false;
    Lease m_lease = Lease::Unknown;
    QString m_holder;
    QString m_noCommandsReason;
    // The broker refused this tool's subscription to its replies: its user
    // may not command.
    bool m_repliesRefused = false;
    qint64 m_leaseDurationMs;
    qint64 m_leaseRenewedMs = 0;
    QList<Pending> m_pending;
    QString m_idPrefix;
    quint64 m_nextId = 1;
    std::array<Motor, Board::motorCount> m_motors;
    qint64 m_lastBatchMs = -1;
    AgentLink m_link;
    bool m_linkSaysStale = false;
    qint64 m_malformed = 0;
    QString m_status;
};

#endif // REMOTEROBOT_H
