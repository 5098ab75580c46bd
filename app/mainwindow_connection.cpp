// The main window's side of the board link: opening, servicing and closing it
// through the board session, and the register commands, each one command to
// the session. Who hears of a command is wired once, in connectSession(),
// through the listeners' one wiring (LinkListeners), which a robot reached
// through a broker shares.
#include "mainwindow.h"

#include "boardaddress.h"
#include "boardsession.h"
#include "linkhealth.h"
#include "linklisteners.h"
#include "messageawindow.h"
#include "noanswernotice.h"
#include "recorder.h"
#include "registerwidget.h"
#include "tuningsession.h"

#include <QMessageBox>
#include <QTimer>

using Board::RegisterCommand;

void MainWindow::connectSession()
{
    LinkListeners listeners;
    listeners.recorder = recorder;
    listeners.tuning = tuningSession;
    std::copy(std::begin(messageAWindows), std::end(messageAWindows), listeners.windows.begin());
    listeners.registers = registerWidget;
    listeners.connectTo(session);
    connect(session, &BoardSession::firmwareReported, this, &MainWindow::showFirmware);

    connect(session, &BoardSession::bindFailed, this, [this] {
        QMessageBox::critical(this, QStringLiteral("Error"),
            tr("Could not bind to UDP port %1").arg(Board::localPort), QMessageBox::Ok);
    });
    // The first tick comes within the period, as while messages flow.
    connect(session, &BoardSession::messagesWaiting, this, [this] {
        if (!updateTimer->isActive())
            updateTimer->start();
    });
    connect(session->health(), &LinkHealth::motorStaleChanged, this,
        [this](int motor, bool stale) { messageAWindows[motor]->setStale(stale); });
}

void MainWindow::closeConnection()
{
    session->close();
    emit disconnected();
    // A box that was checked reports its change, which reaches the closed library.
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        registerWidget->setMotorMonitorState(motor, Board::MonitorOff);
    showStatus(tr("QX31View is not connected to QX31 I/O Board."));
}

void MainWindow::establishConnection()
{
    closeConnection();
    session->open(boardAddress());
    if (auto *noAnswer = findChild<NoAnswerNotice *>())
        noAnswer->waitForAnswer(boardAddress());
}

void MainWindow::on_healthTimer_timeout()
{
    session->checkHealth();
}

void MainWindow::on_updateTimer_timeout()
{
    // Nothing waited: idle, the tool wakes no more until the library says
    // that messages wait. Commands go out at once and need no tick; the
    // health timer reads the counters and asks a silent board again.
    if (!session->update())
        updateTimer->stop();
}

void MainWindow::on_registerWidget_comCtrlStateChanged(uint state)
{
    session->send(RegisterCommand::comCtrl(state));
}

void MainWindow::on_registerWidget_mCtrlStateChanged(uint motor, uint state)
{
    session->send(RegisterCommand::controlMode(motor, state));
}

void MainWindow::on_registerWidget_mMonitorStateChanged(uint motor, uint state)
{
    session->send(RegisterCommand::monitoring(motor, state));
}

void MainWindow::on_registerWidget_setPIParam(uint motor, float kp, float ki, float kd)
{
    session->send(RegisterCommand::gains(motor, kp, ki, kd));
}

void MainWindow::on_registerWidget_setAccelLimitsEnabled(bool enable)
{
    session->send(RegisterCommand::accelLimits(enable));
}
