// The whole tool against the board simulator on loopback, in this process: the
// real main window (offscreen, four motor windows tiled, settings in a
// temporary folder that point it at 127.0.0.1) with the real board library,
// and qx31sim from this program's folder as a child process.
//
// The simulator streams a motor only while its monitoring register is on, so
// the monitoring boxes are clicked as a user does. Every figure is CPU time of
// this process (the GUI thread and the library's intake thread), never wall
// time: over a fixed number of message A with the monitoring on, over a fixed
// number of the link health timer's ticks with it off (the update timer stops
// while nothing comes). Idle and
// 4 x 1 kHz run in turns, and so does idle with two references: a 10 ms timer
// with empty ticks beside it, and no 10 ms timer at all. Redraws per second (paint events of the
// four scopes per wall second) show when the machine was too busy to refresh. Lost board datagrams
// are the library's counters (full queues and gaps in the board's sequence numbers) and the
// kernel's drops at the tool's socket. The resident memory is read after one and ten minutes of 4 x
// 1 kHz, and 20 kHz in all is measured last.
//
// It binds the tool's fixed UDP ports 8899 and 8809: run it through
// scripts/netns, or by hand never beside the tests or a running tool.
//
// On a platform other than offscreen (scripts/bench runs it under Xvfb with
// xcb as well) each figure's label ends with the platform's name: "cpu percent
// of one core, idle, xcb:"; at a device pixel ratio other than 1 (scripts/bench
// runs it with QT_SCALE_FACTOR=2 as well) with the ratio: "cpu percent of one
// core, 4 x 1 kHz, device pixel ratio 2:". The motor windows' scopes' size is
// printed at the start.
//
// Usage: bench_tool [--quick] [--turns N] [--memory-minutes A B]
//   --turns N             idle and 4 x 1 kHz turns (default 5, quick 3)
//   --memory-minutes A B  when to read the resident memory (default 1 and 10)
//   --quick               shorter turns, memory at 0.25 and 1 minute
//
// Exits 0 whatever the figures, 1 on a fault (nothing arrived, messages not
// accounted for), 2 when it cannot run.

#include "boardvalues.h"
#include "eventsettle.h"
#include "ownsettings.h"
#include "kernelsocket.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "qx31com.h"
#include "spread.h"
#include "view.h"
#include "waitfor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The main window's link health timer, which runs while the board is silent too.
constexpr int healthIntervalMs = 250;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double residentMb()
{
    const double kb = residentKb();
    return kb < 0 ? -1 : kb / 1024.0;
}

qx31com_Counters counters()
{
    qx31com_Counters c {};
    qx31com_getCounters(&c);
    return c;
}

// What happened over one measured window.
struct Figures
{
    double cpu = 0; // seconds of process CPU time
    double wall = 0;
    quint64 samples = 0;
    quint64 ticks = 0;
    quint64 paints = 0;
    quint64 updateTicks = 0;

    double cpuPercent() const { return 100.0 * cpu / wall; }
    double redrawsPerSecond() const { return double(paints) / wall; }
};

// Counts, inside the tool, the message notifications the main window gets,
// the update timer's ticks and the scopes' paint events, and ends a measured
// window at the event that reaches its goal: no polling, no fixed wall time.
class Probe : public QObject
{
public:
    enum Goal { Samples, Ticks };

    quint64 messages = 0; // every kind
    quint64 samples = 0; // message A
    quint64 ticks = 0; // of the timers counted with countTicks()
    quint64 paints = 0;
    quint64 updateTicks = 0; // of the main window's update timer

    void watch(MainWindow &window, QTimer *updateTimer)
    {
        window.installEventFilter(this);
        for (int motor = 0; motor < Board::motorCount; ++motor) {
            MainWindowProbe::motorWindow(window, motor)
                ->messageAWidget()
                ->scopeView()
                ->installEventFilter(this);
        }
        connect(updateTimer, &QTimer::timeout, this, [this] { ++updateTicks; });
    }

    // Counts a timer's ticks, for measuring over a number of them.
    void countTicks(QTimer *timer)
    {
        connect(timer, &QTimer::timeout, this, [this] {
            ++ticks;
            check(Ticks);
        });
    }

