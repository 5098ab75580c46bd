#ifndef QX31COM_P_H
#define QX31COM_P_H

// Internal entry points of the board library for tests and fuzzers.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hands one datagram to the receive path as if the intake thread had read it
 * from fromAddress (IPv4, host byte order) and fromPort: source check,
 * decoding and queueing, on the caller's thread; the next qx31com_update()
 * announces it. Needs no bound socket. */
void qx31com_receiveDatagram(
    const void *data, size_t size, uint32_t fromAddress, uint16_t fromPort);

#ifdef __cplusplus
}
#endif

#endif // QX31COM_P_H
