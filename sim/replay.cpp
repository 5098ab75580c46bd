/*
 * Plays a recording back over UDP in the board's place. A first pass in load() checks every row
 * and collects the firmware text and the register values the recording opens with; start() then
 * reopens the file and binds the socket, so it belongs after load(). The first command that
 * decodes sets the clock going and makes its sender the receiver of the rows. From then on a 1 ms
 * timer sends the rows that have come due, while the registers follow them so that a firmware
 * request is answered with the state reached so far.
 */
#include "replay.h"

#include "simulatedboard.h"

#include <QNetworkDatagram>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

using namespace qx31proto;

namespace {

// The most rows sent in one tick, so that commands still get read when a
// fast replay or a stall makes many rows due at once.
constexpr int MaxRowsPerTick = 20000;

} // namespace

Replay::Replay(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_socket(new QUdpSocket(this))
    , m_timer(new QTimer(this))
    , m_comCtrl(SimulatedBoard::InitialComCtrl)
{
    // These stand for registers the recording never states.
    m_motorControl.fill(Board::InternalController);
    m_monitoring.fill(Board::MonitorOff);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1);
    connect(m_socket, &QUdpSocket::readyRead, this, &Replay::on_socket_readyRead);
    connect(m_timer, &QTimer::timeout, this, &Replay::on_timer_timeout);
}

// Reads the recording to its end, so a faulty row fails here rather than midway through playing.
// Each register keeps the first value stated, not the last, because a request can arrive before
// the row that states it has been played.
bool Replay::load(QString *error)
{
    bool firmwareSeen = false;
    bool boardMessageSeen = false;
    bool comCtrlSeen = false;
    std::array<bool, Board::motorCount> controlSeen {};
    std::array<bool, Board::motorCount> monitorSeen {};
    m_rowCount = 0;
    RecordRow row;
    if (!m_reader.open(m_options.path)) {
        *error = m_reader.errorString();
        return false;
    }
    while (m_reader.next(&row)) {
        ++m_rowCount;
        switch (row.event) {
        case RecordRow::Event::Meta:
            // Metadata gives the firmware text only until a Firmware row is met; that row replaces
            // it, and later metadata is passed over unchecked.
            if (row.name == QLatin1String("firmware") && !firmwareSeen) {
                const QByteArray text = row.text.toLatin1();
                if (text.size() > Board::maxFirmwareTextLength || text.contains('\0')
                    || QString::fromLatin1(text) != row.text) {
                    *error = QStringLiteral("%1:%2: text: not a firmware text (at most %3 "
                                            "characters U+0001 to U+00FF)")
                                 .arg(m_options.path)
                                 .arg(m_reader.lineNumber())
                                 .arg(Board::maxFirmwareTextLength);
                    return false;
                }
                m_firmware = text;
            }
            break;
        case RecordRow::Event::Firmware:
            // Set only if no other board message precedes the row. Playing then sends the firmware
            // text by itself, and the request that starts it needs no separate answer.
            if (!boardMessageSeen)
                m_beginsWithFirmware = true;
            if (!firmwareSeen)
                m_firmware = row.text.toLatin1();
            firmwareSeen = true;
            boardMessageSeen = true;
            break;
        case RecordRow::Event::State:
            boardMessageSeen = true;
            if (row.reg == RecordRow::Register::ComCtrl && !comCtrlSeen) {
                comCtrlSeen = true;
                m_comCtrl = qint32(row.value);
            } else if (row.reg == RecordRow::Register::MotorControl && !controlSeen[row.motor]) {
                controlSeen[row.motor] = true;
                m_motorControl[row.motor] = qint32(row.value);
            } else if (row.reg == RecordRow::Register::MotorMonitor && !monitorSeen[row.motor]) {
                monitorSeen[row.motor] = true;
                m_monitoring[row.motor] = qint32(row.value);
            }
            break;
        case RecordRow::Event::MessageA:
            boardMessageSeen = true;
            break;
        case RecordRow::Event::Command:
            break;
        }
    }
    // next() returns false both at the end and on an error; only the error text tells them apart.
    if (!m_reader.errorString().isEmpty()) {
        *error = m_reader.errorString();
        return false;
    }
    return true;
}

bool Replay::start(QString *error)
{
    // Opening again goes back to the first row, since load() has left the reader at the end.
    if (!m_reader.open(m_options.path)) {
        *error = m_reader.errorString();
        return false;
    }
    if (!m_socket->bind(m_options.bindAddress, m_options.port, QUdpSocket::DontShareAddress)) {
        *error = m_socket->errorString();
        return false;
    }
    // One tick can send thousands of datagrams in a burst. The option has to follow bind(),
    // because before that there is no native socket to set it on.
    m_socket->setSocketOption(
        QAbstractSocket::SendBufferSizeSocketOption, QVariant(4 * 1024 * 1024));
    return true;
}

quint16 Replay::localPort() const
{
    return m_socket->localPort();
}

