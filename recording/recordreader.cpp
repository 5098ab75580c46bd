/*
 * Turns a recording back into RecordRow values, one per call, from text lines in m_file or from
 * MCAP messages through m_mcap. open() clears the state of the file before and settles which
 * source is used, so it must succeed before next() gives rows. Both sources count m_line before
 * they check an item and hold the rows to times that never go back, through m_lastRecMs. The first
 * error stays in m_error and makes next() return false until open() is called again.
 */
#include "recordreader.h"

#include "mcapcodec.h"
#include "mcapreader.h"
#include "mcaprecordformat.h"

#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

RecordReader::RecordReader(qint64 maxFileSize)
    : m_maxFileSize(maxFileSize)
{
}

// Defined here, where McapReader is a complete type: the header only declares it, and the
// unique_ptr needs its destructor.
RecordReader::~RecordReader() = default;

// Returns false so that a caller can report and leave in one statement. The message carries m_line
// as it stands, so the line must be counted before it is checked: a bad third line of a.csv reads
// "a.csv:3: ...".
bool RecordReader::fail(const QString &message)
{
    m_error = QStringLiteral("%1:%2: %3").arg(m_name).arg(m_line).arg(message);
    return false;
}

// On failure m_error is set only where this function knows more than m_file does; left empty, it
// tells open() to use the file's own error text.
bool RecordReader::openFile(const QString &path)
{
    if (path == QLatin1String("-")) {
        m_name = QStringLiteral("standard input");
#ifdef Q_OS_WIN
        return m_file.open(stdin, QIODevice::ReadOnly);
#else
        // Without AutoCloseHandle, closing m_file later leaves the program's standard input open.
        return m_file.open(STDIN_FILENO, QIODevice::ReadOnly);
#endif
    }
    m_name = path;
#ifdef Q_OS_WIN
    m_file.setFileName(path);
    return m_file.open(QIODevice::ReadOnly);
#else
    // Without waiting for a writer: a named pipe's open would wait for one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("%1: cannot open: %2").arg(path, qt_error_string(errno));
        return false;
    }
    struct stat info
    {
    };
    char first = 0;
    ssize_t probe = -1;
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        // At once: nothing (no writer), a byte, or a writer that has not
        // written yet; from then on the pipe is read to its end.
        probe = ::read(fd, &first, 1);
        if (probe == 0) {
            ::close(fd);
            m_error = QStringLiteral("%1: a pipe that no program writes to").arg(path);
            return false;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here m_file owns the descriptor; only when it does not take it must it be closed by
    // hand.
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The probe took this byte out of the pipe; not put back, the header would lack its first
    // character. For anything but a pipe probe is still -1.
    if (probe == 1)
        m_file.ungetChar(first);
    return true;
#endif
}

bool RecordReader::open(const QString &path)
{
    // A reader may be used for one file after another, so everything that belongs to a file is
    // reset before the new one is opened. m_startNs is not: the first MCAP message sets it.
    m_file.close();
    m_error.clear();
    m_cutLine = false;
    m_line = 0;
    m_lastRecMs = 0;
    m_bytesRead = 0;
    m_mcap.reset();
    if (!openFile(path)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: cannot open: %2").arg(m_name, m_file.errorString());
        return false;
    }
    // MCAP is read from its end first: a regular file only.
    if (!m_file.isSequential() && McapReader::isMcap(path)) {
        // McapReader opens the path itself. m_line stays 0, so that the first message counts as 1
        // and nextMcap() then looks up the start time.
        m_file.close();
        m_mcap = std::make_unique<McapReader>(m_maxFileSize);
        if (!m_mcap->open(path)) {
            m_error = QStringLiteral("%1: %2").arg(path, m_mcap->errorString());
            return false;
        }
        return true;
    }
    // Checked before anything is read: a recording is read twice, once to
    // check it and once to play it, and must not take long to check. A pipe
    // is counted as it is read.
    if (!m_file.isSequential() && m_file.size() > m_maxFileSize) {
        m_error = QStringLiteral("%1: %2 bytes, larger than the %3 bytes a recording may have")
                      .arg(m_name)
                      .arg(m_file.size())
                      .arg(m_maxFileSize);
        m_file.close();
        return false;
    }
    m_line = 1;
    // Room for "\r\n" after the longest line: 4096 + 2 bytes.
    QByteArray header = m_file.readLine(maxLineLength + 2);
    m_bytesRead = header.size();
    // A spreadsheet that saves as UTF-8 may put a byte order mark first.
    if (header.startsWith("\xef\xbb\xbf"))
        header.remove(0, 3);
    while (header.endsWith('\n') || header.endsWith('\r'))
        header.chop(1);
    // header() ends with a line feed, which the line read has just lost.
    QByteArray expected = RecordRow::header();
    expected.chop(1);
    if (header.startsWith(QByteArrayView(McapCodec::magic, 5)))
        return fail(QStringLiteral("an MCAP recording is read from a file, not from a pipe"));
    if (header != expected) {
        return fail(QStringLiteral("not a recording: the first line must be the header \"%1\"")
                        .arg(QString::fromLatin1(expected)));
    }
    return true;
}

