#ifndef ROTATINGRECORDER_H
#define ROTATINGRECORDER_H

#include "recorder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

// Records without end into parts: a new part starts when the current one
// reaches maxPartBytes or maxPartAgeMs, each part a whole recording
// (docs/recording.md) that starts with what is known of the board and so
// replays alone, and the parts one after the other hold every event, none
// twice. The oldest parts of the same robot are removed while all of them
// take more than maxTotalBytes. A part the disk does not take (full, gone)
// ends with what it took; a new part is tried every retryMs, and the events
// in between are lost, counted.
class RotatingRecorder : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString directory;
        QString robot; // the start of each part's name, and a meta line
        QString tool;
        QString address;
        qint64 maxPartBytes = qint64(64) << 20;
        qint64 maxPartAgeMs = 3600 * 1000;
        qint64 maxTotalBytes = 0; // 0: keep every part
        int retryMs = 5000;
        int checkIntervalMs = 1000;
        // The parts' format, by the end of their names (Recorder::formatOf):
        // "csv" or "mcap".
        QString suffix = QStringLiteral("csv");
    };

    explicit RotatingRecorder(const Settings &settings, QObject *parent = nullptr);
    ~RotatingRecorder() override;

    // Starts the first part; false with the reason when even that fails
    // (the recorder tries again all the same).
    bool start(QString *error);
    void stop();

    bool isRecording() const { return m_recorder->isRecording(); }
    QString currentPath() const { return m_recorder->path(); }
    int partsStarted() const { return m_part; }
    // Events that found no part to take them.
    qint64 lost() const { return m_lost; }
    QString lastError() const { return m_lastError; }

    void addMessageA(quint32 motor, const Board::MotorSample &sample);
    void addCommand(const Board::RegisterCommand &command,
        Board::CommandSource source = Board::CommandSource::Tool);
    void addCommandFrom(const QString &sender, const Board::RegisterCommand &command);
    void addState(RecordRow::Register reg, quint32 motor, qint32 value);
    void addFirmware(const QString &text);

    // A part's file name: <robot>-<UTC start>-<part>.<suffix>, which sorts in
    // time.
    static QString partName(
        const QString &robot, const QDateTime &startUtc, int part, const QString &suffix);

signals:
    void partStarted(const QString &path);
    void partFinished(const QString &path, qint64 rows);
    void failed(const QString &message);

private:
    bool startPart(QString *error);
    void check();
    void prune();
    bool counted();

    const Settings m_settings;
    Recorder *m_recorder;
    QTimer *m_checkTimer;
    QTimer *m_retryTimer;
    QElapsedTimer m_partClock;
    bool m_running = false;
    int m_part = 0;
    qint64 m_lost = 0;
    QString m_lastError;
};

#endif // ROTATINGRECORDER_H
