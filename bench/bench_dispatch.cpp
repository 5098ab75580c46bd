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
// It binds the tool's fixed UDP ports 8899 and 8809: run it through
// scripts/netns, or by hand never beside the tests or a running tool.
//
// Usage: bench_dispatch [--runs N] [--seconds S] [--rate R]
//   defaults: 10 runs each way of 1 s of messages at 50,000 message A per second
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

    void start(double rate)
    {
        thread = std::thread([this, rate] { serve(rate); });
        pthread_getcpuclockid(thread.native_handle(), &cpuClock);
    }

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

    void serve(double rate)
    {
        // Bursts of 25 a motor, spaced to make the rate.
        constexpr int burst = 100;
        const qint64 spacingNs = qint64(1e9 * burst / rate);
        std::uint32_t time = 0;
        timespec next {};
        while (!quit) {
            pollfd fd {handle, POLLIN, 0};
            if (sentA == requested) {
                if (::poll(&fd, 1, 20) > 0)
                    answerCommands();
                clock_gettime(CLOCK_MONOTONIC, &next);
                continue;
            }
            for (int i = 0; i < burst && sentA < requested; ++i) {
                qx31proto::MessageA m;
                m.motor = std::uint8_t(i % Board::motorCount);
                Board::MotorSample &s = m.sample;
                s.time = time + std::uint32_t(i / Board::motorCount);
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
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(3, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            runSeconds = std::max(0.1, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::clamp(std::atof(argv[i + 1]), 1000.0, 200000.0);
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
    board.start(rate);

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
