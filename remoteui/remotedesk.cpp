/*
 * Turns the two menu actions and the broker dialog's signals into open windows. A connection the
 * dialog established is adopted first, so that it belongs to the desk and outlives the dialog; a
 * robot's windows or the fleet dock are then built on it, and a motor chosen in the fleet view
 * comes back through openMotor. Robots are looked up by name before new windows are made, so
 * asking again brings the existing ones forward. Opening a new robot, closing one and showing the
 * fleet view end in showWindowMenu, which rebuilds the desk's menu entries.
 */
#include "remotedesk.h"

#include "brokerconnection.h"
#include "brokerdialog.h"
#include "databaseprofile.h"
#include "fleetview.h"
#include "robotdirectory.h"
#include "robotwindows.h"
#include "secretstore.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QStatusBar>

RemoteDesk::RemoteDesk(QMainWindow *window, QMdiArea *mdiArea, QMenu *windowMenu,
    QWidget *registerDock, const QString &tool)
    : QObject(window)
    , m_window(window)
    , m_mdiArea(mdiArea)
    , m_windowMenu(windowMenu)
    , m_registerDock(registerDock)
    , m_tool(tool)
    , m_secrets(new SecretStore(this))
    , m_openAction(new QAction(tr("Open a robot through a broker\u2026"), this))
    , m_fleetAction(new QAction(tr("Fleet view\u2026"), this))
    , m_menuSeparator(new QAction(this))
{
    m_menuSeparator->setSeparator(true);
    m_openAction->setObjectName(QStringLiteral("openRobotAction"));
    m_fleetAction->setObjectName(QStringLiteral("fleetViewAction"));
    connect(m_openAction, &QAction::triggered, this, &RemoteDesk::showDialog);
    connect(m_fleetAction, &QAction::triggered, this, [this] {
        if (m_fleetDock) {
            m_fleetDock->show();
            m_fleetDock->raise();
        } else {
            // The fleet view needs a broker: the dialog's Fleet view opens it.
            showDialog();
        }
    });
}

RemoteDesk::~RemoteDesk()
{
    // The robots release their leases while their brokers' connections are
    // still there, and the fleet view stops watching before they go.
    qDeleteAll(m_robots);
    m_robots.clear();
    if (FleetView *view = fleetView())
        view->watch(nullptr);
    // Either may be gone already; its QPointer is then null and delete does nothing. The dialog
    // was given the secret store, which is a child of this desk and so is freed only after this
    // body has run.
    delete m_fleetDock;
    delete m_dialog;
    for (const QPointer<BrokerConnection> &connection : std::as_const(m_connections))
        delete connection;
}

RobotWindows *RemoteDesk::robotWindows(const QString &robot) const
{
    for (RobotWindows *windows : m_robots) {
        if (windows->robot() == robot)
            return windows;
    }
    return nullptr;
}

FleetView *RemoteDesk::fleetView() const
{
    return m_fleetDock ? qobject_cast<FleetView *>(m_fleetDock->widget()) : nullptr;
}

