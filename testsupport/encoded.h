#ifndef ENCODED_H
#define ENCODED_H

#include "protocol.h"

#include <QByteArray>

// A command or a board message as the datagram that carries it.
template <class Message> QByteArray encoded(const Message &message, quint32 sequence = 0)
{
    std::uint8_t buffer[qx31proto::MaxDatagramSize];
    const std::size_t size = qx31proto::encode(message, sequence, buffer, sizeof buffer);
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

#endif // ENCODED_H
