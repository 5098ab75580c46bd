#ifndef ROBOTWINDOWS_H
#define ROBOTWINDOWS_H

#include "boardvalues.h"
#include "messageawindow.h"
#include "registerwidget.h"
#include "tuningpanel.h"
#include "registercommand.h"
#include "remoterobot.h"

#include <QHash>
#include <QObject>
#include <QMenu>
#include <QPointer>
#include <QToolBar>

#include <array>

class BrokerConnection;
class QAction;
class QLabel;
class QMainWindow;
class QMdiArea;
class Recorder;
class TuningFileNotice;
class TuningSession;

// The windows of one robot reached through a broker, beside the local board's
// in the same main window: its four motor windows ("ROBOT – Motor N") in the
// MDI area, its register panel in a dock of its own, and a tool bar with the
// robot's status text (which robot, through which broker, viewing or
// commanding), its link state, the lease (take or release; the holder shown),
// Record, Tune… and Close. One RemoteRobot feeds them through the listeners'
// one wiring, as the board session feeds the local board's; the register
// panel's changes go to it as commands, which it refuses without the lease,
// and the panel says why. Only wires: the robot, its recorder and its tuning
// session do the work. Deleting it releases the lease and closes the windows.
class RobotWindows : public QObject
{
    Q_OBJECT

public:
    // tool names the program in the recordings' meta lines; beside is the
    // dock the register panel is tabbed with.
    RobotWindows(BrokerConnection *connection, const QString &robot, QMainWindow *window,
        QMdiArea *mdiArea, QWidget *beside, const QString &tool, QObject *parent = nullptr);
    ~RobotWindows() override;

    QString robot() const { return m_robot; }
    BrokerConnection *connection() const { return m_connection; }
    RemoteRobot *link() const { return m_link; }
    MessageAWindow *motorWindow(uint motor) const { return m_windows[motor]; }
    RegisterWidget *registerPanel() const { return m_panel; }
    Recorder *recorder() const { return m_recorder; }
    TuningSession *tuning() const { return m_tuning; }
    // The tuning panel once Tune… has opened it.
    TuningPanel *tuningPanel() const { return m_tuningPanel; }
    QToolBar *toolBar() const { return m_toolBar; }
    // The Window menu's entries of this robot: its windows, its panel, Close.
    QMenu *menu() const { return m_menu; }
    QString statusText() const;

    // Shows and activates the motor's window.
    void showMotor(uint motor);
    void record(const QString &path);
    void openTuning();

signals:
    // Close was chosen: the owner deletes this.
    void closeRequested();

private:
    void createWindows(QWidget *beside);
    void createToolBar();
    void createMenu();
    void connectLink();
    void connectPanel();
    void send(const Board::RegisterCommand &command);
    void showRefusal(const Board::RegisterCommand &command, const QString &reason);
    // What went wrong last (a command refused, the lease refused or ended),
    // shown until a command goes out; empty clears it.
    void showProblem(const QString &text);
    void showLease();
    void showLink();
    void showStatus();
    void noteState(Board::Register reg, uint motor, int state);
    void showRecordingError(const QString &message);

    BrokerConnection *m_connection;
    QString m_robot;
    QString m_tool;
    QMainWindow *m_window;
    QMdiArea *m_mdiArea;
    RemoteRobot *m_link;
    Recorder *m_recorder;
    TuningSession *m_tuning;
    std::array<QPointer<MessageAWindow>, Board::motorCount> m_windows;
    QPointer<RegisterWidget> m_panel;
    QPointer<QToolBar> m_toolBar;
    QPointer<QMenu> m_menu;
    QPointer<TuningPanel> m_tuningPanel;
    QLabel *m_status = nullptr;
    QLabel *m_linkState = nullptr;
    TuningFileNotice *m_tuningNotice = nullptr;
    QAction *m_leaseAction = nullptr;
    QAction *m_recordAction = nullptr;
    // The states the robot reported last, shown again where a refused
    // command had changed the panel.
    QHash<QPair<int, uint>, int> m_reported;
    QString m_problem;
    // The robot came while this tool did not command it: its tuning file
    // (apply on connect) is applied once the lease is taken, not refused.
    bool m_applyWaitsForLease = false;
};

#endif // ROBOTWINDOWS_H
