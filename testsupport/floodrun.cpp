/*
 * Lets a child process flood the tool's real main window with datagrams and measures how the tool
 * copes. The steps of FloodSession::run() follow the words the child prints: "ready", "flood",
 * "calm" with a time, and "sent" with its totals. The child must be ready before the window is
 * built, and the counters are read only after it has ended and the socket is drained, or the sums
 * would not match. The steps leave their results in one FloodFigures, which report() turns into
 * text.
 */
#include "floodrun.h"

#include "boardvalues.h"
#include "kernelsocket.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "messageawindow.h"
#include "messagereceivedevent.h"
#include "qx31com.h"
#include "view.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLCDNumber>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Counts the message notifications the main window receives.
class EventCounter : public QObject
{
public:
    quint64 count = 0;

protected:
    // One event can carry several messages, so the messages are counted and not the events.
    // Returning false lets the window handle the event as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != MessageReceivedEvent::eventType)
            return false;
        // The library's word that messages wait is no message.
        const auto *message = static_cast<MessageReceivedEvent *>(event);
        for (qsizetype i = 0; i < message->count(); ++i)
            count += message->at(i).kind != Board::MessagesWaiting ? 1 : 0;
        return false;
    }
};

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Takes a copy, as it has to sort. Of 200 values, p = 0.5 gives index 100; p = 1 would give 200,
// one past the end, and is held at 199.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

} // namespace

QString FloodFigures::report() const
{
    QString text;
    auto line = [&text](const QString &s) { text += s + u'\n'; };
    // The lower bound keeps a run without a measured duration from dividing by zero.
    line(QStringLiteral("flood: %1 s, %2 datagrams/s sent")
             .arg(floodSeconds, 0, 'f', 1)
             .arg(double(sent()) / std::max(floodSeconds, 1e-9), 0, 'f', 0));
    line(QStringLiteral("sent: %1 = valid %2 + malformed %3 + foreign %4")
             .arg(sent())
             .arg(sentValid)
             .arg(sentMalformed)
             .arg(sentForeign));
    // Each datagram sent should turn up in exactly one of these parts, so this total is to be
    // compared with the one in the line before.
    line(QStringLiteral("accounted: %1 = received %2 + dropped at full queues %3 + rejected %4 "
                        "+ foreign %5 + lost in the kernel %6")
             .arg(accounted())
             .arg(received)
             .arg(dropped)
             .arg(rejected)
             .arg(foreign)
             .arg(kernelDrops));
    line(QStringLiteral("sequence gaps: %1; delivered to the main window: %2")
             .arg(lost)
             .arg(delivered));
    if (stalls > 0)
        line(QStringLiteral("GUI thread kept busy %1 times, the ticks it held up left out below")
                 .arg(stalls));
    line(QStringLiteral("GUI thread, 10 ms timer after warm-up: %1 ticks, lateness p50 %2 ms, "
                        "p99 %3 ms, max %4 ms")
             .arg(ticks)
             .arg(lateP50, 0, 'f', 2)
             .arg(lateP99, 0, 'f', 2)
             .arg(lateMax, 0, 'f', 2));
    line(QStringLiteral("resident size: %1 MB after warm-up, at most %2 MB after (+%3 MB)")
             .arg(rssWarm, 0, 'f', 1)
             .arg(rssMax, 0, 'f', 1)
             .arg(rssMax - rssWarm, 0, 'f', 1));
    line(QStringLiteral("live data after the flood: %1").arg(liveAfter ? "yes" : "no"));
    return text;
}

namespace {

// Generous time-outs: a loaded machine may take long, but must get there.
constexpr int startTimeoutMs = 30000;

// One flood from start to finish: the flooding board as a child process, the
// tool it floods, and what the board said.
class FloodSession
{
public:
    explicit FloodSession(const FloodRun::Options &options)
        : options(options)
    {
    }

    std::optional<FloodFigures> run(QString *error);

private:
    // Whether the board said a line, or began one with the word.
    bool said(const QByteArray &line, bool whole = true)
    {
        // Adds to what was read before and never discards it: the time after "calm" and the totals
        // after "sent" are parsed from it later. With whole the word must end its line, otherwise
        // a space and more must follow.
        senderOutput += sender.readAllStandardOutput();
        return senderOutput.contains(whole ? line + '\n' : line + ' ');
    }
    bool startSender();
    bool startTool();
    // A 10 ms timer's lateness and the resident size after the warm-up, and
    // the deliberate stalls of the GUI thread, until the flood ends.
    void watchGuiThread(QTimer &probe, QTimer &stall);
    bool readTotals();
    // Nothing waits in the kernel and the counters stand still.
    bool drained();
    void takeCounters();
    void takeLateness();
    bool liveAfter(double calmFrom) const;