// *row is only good when this returns true: a row refused because its time goes back has already
// been copied there.
bool RecordReader::next(RecordRow *row)
{
    if (m_mcap)
        return m_error.isEmpty() && nextMcap(row);
    if (!m_error.isEmpty() || !m_file.isOpen())
        return false;
    // Not atEnd(): a pipe is at its end only when reading gives nothing.
    m_buffer = m_file.readLine(maxLineLength + 2);
    if (m_buffer.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("cannot read: %1").arg(m_file.errorString()));
        return false;
    }
    ++m_line;
    // Counted with the line ends, as the file's size is, so that a pipe, or a file that grows
    // while it is read, meets the same limit.
    m_bytesRead += m_buffer.size();
    if (m_bytesRead > m_maxFileSize) {
        return fail(
            QStringLiteral("more than the %1 bytes a recording may have").arg(m_maxFileSize));
    }
    // A line without its end is the file's last: readLine stops there only
    // at the end of the file.
    m_cutLine = !m_buffer.endsWith('\n') && m_buffer.size() <= maxLineLength;
    // 4096 bytes without a line end are taken as the file's last line; 4097 are an error, and not
    // a cut line.
    if (m_buffer.endsWith('\n'))
        m_buffer.chop(1);
    else if (m_buffer.size() > maxLineLength)
        return fail(QStringLiteral("line longer than %1 bytes").arg(maxLineLength));
    if (m_buffer.endsWith('\r'))
        m_buffer.chop(1);
    QString error;
    if (!RecordRow::parse(m_buffer, row, &error))
        return fail(error);
    // Equal times are allowed, since several events can fall into one millisecond: 5 after 5
    // passes, 4 after 5 does not.
    if (row->recMs < m_lastRecMs) {
        return fail(
            QStringLiteral("rec_ms goes back from %1 to %2").arg(m_lastRecMs).arg(row->recMs));
    }
    m_lastRecMs = row->recMs;
    return true;
}

// Goes on through the messages until one gives a row, an error occurs or the file ends.
bool RecordReader::nextMcap(RecordRow *row)
{
    McapReader::Message message;
    for (;;) {
        if (!m_mcap->next(&message)) {
            if (!m_mcap->errorString().isEmpty())
                m_error = QStringLiteral("%1: %2").arg(m_name, m_mcap->errorString());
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
            // With no metadata record or no start_ns in it, start is empty and the conversion
            // fails, so both cases end in the error below.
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
        // The order matters: the difference is unsigned and would wrap for a message before the
        // start. With a start of 5000000, a log time of 8000000 gives rec_ms 3, and 8500000 is
        // refused.
        if (message.logTime < m_startNs || (message.logTime - m_startNs) % nsPerMs != 0) {
            return fail(QStringLiteral("log time %1 is not a whole number of ms after the start "
                                       "%2")
                            .arg(message.logTime)
                            .arg(m_startNs));
        }
        bool isRow = false;
        QString error;
        if (!McapRecordFormat::parse(*topic, message.data,
                qint64((message.logTime - m_startNs) / nsPerMs), row, &isRow, &error))
            return fail(QStringLiteral("%1: %2").arg(QString::fromUtf8(topic->topic), error));
        // Such a message has been counted in m_line, but its time is not compared with the rows
        // around it.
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

// *error is assigned in every case, so it must not be null.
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
