/*
 * Turns running datagram totals and message arrivals into a rate, a lost share and staleness.
 * updateCounters() works on the differences between totals and closes a rate window once it is
 * long enough, while messageReceived() moves the arrival times that staleness is measured from. A
 * motor's stored stale flag changes only together with its signal, whereas isMotorStale() computes
 * the state afresh from the clock. Silence brings no message that could announce it, so
 * updateCounters() has to be called regularly for a quiet motor to be signalled.
 */
#include "linkhealth.h"

#include <algorithm>

LinkHealth::LinkHealth(QObject *parent)
    : QObject(parent)
{
    // The timer has to run before reset(), which reads the clock at once.
    steady.start();
    clock = [this] { return steady.elapsed(); };
    reset();
}

void LinkHealth::setClock(const Clock &newClock)
{
    // Times taken from the former clock do not compare with the new one's, hence the reset.
    clock = newClock;
    reset();
}

void LinkHealth::reset()
{
    const qint64 t = now();
    newest = t;
    lastArrived = 0;
    lastLost = 0;
    lastUpdate = t;
    haveBaseline = false;
    windowStart = t;
    windowArrived = 0;
    windowLost = 0;
    rate = 0;
    lost = 0;
    // Which motors are monitored survives the reset; each gets a fresh grace period.
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        motors[motor].newest = t;
        if (motors[motor].stale) {
            motors[motor].stale = false;
            emit motorStaleChanged(motor, false);
        }
    }
}

void LinkHealth::updateCounters(quint64 received, quint64 dropped, quint64 lostTotal)
{
    const qint64 t = now();
    const quint64 arrived = received + dropped;
    // A datagram dropped on a full queue still shows that the link is alive.
    if (arrived != lastArrived)
        newest = t;
    // Totals that went back belong to a link opened anew: start over from them.
    const bool wentBack = arrived < lastArrived || lostTotal < lastLost;
    const bool farJump
        = !wentBack && isFarJump(arrived - lastArrived, lostTotal - lastLost, t - lastUpdate);
    lastArrived = arrived;
    lastLost = lostTotal;
    lastUpdate = t;
    // With the window moved to now the span below is 0, so the rate and share shown before stay
    // until a full window has passed.
    if (!haveBaseline || wentBack || farJump) {
        haveBaseline = true;
        windowStart = t;
        windowArrived = arrived;
        windowLost = lostTotal;
    }
    const qint64 span = t - windowStart;
    if (span >= rateWindowMs) {
        const quint64 newArrived = arrived - windowArrived;
        const quint64 newLost = lostTotal - windowLost;
        // 150 datagrams arrived and 50 lost in 1200 ms give 125 per second and a lost share of 50
        // / 200 = 0.25.
        rate = double(newArrived) * 1000.0 / double(span);
        lost = newArrived + newLost > 0 ? double(newLost) / double(newArrived + newLost) : 0.0;
        windowStart = t;
        windowArrived = arrived;
        windowLost = lostTotal;
    }
    updateMotors();
    emit changed();
}

bool LinkHealth::isFarJump(quint64 arrivedStep, quint64 lostStep, qint64 stepMs) const
{
    if (lostStep <= farJumpMinimum)
        return false;
    // The rate of the last window, or of this step when it is higher: a link
    // that has just come up has no window yet.
    const double stepRate = stepMs > 0 ? double(arrivedStep) * 1000.0 / double(stepMs) : 0.0;
    const double seen = std::max(rate, stepRate);
    // At 100 datagrams per second the limit is 300 lost; at 50 it would be 150, but the minimum
    // still lets 256 count as loss.
    return double(lostStep) > seen * double(farJumpMs) / 1000.0;
}

void LinkHealth::messageReceived(int kind, int index)
{
    const qint64 t = now();
    newest = t;
    if (kind != Board::MessageA || index < 0 || index >= Board::motorCount)
        return;
    Motor &m = motors[index];
    m.newest = t;
    if (m.stale) {
        m.stale = false;
        emit motorStaleChanged(index, false);
    }
}

void LinkHealth::setMonitoring(int motor, bool on)
{
    if (motor < 0 || motor >= Board::motorCount || motors[motor].monitoring == on)
        return;
    Motor &m = motors[motor];
    m.monitoring = on;
    // A motor just switched on gets the same grace as a new link.
    m.newest = now();
    if (m.stale) {
        m.stale = false;
        emit motorStaleChanged(motor, false);
    }
}

bool LinkHealth::isMonitoring(int motor) const
{
    return motor >= 0 && motor < Board::motorCount && motors[motor].monitoring;
}

bool LinkHealth::anyMonitoring() const
{
    for (const Motor &m : motors) {
        if (m.monitoring)
            return true;
    }
    return false;
}

bool LinkHealth::isStale() const
{
    return anyMonitoring() && newestAgeMs() >= staleAfterMs;
}

bool LinkHealth::isMotorStale(int motor) const
{
    if (motor < 0 || motor >= Board::motorCount)
        return false;
    const Motor &m = motors[motor];
    return m.monitoring && now() - m.newest >= staleAfterMs;
}

void LinkHealth::updateMotors()
{
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const bool stale = isMotorStale(motor);
        if (motors[motor].stale != stale) {
            motors[motor].stale = stale;
            emit motorStaleChanged(motor, stale);
        }
    }
}

QString LinkHealth::text() const
{
    const qint64 age = newestAgeMs();
    if (isStale())
        return tr("No data for %1 s").arg(age / 1000);
    const QString ageText = age < 1000 ? tr("%1 ms").arg(age) : tr("%1 s").arg(age / 1000);
    return tr("%1 datagrams/s, %2 % lost, newest %3 ago")
        .arg(qRound64(rate))
        .arg(lost * 100.0, 0, 'f', 1)
        .arg(ageText);
}
