/*
 * Provides a non-blocking IPv4 UDP socket and a wake-up handle, on Winsock or on POSIX calls.
 * After bind(), a reader sleeps in wait() on both handles at once, then collects datagrams with
 * receive() or receiveBatch(), which return at once when nothing is there. Another thread ends the
 * sleep with WakeUp::signal(). Addresses and ports are in host byte order for callers and are
 * converted right at the system calls. When bind() or WakeUp::open() fails, the object is left
 * closed.
 */
#include "udpsocket.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

// After the two above, whose types it uses.
#include <mstcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#if defined(_WIN32) && !defined(SIO_UDP_CONNRESET)
// For Windows headers that do not define this control code.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

#ifdef _WIN32
// SOCKET is unsigned, so a test such as handle < 0 would never be true there. Compare with this
// constant instead.
const UdpSocket::Handle UdpSocket::InvalidHandle = INVALID_SOCKET;
#else
const UdpSocket::Handle UdpSocket::InvalidHandle = -1;
#endif

namespace {

// Winsock counts its users: each open socket holds one WSAStartup() and its
// close gives it back, so the library leaves Winsock as it found it.
UdpSocket::Handle openSocket()
{
#ifdef _WIN32
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return UdpSocket::InvalidHandle;
    const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // A failed handle never reaches closeSocket(), so the WSAStartup() above has to be given back
    // here.
    if (handle == INVALID_SOCKET)
        WSACleanup();
    return handle;
#else
    return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
#endif
}

// On Windows this may only get handles from openSocket(): WSACleanup() must match the WSAStartup()
// made there.
void closeSocket(UdpSocket::Handle handle)
{
#ifdef _WIN32
    closesocket(handle);
    WSACleanup();
#else
    ::close(handle);
#endif
}

} // namespace

UdpSocket::~UdpSocket()
{
    close();
}

// An open socket is closed first, so the old port is gone even if the new bind fails. The handle
// is stored before the options are set, which lets every failure below clean up through close().
// Port 0 has the system choose a port, which localPort() then tells.
bool UdpSocket::bind(std::uint16_t port, int receiveBufferSize)
{
    close();
    const Handle handle = openSocket();
    if (handle == InvalidHandle)
        return false;
    m_handle = handle;

    // No SO_REUSEADDR or SO_REUSEPORT: a port held by anyone makes the bind fail.
#ifdef _WIN32
    // Without it Windows lets a later socket with SO_REUSEADDR take the port over.
    const BOOL exclusive = TRUE;
    if (setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
            reinterpret_cast<const char *>(&exclusive), sizeof exclusive)
        != 0) {
        close();
        return false;
    }
    // Otherwise an ICMP "port unreachable" turns the next receive into an error.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    // The result is ignored, because receive() also steps over such errors by itself.
    WSAIoctl(handle, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
        nullptr, nullptr);
    u_long nonBlocking = 1;
    const bool nonBlockingSet = ioctlsocket(handle, FIONBIO, &nonBlocking) == 0;
#else
    const int flags = fcntl(handle, F_GETFL, 0);
    const bool nonBlockingSet = flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
    // Without this a program started by the process could inherit the socket and keep the port
    // taken after close().
    fcntl(handle, F_SETFD, FD_CLOEXEC);
#endif
    // A blocking socket is refused, since receive() counts on getting an error, not a sleep, when
    // nothing waits.
    if (!nonBlockingSet) {
        close();
        return false;
    }

    // Ask past the system's cap where the privilege allows it, else take the cap.
    bool sized = false;
#ifdef SO_RCVBUFFORCE
    sized = setsockopt(
                handle, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferSize, sizeof receiveBufferSize)
        == 0;
#endif
    // A refusal here is no failure, as the socket works with a smaller buffer too. The size is
    // requested before the port is bound, so it is in place when the first datagram can arrive.
    if (!sized)
        setsockopt(handle, SOL_SOCKET, SO_RCVBUF,
            reinterpret_cast<const char *>(&receiveBufferSize), sizeof receiveBufferSize);

    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(handle, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        close();
        return false;
    }
    return true;
}

void UdpSocket::close()
{
    if (m_handle == InvalidHandle)
        return;
    closeSocket(m_handle);
    m_handle = InvalidHandle;
}

bool UdpSocket::isOpen() const
{
    return m_handle != InvalidHandle;
}

