#ifndef ROBOTDIRECTORY_H
#define ROBOTDIRECTORY_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class MqttClient;

// The robots a broker knows: every agent's retained online state
// (qx31/<robot>/online), kept up to date, so that a dialog lists them to
// choose from and a window sees one go offline (by its agent's last will).
class RobotDirectory : public QObject
{
    Q_OBJECT

public:
    struct Robot
    {
        QString label;
        bool online = false;
        // "stopped" (a clean stop) or "lost" (the last will), when offline.
        QString cause;
        // The agent's UTC ms of that state.
        qint64 utcMs = 0;
    };

    // A broker that lists more robots than this is not a fleet but a flood:
    // the rest are counted, not kept.
    static constexpr int maxRobots = 4096;

    // Subscribes through client, which it does not own.
    explicit RobotDirectory(MqttClient *client, QObject *parent = nullptr);
    ~RobotDirectory() override;

    // By label.
    QList<Robot> robots() const { return m_robots; }
    // Whether the broker has answered the subscription (the retained states
    // come with that answer).
    bool isReady() const { return m_ready; }
    // Whether the broker refused the subscription (a user its ACL does not
    // let read the online states).
    bool isRefused() const { return m_refused; }
    // Messages on an online topic that were not an online state, or robots
    // beyond maxRobots: counted and otherwise ignored.
    qint64 ignored() const { return m_ignored; }

signals:
    // The list changed: a robot came, went or changed; also once the broker
    // answered the subscription.
    void robotsChanged();
    // A robot came or its online state changed.
    void robotChanged(const QString &label, bool online);

private:
    void onMessage(const QString &topic, const QByteArray &payload);
    void onSubscribed(const QString &topicFilter, int qos);

    QPointer<MqttClient> m_client;
    QList<Robot> m_robots;
    bool m_ready = false;
    bool m_refused = false;
    qint64 m_ignored = 0;
};

#endif // ROBOTDIRECTORY_H
