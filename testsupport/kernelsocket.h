#ifndef KERNELSOCKET_H
#define KERNELSOCKET_H

#include <QFile>

// The kernel's view of the UDP socket bound to a local port on this network
// (namespace): datagrams waiting and datagrams dropped for want of buffer space.
struct KernelSocket
{
    bool found = false;
    quint64 waitingBytes = 0;
    quint64 drops = 0;
};

inline KernelSocket kernelSocket(int port)
{
    KernelSocket result;
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return result;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 13 || !f[1].endsWith(local))
            continue;
        result.found = true;
        result.waitingBytes = f[4].split(':').value(1).toULongLong(nullptr, 16);
        result.drops = f.last().toULongLong();
    }
    return result;
}

#endif // KERNELSOCKET_H
