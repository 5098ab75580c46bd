// The board library through its C interface, over loopback, with a plain socket
// of this program playing the board. Plain C++ and the system's sockets, so that
// it runs where Qt does not: cross-built for Windows and run under Wine
// (scripts/test-windows). Prints one line per failed check and exits non-zero
// if any failed.

#include "boardlink.h"
#include "boardvalues.h"
#include "protocol.h"
#include "qx31com.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace qx31proto;

namespace {

#ifdef _WIN32
using Handle = SOCKET;
// Failure has to be tested against this constant: SOCKET is an unsigned type on Windows, so a test
// for a negative handle would never be true there.
const Handle NoSocket = INVALID_SOCKET;
#else
using Handle = int;
const Handle NoSocket = -1;
#endif

// Waits for events, never for a time: generous, so that a loaded machine only
// takes longer.
constexpr int EventTimeoutMs = 30000;
// How long a datagram that must not come is waited for.
constexpr int SilenceMs = 200;
constexpr std::uint32_t Loopback = 0x7f000001;

// Totals over all sections. failures alone decides the exit code, and passes goes into the closing
// line.
int failures = 0;
int passes = 0;
std::string section;

// Hands its condition back, so that a caller can skip steps that make no sense after a failure, as
// in "if (!check(...)) return". The flush keeps a failure's line visible even if a later step
// crashes or hangs.
bool check(bool ok, const std::string &what)
{
    if (ok) {
        ++passes;
    } else {
        ++failures;
        std::printf("FAIL [%s] %s\n", section.c_str(), what.c_str());
        std::fflush(stdout);
    }
    return ok;
}

// Both values must have the very same type, or T cannot be deduced. Hence the casts and suffixes
// at the calls, such as 0ull against an unsigned long long counter.
template <class T> bool checkEqual(const T &actual, const T &expected, const std::string &what)
{
    return check(actual == expected,
        what + ": got " + std::to_string(actual) + ", expected " + std::to_string(expected));
}

std::string hex(const std::vector<std::uint8_t> &bytes)
{
    std::string text;
    // Two digits, the space and the terminating zero.
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x ", b);
        text += byte;
    }
    return text;
}

// Winsock keeps its errors apart from errno. To be read right after the failing call, before
// another one replaces the value.
int lastError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

