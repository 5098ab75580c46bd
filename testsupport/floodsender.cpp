// qx31flood: the simulated board at its worst, for the flood test and benchmark.
// It listens on 127.0.0.1:8809 like the simulator and answers the tool's
// commands with the simulator's board, then floods the tool as fast as it can:
// half valid message A, half malformed datagrams from the board's port, and
// valid message A from a foreign port besides. A calm phase of ordinary
// streaming follows, so that the tool can show it still has live data. Then it
// prints what it sent and exits.
//
//   qx31flood [--seconds S] [--datagrams N] [--calm C] [--stream RATE]
//
// The flood lasts S seconds, or with --datagrams until N datagrams were sent,
// however long that takes: a test's flood that no machine's speed can cut short.
// With --stream the board sends only valid message A instead, RATE a second in
// all, motors 0 to 3 in turn, for S seconds: a steady stream, not a flood.
//
// Output lines: "ready", "flood", "calm T" (T: the time of the first calm
// sample, ms), and at the end
// "sent valid V malformed M foreign F" (datagrams the kernel took from it).
// Valid datagrams are numbered in one sequence, so that the receiver's count of
// sequence gaps equals the valid datagrams lost on the way.

#include "boardvalues.h"
#include "protocol.h"
#include "simulatedboard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qx31proto;
using Clock = std::chrono::steady_clock;

namespace {

struct Totals
{
    unsigned long long valid = 0;
    unsigned long long malformed = 0;
    unsigned long long foreign = 0;
};

int openSocket(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Flooder
{
public:
    Flooder(int boardSocket, int foreignSocket)
        : m_board(QByteArrayLiteral("QX31 flood"))
        , m_boardSocket(boardSocket)
        , m_foreignSocket(foreignSocket)
        , m_start(Clock::now())
    {
    }

    // Answers the commands waiting; with wait, waits up to the socket's
    // receive time-out for the first one.
    void serveCommands(bool wait)
    {
        for (;;) {
            std::uint8_t buffer[MaxDatagramSize + 1];
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t size = ::recvfrom(m_boardSocket, buffer, sizeof buffer,
                wait ? 0 : MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (size < 0)
                return;
            wait = false;
            const QList<QByteArray> replies
                = m_board.handleDatagram(reinterpret_cast<const char *>(buffer), size);
            if (decodeCommand(buffer, std::size_t(size)))
                m_peer = from;
            // Renumbered, so that replies and samples form one sequence.
            for (const QByteArray &reply : replies) {
                const auto decoded
                    = decodeBoardMessage(reply.constData(), std::size_t(reply.size()));
                std::uint8_t out[MaxDatagramSize];
                const std::size_t outSize = encode(decoded->message, m_sequence, out, sizeof out);
                if (send(m_boardSocket, out, outSize)) {
                    ++m_totals.valid;
                    ++m_sequence;
                }
            }
        }
    }

    bool hasPeer() const { return m_peer.sin_port != 0; }

    void sendValid(int motor)
    {
        std::uint8_t buffer[MaxDatagramSize];
        const std::size_t size = messageA(motor, m_sequence, buffer);
        if (send(m_boardSocket, buffer, size)) {
            ++m_totals.valid;
            ++m_sequence;
        }
    }

    // A different fault each time: every way the receiver must reject.
    void sendMalformed()
    {
        std::uint8_t buffer[MaxDatagramSize + 8];
        std::size_t size = messageA(int(m_malformed % Board::motorCount), m_sequence, buffer);
        switch (m_malformed++ % 6) {
        case 0:
            buffer[2] = Version + 1;
            break;
        case 1:
            --size; // cut short
            break;
        case 2:
            buffer[8] = 7; // motor beyond 3
            break;
        case 3:
            buffer[size++] = 0; // one byte too many
            break;
        case 4:
            buffer[0] = 'q';
            break;
        default:
            buffer[3] = 0x84; // a type nobody sends
            break;
        }
        if (send(m_boardSocket, buffer, size))
            ++m_totals.malformed;
    }

    void sendForeign()
    {
        std::uint8_t buffer[MaxDatagramSize];
        const std::size_t size = messageA(0, 0, buffer);
        if (send(m_foreignSocket, buffer, size))
            ++m_totals.foreign;
    }

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }
    const Totals &totals() const { return m_totals; }

private:
    std::size_t messageA(int motor, std::uint32_t sequence, std::uint8_t *out)
    {
        const double t = elapsed();
        MessageA m;
        m.motor = std::uint8_t(motor);
        Board::MotorSample &s = m.sample;
        s.time = std::uint32_t(t * 1000.0);
        s.speedSetPoint = float(600.0 * ((s.time / 3000) % 2 == 0 ? 1.0 : -1.0));
        s.actualSpeed = s.speedSetPoint * 0.98f;
        s.current = 1.5f;
        s.controlValue = 300;
        s.position = std::int32_t(s.time * 7);
        return encode(BoardMessage {m}, sequence, out, MaxDatagramSize);
    }

    bool send(int fd, const void *data, std::size_t size)
    {
        return ::sendto(
                   fd, data, size, 0, reinterpret_cast<const sockaddr *>(&m_peer), sizeof m_peer)
            == ssize_t(size);
    }

    SimulatedBoard m_board;
    int m_boardSocket;
    int m_foreignSocket;
    Clock::time_point m_start;
    sockaddr_in m_peer {};
    std::uint32_t m_sequence = 0;
    unsigned m_malformed = 0;
    Totals m_totals;
};

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    double floodSeconds = 30;
    unsigned long long floodDatagrams = 0;
    double calmSeconds = 1;
    double streamRate = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            floodSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--datagrams") == 0)
            floodDatagrams = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--calm") == 0)
            calmSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--stream") == 0)
            streamRate = std::atof(argv[i + 1]);
    }

