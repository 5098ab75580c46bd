// A long run of the whole tool as a user leaves it on a test bench: the real
// main window (offscreen, settings in a temporary folder that point it at
// 127.0.0.1, "Reconnect automatically" on) and the real board library in this
// process, a recording running, every motor monitored, and qx31sim from this
// program's folder as a child process that is stopped and started again every
// few seconds, as a board that restarts. It prints the resident memory of this
// process when asked and how much it grew in between, with the restarts, the
// reconnects and the rows recorded: a memory that grows with the run is a
// leak the shorter tests do not see.
//
// Not a test and not in scripts/bench (it runs for 20 minutes): scripts/soak
// runs it through scripts/netns, as it binds the tool's fixed UDP ports 8899
// and 8809.
//
// Usage: soak_tool [--minutes A B] [--restart-s S]
//   --minutes A B   when to read the resident memory (default 1 and 20)
//   --restart-s S   the simulator runs S seconds between restarts (default 30)
//
// Exits 0 whatever the figures, 1 on a fault (the tool never reconnected),
// 2 when it cannot run.

#include "boardvalues.h"
#include "eventsettle.h"
#include "ownsettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "recorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

bool allMonitored(const MainWindow &window)
{
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const QAbstractButton *box
            = MainWindowProbe::registerBox(window, motor, QStringLiteral("On"));
        if (!box || !box->isChecked())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    double firstMinute = 1;
    double lastMinute = 20;
    int restartSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--minutes" && i + 2 < argc) {
            firstMinute = QByteArray(argv[++i]).toDouble();
            lastMinute = QByteArray(argv[++i]).toDouble();
        } else if (arg == "--restart-s" && i + 1 < argc) {
            restartSeconds = QByteArray(argv[++i]).toInt();
        } else {
            std::fprintf(stderr, "usage: soak_tool [--minutes A B] [--restart-s S]\n");
            return 2;
        }
    }
    if (!(firstMinute > 0 && lastMinute > firstMinute && restartSeconds > 0)) {
        std::fprintf(stderr, "soak_tool: times out of order\n");
        return 2;
    }

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    useOwnHome(home);
    QApplication app(argc, argv);
    pointAtSimulator();
    QSettings().setValue(QStringLiteral("qx31Reconnect"), true);

    const QString simulatorPath
        = QCoreApplication::applicationDirPath() + QStringLiteral("/qx31sim");
    if (!QFile::exists(simulatorPath)) {
        std::fprintf(stderr, "soak_tool: qx31sim not found beside this program\n");
        return 2;
    }
    auto simulator = std::make_unique<QProcess>();
    const auto startSimulator = [&] {
        simulator->start(simulatorPath, QStringList());
        return simulator->waitForStarted(5000);
    };
    if (!startSimulator())
        return 2;

    MainWindow window;
    window.show();
    const QString recording = home.filePath(QStringLiteral("soak.csv"));
    if (!window.startRecording(recording))
        return 2;
    settle(1000);
    window.findChild<QAction *>(QStringLiteral("monitorAllAction"))->trigger();

    std::printf("The tool in this process against qx31sim on 127.0.0.1 at 4 x 100 Hz, "
                "recording, reconnect on, the simulator restarted every %d s\n",
        restartSeconds);
    std::fflush(stdout);

    QElapsedTimer run;
    run.start();
    QElapsedTimer sinceStart;
    sinceStart.start();
    int restarts = 0;
    int reconnects = 0;
    bool waitingForReconnect = false;
    double firstKb = -1;
    while (run.elapsed() < qint64(lastMinute * 60000)) {
        settle(250);
        if (waitingForReconnect && allMonitored(window)) {
            waitingForReconnect = false;
            ++reconnects;
        }
        if (firstKb < 0 && run.elapsed() >= qint64(firstMinute * 60000)) {
            firstKb = residentKb();
            std::printf("resident memory after %g min: %.0f kB (%d restarts, %d reconnects)\n",
                firstMinute, firstKb, restarts, reconnects);
            std::fflush(stdout);
        }
        if (sinceStart.elapsed() >= restartSeconds * 1000) {
            simulator->kill();
            simulator->waitForFinished(5000);
            settle(500);
            if (!startSimulator())
                return 2;
            sinceStart.restart();
            ++restarts;
            waitingForReconnect = true;
        }
    }
    const double lastKb = residentKb();
    const qint64 rows = QFileInfo(recording).size();
    std::printf("resident memory after %g min: %.0f kB (%d restarts, %d reconnects)\n", lastMinute,
        lastKb, restarts, reconnects);
    std::printf("grew %.0f kB in %g min: %.1f kB a minute; recording %lld bytes\n",
        lastKb - firstKb, lastMinute - firstMinute, (lastKb - firstKb) / (lastMinute - firstMinute),
        static_cast<long long>(rows));
    window.stopRecording();
    simulator->kill();
    simulator->waitForFinished(5000);
    if (restarts > 0 && reconnects == 0) {
        std::fprintf(stderr, "soak_tool: fault: the tool never reconnected\n");
        return 1;
    }
    return 0;
}
