/*
 * Judges expiry by the caller's clock at each call; without a timer, a lapsed name simply stays
 * stored until the next taker.
 */
#include "commandlease.h"

CommandLease::CommandLease(qint64 durationMs)
    : m_durationMs(durationMs)
{
}

CommandLease::Outcome CommandLease::request(const QString &commander, qint64 nowMs)
{
    const QString current = holder(nowMs);
    if (!current.isEmpty() && current != commander)
        return Outcome::Refused;
    m_holder = commander;
    m_expiresAtMs = nowMs + m_durationMs;
    return current.isEmpty() ? Outcome::Taken : Outcome::Renewed;
}

bool CommandLease::release(const QString &commander, qint64 nowMs)
{
    // A free lease has an empty holder, which an empty commander would otherwise match.
    if (holder(nowMs) != commander || commander.isEmpty())
        return false;
    m_holder.clear();
    m_expiresAtMs = 0;
    return true;
}

QString CommandLease::holder(qint64 nowMs) const
{
    // Taken at 1000 for 30000 ms, it is free again at 31000.
    return nowMs < m_expiresAtMs ? m_holder : QString();
}
