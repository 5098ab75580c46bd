// Message A through the board library on loopback: a sender thread in the
// board's place encodes and sends; the main thread services the library like the
// tool (update, then one take per announcement) and counts what arrives.
//
// Prints the throughput with the library serviced without pause, then a ladder
// of paced rates with the library serviced every 10 ms as the tool does, and
// the highest rate without a drop. Exits 1 if 20,000 messages/s lose anything.

#include "boardlink.h"
#include "boardvalues.h"
#include "protocol.h"
#include "qx31com.h"
#include "udpsocket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double RequiredRate = 20000;
constexpr auto ServiceInterval = std::chrono::milliseconds(10);

// Announcements still to be taken, by motor: countAnnouncement() adds to them and service() works
// them off.
std::array<int, Board::motorCount> announced = {};

void countAnnouncement(int kind, int index)
{
    // The index is checked before use, so an announcement of another kind or for a motor out of
    // range never touches the array.
    if (kind == Board::MessageA && index >= 0 && index < Board::motorCount)
        ++announced[index];
}

// The board's side: message A for the four motors in turn, rate 0 as fast as
// the socket takes them.
class Sender
{
public:
    explicit Sender(std::uint16_t libraryPort)
        : m_libraryPort(libraryPort)
    {
        // Port 0 leaves the choice to the system; port() reads the result back for measure() to
        // give to the library.
        m_socket.bind(0, 1 << 20);
    }

    std::uint16_t port() const { return m_socket.localPort(); }

    // Paces by elapsed time, not by a fixed batch per wake, so a late wake is made up for. At
    // 20000 a second, a pass 0.5 ms after the last finds 10 messages due; one 2 ms after it finds
    // 40. The count returned is that of send calls, whatever they report.
    std::uint64_t run(double rate, std::chrono::duration<double> duration)
    {
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(duration);
        std::uint64_t sent = 0;
        std::uint8_t buffer[qx31proto::MaxDatagramSize];
        qx31proto::MessageA message;
        for (Clock::time_point now = start; now < end; now = Clock::now()) {
            const double elapsed = std::chrono::duration<double>(now - start).count();
            // Rate 0 makes another 64 due on each pass, so the clock is read once per 64 messages
            // and the end is noticed between batches.
            const std::uint64_t due = rate > 0 ? std::uint64_t(elapsed * rate) : sent + 64;
            for (; sent < due; ++sent) {
                message.motor = std::uint8_t(sent % Board::motorCount);
                message.sample.time = std::uint32_t(elapsed * 1000);
                message.sample.speedSetPoint = 600.0f;
                message.sample.actualSpeed = float(sent % 1000);
                message.sample.current = 0.25f;
                // Runs from -1000 to 999, so negative values are encoded as well.
                message.sample.controlValue = int(sent % 2000) - 1000;
                message.sample.position = int(sent);
                // The numbering goes on from one run to the next, as main() uses a single Sender;
                // a datagram that never arrives leaves a gap in it.
                const std::size_t size = qx31proto::encode(
                    qx31proto::BoardMessage(message), m_sequence++, buffer, sizeof buffer);
                m_socket.send(buffer, size, 0x7f000001, m_libraryPort);
            }
            if (rate > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return sent;
    }

private:
    UdpSocket m_socket;
    std::uint16_t m_libraryPort;
    std::uint32_t m_sequence = 0;
};

// The tool's side: one update, then one take per announcement.
std::uint64_t service()
{
    qx31com_update();
    std::uint64_t taken = 0;
    unsigned time;
    float setPoint, speed, current;
    int control, position;
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        // An announcement is used up whatever its take returns, so the loop ends even if a queue
        // is empty; a take that returns 0 adds nothing to the sum.
        for (; announced[motor] > 0; --announced[motor]) {
            taken += std::uint64_t(takeFirst_MessageAScaled(
                motor, &time, &setPoint, &speed, &current, &control, &position));
        }
    }
    return taken;
}

struct Result
{
    std::uint64_t sent = 0;
    std::uint64_t taken = 0;
    double seconds = 0;
    qx31com_Counters counters {};
};

// Sends for the given time while servicing every interval (0: without pause),
// then drains what is still on its way.
Result measure(Sender &sender, std::uint16_t libraryPort, double rate, double seconds,
    Clock::duration interval)
{
    // Each run binds the same port anew, so the binding of the run before has to go first.
    qx31com_close();
    if (!qx31com_bind(libraryPort)) {
        std::fprintf(stderr, "bench_qx31com: cannot bind port %u\n", unsigned(libraryPort));
        std::exit(2);
    }
    qx31com_setAddress("127.0.0.1", sender.port());
    // Leftovers of an earlier run would cause takes that no message of this run stands behind.
    announced = {};

    Result result;
    std::atomic<bool> done {false};
    const Clock::time_point start = Clock::now();
    std::thread board([&] {
        result.sent = sender.run(rate, std::chrono::duration<double>(seconds));
        done = true;
    });
    // Wake times are counted from the start, not from the end of the last pass, so a slow pass
    // does not shift the later ones; if one is overdue, sleep_until() returns at once.
    Clock::time_point next = start;
    while (!done) {
        result.taken += service();
        if (interval.count() > 0) {
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }
    // The sender thread writes result.sent, which may be read only after this join.
    board.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Twenty passes 10 ms apart give late messages about 200 ms to come in. The time was taken
    // before, so the wait does not lower the rate, while messages taken here still count.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(ServiceInterval);
        result.taken += service();
    }
    qx31com_getCounters(&result.counters);
    return result;
}

// Picked once in main() and used for all runs, since the Sender is given the library's port when
// it is made.
std::uint16_t freePort()
{
    UdpSocket probe;
    probe.bind(0, 0);
    return probe.localPort();
}

} // namespace

