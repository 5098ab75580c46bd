#ifndef DATABASEREQUEST_H
#define DATABASEREQUEST_H

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;
class QTimer;

// One HTTP request to the database's HTTP interface (InfluxDB's /write and
// /query), over a Unix domain socket or TCP, on the caller's event loop: it
// never waits. It is given up after timeoutMs, and so is an answer larger
// than maxAnswerBytes; each request ends in answered() or failed(), once.
class DatabaseRequest : public QObject
{
    Q_OBJECT

public:
    // Where the database listens and who asks.
    struct Target
    {
        // With a socket path, the database's Unix domain socket; otherwise
        // host and port.
        QString socketPath;
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 8086;
        QString username;
        QString password;
    };

    explicit DatabaseRequest(const Target &target, QObject *parent = nullptr);
    ~DatabaseRequest() override;

    // Sends a POST to path (with its query); false while a request is under way.
    bool post(const QByteArray &path, const QByteArray &contentType, const QByteArray &body,
        int timeoutMs, qsizetype maxAnswerBytes);
    bool isActive() const { return m_socket != nullptr; }
    // Gives the request up without a signal.
    void abort();

    // The body of an HTTP answer, its chunks joined where it came chunked;
    // false when it is no HTTP answer.
    static bool parseAnswer(const QByteArray &answer, int *status, QByteArray *body);

signals:
    void answered(int status, const QByteArray &body);
    void failed(const QString &reason);

private:
    template<typename Socket, typename Error>
    void watch(Socket *socket, Error closedByPeer);
    void onFinished();
    void fail(const QString &reason);
    void end();

    const Target m_target;
    QTimer *m_timeoutTimer;
    QIODevice *m_socket = nullptr;
    QByteArray m_requestBytes;
    QByteArray m_answer;
    qsizetype m_maxAnswerBytes = 0;
};

#endif // DATABASEREQUEST_H