    // Measures until `count` more samples or ticks came; false if they did
    // not within the time-out.
    bool measure(Goal goal, quint64 count, int timeoutMs, Figures *figures)
    {
        goalKind = goal;
        goalValue = (goal == Samples ? samples : ticks) + count;
        start = snapshot();
        reached = false;
        QEventLoop loop;
        running = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        running = nullptr;
        if (!reached)
            return false;
        *figures = {end.cpu - start.cpu, (end.wallNs - start.wallNs) / 1e9,
            end.samples - start.samples, end.ticks - start.ticks, end.paints - start.paints,
            end.updateTicks - start.updateTicks};
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        } else if (event->type() == MessageReceivedEvent::eventType
            && qobject_cast<MainWindow *>(watched)) {
            const auto *message = static_cast<MessageReceivedEvent *>(event);
            for (qsizetype i = 0; i < message->count(); ++i) {
                // The library's word that messages wait is no message.
                if (message->at(i).kind == Board::MessagesWaiting)
                    continue;
                ++messages;
                if (message->at(i).kind == Board::MessageA) {
                    ++samples;
                    check(Samples);
                }
            }
        }
        return false;
    }

private:
    struct Snapshot
    {
        double cpu;
        qint64 wallNs;
        quint64 samples;
        quint64 ticks;
        quint64 paints;
        quint64 updateTicks;
    };

    Snapshot snapshot() const
    {
        return {processCpuSeconds(), wall.nsecsElapsed(), samples, ticks, paints, updateTicks};
    }

    void check(Goal kind)
    {
        if (!running || reached || kind != goalKind
            || (kind == Samples ? samples : ticks) < goalValue)
            return;
        end = snapshot();
        reached = true;
        running->quit();
    }

    QElapsedTimer wall = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    QEventLoop *running = nullptr;
    Goal goalKind = Samples;
    quint64 goalValue = 0;
    bool reached = false;
    Snapshot start {};
    Snapshot end {};
};

class Simulator
{
public:
    bool start(const QString &program, int rate)
    {
        process.setProgram(program);
        process.setArguments({QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"), QString::number(Board::boardPort), QStringLiteral("--rate"),
            QString::number(rate)});
        process.start();
        if (process.waitForStarted(5000) && process.waitForReadyRead(10000))
            return true;
        std::fprintf(stderr, "bench_tool: the simulator did not start: %s\n",
            process.readAllStandardError().trimmed().constData());
        return false;
    }

    // The simulator's last word: what it received and sent.
    QString stop()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
        return QString::fromLocal8Bit(process.readAllStandardError())
            .trimmed()
            .section(QLatin1Char('\n'), -1);
    }

private:
    QProcess process;
};

bool connectedTo(const MainWindow &window)
{
    return window.statusBar()->currentMessage().contains(QLatin1String("Connected"));
}

// The monitoring boxes, clicked as a user does; then waits until the stream
// runs or has stopped.
bool setMonitoring(MainWindow &window, Probe &probe, bool on)
{
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        QAbstractButton *box = MainWindowProbe::registerBox(window, motor, QStringLiteral("On"));
        if (!box)
            return false;
        if (box->isChecked() != on)
            box->click();
    }
    if (on) {
        Figures warmUp;
        return probe.measure(Probe::Samples, 2000, 20000, &warmUp);
    }
    // Stopped: no sample for a quarter of a second.
    for (int tries = 0; tries < 80; ++tries) {
        const quint64 seen = probe.samples;
        settle(250);
        if (probe.samples == seen)
            return true;
    }
    return false;
}

// Everything announced has been delivered and nothing more comes in: then the
// library's received counter must equal the notifications the window got.
bool drained(Probe &probe, quint64 messagesBefore, const qx31com_Counters &before)
{
    quint64 lastSeen = ~0ull;
    return waitFor(
        [&] {
            const qx31com_Counters c = counters();
            const quint64 seen = c.received + c.dropped + c.rejected + c.foreign;
            const bool still = seen == lastSeen
                && probe.messages - messagesBefore == c.received - before.received
                && kernelSocket(Board::localPort).waitingBytes == 0;
            lastSeen = seen;
            QThread::msleep(50);
            return still;
        },
        20000);
}

// Lost board datagrams between two readings: full queues, gaps in the board's
// sequence numbers, the kernel's drops at the tool's socket.
struct Losses
{
    quint64 dropped = 0;
    quint64 gaps = 0;
    quint64 kernel = 0;
    quint64 rejected = 0;
    quint64 foreign = 0;

    // The kernel's drops leave gaps in the numbering too: counted once.
    quint64 lost() const { return dropped + std::max(gaps, kernel); }
};

Losses losses(const qx31com_Counters &before, const qx31com_Counters &after, quint64 kernelBefore)
{
    return {after.dropped - before.dropped, after.lost - before.lost,
        kernelSocket(Board::localPort).drops - kernelBefore, after.rejected - before.rejected,
        after.foreign - before.foreign};
}

