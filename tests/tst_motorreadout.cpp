#include "messageawidget.h"
#include "messageawindow.h"
#include "readout.h"
#include "stepfigureswidget.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace morlan::qt::scope;

Q_DECLARE_METATYPE(StepResponse::Failure)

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
    void stepFiguresOfASingleSweep_data();
    void stepFiguresOfASingleSweep();
    void copyNamesMotorGainsAndTime_data();
    void copyNamesMotorGainsAndTime();
    void sweepWithoutFiguresSaysWhy_data();
    void sweepWithoutFiguresSaysWhy();
    void referenceBesideTheLiveFigures();
    void readoutWholeAtTheDefaultSize_data();
    void readoutWholeAtTheDefaultSize();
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
    QVERIFY(ViewTestAccess::isSingleArmed(*view));
}

namespace {

// A single sweep of a set-point step from -300 to 300 rpm at 1000 ms and a
// first-order response of time constant `tau`, every 5 ms, at the window's
// refresh ticks, until the sweep stops. From 12 tau on, 0.004 rpm short, the
// response is the set-point exactly, as no float near 300 would be otherwise.
void singleSweep(MessageAWidget *tabs, double tau, int preTrigger)
{
    View *view = tabs->scopeView();
    view->setTriggerLevel(0, 0);
    view->setTrigger(0, TriggerRisingEdge);
    view->setPreTrigger(preTrigger);
    tabs->readout()->singleButton()->click();
    for (unsigned int t = 0; t <= 2500; t += 5) {
        const bool stepped = t >= 1000;
        float actual = stepped ? -300 + 600 * (1 - std::exp(-(t - 1000.0) / tau)) : -300;
        if (t - 1000.0 >= 12 * tau)
            actual = 300;
        tabs->addMessageA({t, stepped ? 300.0f : -300.0f, actual, 0.5f, 10, 0});
        if (t % 100 == 0)
            QTest::qWait(12);
    }
    QTRY_COMPARE(view->acquisition(), Acquisition::Stopped);
}

// The numbers in a text, in order.
QList<double> numbersIn(const QString &text)
{
    QList<double> numbers;
    static const QRegularExpression number(QStringLiteral("[-+]?[0-9]+(\\.[0-9]+)?"));
    for (const QRegularExpressionMatch &m : number.globalMatch(text))
        numbers << m.captured().toDouble();
    return numbers;
}

bool near(const QList<double> &numbers, const QList<double> &expected, double tolerance)
{
    if (numbers.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (std::abs(numbers.at(i) - expected.at(i)) > tolerance)
            return false;
    }
    return true;
}

} // namespace

void TestMotorReadout::stepFiguresOfASingleSweep_data()
{
    QTest::addColumn<int>("preTrigger");
    QTest::addColumn<QString>("shown");

    // 10 to 90 % of a first-order response in tau ln 9, into 2 % in tau ln 50.
    QTest::newRow("10 % pre-trigger")
        << 10 << "Rise 110 ms   Overshoot 0.0 %   Settling 196 ms   Error 0.00 rpm";
    // The sweep starts at the crossing: the set-point before it is not in it.
    QTest::newRow("no pre-trigger") << 0
                                    << "No step in the sweep: set a pre-trigger (e.g. 10 %)\n"
                                       "so that the sweep keeps the moment before the step.";
}

// Once a single sweep stops, the window shows the figures of its step and
// copies them as text, or says what the sweep needs.
void TestMotorReadout::stepFiguresOfASingleSweep()
{
    QFETCH(int, preTrigger);
    QFETCH(QString, shown);

    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    MessageAWidget *tabs = f.tabs();
    StepFiguresWidget *figures = tabs->stepFigures();
    f.window->setGains(1.2f, 0.002f);
    singleSweep(tabs, 50, preTrigger);
    QTRY_COMPARE(figures->text(), shown);
    const QString copied = figures->copyText();
    QCOMPARE(figures->copyButton()->isEnabled(), !copied.isEmpty());
    if (preTrigger == 0) {
        QVERIFY(copied.isEmpty());
        return;
    }
    QVERIFY2(copied.startsWith("Motor 0, step response of "), qPrintable(copied));
    QVERIFY2(copied.contains("\nGains: kp 1.2, ki 0.002 (last sent in this session)\n"
                             "Step: -300 to 300 rpm at 1000 ms\n"
                             "Rise time 10-90 %: 110 ms\n"
                             "Overshoot: 0.0 %\n"
                             "Settling time 2 %: 196 ms\n"
                             "Steady-state error: 0.00 rpm"),
        qPrintable(copied));
    figures->copyButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), copied);

    // Running again, the figures wait for the next held sweep.
    f.view()->setRunning(true);
    f.view()->setTrigger(0, TriggerOff);
    QVERIFY(figures->text().contains("once a sweep is held"));
    QVERIFY(!figures->copyButton()->isEnabled());
}

