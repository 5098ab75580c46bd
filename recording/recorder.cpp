#include "recorder.h"

#include "recordwriter.h"

#include <QDateTime>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <memory>

Recorder::Recorder(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread(this))
    , m_flushTimer(new QTimer(this))
{
    m_thread->setObjectName(QStringLiteral("recording"));
    m_flushTimer->setInterval(flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &Recorder::on_flushTimer_timeout);
}

Recorder::~Recorder()
{
    stop();
}

bool Recorder::start(const QString &path, const Metadata &metadata, QString *error)
{
    stop();
    QByteArray firstRows = RecordRow::header();
    const RecordRow meta[] = {
        RecordRow::meta(QStringLiteral("format"), QStringLiteral("1")),
        RecordRow::meta(QStringLiteral("tool"), metadata.tool),
        RecordRow::meta(QStringLiteral("address"), metadata.address),
        RecordRow::meta(QStringLiteral("firmware"), metadata.firmware),
        RecordRow::meta(
            QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
    };
    for (const RecordRow &row : meta)
        row.appendTo(firstRows);

    auto writer = std::make_unique<RecordWriter>(nullptr);
    QString reason;
    if (!writer->open(path, firstRows, qint64(std::size(meta)), &reason)) {
        *error = tr("Cannot record to %1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    writer->moveToThread(m_thread);
    connect(writer.get(), &RecordWriter::written, this, &Recorder::on_writer_written);
    connect(writer.get(), &RecordWriter::failed, this, &Recorder::failWith);
    connect(m_thread, &QThread::finished, writer.get(), &QObject::deleteLater);
    m_writer = writer.release();
    m_thread->start(QThread::LowPriority);

    m_path = path;
    m_pending.clear();
    m_pendingRows = 0;
    m_rowsWritten = qint64(std::size(meta));
    m_clock.start();
    m_flushTimer->start();
    emit recordingChanged(true);
    emit rowsWrittenChanged(m_rowsWritten);
    return true;
}

void Recorder::stop()
{
    if (!m_writer)
        return;
    handOver();
    if (!m_writer)
        return; // the hand-over failed and stopped the recording
    qint64 rows = 0;
    RecordWriter *writer = m_writer;
    // Queued after every batch, so it runs once they are written.
    QMetaObject::invokeMethod(
        writer, [writer, &rows] { rows = writer->close(); }, Qt::BlockingQueuedConnection);
    finish();
    m_rowsWritten = rows;
    emit rowsWrittenChanged(m_rowsWritten);
    emit recordingChanged(false);
}

void Recorder::finish()
{
    m_flushTimer->stop();
    m_thread->quit();
    m_thread->wait();
    m_writer = nullptr;
    m_pending.clear();
    m_pendingRows = 0;
}

void Recorder::failWith(const QString &reason)
{
    if (!m_writer)
        return;
    finish();
    emit recordingChanged(false);
    emit stoppedWithError(tr("Recording to %1 stopped: %2. The rows recorded before are kept.")
                              .arg(QDir::toNativeSeparators(m_path), reason));
}

qint64 Recorder::elapsedMs() const
{
    return m_writer ? m_clock.elapsed() : 0;
}

void Recorder::add(const RecordRow &row)
{
    row.appendTo(m_pending);
    ++m_pendingRows;
    if (m_pending.size() >= flushBytes)
        handOver();
}

void Recorder::handOver()
{
    if (m_pending.isEmpty())
        return;
    if (m_writer->backlog.load() > maxBacklogBytes) {
        failWith(tr("the disk does not keep up"));
        return;
    }
    m_writer->backlog += m_pending.size();
    RecordWriter *writer = m_writer;
    QMetaObject::invokeMethod(
        writer, [writer, rows = m_pending, count = m_pendingRows] { writer->write(rows, count); },
        Qt::QueuedConnection);
    m_pending = QByteArray();
    m_pendingRows = 0;
}

void Recorder::on_flushTimer_timeout()
{
    handOver();
}

void Recorder::on_writer_written(qint64 rows)
{
    // Late news of a recording that has ended meanwhile changes nothing.
    if (!m_writer)
        return;
    m_rowsWritten = rows;
    emit rowsWrittenChanged(rows);
}

// Each add checks first, so that a tool that does not record pays no more.
void Recorder::addMessageA(quint32 motor, quint32 timeMs, float speedSetPoint, float actualSpeed,
    float current, qint32 controlValue, qint32 position)
{
    if (!m_writer)
        return;
    add(RecordRow::messageA(m_clock.elapsed(), motor, timeMs, speedSetPoint, actualSpeed, current,
        controlValue, position));
}

void Recorder::addCommand(RecordRow::Register reg, quint32 motor, quint32 value)
{
    if (!m_writer)
        return;
    add(RecordRow::command(m_clock.elapsed(), reg, motor, value));
}

void Recorder::addPidCommand(quint32 motor, float kp, float ki, float kd)
{
    if (!m_writer)
        return;
    add(RecordRow::pidCommand(m_clock.elapsed(), motor, kp, ki, kd));
}

void Recorder::addState(RecordRow::Register reg, quint32 motor, qint32 value)
{
    if (!m_writer)
        return;
    add(RecordRow::state(m_clock.elapsed(), reg, motor, value));
}

void Recorder::addFirmware(const QString &text)
{
    if (!m_writer)
        return;
    add(RecordRow::firmware(m_clock.elapsed(), text));
}
