#ifndef MOTORHEALTH_H
#define MOTORHEALTH_H

#include "boardvalues.h"
#include "motoridentifier.h"
#include "motorsample.h"

#include <QObject>

#include <array>
#include <deque>
#include <optional>

class QThread;

// Motor health from ordinary running: keeps each motor's newest samples and,
// when asked, identifies each motor on a thread of its own from the newest
// window of them that the identification takes, trying windows back in time
// (the identification's refusals decide what excites enough).
class MotorHealth : public QObject
{
    Q_OBJECT

public:
    // Windows tried per motor, newest first.
    static constexpr int windowsTried = 3;

    struct Result
    {
        int motor = 0;
        std::optional<Identification> identification;
        QString refusal; // the newest window's, when none was taken
        int samples = 0; // in the window identified, or in the newest
    };

    // How long going waits for an identification still running.
    static constexpr int stopWaitMs = 2000;

    explicit MotorHealth(qint64 windowMs, QObject *parent = nullptr);
    ~MotorHealth() override;

    void add(int motor, const Board::MotorSample &sample);
    // Starts identifying every motor with samples, unless the last run is
    // still going (then false).
    bool run();
    bool isRunning() const { return m_thread != nullptr; }
    // Samples kept of the motor.
    qsizetype kept(int motor) const { return qsizetype(m_samples[motor].size()); }

signals:
    void identified(const MotorHealth::Result &result);

private:
    static Result identify(int motor, const std::deque<Board::MotorSample> &samples,
        qint64 windowMs);

    const qint64 m_windowMs;
    std::array<std::deque<Board::MotorSample>, Board::motorCount> m_samples;
    QThread *m_thread = nullptr;
};

Q_DECLARE_METATYPE(MotorHealth::Result)

#endif // MOTORHEALTH_H
