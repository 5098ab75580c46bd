#ifndef RECORDER_H
#define RECORDER_H

#include "recordrow.h"

#include <QElapsedTimer>
#include <QObject>

class QThread;
class QTimer;
class RecordWriter;

// Records a session to a CSV file (docs/recording.md): rows are added on the
// caller's thread as events arrive, collected, and written in batches on a
// thread of their own, so that a stream of 4 x 1 kHz costs the caller little
// more than formatting the rows. A write error stops the recording and leaves
// the file with every whole row written before it.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // What the first rows of a recording tell.
    struct Metadata
    {
        QString tool;
        QString address;
        QString firmware; // the board's text so far, one character per byte
    };

    // Batches are handed over this often, or sooner when this large.
    static constexpr int flushIntervalMs = 100;
    static constexpr qsizetype flushBytes = 1 << 20;
    // More than this still to be written means the disk does not keep up.
    static constexpr qint64 maxBacklogBytes = qint64(64) << 20;

    explicit Recorder(QObject *parent);
    ~Recorder() override;

    // Creates (or overwrites) the file and writes its header and metadata.
    // Returns false with a message when that fails.
    bool start(const QString &path, const Metadata &metadata, QString *error);
    // Writes what was added and closes the file.
    void stop();

    bool isRecording() const { return m_writer != nullptr; }
    QString path() const { return m_path; }
    qint64 rowsWritten() const { return m_rowsWritten; }
    qint64 elapsedMs() const;

    void addMessageA(quint32 motor, quint32 timeMs, float speedSetPoint, float actualSpeed,
        float current, qint32 controlValue, qint32 position);
    void addCommand(RecordRow::Register reg, quint32 motor, quint32 value);
    void addPidCommand(quint32 motor, float kp, float ki, float kd);
    void addState(RecordRow::Register reg, quint32 motor, qint32 value);
    void addFirmware(const QString &text);

signals:
    void recordingChanged(bool recording);
    void rowsWrittenChanged(qint64 rows);
    // The recording stopped by itself; message says why, for the user.
    void stoppedWithError(const QString &message);

private:
    void add(const RecordRow &row);
    void handOver();
    void finish();
    void failWith(const QString &reason);
    void on_flushTimer_timeout();
    void on_writer_written(qint64 rows);

    QThread *m_thread;
    QTimer *m_flushTimer;
    RecordWriter *m_writer = nullptr; // lives on m_thread, deleted when it finishes
    QElapsedTimer m_clock;
    QString m_path;
    QByteArray m_pending;
    qint64 m_pendingRows = 0;
    qint64 m_rowsWritten = 0;
};

#endif // RECORDER_H