    // Only a reference: the options must outlive the session.
    const FloodRun::Options &options;
    QProcess sender;
    QByteArray senderOutput;
    // Declared before window and so destroyed after it, which keeps the filter alive as long as
    // the window it watches.
    EventCounter counter;
    std::unique_ptr<MainWindow> window;
    FloodFigures figures;
    std::vector<double> lateness;
    QElapsedTimer clock;
    qint64 lastTick = 0; // ns on clock
    int tickCount = 0;
    bool stalledSinceTick = false;
};

bool FloodSession::startSender()
{
    sender.setProgram(options.senderPath);
    QStringList arguments {QStringLiteral("--calm"), QString::number(options.calmSeconds)};
    if (options.streamRate > 0)
        arguments << QStringLiteral("--stream") << QString::number(options.streamRate);
    // A number of datagrams takes precedence over a duration.
    if (options.floodDatagrams > 0)
        arguments << QStringLiteral("--datagrams") << QString::number(options.floodDatagrams);
    else
        arguments << QStringLiteral("--seconds") << QString::number(options.floodSeconds);
    sender.setArguments(arguments);
    // The child's errors go straight to this program's error output, so that they do not mix with
    // the words parsed here.
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start();
    // Also stops waiting when the child has ended, so a wrong path fails at once and not after 30
    // seconds. The second said() then tells the two outcomes apart.
    return waitFor([&] { return said("ready") || sender.state() == QProcess::NotRunning; },
               startTimeoutMs)
        && said("ready");
}

bool FloodSession::startTool()
{
    // Counting from before the first message: the window connects as it is built.
    window = std::make_unique<MainWindow>();
    window->installEventFilter(&counter);
    window->resize(1200, 900);
    window->show();
    return waitFor([&] { return said("flood"); }, startTimeoutMs);
}

// Only sets the timers up and returns. They run while the caller waits in the event loop, and the
// caller owns and stops them.
void FloodSession::watchGuiThread(QTimer &probe, QTimer &stall)
{
    clock.start();
    const qint64 warmupEndMs = qint64(options.warmupSeconds * 1000);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &probe, [this, warmupEndMs] {
        const qint64 now = clock.nsecsElapsed();
        const bool warm = now / 1000000 >= warmupEndMs;
        // Left out are the first tick, which has none before it, ticks in the warm-up, those held
        // up by a deliberate stall, and those after the flood. 13.2 ms between two ticks count as
        // 3.2 ms late; a tick that catches up can give a negative value.
        if (warm && lastTick > 0 && !stalledSinceTick && !said("calm", false))
            lateness.push_back(double(now - lastTick) / 1e6 - 10.0);
        lastTick = now;
        stalledSinceTick = false;
        // About every 100 ms, as reading the size takes time on the very thread being measured.
        // The first value after the warm-up is the one growth is measured from.
        if (++tickCount % 10 == 0 && warm) {
            const double rss = residentMb();
            if (figures.rssWarm == 0)
                figures.rssWarm = rss;
            figures.rssMax = std::max(figures.rssMax, rss);
        }
    });
    probe.start(10);

    // A busy screen: the GUI thread works without a break, serving no event.
    QObject::connect(&stall, &QTimer::timeout, &stall, [this] {
        if (said("calm", false))
            return;
        QElapsedTimer busy;
        busy.start();
        // Spins on purpose: a nested event loop or a wait that serves events would let the GUI go
        // on and make this no stall.
        while (!busy.hasExpired(options.stallMs)) { }
        stalledSinceTick = true;
        ++figures.stalls;
    });
    if (options.stallMs > 0)
        stall.start(1000);
}

bool FloodSession::readTotals()
{
    // Called for its side effect of reading what the child wrote last; the result does not matter.
    said("sent");
    const int at = senderOutput.indexOf("sent valid ");
    const QList<QByteArray> totals = senderOutput.mid(at).simplified().split(' ');
    // Seven words are needed, with the numbers at places 2, 4 and 6, as in "sent valid 900
    // malformed 60 foreign 40".
    if (at < 0 || totals.size() < 7)
        return false;
    figures.sentValid = totals[2].toULongLong();
    figures.sentMalformed = totals[4].toULongLong();
    figures.sentForeign = totals[6].toULongLong();
    return true;
}

