// The main window's side of the board link: opening, servicing and closing it
// through the board session, and the register commands, each one command to
// the session. Who hears of a command is wired once, in connectSession().
#include "mainwindow.h"

#include "boardaddress.h"
#include "boardsession.h"
#include "linkhealth.h"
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
    // The order is the order each hears: the recording first, the panel,
    // which may send in answer, last.
    connect(session, &BoardSession::commandSent, recorder,
        qOverload<const RegisterCommand &, Board::CommandSource>(&Recorder::addCommand));
    connect(session, &BoardSession::commandSent, tuningSession, &TuningSession::noteCommand);
    for (MessageAWindow *window : messageAWindows)
        connect(session, &BoardSession::commandSent, window, &MessageAWindow::noteCommand);
    connect(session, &BoardSession::commandSent, registerWidget, &RegisterWidget::showCommand);

    connect(session, &BoardSession::stateReported, recorder, &Recorder::addState);
    connect(session, &BoardSession::stateReported, tuningSession, &TuningSession::noteState);
    connect(session, &BoardSession::stateReported, registerWidget, &RegisterWidget::showState);
    connect(session, &BoardSession::stateMissing, registerWidget,
        [this](Board::Register reg, uint motor) { registerWidget->showState(reg, motor, 0); });

    connect(session, &BoardSession::sampleReceived, recorder, &Recorder::addMessageA);
    connect(session, &BoardSession::sampleReceived, tuningSession, &TuningSession::addSample);
    connect(session, &BoardSession::sampleReceived, this, &MainWindow::showSample);

    connect(session, &BoardSession::firmwareReported, recorder, &Recorder::addFirmware);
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
