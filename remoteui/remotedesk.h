#ifndef REMOTEDESK_H
#define REMOTEDESK_H

#include "brokerdialog.h"

#include <QDockWidget>
#include <QList>
#include <QObject>
#include <QPointer>

class DatabaseProfile;
class FleetView;
class QAction;
class QMainWindow;
class QMdiArea;
class QMenu;
class RobotWindows;
class SecretStore;

// The main window's robots reached through a broker, beside its local board:
// the two entries of the connector picture's menu ("Open a robot through a
// broker…", "Fleet view…"), the broker dialog, each open robot's windows
// (RobotWindows), the fleet view in a dock of its own, and the Window menu's
// entries after the specified ones (a submenu per robot, the fleet view),
// there only while something is open. Only wires; the connections to the
// brokers live here while the tool runs.
class RemoteDesk : public QObject
{
    Q_OBJECT

public:
    // tool names the program in recordings; registerDock is the local
    // board's register panel, with which the robots' panels are tabbed.
    RemoteDesk(QMainWindow *window, QMdiArea *mdiArea, QMenu *windowMenu, QWidget *registerDock,
        const QString &tool);
    ~RemoteDesk() override;

    QAction *openAction() const { return m_openAction; }
    QAction *fleetAction() const { return m_fleetAction; }
    SecretStore *secretStore() const { return m_secrets; }
    BrokerDialog *dialog() const { return m_dialog; }
    QList<RobotWindows *> robots() const { return m_robots; }
    RobotWindows *robotWindows(const QString &robot) const;
    QDockWidget *fleetDock() const { return m_fleetDock; }
    FleetView *fleetView() const;

public slots:
    void showDialog();
    // The robot's windows, opened now or already open.
    RobotWindows *openRobot(BrokerConnection *connection, const QString &robot);
    void closeRobot(RobotWindows *robot);
    void showFleetView(
        BrokerConnection *connection, const DatabaseProfile &database, const QString &password);
    // The fleet view's row: the robot's motor window, opened where the robot
    // is online.
    void openMotor(const QString &robot, int motor);

private:
    void adopt(BrokerConnection *connection);
    void showWindowMenu();

    QMainWindow *m_window;
    QMdiArea *m_mdiArea;
    QMenu *m_windowMenu;
    QWidget *m_registerDock;
    QString m_tool;
    SecretStore *m_secrets;
    QAction *m_openAction;
    QAction *m_fleetAction;
    QAction *m_menuSeparator;
    QPointer<BrokerDialog> m_dialog;
    QList<RobotWindows *> m_robots;
    QList<QPointer<BrokerConnection>> m_connections;
    // The connection the fleet view watches.
    QPointer<BrokerConnection> m_fleetConnection;
    QPointer<QDockWidget> m_fleetDock;
    // This desk's entries of the Window menu, after the specified ones.
    QList<QAction *> m_menuEntries;
};

#endif // REMOTEDESK_H