// Asks the system instead of remembering the argument of bind(), so a bind to port 0 yields the
// port really assigned. 0 stands for a closed socket or a failed query.
std::uint16_t UdpSocket::localPort() const
{
    if (!isOpen())
        return 0;
    sockaddr_in local;
    socklen_t length = sizeof local;
    if (getsockname(m_handle, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

// Returns what the system reports, which need not equal the request. Linux doubles the value for
// its own bookkeeping: 4194304 bytes granted in full read back as 8388608.
int UdpSocket::receiveBufferSize() const
{
    int size = 0;
    socklen_t length = sizeof size;
    if (!isOpen()
        || getsockopt(m_handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size), &length)
            != 0)
        return 0;
    return size;
}

// Returns the datagram's size, where 0 is a valid empty datagram, or -1 both for nothing waiting
// and for an error. A size above capacity marks a datagram that was cut, so callers must compare
// before they use the buffer. Both from pointers must be valid.
long UdpSocket::receive(
    void *buffer, std::size_t capacity, std::uint32_t *fromAddress, std::uint16_t *fromPort)
{
    if (!isOpen())
        return -1;
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    socklen_t fromLength = sizeof from;
#ifdef _WIN32
    long result = -1;
    for (;;) {
        const int size = recvfrom(m_handle, static_cast<char *>(buffer), int(capacity), 0,
            reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (size != SOCKET_ERROR) {
            result = size;
            break;
        }
        const int error = WSAGetLastError();
        // Windows says only that it was cut: one byte more than fits gets it rejected.
        if (error == WSAEMSGSIZE) {
            result = long(capacity) + 1;
            break;
        }
        // An ICMP "port unreachable" for an earlier send, should SIO_UDP_CONNRESET
        // not have been taken: no datagram, but the next one may wait behind it.
        if (error != WSAECONNRESET && error != WSAENETRESET)
            break; // WSAEWOULDBLOCK: nothing waiting
        // recvfrom() uses the length as input and output, so it is restored before the next try.
        fromLength = sizeof from;
    }
#else
    // MSG_TRUNC reports the full size of a datagram longer than the buffer.
    ssize_t size;
    // Only an interrupting signal leads to another try. An empty socket ends the loop and becomes
    // -1.
    do {
        size = recvfrom(m_handle, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from),
            &fromLength);
    } while (size < 0 && errno == EINTR);
    const long result = size < 0 ? -1 : long(size);
#endif
    // On -1 the caller's variables stay untouched. A sender that is not IPv4 shows as address 0
    // and port 0.
    if (result >= 0) {
        *fromAddress = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
        *fromPort = from.sin_family == AF_INET ? ntohs(from.sin_port) : 0;
    }
    return result;
}

// The buffers lie end to end, capacity bytes each, and received[i] describes the one at i *
// capacity: with a capacity of 2048, entry 3 starts at byte 6144. So buffers needs count *
// capacity bytes. Returns how many datagrams were read, 0 also when closed or on an error. A count
// above maxBatch is lowered to it, because the arrays below have that fixed length.
int UdpSocket::receiveBatch(void *buffers, std::size_t capacity, Received *received, int count)
{
    count = count < maxBatch ? count : maxBatch;
    if (!isOpen() || count <= 0)
        return 0;
    auto *bytes = static_cast<unsigned char *>(buffers);
#ifdef __linux__
    mmsghdr messages[maxBatch];
    iovec parts[maxBatch];
    sockaddr_in from[maxBatch];
    std::memset(messages, 0, sizeof(mmsghdr) * std::size_t(count));
    std::memset(from, 0, sizeof(sockaddr_in) * std::size_t(count));
    for (int i = 0; i < count; ++i) {
        parts[i].iov_base = bytes + std::size_t(i) * capacity;
        parts[i].iov_len = capacity;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &from[i];
        messages[i].msg_hdr.msg_namelen = sizeof from[i];
    }
    int n;
    // One system call fetches everything that waits, up to count, and does not wait for the rest
    // of the batch.
    do {
        // MSG_TRUNC: the full size of a datagram longer than its buffer.
        n = recvmmsg(m_handle, messages, unsigned(count), MSG_TRUNC | MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    for (int i = 0; i < n; ++i) {
        long size = long(messages[i].msg_len);
        // A cut datagram must not pass for one that fits. If the flag is set but the length is not
        // above capacity, the size is raised: with a capacity of 64 it becomes 65, so a check of
        // the size alone finds it.
        if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) && size <= long(capacity))
            size = long(capacity) + 1;
        const bool inet = from[i].sin_family == AF_INET;
        received[i] = {size, inet ? ntohl(from[i].sin_addr.s_addr) : 0,
            std::uint16_t(inet ? ntohs(from[i].sin_port) : 0)};
    }
    return n;
#else
    int n = 0;
    for (; n < count; ++n) {
        Received &r = received[n];
        // The read that ends the loop has already put -1 into received[n].size, so entries from
        // the returned count on hold no datagram.
        r.size = receive(bytes + std::size_t(n) * capacity, capacity, &r.fromAddress, &r.fromPort);
        if (r.size < 0)
            break;
    }
    return n;
#endif
}

// Failures are not reported: a datagram that the system does not accept is dropped, and only an
// interrupting signal leads to another try.
void UdpSocket::send(const void *data, std::size_t size, std::uint32_t address, std::uint16_t port)
{
    if (!isOpen())
        return;
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
#ifdef _WIN32
    sendto(m_handle, static_cast<const char *>(data), int(size), 0,
        reinterpret_cast<const sockaddr *>(&to), sizeof to);
#else
    ssize_t sent;
    do {
        sent = sendto(m_handle, data, size, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
#endif
}

// Returns DatagramWaiting and WokenUp combined as bits, 0 after the timeout and -1 on failure. A
// negative timeout sets no limit. A handle that is not open is left out, so without a working
// WakeUp the socket is still watched and the timeout alone bounds the sleep. The byte written by
// signal() is not read here, so the next call reports WokenUp again.
int UdpSocket::wait(const WakeUp &wakeUp, int timeoutMs) const
{
#ifdef _WIN32
    WSAPOLLFD fds[2] = {};
#else
    pollfd fds[2] = {};
#endif
    const Handle handles[2] = {m_handle, wakeUp.m_read};
    const int results[2] = {DatagramWaiting, WokenUp};
    int count = 0;
    int which[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (handles[i] == InvalidHandle)
            continue;
        fds[count].fd = handles[i];
        fds[count].events = POLLIN;
        // Skipping a handle shifts the positions, so which[] records the meaning of each entry.
        // With only the wake-up open, it sits in fds[0] and which[0] is WokenUp.
        which[count++] = results[i];
    }
#ifdef _WIN32
    // WSAPoll takes no empty set.
    if (count == 0) {
        Sleep(timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
        return 0;
    }
    const int ready = WSAPoll(fds, ULONG(count), timeoutMs);
    if (ready == SOCKET_ERROR)
        return -1;
#else
    const int ready = ::poll(fds, nfds_t(count), timeoutMs);
    // An interrupted poll looks like a timeout to the caller, so the wait can end before timeoutMs
    // has passed.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
#endif
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // An error or hang-up counts as ready too: the read that follows clears it.
        if (fds[i].revents != 0)
            result |= which[i];
    }
    return result;
}

WakeUp::~WakeUp()
{
    close();
}

// Windows can poll sockets but not pipes, so a UDP socket connected to itself serves as both ends
// there; elsewhere it is a pipe. Opening again discards a pending signal, as the new handles start
// empty.
bool WakeUp::open()
{
    close();
#ifdef _WIN32
    const SOCKET handle = openSocket();
    if (handle == INVALID_SOCKET)
        return false;
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof local;
    u_long nonBlocking = 1;
    // The order matters. The port is still 0, so bind() takes a free one, getsockname() writes it
    // into local, and connect() then aims the socket at itself. Being connected, it also takes no
    // datagrams from other senders.
    if (::bind(handle, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0
        || getsockname(handle, reinterpret_cast<sockaddr *>(&local), &length) != 0
        || ::connect(handle, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0
        || ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) {
        closeSocket(handle);
        return false;
    }
    m_read = m_write = handle;
#else
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    for (int fd : fds) {
        // Non-blocking, so that signal() returns at once when the pipe is full.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_read = fds[0];
    m_write = fds[1];
#endif
    return true;
}

void WakeUp::close()
{
    // Both ends are set and cleared together, so testing one is enough.
    if (m_read == UdpSocket::InvalidHandle)
        return;
#ifdef _WIN32
    // One socket for both ends.
    closeSocket(m_read);
#else
    ::close(m_read);
    ::close(m_write);
#endif
    m_read = m_write = UdpSocket::InvalidHandle;
}

bool WakeUp::isOpen() const
{
    return m_read != UdpSocket::InvalidHandle;
}

// One pending byte is enough, as wait() looks at readiness and not at the content. Further signals
// before a read change nothing.
void WakeUp::signal()
{
    if (!isOpen())
        return;
    const char byte = 0;
#ifdef _WIN32
    ::send(m_write, &byte, 1, 0);
#else
    // A full pipe is signalled already.
    while (::write(m_write, &byte, 1) < 0 && errno == EINTR) { }
#endif
}

// Accepts just four decimal parts from 0 to 255 with single dots between them. Spaces, a missing
// part or trailing text give nullopt, as does a null pointer.
std::optional<std::uint32_t> UdpSocket::parseAddress(const char *text)
{
    if (!text)
        return std::nullopt;
    std::uint32_t address = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        // Runs only ahead of the second to fourth part. At the end of the text the zero byte is no
        // dot, so the function returns before p could be read beyond it.
        if (part > 0 && *p++ != '.')
            return std::nullopt;
        if (*p < '0' || *p > '9')
            return std::nullopt;
        unsigned value = 0;
        int digits = 0;
        const char *first = p;
        while (*p >= '0' && *p <= '9') {
            // The limit also keeps value at 999 or below, so the sum cannot overflow however long
            // the text is.
            if (++digits > 3)
                return std::nullopt;
            value = value * 10 + unsigned(*p++ - '0');
        }
        // Some parsers read a leading zero as octal, which would make "010" 8 instead of 10, so
        // such a part is refused. A single "0" passes.
        if (value > 255 || (digits > 1 && *first == '0'))
            return std::nullopt;
        address = address << 8 | value;
    }
    if (*p != '\0')
        return std::nullopt;
    return address;
}
