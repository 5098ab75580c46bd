/*
 * Keeps the times of the pending firmware request, the oldest unanswered message and the newest
 * arrival, and derives silence from them; askNow() starts a request and firmwareArrived() uses it
 * up, so a second answer finds none.
 */
#include "reconnectstate.h"

void ReconnectState::opened(qint64 now)
{
    open = true;
    asked = now;
    waiting = now;
    newest = now;
    restarted = false;
}

void ReconnectState::closed()
{
    *this = ReconnectState();
}

void ReconnectState::commandSent(qint64 now)
{
    // Only the oldest unanswered time counts: repeated commands must not put off the silence.
    if (open && !waiting)
        waiting = now;
}

void ReconnectState::arrived(qint64 now)
{
    newest = now;
    waiting.reset();
}

void ReconnectState::numberingRestarted()
{
    if (open)
        restarted = true;
}

bool ReconnectState::isSilent(qint64 now, bool streamExpected) const
{
    return (waiting && now - *waiting >= silentAfterMs)
        || (streamExpected && now - newest >= silentAfterMs);
}

bool ReconnectState::askNow(qint64 now, bool streamExpected, bool enabled)
{
    if (!open || !enabled || (!restarted && !isSilent(now, streamExpected)))
        return false;
    // A noted restart stays noted here, so a later call still asks.
    if (asked && now - *asked < silentAfterMs)
        return false;
    asked = now;
    if (!waiting)
        waiting = now;
    restarted = false;
    return true;
}

bool ReconnectState::firmwareArrived()
{
    if (!asked)
        return false;
    asked.reset();
    return true;
}