    const int boardSocket = openSocket(Board::boardPort);
    const int foreignSocket = openSocket(0);
    if (boardSocket < 0 || foreignSocket < 0) {
        std::fprintf(stderr, "qx31flood: cannot bind 127.0.0.1:%d\n", Board::boardPort);
        return 2;
    }
    const timeval timeout {1, 0};
    setsockopt(boardSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Flooder flooder(boardSocket, foreignSocket);
    say("ready");
    // The tool's firmware-version request makes it the peer.
    while (!flooder.hasPeer()) {
        if (flooder.elapsed() > 30) {
            std::fprintf(stderr, "qx31flood: no command from the tool\n");
            return 2;
        }
        flooder.serveCommands(true);
    }

    say("flood");
    const double floodEnd = flooder.elapsed() + floodSeconds;
    auto flooding = [&] {
        if (floodDatagrams == 0)
            return flooder.elapsed() < floodEnd;
        const Totals &t = flooder.totals();
        return t.valid + t.malformed + t.foreign < floodDatagrams;
    };
    if (streamRate > 0) {
        // Sent as they fall due, checked every 0.2 ms: 4 per check at 20 kHz.
        const double start = flooder.elapsed();
        unsigned long long due = 0;
        for (int motor = 0; flooder.elapsed() < floodEnd;) {
            for (; double(due) < (flooder.elapsed() - start) * streamRate; ++due) {
                flooder.sendValid(motor);
                motor = (motor + 1) % Board::motorCount;
            }
            flooder.serveCommands(false);
            usleep(200);
        }
    }
    for (int motor = 0; streamRate <= 0 && flooding();) {
        for (int i = 0; i < 64; ++i) {
            flooder.sendValid(motor);
            motor = (motor + 1) % Board::motorCount;
            flooder.sendMalformed();
            if (i % 8 == 0)
                flooder.sendForeign();
        }
        flooder.serveCommands(false);
    }

    // Ordinary streaming: every motor at 1 kHz.
    // The first time a calm sample carries, in ms.
    std::printf("calm %u\n", unsigned(flooder.elapsed() * 1000.0) + 1);
    std::fflush(stdout);
    const double calmEnd = flooder.elapsed() + calmSeconds;
    for (double next = flooder.elapsed(); next < calmEnd; next += 0.001) {
        while (flooder.elapsed() < next)
            usleep(200);
        for (int motor = 0; motor < Board::motorCount; ++motor)
            flooder.sendValid(motor);
        flooder.serveCommands(false);
    }

    const Totals &totals = flooder.totals();
    std::printf("sent valid %llu malformed %llu foreign %llu\n", totals.valid, totals.malformed,
        totals.foreign);
    std::fflush(stdout);
    return 0;
}
