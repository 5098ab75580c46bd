#ifndef LINKHEALTH_H
#define LINKHEALTH_H

#include "boardvalues.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

// How well the board's data flows: datagrams per second, the share lost on
// the way (from the board's sequence numbers) and the age of the newest
// datagram, and which monitored motors have gone quiet. It is fed the board
// library's running counters and each motor's message A; it never talks to
// the library itself. Times come from a clock that tests may replace.
class LinkHealth : public QObject
{
    Q_OBJECT

public:
    // A monitored link with nothing newer than this is stale.
    static constexpr qint64 staleAfterMs = 1000;
    // The rate and the lost share are taken over at least this long.
    static constexpr qint64 rateWindowMs = 1000;
    // A jump in the board's numbering by more than this long's worth of
    // datagrams at the rate seen (and by more than farJumpMinimum) is no loss:
    // a board that restarted its numbering, or a forged datagram. The count
    // starts over instead.
    static constexpr qint64 farJumpMs = 3000;
    static constexpr quint64 farJumpMinimum = 256;

    using Clock = std::function<qint64()>;

    explicit LinkHealth(QObject *parent = nullptr);

    // Milliseconds on any steady scale; the default is a monotonic clock.
    void setClock(const Clock &clock);
    qint64 now() const { return clock(); }

    // Forgets everything seen: a link was opened or closed.
    void reset();

    // The library's running totals: datagrams received and queued, valid ones
    // dropped on a full queue, and gaps in the board's sequence numbers.
    void updateCounters(quint64 received, quint64 dropped, quint64 lost);
    // Any message the board library announced; a message A also counts for
    // its motor.
    void messageReceived(int kind, int index);
    void setMonitoring(int motor, bool on);

    bool isMonitoring(int motor) const;
    bool anyMonitoring() const;
    // No datagram since the link was reset counts as none for as long.
    qint64 newestAgeMs() const { return now() - newest; }
    double datagramsPerSecond() const { return rate; }
    double lostShare() const { return lost; }
    bool isStale() const;
    bool isMotorStale(int motor) const;

    // One line for the status bar.
    QString text() const;

signals:
    // The figures or the staleness may have changed; emitted by every counter
    // update.
    void changed();
    void motorStaleChanged(int motor, bool stale);

private:
    void updateMotors();
    bool isFarJump(quint64 arrivedStep, quint64 lostStep, qint64 stepMs) const;

    Clock clock;
    QElapsedTimer steady;

    qint64 newest = 0;
    // The totals and the time of the last update.
    quint64 lastArrived = 0;
    quint64 lastLost = 0;
    qint64 lastUpdate = 0;
    // The rate window starts at the first totals after a reset.
    bool haveBaseline = false;
    // The start of the current rate window.
    qint64 windowStart = 0;
    quint64 windowArrived = 0;
    quint64 windowLost = 0;
    double rate = 0;
    double lost = 0;

    struct Motor
    {
        bool monitoring = false;
        qint64 newest = 0;
        bool stale = false;
    };
    std::array<Motor, Board::motorCount> motors;
};

#endif // LINKHEALTH_H
