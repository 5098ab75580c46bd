#ifndef EVENTSETTLE_H
#define EVENTSETTLE_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

// What the benchmarks that run the whole tool in their own process share.

// Runs the event loop for a while, outside the measured windows only.
inline void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

// The process's resident memory in kB (Linux's /proc), -1 where unknown.
inline double residentKb()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble();
    }
    return -1;
}

#endif // EVENTSETTLE_H
