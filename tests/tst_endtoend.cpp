// The real program's main window with the real board library against the board
// simulator on loopback. Binds the tool's fixed ports 8899 and 8809.
#include "boardvalues.h"
#include "channel.h"
#include "connectionstatuswidget.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "messageawindow.h"
#include "qx31com.h"
#include "registerwidget.h"
#include "simulatorstop.h"
#include "view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLCDNumber>
#include <QMdiArea>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using namespace MainWindowProbe;

// One simulator process serves all tests, so monitoring switched on in one is still on in the
// next, while the main window is new for each.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void connectsToSimulator();
    void monitoringStreamsSamples();
    void registerChangeAppliedAndReported();
    void updateTimerRunsWhileMessagesCome();

private:
    bool simulatorSaid(const QString &line);

    QProcess simulator;
    // Grows for the whole run and is never cleared, so a line once printed is found from then on;
    // a test has to wait for a line that no earlier step caused.
    QString simulatorOutput;
    MainWindow *window = nullptr;
};

void TestEndToEnd::initTestCase()
{
    MainWindowProbe::useTestSettings();
    QSettings().clear();

    simulator.setProgram(QStringLiteral(QX31SIM_PATH));
    simulator.setArguments({"--bind", "127.0.0.1", "--port", QString::number(Board::boardPort),
        "--firmware", "QX31 end-to-end", "--rate", "200", "-v"});
    // Merged, so that simulatorSaid() finds a line whether it went to standard output or to
    // standard error.
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    simulator.start();
    QVERIFY2(simulator.waitForStarted(), qPrintable(simulator.errorString()));
    // A started process need not have bound its port yet. Waiting for this line keeps the first
    // window from asking for the firmware too early.
    QTRY_VERIFY(simulatorSaid(QStringLiteral("listening on 127.0.0.1:%1").arg(Board::boardPort)));
}

void TestEndToEnd::cleanupTestCase()
{
    SimulatorStop::request(simulator);
    QVERIFY(simulator.waitForFinished(5000));
}

void TestEndToEnd::init()
{
    // The window connects by itself when built, so the tests only wait for the status text.
    window = new MainWindow;
    window->resize(1000, 800);
    window->show();
}

void TestEndToEnd::cleanup()
{
    delete window;
    window = nullptr;
}

// Each call drains what has arrived and searches all output so far, so a line split over two reads
// is found when the check is repeated.
bool TestEndToEnd::simulatorSaid(const QString &line)
{
    simulatorOutput += QString::fromLocal8Bit(simulator.readAll());
    return simulatorOutput.contains(line);
}

void TestEndToEnd::connectsToSimulator()
{
    QTRY_COMPARE(window->statusBar()->currentMessage(),
        QStringLiteral("QX31 end-to-end [Connected to 127.0.0.1]"));
    auto *label = window->statusBar()->findChild<ConnectionStatusWidget *>();
    QVERIFY(label);
    // QPixmap has no comparison of its own, so both are compared as images.
    QCOMPARE(label->pixmap().toImage(), QPixmap(QStringLiteral(":/images/online.png")).toImage());
}

void TestEndToEnd::monitoringStreamsSamples()
{
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QLatin1String("Connected")));
    // Sent through the library and not by a click, so that the box checked below can only come
    // from the board's report.
    send_SetMMONITOR(1, 1);

    const MessageAWidget *widget = motorWindow(*window, 1)->messageAWidget();
    QTRY_VERIFY(widget->scopeView()->channel(0).samples.size() > 5);
    motorWindow(*window, 1)->messageAWidget()->setCurrentIndex(1);
    QTRY_VERIFY(widget->valuesPanel()->timeLCD->value() > 0);
    // The board reported the new state: the panel shows it without a click.
    QTRY_VERIFY(registerBox(*window, 1, QStringLiteral("On"))->isChecked());
    // Other motors stay quiet.
    QVERIFY(motorWindow(*window, 0)->messageAWidget()->scopeView()->channel(0).samples.isEmpty());
}

void TestEndToEnd::registerChangeAppliedAndReported()
{
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QLatin1String("Connected")));

    // The wait for the simulator's line shows that the click went all the way to the board as
    // state 2.
    registerBox(*window, 2, QStringLiteral("External controller"))->click();
    QTRY_VERIFY(simulatorSaid(QStringLiteral("MCTRL motor 2 state 2")));

    // The tab turns green only when the board reports monitoring on.
    QCOMPARE(tabColour(*window, 0), QColor(Qt::red));
    registerBox(*window, 0, QStringLiteral("On"))->click();
    QTRY_VERIFY(simulatorSaid(QStringLiteral("MMONITOR motor 0 state 1")));
    QTRY_COMPARE(tabColour(*window, 0), QColor(Qt::green));
    QTRY_VERIFY(
        motorWindow(*window, 0)->messageAWidget()->scopeView()->channel(1).samples.size() > 5);
}

// Idle, the update timer stops; a stream that starts later is taken in all the
// same, and when it ends the timer stops again.
void TestEndToEnd::updateTimerRunsWhileMessagesCome()
{
    QTRY_VERIFY(window->statusBar()->currentMessage().contains(QLatin1String("Connected")));
    QTimer *updateTimer = nullptr;
    QTimer *healthTimer = nullptr;
    for (QTimer *timer : window->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (timer->interval() == 10)
            updateTimer = timer;
        else if (timer->isActive())
            healthTimer = timer;
    }
    QVERIFY(updateTimer);
    QVERIFY(healthTimer);
    // Whatever an earlier test switched on goes off: then nothing comes.
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        send_SetMMONITOR(motor, Board::MonitorOff);
    // Every answer in first: a report that comes after the timer stopped
    // starts it again, rightly.
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        QTRY_COMPARE(tabColour(*window, motor), QColor(Qt::red));
    QTest::qWait(100);
    QTRY_VERIFY(!updateTimer->isActive());
    // Through a tick of the health timer, which reads the library's counters,
    // the update timer stays stopped.
    QSignalSpy healthTicks(healthTimer, &QTimer::timeout);
    QVERIFY(healthTicks.wait(2 * healthTimer->interval()));
    QVERIFY(!updateTimer->isActive());

    QAbstractButton *box = registerBox(*window, 3, QStringLiteral("On"));
    box->click();
    const MessageAWidget *widget = motorWindow(*window, 3)->messageAWidget();
    QTRY_VERIFY(widget->scopeView()->channel(0).samples.size() > 20);
    QTRY_VERIFY(box->isChecked());
    box->click();
    QTRY_VERIFY(!updateTimer->isActive());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
