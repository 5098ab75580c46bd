/*
 * Keeps a list of robots, built from the broker's online topics, and signals its changes. The
 * constructor connects to the client before it subscribes; the broker's answer then arrives in
 * onSubscribed, the states in onMessage. A message has its label checked, is looked up and then
 * has its payload checked before it touches m_robots.
 */
#include "robotdirectory.h"

#include "fleetmessage.h"
#include "fleettopics.h"
#include "mqttclient.h"

#include <QJsonObject>

#include <algorithm>

namespace {

const QString filter = QStringLiteral("qx31/+/online");

// The label of qx31/<label>/online; empty for any other topic.
QString labelOf(const QString &topic)
{
    static const QString prefix = QStringLiteral("qx31/");
    static const QString suffix = QStringLiteral("/online");
    if (!topic.startsWith(prefix) || !topic.endsWith(suffix))
        return {};
    // For qx31/r7/online, 14 characters less 5 and 7 leave 2 from position 5: r7.
    const QString label = topic.mid(prefix.size(), topic.size() - prefix.size() - suffix.size());
    return FleetTopics::isValidLabel(label) ? label : QString();
}

} // namespace

RobotDirectory::RobotDirectory(MqttClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    connect(client, &MqttClient::messageReceived, this, &RobotDirectory::onMessage);
    connect(client, &MqttClient::subscribed, this, &RobotDirectory::onSubscribed);
    client->subscribe(filter, 1);
}

RobotDirectory::~RobotDirectory()
{
    if (m_client)
        m_client->unsubscribe(filter);
}

void RobotDirectory::onSubscribed(const QString &topicFilter, int qos)
{
    if (topicFilter != filter)
        return;
    // MQTT answers a subscription with the granted QoS, 0 to 2, or with a code from 128 up when it
    // fails.
    const bool refused = qos >= 128;
    if (m_ready && m_refused == refused)
        return;
    m_ready = true;
    m_refused = refused;
    emit robotsChanged();
}

void RobotDirectory::onMessage(const QString &topic, const QByteArray &payload)
{
    if (!topic.endsWith(QLatin1String("/online")))
        return;
    const QString label = labelOf(topic);
    if (label.isEmpty()) {
        ++m_ignored;
        return;
    }
    // m_robots stays sorted by label: at is either the robot's entry or the place to insert it.
    const auto at = std::lower_bound(m_robots.begin(), m_robots.end(), label,
        [](const Robot &r, const QString &l) { return r.label < l; });
    const bool known = at != m_robots.end() && at->label == label;
    // An empty retained message clears the topic: the robot is gone.
    if (payload.isEmpty()) {
        if (known) {
            m_robots.erase(at);
            emit robotsChanged();
        }
        return;
    }
    const QJsonObject object = FleetMessage::parseObject(payload);
    const QJsonValue online = object.value(QLatin1String("online"));
    // A known robot keeps its last state when a payload cannot be read.
    if (!online.isBool()) {
        ++m_ignored;
        return;
    }
    Robot robot;
    robot.label = label;
    robot.online = online.toBool();
    if (!robot.online)
        robot.cause = object.value(QLatin1String("cause")).toString();
    robot.utcMs = object.value(QLatin1String("utc_ms")).toInteger();
    if (known) {
        // A new cause or time alone gives robotsChanged but no robotChanged.
        const bool changed = at->online != robot.online;
        *at = robot;
        if (changed)
            emit robotChanged(label, robot.online);
    } else {
        // The bound holds for new labels only; known robots are still updated when the list is
        // full.
        if (m_robots.size() >= maxRobots) {
            ++m_ignored;
            return;
        }
        m_robots.insert(at, robot);
        emit robotChanged(label, robot.online);
    }
    emit robotsChanged();
}
