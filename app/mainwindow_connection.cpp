// The main window's side of the board link: opening, servicing and closing it,
// and the register commands.
#include "mainwindow.h"

#include "boardaddress.h"
#include "linkhealth.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "noanswernotice.h"
#include "qx31com.h"
#include "recorder.h"
#include "registerwidget.h"
#include "tuningsession.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <iterator>

void MainWindow::closeConnection()
{
    qx31com_close();
    linkOpen = false;
    reconnect.closed();
    std::fill(std::begin(monitorResend), std::end(monitorResend), false);
    linkHealth->reset();
    emit disconnected();
    // A box that was checked reports its change, which reaches the closed library.
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        registerWidget->setMotorMonitorState(motor, Board::MonitorOff);
    showStatus(tr("QX31View is not connected to QX31 I/O Board."));
}

void MainWindow::establishConnection()
{
    closeConnection();
    qx31com_setMessageReceivedCallback(messageReceivedCallback);
    if (qx31com_bind(Board::localPort) == 0) {
        QMessageBox::critical(this, QStringLiteral("Error"),
            tr("Could not bind to UDP port %1").arg(Board::localPort), QMessageBox::Ok);
    }
    const QByteArray address = boardAddressForLibrary(boardAddress());
    qx31com_setAddress(address.constData(), Board::boardPort);
    send_RFV();
    linkOpen = true;
    linkHealth->reset();
    if (auto *noAnswer = findChild<NoAnswerNotice *>())
        noAnswer->waitForAnswer(boardAddress());
    reconnect.opened(linkHealth->now());
    // Counted from the bind.
    restartsSeen = 0;
}

void MainWindow::on_healthTimer_timeout()
{
    qx31com_Counters counters {};
    qx31com_getCounters(&counters);
    linkHealth->updateCounters(counters.received, counters.dropped, counters.lost);
    if (counters.restarted > restartsSeen)
        reconnect.numberingRestarted();
    restartsSeen = counters.restarted;
    reconnectIfSilent();
}

void MainWindow::reconnectIfSilent()
{
    // A board that streams nothing because nothing was asked of it is not
    // silent: asking it again would begin a connection every time.
    if (linkOpen
        && reconnect.askNow(
            linkHealth->now(), linkHealth->anyMonitoring(), reconnectEnabled(*settings)))
        send_RFV();
}

void MainWindow::on_updateTimer_timeout()
{
    announcedInUpdate = false;
    qx31com_update();
    // Nothing waited: idle, the tool wakes no more until the library says
    // that messages wait (customEvent()). Commands go out at once and need no
    // tick; the health timer reads the counters and asks a silent board again.
    if (!announcedInUpdate)
        updateTimer->stop();
}

void MainWindow::on_registerWidget_comCtrlStateChanged(uint state)
{
    recorder->addCommand(RecordRow::Register::ComCtrl, 0, state);
    send_SetCOMCTRL(state);
    reconnect.commandSent(linkHealth->now());
    tuningSession->noteComCtrl(state);
}

void MainWindow::on_registerWidget_mCtrlStateChanged(uint motor, uint state)
{
    recorder->addCommand(RecordRow::Register::MotorControl, motor, state);
    send_SetMCTRL(motor, state);
    reconnect.commandSent(linkHealth->now());
    tuningSession->noteControlMode(motor, state);
}

void MainWindow::on_registerWidget_mMonitorStateChanged(uint motor, uint state)
{
    linkHealth->setMonitoring(int(motor), state == Board::MonitorOn);
    if (motor < Board::motorCount)
        messageAWindows[motor]->setMonitoring(state == Board::MonitorOn);
    recorder->addCommand(RecordRow::Register::MotorMonitor, motor, state);
    send_SetMMONITOR(motor, state);
    reconnect.commandSent(linkHealth->now());
    tuningSession->noteMonitoring(motor, state == Board::MonitorOn);
}

void MainWindow::on_registerWidget_setPIParam(uint motor, float kp, float ki, float kd)
{
    recorder->addPidCommand(motor, kp, ki, kd);
    send_SetPID(motor, kp, ki, kd);
    messageAWindows[motor]->setGains(kp, ki);
    tuningSession->noteGains(motor, kp, ki);
}

void MainWindow::on_registerWidget_setAccelLimitsEnabled(bool enable)
{
    recorder->addCommand(RecordRow::Register::AccelLimits, 0, enable ? 1 : 0);
    send_SetAccelLimitsEnabled(enable);
    tuningSession->noteAccelLimit(enable);
}
