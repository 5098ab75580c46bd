/*
 * Turns the messages of one MQTT client at a time into reported() signals; a message whose topic,
 * version or fields do not parse is dropped without a word.
 */
#include "healthfeed.h"

#include "fleetmessage.h"
#include "fleettopics.h"
#include "mqttclient.h"

HealthFeed::HealthFeed(QObject *parent)
    : QObject(parent)
{
}

void HealthFeed::watch(MqttClient *client)
{
    // Connecting the same client a second time would report each of its messages twice.
    if (m_client == client)
        return;
    if (m_client)
        m_client->disconnect(this);
    m_client = client;
    if (!client)
        return;
    connect(client, &MqttClient::messageReceived, this,
        [this](const QString &topic, const QByteArray &payload) {
            HealthReport report;
            if (parse(topic, payload, &report))
                emit reported(report);
        });
    client->subscribe(FleetTopics::healthFilter(), 1);
}

bool HealthFeed::parse(const QString &topic, const QByteArray &payload, HealthReport *report)
{
    QString robot;
    int motor = 0;
    if (!FleetTopics::parseHealth(topic, &robot, &motor))
        return false;
    QJsonObject object = FleetMessage::parseObject(payload);
    if (object.value(QLatin1String("v")).toInt() != FleetMessage::version)
        return false;
    // insert() replaces a robot or motor the payload itself carries, so the topic's win.
    object.insert(QLatin1String("robot"), robot);
    object.insert(QLatin1String("motor"), motor);
    return HealthReport::fromObject(object, report);
}
