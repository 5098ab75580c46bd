#include "recordwriter.h"

#include "filejoblink.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <chrono>
#include <thread>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// A write to a pipe whose reader has gone raises SIGPIPE, which would end the
// tool; blocked on the writing thread, the write fails with EPIPE instead and
// the signal is taken back before the thread's mask is restored.
class PipeSignalBlocker
{
public:
    PipeSignalBlocker()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~PipeSignalBlocker()
    {
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now {0, 0};
            sigtimedwait(&m_pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    PipeSignalBlocker(const PipeSignalBlocker &) = delete;
    PipeSignalBlocker &operator=(const PipeSignalBlocker &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_saved;
};
#endif

} // namespace

std::shared_ptr<RecordWriter> RecordWriter::open(const QString &path, const QByteArray &firstRows,
    qint64 rowCount, QString *error, std::unique_ptr<RecordEncoder> encoder)
{
    std::shared_ptr<RecordWriter> writer(new RecordWriter);
    if (!writer->openFile(path, error))
        return nullptr;
    writer->m_encoder = std::move(encoder);
    // Written at once, so that a file that takes nothing (a full disk) is
    // known before the recording starts; what a full pipe leaves over waits
    // for the writing thread.
    Batch first {firstRows, rowCount, 0, false};
    if (writer->m_encoder) {
        first.bytes = writer->m_encoder->encode(firstRows);
        first.encoded = true;
    }
    QString reason;
    Outcome outcome;
    {
#ifndef Q_OS_WIN
        const PipeSignalBlocker blocker;
#endif
        outcome = writer->writeBatch(first, false, &reason);
    }
    switch (outcome) {
    case Outcome::Written:
        writer->m_committed = first.bytes.size();
        writer->m_rows = rowCount;
        if (writer->m_encoder)
            writer->m_encoder->committed();
        break;
    case Outcome::Full:
        writer->m_backlog = first.bytes.size() - first.done;
        writer->m_queue.push_back(first);
        break;
    case Outcome::Failed:
    case Outcome::Abandoned:
        writer->cutBack();
        writer->closeFile();
        *error = reason;
        return nullptr;
    }
    return writer;
}

std::shared_ptr<RecordWriter> RecordWriter::openWithin(int timeoutMs, const QString &path,
    const QByteArray &firstRows, qint64 rowCount, QString *error,
    std::unique_ptr<RecordEncoder> encoder)
{
    struct Opening
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool givenUp = false;
        std::shared_ptr<RecordWriter> writer;
        QString reason;
    };
    const auto opening = std::make_shared<Opening>();
    std::thread([opening, path, firstRows, rowCount, encoder = std::move(encoder)]() mutable {
        QString reason;
        std::shared_ptr<RecordWriter> writer
            = open(path, firstRows, rowCount, &reason, std::move(encoder));
        const std::lock_guard lock(opening->mutex);
        if (opening->givenUp) {
            // Nobody waits for it any more: it ends without a further row.
            if (writer) {
                writer->abandon();
                writer->start();
            }
        } else {
            opening->writer = std::move(writer);
            opening->reason = reason;
        }
        opening->finished = true;
        opening->done.notify_all();
    }).detach();

    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
            [&] { return opening->finished; })) {
        opening->givenUp = true;
        *error = QCoreApplication::translate("RecordWriter", "it did not open within %1 s")
                     .arg(QLocale().toString(timeoutMs / 1000.0, 'g', 3));
        return nullptr;
    }
    if (!opening->writer)
        *error = opening->reason;
    return std::move(opening->writer);
}

RecordWriter::~RecordWriter()
{
    closeFile();
}

bool RecordWriter::openFile(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    m_file = new QFile(path);
    // Unbuffered: what write() reports is what the system took, so that the
    // length of the whole rows is known when a write fails.
    if (m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return true;
    *error = m_file->errorString();
    delete m_file;
    m_file = nullptr;
    return false;
#else
    // Not blocking: a pipe with no reader would hold the caller until one came.
    const QByteArray name = QFile::encodeName(path);
    do {
        m_fd
            = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd >= 0)
        return true;
    *error = errno == ENXIO
        ? QCoreApplication::translate("RecordWriter", "no program reads from this pipe")
        : qt_error_string(errno);
    return false;
#endif
}

void RecordWriter::start(const std::shared_ptr<FileJobLink> &link)
{
    std::thread([self = shared_from_this(), link] {
        self->run();
        if (link)
            link->finish();
    }).detach();
}

void RecordWriter::write(const QByteArray &rows, qint64 rowCount)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_ended || m_finishing || m_abandoned)
            return;
        m_backlog += rows.size();
        m_queue.push_back({rows, rowCount, 0, false});
    }
    m_wake.notify_one();
}

void RecordWriter::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
}

bool RecordWriter::waitFinished(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_endedChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended; });
}

