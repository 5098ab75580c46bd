#ifndef REPLAY_H
#define REPLAY_H

#include "boardvalues.h"
#include "protocol.h"
#include "recordreader.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include <array>

class QTimer;
class QUdpSocket;

// A recording played back as the board sent it (docs/recording.md): from the
// first command a PC sends, each recorded board message goes out when the
// replay's clock reaches the time it was recorded at, to the last PC that sent
// a valid command. Commands change nothing; a firmware request is answered with
// the recorded firmware text and the register states the recording has
// reached. The file is checked whole before anything is sent.
class Replay : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QHostAddress bindAddress = QHostAddress::LocalHost;
        quint16 port = Board::boardPort;
        QString path;
        double speed = 1; // played this many times faster than recorded
        // A longer stretch of the recording without a board message is
        // shortened to this many ms of the recording's time; 0 keeps it.
        qint64 maxGapMs = 5000;
        bool verbose = false;
    };

    Replay(const Options &options, QObject *parent);

    // Reads the recording through and checks every line.
    bool load(QString *error);
    bool start(QString *error);
    quint16 localPort() const;
    qint64 rowCount() const { return m_rowCount; }
    QByteArray firmwareVersion() const { return m_firmware; }
    quint64 datagramsSent() const { return m_sent; }
    quint64 commandsReceived() const { return m_commands; }

signals:
    // The last row has been played.
    void finished();
    // The file changed while it was played and no longer reads.
    void failed(const QString &error);
    // The board message on this line of the file comes gapMs after the one
    // before it (or the start) and goes out maxGapMs after it instead.
    void gapShortened(qint64 line, qint64 gapMs);

private:
    void on_socket_readyRead();
    void on_timer_timeout();
    void startPlaying();
    bool readNext();
    void play(const RecordRow &row);
    void answerFirmwareRequest();
    void send(const qx31proto::BoardMessage &message);

    Options m_options;
    RecordReader m_reader;
    QUdpSocket *m_socket;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    quint32 m_sequence = 0;
    quint64 m_sent = 0;
    quint64 m_commands = 0;
    qint64 m_rowCount = 0;

    bool m_playing = false;
    bool m_hasNext = false;
    RecordRow m_next;
    // Where the last board message read stands in the recording, and how much
    // of the recording's time the shortened gaps have left out.
    qint64 m_lastRecMs = 0;
    qint64 m_skippedMs = 0;
    // The recording's own answer to the request that connected it comes first.
    bool m_beginsWithFirmware = false;

    // What the board reported up to the replay's position; before its first
    // report, a register reads its first recorded state.
    QByteArray m_firmware;
    qint32 m_comCtrl;
    std::array<qint32, Board::motorCount> m_motorControl;
    std::array<qint32, Board::motorCount> m_monitoring;
};

#endif // REPLAY_H
