#ifndef REFRESHCLOCK_H
#define REFRESHCLOCK_H

#include <QObject>

class QTimer;

// One 10 ms refresh for the motor windows together: a single timer, and so a
// single wake-up of the event loop per period however many windows take
// samples, running only while some window asks for the next tick.
class RefreshClock : public QObject
{
    Q_OBJECT

public:
    explicit RefreshClock(QObject *parent);

    // Asks for a tick within the period; a window that found something new at
    // a tick asks again, so the clock stops after a tick nobody asked for.
    void request();
    // Stops at once, asked or not: for a clock of one window that hides.
    void stop();
    const QTimer *timer() const { return ticker; }

signals:
    void tick();

private slots:
    void on_ticker_timeout();

private:
    QTimer *ticker;
    bool requested = false;
};

#endif // REFRESHCLOCK_H
