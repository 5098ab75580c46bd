#include "boardsession.h"

#include "boardaddress.h"
#include "linkhealth.h"
#include "messagereceivedevent.h"
#include "qx31com.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <type_traits>

static_assert(std::is_same_v<BoardSession::MessageCallback, qx31com_MessageReceivedCallback>);

BoardSession::BoardSession(MessageCallback callback, QObject *receiver, QObject *parent)
    : RobotLink(parent)
    , m_callback(callback)
    , m_receiver(receiver ? receiver : this)
    , m_health(new LinkHealth(this))
    , m_settings(new QSettings(this))
{
}

BoardSession::~BoardSession()
{
    // An event still queued would clear m_openBatch after the session went.
    if (m_openBatch)
        m_openBatch->trackIn(nullptr);
}

void BoardSession::open(const QString &address)
{
    qx31com_setMessageReceivedCallback(m_callback);
    if (qx31com_bind(Board::localPort) == 0)
        emit bindFailed();
    const QByteArray text = boardAddressForLibrary(address);
    qx31com_setAddress(text.constData(), Board::boardPort);
    send_RFV();
    m_health->reset();
    m_reconnect.opened(m_health->now());
    // Counted from the bind.
    m_restartsSeen = 0;
}

void BoardSession::close()
{
    qx31com_close();
    m_reconnect.closed();
    m_monitorResend.reset();
    m_health->reset();
}

bool BoardSession::update()
{
    m_announcedInUpdate = false;
    qx31com_update();
    return m_announcedInUpdate;
}

void BoardSession::checkHealth()
{
    qx31com_Counters counters {};
    qx31com_getCounters(&counters);
    m_health->updateCounters(counters.received, counters.dropped, counters.lost);
    if (counters.restarted > m_restartsSeen)
        m_reconnect.numberingRestarted();
    m_restartsSeen = counters.restarted;
    reconnectIfSilent();
}

void BoardSession::reconnectIfSilent()
{
    // A board that streams nothing because nothing was asked of it is not
    // silent: asking it again would begin a connection every time.
    if (m_reconnect.askNow(
            m_health->now(), m_health->anyMonitoring(), reconnectEnabled(*m_settings)))
        send_RFV();
}

void BoardSession::send(const Board::RegisterCommand &command)
{
    sendFrom(command, Board::CommandSource::Tool);
}

void BoardSession::sendFrom(const Board::RegisterCommand &command, Board::CommandSource source)
{
    switch (command.reg) {
    case Board::Register::ComCtrl:
        send_SetCOMCTRL(command.state);
        break;
    case Board::Register::MotorControl:
        send_SetMCTRL(command.motor, command.state);
        break;
    case Board::Register::MotorMonitor:
        m_health->setMonitoring(int(command.motor), command.state == Board::MonitorOn);
        if (command.motor < Board::motorCount)
            m_monitorSent[command.motor] = true;
        send_SetMMONITOR(command.motor, command.state);
        break;
    case Board::Register::Pid:
        send_SetPID(command.motor, command.kp, command.ki, command.kd);
        break;
    case Board::Register::AccelLimits:
        send_SetAccelLimitsEnabled(command.enabled());
        break;
    }
    // The board answers these with its state.
    if (Board::isReportedRegister(command.reg))
        m_reconnect.commandSent(m_health->now());
    emit commandSent(command, source);
}

void BoardSession::announce(int kind, int index)
{
    // Inside qx31com_update() on the receiver's own thread, the announcements
    // of one update join a single event: one post, one wake-up of the event
    // loop and one allocation per update instead of per message, in the same
    // order.
    if (QThread::currentThread() == m_receiver->thread()) {
        m_announcedInUpdate = true;
        if (m_openBatch) {
            m_openBatch->append(kind, index);
        } else {
            auto *batch = new MessageReceivedEvent(kind, index);
            batch->trackIn(&m_openBatch);
            QCoreApplication::postEvent(m_receiver, batch, Qt::NormalEventPriority);
        }
        return;
    }
    MessageReceivedEvent::post(m_receiver, kind, index);
}

void BoardSession::customEvent(QEvent *event)
{
    if (event->type() == MessageReceivedEvent::eventType)
        take(*static_cast<const MessageReceivedEvent *>(event));
}

void BoardSession::take(const MessageReceivedEvent &event)
{
    // Delivered: later announcements need an event of their own.
    if (&event == m_openBatch)
        m_openBatch = nullptr;
    for (qsizetype i = 0; i < event.count(); ++i) {
        const MessageReceivedEvent::Announcement announcement = event.at(i);
        if (announcement.kind == Board::MessagesWaiting)
            emit messagesWaiting();
        else
            take(announcement.kind, announcement.index);
    }
}

void BoardSession::take(int kind, int index)
{
    m_health->messageReceived(kind, index);
    m_reconnect.arrived(m_health->now());
    // For kinds 0 to 2 a take that writes nothing leaves the state 0.
    int state = 0;
    switch (kind) {
    case Board::ComCtrlStateMessage: {
        const bool taken = takeFirst_SetCOMCTRL(&state);
        reportState(Board::Register::ComCtrl, 0, taken, state);
        break;
    }
    case Board::MotorControlStateMessage: {
        const bool taken = takeFirst_SetMCTRL(index, &state);
        reportState(Board::Register::MotorControl, index, taken, state);
        break;
    }
    case Board::MotorMonitorStateMessage: {
        const bool taken = takeFirst_SetMMONITOR(index, &state);
        m_monitorSent.fill(false);
        reportState(Board::Register::MotorMonitor, index, taken, state);
        // After the listeners have shown the report (and the panel sent it
        // back), so that the board's answer to this command is the last
        // word. The panel shows the command, so the answer finds the box
        // checked and is not sent back.
        if (uint(index) < Board::motorCount
            && m_monitorResend.reported(uint(index), state, m_monitorSent[size_t(index)]))
            sendFrom(Board::RegisterCommand::monitoring(uint(index), Board::MonitorOn),
                Board::CommandSource::Reconnect);
        break;
    }
    case Board::MessageA: {
        Board::MotorSample sample;
        // A sample the library did not hand out carries nothing: drop it.
        if (takeFirst_MessageAScaled(index, &sample.time, &sample.speedSetPoint,
                &sample.actualSpeed, &sample.current, &sample.controlValue, &sample.position))
            emit sampleReceived(index, sample);
        break;
    }
    case Board::FirmwareVersionMessage: {
        char buffer[Board::maxFirmwareTextLength + 1] = {};
        takeFirst_FV(buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
        emit firmwareReported(QString::fromLatin1(buffer));
        if (m_reconnect.firmwareArrived()) {
            emit connectionBegun();
            std::array<bool, Board::motorCount> monitored {};
            for (int motor = 0; motor < Board::motorCount; ++motor)
                monitored[size_t(motor)] = m_health->isMonitoring(motor);
            m_monitorResend.connectionBegun(monitored);
        }
        break;
    }
    default:
        break;
    }
}

void BoardSession::reportState(Board::Register reg, int index, bool taken, int state)
{
    if (taken)
        emit stateReported(reg, uint(index), state);
    else
        emit stateMissing(reg, uint(index));
}
