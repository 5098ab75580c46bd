// The main window's side of the board link: opening, servicing and closing it,
// and the register commands.
#include "mainwindow.h"

#include "boardaddress.h"
#include "messagereceivedevent.h"
#include "qx31com.h"
#include "registerwidget.h"

#include <QMessageBox>
#include <QStatusBar>

void MainWindow::closeConnection()
{
    qx31com_close();
    emit disconnected();
    // A box that was checked reports its change, which reaches the closed library.
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        registerWidget->setMotorMonitorState(motor, Board::MonitorOff);
    statusBar()->showMessage(tr("QX31View is not connected to QX31 I/O Board."), 0);
}

void MainWindow::establishConnection()
{
    closeConnection();
    qx31com_setMessageReceivedCallback(messageReceivedCallback);
    if (qx31com_bind(Board::localPort) == 0) {
        QMessageBox::critical(this, QStringLiteral("Error"),
            tr("Could not bind to UDP port %1").arg(Board::localPort), QMessageBox::Ok);
    }
    const QByteArray address = boardAddress().toLatin1();
    qx31com_setAddress(address.constData(), Board::boardPort);
    send_RFV();
}

void MainWindow::on_updateTimer_timeout()
{
    qx31com_update();
}

void MainWindow::on_registerWidget_comCtrlStateChanged(uint state)
{
    send_SetCOMCTRL(state);
}

void MainWindow::on_registerWidget_mCtrlStateChanged(uint motor, uint state)
{
    send_SetMCTRL(motor, state);
}

void MainWindow::on_registerWidget_mMonitorStateChanged(uint motor, uint state)
{
    send_SetMMONITOR(motor, state);
}

void MainWindow::on_registerWidget_setPIParam(uint motor, float kp, float ki, float kd)
{
    send_SetPID(motor, kp, ki, kd);
}

void MainWindow::on_registerWidget_setAccelLimitsEnabled(bool enable)
{
    send_SetAccelLimitsEnabled(enable);
}
