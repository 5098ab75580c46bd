/*
 * Sends one HTTP POST over a local or TCP socket and reports the answer or a failure by signal.
 * post() prepares the bytes, watch() has them written on connection, and the answer gathers until
 * the peer closes, the time runs out or it grows too large. A set m_socket marks a request under
 * way; end() clears it before a signal goes out, so later events find nothing to report. abort()
 * ends a request without a signal.
 */
#include "databaserequest.h"

#include <QLocalSocket>
#include <QTcpSocket>
#include <QTimer>

DatabaseRequest::DatabaseRequest(const Target &target, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_timeoutTimer(new QTimer(this))
{
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] {
        fail(tr("no answer within %1 ms").arg(m_timeoutTimer->interval()));
    });
}

DatabaseRequest::~DatabaseRequest()
{
    abort();
}

bool DatabaseRequest::post(const QByteArray &path, const QByteArray &contentType,
    const QByteArray &body, int timeoutMs, qsizetype maxAnswerBytes)
{
    if (m_socket)
        return false;
    m_answer.clear();
    m_maxAnswerBytes = maxAnswerBytes;
    // "Connection: close" is needed because the disconnect marks the answer's end; on a connection
    // kept open the request would run into the timeout.
    m_requestBytes = "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    if (!m_target.username.isEmpty()) {
        const QByteArray credentials
            = (m_target.username + QLatin1Char(':') + m_target.password).toUtf8();
        m_requestBytes += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    m_requestBytes += "\r\n" + body;

    // Started before connecting, so the bound covers the connection, the request and the whole
    // answer.
    m_timeoutTimer->start(timeoutMs);
    if (!m_target.socketPath.isEmpty()) {
        auto *socket = new QLocalSocket(this);
        // Connected before the connect call, so that a signal raised during that call is not
        // missed.
        watch(socket, QLocalSocket::PeerClosedError);
        socket->connectToServer(m_target.socketPath);
    } else {
        auto *socket = new QTcpSocket(this);
        watch(socket, QAbstractSocket::RemoteHostClosedError);
        socket->connectToHost(m_target.host, m_target.port);
    }
    return true;
}

void DatabaseRequest::abort()
{
    end();
}

template<typename Socket, typename Error>
void DatabaseRequest::watch(Socket *socket, Error closedByPeer)
{
    m_socket = socket;
    connect(socket, &Socket::connected, this, [this] { m_socket->write(m_requestBytes); });
    connect(socket, &Socket::disconnected, this, &DatabaseRequest::onFinished);
    // The database closes the connection after its answer: no failure.
    connect(socket, &Socket::errorOccurred, this, [this, socket, closedByPeer](Error error) {
        if (error != closedByPeer)
            fail(socket->errorString());
    });
    connect(socket, &QIODevice::readyRead, this, [this] {
        m_answer += m_socket->readAll();
        if (m_answer.size() > m_maxAnswerBytes)
            fail(tr("the answer is larger than %1 bytes").arg(m_maxAnswerBytes));
    });
}

void DatabaseRequest::onFinished()
{
    if (!m_socket)
        return;
    // Bytes may still be waiting when the connection closes, so the size is checked once more
    // after this read.
    m_answer += m_socket->readAll();
    int status = 0;
    QByteArray body;
    if (m_answer.size() > m_maxAnswerBytes) {
        fail(tr("the answer is larger than %1 bytes").arg(m_maxAnswerBytes));
        return;
    }
    if (!parseAnswer(m_answer, &status, &body)) {
        fail(tr("no HTTP answer"));
        return;
    }
    // Ends before emitting, so that a slot may call post() again at once.
    end();
    emit answered(status, body);
}

void DatabaseRequest::fail(const QString &reason)
{
    if (!m_socket)
        return;
    end();
    emit failed(reason);
}

void DatabaseRequest::end()
{
    m_timeoutTimer->stop();
    if (m_socket) {
        // end() can run inside one of the socket's own signals, so the socket is cut off now and
        // deleted from the event loop.
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

bool DatabaseRequest::parseAnswer(const QByteArray &answer, int *status, QByteArray *body)
{
    // "HTTP/1.1 204 No Content"
    if (!answer.startsWith("HTTP/"))
        return false;
    // In the line above the space is at 8, and the three characters from 9 give 204.
    const qsizetype space = answer.indexOf(' ');
    bool ok = false;
    *status = space > 0 ? answer.mid(space + 1, 3).toInt(&ok) : 0;
    if (!ok)
        return false;
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        body->clear();
        return true;
    }
    // Header names ignore case, hence the lowering; the leading CRLF in the search ties the match
    // to the start of a line.
    const QByteArray headers = answer.left(headerEnd).toLower();
    const QByteArray raw = answer.mid(headerEnd + 4);
    if (!headers.contains("\r\ntransfer-encoding: chunked")) {
        *body = raw;
        return true;
    }
    // Chunked: a hexadecimal size, CRLF, the bytes, CRLF, until a size 0.
    body->clear();
    qsizetype at = 0;
    while (at < raw.size()) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0)
            return false;
        QByteArray sizeText = raw.mid(at, lineEnd - at);
        // A size line such as "4;x=1" carries an extension, which is no part of the number.
        const qsizetype extension = sizeText.indexOf(';');
        if (extension >= 0)
            sizeText.truncate(extension);
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || lineEnd + 2 + size > raw.size())
            return false;
        if (size == 0)
            return true;
        body->append(raw.mid(lineEnd + 2, size));
        // For "4\r\nabcd\r\n0\r\n\r\n" lineEnd is 1 and the bytes start at 3; at becomes 1 + 2 + 4
        // + 2 = 9, the "0" that ends the body.
        at = lineEnd + 2 + size + 2;
    }
    // The bytes ran out before a chunk of size 0, so the answer was cut short.
    return false;
}
