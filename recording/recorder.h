#ifndef RECORDER_H
#define RECORDER_H

#include "boardvalues.h"
#include "motorsample.h"
#include "recordrow.h"
#include "registercommand.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;
class FileJobLink;
class RecordWriter;

// Records a session to a CSV file (docs/recording.md): rows are added on the
// caller's thread as events arrive, collected, and written in batches on a
// thread of their own, so that a stream of 4 x 1 kHz costs the caller little
// more than formatting the rows. The caller's thread never waits for the file
// beyond stopWaitMs. A write error, or a file that does not keep up, stops the
// recording and leaves the file with every whole row written before.
//
// It remembers the board's last reports, recording or not, so that every
// recording starts with what the tool knows of the board.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // What the first rows of a recording tell besides the board's reports.
    struct Metadata
    {
        QString tool;
        QString address;
        // Further facts, each a meta line after "started" (a robot's label, a
        // part's number).
        QList<std::pair<QString, QString>> extra = {};
    };
    // The file's format, by its name: MCAP for a name ending in ".mcap"
    // (docs/mcap.md), else CSV (docs/recording.md).
    enum class Format { Csv, Mcap };
    static Format formatOf(const QString &path);

    // Batches are handed over this often, or sooner when this large.
    static constexpr int flushIntervalMs = 100;
    static constexpr qsizetype flushBytes = 1 << 20;
    // More than this still to be written means the disk does not keep up.
    static constexpr qint64 maxBacklogBytes = qint64(64) << 20;
    // How long stop() waits for the last rows to be written.
    static constexpr int stopWaitMs = 2000;
    // How long start() waits for the file to open and take its first rows.
    static constexpr int openWaitMs = 2000;

    explicit Recorder(QObject *parent);
    ~Recorder() override;

    // Creates (or overwrites) the file and writes its header, metadata and the
    // board's last reports, waiting at most openWaitMs (a share that does not
    // answer holds a thread of its own, not the caller). Returns false with a
    // message when that fails.
    bool start(const QString &path, const Metadata &metadata, QString *error);
    // Writes what was added and closes the file, waiting at most stopWaitMs;
    // a file that takes longer is given up with a message.
    void stop();

    // The clocks of the start (UTC ms since the epoch) and of the times from
    // it (ms on any steady scale), for tests; empty ones are the system's.
    using Clock = std::function<qint64()>;
    void setClocks(const Clock &utcMs, const Clock &steadyMs);

    bool isRecording() const { return m_writer != nullptr; }
    QString path() const { return m_path; }
    qint64 rowsWritten() const { return m_rowsWritten; }
    qint64 elapsedMs() const;

    void addMessageA(quint32 motor, const Board::MotorSample &sample);
    // A command as it was sent: a PID row for the gains, else a command row.
    // An MCAP recording keeps why it was sent.
    void addCommand(const Board::RegisterCommand &command,
        Board::CommandSource source = Board::CommandSource::Tool);
    // A command that another sent through the program (an agent's
    // commander), with the sender's name in its row.
    void addCommandFrom(const QString &sender, const Board::RegisterCommand &command);
    void addCommand(RecordRow::Register reg, quint32 motor, quint32 value,
        RecordRow::Source source = RecordRow::Source::Tool);
    void addPidCommand(quint32 motor, float kp, float ki, float kd,
        RecordRow::Source source = RecordRow::Source::Tool);
    // The link's health as the status bar shows it; an MCAP recording keeps
    // it (the CSV file has no row for it).
    void addLinkHealth(double datagramsPerSecond, double lostShare, qint64 newestAgeMs, bool stale);
    void addState(RecordRow::Register reg, quint32 motor, qint32 value);
    void addFirmware(const QString &text);

signals:
    void recordingChanged(bool recording);
    void rowsWrittenChanged(qint64 rows);
    // stop() wrote every row; emitted before recordingChanged(false).
    void saved(const QString &path, qint64 rows);
    // The recording stopped without every row written; message says why and
    // what was kept, for the user.
    void stoppedWithError(const QString &message);

private:
    // The board's last reports, for the first rows of a recording.
    struct BoardReports
    {
        std::optional<QString> firmware;
        std::optional<qint32> comCtrl;
        std::array<std::optional<qint32>, Board::motorCount> motorControl;
        std::array<std::optional<qint32>, Board::motorCount> monitoring;
    };

    qint64 recMs() const;
    void add(const RecordRow &row);
    void handOver();
    // Ends the recording at once, keeping what the file took.
    void giveUp(const QString &reason);
    void endRecording();
    void on_flushTimer_timeout();
    void on_writer_ended(const RecordWriter *writer);

    QTimer *m_flushTimer;
    Format m_format = Format::Csv;
    std::shared_ptr<RecordWriter> m_writer;
    // Tells the writer's end; detached when the recording ends.
    std::shared_ptr<FileJobLink> m_writerLink;
    BoardReports m_reports;
    QElapsedTimer m_clock;
    Clock m_utcClock;
    Clock m_steadyClock;
    qint64 m_steadyStart = 0;
    QString m_path;
    QByteArray m_pending;
    qint64 m_pendingRows = 0;
    qint64 m_rowsWritten = 0;
};

#endif // RECORDER_H
