/*
 * Carries the board model over UDP: incoming datagrams go to the model and its replies back, while
 * the timer brings the model up to the wall clock and sends the samples that fall due. Both slots
 * run in one thread's event loop, so the model needs no locking. Until a well-formed command sets
 * the peer, nothing is sent.
 */
#include "simulator.h"

#include <QNetworkDatagram>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

namespace {

// After a stall (a stopped process, a loaded machine) the model jumps over all
// but this much instead of replaying it as a burst.
constexpr quint32 MaxCatchUpMs = 250;
// The most flood datagrams sent in one tick, so that commands still get read.
constexpr quint64 MaxFloodPerTick = 20000;

} // namespace

Simulator::Simulator(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_board(options.firmwareVersion)
    , m_socket(new QUdpSocket(this))
    , m_timer(new QTimer(this))
{
    // This overwrites the profile of every motor, so it must come before the motors' own.
    m_board.setProfile(options.profile);
    for (int m = 0; m < Board::motorCount; ++m) {
        if (options.motorProfiles[m])
            m_board.setProfile(m, *options.motorProfiles[m]);
    }
    for (int m = 0; m < Board::motorCount; ++m)
        m_board.setPlant(m, options.plants[m]);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1);
    connect(m_socket, &QUdpSocket::readyRead, this, &Simulator::on_socket_readyRead);
    connect(m_timer, &QTimer::timeout, this, &Simulator::on_timer_timeout);
}

bool Simulator::start(QString *error)
{
    if (!m_socket->bind(m_options.bindAddress, m_options.port, QUdpSocket::DontShareAddress)) {
        *error = m_socket->errorString();
        return false;
    }
    // Set after bind(), since the option goes to the underlying socket, which bind() creates.
    m_socket->setSocketOption(
        QAbstractSocket::SendBufferSizeSocketOption, QVariant(4 * 1024 * 1024));
    m_clock.start();
    m_timer->start();
    return true;
}

quint16 Simulator::localPort() const
{
    return m_socket->localPort();
}

void Simulator::on_socket_readyRead()
{
    // Read until empty, because readyRead is not emitted for later datagrams while one is left
    // unread.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray data = datagram.data();
        QString description;
        const QList<QByteArray> replies = m_board.handleDatagram(
            data.constData(), data.size(), m_options.verbose ? &description : nullptr);
        if (m_options.verbose) {
            QTextStream(stdout) << datagram.senderAddress().toString() << ':'
                                << datagram.senderPort() << ' ' << description << Qt::endl;
        }
        // Only a well-formed command makes its sender the PC we talk to.
        if (qx31proto::decodeCommand(data.constData(), std::size_t(data.size()))) {
            ++m_commands;
            m_peer = datagram.senderAddress();
            m_peerPort = datagram.senderPort();
        }
        // The peer is already updated, so even a first command gets its answer; a malformed
        // datagram leaves the list empty.
        sendToPeer(replies);
    }
}

void Simulator::on_timer_timeout()
{
    const auto now = quint32(m_clock.elapsed());
    // With the model at 400 and the clock at 1000, the motors still step to 750, but rate 0 yields
    // no samples; the last 250 ms then run with them.
    if (now - m_board.time() > MaxCatchUpMs)
        m_board.advanceTo(now - MaxCatchUpMs, 0);
    const QList<QByteArray> samples = m_board.advanceTo(now, m_options.rateHz);
    if (m_options.floodRate > 0)
        flood(now);
    else
        sendToPeer(samples);
}

// Sends what the flood rate owes since the first tick with a peer. With 100000 due and 30000
// counted, 20000 go out and the count becomes 80000, not 50000: 30000 are written off and 20000
// stay owed.
void Simulator::flood(quint32 nowMs)
{
    if (m_peerPort == 0)
        return;
    if (m_floodStartMs < 0)
        m_floodStartMs = nowMs;
    const auto due = quint64(double(nowMs - m_floodStartMs) * m_options.floodRate / 1000.0);
    // The inner min keeps the unsigned subtraction from wrapping below zero.
    const quint64 count = std::min(due - std::min(due, m_floodSent), MaxFloodPerTick);
    for (quint64 i = 0; i < count; ++i) {
        sendToPeer({m_board.messageA(m_floodMotor)});
        m_floodMotor = (m_floodMotor + 1) % Board::motorCount;
    }
    // Behind by more than a tick's worth: the socket is the limit; don't pile up.
    m_floodSent = std::max(m_floodSent + count, due > MaxFloodPerTick ? due - MaxFloodPerTick : 0);
}

void Simulator::sendToPeer(const QList<QByteArray> &datagrams)
{
    if (m_peerPort == 0)
        return;
    for (const QByteArray &datagram : datagrams) {
        // A datagram the socket does not take whole is not retried and stays out of the count.
        if (m_socket->writeDatagram(datagram, m_peer, m_peerPort) == datagram.size())
            ++m_sent;
    }
}