// The platform's name after a figure's label where it is not offscreen, and
// the device pixel ratio where it is not 1 (QT_SCALE_FACTOR=2).
QByteArray platformSuffix()
{
    const QString name = QGuiApplication::platformName();
    QByteArray suffix = name == QLatin1String("offscreen") ? QByteArray() : ", " + name.toLatin1();
    const qreal ratio = qApp->devicePixelRatio();
    if (ratio != 1.0)
        suffix += ", device pixel ratio " + QByteArray::number(ratio);
    return suffix;
}

void printLosses(const char *label, const Losses &l)
{
    std::printf("board datagrams lost, %s%s: %llu\n", label, platformSuffix().constData(),
        (unsigned long long)l.lost());
    std::printf("  (full queues %llu, sequence gaps %llu, kernel drops %llu; "
                "rejected %llu, foreign %llu)\n",
        (unsigned long long)l.dropped, (unsigned long long)l.gaps, (unsigned long long)l.kernel,
        (unsigned long long)l.rejected, (unsigned long long)l.foreign);
    std::printf("  target 0: %s\n", l.lost() == 0 ? "met" : "not met");
}

void printCpu(const char *label, const std::vector<Figures> &turns, quint64 count, const char *unit,
    double target)
{
    std::vector<double> cpu, redraws, ticks;
    for (const Figures &f : turns) {
        cpu.push_back(f.cpuPercent());
        redraws.push_back(f.redrawsPerSecond());
        ticks.push_back(double(f.updateTicks) / f.wall);
    }
    const Spread c = spread(cpu);
    const Spread r = spread(redraws);
    std::printf(
        "cpu percent of one core, %s%s: %.3f\n", label, platformSuffix().constData(), c.median);
    std::printf("  (median of %zu windows of %llu %s, 10th to 90th percentile %.3f to %.3f; "
                "redraws per second %.0f, %.0f to %.0f; update-timer ticks per second %.0f)\n",
        turns.size(), (unsigned long long)count, unit, c.low, c.high, r.median, r.low, r.high,
        spread(ticks).median);
    if (target > 0) {
        std::printf("  target < %g %% of a core: %s, %.3f / %g = %.2f\n", target,
            c.median < target ? "met" : "not met", c.median, target, c.median / target);
    }
}

// A reference measured in turns with `measured`: its median and the ratio
// of the two within each turn.
void printReference(
    const char *label, const std::vector<Figures> &turns, const std::vector<Figures> &measured)
{
    std::vector<double> cpu, ratio;
    for (size_t i = 0; i < turns.size(); ++i) {
        cpu.push_back(turns[i].cpuPercent());
        ratio.push_back(measured[i].cpuPercent() / turns[i].cpuPercent());
    }
    const Spread c = spread(cpu);
    std::printf("  reference, %s: %.3f %% of a core (%.3f to %.3f); the figure above is %.2f "
                "times that\n",
        label, c.median, c.low, c.high, spread(ratio).median);
}

int fault(const char *what)
{
    std::fprintf(stderr, "bench_tool: %s\n", what);
    std::fflush(stdout);
    return 1;
}

// How long each part runs.
struct Plan
{
    int turns = 5;
    quint64 idleTicks = 1000; // 10 s in 10 ms periods
    quint64 streamSamples = 40000; // 10 s at 4 kHz
    quint64 heavySamples = 200000; // 10 s at 20 kHz
    double firstMinutes = 1;
    double lastMinutes = 10;
};

std::optional<Plan> parsePlan(int argc, char *argv[])
{
    Plan plan;
    bool turnsGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            if (!turnsGiven)
                plan.turns = 3;
            plan.idleTicks = 300;
            plan.streamSamples = 12000;
            plan.heavySamples = 60000;
            plan.firstMinutes = 0.25;
            plan.lastMinutes = 1;
        } else if (std::strcmp(argv[i], "--turns") == 0 && i + 1 < argc) {
            plan.turns = std::max(1, std::atoi(argv[++i]));
            turnsGiven = true;
        } else if (std::strcmp(argv[i], "--memory-minutes") == 0 && i + 2 < argc) {
            plan.firstMinutes = std::max(0.1, std::atof(argv[++i]));
            plan.lastMinutes = std::max(plan.firstMinutes, std::atof(argv[++i]));
        } else {
            std::fprintf(
                stderr, "usage: bench_tool [--quick] [--turns N] [--memory-minutes A B]\n");
            return std::nullopt;
        }
    }
    return plan;
}

