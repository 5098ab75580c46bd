#ifndef RECORDWRITER_H
#define RECORDWRITER_H

#include "recordencoder.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#ifdef Q_OS_WIN
class QFile;
#endif

// Writes a recording's rows to its file on a thread of its own, in the
// batches the recorder hands over, each of them whole rows. The caller's
// thread never waits for the file: it queues batches under a lock that the
// writing thread holds only to take them, reads what was written from
// figures the thread keeps, and waits for the end of writing only as long as
// it says.
//
// On a write error the thread cuts the file back to the last whole batch,
// closes it and keeps the reason. A writer that is abandoned (a file that
// takes nothing, a recording stopped whose writer does not finish in time)
// drops what waits, gives up a write waiting for room in a pipe, cuts a
// regular file back to its last whole batch, closes it and ends on its own:
// it owns itself from start() on, so the recorder may go before it ends.
//
// With an encoder, each batch goes through it on the writing thread before it
// is written, and the file is ended with the encoder's end after its last
// whole batch (RecordEncoder).
class FileJobLink;

class RecordWriter : public std::enable_shared_from_this<RecordWriter>
{
public:
    // How often a write that waits for room in a pipe looks whether it was
    // abandoned.
    static constexpr int pollIntervalMs = 100;

    // Creates (or overwrites) the file without blocking and writes the first
    // rows. A pipe that no program reads is refused, not waited for.
    static std::shared_ptr<RecordWriter> open(const QString &path, const QByteArray &firstRows,
        qint64 rowCount, QString *error, std::unique_ptr<RecordEncoder> encoder = {});
    // The same on a thread of its own, waited for at most timeoutMs: a file
    // on a share that does not answer holds that thread, not the caller. A
    // file that opens later is closed at once and the thread ends.
    static std::shared_ptr<RecordWriter> openWithin(int timeoutMs, const QString &path,
        const QByteArray &firstRows, qint64 rowCount, QString *error,
        std::unique_ptr<RecordEncoder> encoder = {});
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Starts the writing thread, which finishes `link` (when given) once it
    // has ended: after finish(), a write error or abandon().
    void start(const std::shared_ptr<FileJobLink> &link = {});
    // Queues a batch of whole rows.
    void write(const QByteArray &rows, qint64 rowCount);
    // Writes what waits, then closes the file and ends.
    void finish();
    // Waits at most timeoutMs for the thread to end; true when it has.
    bool waitFinished(int timeoutMs);
    // Ends as soon as the write in progress returns; returns the rows
    // written and kept.
    qint64 abandon();

    // Bytes handed over and not yet written.
    qint64 backlog() const;
    // Whole rows written so far, the first rows among them.
    qint64 rowsWritten() const;
    // True with the reason once a write has failed.
    bool failed(QString *reason) const;

private:
    struct Batch
    {
        QByteArray bytes;
        qint64 rows = 0;
        qsizetype done = 0; // bytes of it already written
        bool encoded = false;
    };
    enum class Outcome {
        Written,
        Full, // a pipe with no room, when not waited for
        Failed,
        Abandoned,
    };

    RecordWriter() = default;
    bool openFile(const QString &path, QString *error);
    void run();
    // Writes the rest of the batch. A pipe that is full is waited for unless
    // mayWait is false.
    Outcome writeBatch(Batch &batch, bool mayWait, QString *reason);
    void cutBack();
    void closeFile();
    // The encoder's end after the last whole batch, the shortest one where
    // the full one finds no room, and that after the batch before where
    // neither does. True when the file has an end.
    bool writeEnd(QString *reason);

#ifdef Q_OS_WIN
    QFile *m_file = nullptr;
#else
    int m_fd = -1;
#endif

    // Everything below under m_mutex; the file itself only on the writing thread.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // work for the writing thread
    std::condition_variable m_endedChanged;
    std::deque<Batch> m_queue;
    qint64 m_backlog = 0;
    qint64 m_rows = 0;
    qint64 m_committed = 0; // bytes of whole batches in the file
    bool m_finishing = false;
    std::atomic<bool> m_abandoned {false}; // also read while writing, without the lock
    bool m_ended = false;
    QString m_failure;
    std::unique_ptr<RecordEncoder> m_encoder; // on the writing thread only
    qint64 m_committedBefore = 0; // m_committed and m_rows before the last batch
    qint64 m_rowsBefore = 0;
};

#endif // RECORDWRITER_H
