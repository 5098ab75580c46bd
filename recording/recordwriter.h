#ifndef RECORDWRITER_H
#define RECORDWRITER_H

#include <QObject>

#include <atomic>

class QFile;

// Writes a recording's rows to its file on a thread of its own, in the
// batches the recorder hands over, each of them whole rows. On a write error
// it cuts the file back to the last whole batch, closes it and reports; later
// batches are dropped.
class RecordWriter : public QObject
{
    Q_OBJECT

public:
    explicit RecordWriter(QObject *parent);

    // On the caller's thread, before the writer moves to its own: creates the
    // file and writes the first rows, so that an unwritable file is known at once.
    bool open(const QString &path, const QByteArray &firstRows, qint64 rowCount, QString *error);
    void write(const QByteArray &rows, qint64 rowCount);
    // Closes the file; returns the rows written in all.
    qint64 close();

    // Bytes handed over and not yet written, read on the recorder's thread.
    std::atomic<qint64> backlog {0};

signals:
    void written(qint64 rows);
    void failed(const QString &reason);

private:
    bool writeAll(const QByteArray &rows, QString *reason);

    QFile *m_file;
    qint64 m_committed = 0;
    qint64 m_rows = 0;
    bool m_failed = false;
};

#endif // RECORDWRITER_H
