/*
 * Builds one robot's motor windows, register panel and tool bar around a RemoteRobot and keeps
 * them in step with it. Samples and states arrive through LinkListeners and the connections made
 * in connectLink; changes in the panel leave through connectPanel and send, and come back to
 * showRefusal if the link turns them down. The labels are redrawn from the link's current state
 * rather than adjusted, and m_problem, the last thing that went wrong, is shared by the panel's
 * notice and the tool bar's status. The widgets live in the main window, so the destructor has to
 * take them out itself.
 */
#include "robotwindows.h"

#include "boardtype.h"
#include "brokerconnection.h"
#include "linklisteners.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "recorder.h"
#include "recordingpath.h"
#include "refreshclock.h"
#include "registerwidget.h"
#include "tuningfilenotice.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>

#include <climits>

using Board::RegisterCommand;

// The connection must not be null and must outlive this object, since the link works on its
// client. The order of the calls matters: the listeners take the windows and the panel, createMenu
// looks up actions of the tool bar, and connectLink uses the tuning notice made there.
RobotWindows::RobotWindows(BrokerConnection *connection, const QString &robot, QMainWindow *window,
    QMdiArea *mdiArea, QWidget *beside, const QString &tool, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_robot(robot)
    , m_tool(tool)
    , m_window(window)
    , m_mdiArea(mdiArea)
    , m_link(new RemoteRobot(connection->client(), robot, connection->commander(),
          connection->displayName(), this))
    , m_recorder(new Recorder(this))
    , m_tuning(new TuningSession(m_link, this))
{
    createWindows(beside);
    LinkListeners listeners;
    listeners.recorder = m_recorder;
    listeners.tuning = m_tuning;
    std::copy(m_windows.begin(), m_windows.end(), listeners.windows.begin());
    listeners.registers = m_panel;
    listeners.connectTo(m_link);
    createToolBar();
    createMenu();
    connectLink();
    connectPanel();
    // Started only once everything is connected, so that no early report is missed; the three
    // calls after it fill the labels for the state the link has now.
    m_link->start();
    showLease();
    showLink();
    showStatus();
}

RobotWindows::~RobotWindows()
{
    // Releases the lease while the broker's connection is still there.
    m_link->stop();
    m_recorder->stop();
    // Goes before the motor windows: its connection to the MDI area ends with it, so removing
    // them, which can activate another window, no longer reaches it. The tuning session it works
    // on is a child of this object and is freed later.
    delete m_tuningPanel;
    // The MDI area and the main window may have deleted these widgets already, hence the QPointers
    // and tests. removeSubWindow only takes the window out of the area; deleting it stays to be
    // done here.
    for (const QPointer<MessageAWindow> &window : m_windows) {
        if (window) {
            m_mdiArea->removeSubWindow(window);
            delete window;
        }
    }
    if (m_panel) {
        m_window->removeDockWidget(m_panel);
        delete m_panel;
    }
    if (m_toolBar) {
        m_window->removeToolBar(m_toolBar);
        delete m_toolBar;
    }
    // The menu was made without a parent, so nothing else frees it.
    delete m_menu;
}

void RobotWindows::createWindows(QWidget *beside)
{
    // One clock is shared by the robot's motor windows and freed with this object.
    auto *refreshClock = new RefreshClock(this);
    for (uint motor = 0; motor < Board::motorCount; ++motor) {
        // Being a direct child of this object is what brings the toggle into the menu: createMenu
        // collects the checkable ones. The motors' toggles are made first and the panel's last,
        // which gives the menu its order.
        auto *toggle = new QAction(tr("Motor %1").arg(motor), this);
        toggle->setCheckable(true);
        auto *window = new MessageAWindow(m_mdiArea, motor, m_robot, toggle);
        window->setObjectName(QStringLiteral("%1-motor%2").arg(m_robot).arg(motor));
        window->messageAWidget()->setRefreshClock(refreshClock);
        m_mdiArea->addSubWindow(window);
        window->show();
        m_windows[motor] = window;
    }
    // Side by side with the windows already there.
    m_mdiArea->tileSubWindows();

    auto *panelToggle = new QAction(tr("Register settings"), this);
    panelToggle->setCheckable(true);
    m_panel = new RegisterWidget(m_robot, panelToggle);
    m_panel->setObjectName(QStringLiteral("registerWidget-") + m_robot);
    // The agent keeps the robot's monitoring: the panel only shows it.
    m_panel->setConfirmsMonitoring(false);
    m_window->addDockWidget(Qt::BottomDockWidgetArea, m_panel);
    // Without a dock to tab with, the panel keeps its own place in the bottom area.
    if (auto *dock = qobject_cast<QDockWidget *>(beside))
        m_window->tabifyDockWidget(dock, m_panel);
    m_panel->show();
    m_panel->raise();
}

void RobotWindows::createToolBar()
{
    m_toolBar = new QToolBar(m_robot, m_window);
    m_toolBar->setObjectName(QStringLiteral("robotToolBar-") + m_robot);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_status = new QLabel(m_toolBar);
    m_status->setObjectName(QStringLiteral("robotStatus"));
    // The status can carry the robot's name and reasons received at run time; as plain text,
    // characters that look like markup are shown as they are.
    m_status->setTextFormat(Qt::PlainText);
    m_toolBar->addWidget(m_status);
    m_toolBar->addSeparator();
    m_linkState = new QLabel(m_toolBar);
    m_linkState->setObjectName(QStringLiteral("robotLink"));
    m_toolBar->addWidget(m_linkState);
    m_toolBar->addSeparator();

    m_leaseAction = m_toolBar->addAction(tr("Take lease"));
    m_leaseAction->setObjectName(QStringLiteral("leaseAction"));
    // Goes by the link's state, not by the button's text. While the lease is being asked for, or
    // where the agent takes no commands, showLease has disabled the action.
    connect(m_leaseAction, &QAction::triggered, this, [this] {
        if (m_link->lease() == RemoteRobot::Lease::Held)
            m_link->releaseLease();
        else
            m_link->takeLease();
    });
    m_recordAction = m_toolBar->addAction(tr("Record"));
    m_recordAction->setObjectName(QStringLiteral("robotRecordAction"));
    m_recordAction->setCheckable(true);
    m_recordAction->setToolTip(tr("Record %1's session to a CSV or MCAP file").arg(m_robot));
    // A click has already flipped the check mark when this runs. Idle: checked is true, the mark
    // is taken back, and recordingChanged sets it once the recorder has started; a cancelled path
    // or a failed start leaves it off. Recording: checked is false and the recorder is stopped.
    // setChecked does not emit triggered, so the handler does not call itself.
    connect(m_recordAction, &QAction::triggered, this, [this](bool checked) {
        // Checked again when the recording runs.
        m_recordAction->setChecked(false);
        if (!checked) {
            m_recorder->stop();
            return;
        }
        const QString path = askRecordingPath(m_window);
        if (!path.isEmpty())
            record(path);
    });
    QAction *tune = m_toolBar->addAction(tr("Tune\u2026"));
    tune->setObjectName(QStringLiteral("robotTuneAction"));
    tune->setToolTip(tr("Identify %1's motor and suggest PI gains").arg(m_robot));
    connect(tune, &QAction::triggered, this, &RobotWindows::openTuning);
    QAction *close = m_toolBar->addAction(tr("Close %1").arg(m_robot));
    close->setObjectName(QStringLiteral("closeRobotAction"));
    close->setToolTip(tr("Release the lease and close %1's windows").arg(m_robot));
    connect(close, &QAction::triggered, this, &RobotWindows::closeRequested);
    m_tuningNotice = new TuningFileNotice(m_tuning, m_toolBar);
    m_toolBar->addWidget(m_tuningNotice);

    // The break puts the robot's tool bar on a row of its own.
    m_window->addToolBarBreak(Qt::TopToolBarArea);
    m_window->addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void RobotWindows::createMenu()
{
    // No parent is given: the Window menu only shows this menu as a submenu, and the destructor
    // deletes it.
    m_menu = new QMenu(m_robot);
    // The windows' and the panel's own toggles: their check marks follow them.
    for (QAction *toggle : findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (toggle->isCheckable())
            m_menu->addAction(toggle);
    }
    m_menu->addSeparator();
    // Found by the object names given in createToolBar; a name changed there has to be changed
    // here too. Sharing the actions lets the menu and the tool bar trigger the same connections.
    m_menu->addAction(m_toolBar->findChild<QAction *>(QStringLiteral("robotTuneAction")));
    m_menu->addAction(m_toolBar->findChild<QAction *>(QStringLiteral("closeRobotAction")));
}

void RobotWindows::connectLink()
{
    connect(m_link, &RobotLink::firmwareReported, m_panel,
        [this](const QString &text) { m_panel->on_qxboardConnected(Board::boardTypeOf(text)); });
    connect(m_link, &RobotLink::stateReported, this, &RobotWindows::noteState);
    connect(m_link, &RobotLink::commandRefused, this, &RobotWindows::showRefusal);
    // A command that went out ends the last problem. The test spares redrawing the notice and the
    // status for commands sent while there is none.
    connect(m_link, &RobotLink::commandSent, this, [this] {
        if (!m_problem.isEmpty())
            showProblem(QString());
    });
    // Applying the tuning file sends commands, so it needs the lease. If the robot comes while the
    // lease is NotTaken, the flag is set and the file is applied when leaseChanged reports Held.
    // The flag is cleared then, so releasing and taking the lease again does not apply the file a
    // second time; only another connectionBegun does.
    connect(m_link, &RobotLink::connectionBegun, m_tuningNotice, [this] {
        m_applyWaitsForLease = m_link->lease() != RemoteRobot::Lease::Held;
        if (!m_applyWaitsForLease)
            m_tuningNotice->applyFor(m_robot);
    });
    connect(m_link, &RemoteRobot::leaseChanged, this, [this](RemoteRobot::Lease lease) {
        if (lease == RemoteRobot::Lease::Held && m_applyWaitsForLease) {
            m_applyWaitsForLease = false;
            m_tuningNotice->applyFor(m_robot);
        }
        showLease();
        showStatus();
    });
    // Said as a refused command is, until a command goes out.
    connect(m_link, &RemoteRobot::leaseRefused, this,
        [this](const QString &reason) { showProblem(tr("Lease not taken: %1").arg(reason)); });
    connect(m_link, &RemoteRobot::leaseLost, this,
        [this](const QString &reason) { showProblem(tr("Lease ended: %1").arg(reason)); });
    connect(m_link, &RemoteRobot::statusChanged, this, &RobotWindows::showStatus);
    connect(m_link, &RemoteRobot::onlineChanged, this, &RobotWindows::showLink);
    // Each report goes to the recorder, whether or not it is recording, and then to the labels.
    connect(m_link, &RemoteRobot::linkReported, this, [this] {
        const RemoteRobot::AgentLink link = m_link->agentLink();
        m_recorder->addLinkHealth(link.datagramsPerS, link.lostShare, link.newestAgeMs, link.stale);
        showLink();
    });

    // The button follows the recorder from here, so it is also right when a recording ends by
    // itself or was started through record().
    connect(m_recorder, &Recorder::recordingChanged, this, [this](bool recording) {
        m_recordAction->setChecked(recording);
        m_recordAction->setText(recording ? tr("Stop recording") : tr("Record"));
    });
    connect(m_recorder, &Recorder::stoppedWithError, this, &RobotWindows::showRecordingError);
    connect(m_recorder, &Recorder::saved, this, [this](const QString &path, qint64 rows) {
        m_recordAction->setToolTip(tr("Saved %1 rows to %2")
                                       .arg(QLocale().toString(rows), QDir::toNativeSeparators(path)));
    });
}

// Turns the panel's signals into register commands. The lease is not tested here: the link
// decides, and a refusal comes back as commandRefused, by when the panel may already show the new
// value.
void RobotWindows::connectPanel()
{
    connect(m_panel, &RegisterWidget::comCtrlStateChanged, this,
        [this](uint state) { send(RegisterCommand::comCtrl(state)); });
    connect(m_panel, &RegisterWidget::mCtrlStateChanged, this,
        [this](uint motor, uint state) { send(RegisterCommand::controlMode(motor, state)); });
    connect(m_panel, &RegisterWidget::mMonitorStateChanged, this,
        [this](uint motor, uint state) { send(RegisterCommand::monitoring(motor, state)); });
    connect(m_panel, &RegisterWidget::setPIParam, this, [this](uint motor, float kp, float ki, float kd) {
        send(RegisterCommand::gains(motor, kp, ki, kd));
    });
    connect(m_panel, &RegisterWidget::setAccelLimitsEnabled, this,
        [this](bool enabled) { send(RegisterCommand::accelLimits(enabled)); });
}

void RobotWindows::send(const RegisterCommand &command)
{
    m_link->send(command);
}

void RobotWindows::noteState(Board::Register reg, uint motor, int state)
{
    // Keyed by register and motor, so a newer report replaces the older one for the same pair and
    // leaves other motors alone. showRefusal builds the same key from the command.
    m_reported.insert({int(reg), motor}, state);
    // The motor number comes from the link, so it is checked before it indexes the array; the
    // window itself may have been deleted.
    if (reg == Board::Register::MotorMonitor && motor < Board::motorCount && m_windows[motor])
        m_windows[motor]->setMonitoring(state == Board::MonitorOn);
}

void RobotWindows::showRefusal(const RegisterCommand &command, const QString &reason)
{
    // The panel shows the robot's state again where the refused change had
    // moved it; gains and the acceleration limit are not reported.
    const auto reported = m_reported.constFind({int(command.reg), command.motor});
    // A worked case: motor 1 was last reported as monitored, the user switches it off and the
    // command is refused; the entry for that register and motor 1 still says on, and showCommand
    // puts the panel back. Without any report yet there is nothing to go back to, and the panel is
    // left as it is.
    if (reported != m_reported.constEnd()) {
        switch (command.reg) {
        case Board::Register::ComCtrl:
            m_panel->showCommand(RegisterCommand::comCtrl(uint(*reported)));
            break;
        case Board::Register::MotorControl:
            m_panel->showCommand(RegisterCommand::controlMode(command.motor, uint(*reported)));
            break;
        case Board::Register::MotorMonitor:
            m_panel->showCommand(RegisterCommand::monitoring(command.motor, uint(*reported)));
            break;
        case Board::Register::Pid:
        case Board::Register::AccelLimits:
            break;
        }
    }
    showProblem(tr("Not sent: %1").arg(reason));
}

// Both displays append m_problem, so both are redrawn; an empty text removes it from each.
void RobotWindows::showProblem(const QString &text)
{
    m_problem = text;
    showLease();
    showStatus();
}

// Sets the button and the panel's notice from the link's lease state. With the lease held and no
// problem the notice is empty, which clears the one before.
void RobotWindows::showLease()
{
    QString notice;
    switch (m_link->lease()) {
    case RemoteRobot::Lease::Held:
        m_leaseAction->setText(tr("Release lease"));
        m_leaseAction->setEnabled(true);
        break;
    case RemoteRobot::Lease::Asking:
        m_leaseAction->setText(tr("Asking for the lease\u2026"));
        m_leaseAction->setEnabled(false);
        notice = tr("Viewing: asking for %1's command lease.").arg(m_robot);
        break;
    // The button stays enabled although another holds the lease: asking is allowed, and a refusal
    // arrives through leaseRefused with its reason.
    case RemoteRobot::Lease::HeldByOther:
        m_leaseAction->setText(tr("Take lease"));
        m_leaseAction->setEnabled(true);
        notice = tr("Viewing: %1 holds %2's command lease; this panel sends nothing.")
                     .arg(m_link->holder(), m_robot);
        break;
    case RemoteRobot::Lease::NoCommands:
        m_leaseAction->setText(tr("Take lease"));
        m_leaseAction->setEnabled(false);
        notice = tr("Viewing: %1's agent takes no commands.").arg(m_robot);
        break;
    // A lease not yet known about is offered like a free one; the answer to takeLease settles it.
    case RemoteRobot::Lease::Unknown:
    case RemoteRobot::Lease::NotTaken:
        m_leaseAction->setText(tr("Take lease"));
        m_leaseAction->setEnabled(true);
        notice = tr("Viewing: take the lease (%1's tool bar) to change its registers.").arg(m_robot);
        break;
    }
    m_leaseAction->setToolTip(m_link->lease() == RemoteRobot::Lease::HeldByOther
            ? tr("The lease is held by %1").arg(m_link->holder())
            : tr("Commands reach %1 only while this tool holds its lease").arg(m_robot));
    // The line break is added only after a first line. With the lease held, a refused command
    // shows as the single line "Not sent: …"; while viewing, it is the second line.
    if (!m_problem.isEmpty())
        notice += (notice.isEmpty() ? QString() : QStringLiteral("\n")) + m_problem;
    m_panel->setNotice(notice);
}

void RobotWindows::showLink()
{
    const bool online = m_link->isOnline();
    const RemoteRobot::AgentLink link = m_link->agentLink();
    QString text;
    // A negative age counts as no data, like a stale link. Otherwise 99.6 datagrams/s, a lost
    // share of 0.034 and an age of 12 ms read as "100 datagrams/s, 3.4 % lost, newest 12 ms ago";
    // the share is a fraction, hence the factor 100.
    if (!online)
        text = tr("offline");
    else if (link.stale || link.newestAgeMs < 0)
        text = tr("online, no data from the board");
    else
        text = tr("online; at the agent %1 datagrams/s, %2 % lost, newest %3 ms ago")
                   .arg(QString::number(link.datagramsPerS, 'f', 0),
                       QString::number(100.0 * link.lostShare, 'f', 1))
                   .arg(link.newestAgeMs);
    // A different loss from the one above: samples that did not arrive here, summed over the
    // motors, so 3, 0, 1 and 0 give 4. The sum is 64 bits wide, but tr() takes its count as an
    // int, so it is capped at INT_MAX.
    qint64 missed = 0;
    for (int motor = 0; motor < Board::motorCount; ++motor)
        missed += m_link->samplesMissed(motor);
    if (online && missed > 0)
        text += tr("; %n sample(s) missed on the way here", nullptr, int(qMin<qint64>(missed, INT_MAX)));
    m_linkState->setText(text);
    // As the local board's windows: "(no data)" while none flows, offline or
    // with the agent's board silent.
    for (const QPointer<MessageAWindow> &window : m_windows) {
        if (window)
            window->setStale(!online || link.stale);
    }
}

void RobotWindows::showStatus()
{
    const QString text = statusText();
    m_status->setText(m_problem.isEmpty() ? text : text + QStringLiteral(" \u2013 ") + m_problem);
}

QString RobotWindows::statusText() const
{
    return m_link->statusText();
}

void RobotWindows::showMotor(uint motor)
{
    // Callers may pass any number: openMotor casts an int, so -1 arrives as 4294967295 and is
    // turned away here before it could index the array.
    if (motor >= Board::motorCount || !m_windows[motor])
        return;
    // A window switched off by its toggle is hidden, so it is shown before it is made the active
    // one.
    m_windows[motor]->show();
    m_mdiArea->setActiveSubWindow(m_windows[motor]);
}

// The metadata names the program, the robot and the broker it was reached through. A start that
// fails is reported at once; an error later in the recording comes through stoppedWithError to the
// same message box.
void RobotWindows::record(const QString &path)
{
    const Recorder::Metadata metadata {m_tool,
        tr("%1 through broker %2").arg(m_robot, m_connection->displayName()),
        {{QStringLiteral("robot"), m_robot}}};
    QString error;
    if (!m_recorder->start(path, metadata, &error))
        showRecordingError(error);
}

void RobotWindows::showRecordingError(const QString &message)
{
    // Not modal: the robot's samples keep coming while the user reads it.
    auto *box = new QMessageBox(
        QMessageBox::Warning, tr("Recording %1").arg(m_robot), message, QMessageBox::Ok, m_window);
    // open() returns at once, so nobody is left to free the box; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void RobotWindows::openTuning()
{
    // Motor 0 is the choice when the active window is none of this robot's, for example another
    // robot's or the local board's.
    uint motor = 0;
    for (uint m = 0; m < Board::motorCount; ++m) {
        if (m_mdiArea->activeSubWindow() == m_windows[m])
            motor = m;
    }
    // Made on first use and kept, so the MDI area is connected once per panel. Later calls only
    // move it to the active motor and bring it forward.
    if (!m_tuningPanel) {
        m_tuningPanel = new TuningPanel(m_tuning, m_window);
        m_tuningPanel->setRobot(m_robot);
        m_tuningPanel->setMotor(motor);
        // A tuning file to apply whenever this robot's agent answers.
        m_tuningPanel->setBoardAddress(m_robot);
        // The panel is the connection's context, so the handler ends with it. Windows of other
        // robots match nothing and leave the panel's motor as it is.
        connect(m_mdiArea, &QMdiArea::subWindowActivated, m_tuningPanel, [this](QMdiSubWindow *sub) {
            for (uint m = 0; m < Board::motorCount; ++m) {
                // Qt passes null when no window is active; without the test for it, null would
                // match the entry of a motor window that has been deleted.
                if (sub && sub == m_windows[m])
                    m_tuningPanel->followMotor(m);
            }
        });
    }
    m_tuningPanel->followMotor(motor);
    m_tuningPanel->show();
    m_tuningPanel->raise();
    m_tuningPanel->activateWindow();
}
