#ifndef COMMANDLEASE_H
#define COMMANDLEASE_H

#include <QString>

// Who may command the board through the broker: one commander at a time holds
// the lease, which each of its requests renews and which ends durationMs after
// the last one, or at once when released. Any other commander is refused,
// told who holds it. Times are ms on any clock that never goes back.
class CommandLease
{
public:
    enum class Outcome {
        Taken, // the lease was free (or had expired) and is now the caller's
        Renewed, // the caller held it and holds it longer
        Refused, // another holds it: holder() says who
    };

    static constexpr qint64 defaultDurationMs = 30000;

    explicit CommandLease(qint64 durationMs = defaultDurationMs);

    // Takes or renews the lease for the commander.
    Outcome request(const QString &commander, qint64 nowMs);
    // Ends the lease if the commander holds it; false otherwise.
    bool release(const QString &commander, qint64 nowMs);

    // Who holds the lease now; empty when nobody does.
    QString holder(qint64 nowMs) const;
    // When the holder's lease ends, if anyone holds it.
    qint64 expiresAtMs() const { return m_expiresAtMs; }
    qint64 durationMs() const { return m_durationMs; }

private:
    qint64 m_durationMs;
    QString m_holder;
    qint64 m_expiresAtMs = 0;
};

#endif // COMMANDLEASE_H
