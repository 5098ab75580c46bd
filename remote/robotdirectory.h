#ifndef ROBOTDIRECTORY_H
#define ROBOTDIRECTORY_H

#include <QList>
#include <QObject>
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

    // Subscribes through client, which it does not own.
    explicit RobotDirectory(MqttClient *client, QObject *parent = nullptr);

    // By label.
    QList<Robot> robots() const { return m_robots; }
    // Whether the broker has answered the subscription (the retained states
    // come with that answer).
    bool isReady() const { return m_ready; }

signals:
    void robotsChanged();
    void robotChanged(const QString &label, bool online);

private:
    QList<Robot> m_robots;
    bool m_ready = false;
};

#endif // ROBOTDIRECTORY_H
