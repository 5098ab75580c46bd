#ifndef HEALTHFEED_H
#define HEALTHFEED_H

#include "healthreport.h"

#include <QObject>
#include <QPointer>

class MqttClient;

// The motor health every agent publishes, retained, on
// qx31/<robot>/motor/<m>/health, taken from a broker through a client that
// someone else owns. The robot and motor are the topic's, which only agents
// may write.
class HealthFeed : public QObject
{
    Q_OBJECT

public:
    explicit HealthFeed(QObject *parent = nullptr);

    // Subscribes through client (nullptr: follows none).
    void watch(MqttClient *client);
    // A topic and payload as the client hands them; false when they are no
    // motor health.
    static bool parse(const QString &topic, const QByteArray &payload, HealthReport *report);

signals:
    void reported(const HealthReport &report);

private:
    QPointer<MqttClient> m_client;
};

#endif // HEALTHFEED_H
