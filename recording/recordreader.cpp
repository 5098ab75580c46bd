#include "recordreader.h"

#include "mcaprecordformat.h"
#include "mcapreader.h"

#include <algorithm>

RecordReader::RecordReader(qint64 maxFileSize)
    : m_maxFileSize(maxFileSize)
{
}

RecordReader::~RecordReader() = default;

bool RecordReader::fail(const QString &message)
{
    m_error = QStringLiteral("%1:%2: %3").arg(m_file.fileName()).arg(m_line).arg(message);
    return false;
}

bool RecordReader::open(const QString &path)
{
    m_file.close();
    m_file.setFileName(path);
    m_error.clear();
    m_line = 0;
    m_lastRecMs = 0;
    m_mcap.reset();
    if (McapReader::isMcap(path)) {
        m_mcap = std::make_unique<McapReader>(m_maxFileSize);
        if (!m_mcap->open(path)) {
            m_error = QStringLiteral("%1: %2").arg(path, m_mcap->errorString());
            return false;
        }
        return true;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("%1: cannot open: %2").arg(path, m_file.errorString());
        return false;
    }
    // Checked before anything is read: a recording is read twice, once to
    // check it and once to play it, and must not take long to check.
    if (m_file.size() > m_maxFileSize) {
        m_error = QStringLiteral("%1: %2 bytes, larger than the %3 bytes a recording may have")
                      .arg(path)
                      .arg(m_file.size())
                      .arg(m_maxFileSize);
        m_file.close();
        return false;
    }
    m_line = 1;
    QByteArray header = m_file.readLine(maxLineLength + 2);
    // A spreadsheet that saves as UTF-8 may put a byte order mark first.
    if (header.startsWith("\xef\xbb\xbf"))
        header.remove(0, 3);
    while (header.endsWith('\n') || header.endsWith('\r'))
        header.chop(1);
    QByteArray expected = RecordRow::header();
    expected.chop(1);
    if (header != expected) {
        return fail(QStringLiteral("not a recording: the first line must be the header \"%1\"")
                        .arg(QString::fromLatin1(expected)));
    }
    return true;
}

bool RecordReader::next(RecordRow *row)
{
    if (m_mcap)
        return m_error.isEmpty() && nextMcap(row);
    if (!m_error.isEmpty() || !m_file.isOpen() || m_file.atEnd())
        return false;
    ++m_line;
    m_buffer = m_file.readLine(maxLineLength + 2);
    if (m_buffer.endsWith('\n'))
        m_buffer.chop(1);
    else if (!m_file.atEnd())
        return fail(QStringLiteral("line longer than %1 bytes").arg(maxLineLength));
    if (m_buffer.endsWith('\r'))
        m_buffer.chop(1);
    QString error;
    if (!RecordRow::parse(m_buffer, row, &error))
        return fail(error);
    if (row->recMs < m_lastRecMs) {
        return fail(
            QStringLiteral("rec_ms goes back from %1 to %2").arg(m_lastRecMs).arg(row->recMs));
    }
    m_lastRecMs = row->recMs;
    return true;
}

bool RecordReader::nextMcap(RecordRow *row)
{
    McapReader::Message message;
    for (;;) {
        if (!m_mcap->next(&message)) {
            if (!m_mcap->errorString().isEmpty())
                m_error = QStringLiteral("%1: %2").arg(m_file.fileName(), m_mcap->errorString());
            return false;
        }
        ++m_line;
        if (m_line == 1) {
            const McapReader::Entries *info = m_mcap->metadata(McapRecordFormat::metadataName);
            QByteArray start;
            for (const auto &[key, value] : info ? *info : McapReader::Entries()) {
                if (key == "start_ns")
                    start = value;
            }
            bool ok = false;
            m_startNs = start.toULongLong(&ok);
            if (!ok) {
                return fail(QStringLiteral("not a recording of the tool's: no \"%1\" metadata "
                                           "record with the start time before the first "
                                           "message")
                                .arg(QLatin1String(McapRecordFormat::metadataName)));
            }
        }
        const McapReader::Channel *channel = m_mcap->channel(message.channel);
        const QList<McapRecordFormat::Topic> &topics = McapRecordFormat::topics();
        const auto topic = std::find_if(topics.cbegin(), topics.cend(),
            [channel](const McapRecordFormat::Topic &t) { return t.topic == channel->topic; });
        if (topic == topics.cend() || channel->messageEncoding != "json") {
            return fail(QStringLiteral("channel \"%1\" is not one of a recording of the tool's")
                            .arg(QString::fromUtf8(channel->topic.left(60))));
        }
        constexpr quint64 nsPerMs = 1000000;
        if (message.logTime < m_startNs || (message.logTime - m_startNs) % nsPerMs != 0) {
            return fail(QStringLiteral("log time %1 is not a whole number of ms after the start "
                                       "%2")
                            .arg(message.logTime)
                            .arg(m_startNs));
        }
        bool isRow = false;
        QString error;
        if (!McapRecordFormat::parse(*topic, message.data, qint64((message.logTime - m_startNs) / nsPerMs),
                row, &isRow, &error))
            return fail(QStringLiteral("%1: %2").arg(QString::fromUtf8(topic->topic), error));
        if (!isRow)
            continue;
        if (row->recMs < m_lastRecMs) {
            return fail(
                QStringLiteral("rec_ms goes back from %1 to %2").arg(m_lastRecMs).arg(row->recMs));
        }
        m_lastRecMs = row->recMs;
        return true;
    }
}

QList<RecordRow> RecordReader::readAll(const QString &path, QString *error)
{
    QList<RecordRow> rows;
    RecordReader reader;
    if (reader.open(path)) {
        RecordRow row;
        while (reader.next(&row))
            rows.append(row);
    }
    *error = reader.errorString();
    return rows;
}
