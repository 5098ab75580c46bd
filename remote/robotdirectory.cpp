#include "robotdirectory.h"

#include "mqttclient.h"

// Not built yet: lists no robot.
RobotDirectory::RobotDirectory(MqttClient *client, QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(client);
}
