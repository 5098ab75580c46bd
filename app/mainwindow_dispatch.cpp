// The main window's delivery of board messages to the widgets that show them.
#include "mainwindow.h"

#include "boardaddress.h"
#include "linkhealth.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "qx31com.h"
#include "recorder.h"
#include "registerwidget.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QThread>

namespace {

// The board's text as Latin-1 with its control characters written out as
// \xNN: the status bar would take U+009C for a separator between
// alternative texts and show nothing after it.
QString plainText(const char *text)
{
    QString result;
    for (const char *p = text; *p; ++p) {
        const auto c = uchar(*p);
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            result += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            result += QChar(c);
    }
    return result;
}

} // namespace

void messageReceivedCallback(int kind, int index)
{
    MainWindow *window = mainWindowInstance;
    // Inside qx31com_update() on the window's own thread, the announcements of
    // one update join a single event: one post, one wake-up of the event loop
    // and one allocation per update instead of per message, in the same order.
    if (window && QThread::currentThread() == window->thread()) {
        if (window->openBatch) {
            window->openBatch->append(kind, index);
        } else {
            auto *batch = new MessageReceivedEvent(kind, index);
            batch->trackIn(&window->openBatch);
            QCoreApplication::postEvent(window, batch, Qt::NormalEventPriority);
        }
        return;
    }
    MessageReceivedEvent::post(window, kind, index);
}

void MainWindow::customEvent(QEvent *event)
{
    if (event->type() != MessageReceivedEvent::eventType)
        return;
    const auto *message = static_cast<MessageReceivedEvent *>(event);
    // Delivered: later announcements need an event of their own.
    if (message == openBatch)
        openBatch = nullptr;
    for (qsizetype i = 0; i < message->count(); ++i) {
        const MessageReceivedEvent::Announcement announcement = message->at(i);
        linkHealth->messageReceived(announcement.kind, announcement.index);
        processMessage(announcement.kind, announcement.index);
    }
}

void MainWindow::processMessage(int kind, int index)
{
    switch (kind) {
    case Board::ComCtrlStateMessage: {
        int state = 0;
        if (takeFirst_SetCOMCTRL(&state))
            recorder->addState(RecordRow::Register::ComCtrl, 0, state);
        registerWidget->setComCtrlState(uint(state));
        break;
    }
    case Board::MotorControlStateMessage: {
        int state = 0;
        if (takeFirst_SetMCTRL(index, &state))
            recorder->addState(RecordRow::Register::MotorControl, uint(index), state);
        registerWidget->setMotorControlState(uint(index), uint(state));
        break;
    }
    case Board::MotorMonitorStateMessage: {
        int state = 0;
        if (takeFirst_SetMMONITOR(index, &state))
            recorder->addState(RecordRow::Register::MotorMonitor, uint(index), state);
        registerWidget->setMotorMonitorState(uint(index), uint(state));
        // After the panel has shown the report, so that the board's answer to
        // this command is the last word.
        if (uint(index) < Board::motorCount && monitorResend[index]) {
            monitorResend[index] = false;
            if (state != Board::MonitorOn) {
                recorder->addCommand(
                    RecordRow::Register::MotorMonitor, uint(index), Board::MonitorOn);
                send_SetMMONITOR(uint(index), Board::MonitorOn);
            }
        }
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
        // Every sample, whether its window shows or not.
        recorder->addMessageA(
            uint(index), time, speedSetPoint, actualSpeed, current, controlValue, position);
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
        recorder->addFirmware(QString::fromLatin1(buffer));
        const QString firmware = plainText(buffer);
        const int type = firmware.startsWith(QLatin1String("QX44")) ? Board::QX44 : Board::QX31;
        emit qxboardConnected(type);
        showStatus(firmware + tr(" [Connected to %1]").arg(boardAddress()));
        emit connected();
        if (retrying) {
            retrying = false;
            for (int motor = 0; motor < Board::motorCount; ++motor)
                monitorResend[motor] = linkHealth->isMonitoring(motor);
        }
        break;
    }
    default:
        break;
    }
}
