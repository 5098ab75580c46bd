/*
 * Collects lines in m_buffer and sends them to the database one HTTP request at a time. sendNext()
 * alone starts requests: the flush timer, add(), flush() and an answer lead to it, and it does
 * nothing while m_request is set or the retry pause runs. A request ends through onAnswered() or
 * fail(), which call endRequest() to clear the way for the next. Points are counted by line
 * breaks, so each line added must hold exactly one '\n', at its end.
 */
#include "lineprotocolwriter.h"

#include "databaserequest.h"

#include <QTimer>
#include <QUrl>

LineProtocolWriter::LineProtocolWriter(const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_flushTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_http(new DatabaseRequest({settings.socketPath, settings.host, settings.port,
                                     settings.username, settings.password},
          this))
{
    m_flushTimer->setInterval(m_settings.flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &LineProtocolWriter::sendNext);
    m_flushTimer->start();
    // No slot is connected to this timer: while active it holds sendNext() back, and the first
    // flush tick after it has run out sends again.
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(m_settings.retryMs);
    connect(m_http, &DatabaseRequest::answered, this, &LineProtocolWriter::onAnswered);
    connect(m_http, &DatabaseRequest::failed, this, &LineProtocolWriter::fail);
}

LineProtocolWriter::~LineProtocolWriter() = default;

void LineProtocolWriter::add(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    // The newest point is the one dropped; the batch in flight is not part of this sum.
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
        // Cuts after the last whole line that fits: with a limit of 10 and 4-byte lines, the
        // search back from index 9 finds the break at 7, and 8 bytes go. A first line longer than
        // the limit is sent alone.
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
    // Set before post(), since onAnswered() and fail() ignore a signal that comes while it is
    // None.
    m_request = request;
    // An answer is a status and at most a short reason.
    m_http->post(target, contentType, body, m_settings.timeoutMs, qsizetype(1) << 20);
}

void LineProtocolWriter::onAnswered(int status, const QByteArray &answer)
{
    if (m_request == Request::None)
        return;
    const QString body = QString::fromUtf8(answer).trimmed();
    // A 5xx is treated like a database out of reach, so the batch may be tried again; other
    // statuses outside 2xx are final, and their batch is not resent.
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
    // Worked out before endRequest(), which resets m_request.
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
    // A failed CreateDatabase has no batch to put back; m_databaseCreated stays false, so it is
    // tried again.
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
    // Gives up the request without a signal, so that post() accepts the next one. The batch is
    // cleared before setReachable() emits, so fail() must have put it back by now.
    m_http->abort();
    m_request = Request::None;
    m_batch.clear();
    m_batchPoints = 0;
    setReachable(reached);
}

void LineProtocolWriter::setReachable(bool reachable)
{
    // m_reachable starts false, so a failure before the first answer emits nothing.
    if (m_reachable == reachable)
        return;
    m_reachable = reachable;
    emit reachableChanged(reachable);
}