int main()
{
    qx31com_setMessageReceivedCallback(countAnnouncement);
    const std::uint16_t libraryPort = freePort();
    Sender sender(libraryPort);

    std::printf("bench_qx31com: message A over loopback through send, receive, decode, queue "
                "and take\n");
    std::printf("  bounds: %d announcements per update, queue %zu per motor, receive buffer "
                "asked %d bytes\n",
        BoardLink::MaxAnnouncementsPerUpdate, BoardLink::MessageACapacity,
        BoardLink::ReceiveBufferSize);

    {
        // The system may grant another size than the one asked for, so it is read back from a
        // socket opened just for this.
        UdpSocket probe;
        probe.bind(0, BoardLink::ReceiveBufferSize);
        std::printf(
            "  receive buffer granted by this system: %d bytes\n", probe.receiveBufferSize());
    }

    // Both sides run flat out here, so losses are to be expected; they are printed but do not
    // affect the exit status.
    const Result flat = measure(sender, libraryPort, 0, 3.0, Clock::duration::zero());
    std::printf("throughput, serviced without pause: %.0f message A/s taken (%.0f/s sent, "
                "%llu lost in the kernel)\n",
        double(flat.taken) / flat.seconds, double(flat.sent) / flat.seconds,
        static_cast<unsigned long long>(flat.counters.lost));

    std::printf("paced, serviced every 10 ms:\n");
    double highest = 0;
    bool requiredHeld = false;
    // The required rate comes first and the first loss ends the climb. If 60000 loses a message,
    // the highest rate is 40000 and the requirement is held; if 20000 does, the highest stays 0
    // and the program exits 1.
    for (double rate : {RequiredRate, 40000.0, 60000.0, 80000.0, 100000.0, 120000.0, 160000.0}) {
        const double seconds = rate == RequiredRate ? 5.0 : 2.0;
        const Result r = measure(sender, libraryPort, rate, seconds, ServiceInterval);
        // Counts whatever was sent and not taken, wherever it went; the library's own counters are
        // printed beside it but do not decide the outcome.
        const std::uint64_t missing = r.sent - r.taken;
        std::printf("  %7.0f/s for %.0f s: sent %llu, taken %llu, lost %llu, dropped %llu%s\n",
            rate, seconds, static_cast<unsigned long long>(r.sent),
            static_cast<unsigned long long>(r.taken),
            static_cast<unsigned long long>(r.counters.lost),
            static_cast<unsigned long long>(r.counters.dropped), missing == 0 ? "" : "  <- drop");
        if (missing != 0)
            break;
        highest = rate;
        if (rate == RequiredRate)
            requiredHeld = true;
    }
    std::printf("highest rate without a drop: %.0f message A/s\n", highest);
    std::printf("no drop at %.0f message A/s: %s\n", RequiredRate, requiredHeld ? "yes" : "NO");
    qx31com_close();
    return requiredHeld ? 0 : 1;
}
