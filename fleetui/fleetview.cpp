#include "fleetview.h"

#include "databaseprofile.h"
#include "mqttclient.h"

#include <QLabel>
#include <QVBoxLayout>

FleetView::FleetView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("No robot's motor health yet"), this));
}

FleetView::~FleetView() = default;

void FleetView::watch(MqttClient *client)
{
    Q_UNUSED(client);
}

void FleetView::setDatabase(const DatabaseProfile &profile, const QString &password)
{
    Q_UNUSED(profile);
    Q_UNUSED(password);
}
