#include "remoterobot.h"

#include "mqttclient.h"

// Not built yet: hears nothing and refuses every command.
RemoteRobot::RemoteRobot(MqttClient *client, const QString &robot, const QString &commander,
    const QString &broker, QObject *parent)
    : RobotLink(parent)
    , m_client(client)
    , m_robot(robot)
    , m_commander(commander)
    , m_broker(broker)
{
}

RemoteRobot::~RemoteRobot() = default;

void RemoteRobot::start()
{
}

void RemoteRobot::stop()
{
}

void RemoteRobot::send(const Board::RegisterCommand &command)
{
    emit commandRefused(command, tr("Commands through a broker are not built yet."));
}

void RemoteRobot::takeLease()
{
}

void RemoteRobot::releaseLease()
{
}

QString RemoteRobot::statusText() const
{
    return tr("%1 through broker %2: viewing").arg(m_robot, m_broker);
}

qint64 RemoteRobot::samplesMissed(int motor) const
{
    Q_UNUSED(motor);
    return 0;
}
