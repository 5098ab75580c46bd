#include "messageawindow.h"

#include "actions.h"
#include "messageawidget.h"

#include <QAction>
#include <QHideEvent>
#include <QIcon>
#include <QShowEvent>
#include <QTimer>

MessageAWindow::MessageAWindow(QWidget *parent, unsigned int motor)
    : QMdiSubWindow(parent, Qt::WindowFlags())
    , motor(motor)
    , tabs(new MessageAWidget(this))
{
    setWindowTitle(QStringLiteral("Motor %1").arg(motor));
    setWidget(tabs);
    setWindowIcon(QIcon(QStringLiteral(":/images/Motor.png")));

    connect(Actions::instance().messageAActions[motor], &QAction::triggered, this,
        &MessageAWindow::on_messageAWindow_triggered);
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
    Actions::instance().messageAActions[motor]->setChecked(true);
    event->accept();
    tabs->refreshTimer()->start();
}

void MessageAWindow::hideEvent(QHideEvent *event)
{
    QMdiSubWindow::hideEvent(event);
    Actions::instance().messageAActions[motor]->setChecked(false);
    event->accept();
    tabs->refreshTimer()->stop();
}

void MessageAWindow::on_messageAWindow_triggered()
{
    setVisible(Actions::instance().messageAActions[motor]->isChecked());
}
