// Message A through the real UDP path: a board thread of this program, bound
// to 127.0.0.1:8809, answers the tool's firmware request and then sends
// numbered message A datagrams for the four motors to 127.0.0.1:8899, where
// the real board library takes them in on its thread and announces them; the
// real main window dispatches them to the motor windows, which store four
// scope samples each and redraw on their 10 ms timers, as in the running tool.
//
// The figure is messages delivered per second of CPU time of this process
// without the board thread's own (that thread's CPU clock), so the machine's
// load does not change it. Runs alternate between the four windows shown and
// all of them hidden (messages taken and dropped). The board sends at a steady
// rate below what the library's 10 ms service hands out, so no queue fills.
//
// Its board's clock steps 1 ms per message and motor, so that each scope
// holds one screen of 1,000 samples whatever the rate. With --real-clock the
// board stamps message A as a board does, with its millisecond clock, so that
// at R messages a second each scope holds R / 4 samples a screen; it then
// runs 4, 20 and 50 kHz in turns (or the --rate given alone, to profile it),
// the windows shown, and prints each rate's
// share of a core (process CPU without the board thread's over the run's wall
// time) against its target: "cpu percent of one core, real clock, 20 kHz: X".
//
// It binds the tool's fixed UDP ports 8899 and 8809: run it through
// scripts/netns, or by hand never beside the tests or a running tool.
//
// Usage: bench_dispatch [--runs N] [--seconds S] [--rate R] [--real-clock]
//   defaults: 10 runs each way of 1 s of messages at 50,000 message A per second;
//   with --real-clock 5 runs of 2 s at each rate
//
// Exits 0 whatever the figures, 1 on a fault (a message not delivered or not
// accounted for), 2 when it cannot run.

#include "actions.h"
#include "boardvalues.h"
#include "kernelsocket.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "messagereceivedevent.h"
#include "protocol.h"
#include "qx31com.h"
#include "spread.h"
#include "waitfor.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

double seconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The board: answers the firmware request and, when asked, sends a run of
// message A at a steady rate, numbering every datagram it sends.
class BoardThread
{
public:
    ~BoardThread()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        if (handle >= 0)
            ::close(handle);
    }

    bool bind()
    {
        handle = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = loopback(Board::boardPort);
        return handle >= 0
            && ::bind(handle, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    // `realClock`: message A stamped with the board's millisecond clock.
    void start(double rate, bool realClock)
    {
        sendRate = rate;
        stampReal = realClock;
        thread = std::thread([this] { serve(); });
        pthread_getcpuclockid(thread.native_handle(), &cpuClock);
    }
    // For the runs from the next on.
    void setRate(double rate) { sendRate = rate; }

    // Sends `count` message A; sent() counts them once they are out.
    void run(quint64 count) { requested += count; }
    quint64 sent() const { return sentA; }
    bool answered() const { return firmwareAnswered; }
    double cpuSeconds() const { return seconds(cpuClock); }

private:
    void send(const qx31proto::BoardMessage &message)
    {
        std::uint8_t datagram[qx31proto::MaxDatagramSize];
        const std::size_t size = qx31proto::encode(message, sequence++, datagram, sizeof datagram);
        const sockaddr_in tool = loopback(Board::localPort);
        ::sendto(handle, datagram, size, 0, reinterpret_cast<const sockaddr *>(&tool), sizeof tool);
    }

    void answerCommands()
    {
        std::uint8_t datagram[qx31proto::MaxDatagramSize];
        const ssize_t size = ::recv(handle, datagram, sizeof datagram, MSG_DONTWAIT);
        if (size <= 0)
            return;
        const auto command = qx31proto::decodeCommand(datagram, std::size_t(size));
        if (command
            && std::holds_alternative<qx31proto::RequestFirmwareVersion>(command->command)) {
            send(qx31proto::FirmwareVersion {"QX31 3.2.1 (benchmark board)"});
            firmwareAnswered = true;
        }
    }

    void serve()
    {
        std::uint32_t time = 0;
        timespec next {};
        timespec started {};
        clock_gettime(CLOCK_MONOTONIC, &started);
        while (!quit) {
            // Bursts of 25 a motor, spaced to make the rate; with the real
            // clock about a millisecond's messages each.
            const double rate = sendRate;
            const int burst = stampReal ? 4 * std::max(1, int(std::lround(rate / 4000))) : 100;
            const qint64 spacingNs = qint64(1e9 * burst / rate);
            pollfd fd {handle, POLLIN, 0};
            if (sentA == requested) {
                if (::poll(&fd, 1, 20) > 0)
                    answerCommands();
                clock_gettime(CLOCK_MONOTONIC, &next);
                continue;
            }
            if (stampReal) {
                timespec now {};
                clock_gettime(CLOCK_MONOTONIC, &now);
                time = std::uint32_t((now.tv_sec - started.tv_sec) * 1000
                    + (now.tv_nsec - started.tv_nsec) / 1000000);
            }
            for (int i = 0; i < burst && sentA < requested; ++i) {
                qx31proto::MessageA m;
                m.motor = std::uint8_t(i % Board::motorCount);
                Board::MotorSample &s = m.sample;
                s.time = stampReal ? time : time + std::uint32_t(i / Board::motorCount);
                const double phase = s.time * 0.006 + m.motor;
                s.speedSetPoint = float(300 * std::sin(phase));
                s.actualSpeed = float(290 * std::sin(phase - 0.1));
                s.current = float(0.5 * std::cos(phase));
                s.controlValue = int(100 * std::cos(phase));
                s.position = int(s.time * 7);
                send(m);
                ++sentA;
            }
            time += burst / 4;
            next.tv_nsec += spacingNs;
            while (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }

    int handle = -1;
    std::thread thread;
    clockid_t cpuClock = CLOCK_THREAD_CPUTIME_ID;
    std::uint32_t sequence = 0;
    std::atomic<quint64> requested {0};
    std::atomic<quint64> sentA {0};
    std::atomic<bool> firmwareAnswered {false};
    std::atomic<bool> quit {false};
    std::atomic<double> sendRate {50000};
    bool stampReal = false;
};

// Counts the message A notifications the main window gets and ends a run's
// event loop at the one that completes it.
class Delivered : public QObject
{
public:
    quint64 count = 0;
    quint64 goal = 0;
    QEventLoop *loop = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != MessageReceivedEvent::eventType)
            return false;
        const auto *message = static_cast<MessageReceivedEvent *>(event);
        for (qsizetype i = 0; i < message->count(); ++i) {
            if (message->at(i).kind == Board::MessageA && ++count == goal && loop)
                loop->quit();
        }
        return false;
    }
};

int fault(const char *what)
{
    std::fprintf(stderr, "bench_dispatch: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MainWindowProbe::useTestSettings(); // never the user's settings

    int runs = 10;
    double runSeconds = 1.0;
    double rate = 50000;
    bool realClock = false;
    bool runsGiven = false;
    bool rateGiven = false;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real-clock") == 0)
            realClock = true;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--real-clock") == 0) {
            --i;
            continue;
        }
        rateGiven = rateGiven || std::strcmp(argv[i], "--rate") == 0;
        runsGiven = runsGiven || std::strcmp(argv[i], "--runs") == 0;
        secondsGiven = secondsGiven || std::strcmp(argv[i], "--seconds") == 0;
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(3, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            runSeconds = std::max(0.1, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::clamp(std::atof(argv[i + 1]), 1000.0, 200000.0);
    }
    if (realClock) {
        runs = runsGiven ? runs : 5;
        runSeconds = secondsGiven ? runSeconds : 2.0;
    }
    const quint64 perRun = quint64(rate * runSeconds);

    // Bound before the window connects, so that its firmware request finds it.
    BoardThread board;
    if (!board.bind()) {
        std::fprintf(stderr,
            "bench_dispatch: cannot bind 127.0.0.1:%d (run it through "
            "scripts/netns)\n",
            Board::boardPort);
        return 2;
    }
    board.start(rate, realClock);

    Delivered delivered;
    MainWindow window;
    window.installEventFilter(&delivered);
    window.resize(1600, 1000);
    window.show();
    Actions::instance().tileAction.trigger();
    if (!waitFor([&] { return board.answered(); }, 20000)
        || !waitFor(
            [&] {
                return window.statusBar()->currentMessage().contains(QLatin1String("Connected"));
            },
            20000))
        return fault("the tool did not connect to the board (port 8899 taken?)");

    qx31com_Counters before {};
    qx31com_getCounters(&before);
    const quint64 kernelBefore = kernelSocket(Board::localPort).drops;
    if (realClock) {
        for (QAction *action : Actions::instance().messageAActions) {
            if (!action->isChecked())
                action->trigger();
        }
        // Each rate a run in turn, so that the machine's load falls on all.
        double rates[] = {4000, 20000, 50000};
        const double targets[] = {10, 15, 0};
        // --rate: that rate alone (to profile it), without a target.
        const int rateCount = rateGiven ? 1 : 3;
        if (rateGiven)
            rates[0] = rate;
        std::vector<double> percent[3];
        quint64 lostAt[3] = {};
        // Lost so far: dropped at full queues or missing from the numbering.
        const auto lostSoFar = [] {
            qx31com_Counters now {};
            qx31com_getCounters(&now);
            return now.dropped + now.lost;
        };
        std::vector<double> perCpuSecond[3];
        for (int run = 0; run < rateCount * runs; ++run) {
            const int r = run % rateCount;
            const quint64 count = quint64(rates[r] * runSeconds);
            board.setRate(rates[r]);
            QEventLoop loop;
            const quint64 sentBefore = board.sent();
            const quint64 lostBefore = lostSoFar();
            delivered.goal = delivered.count + count;
            delivered.loop = &loop;
            // Ends at the last message delivered, or once every message is
            // delivered or counted as lost.
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (board.sent() == sentBefore + count
                    && delivered.count + lostSoFar() - lostBefore >= delivered.goal)
                    loop.quit();
            });
            check.start(20);
            QTimer::singleShot(int(runSeconds * 1000) + 20000, &loop, &QEventLoop::quit);
            const double wallBefore = seconds(CLOCK_MONOTONIC);
            const double cpuBefore = seconds(CLOCK_PROCESS_CPUTIME_ID) - board.cpuSeconds();
            board.run(count);
            loop.exec();
            const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - board.cpuSeconds() - cpuBefore;
            const double wall = seconds(CLOCK_MONOTONIC) - wallBefore;
            delivered.loop = nullptr;
            lostAt[r] += lostSoFar() - lostBefore;
            if (delivered.count + lostSoFar() - lostBefore < delivered.goal)
                return fault("a run's messages neither arrived nor were counted as lost");
            delivered.count = delivered.goal; // the lost ones counted as well
            percent[r].push_back(100 * cpu / wall);
            perCpuSecond[r].push_back(double(count) / cpu);
        }
        const quint64 lost = lostAt[0] + lostAt[1] + lostAt[2];
        std::printf("Dispatch of message A through UDP on 127.0.0.1, stamped with the board's "
                    "millisecond clock, four windows shown, %d runs of %.1f s at each rate in "
                    "turns (process CPU without the board thread's: median, 10th to 90th "
                    "percentile)\n",
            runs, runSeconds);
        for (int r = 0; r < rateCount; ++r) {
            const Spread p = spread(percent[r]);
            const Spread m = spread(perCpuSecond[r]);
            const int kHz = int(rates[r] / 1000);
            std::printf("cpu percent of one core, real clock, %d kHz: %.1f\n", kHz, p.median);
            std::printf("  (%.1f to %.1f; message A per cpu second %.0f)\n", p.low, p.high,
                m.median);
            if (targets[r] > 0 && !rateGiven)
                std::printf("  target < %.0f %%: %s, %.1f / %.0f = %.2f\n", targets[r],
                    p.median < targets[r] ? "met" : "not met", p.median, targets[r],
                    p.median / targets[r]);
            std::printf("board datagrams lost, real clock, %d kHz: %llu\n", kHz,
                (unsigned long long)lostAt[r]);
        }
        std::printf("board datagrams lost, real clock: %llu of %llu sent (target 0: %s)\n",
            (unsigned long long)lost, (unsigned long long)board.sent(),
            lost == 0 ? "met" : "not met");
        window.closeConnection();
        return 0;
    }
    std::vector<double> shownRates;
    std::vector<double> hiddenRates;
    for (int run = 0; run < 2 * runs; ++run) {
        const bool shown = run % 2 == 0;
        for (QAction *action : Actions::instance().messageAActions) {
            if (action->isChecked() != shown)
                action->trigger();
        }
        QEventLoop loop;
        delivered.goal = delivered.count + perRun;
        delivered.loop = &loop;
        QTimer::singleShot(int(runSeconds * 1000) + 20000, &loop, &QEventLoop::quit);
        const double cpuBefore = seconds(CLOCK_PROCESS_CPUTIME_ID) - board.cpuSeconds();
        board.run(perRun);
        loop.exec();
        const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - board.cpuSeconds() - cpuBefore;
        delivered.loop = nullptr;
        if (delivered.count < delivered.goal)
            break;
        (shown ? shownRates : hiddenRates).push_back(double(perRun) / cpu);
    }

    // Everything the board sent is delivered or counted as lost.
    qx31com_Counters after {};
    auto accounted = [&] {
        qx31com_getCounters(&after);
        return delivered.count + (after.dropped - before.dropped) + (after.lost - before.lost)
            >= board.sent();
    };
    waitFor(accounted, 10000);
    const quint64 dropped = after.dropped - before.dropped;
    const quint64 gaps = after.lost - before.lost;
    const quint64 kernel = kernelSocket(Board::localPort).drops - kernelBefore;

    std::printf("Dispatch of message A through UDP on 127.0.0.1, %d runs of %llu messages each "
                "way at %.0f per second (per second of process CPU without the board thread's: "
                "median, 10th to 90th percentile)\n",
        runs, (unsigned long long)perRun, rate);
    if (shownRates.empty() || hiddenRates.empty())
        return fault("a run's messages did not all arrive");
    const Spread shownSpread = spread(shownRates);
    const Spread hiddenSpread = spread(hiddenRates);
    std::printf("message A per cpu second: %.0f\n", shownSpread.median);
    std::printf(
        "  (four windows shown and redrawing, %.0f to %.0f)\n", shownSpread.low, shownSpread.high);
    std::printf("message A per cpu second, all windows hidden: %.0f\n", hiddenSpread.median);
    std::printf("  (taken and dropped, %.0f to %.0f)\n", hiddenSpread.low, hiddenSpread.high);
    std::printf("  sent %llu, delivered %llu; full queues %llu, sequence gaps %llu, kernel drops "
                "%llu\n",
        (unsigned long long)board.sent(), (unsigned long long)delivered.count,
        (unsigned long long)dropped, (unsigned long long)gaps, (unsigned long long)kernel);
    std::printf("  target >= 200,000 per cpu second with the windows shown: %s, %.0f / 200000 = "
                "%.2f\n",
        shownSpread.median >= 200000 ? "met" : "not met", shownSpread.median,
        shownSpread.median / 200000);
    window.closeConnection();
    if (delivered.count + dropped + gaps != board.sent())
        return fault("messages neither delivered nor counted as lost");
    return 0;
}
