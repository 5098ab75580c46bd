#ifndef UDPSOCKET_H
#define UDPSOCKET_H

#include <cstddef>
#include <cstdint>
#include <optional>

class WakeUp;

// The library's small portable seam over the operating system's UDP sockets
// (BSD sockets, Winsock on Windows): an IPv4 socket bound exclusively on all
// interfaces, non-blocking, with a receive buffer of a chosen size, and a wait
// for a datagram that another thread can end. Addresses and ports are in host
// byte order.
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Never shares the port: fails when any other socket holds it, whatever
    // options that socket set. Port 0 picks a free port.
    bool bind(std::uint16_t port, int receiveBufferSize);
    void close();
    bool isOpen() const;
    std::uint16_t localPort() const;
    // The size the kernel granted, which may be less than asked for.
    int receiveBufferSize() const;

    // Reads one waiting datagram into buffer and returns its full size, which
    // exceeds capacity when the datagram was longer (and cut). Returns -1 when
    // nothing is waiting. Never blocks.
    long receive(
        void *buffer, std::size_t capacity, std::uint32_t *fromAddress, std::uint16_t *fromPort);
    // Reads up to `count` (at most maxBatch) waiting datagrams, the i-th into
    // buffers + i * capacity, each as receive() reads one, and returns how
    // many it read: 0 when nothing is waiting. One system call on Linux.
    static constexpr int maxBatch = 64;
    struct Received
    {
        long size;
        std::uint32_t fromAddress;
        std::uint16_t fromPort;
    };
    int receiveBatch(void *buffers, std::size_t capacity, Received *received, int count);
    // Best effort, like UDP itself; never blocks.
    void send(const void *data, std::size_t size, std::uint32_t address, std::uint16_t port);

    // Blocks until a datagram waits, the wake-up was signalled (either may be
    // closed) or timeoutMs passed. Returns DatagramWaiting, WokenUp, both, 0
    // after the time-out, or -1 on an error.
    enum WaitResult { DatagramWaiting = 1, WokenUp = 2 };
    int wait(const WakeUp &wakeUp, int timeoutMs) const;

    // Strict dotted-decimal IPv4 ("a.b.c.d", each 0 to 255 without leading
    // zeros); never a name lookup.
    static std::optional<std::uint32_t> parseAddress(const char *text);

#ifdef _WIN32
    using Handle = std::uintptr_t;
#else
    using Handle = int;
#endif
    static const Handle InvalidHandle;

private:
    Handle m_handle = InvalidHandle;
};

// Ends another thread's UdpSocket::wait(): a pipe, or on Windows, where only
// sockets can be waited for, a loopback UDP socket connected to itself. No
// datagram leaves the process either way.
class WakeUp
{
public:
    WakeUp() = default;
    ~WakeUp();
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    bool open();
    void close();
    bool isOpen() const;
    // From any thread; stays signalled until closed.
    void signal();

private:
    friend class UdpSocket;
    UdpSocket::Handle m_read = UdpSocket::InvalidHandle;
    UdpSocket::Handle m_write = UdpSocket::InvalidHandle;
};

#endif // UDPSOCKET_H
