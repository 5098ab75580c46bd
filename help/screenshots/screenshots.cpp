// Takes the help document's screenshots: the real main window with the real
// board library, connected to the board simulator on 127.0.0.1, motors
// streaming and a step response caught by the trigger. Run by
// scripts/screenshots, which starts the simulator and isolates the settings.
#include "boardvalues.h"
#include "darkpalette.h"
#include "mainwindow.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "readout.h"
#include "registerwidget.h"
#include "stepfigureswidget.h"
#include "tuningpanel.h"
#include "tuningsession.h"
#include "view.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void save(QWidget *widget, const QString &path)
{
    if (!widget->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    MainWindow window;
    window.resize(1180, 900);
    window.show();
    if (!waitFor(
            [&] { return window.statusBar()->currentMessage().contains("Connected"); }, 5000)) {
        std::fprintf(stderr, "the simulator did not answer\n");
        return 1;
    }

    auto *mdi = qobject_cast<QMdiArea *>(window.centralWidget());
    QList<MessageAWindow *> motors;
    for (QMdiSubWindow *sub : mdi->subWindowList())
        motors.append(qobject_cast<MessageAWindow *>(sub));

    // Motor 0 waits for the set-point's step from 150 down to -300 rpm.
    morlan::qt::scope::View *scope = motors[0]->messageAWidget()->scopeView();
    scope->setTrigger(0, morlan::qt::scope::TriggerFallingEdge);
    // Through the panel's boxes, as a user would; the board session sends.
    window.findChild<RegisterWidget *>()->switchMonitoringOn();

    const auto fired = [&] {
        const auto &samples = scope->channel(0).samples;
        // A firing restarts the store: its first sample is then the step.
        return !samples.isEmpty() && samples.first().x() > 1000 && samples.first().y() < 0
            && samples.at(samples.size() - 1).x() - samples.first().x() > 1000;
    };
    if (!waitFor(fired, 40000)) {
        std::fprintf(stderr, "no step response within 40 s\n");
        return 1;
    }
    // Let the roll-mode windows fill their screens too.
    waitFor([] { return false; }, 300);

    save(&window, out.filePath(QStringLiteral("mainwindow.png")));
    save(motors[0], out.filePath(QStringLiteral("scope.png")));
    motors[1]->messageAWidget()->setCurrentIndex(1);
    save(motors[1], out.filePath(QStringLiteral("values.png")));
    save(window.findChild<RegisterWidget *>(), out.filePath(QStringLiteral("registers.png")));

    // Measuring: one sweep of the same step with a tenth of the screen before
    // it, the cursors on the step and where the speed has settled, and the
    // step-response figures under the readout.
    using morlan::qt::scope::Acquisition;
    motors[0]->resize(620, 600);
    scope->setPreTrigger(10);
    scope->armSingle();
    if (!waitFor([&] { return scope->acquisition() == Acquisition::Stopped; }, 40000)) {
        std::fprintf(stderr, "no single sweep within 40 s\n");
        return 1;
    }
    const int width = scope->plotArea().width();
    scope->setCursor(0, width * 0.1);
    scope->setCursor(1, width * 0.4);
    const StepFiguresWidget *figures = motors[0]->messageAWidget()->stepFigures();
    waitFor([&] { return figures->copyButton()->isEnabled(); }, 2000);
    save(motors[0], out.filePath(QStringLiteral("measure.png")));

    // A reference: the sweep just measured kept, the gains of a loop that
    // stops short of the set-point sent through the register panel, and the
    // same step caught again, drawn over the reference with both figures.
    morlan::qt::scope::Readout *readout = motors[0]->messageAWidget()->readout();
    readout->referenceButton()->click();
    scope->clearCursors();
    emit window.findChild<RegisterWidget *>()->setPIParam(0, 1.2f, 0.002f, 0.0f);
    scope->armSingle();
    if (!waitFor([&] { return scope->acquisition() == Acquisition::Stopped; }, 40000)) {
        std::fprintf(stderr, "no second single sweep within 40 s\n");
        return 1;
    }
    waitFor([&] { return figures->rows() == 4; }, 2000);
    save(motors[0], out.filePath(QStringLiteral("reference.png")));

    // Tuning: motor 0 identified from its last 15 s, the balanced suggestion
    // applied, and the next set-point step measured beside the prediction.
    const auto *session = window.findChild<TuningSession *>();
    if (!waitFor(
            [&] { return session->history().spanMs(0) >= SampleHistory::SpanMs - 100; }, 20000)) {
        std::fprintf(stderr, "motor 0 has no 15 s of samples\n");
        return 1;
    }
    mdi->setActiveSubWindow(motors[0]);
    window.findChild<QAction *>(QStringLiteral("tuneAction"))->trigger();
    auto *panel = window.findChild<TuningPanel *>();
    if (panel->tuning().state() != MotorTuning::State::Identified) {
        std::fprintf(stderr, "motor 0 not identified: %s\n", qPrintable(panel->tuning().refusal()));
        return 1;
    }
    panel->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
    if (!waitFor([&] { return session->measuredStep(0).has_value(); }, 10000)) {
        std::fprintf(stderr, "no step measured within 10 s\n");
        return 1;
    }
    panel->resize(panel->sizeHint().expandedTo(QSize(940, 560)));
    waitFor([] { return false; }, 300);
    save(panel, out.filePath(QStringLiteral("tuning.png")));
    panel->close();

    // A dark desktop: the Fusion style with a dark theme's palette and its
    // larger font, the main window as it streams.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(desktopDarkPalette());
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.1);
    QApplication::setFont(font);
    for (MessageAWindow *motor : motors)
        motor->messageAWidget()->setCurrentIndex(0);
    scope->clearReference();
    scope->setRunning(true);
    waitFor([] { return false; }, 500);
    // Tiled anew the window grows until each motor window has the room its
    // larger texts need.
    mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mdi->tileSubWindows();
    waitFor([] { return false; }, 1000);
    save(&window, out.filePath(QStringLiteral("dark.png")));
    return 0;
}