// The tool as it starts, connected to the simulator, with the probe watching
// its update timer.
struct Tool
{
    Probe probe; // outlives the window it watches
    MainWindow window;
    QTimer *updateTimer = nullptr;
    QTimer *healthTimer = nullptr;
};

// Idle and 4 x 1 kHz in turns, counted from when the start-up answers are in;
// idle also against its two references. Returns 0 or a fault's exit code.
int measureTurns(Tool &tool, const Plan &plan)
{
    Probe &probe = tool.probe;
    settle(500);
    std::vector<Figures> idle, steady, emptyTicks, noTicks;
    // Where idle time goes: a 10 ms timer's empty ticks beside the idle tool,
    // and no 10 ms timer at all (counted in the health timer's ticks).
    QTimer emptyTimer;
    emptyTimer.setInterval(10);
    probe.countTicks(&emptyTimer);
    QTimer *const references[] = {&emptyTimer, nullptr};
    const int idleTimeoutMs = int(plan.idleTicks) * 30 + 20000;
    const quint64 healthTicks = plan.idleTicks * 10 / healthIntervalMs;
    for (int turn = 0; turn < plan.turns; ++turn) {
        Figures f;
        if (!setMonitoring(tool.window, probe, false))
            return fault("the stream did not stop with the monitoring off");
        // Past the link health's one-second windows, which still change then.
        settle(1500);
        probe.countTicks(tool.healthTimer);
        const bool idleTicked = probe.measure(Probe::Ticks, healthTicks, idleTimeoutMs, &f);
        QObject::disconnect(tool.healthTimer, &QTimer::timeout, &probe, nullptr);
        if (!idleTicked)
            return fault("the health timer did not tick");
        idle.push_back(f);
        // The update timer stands still meanwhile, as nothing comes.
        for (QTimer *reference : references) {
            if (reference)
                reference->start();
            else
                probe.countTicks(tool.healthTimer);
            const quint64 count = reference ? plan.idleTicks : healthTicks;
            const bool ticked = probe.measure(Probe::Ticks, count, idleTimeoutMs, &f);
            if (reference)
                reference->stop();
            else
                QObject::disconnect(tool.healthTimer, &QTimer::timeout, &probe, nullptr);
            if (!ticked)
                return fault("a reference timer did not tick");
            (reference ? emptyTicks : noTicks).push_back(f);
        }
        if (!setMonitoring(tool.window, probe, true))
            return fault("no message A arrived with the monitoring on");
        if (!probe.measure(Probe::Samples, plan.streamSamples, int(plan.streamSamples) + 30000, &f))
            return fault("the stream of message A stopped");
        steady.push_back(f);
    }
    printCpu("idle", idle, healthTicks, "health-timer ticks", 0.2);
    printReference("idle, a 10 ms timer's empty ticks beside it", emptyTicks, idle);
    printReference("idle without a 10 ms timer", noTicks, idle);
    printCpu("4 x 1 kHz", steady, plan.streamSamples, "message A", 10);
    std::fflush(stdout);
    return 0;
}

// 4 x 1 kHz without a break, in windows of the same size, for the resident
// memory; the losses are those since `before`, the turns included.
int measureSustained(Tool &tool, const Plan &plan, const qx31com_Counters &before,
    quint64 messagesBefore, quint64 samplesBefore, quint64 kernelBefore)
{
    Probe &probe = tool.probe;
    std::vector<Figures> sustained;
    QElapsedTimer since;
    since.start();
    double firstMb = -1;
    while (since.elapsed() < plan.lastMinutes * 60000) {
        Figures f;
        if (!probe.measure(Probe::Samples, plan.streamSamples, int(plan.streamSamples) + 30000, &f))
            return fault("the stream of message A stopped");
        sustained.push_back(f);
        if (firstMb < 0 && since.elapsed() >= plan.firstMinutes * 60000)
            firstMb = residentMb();
    }
    const double lastMb = residentMb();
    if (!setMonitoring(tool.window, probe, false))
        return fault("the stream did not stop with the monitoring off");
    if (!drained(probe, messagesBefore, before))
        return fault("messages received by the library never reached the main window");
    printLosses("4 x 1 kHz", losses(before, counters(), kernelBefore));
    std::printf("  (%llu message A over the turns and %.1f min without a break)\n",
        (unsigned long long)(probe.samples - samplesBefore), since.elapsed() / 60000.0);
    printCpu("4 x 1 kHz without a break", sustained, plan.streamSamples, "message A", 0);
    std::printf("resident memory at 4 x 1 kHz: %.1f MB after %.2g min, %.1f MB after %.2g min "
                "(%+.1f MB)\n",
        firstMb, plan.firstMinutes, lastMb, plan.lastMinutes, lastMb - firstMb);
    std::printf("  target within 10 MB: %s, %.1f / 10 = %.2f\n",
        qAbs(lastMb - firstMb) <= 10 ? "met" : "not met", qAbs(lastMb - firstMb),
        qAbs(lastMb - firstMb) / 10);
    std::fflush(stdout);
    return 0;
}

