#ifndef FREEPORT_H
#define FREEPORT_H

#include <QUdpSocket>

// A UDP port nobody holds at the moment; never the tool's fixed ones, so that
// tests using it run beside those that take 8899 and 8809.
inline quint16 freePort()
{
    for (;;) {
        QUdpSocket probe;
        probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress);
        const quint16 port = probe.localPort();
        if (port != 8899 && port != 8809)
            return port;
    }
}

#endif // FREEPORT_H