// The board's side: a plain UDP socket on 127.0.0.1.
class Socket
{
public:
    Socket() = default;
    ~Socket() { close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // Port 0 picks a free one; shared asks for SO_REUSEADDR, as a program that
    // wants to share the port would.
    bool bind(std::uint32_t address, std::uint16_t port, bool shared = false)
    {
        // Binding again replaces the socket held so far instead of leaking its handle.
        close();
        m_handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (m_handle == NoSocket)
            return false;
        // The option counts only if it is set before the bind.
        if (shared) {
            const int on = 1;
            setsockopt(
                m_handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on);
        }
        const sockaddr_in local = socketAddress(address, port);
        // After a failed bind the object holds no socket, the same state as before its first bind.
        if (::bind(m_handle, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            close();
            return false;
        }
        return true;
    }

    // May be called at any time and more than once: m_handle goes back to NoSocket, so the
    // destructor does nothing after an explicit close.
    void close()
    {
        if (m_handle == NoSocket)
            return;
#ifdef _WIN32
        closesocket(m_handle);
#else
        ::close(m_handle);
#endif
        m_handle = NoSocket;
    }

    // Asks the system, since after a bind to port 0 only the system knows which port was picked. 0
    // means that the question failed.
    std::uint16_t port() const
    {
        sockaddr_in local;
        socklen_t length = sizeof local;
        if (getsockname(m_handle, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            return 0;
        return ntohs(local.sin_port);
    }

    bool sendTo(const std::vector<std::uint8_t> &bytes, std::uint16_t port)
    {
        const sockaddr_in to = socketAddress(Loopback, port);
        const auto sent = ::sendto(m_handle, reinterpret_cast<const char *>(bytes.data()),
            int(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // An error gives -1, which equals no size, so it comes out as false too.
        return sent == long(bytes.size());
    }

    // One datagram, or none after timeoutMs; fromPort gets its source port.
    bool receive(std::vector<std::uint8_t> &bytes, std::uint16_t &fromPort, int timeoutMs)
    {
#ifdef _WIN32
        WSAPOLLFD fd = {};
        fd.fd = m_handle;
        fd.events = POLLRDNORM;
        // 0 is the time-out and a negative value an error; the caller gets false for both.
        if (WSAPoll(&fd, 1, timeoutMs) <= 0)
            return false;
#else
        pollfd fd = {m_handle, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0)
            return false;
#endif
        // One byte more than the largest datagram: a command that is too long then cannot be cut
        // down to a size that looks valid.
        bytes.assign(MaxDatagramSize + 1, 0);
        sockaddr_in from;
        socklen_t fromLength = sizeof from;
        const auto size = ::recvfrom(m_handle, reinterpret_cast<char *>(bytes.data()),
            int(bytes.size()), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (size < 0)
            return false;
        bytes.resize(std::size_t(size));
        fromPort = ntohs(from.sin_port);
        return true;
    }

private:
    static sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port)
    {
        sockaddr_in a;
        // Clears the structure's padding as well, which the assignments below leave alone.
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(port);
        return a;
    }

    Handle m_handle = NoSocket;
};

// A port nobody holds at the moment, never the tool's fixed ones.
std::uint16_t freePort()
{
    // The wildcard bind makes the system pick a port that is free on all interfaces. The probe
    // closes as it goes out of scope, so the port can be bound again once the caller has its
    // number. 0 says that no socket could be bound.
    for (;;) {
        Socket probe;
        if (!probe.bind(INADDR_ANY, 0))
            return 0;
        const std::uint16_t port = probe.port();
        if (port != Board::localPort && port != Board::boardPort)
            return port;
    }
}

// Encodes into a buffer of the largest size, then cuts it to the length that encode() returned.
// Takes a single message type as well as the Command and BoardMessage variants used in the tables.
template <class Message> std::vector<std::uint8_t> encoded(const Message &m, std::uint32_t sequence)
{
    std::vector<std::uint8_t> bytes(MaxDatagramSize);
    bytes.resize(encode(m, sequence, bytes.data(), bytes.size()));
    return bytes;
}

// Pairs of kind and motor index in the order of the calls. It needs no lock: recordAnnouncement()
// returns before touching it when called from the intake thread, and the other calls come from
// within qx31com_update() on the test's own thread.
std::vector<std::pair<int, int>> announcements;

void recordAnnouncement(int kind, int index)
{
    // From the intake thread, no message.
    if (kind == Board::MessagesWaiting)
        return;
    announcements.emplace_back(kind, index);
}

qx31com_Counters counters()
{
    qx31com_Counters c;
    qx31com_getCounters(&c);
    return c;
}

// Sum of the four ways a datagram can end, which waitForIntake() compares with the number sent.
// The lost counter stays out, as it tells of gaps in the numbering and not of datagrams that
// arrived.
unsigned long long handled()
{
    const qx31com_Counters c = counters();
    return c.received + c.dropped + c.rejected + c.foreign;
}

// The library bound on a free port and addressed to the board socket.
class Link
{
public:
    // The board socket comes first, because its port, picked by the system, is what the library is
    // then addressed to. m_sent starts at zero together with the counters of the new bind.
    bool open()
    {
        m_sent = 0;
        announcements.clear();
        if (!check(m_board.bind(Loopback, 0), "board socket bound on 127.0.0.1"))
            return false;
        m_port = freePort();
        if (!check(m_port != 0, "a free port found"))
            return false;
        if (!checkEqual(qx31com_bind(m_port), 1, "qx31com_bind(free port)"))
            return false;
        qx31com_setAddress("127.0.0.1", m_board.port());
        return true;
    }

    std::uint16_t port() const { return m_port; }
    // A bind starts the library's counters from zero.
    void boundAnew() { m_sent = 0; }
    Socket &board() { return m_board; }

    // From the board, or from another socket: both count as sent to the library.
    void send(const std::vector<std::uint8_t> &bytes) { sendFrom(m_board, bytes); }
    // Tests send to the library through here and not with Socket::sendTo(), or m_sent would fall
    // behind and waitForIntake() would return before the datagram was handled.
    void sendFrom(Socket &socket, const std::vector<std::uint8_t> &bytes)
    {
        if (!socket.sendTo(bytes, m_port))
            check(
                false, "datagram sent to the library, socket error " + std::to_string(lastError()));
        // Never more on the way than a small receive buffer holds, so that
        // nothing is dropped before the library sees it, however slow its intake.
        if (++m_sent % 200 == 0)
            waitForIntake();
    }

    // Until the intake thread has handled all that was sent, with nobody
    // calling qx31com_update().
    bool waitForIntake()
    {
        // A steady clock, so that a change of the system time neither cuts the wait short nor
        // draws it out.
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(EventTimeoutMs);
        // Polls the counters and does not call the library's update, so it proves that the intake
        // goes on by itself. A failure is reported here, and callers only have to stop.
        while (handled() < m_sent) {
            if (std::chrono::steady_clock::now() > deadline)
                return check(false,
                    "intake handled " + std::to_string(handled()) + " of " + std::to_string(m_sent)
                        + " datagrams");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Taken in, then announced, as the tool's service timer does.
    bool pump()
    {
        if (!waitForIntake())
            return false;
        std::size_t before;
        // Calls update again until a call adds no announcement, so it does not matter how many
        // messages one update hands out. With messages waiting this takes at least two calls, the
        // last of them announcing nothing.
        do {
            before = announcements.size();
            qx31com_update();
        } while (announcements.size() != before);
        return true;
    }

    // The next command at the board, from the library's port.
    bool receiveCommand(std::vector<std::uint8_t> &bytes, int timeoutMs = EventTimeoutMs)
    {
        // False on a time-out, which the tests for silence expect, and also on a wrong source
        // port, which is reported as a failure of its own.
        std::uint16_t fromPort = 0;
        if (!m_board.receive(bytes, fromPort, timeoutMs))
            return false;
        return checkEqual(int(fromPort), int(m_port), "command's source port");
    }

private:
    Socket m_board;
    std::uint16_t m_port = 0;
    unsigned long long m_sent = 0;
};

void commands(Link &link)
{
    // Each command is sent through the C interface and compared byte for byte with what the
    // protocol encoder makes of the same values.
    section = "commands";
    struct Row
    {
        const char *name;
        void (*send)();
        Command command;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Row.
    const Row rows[] = {
        {"firmware version request", [] { send_RFV(); }, RequestFirmwareVersion {}},
        {"COMCTRL 3", [] { send_SetCOMCTRL(3); }, SetComCtrl {3}},
        {"MCTRL 2 3", [] { send_SetMCTRL(2, 3); }, SetMotorCtrl {2, 3}},
        {"MMONITOR 3 on", [] { send_SetMMONITOR(3, 1); }, SetMotorMonitor {3, 1}},
        {"PID defaults", [] { send_SetPID(0, -0.01f, -0.001f, 0.0f); },
            SetPid {0, -0.01f, -0.001f, 0.0f}},
        {"PID 1.5 0.25", [] { send_SetPID(1, 1.5f, 0.25f, 0.0f); }, SetPid {1, 1.5f, 0.25f, 0.0f}},
        {"accel limits on", [] { send_SetAccelLimitsEnabled(true); }, SetAccelLimits {true}},
        {"accel limits off", [] { send_SetAccelLimitsEnabled(false); }, SetAccelLimits {false}},
    };
    for (const Row &row : rows) {
        // Sent twice to see the sequence number move: if the first datagram carries 7, the second
        // must be the same command with 8.
        row.send();
        row.send();
        std::vector<std::uint8_t> first, second;
        if (!check(link.receiveCommand(first) && link.receiveCommand(second),
                std::string(row.name) + ": both sent"))
            continue;
        // The starting number is not assumed but read from the first datagram. Encoding the
        // expected command with it then allows a comparison of the whole datagram, header
        // included.
        const auto decoded = decodeCommand(first.data(), first.size());
        if (!check(decoded.has_value(), std::string(row.name) + ": valid, " + hex(first)))
            continue;
        check(first == encoded(row.command, decoded->sequence),
            std::string(row.name) + ": " + hex(first));
        check(second == encoded(row.command, decoded->sequence + 1),
            std::string(row.name) + ", numbered one on: " + hex(second));
    }
    // The loop has read two datagrams for each row, so whatever still arrives was sent without
    // being asked for.
    std::vector<std::uint8_t> extra;
    check(!link.receiveCommand(extra, SilenceMs), "nothing more sent");

    // A name is never looked up: nothing goes out.
    qx31com_setAddress("localhost", link.board().port());
    send_RFV();
    check(!link.receiveCommand(extra, SilenceMs), "no command to an address given as a name");
    qx31com_setAddress("127.0.0.1", link.board().port());
    send_RFV();
    // A version request has no payload, so its datagram is the header alone.
    check(link.receiveCommand(extra) && extra.size() == HeaderSize,
        "commands again once the address is valid");
}

void boardMessages(Link &link)
{
    section = "board messages";
    // One message of each kind, with values that get damaged easily: a negative state, the largest
    // int, a time with all bits set and a negative zero.
    const BoardMessage messages[] = {
        ComCtrlState {-7},
        MotorCtrlState {3, 0x7fffffff},
        MotorMonitorState {1, 1},
        MessageA {2, {0xffffffffu, 300.5f, -0.0f, 1.125f, -1000, 0x7fffffff}},
        FirmwareVersion {"QX44 v2.17 (build 9)"},
    };
    std::uint32_t sequence = 0;
    for (const BoardMessage &message : messages) {
        const int kind = kindOf(message);
        const int index = indexOf(message);
        const std::string name = "kind " + std::to_string(kind);
        // Cleared for each message, so that the comparison below also catches a second
        // announcement or one for a wrong motor.
        announcements.clear();
        const unsigned long long receivedBefore = counters().received;
        link.send(encoded(message, sequence++));
        if (!link.pump())
            continue;
        checkEqual(counters().received, receivedBefore + 1, name + ": received");
        if (!check(announcements == std::vector<std::pair<int, int>> {{kind, index}},
                name + ": announced once, with its motor"))
            continue;

        // None of the states sent, so an output that was never written cannot pass for the right
        // one.
        int state = -99;
        switch (kind) {
        case Board::ComCtrlStateMessage:
            check(
                takeFirst_SetCOMCTRL(&state) == 1 && state == std::get<ComCtrlState>(message).state,
                name + ": taken");
            check(takeFirst_SetCOMCTRL(&state) == 0, name + ": taken once");
            break;
        case Board::MotorControlStateMessage:
            // The message is for motor 3. Asking motor 0 first shows that the queues are apart,
            // and must not use the message up.
            check(takeFirst_SetMCTRL(0, &state) == 0, name + ": not in another motor's queue");
            check(takeFirst_SetMCTRL(index, &state) == 1
                    && state == std::get<MotorCtrlState>(message).state,
                name + ": taken");
            check(takeFirst_SetMCTRL(index, &state) == 0, name + ": taken once");
            break;
        case Board::MotorMonitorStateMessage:
            check(takeFirst_SetMMONITOR(index, &state) == 1
                    && state == std::get<MotorMonitorState>(message).state,
                name + ": taken");
            check(takeFirst_SetMMONITOR(index, &state) == 0, name + ": taken once");
            break;
        case Board::MessageA: {
            const Board::MotorSample &sent = std::get<MessageA>(message).sample;
            unsigned time = 0;
            float setPoint = 0, speed = 0, current = 0;
            int control = 0, position = 0;
            check(takeFirst_MessageAScaled(
                      index, &time, &setPoint, &speed, &current, &control, &position)
                    == 1,
                name + ": taken");
            checkEqual(time, sent.time, name + ": time");
            // Compared by their bytes, since == takes -0.0 and 0.0 for equal and would miss a lost
            // sign.
            check(std::memcmp(&setPoint, &sent.speedSetPoint, 4) == 0, name + ": set-point");
            check(std::memcmp(&speed, &sent.actualSpeed, 4) == 0 && std::signbit(speed),
                name + ": speed, its sign of zero kept");
            check(std::memcmp(&current, &sent.current, 4) == 0, name + ": current");
            checkEqual(control, sent.controlValue, name + ": control value");
            checkEqual(position, sent.position, name + ": position");
            check(takeFirst_MessageAScaled(
                      index, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                    == 0,
                name + ": taken once");
            break;
        }
        case Board::FirmwareVersionMessage: {
            char buffer[Board::maxFirmwareTextLength + 1];
            // Filled with a non-zero byte, so that a missing terminator is not hidden by zeros
            // already in the buffer.
            std::memset(buffer, 0x55, sizeof buffer);
            check(takeFirst_FV(buffer, int(sizeof buffer)) == 1
                    && std::string(buffer) == std::get<FirmwareVersion>(message).text,
                name + ": taken");
            check(takeFirst_FV(buffer, int(sizeof buffer)) == 0, name + ": taken once");
            break;
        }
        default:
            check(false, name + ": unexpected kind");
        }
    }
    // The messages were numbered 0 to 4 without a break. The comparison is with zero itself, so
    // this section has to run before any that could add to the counter.
    checkEqual(counters().lost, 0ull, "no sequence gaps");

    // A datagram that is no message is rejected, not announced.
    announcements.clear();
    // A valid message short of its last byte, and below it one stretched to 2000 bytes. Both are
    // broken by their length alone.
    std::vector<std::uint8_t> cut = encoded(MessageA {1, {2, 3, 4, 5, 6, 7}}, sequence++);
    cut.pop_back();
    std::vector<std::uint8_t> oversized = encoded(MessageA {1, {2, 3, 4, 5, 6, 7}}, sequence++);
    oversized.resize(2000, 0xff);
    link.send(cut);
    link.send(oversized);
    if (link.pump()) {
        // An absolute count again: no earlier section sends the library a malformed datagram.
        checkEqual(counters().rejected, 2ull, "short and oversized datagrams rejected");
        check(announcements.empty(), "nothing announced for them");
    }
}

void queueBounds(Link &link)
{
    section = "queue bounds";
    // More samples for one motor than its queue holds, and more states than
    // theirs, with nothing taken in between.
    const int samples = int(BoardLink::MessageACapacity) + 100;
    // The excess differs for the two kinds, 100 samples and 10 states, and the check on dropped
    // expects their sum.
    const int states = int(BoardLink::StateCapacity) + 10;
    announcements.clear();
    const qx31com_Counters before = counters();
    // The numbering starts again from 0, as after a restart of the board. The later check on lost
    // therefore also shows that such a restart is not taken for a gap.
    std::uint32_t sequence = 0;
    // The time carries the position in the row, as the state does in the next loop, so the order
    // can be checked when they are taken.
    for (int i = 0; i < samples; ++i)
        link.send(encoded(MessageA {2, {std::uint32_t(i), 0, 0, 0, 0, 0}}, sequence++));
    for (int i = 0; i < states; ++i)
        link.send(encoded(ComCtrlState {i}, sequence++));
    if (!link.pump())
        return;

    // Announcing a message does not take it from its queue, so the queues stay full during the
    // pump and the counts are exact.
    const qx31com_Counters c = counters();
    checkEqual(c.received - before.received,
        static_cast<unsigned long long>(BoardLink::MessageACapacity + BoardLink::StateCapacity),
        "received up to the bounds");
    checkEqual(c.dropped - before.dropped, 100ull + 10ull, "dropped beyond them");
    checkEqual(c.lost, before.lost, "nothing lost on the way");
    checkEqual(
        announcements.size(), std::size_t(c.received - before.received), "one announcement each");

    // Every announcement finds its message, oldest first.
    std::uint32_t nextTime = 0;
    int nextState = 0;
    bool inOrder = true;
    for (const auto &[kind, index] : announcements) {
        // Reset for each announcement, so a failed take cannot pass with the value of the one
        // before.
        unsigned time = 0;
        int state = -1;
        // inOrder stands last in the condition, so the take is still made after an earlier failure
        // and the queues are emptied either way. Once false, it stays false.
        if (kind == Board::MessageA)
            inOrder = takeFirst_MessageAScaled(
                          index, &time, nullptr, nullptr, nullptr, nullptr, nullptr)
                    == 1
                && time == nextTime++ && inOrder;
        else
            inOrder = kind == Board::ComCtrlStateMessage && takeFirst_SetCOMCTRL(&state) == 1
                && state == nextState++ && inOrder;
    }
    check(inOrder, "every announcement found its message, oldest first");
    check(takeFirst_MessageAScaled(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0,
        "queue empty once taken");

    // Room again.
    announcements.clear();
    // The pair expected below is the kind, then the motor.
    link.send(encoded(MessageA {2, {7, 0, 0, 0, 0, 0}}, sequence++));
    if (link.pump())
        check(announcements == std::vector<std::pair<int, int>> {{3, 2}}, "room again once taken");
    // Leaves the queue empty for the sections that follow.
    takeFirst_MessageAScaled(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void foreignSender(Link &link)
{
    section = "foreign sender";
    announcements.clear();
    const qx31com_Counters before = counters();
    Socket stranger;
    if (!check(stranger.bind(Loopback, 0), "stranger bound"))
        return;
    // Same address as the board but another port, so the library has to compare the port too in
    // order to tell them apart.
    link.sendFrom(stranger, encoded(ComCtrlState {1}, 0));
    if (!link.pump())
        return;
    const qx31com_Counters after = counters();
    checkEqual(after.foreign, before.foreign + 1, "counted as foreign");
    checkEqual(after.received, before.received, "not received");
    check(announcements.empty(), "not announced");
    int state = -1;
    // The output must also be left as it was when there is nothing to take.
    check(takeFirst_SetCOMCTRL(&state) == 0 && state == -1, "nothing to take");
}

void exclusiveBind(Link &link)
{
    section = "exclusive bind";
    // Ours, nobody else's, whatever sharing they ask for.
    Socket intruder;
    check(
        !intruder.bind(INADDR_ANY, link.port(), true), "no SO_REUSEADDR socket on all interfaces");
    check(!intruder.bind(Loopback, link.port(), true), "no SO_REUSEADDR socket on 127.0.0.1");
    check(!intruder.bind(Loopback, link.port()), "no plain socket on 127.0.0.1");

    // Held by another socket: the library does not take it.
    qx31com_close();
    Socket holder;
    // Does two jobs: the bind succeeds only if the close gave the port back, and it then makes the
    // port a held one for the next check.
    if (check(holder.bind(INADDR_ANY, link.port(), true), "port released by the close")) {
        checkEqual(qx31com_bind(link.port()), 0, "qx31com_bind on a held port");
        holder.close();
    }
    // Both lie just outside the range of a port. Cut to 16 bits they would become 65535 and 0, and
    // a bind to 0 would succeed on some free port instead of failing.
    checkEqual(qx31com_bind(-1), 0, "qx31com_bind(-1)");
    checkEqual(qx31com_bind(65536), 0, "qx31com_bind(65536)");
    checkEqual(qx31com_bind(link.port()), 1, "qx31com_bind once the port is free");
    // Without this, m_sent would still include the datagrams from before the bind, and the next
    // wait would run into its time-out.
    link.boundAnew();
    qx31com_setAddress("127.0.0.1", link.board().port());
    send_RFV();
    std::vector<std::uint8_t> bytes;
    check(link.receiveCommand(bytes) && bytes.size() == HeaderSize, "bound anew, it sends");
}

void unreachableBoard(Link &link)
{
    section = "unreachable board";
    // Nobody holds this port: the answer is an ICMP "port unreachable", which
    // Windows would otherwise report at the library's next receive.
    const std::uint16_t closedPort = freePort();
    qx31com_setAddress("127.0.0.1", closedPort);
    // Two commands, so that the second is sent when the refusal of the first may already be
    // waiting at the socket.
    send_RFV();
    send_SetCOMCTRL(1);
    // Gives the ICMP answers time to arrive before the board sends its message.
    std::this_thread::sleep_for(std::chrono::milliseconds(SilenceMs));

    // Has to come before the board sends: while the library is addressed to another port, the
    // board's own message would count as foreign.
    qx31com_setAddress("127.0.0.1", link.board().port());
    announcements.clear();
    const qx31com_Counters before = counters();
    link.send(encoded(MotorMonitorState {0, 1}, 0));
    if (!link.pump())
        return;
    checkEqual(counters().received, before.received + 1, "the board's next message received");
    check(announcements == std::vector<std::pair<int, int>> {{2, 0}}, "and announced");
    int state = -1;
    check(takeFirst_SetMMONITOR(0, &state) == 1 && state == 1, "and taken");
}

void closeTwice(Link &link)
{
    section = "close twice";
    // Taken in but not yet announced: the close discards it.
    announcements.clear();
    // Taken before the send, as the intake thread may count the datagram at once.
    const qx31com_Counters before = counters();
    link.send(encoded(ComCtrlState {5}, 100));
    // Not pump(), which would announce the message. It has to be still in its queue, unannounced,
    // when the close comes.
    link.waitForIntake();
    checkEqual(counters().received, before.received + 1, "taken in before the close");
    qx31com_close();
    // The second close finds nothing open and must do no harm, and the update after it must find
    // nothing to announce.
    qx31com_close();
    qx31com_update();
    check(announcements.empty(), "no announcement after the close");
    int state = -1;
    check(takeFirst_SetCOMCTRL(&state) == 0, "queues emptied by the close");

    // Each of the command functions once, to see that none of them needs an open socket to be
    // called.
    send_RFV();
    send_SetCOMCTRL(1);
    send_SetMCTRL(0, 1);
    send_SetMMONITOR(0, 0);
    send_SetPID(0, 1, 1, 0);
    send_SetAccelLimitsEnabled(true);
    std::vector<std::uint8_t> bytes;
    check(!link.receiveCommand(bytes, SilenceMs), "no command while closed");

    // Bound without SO_REUSEADDR, so that a socket the library still held would make it fail.
    Socket holder;
    check(holder.bind(INADDR_ANY, link.port()), "port free after closing twice");
}

} // namespace

int main()
{
#ifdef _WIN32
    // Before anything else starts Winsock: the library starts it for each of
    // its sockets and must give it back when it closes them.
    section = "Winsock";
    // Port 0 lets the system choose, so this works whatever ports are in use.
    if (checkEqual(qx31com_bind(0), 1, "qx31com_bind(0)")) {
        qx31com_close();
        // With Winsock given back, creating a socket must fail for want of a startup. A reference
        // left behind by the library would let it succeed.
        const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        check(probe == INVALID_SOCKET && WSAGetLastError() == WSANOTINITIALISED,
            "Winsock given back by the close");
        if (probe != INVALID_SOCKET)
            closesocket(probe);
    }

    // For the board's sockets.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::printf("FAIL WSAStartup: %d\n", lastError());
        return 1;
    }
#endif
    // Set before the library is bound, so that no message can arrive without a callback to
    // announce it.
    qx31com_setMessageReceivedCallback(recordAnnouncement);

    Link link;
    section = "bind";
    if (link.open()) {
        // The order matters. boardMessages() compares counters with fixed values and so needs them
        // fresh, exclusiveBind() starts them anew, and closeTwice() comes last because it leaves
        // the library closed.
        commands(link);
        boardMessages(link);
        queueBounds(link);
        foreignSender(link);
        unreachableBoard(link);
        exclusiveBind(link);
        closeTwice(link);
    } else {
        std::printf("cannot set up the link (socket error %d)\n", lastError());
    }

#ifdef _WIN32
    WSACleanup();
#endif
    std::printf("qx31com_loopback: %d passed, %d failed\n", passes, failures);
    return failures == 0 ? 0 : 1;
}