qint64 RecordWriter::abandon()
{
    qint64 rows = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_queue.clear();
        m_backlog = 0;
        rows = m_rows;
    }
    m_wake.notify_one();
    return rows;
}

qint64 RecordWriter::backlog() const
{
    const std::lock_guard lock(m_mutex);
    return m_backlog;
}

qint64 RecordWriter::rowsWritten() const
{
    const std::lock_guard lock(m_mutex);
    return m_rows;
}

bool RecordWriter::failed(QString *reason) const
{
    const std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty())
        return false;
    *reason = m_failure;
    return true;
}

void RecordWriter::run()
{
#ifndef Q_OS_WIN
    const PipeSignalBlocker blocker;
#endif
    QString failure;
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_abandoned || m_finishing || !m_queue.empty(); });
            if (m_abandoned || m_queue.empty())
                break;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        QString reason;
        const qsizetype queued = batch.bytes.size() - batch.done;
        if (m_encoder && !batch.encoded) {
            batch.bytes = m_encoder->encode(batch.bytes);
            batch.encoded = true;
        }
        const Outcome outcome = writeBatch(batch, true, &reason);
        const std::lock_guard lock(m_mutex);
        if (!m_abandoned)
            m_backlog -= queued;
        if (outcome == Outcome::Written && !m_abandoned) {
            m_committedBefore = m_committed;
            m_rowsBefore = m_rows;
            m_committed += batch.bytes.size();
            m_rows += batch.rows;
            if (m_encoder)
                m_encoder->committed();
            continue;
        }
        if (outcome == Outcome::Failed)
            failure = reason.isEmpty() ? QStringLiteral("?") : reason;
        break;
    }
    // A batch cut short, or written after the recorder gave up on the file,
    // would leave rows the recorder did not count, or a part of one.
    cutBack();
    // Ended before the failure is told, so that the rows it reports are those
    // the ended file keeps; a file given up gets no end.
    if (m_encoder && !m_abandoned) {
        QString reason;
        if (!writeEnd(&reason) && failure.isEmpty())
            failure = reason.isEmpty() ? QStringLiteral("?") : reason;
    }
    if (!failure.isEmpty()) {
        const std::lock_guard lock(m_mutex);
        m_failure = failure;
    }
    closeFile();
    {
        const std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_backlog = 0;
        m_ended = true;
    }
    m_endedChanged.notify_all();
}

RecordWriter::Outcome RecordWriter::writeBatch(Batch &batch, bool mayWait, QString *reason)
{
    const char *data = batch.bytes.constData();
    const qsizetype size = batch.bytes.size();
    while (batch.done < size) {
        if (m_abandoned)
            return Outcome::Abandoned;
#ifdef Q_OS_WIN
        const qint64 written = m_file->write(data + batch.done, size - batch.done);
        if (written <= 0) {
            *reason = m_file->errorString();
            return Outcome::Failed;
        }
        batch.done += written;
#else
        const ssize_t written = ::write(m_fd, data + batch.done, size_t(size - batch.done));
        if (written > 0) {
            batch.done += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!mayWait)
                return Outcome::Full;
            // A pipe without room; a short wait, so that abandoning is seen.
            pollfd room {m_fd, POLLOUT, 0};
            ::poll(&room, 1, pollIntervalMs);
            continue;
        }
        *reason = written < 0
            ? qt_error_string(errno)
            : QCoreApplication::translate("RecordWriter", "the file took nothing");
        return Outcome::Failed;
#endif
    }
    return Outcome::Written;
}

bool RecordWriter::writeEnd(QString *reason)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 2) {
            if (!m_encoder->forgetLastCommit())
                return false;
            const std::lock_guard lock(m_mutex);
            m_committed = m_committedBefore;
            m_rows = m_rowsBefore;
        }
        // Cut back and written after the last whole batch; a pipe cannot be
        // cut and writes on where it is.
        cutBack();
#ifdef Q_OS_WIN
        m_file->seek(m_committed);
#else
        ::lseek(m_fd, off_t(m_committed), SEEK_SET);
#endif
        Batch end {m_encoder->end(attempt == 0), 0, 0, true};
        if (writeBatch(end, true, reason) == Outcome::Written)
            return true;
    }
    cutBack();
    return false;
}

void RecordWriter::cutBack()
{
    // Only a regular file can be cut; what went into a pipe has gone.
#ifdef Q_OS_WIN
    if (m_file)
        m_file->resize(m_committed);
#else
    if (m_fd >= 0) {
        int result;
        do {
            result = ::ftruncate(m_fd, off_t(m_committed));
        } while (result < 0 && errno == EINTR);
    }
#endif
}

void RecordWriter::closeFile()
{
#ifdef Q_OS_WIN
    delete m_file;
    m_file = nullptr;
#else
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
#endif
}