void TestMotorReadout::copyNamesMotorGainsAndTime_data()
{
    QTest::addColumn<QList<float>>("gains"); // kp, ki; none: none sent
    QTest::addColumn<QString>("line");

    QTest::newRow("none sent") << QList<float>()
                               << "Gains: none sent in this session, so the board's own are in "
                                  "force";
    QTest::newRow("both sent") << QList<float> {1.2f, 0.002f}
                               << "Gains: kp 1.2, ki 0.002 (last sent in this session)";
    // The register panel's "Default", one step below zero.
    QTest::newRow("kp the board's own") << QList<float> {-0.01f, 0.005f}
                                        << "Gains: kp the board's own, ki 0.005 (last sent in "
                                           "this session)";
}

// The copy opens with the motor and the time the sweep was measured, then
// the gains in force then: gains sent later are the next sweep's.
void TestMotorReadout::copyNamesMotorGainsAndTime()
{
    QFETCH(QList<float>, gains);
    QFETCH(QString, line);

    StepFiguresWidget figures(nullptr);
    figures.setMotor(2);
    if (!gains.isEmpty())
        figures.setGains(gains.at(0), gains.at(1));
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    figures.showFigures(
        StepFigures {1000, 0, 300, 330.1, 0, qQNaN(), 12.66}, StepResponse::Failure::None, 10);
    const QDateTime after = QDateTime::currentDateTime();
    figures.setGains(0.5f, 0.01f);

    const QStringList lines = figures.copyText().split(u'\n');
    QCOMPARE(lines.size(), 7);
    const QString head = QStringLiteral("Motor 2, step response of ");
    QVERIFY2(lines.at(0).startsWith(head), qPrintable(lines.at(0)));
    const QDateTime measured = QDateTime::fromString(
        lines.at(0).mid(head.size()), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(measured.isValid() && measured >= before && measured <= after);
    QCOMPARE(lines.at(1), line);
    QCOMPARE(lines.mid(2),
        QStringList(
            {"Step: 0 to 300 rpm at 1000 ms", "Rise time 10-90 %: 330.1 ms", "Overshoot: 0.0 %",
                "Settling time 2 %: not settled", "Steady-state error: 12.66 rpm"}));
    QCOMPARE(figures.text(),
        QStringLiteral("Rise 330.1 ms   Overshoot 0.0 %   Settling not settled   Error 12.66 rpm"));
}

void TestMotorReadout::sweepWithoutFiguresSaysWhy_data()
{
    QTest::addColumn<StepResponse::Failure>("failure");
    QTest::addColumn<int>("preTrigger");
    QTest::addColumn<QString>("shown");

    QTest::newRow("no step, no pre-trigger")
        << StepResponse::Failure::NoStep << 0
        << "No step in the sweep: set a pre-trigger (e.g. 10 %)\n"
           "so that the sweep keeps the moment before the step.";
    QTest::newRow("no step with a pre-trigger")
        << StepResponse::Failure::NoStep << 25
        << "No step in the sweep: the speed set-point does not change in it.";
    QTest::newRow("too few samples") << StepResponse::Failure::TooFewSamples << 10
                                     << "Too few samples after the step to measure it (at least 3)";
}

void TestMotorReadout::sweepWithoutFiguresSaysWhy()
{
    QFETCH(StepResponse::Failure, failure);
    QFETCH(int, preTrigger);
    QFETCH(QString, shown);

    StepFiguresWidget figures(nullptr);
    figures.showFigures(std::nullopt, failure, preTrigger);
    QCOMPARE(figures.text(), shown);
    QVERIFY(figures.copyText().isEmpty());
    QVERIFY(!figures.copyButton()->isEnabled());
}

// A sweep held as the reference keeps its figures beside those of the next
// sweep, with the differences (live less reference), until it is cleared; so
// does the copy.
void TestMotorReadout::referenceBesideTheLiveFigures()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    MessageAWidget *tabs = f.tabs();
    StepFiguresWidget *figures = tabs->stepFigures();
    QToolButton *hold = tabs->readout()->referenceButton();
    singleSweep(tabs, 50, 10);
    QTRY_VERIFY(hold->isEnabled());
    hold->click();
    QVERIFY(f.view()->hasReference());

    // A slower loop: rise tau ln 9 and settling tau ln 50, 10 ms more tau.
    singleSweep(tabs, 60, 10);
    QTRY_COMPARE(figures->rows(), 4);
    const QStringList rows = figures->text().split(u'\n');
    QCOMPARE(rows.at(0), QStringLiteral("Rise   Overshoot   Settling   Error"));
    const double ln9 = std::log(9.0);
    const double ln50 = std::log(50.0);
    QVERIFY2(rows.at(1).startsWith("Live   ")
            && near(numbersIn(rows.at(1)), {60 * ln9, 0, 60 * ln50, 0}, 0.5),
        qPrintable(rows.at(1)));
    QVERIFY2(rows.at(2).startsWith("Reference   ")
            && near(numbersIn(rows.at(2)), {50 * ln9, 0, 50 * ln50, 0}, 0.5),
        qPrintable(rows.at(2)));
    QVERIFY2(rows.at(3).startsWith("Difference   +")
            && near(numbersIn(rows.at(3)), {10 * ln9, 0, 10 * ln50, 0}, 0.5),
        qPrintable(rows.at(3)));
    const QString copied = figures->copyText();
    QVERIFY2(copied.contains("\n\nReference: Motor 0, step response of "), qPrintable(copied));
    const qsizetype difference = copied.indexOf("\n\nLive less reference\n");
    QVERIFY(difference > 0);
    QVERIFY2(near(numbersIn(copied.mid(difference)), {10, -90, 10 * ln9, 0, 2, 10 * ln50, 0}, 0.5),
        qPrintable(copied));

    hold->click();
    QVERIFY(!f.view()->hasReference());
    QCOMPARE(figures->rows(), 1);
    QVERIFY(!figures->copyText().contains("Reference"));
}

