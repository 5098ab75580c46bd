#include "messageawindow.h"

#include "actions.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "readout.h"
#include "stepfigureswidget.h"

#include <QAction>
#include <QHideEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QShowEvent>

MessageAWindow::MessageAWindow(QWidget *parent, unsigned int motor)
    : MessageAWindow(parent, motor, QString(), nullptr)
{
}

MessageAWindow::MessageAWindow(
    QWidget *parent, unsigned int motor, const QString &robot, QAction *toggle)
    : QMdiSubWindow(parent, Qt::WindowFlags())
    , motor(motor)
    , tabs(new MessageAWidget(this))
    , robot(robot)
    , ownToggle(toggle)
{
    setWindowTitle(title());
    setWidget(tabs);
    tabs->stepFigures()->setMotor(int(motor));
    setWindowIcon(QIcon(QStringLiteral(":/images/Motor.png")));

    connect(this->toggle(), &QAction::triggered, this,
        &MessageAWindow::on_messageAWindow_triggered);

    // The sub-window's own system menu binds Ctrl+F4 to its Close entry as
    // well; two actions on one key make Qt ignore the key. The Window menu's
    // "Close" owns Ctrl+F4.
    const QKeySequence closeKey(QStringLiteral("Ctrl+F4"));
    if (QMenu *menu = systemMenu()) {
        for (QAction *action : menu->actions()) {
            QList<QKeySequence> shortcuts = action->shortcuts();
            if (shortcuts.removeAll(closeKey) > 0)
                action->setShortcuts(shortcuts);
        }
    }
}

void MessageAWindow::setGains(float kp, float ki)
{
    tabs->stepFigures()->setGains(kp, ki);
}

void MessageAWindow::setStale(bool stale)
{
    if (this->stale == stale)
        return;
    this->stale = stale;
    setWindowTitle(stale ? title() + QStringLiteral(" (no data)") : title());
    tabs->valuesPanel()->setEnabled(!stale);
}

void MessageAWindow::setMonitoring(bool on)
{
    // The register panel's own names: its title, the motor's tab, the box.
    tabs->readout()->setHint(on
            ? QString()
            : tr("Monitoring is off: Register settings \u2192 Motor %1 \u2192 On").arg(motor));
}

// The base handlers stay in the chain: they activate the window and move a
// maximized window's controls into and out of the main window's menu bar.
void MessageAWindow::showEvent(QShowEvent *event)
{
    QMdiSubWindow::showEvent(event);
    // Closing the sub-window closes its contents too; without this the window
    // would come back empty.
    tabs->show();
    // setChecked does not emit triggered(), so this does not come back here.
    toggle()->setChecked(true);
    event->accept();
    tabs->setRefreshing(true);
}

void MessageAWindow::hideEvent(QHideEvent *event)
{
    QMdiSubWindow::hideEvent(event);
    toggle()->setChecked(false);
    event->accept();
    tabs->setRefreshing(false);
}

void MessageAWindow::on_messageAWindow_triggered()
{
    setVisible(toggle()->isChecked());
}

QAction *MessageAWindow::toggle() const
{
    return ownToggle ? ownToggle : Actions::instance().messageAActions[motor];
}

QString MessageAWindow::title() const
{
    const QString own = QStringLiteral("Motor %1").arg(motor);
    return robot.isEmpty() ? own : robot + QStringLiteral(" \u2013 ") + own;
}

void MessageAWindow::noteCommand(const Board::RegisterCommand &command)
{
    if (command.motor != motor)
        return;
    if (command.reg == Board::Register::Pid)
        setGains(command.kp, command.ki);
    else if (command.reg == Board::Register::MotorMonitor)
        setMonitoring(command.state == Board::MonitorOn);
}
