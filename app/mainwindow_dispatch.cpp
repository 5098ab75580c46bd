// The main window's delivery of board messages to the widgets that show them.
#include "mainwindow.h"

#include "boardaddress.h"
#include "linkhealth.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "motorsample.h"
#include "qx31com.h"
#include "recorder.h"
#include "registerwidget.h"
#include "showntext.h"
#include "tuningsession.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

void messageReceivedCallback(int kind, int index)
{
    MainWindow *window = mainWindowInstance;
    // Inside qx31com_update() on the window's own thread, the announcements of
    // one update join a single event: one post, one wake-up of the event loop
    // and one allocation per update instead of per message, in the same order.
    if (window && QThread::currentThread() == window->thread()) {
        window->announcedInUpdate = true;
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
        if (announcement.kind == Board::MessagesWaiting) {
            // The first tick comes within the period, as while messages flow.
            if (!updateTimer->isActive())
                updateTimer->start();
            continue;
        }
        linkHealth->messageReceived(announcement.kind, announcement.index);
        reconnect.arrived(linkHealth->now());
        processMessage(announcement.kind, announcement.index);
    }
}

void MainWindow::processMessage(int kind, int index)
{
    switch (kind) {
    case Board::ComCtrlStateMessage: {
        int state = 0;
        if (takeFirst_SetCOMCTRL(&state)) {
            recorder->addState(RecordRow::Register::ComCtrl, 0, state);
            tuningSession->noteComCtrl(uint(state));
        }
        registerWidget->setComCtrlState(uint(state));
        break;
    }
    case Board::MotorControlStateMessage: {
        int state = 0;
        if (takeFirst_SetMCTRL(index, &state)) {
            recorder->addState(RecordRow::Register::MotorControl, uint(index), state);
            tuningSession->noteControlMode(uint(index), uint(state));
        }
        registerWidget->setMotorControlState(uint(index), uint(state));
        break;
    }
    case Board::MotorMonitorStateMessage: {
        int state = 0;
        if (takeFirst_SetMMONITOR(index, &state))
            recorder->addState(RecordRow::Register::MotorMonitor, uint(index), state);
        registerWidget->setMotorMonitorState(uint(index), uint(state));
        // After the panel has shown the report, so that the board's answer to
        // this command is the last word. Through the box, as a click: the
        // board's answer then finds it checked and is not sent back again.
        if (uint(index) < Board::motorCount && monitorResend[index]) {
            monitorResend[index] = false;
            if (state != Board::MonitorOn)
                registerWidget->switchMotorMonitoringOn(uint(index));
        }
        break;
    }
    case Board::MessageA: {
        Board::MotorSample sample;
        // A sample the library did not hand out carries nothing: drop it.
        if (!takeFirst_MessageAScaled(index, &sample.time, &sample.speedSetPoint,
                &sample.actualSpeed, &sample.current, &sample.controlValue, &sample.position))
            return;
        // Every sample, whether its window shows or not.
        recorder->addMessageA(uint(index), sample);
        tuningSession->addSample(index, sample);
        if (uint(index) < Board::motorCount && !messageAWindows[index]->isHidden())
            messageAWindows[index]->messageAWidget()->addMessageA(sample);
        break;
    }
    case Board::FirmwareVersionMessage: {
        char buffer[Board::maxFirmwareTextLength + 1] = {};
        takeFirst_FV(buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
        const QString text = QString::fromLatin1(buffer);
        recorder->addFirmware(text);
        // Backslashes as the board sent them: the status bar's text is only read.
        const QString firmware = Board::shownText(text, Board::Backslash::Kept);
        const int type = firmware.startsWith(QLatin1String("QX44")) ? Board::QX44 : Board::QX31;
        emit qxboardConnected(type);
        showStatus(firmware + tr(" [Connected to %1]").arg(boardAddress()));
        emit connected();
        // Only the answer to the tool's own request begins a connection: a
        // second answer, or a datagram nobody asked for, applies nothing.
        if (reconnect.firmwareArrived()) {
            applyTuningFileOnConnect();
            for (int motor = 0; motor < Board::motorCount; ++motor)
                monitorResend[motor] = linkHealth->isMonitoring(motor);
        }
        break;
    }
    default:
        break;
    }
}