void TestMotorReadout::readoutWholeAtTheDefaultSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("reference");
    // A quarter of the tool's main window on a 1366 x 768 screen, as it
    // tiles the four motor windows at the start; and narrower, with room for
    // the acquisition line's second row.
    QTest::newRow("default") << QSize(509, 361) << false;
    QTest::newRow("default, with a reference") << QSize(509, 361) << true;
    QTest::newRow("narrower") << QSize(400, 420) << false;
}

// The acquisition line, trigger level included, is whole at the motor
// windows' default size, in as many rows as it needs; the channels' lines
// give way, and the readout's tooltip holds them all. The figures' rows are
// whole too: a reference's table takes its rows off the scope.
void TestMotorReadout::readoutWholeAtTheDefaultSize()
{
    QFETCH(QSize, size);
    QFETCH(bool, reference);

    Fixture f;
    f.window->resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    View *view = f.view();
    StepFiguresWidget *figures = f.tabs()->stepFigures();
    if (reference) {
        singleSweep(f.tabs(), 50, 10);
        QTRY_VERIFY(f.tabs()->readout()->referenceButton()->isEnabled());
        f.tabs()->readout()->referenceButton()->click();
        QCOMPARE(figures->rows(), 4);
    }
    view->setTriggerLevel(0, 150);
    view->setTrigger(0, TriggerRisingEdge);
    Readout *readout = f.tabs()->readout();
    const QString state = Readout::lines(*view).first();
    QCOMPARE(state.mid(state.indexOf("   ")),
        QStringLiteral("   100 ms/div   Trigger: Speed Set-Point [rpm] rising at 150 rpm"));

    QLabel *label = readout->stateLabel();
    const QFontMetrics metrics(label->font());
    QTRY_COMPARE(
        label->text(), Readout::wrapped(state, metrics, label->contentsRect().width()).join(u'\n'));
    const int rows = int(label->text().count(u'\n')) + 1;
    QCOMPARE(rows, size.width() < 500 ? 2 : 1);
    QVERIFY(label->contentsRect().height() >= rows * metrics.lineSpacing());
    // Whole on the page, above the figures, which are whole under it.
    QTRY_VERIFY(figures->height() >= figures->sizeHint().height());
    QWidget *page = f.tabs()->widget(0);
    const QRect onPage(label->mapTo(page, QPoint(0, 0)), label->size());
    QVERIFY(page->rect().contains(onPage));
    const QRect figuresOnPage(figures->mapTo(page, QPoint(0, 0)), figures->size());
    QVERIFY(onPage.bottom() < figuresOnPage.top());
    QVERIFY(page->rect().contains(figuresOnPage));
    QVERIFY(view->geometry().bottom() < readout->geometry().top());
    QCOMPARE(view->minimumHeight(), 240 - figures->extraHeight());
    QCOMPARE(readout->toolTip(), readout->text());
    QVERIFY(readout->toolTip().startsWith(state + "\nSpeed Set-Point [rpm]: 100 rpm/div"));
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
        const qint64 key = ViewTestAccess::pixmap(*view).cacheKey();

        // Ticks without a sample, as when the refresh outpaces the samples;
        // then whatever repaint they asked for.
        QSignalSpy ticks(timer, &QTimer::timeout);
        tabs->setRefreshing(true);
        QVERIFY(timer->isActive());
        QTRY_VERIFY(!timer->isActive());
        QVERIFY(!ticks.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(ViewTestAccess::pixmap(*view).cacheKey(), key);
        QCOMPARE(view->grab().toImage(), rolled);

        sample();
    }
}

QTEST_MAIN(TestMotorReadout)
#include "tst_motorreadout.moc"
