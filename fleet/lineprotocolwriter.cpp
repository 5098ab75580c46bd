#include "lineprotocolwriter.h"

#include <QLocalSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

LineProtocolWriter::LineProtocolWriter(const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_flushTimer(new QTimer(this))
    , m_timeoutTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
{
    m_flushTimer->setInterval(m_settings.flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &LineProtocolWriter::sendNext);
    m_flushTimer->start();
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] {
        fail(tr("no answer within %1 ms").arg(m_settings.timeoutMs));
    });
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(m_settings.retryMs);
}

LineProtocolWriter::~LineProtocolWriter()
{
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket;
    }
}

void LineProtocolWriter::add(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    if (m_buffer.size() + line.size() > m_settings.maxBufferBytes) {
        ++m_dropped;
        return;
    }
    m_buffer.append(line);
    ++m_bufferedPoints;
    if (m_buffer.size() >= m_settings.maxBatchBytes)
        sendNext();
}

void LineProtocolWriter::flush()
{
    sendNext();
}

void LineProtocolWriter::sendNext()
{
    if (m_request != Request::None || m_retryTimer->isActive())
        return;
    if (m_settings.createDatabase && !m_databaseCreated) {
        const QByteArray body = "q=" + QUrl::toPercentEncoding(
            QStringLiteral("CREATE DATABASE \"%1\"").arg(m_settings.database));
        send(Request::CreateDatabase, "/query", "application/x-www-form-urlencoded", body);
        return;
    }
    if (m_buffer.isEmpty())
        return;
    qsizetype size = m_buffer.size();
    if (size > m_settings.maxBatchBytes) {
        size = m_buffer.lastIndexOf('\n', m_settings.maxBatchBytes - 1) + 1;
        if (size <= 0)
            size = m_buffer.indexOf('\n') + 1;
    }
    m_batch = m_buffer.left(size);
    m_batchPoints = m_batch.count('\n');
    m_buffer.remove(0, size);
    m_bufferedPoints -= m_batchPoints;
    const QByteArray target = "/write?db=" + QUrl::toPercentEncoding(m_settings.database)
        + "&precision=ms";
    send(Request::Write, target, "text/plain; charset=utf-8", m_batch);
}

void LineProtocolWriter::send(Request request, const QByteArray &target,
    const QByteArray &contentType, const QByteArray &body)
{
    m_request = request;
    m_response.clear();
    m_requestBytes = "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
        + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n";
    if (!m_settings.username.isEmpty()) {
        const QByteArray credentials
            = (m_settings.username + QLatin1Char(':') + m_settings.password).toUtf8();
        m_requestBytes += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    }
    m_requestBytes += "\r\n" + body;

    m_timeoutTimer->start(m_settings.timeoutMs);
    if (!m_settings.socketPath.isEmpty()) {
        auto *socket = new QLocalSocket(this);
        watch(socket, QLocalSocket::PeerClosedError);
        socket->connectToServer(m_settings.socketPath);
    } else {
        auto *socket = new QTcpSocket(this);
        watch(socket, QAbstractSocket::RemoteHostClosedError);
        socket->connectToHost(m_settings.host, m_settings.port);
    }
}

template<typename Socket, typename Error>
void LineProtocolWriter::watch(Socket *socket, Error closedByPeer)
{
    m_socket = socket;
    connect(socket, &Socket::connected, this, &LineProtocolWriter::onConnected);
    connect(socket, &Socket::disconnected, this, &LineProtocolWriter::onFinished);
    // The database closes the connection after its answer: no failure.
    connect(socket, &Socket::errorOccurred, this, [this, socket, closedByPeer](Error error) {
        if (error != closedByPeer)
            fail(socket->errorString());
    });
    connect(socket, &QIODevice::readyRead, this, [this] { m_response += m_socket->readAll(); });
}

void LineProtocolWriter::onConnected()
{
    m_socket->write(m_requestBytes);
}

void LineProtocolWriter::onFinished()
{
    if (m_request == Request::None)
        return;
    m_response += m_socket->readAll();
    // "HTTP/1.1 204 No Content"
    const qsizetype space = m_response.indexOf(' ');
    bool ok = false;
    const int status = space > 0 ? m_response.mid(space + 1, 3).toInt(&ok) : 0;
    if (!ok) {
        fail(tr("no HTTP answer"));
        return;
    }
    const qsizetype bodyStart = m_response.indexOf("\r\n\r\n");
    const QString body = bodyStart < 0 ? QString()
                                       : QString::fromUtf8(m_response.mid(bodyStart + 4)).trimmed();
    if (status >= 500) {
        fail(tr("the database answered %1 %2").arg(status).arg(body));
        return;
    }
    if (status >= 200 && status < 300) {
        if (m_request == Request::CreateDatabase)
            m_databaseCreated = true;
        else
            m_written += m_batchPoints;
    } else {
        m_lastError = tr("the database refused the points: %1 %2").arg(status).arg(body);
        if (m_request == Request::Write)
            m_refused += m_batchPoints;
        else
            m_databaseCreated = true; // not allowed to create it: write all the same
    }
    const bool more = m_request == Request::CreateDatabase || !m_buffer.isEmpty();
    endRequest(true);
    if (more)
        sendNext();
}

void LineProtocolWriter::fail(const QString &reason)
{
    if (m_request == Request::None)
        return;
    m_lastError = reason;
    if (m_request == Request::Write) {
        // Back to the front while there is room: the database may be back soon.
        if (m_buffer.size() + m_batch.size() <= m_settings.maxBufferBytes) {
            m_buffer.prepend(m_batch);
            m_bufferedPoints += m_batchPoints;
        } else {
            m_dropped += m_batchPoints;
        }
    }
    endRequest(false);
    m_retryTimer->start();
}

void LineProtocolWriter::endRequest(bool reached)
{
    m_timeoutTimer->stop();
    m_request = Request::None;
    m_batch.clear();
    m_batchPoints = 0;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    setReachable(reached);
}

void LineProtocolWriter::setReachable(bool reachable)
{
    if (m_reachable == reachable)
        return;
    m_reachable = reachable;
    emit reachableChanged(reachable);
}
