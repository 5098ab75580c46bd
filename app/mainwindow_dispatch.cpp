// The main window's delivery of board messages to the widgets that show them.
#include "mainwindow.h"

#include "boardaddress.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "qx31com.h"
#include "registerwidget.h"

#include <QStatusBar>

void messageReceivedCallback(int kind, int index)
{
    MessageReceivedEvent::post(mainWindowInstance, kind, index);
}

void MainWindow::customEvent(QEvent *event)
{
    if (event->type() != MessageReceivedEvent::eventType)
        return;
    const auto *message = static_cast<MessageReceivedEvent *>(event);
    processMessage(message->kind, message->index);
}

void MainWindow::processMessage(int kind, int index)
{
    switch (kind) {
    case Board::ComCtrlStateMessage: {
        int state = 0;
        takeFirst_SetCOMCTRL(&state);
        registerWidget->setComCtrlState(uint(state));
        break;
    }
    case Board::MotorControlStateMessage: {
        int state = 0;
        takeFirst_SetMCTRL(index, &state);
        registerWidget->setMotorControlState(uint(index), uint(state));
        break;
    }
    case Board::MotorMonitorStateMessage: {
        int state = 0;
        takeFirst_SetMMONITOR(index, &state);
        registerWidget->setMotorMonitorState(uint(index), uint(state));
        break;
    }
    case Board::MessageA: {
        unsigned int time = 0;
        float speedSetPoint = 0, actualSpeed = 0, current = 0;
        int controlValue = 0, position = 0;
        // A sample the library did not hand out carries nothing: drop it.
        if (!takeFirst_MessageAScaled(
                index, &time, &speedSetPoint, &actualSpeed, &current, &controlValue, &position))
            return;
        if (uint(index) < Board::motorCount && !messageAWindows[index]->isHidden()) {
            messageAWindows[index]->messageAWidget()->addMessageA(
                time, speedSetPoint, actualSpeed, current, float(controlValue), position);
        }
        break;
    }
    case Board::FirmwareVersionMessage: {
        char buffer[256] = {};
        takeFirst_FV(buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
        const QString firmware = QString::fromLatin1(buffer);
        const int type = firmware.startsWith(QLatin1String("QX44")) ? Board::QX44 : Board::QX31;
        emit qxboardConnected(type);
        statusBar()->showMessage(firmware + tr(" [Connected to %1]").arg(boardAddress()), 0);
        emit connected();
        break;
    }
    default:
        break;
    }
}
