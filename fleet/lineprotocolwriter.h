#ifndef LINEPROTOCOLWRITER_H
#define LINEPROTOCOLWRITER_H

#include <QByteArray>
#include <QObject>
#include <QString>

class DatabaseRequest;
class QTimer;

// Sends points in InfluxDB's line protocol to a database's HTTP /write, in
// batches, over loopback TCP or a Unix domain socket. The caller's thread
// never waits for the database: add() appends to a bounded buffer and
// returns; one request at a time goes out from the event loop, each given up
// after timeoutMs. Points that find the buffer full are dropped and counted;
// a batch the database did not take for want of reaching it goes back to the
// front of the buffer while there is room, and is dropped and counted
// otherwise; a batch the database refuses (a 4xx answer) is counted as
// refused, with the database's reason kept.
class LineProtocolWriter : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // With a socket path, the database's Unix domain socket; otherwise
        // host and port.
        QString socketPath;
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 8086;
        QString database = QStringLiteral("qx31");
        QString username;
        QString password;
        // Creates the database (CREATE DATABASE, a no-op where it exists)
        // before the first write.
        bool createDatabase = true;
        int flushIntervalMs = 1000;
        qsizetype maxBufferBytes = qsizetype(16) << 20;
        qsizetype maxBatchBytes = qsizetype(1) << 20;
        int timeoutMs = 5000;
        int retryMs = 1000;
    };

    explicit LineProtocolWriter(const Settings &settings, QObject *parent = nullptr);
    ~LineProtocolWriter() override;

    // Queues one point's line (LinePoint::line(), ending with '\n'), or
    // drops it when the buffer is full.
    void add(const QByteArray &line);
    // Sends what waits now, without waiting for the interval.
    void flush();

    qint64 written() const { return m_written; }
    qint64 dropped() const { return m_dropped; }
    qint64 refused() const { return m_refused; }
    qint64 buffered() const { return m_bufferedPoints; }
    // Nothing waits and nothing is in flight.
    bool isIdle() const { return m_request == Request::None && m_buffer.isEmpty(); }
    // Whether the last request reached the database.
    bool isReachable() const { return m_reachable; }
    QString lastError() const { return m_lastError; }

signals:
    void reachableChanged(bool reachable);

private:
    enum class Request { None, CreateDatabase, Write };

    void sendNext();
    void send(Request request, const QByteArray &target, const QByteArray &contentType,
        const QByteArray &body);
    void onAnswered(int status, const QByteArray &body);
    void fail(const QString &reason);
    void endRequest(bool reached);
    void setReachable(bool reachable);

    const Settings m_settings;
    QTimer *m_flushTimer;
    QTimer *m_retryTimer;
    DatabaseRequest *m_http;
    Request m_request = Request::None;
    QByteArray m_buffer;
    qint64 m_bufferedPoints = 0;
    QByteArray m_batch; // in flight
    qint64 m_batchPoints = 0;
    bool m_databaseCreated = false;
    qint64 m_written = 0;
    qint64 m_dropped = 0;
    qint64 m_refused = 0;
    bool m_reachable = false;
    QString m_lastError;
};

#endif // LINEPROTOCOLWRITER_H