void RemoteDesk::showDialog()
{
    // Built on first use and kept, so the signals are connected once; connecting at every call
    // would run each slot several times per signal.
    if (!m_dialog) {
        m_dialog = new BrokerDialog(m_secrets, m_window);
        connect(m_dialog, &BrokerDialog::connectionEstablished, this, &RemoteDesk::adopt);
        connect(m_dialog, &BrokerDialog::openRobotRequested, this, &RemoteDesk::openRobot);
        connect(m_dialog, &BrokerDialog::fleetViewRequested, this, &RemoteDesk::showFleetView);
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void RemoteDesk::adopt(BrokerConnection *connection)
{
    // Reparenting ties the connection's life to the desk instead of the dialog. openRobot and
    // showFleetView look in m_connections first, so a connection that came by the dialog's signal
    // is not listed twice.
    connection->setParent(this);
    m_connections.append(connection);
}

RobotWindows *RemoteDesk::openRobot(BrokerConnection *connection, const QString &robot)
{
    // Tested before the connection: an open robot is brought forward even when the connection
    // passed is null or down. The name alone decides, whichever broker the robot was opened
    // through.
    if (RobotWindows *open = robotWindows(robot)) {
        open->showMotor(0);
        return open;
    }
    if (!connection || connection->state() != BrokerConnection::State::Connected)
        return nullptr;
    if (!m_connections.contains(connection))
        adopt(connection);
    // Made without a parent: m_robots owns it until closeRobot or the destructor deletes it.
    auto *windows = new RobotWindows(connection, robot, m_window, m_mdiArea, m_registerDock, m_tool);
    m_robots.append(windows);
    connect(windows, &RobotWindows::closeRequested, this, [this, windows] { closeRobot(windows); });
    showWindowMenu();
    return windows;
}

void RemoteDesk::closeRobot(RobotWindows *robot)
{
    // A second Close before the deferred deletion finds nothing to remove and ends here.
    if (!m_robots.removeOne(robot))
        return;
    // Not from within its own Close action.
    robot->deleteLater();
    // Has to run before the deletion takes effect: m_menuEntries still holds the action of the
    // robot's menu, which goes with the robot.
    showWindowMenu();
}

void RemoteDesk::showFleetView(
    BrokerConnection *connection, const DatabaseProfile &database, const QString &password)
{
    if (!connection || connection->state() != BrokerConnection::State::Connected)
        return;
    if (!m_connections.contains(connection))
        adopt(connection);
    // The dock is made once; a later call only points its view at another connection and database.
    if (!m_fleetDock) {
        m_fleetDock = new QDockWidget(tr("Fleet view"), m_window);
        m_fleetDock->setObjectName(QStringLiteral("fleetViewDock"));
        auto *view = new FleetView(m_fleetDock);
        m_fleetDock->setWidget(view);
        connect(view, &FleetView::openMotorRequested, this, &RemoteDesk::openMotor);
        m_window->addDockWidget(Qt::BottomDockWidgetArea, m_fleetDock);
        if (auto *dock = qobject_cast<QDockWidget *>(m_registerDock))
            m_window->tabifyDockWidget(dock, m_fleetDock);
        m_fleetDock->toggleViewAction()->setText(tr("Fleet view"));
    }
    m_fleetConnection = connection;
    fleetView()->watch(connection->client());
    fleetView()->setDatabase(database, password);
    m_fleetDock->show();
    m_fleetDock->raise();
    showWindowMenu();
}

void RemoteDesk::openMotor(const QString &robot, int motor)
{
    if (RobotWindows *open = robotWindows(robot)) {
        open->showMotor(uint(motor));
        return;
    }
    // Stays false when the fleet's connection is gone, has no directory or does not list the
    // robot, so these cases are reported as offline too.
    bool online = false;
    if (m_fleetConnection && m_fleetConnection->directory()) {
        for (const RobotDirectory::Robot &known : m_fleetConnection->directory()->robots()) {
            if (known.label == robot)
                online = known.online;
        }
    }
    if (!online) {
        m_window->statusBar()->showMessage(
            tr("%1 is offline: its motor windows show only while it is online.").arg(robot), 0);
        return;
    }
    // The directory can still list the robot as online while the connection is no longer
    // Connected; openRobot then returns null.
    if (RobotWindows *opened = openRobot(m_fleetConnection, robot))
        opened->showMotor(uint(motor));
}

// Takes out what the last call added and appends afresh, in the order the robots were opened. Two
// robots and the fleet view give four entries: separator, two submenus, the dock's toggle. With
// nothing open there are none, not even the separator. removeAction only detaches an action, so
// the owners keep theirs.
void RemoteDesk::showWindowMenu()
{
    for (QAction *entry : std::as_const(m_menuEntries))
        m_windowMenu->removeAction(entry);
    m_menuEntries.clear();
    if (m_robots.isEmpty() && !m_fleetDock)
        return;
    m_windowMenu->addAction(m_menuSeparator);
    m_menuEntries.append(m_menuSeparator);
    for (RobotWindows *robot : std::as_const(m_robots)) {
        m_windowMenu->addMenu(robot->menu());
        m_menuEntries.append(robot->menu()->menuAction());
    }
    if (m_fleetDock) {
        m_windowMenu->addAction(m_fleetDock->toggleViewAction());
        m_menuEntries.append(m_fleetDock->toggleViewAction());
    }
}
