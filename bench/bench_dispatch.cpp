// Message A through the tool's dispatch: the board library's callback posts an
// event, the main window takes the message and hands it to the motor window,
// which stores four scope samples and shows six numbers. The four motor
// windows are shown, tiled in a 1600 x 1000 main window, and redraw on their
// own 10 ms timers while the messages flow, as in the running tool.
//
// The board library is the test double, which keeps every message in a queue
// and logs every call; both add a little of their own to each message, so the
// rate is, if anything, on the low side of what the real library allows.
//
// Usage: bench_dispatch [--runs N] [--seconds S]   (defaults 10 runs of 1 s)

#include "actions.h"
#include "mainwindow.h"
#include "qx31comdouble.h"
#include "spread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // never the user's settings
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));

    int runs = 10;
    double seconds = 1.0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(3, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(0.1, std::atof(argv[i + 1]));
    }

    Qx31ComDouble::reset();
    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    Actions::instance().tileAction.trigger();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();

    // Messages are announced in batches, as the library does inside one
    // service call, and then delivered by the event loop, timers included.
    // Runs alternate between the four windows shown and all of them hidden
    // (messages taken and dropped), which shows what the windows cost.
    const int batch = 256;
    unsigned int time[4] = {};
    std::vector<double> shownRates;
    std::vector<double> hiddenRates;
    qint64 announced = 0;
    qint64 announcedShown = 0;
    for (int run = 0; run < 2 * runs; ++run) {
        const bool shown = run % 2 == 0;
        for (QAction *action : Actions::instance().messageAActions) {
            if (action->isChecked() != shown)
                action->trigger();
        }
        qint64 count = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
            for (int i = 0; i < batch; ++i) {
                const int motor = i % 4;
                Qx31ComDouble::MessageA m;
                m.time = time[motor]++;
                const double phase = m.time * 0.006 + motor;
                m.speedSetPoint = float(300 * std::sin(phase));
                m.actualSpeed = float(290 * std::sin(phase - 0.1));
                m.current = float(0.5 * std::cos(phase));
                m.controlValue = int(100 * std::cos(phase));
                m.position = int(m.time * 7);
                Qx31ComDouble::receiveMessageA(motor, m);
            }
            QCoreApplication::processEvents();
            Qx31ComDouble::clearCalls();
            count += batch;
        }
        announced += count;
        announcedShown += shown ? count : 0;
        (shown ? shownRates : hiddenRates).push_back(count / (timer.nsecsElapsed() / 1e9));
    }
    QCoreApplication::processEvents();
    qint64 left = 0;
    for (int motor = 0; motor < 4; ++motor)
        left += Qx31ComDouble::queued(3, motor);

    std::printf("Dispatch of message A, %d runs of %.1f s each way (messages per second: "
                "median, 10th to 90th percentile)\n",
        runs, seconds);
    const Spread shown = spread(shownRates);
    const Spread hidden = spread(hiddenRates);
    std::printf("  four windows shown and redrawing: %8.0f  %.0f to %.0f\n", shown.median,
        shown.low, shown.high);
    std::printf("  all windows hidden (dropped):     %8.0f  %.0f to %.0f\n", hidden.median,
        hidden.low, hidden.high);
    std::printf("  announced %lld (%lld to shown windows), left in the library %lld\n", announced,
        announcedShown, left);
    std::printf("  target >= 100,000 per second with the windows shown: %s\n",
        shown.median >= 100000 ? "met" : "not met");
    return left == 0 ? 0 : 1;
}
