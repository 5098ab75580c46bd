#ifndef FLEETVIEW_H
#define FLEETVIEW_H

#include <QWidget>

class DatabaseProfile;
class MqttClient;

// The fleet's motors at a glance: a row per robot and motor with the newest
// identified figures and their age, flagged where a figure departs from the
// fleet's median for that motor or from the motor's own baseline by more than
// its margin and its uncertainty. A click on a row shows that motor's history
// from the database and asks for its motor window.
class FleetView : public QWidget
{
    Q_OBJECT

public:
    explicit FleetView(QWidget *parent = nullptr);
    ~FleetView() override;

    // Follows the health every agent publishes through client (not owned; it
    // must outlive the view or be replaced first). nullptr stops following.
    void watch(MqttClient *client);
    // Where the baselines and the history are read; the password comes from
    // the secret store, empty for none.
    void setDatabase(const DatabaseProfile &profile, const QString &password);

signals:
    // A row was clicked: open the robot's motor window where it is online.
    void openMotorRequested(const QString &robot, int motor);
};

#endif // FLEETVIEW_H
