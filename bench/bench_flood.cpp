// The flood benchmark: the running tool (offscreen, four motor windows shown)
// flooded by the board for 30 s at the highest rate it can send, half valid
// message A, half malformed, plus datagrams from a foreign port. Prints where
// every datagram went, the lateness of a 10 ms timer on the GUI thread and the
// growth of the resident size after a warm-up, and holds them to their targets:
// p99 lateness under 50 ms, growth under 20 MB. A missed target is printed;
// the exit status is 1 only for a fault: a datagram not accounted for, a
// message not delivered, no live data afterwards.
//
// With --stall the board streams 4 x 5 kHz of valid message A instead, and the
// GUI thread is kept busy 200 ms out of every second, as by a slow screen.
// Prints the board's valid datagrams lost (in the kernel and at full queues;
// target 0) and the timer's p99 lateness outside the busy spells.
//
//   bench_flood [--stall] [--seconds S]      binds the fixed ports 8899 and 8809
#include "floodrun.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdlib>

int main(int argc, char **argv)
{
    // Offscreen, and with settings of its own: the user's store stays untouched.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));

    FloodRun::Options options;
    options.floodSeconds = 30;
    options.warmupSeconds = 5;
    options.calmSeconds = 1;
    options.senderPath = QStringLiteral(QX31FLOOD_PATH);
    const QStringList args = QCoreApplication::arguments();
    const bool stall = args.contains(QStringLiteral("--stall"));
    if (stall) {
        options.streamRate = 4 * 5000;
        options.stallMs = 200;
        options.warmupSeconds = 2;
    }
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < args.size())
        options.floodSeconds = args.at(at + 1).toDouble();

    QTextStream out(stdout);
    QString error;
    const std::optional<FloodFigures> f = FloodRun::run(options, &error);
    if (!f) {
        out << "bench_flood: " << error << Qt::endl;
        return 2;
    }
    out << f->report();

    const bool counted = f->accounted() == f->sent() && f->delivered == f->received;
    if (stall) {
        out << "valid board datagrams lost: " << f->validLost() << Qt::endl;
        out << "gui timer p99 lateness ms: " << QString::number(f->lateP99, 'f', 2) << Qt::endl;
        out << QStringLiteral("targets: 0 lost: %1; all accounted for: %2; live data after: %3")
                   .arg(f->validLost() == 0 ? "met" : "MISSED")
                   .arg(counted ? "yes" : "NO")
                   .arg(f->liveAfter ? "yes" : "NO")
            << Qt::endl;
        return counted && f->liveAfter ? 0 : 1;
    }

    const double growth = f->rssMax - f->rssWarm;
    out << QStringLiteral("targets: p99 lateness %1 ms < 50: %2; memory growth %3 MB < 20: %4; "
                          "all accounted for: %5; live data after: %6")
               .arg(f->lateP99, 0, 'f', 2)
               .arg(f->lateP99 < 50 ? "met" : "MISSED")
               .arg(growth, 0, 'f', 1)
               .arg(growth < 20 ? "met" : "MISSED")
               .arg(counted ? "yes" : "NO")
               .arg(f->liveAfter ? "yes" : "NO")
        << Qt::endl;
    return counted && f->liveAfter ? 0 : 1;
}
