#ifndef SIMULATOR_H
#define SIMULATOR_H

#include "simulatedboard.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include <optional>

class QTimer;
class QUdpSocket;

// The board on the network: answers each command to the address and port it
// came from and streams to the last PC that sent one, driven by a 1 ms timer
// against the wall clock.
class Simulator : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QHostAddress bindAddress = QHostAddress::LocalHost;
        quint16 port = Board::boardPort;
        QByteArray firmwareVersion;
        double rateHz = 100;
        double floodRate = 0; // message A per second in all, 0 for none
        bool verbose = false;
        SetPointProfile profile = SimulatedBoard::defaultProfile();
        // A motor's own profile instead (--profile M:FILE).
        std::array<std::optional<SetPointProfile>, Board::motorCount> motorProfiles;
        std::array<MotorModel::Plant, Board::motorCount> plants;
    };

    Simulator(const Options &options, QObject *parent);

    bool start(QString *error);
    quint16 localPort() const;
    quint64 datagramsSent() const { return m_sent; }
    quint64 commandsReceived() const { return m_commands; }

private:
    void on_socket_readyRead();
    void on_timer_timeout();
    void sendToPeer(const QList<QByteArray> &datagrams);
    void flood(quint32 nowMs);

    Options m_options;
    SimulatedBoard m_board;
    QUdpSocket *m_socket;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    qint64 m_floodStartMs = -1;
    quint64 m_floodSent = 0;
    int m_floodMotor = 0;
    quint64 m_sent = 0;
    quint64 m_commands = 0;
};

#endif // SIMULATOR_H