void Replay::on_socket_readyRead()
{
    // Reads until nothing is pending, as Qt does not signal again for datagrams left unread.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray data = datagram.data();
        const std::optional<CommandDatagram> command
            = decodeCommand(data.constData(), std::size_t(data.size()));
        const bool request
            = command && std::holds_alternative<RequestFirmwareVersion>(command->command);
        if (m_options.verbose) {
            // A board of its own only for the words, the same as the simulator's.
            QString description;
            SimulatedBoard(QByteArray())
                .handleDatagram(data.constData(), data.size(), &description);
            QTextStream(stdout) << datagram.senderAddress().toString() << ':'
                                << datagram.senderPort() << ' ' << description
                                << (command && !request ? " (not applied: replaying)" : "")
                                << Qt::endl;
        }
        // A datagram that does not decode neither starts playing nor changes the receiver.
        if (!command)
            continue;
        ++m_commands;
        // The latest sender of a command takes over, even midway: the rows that follow go to it
        // alone.
        m_peer = datagram.senderAddress();
        m_peerPort = datagram.senderPort();
        if (!m_playing) {
            // The answer first: at a high speed the first rows are due at once.
            if (request && !m_beginsWithFirmware)
                answerFirmwareRequest();
            startPlaying();
        } else if (request) {
            answerFirmwareRequest();
        }
    }
}

// Runs once, as m_playing stays set after the last row. The timer has to be started before the
// direct call: with no row to play, that call stops it again and reports the end.
void Replay::startPlaying()
{
    m_playing = true;
    m_hasNext = readNext();
    m_clock.start();
    m_timer->start();
    on_timer_timeout();
}

// The next board message. What the tool sent and the metadata go out to no one
// and are passed over, so that a gap is the time with nothing sent.
bool Replay::readNext()
{
    do {
        if (!m_reader.next(&m_next))
            return false;
    } while (m_next.event == RecordRow::Event::Meta || m_next.event == RecordRow::Event::Command);
    const qint64 gap = m_next.recMs - m_lastRecMs;
    m_lastRecMs = m_next.recMs;
    // Shortening a gap moves every later row forward too. With maxGapMs 1000, a row at 9000 after
    // one at 4000 has a gap of 5000, so 4000 is added to m_skippedMs and the row comes due at
    // 5000, if nothing was skipped before. Zero or less keeps gaps as recorded.
    if (m_options.maxGapMs > 0 && gap > m_options.maxGapMs) {
        m_skippedMs += gap - m_options.maxGapMs;
        emit gapShortened(m_reader.lineNumber(), gap);
    }
    return true;
}

void Replay::on_timer_timeout()
{
    // Milliseconds into the recording: 2500 ms elapsed at speed 2 give 5000. Taken from the clock
    // and not by counting ticks, so a late tick catches up and timing errors do not add up.
    const double position = double(m_clock.nsecsElapsed()) / 1e6 * m_options.speed;
    for (int sent = 0;
         m_hasNext && double(m_next.recMs - m_skippedMs) <= position && sent < MaxRowsPerTick;
         ++sent) {
        play(m_next);
        m_hasNext = readNext();
    }
    // Rows not yet due, or beyond the limit for one tick, wait for the next tick.
    if (m_hasNext)
        return;
    m_timer->stop();
    if (!m_reader.errorString().isEmpty())
        emit failed(m_reader.errorString());
    else
        emit finished();
}

// Registers and firmware text are stored as they are sent, so answerFirmwareRequest() agrees with
// what the receiver has been told.
void Replay::play(const RecordRow &row)
{
    switch (row.event) {
    case RecordRow::Event::MessageA: {
        send(MessageA {quint8(row.motor), row.sample});
        break;
    }
    case RecordRow::Event::State:
        if (row.reg == RecordRow::Register::ComCtrl) {
            m_comCtrl = qint32(row.value);
            send(ComCtrlState {m_comCtrl});
        } else if (row.reg == RecordRow::Register::MotorControl) {
            m_motorControl[row.motor] = qint32(row.value);
            send(MotorCtrlState {quint8(row.motor), m_motorControl[row.motor]});
        } else if (row.reg == RecordRow::Register::MotorMonitor) {
            m_monitoring[row.motor] = qint32(row.value);
            send(MotorMonitorState {quint8(row.motor), m_monitoring[row.motor]});
        }
        break;
    case RecordRow::Event::Firmware:
        m_firmware = row.text.toLatin1();
        send(FirmwareVersion {m_firmware.toStdString()});
        break;
    case RecordRow::Event::Meta:
    case RecordRow::Event::Command:
        // What the tool sent is for the reader; the recording goes on as it was.
        break;
    }
}

void Replay::answerFirmwareRequest()
{
    // As a board does: its firmware text, then every register.
    send(FirmwareVersion {m_firmware.toStdString()});
    send(ComCtrlState {m_comCtrl});
    for (int m = 0; m < Board::motorCount; ++m)
        send(MotorCtrlState {quint8(m), m_motorControl[m]});
    for (int m = 0; m < Board::motorCount; ++m)
        send(MotorMonitorState {quint8(m), m_monitoring[m]});
}

void Replay::send(const BoardMessage &message)
{
    std::uint8_t buffer[MaxDatagramSize];
    const std::size_t size = encode(message, m_sequence, buffer, sizeof buffer);
    // Nothing goes out, and no sequence number is used, if the message cannot be encoded or no
    // command has named a receiver yet.
    if (size == 0 || m_peerPort == 0)
        return;
    // Advances even if the write below fails, so a datagram lost here shows as a gap in the
    // numbers; m_sent counts only those written whole.
    ++m_sequence;
    const QByteArray datagram(reinterpret_cast<const char *>(buffer), qsizetype(size));
    if (m_socket->writeDatagram(datagram, m_peer, m_peerPort) == datagram.size())
        ++m_sent;
}
