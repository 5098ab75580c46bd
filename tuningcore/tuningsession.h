#ifndef TUNINGSESSION_H
#define TUNINGSESSION_H

#include "gainsuggestion.h"
#include "registercommand.h"
#include "samplehistory.h"
#include "sessionsettings.h"
#include "stepwatch.h"

#include <QDeadlineTimer>
#include <QObject>

#include <array>
#include <list>
#include <memory>
#include <optional>

class RobotLink;
class QSettings;
class QTimer;
class FileJobLink;
class TuningFileJob;

// The tool's tuning across the four motors, without a window: the samples
// kept for identification, the settings the tool has set and where they came
// from, the step measured after each new pair of gains, and tuning files.
//
// It sends its commands through its link to the board (a board session, or a remote robot), as itself, and hears
// every command sent and every state reported, its own and the others', from
// the session (noteCommand(), noteState()). Without a board session it keeps
// its data and sends nothing.
class TuningSession : public QObject
{
    Q_OBJECT

public:
    explicit TuningSession(RobotLink *board, QObject *parent = nullptr);
    ~TuningSession() override;

    // Every message A, from the dispatch.
    void addSample(int motor, const Board::MotorSample &sample);
    const SampleHistory &history() const { return m_history; }

    // Every command the tool sent, and every state the board reported.
    void noteCommand(const Board::RegisterCommand &command);
    void noteState(Board::Register reg, uint motor, int state);

    // What the tool sent or the board reported, one register each.
    void noteComCtrl(uint state);
    void noteControlMode(uint motor, uint state);
    void noteAccelLimit(bool enabled);
    // Gains sent now: watches for the next set-point step of the motor.
    void noteGains(uint motor, float kp, float ki);
    // Whether the register panel's monitoring box of the motor is on.
    void noteMonitoring(uint motor, bool on);

    bool isMonitoring(uint motor) const;
    // The acceleration limit as sent, or on as the board starts.
    bool accelLimit() const;
    // The acceleration limit as sent in this session; nothing before: the
    // board does not report it, so its state is not known.
    std::optional<bool> knownAccelLimit() const;
    const SessionSettings &settings() const { return m_settings; }
    // The first set-point step since the motor's gains were last sent, with
    // its curves; nothing until its response is complete.
    std::optional<MeasuredStep> measuredStep(uint motor) const;

    // A file that has not been read or written by then is given up: a read
    // sends nothing, a write whose rename had not begun leaves the old file.
    // One file is read or written by one job at a time; a later request for
    // it waits for the one before (within its own FileWaitMs).
    static constexpr int FileWaitMs = 5000;

    // Sends the gains as the register panel's Set does.
    void applyGains(uint motor, const PiGains &gains);
    // Starts writing what settings() holds now, with a comment naming the
    // board's address; the outcome comes as fileFinished with the number
    // returned.
    int saveFile(const QString &path, const QString &address);
    // Starts reading the file. Once it has read, sends every setting it
    // holds, each as the register panel would: the set-point source, the
    // acceleration limit, then each motor's control mode and gains. A file
    // that does not read, or not within FileWaitMs, sends nothing. The
    // outcome comes as fileFinished with the number returned.
    int applyFile(const QString &path);
    // Requests whose outcome has not been told yet.
    int pendingFiles() const;
    // The file last saved or applied; empty before.
    QString currentFile() const { return m_currentFile; }

    // The file applied whenever the board at `address` answers, stored beside
    // the address in the tool's settings; empty, the default, for none.
    static QString applyOnConnectFile(const QSettings &settings, const QString &address);
    static void setApplyOnConnectFile(const QString &address, const QString &path);

signals:
    // The motor's gains, their origin or their measured step changed.
    void gainsChanged(uint motor);
    void monitoringChanged(uint motor, bool on);
    void accelLimitChanged(bool enabled);
    void currentFileChanged(const QString &path);
    // A saveFile or applyFile has finished: with the reason it failed, or
    // an empty one.
    void fileFinished(int request, const QString &error);

private:
    struct PendingFile
    {
        int request;
        bool applying;
        // The file as one name for every way of writing it.
        QString key;
        std::shared_ptr<TuningFileJob> job;
        // Null while it waits for the job before it on the same file.
        std::shared_ptr<FileJobLink> link;
        QTimer *deadline;
        // Its outcome was told (given up); the thread may still run.
        bool told = false;
    };

    int startFile(bool applying, const std::shared_ptr<TuningFileJob> &job);
    void startJob(PendingFile &file);
    void on_file_done(int request);
    void on_file_deadline(int request);
    void finishFile(int request, const QString &error);
    void apply(const TuningSettings &file, const QString &path);
    void setCurrentFile(const QString &path);
    void send(const Board::RegisterCommand &command);

    RobotLink *m_board;
    SampleHistory m_history;
    SessionSettings m_settings;
    std::array<StepWatch, Board::motorCount> m_watches;
    std::array<std::optional<MeasuredStep>, Board::motorCount> m_measured;
    std::array<bool, Board::motorCount> m_monitoring = {};
    QString m_currentFile;
    // In the order they were asked for.
    std::list<PendingFile> m_files;
    int m_lastRequest = 0;
};

#endif // TUNINGSESSION_H
