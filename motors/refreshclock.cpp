/*
 * Emits tick() from one repeating timer, which stops after a tick during which nobody called
 * request().
 */
#include "refreshclock.h"

#include <QTimer>

RefreshClock::RefreshClock(QObject *parent)
    : QObject(parent)
    , ticker(new QTimer(this))
{
    ticker->setInterval(10);
    connect(ticker, &QTimer::timeout, this, &RefreshClock::on_ticker_timeout);
}

void RefreshClock::request()
{
    requested = true;
    if (!ticker->isActive())
        ticker->start();
}

void RefreshClock::stop()
{
    requested = false;
    ticker->stop();
}

void RefreshClock::on_ticker_timeout()
{
    // Cleared before the signal, so that a request() made by a slot during the tick survives the
    // check below.
    requested = false;
    emit tick();
    if (!requested)
        ticker->stop();
}