// 20 kHz in all, from a simulator at 5 kHz a motor that the tool is
// connected to.
int measureHeavy(Tool &tool, const Plan &plan)
{
    Probe &probe = tool.probe;
    const qx31com_Counters before = counters();
    const quint64 messagesBefore = probe.messages;
    const quint64 kernelBefore = kernelSocket(Board::localPort).drops;
    std::vector<Figures> heavy;
    if (!setMonitoring(tool.window, probe, true))
        return fault("no message A arrived at 20 kHz");
    for (int turn = 0; turn < std::max(3, plan.turns); ++turn) {
        Figures f;
        if (!probe.measure(
                Probe::Samples, plan.heavySamples / 3, int(plan.heavySamples) + 30000, &f))
            return fault("the stream of message A stopped at 20 kHz");
        heavy.push_back(f);
    }
    if (!setMonitoring(tool.window, probe, false))
        return fault("the stream did not stop with the monitoring off");
    if (!drained(probe, messagesBefore, before))
        return fault("messages received by the library never reached the main window");
    printCpu("20 kHz in all", heavy, plan.heavySamples / 3, "message A", 0);
    printLosses("20 kHz in all", losses(before, counters(), kernelBefore));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::optional<Plan> plan = parsePlan(argc, argv);
    if (!plan)
        return 2;

    // Settings of this run only, pointing the tool at the simulator.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    useOwnHome(home);
    QApplication app(argc, argv);
    pointAtSimulator();

    const QString simulatorPath
        = QCoreApplication::applicationDirPath() + QStringLiteral("/qx31sim");
    if (!QFile::exists(simulatorPath)) {
        std::fprintf(stderr, "bench_tool: qx31sim not found beside this program\n");
        return 2;
    }
    auto simulator = std::make_unique<Simulator>();
    if (!simulator->start(simulatorPath, 1000))
        return 2;

    // As the tool starts: the main window shown, its four motor windows tiled.
    Tool tool;
    for (QTimer *timer :
        tool.window.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == 10)
            tool.updateTimer = timer;
        else if (timer->interval() == healthIntervalMs)
            tool.healthTimer = timer;
    }
    if (!tool.updateTimer || !tool.healthTimer)
        return fault("the main window has no 10 ms update timer or no 250 ms health timer");
    tool.probe.watch(tool.window, tool.updateTimer);
    tool.window.show();
    if (!waitFor([&] { return connectedTo(tool.window); }, 20000))
        return fault("the tool did not connect to the simulator (ports taken?)");
    if (!kernelSocket(Board::localPort).found)
        return fault("the tool's socket is not in /proc/net/udp");

    std::printf("The tool in this process against qx31sim on 127.0.0.1, %s, four motor "
                "windows shown; CPU time of the process; %d turns\n",
        qPrintable(QGuiApplication::platformName()), plan->turns);
    if (const auto *scope = tool.window.findChild<morlan::qt::scope::View *>()) {
        std::printf("  (a scope of %d x %d at device pixel ratio %g)\n", scope->width(),
            scope->height(), scope->devicePixelRatioF());
    }
    std::fflush(stdout);

    const qx31com_Counters steadyBefore = counters();
    const quint64 messagesBefore = tool.probe.messages;
    const quint64 samplesBefore = tool.probe.samples;
    const quint64 kernelBefore = kernelSocket(Board::localPort).drops;
    if (const int result = measureTurns(tool, *plan))
        return result;
    if (const int result
        = measureSustained(tool, *plan, steadyBefore, messagesBefore, samplesBefore, kernelBefore))
        return result;

    std::printf("  (simulator: %s)\n", qPrintable(simulator->stop()));
    simulator = std::make_unique<Simulator>();
    if (!simulator->start(simulatorPath, 5000))
        return 2;
    tool.window.establishConnection();
    if (!waitFor([&] { return connectedTo(tool.window); }, 20000))
        return fault("the tool did not connect to the second simulator");
    if (const int result = measureHeavy(tool, *plan))
        return result;
    std::printf("  (simulator: %s)\n", qPrintable(simulator->stop()));
    tool.window.closeConnection();
    return 0;
}
