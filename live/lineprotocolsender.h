#ifndef LINEPROTOCOLSENDER_H
#define LINEPROTOCOLSENDER_H

#include "motorsample.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QSettings;
class QTimer;
class QUdpSocket;

// Sends every message A as a line of InfluxDB's line protocol over UDP to a
// configured address and port (docs/live.md), for a plotting tool's live UDP
// input: one measurement per motor ("motor0" to "motor3"), one field per
// signal, the PC's UTC time of arrival in ns. Lines are collected and sent
// every 20 ms, or sooner when a datagram is full; the caller never waits for
// the network, and a datagram the system does not take is dropped and counted.
class LineProtocolSender : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        bool enabled = false;
        QString address = QStringLiteral("127.0.0.1");
        quint16 port = 9870;

        // From the settings store (keys liveLineProtocol, liveLineProtocolAddress,
        // liveLineProtocolPort); a stored address that is not an IP address
        // reads as the default.
        static Settings load(const QSettings &store);
        void save(QSettings &store) const;
    };
    static constexpr int flushIntervalMs = 20;
    // Whole lines only, within an Ethernet frame.
    static constexpr qsizetype maxDatagramBytes = 1400;

    explicit LineProtocolSender(QObject *parent);

    // Starts or stops sending; false with the reason for an address that is
    // not an IPv4 or IPv6 address (no name is looked up).
    bool apply(const Settings &settings, QString *error);
    bool isSending() const { return m_socket != nullptr; }

    void addMessageA(int motor, const Board::MotorSample &sample);
    // The line of a sample, with its line end; a float that is not finite
    // leaves its field out.
    static QByteArray line(int motor, const Board::MotorSample &sample, qint64 utcNs);

    qint64 datagramsSent() const { return m_sent; }
    qint64 datagramsDropped() const { return m_dropped; }

private:
    void flush();

    QTimer *m_timer;
    QUdpSocket *m_socket = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    QByteArray m_pending;
    qint64 m_sent = 0;
    qint64 m_dropped = 0;
};

#endif // LINEPROTOCOLSENDER_H