qx31com_Counters libraryCounters()
{
    qx31com_Counters c;
    qx31com_getCounters(&c);
    return c;
}

// Needs two looks in a row, 100 ms apart, with the same sum. lastSeen starts at a value no sum
// reaches, so the first look cannot pass. The number of messages delivered must also equal those
// received, or events are still waiting for the window. qWait() serves events meanwhile, which is
// what lets them arrive.
bool FloodSession::drained()
{
    quint64 lastSeen = ~0ull;
    return waitFor(
        [&] {
            const qx31com_Counters c = libraryCounters();
            const quint64 seen = c.received + c.dropped + c.rejected + c.foreign;
            const bool still = seen == lastSeen && counter.count == c.received
                && kernelSocket(Board::localPort).waitingBytes == 0;
            lastSeen = seen;
            QTest::qWait(100);
            return still;
        },
        60000);
}

void FloodSession::takeCounters()
{
    const qx31com_Counters c = libraryCounters();
    figures.received = c.received;
    figures.dropped = c.dropped;
    figures.rejected = c.rejected;
    figures.foreign = c.foreign;
    figures.lost = c.lost;
    figures.delivered = counter.count;
}

void FloodSession::takeLateness()
{
    figures.ticks = lateness.size();
    figures.lateP50 = percentile(lateness, 0.50);
    figures.lateP99 = percentile(lateness, 0.99);
    figures.lateMax = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
}

// True as soon as one motor's first channel ends in a sample from the calm phase. Both times are
// the board's, so no clock of this program comes into it.
bool FloodSession::liveAfter(double calmFrom) const
{
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const MessageAWidget *widget
            = MainWindowProbe::motorWindow(*window, motor)->messageAWidget();
        const auto &samples = widget->scopeView()->channel(0).samples;
        if (!samples.isEmpty() && samples.last().x() >= calmFrom)
            return true;
    }
    return false;
}

std::optional<FloodFigures> FloodSession::run(QString *error)
{
    // Ends the child before giving up, so that it does not go on flooding after a failed run.
    auto fail = [&](const QString &reason) {
        *error = reason;
        sender.kill();
        sender.waitForFinished(5000);
        return std::nullopt;
    };
    if (!startSender())
        return fail(QStringLiteral("the flooding board did not start"));
    if (!startTool())
        return fail(QStringLiteral("the tool never reached the flooding board"));
    if (!waitFor([&] { return window->statusBar()->currentMessage().contains("Connected"); },
            startTimeoutMs))
        return fail(QStringLiteral("the tool did not connect"));

    // Local to this function, so an early return destroys them while the session their handlers
    // use still exists.
    QTimer probe;
    QTimer stall;
    watchGuiThread(probe, stall);
    // A flood of a number of datagrams ends whenever the sender got them out.
    const int floodTimeoutMs
        = options.floodDatagrams > 0 ? 100000 : int(options.floodSeconds * 1000) + 30000;
    if (!waitFor([&] { return said("calm", false); }, floodTimeoutMs))
        return fail(QStringLiteral("the flood did not end"));
    // Counted from the start of the watch, which is after the window has connected, and not from
    // the child's first datagram.
    figures.floodSeconds = double(clock.elapsed()) / 1000.0;
    // Calm-phase samples carry the board's times from this one on.
    const int calmAt = senderOutput.indexOf("calm ");
    // Skips the five characters of "calm " and takes the rest of that line: "calm 12.5" gives
    // 12.5.
    const double calmFrom = senderOutput.mid(calmAt + 5).split('\n').value(0).toDouble();

    if (!waitFor([&] { return sender.state() == QProcess::NotRunning; },
            int(options.calmSeconds * 1000) + 30000))
        return fail(QStringLiteral("the flooding board did not finish"));
    probe.stop();
    stall.stop();
    if (!readTotals())
        return fail(QStringLiteral("the flooding board said no totals"));
    if (!drained())
        return fail(QStringLiteral("the tool did not take in what waited at its socket"));

    takeCounters();
    // Read while the window still holds its socket, since the kernel's drop count disappears with
    // the socket.
    const KernelSocket kernel = kernelSocket(Board::localPort);
    if (!kernel.found)
        return fail(QStringLiteral("the tool's socket is not in /proc/net/udp"));
    figures.kernelDrops = kernel.drops;
    takeLateness();
    figures.liveAfter = liveAfter(calmFrom);
    return figures;
}

} // namespace

namespace FloodRun {

std::optional<FloodFigures> run(const Options &options, QString *error)
{
    FloodSession session(options);
    return session.run(error);
}

} // namespace FloodRun
