#ifndef FREEPORT_H
#define FREEPORT_H

#include "boardvalues.h"

#include <QUdpSocket>

// A UDP port nobody holds at the moment; never the tool's fixed ones, so that
// tests using it run beside those that take them.
inline quint16 freePort()
{
    for (;;) {
        QUdpSocket probe;
        probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress);
        const quint16 port = probe.localPort();
        if (port != Board::localPort && port != Board::boardPort)
            return port;
    }
}

#endif // FREEPORT_H
