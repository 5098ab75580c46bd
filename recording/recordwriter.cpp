#include "recordwriter.h"

#include <QFile>

RecordWriter::RecordWriter(QObject *parent)
    : QObject(parent)
    , m_file(new QFile(this))
{
}

bool RecordWriter::open(
    const QString &path, const QByteArray &firstRows, qint64 rowCount, QString *error)
{
    m_file->setFileName(path);
    // Unbuffered: what write() reports is what the system took, so that the
    // length of the whole rows is known when a write fails.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = m_file->errorString();
        return false;
    }
    if (!writeAll(firstRows, error)) {
        m_file->close();
        return false;
    }
    m_rows = rowCount;
    return true;
}

bool RecordWriter::writeAll(const QByteArray &rows, QString *reason)
{
    // A write that takes only a part stops at the end of the room; the next
    // one tells why.
    qint64 done = 0;
    while (done < rows.size()) {
        const qint64 written = m_file->write(rows.constData() + done, rows.size() - done);
        if (written <= 0)
            break;
        done += written;
    }
    if (done == rows.size()) {
        m_committed += done;
        return true;
    }
    *reason = m_file->errorString();
    // A part of a row would make the last line unreadable.
    m_file->resize(m_committed);
    return false;
}

void RecordWriter::write(const QByteArray &rows, qint64 rowCount)
{
    backlog -= rows.size();
    if (m_failed || !m_file->isOpen())
        return;
    QString reason;
    if (!writeAll(rows, &reason)) {
        m_failed = true;
        m_file->close();
        emit failed(reason);
        return;
    }
    m_rows += rowCount;
    emit written(m_rows);
}

qint64 RecordWriter::close()
{
    m_file->close();
    return m_rows;
}
