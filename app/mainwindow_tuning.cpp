// The main window's tuning: the Tune action in its tool bar, the tuning panel,
// the register panel's gain tooltips and the tuning file applied on connect.
// It hears samples, commands and states from the board session.
#include "mainwindow.h"

#include "boardaddress.h"
#include "boardsession.h"
#include "messageawindow.h"
#include "registerwidget.h"
#include "sessionsettings.h"
#include "toolbaricons.h"
#include "tuningfilenotice.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QAction>
#include <QMdiArea>
#include <QStatusBar>
#include <QToolBar>

void MainWindow::createTuning()
{
    // The session's commands go through the board session, whose listeners
    // (connectSession()) the register panel is among.
    connect(tuningSession, &TuningSession::gainsChanged, this, &MainWindow::showGainOrigin);
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        showGainOrigin(motor);
    const auto showAccelOrigin = [this] {
        registerWidget->setAccelLimitsToolTip(tuningSession->settings().accelLimitToolTip());
    };
    connect(tuningSession, &TuningSession::accelLimitChanged, this, showAccelOrigin);
    showAccelOrigin();

    // Left of the link's fields; until the next connection.
    auto *notice = new TuningFileNotice(tuningSession);
    statusBar()->insertPermanentWidget(0, notice, 0);
    connect(this, &MainWindow::disconnected, notice, &QLabel::hide);
    connect(session, &BoardSession::connectionBegun, notice,
        [notice] { notice->applyFor(boardAddress()); });

    QToolBar *toolBar = addToolBar(tr("Tuning"));
    toolBar->setObjectName(QStringLiteral("tuningToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tuneAction = toolBar->addAction(tuneIcon(), tr("Tune\u2026"));
    tuneAction->setObjectName(QStringLiteral("tuneAction"));
    tuneAction->setToolTip(tr("Identify the active motor window's motor and suggest PI gains"));
    connect(tuneAction, &QAction::triggered, this, &MainWindow::on_tuneAction_triggered);
}

void MainWindow::on_tuneAction_triggered()
{
    uint motor = 0;
    const QMdiSubWindow *active = mdiArea->activeSubWindow();
    for (uint m = 0; m < Board::motorCount; ++m) {
        if (active && active == messageAWindows[m])
            motor = m;
    }
    if (!tuningPanel) {
        tuningPanel = new TuningPanel(tuningSession, this);
        tuningPanel->setMotor(motor);
        connect(mdiArea, &QMdiArea::subWindowActivated, tuningPanel, [this](QMdiSubWindow *sub) {
            for (uint m = 0; m < Board::motorCount; ++m) {
                if (sub && sub == messageAWindows[m])
                    tuningPanel->followMotor(m);
            }
        });
    }
    tuningPanel->setBoardAddress(boardAddress());
    tuningPanel->followMotor(motor);
    tuningPanel->show();
    tuningPanel->raise();
    tuningPanel->activateWindow();
}

void MainWindow::showGainOrigin(uint motor)
{
    const SessionSettings &settings = tuningSession->settings();
    registerWidget->setPIParamToolTips(
        motor, settings.gainToolTip(motor, true), settings.gainToolTip(motor, false));
}
