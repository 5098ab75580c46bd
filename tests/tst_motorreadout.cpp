#include "messageawidget.h"
#include "messageawindow.h"
#include "readout.h"
#include "stepfigureswidget.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMdiArea>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace morlan::qt::scope;

namespace {

// One motor window in an MDI area, shown, as the main window holds it.
class Fixture
{
public:
    Fixture()
    {
        mainWindow.setCentralWidget(area);
        window = new MessageAWindow(area, 0);
        area->addSubWindow(window);
        window->show();
        window->resize(640, 560);
        mainWindow.resize(800, 700);
        mainWindow.show();
    }

    MessageAWidget *tabs() const { return window->messageAWidget(); }
    View *view() const { return tabs()->scopeView(); }

    QMainWindow mainWindow;
    QMdiArea *area = new QMdiArea(&mainWindow);
    MessageAWindow *window = nullptr;
};

} // namespace

// The motor window's measuring: the readout under its scope, the keys, the
// step-response figures of a held sweep, and rolled curves that keep still
// between samples at the window's own refresh ticks.
class TestMotorReadout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scopeTab();
    void keysOfTheFocusedScope();
    void stepFiguresOfASingleSweep();
    void rolledPictureKeepsStill_data();
    void rolledPictureKeepsStill();
};

void TestMotorReadout::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// The readout and the figures lie under the scope, outside its picture, and
// show the window's channels with their units.
void TestMotorReadout::scopeTab()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    QWidget *page = f.tabs()->widget(0);
    Readout *readout = f.tabs()->readout();
    StepFiguresWidget *figures = f.tabs()->stepFigures();
    QVERIFY(
        page->isAncestorOf(f.view()) && page->isAncestorOf(readout) && page->isAncestorOf(figures));
    QVERIFY(readout->isVisible() && figures->isVisible());
    QVERIFY(readout->geometry().top() > f.view()->geometry().bottom());
    QVERIFY(figures->geometry().top() > readout->geometry().bottom());
    QVERIFY(!figures->copyButton()->isEnabled());

    QCOMPARE(readout->text(),
        QStringLiteral("Roll   100 ms/div   Trigger: off\n"
                       "Speed Set-Point [rpm]: 100 rpm/div, offset 0 rpm\n"
                       "Actual Speed [rpm]: 100 rpm/div, offset 0 rpm\n"
                       "Current [A]: 1 A/div, offset 0 A\n"
                       "Control Value: 50/div, offset 0"));
    f.view()->setTriggerLevel(0, 150);
    f.view()->setTrigger(0, TriggerRisingEdge);
    QVERIFY(readout->text().startsWith(
        "Armed   100 ms/div   Trigger: Speed Set-Point [rpm] rising at 150 rpm\n"));
}

// Clicking the scope gives it the keys; the readout's buttons leave them there.
void TestMotorReadout::keysOfTheFocusedScope()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    View *view = f.view();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->plotArea().center());
    QTRY_COMPARE(QApplication::focusWidget(), view);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f.tabs()->readout()->text().startsWith("Stopped"));
    f.tabs()->readout()->runButton()->click();
    QVERIFY(view->isRunning());
    QCOMPARE(QApplication::focusWidget(), view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
    QVERIFY(view->isSingleArmed());
}

// A single sweep over a set-point step and a first-order response: once it
// stops, the window shows the figures and copies them as text.
void TestMotorReadout::stepFiguresOfASingleSweep()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    MessageAWidget *tabs = f.tabs();
    View *view = f.view();
    StepFiguresWidget *figures = tabs->stepFigures();
    view->setTriggerLevel(0, 0);
    view->setTrigger(0, TriggerRisingEdge);
    view->setPreTrigger(10);
    tabs->readout()->singleButton()->click();

    const double tau = 50;
    for (unsigned int t = 0; t <= 2500; t += 5) {
        const bool stepped = t >= 1000;
        const float actual = stepped ? -300 + 600 * (1 - std::exp(-(t - 1000.0) / tau)) : -300;
        tabs->addMessageA({t, stepped ? 300.0f : -300.0f, actual, 0.5f, 10, 0});
        if (t % 100 == 0)
            QTest::qWait(12);
    }
    QTRY_COMPARE(view->acquisition(), Acquisition::Stopped);
    QTRY_VERIFY(figures->copyButton()->isEnabled());
    const QString copied = figures->copyText();
    QVERIFY2(copied.startsWith("Step: -300 to 300 rpm at 1000 ms\n"), qPrintable(copied));
    // 10 to 90 % of a first-order response: tau ln 9.
    QVERIFY2(copied.contains("Rise time 10-90 %: 109.9 ms"), qPrintable(copied));
    QCOMPARE(figures->text(), QString(copied).replace('\n', "; "));

    figures->copyButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), copied);

    // Running again, the figures wait for the next held sweep.
    view->setRunning(true);
    view->setTrigger(0, TriggerOff);
    QVERIFY(figures->text().contains("once a sweep is held"));
    QVERIFY(!figures->copyButton()->isEnabled());
}

void TestMotorReadout::rolledPictureKeepsStill_data()
{
    QTest::addColumn<double>("xscale");
    QTest::addColumn<unsigned int>("interval");

    QTest::newRow("default scale, 100 samples/s") << 100.0 << 10u;
    QTest::newRow("10 ms/div, 100 samples/s") << 10.0 << 10u;
    QTest::newRow("default scale, 30 samples/s") << 100.0 << 33u;
}

// Real refresh ticks: a tick that finds no sample leaves the rolled picture
// as it is, and the next sample draws the newest on the right edge.
void TestMotorReadout::rolledPictureKeepsStill()
{
    QFETCH(double, xscale);
    QFETCH(unsigned int, interval);

    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    MessageAWidget *tabs = f.tabs();
    View *view = f.view();
    for (int c = 0; c < 4; ++c)
        view->setXscale(c, xscale);
    const QTimer *timer = tabs->refreshTimer();
    unsigned int t = 0;
    const auto sample = [&] {
        const float y = float(200 * std::sin(t / 70.0));
        tabs->addMessageA({t, y, y / 2, y / 400, std::int32_t(std::lround(y / 4)), 0});
        t += interval;
    };
    while (t < 30 * xscale)
        sample();

    for (int round = 0; round < 6; ++round) {
        QTRY_VERIFY(!timer->isActive());
        const double right = view->plotArea().right();
        QCOMPARE(ViewTestAccess::lastCurvePoints(*view).first().x(), right);
        const QImage rolled = view->grab().toImage();
        const qint64 key = view->pixmap().cacheKey();

        // Ticks without a sample, as when the refresh outpaces the samples.
        tabs->setRefreshing(true);
        QVERIFY(timer->isActive());
        QTRY_VERIFY(!timer->isActive());
        QTest::qWait(25);
        QCOMPARE(view->pixmap().cacheKey(), key);
        QCOMPARE(view->grab().toImage(), rolled);

        sample();
    }
}

QTEST_MAIN(TestMotorReadout)
#include "tst_motorreadout.moc"
