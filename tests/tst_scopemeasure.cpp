#include "readout.h"
#include "readoutlines.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace morlan::qt::scope;

// Measuring on the scope: the readout's text, Run/Stop and single shot, the
// pre-trigger, the cursors, the fit, and rolled curves that stay rolled.
class TestScopeMeasure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readoutLines_data();
    void readoutLines();
    void readoutFollowsTheView();
    void unitOf_data();
    void unitOf();
    void smallReadoutShowsWholeLines_data();
    void smallReadoutShowsWholeLines();

    void stopFreezesThePicture();
    void single_data();
    void single();
    void holdingAfterACompleteSweep();
    void keys();

    void preTrigger_data();
    void preTrigger();

    void valueAt_data();
    void valueAt();
    void cursorsWithShift();

    void fit_data();
    void fit();
    void fitSharesOneScalePerUnit();

    void wrapped_data();
    void wrapped();
    void triggerLevelTyped_data();
    void triggerLevelTyped();
    void triggerLevelOfTheSource();

    void reference();
    void referenceFollowsTheScales();

    void rolledCurveStaysRolled_data();
    void rolledCurveStaysRolled();
};

using Change = std::function<void(View &)>;
Q_DECLARE_METATYPE(Change)

namespace {

// Two channels with units, at the size whose geometry is known: the plot
// spans x 27 to 308 (282 pixels), 0.282 pixels per x unit at 100 per division.
void prepare(View &view)
{
    view.setChannelCount(2);
    view.setChannelName(0, QStringLiteral("Speed [rpm]"));
    view.setChannelName(1, QStringLiteral("Current [A]"));
    view.setXLabel(QStringLiteral("Time [ms]"));
    view.clearSelection();
    view.resize(320, 240);
    view.redraw();
}

void feed(View &view, int channel, double from, double to, double step,
    const std::function<double(double)> &y)
{
    for (double x = from; x <= to; x += step)
        view.addSample(channel, x, y(x));
}

void sendMouse(View &view, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    const Qt::MouseButton cause = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease
        ? Qt::MouseButtons()
        : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, pos, view.mapToGlobal(pos), cause, held, modifiers);
    QApplication::sendEvent(&view, &event);
}

const QString time100 = QStringLiteral("100 ms/div");

} // namespace

void TestScopeMeasure::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestScopeMeasure::readoutLines_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("expected");

    const QString speed = QStringLiteral("Speed [rpm]: 1 rpm/div, offset 0 rpm");
    const QString current = QStringLiteral("Current [A]: 1 A/div, offset 0 A");
    const auto ramp = [](View &v) {
        for (int c = 0; c < 2; ++c)
            feed(v, c, 0, 500, 10, [c](double x) { return (c + 1) * x / 10; });
        v.redraw();
    };

    QTest::newRow("defaults") << Change([](View &) {})
                              << QStringList {"Roll   100 ms/div   Trigger: off", speed, current};
    QTest::newRow("rising edge, scale and offset")
        << Change([](View &v) {
               v.setYscale(0, 100);
               v.setYOffset(0, -50);
               v.setTriggerLevel(0, 150);
               v.setTrigger(0, TriggerRisingEdge);
           })
        << QStringList {"Armed   100 ms/div   Trigger: Speed [rpm] rising at 150 rpm",
               "Speed [rpm]: 100 rpm/div, offset -50 rpm", current};
    QTest::newRow("a follower shows its source's trigger")
        << Change([](View &v) {
               v.setChannelEnabled(0, false);
               v.setTriggerLevel(0, -2.5);
               v.setTrigger(0, TriggerFallingEdge);
               v.setTrigger(1, 0);
               v.setYscale(1, 0.2);
           })
        << QStringList {"Armed   100 ms/div   Trigger: Speed [rpm] falling at -2.5 rpm",
               "Current [A]: 0.2 A/div, offset 0 A"};
    QTest::newRow("a channel on another time scale")
        << Change([](View &v) { v.setXscale(1, 50); })
        << QStringList {"Roll   100 ms/div   Trigger: off", speed, current + ", 50 ms/div"};
    QTest::newRow("stopped, without unit") << Change([](View &v) {
        v.setChannelName(1, "Control Value");
        v.setYscale(1, 50);
        v.setRunning(false);
    })
                                           << QStringList {"Stopped   100 ms/div   Trigger: off",
                                                  speed, "Control Value: 50/div, offset 0"};
    QTest::newRow("single without a trigger")
        << Change([](View &v) { v.armSingle(); })
        << QStringList {"Filling   100 ms/div   Trigger: off", speed, current};
    QTest::newRow("one cursor") << Change([&](View &v) {
        ramp(v);
        v.setCursor(0, 28.2);
    })
                                << QStringList {"Roll   100 ms/div   Trigger: off",
                                       speed + "   C1 10 rpm", current + "   C1 20 A",
                                       "Cursor: C1 100 ms"};
    QTest::newRow("two cursors") << Change([&](View &v) {
        ramp(v);
        v.setCursor(0, 28.2);
        v.setCursor(1, 141);
    })
                                 << QStringList {"Roll   100 ms/div   Trigger: off",
                                        speed + "   C1 10 rpm, C2 50 rpm, \u0394y 40 rpm",
                                        current + "   C1 20 A, C2 100 A, \u0394y 80 A",
                                        "Cursors: C1 100 ms, C2 500 ms, \u0394t 400 ms"};
    QTest::newRow("a cursor beyond the samples")
        << Change([&](View &v) {
               ramp(v);
               v.setCursor(0, 200);
           })
        << QStringList {"Roll   100 ms/div   Trigger: off", speed + "   C1 \u2013 rpm",
               current + "   C1 \u2013 A", "Cursor: C1 709.2 ms"};
}

void TestScopeMeasure::readoutLines()
{
    QFETCH(Change, change);
    QFETCH(QStringList, expected);

    View view;
    prepare(view);
    change(view);
    QCOMPARE(Readout::lines(view), expected);
}

// The unit is what the name's last brackets hold.
void TestScopeMeasure::unitOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::newRow("plain") << "Speed [rpm]"
                           << "rpm";
    QTest::newRow("spaces inside") << "Current [ A ]"
                                   << "A";
    QTest::newRow("the last of two") << "Value [raw] [%]"
                                     << "%";
    QTest::newRow("text after") << "Time [s] since start"
                                << "s";
    QTest::newRow("empty brackets") << "Count []"
                                    << "";
    QTest::newRow("none") << "Control Value"
                          << "";
    QTest::newRow("a last bracket left open") << "Speed [rpm] ["
                                              << "";
    QTest::newRow("only a closing one") << "Speed rpm]"
                                        << "";
}

void TestScopeMeasure::unitOf()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QCOMPARE(Readout::unitOf(name), unit);
}

// Menus and drags reach the widget through displayChanged(); so do the
// buttons' own doings.
void TestScopeMeasure::readoutFollowsTheView()
{
    View view;
    prepare(view);
    Readout readout(&view, nullptr);
    QVERIFY(readout.text().startsWith("Roll   100 ms/div"));

    view.setXscale(0, 20);
    QVERIFY(readout.text().startsWith("Roll   20 ms/div"));
    QCOMPARE(readout.runButton()->text(), QStringLiteral("Stop"));
    readout.runButton()->click();
    QVERIFY(!view.isRunning());
    QVERIFY(readout.text().startsWith("Stopped"));
    QCOMPARE(readout.runButton()->text(), QStringLiteral("Run"));

    readout.preTriggerBox()->setCurrentIndex(2);
    emit readout.preTriggerBox()->activated(2);
    QCOMPARE(view.preTrigger(), 25);
    view.setPreTrigger(50);
    QCOMPARE(readout.preTriggerBox()->currentText(), QStringLiteral("50 %"));

    view.addSample(0, 0, 3);
    view.setRunning(true);
    view.addSample(0, 10, 3);
    view.redraw();
    readout.fitButton()->click();
    QCOMPARE(view.channel(0).yscale, 0.1);
    QVERIFY(readout.text().contains("Speed [rpm]: 0.1 rpm/div, offset -3 rpm"));
    // Every line, the acquisition line too, is in the tooltip.
    QCOMPARE(readout.toolTip(), readout.text());

    // A reference can be held from a stopped sweep only, and cleared again.
    QToolButton *hold = readout.referenceButton();
    QCOMPARE(hold->text(), QStringLiteral("Hold as reference"));
    QVERIFY(!hold->isEnabled());
    readout.runButton()->click();
    QVERIFY(hold->isEnabled());
    hold->click();
    QVERIFY(view.hasReference());
    QCOMPARE(hold->text(), QStringLiteral("Clear reference"));
    readout.runButton()->click();
    QVERIFY(hold->isEnabled());
    hold->click();
    QVERIFY(!view.hasReference());
    QVERIFY(!hold->isEnabled());

    // Built anew only when what it shows may have changed: a name changed
    // without a redraw shows at the next redraw for new samples alone.
    view.setChannelName(0, QStringLiteral("Speed [rad/s]"));
    QVERIFY(!readout.text().contains("Speed [rad/s]"));
    view.addSample(0, 20, 3);
    view.redrawIfChanged();
    QVERIFY(readout.text().contains("Speed [rad/s]: 0.1 rad/s/div"));
}

// Stopped, samples are discarded and the picture stays; the trigger still
// sees the values, so resuming fires only on a real crossing.
void TestScopeMeasure::stopFreezesThePicture()
{
    View view;
    prepare(view);
    feed(view, 0, 0, 1500, 10, [](double x) { return std::sin(x / 100); });
    view.redrawIfChanged();
    const QImage before = ViewTestAccess::pixmap(view).toImage();
    const qsizetype stored = view.channel(0).samples.size();

    QSignalSpy changed(&view, &View::displayChanged);
    view.setRunning(false);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(view.acquisition(), Acquisition::Stopped);
    feed(view, 0, 1510, 3000, 10, [](double) { return 2.0; });
    view.redrawIfChanged();
    QCOMPARE(ViewTestAccess::pixmap(view).toImage(), before);
    QCOMPARE(view.channel(0).samples.size(), stored);
    QCOMPARE(view.channel(0).previousY, 2.0);

    view.setRunning(true);
    QCOMPARE(view.acquisition(), Acquisition::Roll);
    view.addSample(0, 3010, 2);
    QCOMPARE(view.channel(0).samples.last(), QPointF(3010, 2));
}

void TestScopeMeasure::single_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<double>("firstX");
    QTest::addColumn<double>("lastX");

    // The rising edge fires at x = 500 and completes with the first sample
    // beyond the right edge; without a trigger the samples fill one screen
    // from the arming on, and the first sample beyond it is not stored.
    QTest::newRow("rising edge") << int(TriggerRisingEdge) << 500.0 << 1500.0;
    QTest::newRow("no trigger") << int(TriggerOff) << 100.0 << 1100.0;
}

// A single shot stops by itself once its sweep is complete; its followers
// complete the same sweep, and nothing after it is stored.
void TestScopeMeasure::single()
{
    QFETCH(int, trigger);
    QFETCH(double, firstX);
    QFETCH(double, lastX);

    View view;
    prepare(view);
    view.setTrigger(0, trigger);
    view.setTrigger(1, 0);
    for (double x = 0; x < 100; x += 10) {
        view.addSample(0, x, -1);
        view.addSample(1, x, 5);
    }
    view.armSingle();
    QCOMPARE(view.acquisition(), trigger == TriggerOff ? Acquisition::Filling : Acquisition::Armed);
    QVERIFY(view.isRunning());

    QList<Acquisition> states;
    for (double x = 100; x <= 3000; x += 10) {
        view.addSample(0, x, x >= 500 ? 1 : -1);
        view.addSample(1, x, 5);
        if (states.isEmpty() || states.last() != view.acquisition())
            states << view.acquisition();
    }
    if (trigger == TriggerOff)
        QCOMPARE(states, QList<Acquisition>({Acquisition::Filling, Acquisition::Stopped}));
    else
        QCOMPARE(states,
            QList<Acquisition>({Acquisition::Armed, Acquisition::Triggered, Acquisition::Stopped}));
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(view.channel(c).samples.first().x(), firstX);
        QCOMPARE(view.channel(c).samples.last().x(), lastX);
    }
}

void TestScopeMeasure::holdingAfterACompleteSweep()
{
    View view;
    prepare(view);
    view.setTrigger(0, TriggerRisingEdge);
    view.addSample(0, 0, -1);
    view.addSample(0, 10, 1);
    QCOMPARE(view.acquisition(), Acquisition::Triggered);
    feed(view, 0, 20, 1200, 10, [](double) { return 1.0; });
    QCOMPARE(view.acquisition(), Acquisition::Holding);
    // A new crossing starts the next sweep at once.
    view.addSample(0, 1210, -1);
    view.addSample(0, 1220, 1);
    QCOMPARE(view.acquisition(), Acquisition::Triggered);
    view.setTrigger(0, TriggerOff);
    QCOMPARE(view.acquisition(), Acquisition::Roll);
}

void TestScopeMeasure::keys()
{
    View view;
    prepare(view);
    view.setTrigger(0, TriggerRisingEdge);
    QTest::keyClick(&view, Qt::Key_Space);
    QCOMPARE(view.acquisition(), Acquisition::Stopped);
    QTest::keyClick(&view, Qt::Key_Space);
    QVERIFY(view.isRunning());
    QTest::keyClick(&view, Qt::Key_Space);
    QTest::keyClick(&view, Qt::Key_S);
    QCOMPARE(view.acquisition(), Acquisition::Armed);
    view.setCursor(0, 10);
    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(view.cursorCount(), 0);
    view.addSample(0, 0, 4);
    view.redraw();
    QTest::keyClick(&view, Qt::Key_F);
    QCOMPARE(view.channel(0).yOffset, -4.0);
    // With a modifier the keys are not the scope's.
    QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(view.isRunning());
}

void TestScopeMeasure::preTrigger_data()
{
    QTest::addColumn<int>("share");
    for (const int share : View::preTriggerShares)
        QTest::addRow("%d %%", share) << share;
}

// A step from -1 to 1 at x = 1000 fires a rising edge at 0; the sweep then
// shows the share of a screen before the step, and the step lies that share
// of the plot's width from the left edge, where the mark points at it.
void TestScopeMeasure::preTrigger()
{
    QFETCH(int, share);

    View view;
    prepare(view);
    view.setTrigger(0, TriggerRisingEdge);
    view.setTrigger(1, 0);
    view.setPreTrigger(share);
    for (double x = 0; x <= 1400; x += 10) {
        view.addSample(0, x, x >= 1000 ? 1 : -1);
        view.addSample(1, x, x / 1000);
    }
    for (int c = 0; c < 2; ++c)
        QCOMPARE(view.channel(c).samples.first().x(), 1000.0 - share * 10);
    view.setChannelEnabled(1, false);
    view.redraw();

    const QRect plot = view.plotArea();
    const double stepColumn = plot.left() + share / 100.0 * plot.width();
    const QVector<QPointF> points = ViewTestAccess::lastCurvePoints(view);
    QVERIFY(!points.isEmpty());
    QCOMPARE(points.first().x(), plot.left() + 0.0);
    const QImage image = ViewTestAccess::pixmap(view).toImage();
    const int stepRow = ViewTestAccess::rowOf(view, 0, 1);
    QCOMPARE(image.pixelColor(qRound(stepColumn), stepRow), QColor(Qt::red));
    // Left of the step's edge the curve lies at -1.
    if (share > 0)
        QVERIFY(image.pixelColor(qRound(stepColumn) - 4, stepRow) != QColor(Qt::red));
    const QColor markColor = image.pixelColor(qRound(stepColumn), plot.bottom() + 5);
    QCOMPARE(markColor == view.palette().color(QPalette::WindowText), share > 0);
}

void TestScopeMeasure::valueAt_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected"); // NaN: none

    QTest::newRow("on a sample") << 100.0 << 10.0;
    QTest::newRow("between, rising") << 50.0 << 5.0;
    QTest::newRow("between, falling") << 175.0 << -5.0;
    QTest::newRow("first") << 0.0 << 0.0;
    QTest::newRow("last") << 200.0 << -10.0;
    QTest::newRow("before the samples") << -1.0 << qQNaN();
    QTest::newRow("after them") << 201.0 << qQNaN();
}

void TestScopeMeasure::valueAt()
{
    QFETCH(double, x);
    QFETCH(double, expected);

    View view;
    view.addSample(0, 0, 0);
    view.addSample(0, 100, 10);
    view.addSample(0, 200, -10);
    const double value = view.valueAt(0, x);
    if (std::isnan(expected))
        QVERIFY(std::isnan(value));
    else
        QCOMPARE(value, expected);
}

// Shift and the left button place, grab and drag the cursors; without Shift
// the press is the markers' as before, and Escape takes the cursors away.
void TestScopeMeasure::cursorsWithShift()
{
    View view;
    prepare(view);
    feed(view, 0, 0, 1000, 10, [](double x) { return x / 100; });
    view.redraw();
    const int left = view.plotArea().left();
    const QImage empty = ViewTestAccess::pixmap(view).toImage();

    sendMouse(view, QEvent::MouseButtonPress, {left + 50, 100}, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseButtonRelease, {left + 50, 100}, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseButtonPress, {left + 200, 100}, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseButtonRelease, {left + 200, 100}, Qt::ShiftModifier);
    QCOMPARE(view.cursorCount(), 2);
    QCOMPARE(ViewTestAccess::cursorColumn(view, 0), 50.0);
    QCOMPARE(ViewTestAccess::cursorColumn(view, 1), 200.0);
    QVERIFY(ViewTestAccess::pixmap(view).toImage() != empty);

    // Grab the second near its line and drag it.
    sendMouse(view, QEvent::MouseButtonPress, {left + 203, 100}, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseMove, {left + 141, 80}, Qt::NoModifier);
    sendMouse(view, QEvent::MouseButtonRelease, {left + 141, 80}, Qt::NoModifier);
    QCOMPARE(ViewTestAccess::cursorColumn(view, 1), 141.0);
    QCOMPARE(view.cursorX(1, 0), 500.0);
    QCOMPARE(view.valueAt(0, view.cursorX(1, 0)), 5.0);
    QVERIFY(qAbs(view.cursorX(1, 0) - view.cursorX(0, 0) - 91 / 0.282) < 1e-9);

    // Without Shift no cursor moves.
    sendMouse(view, QEvent::MouseButtonPress, {left + 100, 100}, Qt::NoModifier);
    sendMouse(view, QEvent::MouseMove, {left + 120, 100}, Qt::NoModifier);
    QCOMPARE(ViewTestAccess::cursorColumn(view, 0), 50.0);
    QCOMPARE(ViewTestAccess::cursorColumn(view, 1), 141.0);

    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(view.cursorCount(), 0);
    QCOMPARE(ViewTestAccess::pixmap(view).toImage(), empty);
}

void TestScopeMeasure::fit_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");

    QTest::newRow("a constant") << QList<double> {3, 3} << 0.1 << -3.0;
    QTest::newRow("exactly ten divisions") << QList<double> {-5, 5} << 1.0 << 0.0;
    QTest::newRow("just over") << QList<double> {-5, 5.01} << 2.0 << -0.005;
    QTest::newRow("the simulator's set-point") << QList<double> {-600, 150, 600} << 200.0 << 0.0;
    QTest::newRow("off centre") << QList<double> {1000, 1300} << 50.0 << -1150.0;
    QTest::newRow("beyond the largest step") << QList<double> {0, 1e6} << 1000.0 << -5e5;
}

// Fitted through the setters the channel menu uses: the scale, then the
// centring offset, each reported as the user's change.
void TestScopeMeasure::fit()
{
    QFETCH(QList<double>, values);
    QFETCH(double, scale);
    QFETCH(double, offset);

    View view;
    prepare(view);
    view.setChannelEnabled(1, false);
    for (int i = 0; i < values.size(); ++i)
        view.addSample(0, i * 10, values.at(i));
    view.addSample(1, 0, 1e9);
    view.redraw();
    QSignalSpy scales(&view, &View::yscaleChanged);
    QSignalSpy offsets(&view, &View::yOffsetChanged);

    view.fit();
    QCOMPARE(view.channel(0).yscale, scale);
    QCOMPARE(view.channel(0).yOffset, offset);
    QCOMPARE(scales.size(), 1);
    QCOMPARE(scales.first(), QVariantList({0, scale}));
    QCOMPARE(offsets.size(), offset == 0 ? 0 : 1);
    QCOMPARE(view.channel(1).yscale, 1.0);
    for (const double v : values) {
        const int row = ViewTestAccess::rowOf(view, 0, v);
        QVERIFY(row >= view.plotArea().top() && row <= view.plotArea().bottom());
    }
}

void TestScopeMeasure::rolledCurveStaysRolled_data()
{
    QTest::addColumn<double>("xscale");
    QTest::addColumn<QList<double>>("intervals");

    QTest::newRow("default scale, steady samples") << 100.0 << QList<double> {10};
    QTest::newRow("default scale, jittery samples") << 100.0 << QList<double> {9, 11, 10, 12, 8};
    QTest::newRow("10 per division, a sample each tenth") << 10.0 << QList<double> {10};
}

// Refreshes that redraw only on change, with and without a new sample in
// between: the newest sample stays on the right edge and a refresh without
// one leaves the picture as it is. redraw() itself still draws as always.
void TestScopeMeasure::rolledCurveStaysRolled()
{
    QFETCH(double, xscale);
    QFETCH(QList<double>, intervals);

    View view;
    prepare(view);
    view.setChannelEnabled(1, false);
    view.setXscale(0, xscale);
    double x = 0;
    int n = 0;
    const auto next = [&] {
        view.addSample(0, x, std::sin(x / 37));
        x += intervals.at(n++ % intervals.size());
    };
    while (x < 30 * xscale)
        next();
    const double right = view.plotArea().right();
    for (int round = 0; round < 40; ++round) {
        view.redrawIfChanged();
        QCOMPARE(ViewTestAccess::lastCurvePoints(view).first().x(), right);
        const qint64 drawn = ViewTestAccess::pixmap(view).cacheKey();
        const QImage picture = ViewTestAccess::pixmap(view).toImage();
        view.redrawIfChanged();
        QCOMPARE(ViewTestAccess::pixmap(view).cacheKey(), drawn);
        // A setting of the View's own keeps it rolled as well.
        view.setChannelColor(0, round % 2 ? Qt::red : Qt::darkRed);
        QCOMPARE(ViewTestAccess::lastCurvePoints(view).first().x(), right);
        view.setChannelColor(0, Qt::red);
        if (round % 2 == 0)
            QCOMPARE(ViewTestAccess::pixmap(view).toImage(), picture);
        next();
    }

    // redraw() places a curve that spans one screen from the left edge.
    view.redraw();
    view.redraw();
    QCOMPARE(ViewTestAccess::lastCurvePoints(view).first().x(), double(view.plotArea().left()));
}

void TestScopeMeasure::smallReadoutShowsWholeLines_data()
{
    QTest::addColumn<double>("heightInLines");
    QTest::addColumn<int>("shown");
    QTest::newRow("room for all") << 5.0 << 5;
    QTest::newRow("room for more") << 7.0 << 5;
    QTest::newRow("two and a half") << 2.5 << 2;
    QTest::newRow("less than one") << 0.5 << 0;
}

// A window too small for every line cuts whole lines off the end, never one
// through the middle, down to none; the rest stay in the readout's text.
void TestScopeMeasure::smallReadoutShowsWholeLines()
{
    QFETCH(double, heightInLines);
    QFETCH(int, shown);

    ReadoutLines lines(nullptr);
    const QStringList all {"a", "b", "c", "d", "e"};
    lines.setLines(all);
    const int spacing = lines.fontMetrics().lineSpacing();
    QCOMPARE(lines.sizeHint().height(), 5 * spacing);
    QCOMPARE(lines.minimumSizeHint().height(), 0);

    lines.show();
    lines.resize(100, int(heightInLines * spacing));
    QCOMPARE(lines.text(), all.mid(0, shown).join(u'\n'));
    QCOMPARE(lines.shownCount(), shown);
    QCOMPARE(lines.allText(), all.join(u'\n'));
}

// Set-point and speed in rpm keep one zero line: one scale and offset that
// fit both; the current has its own; channels without a unit are not taken
// for one unit.
void TestScopeMeasure::fitSharesOneScalePerUnit()
{
    View view;
    prepare(view);
    view.setChannelCount(5);
    const QStringList names {
        "Set-Point [rpm]", "Speed [rpm]", "Current [A]", "Control Value", "Duty"};
    const QList<QList<double>> values {
        {0, 300, 300}, {0, 150, 287.3}, {0.5, 2.5, 1}, {-40, 40, 0}, {1000, 1300, 1200}};
    for (int c = 0; c < 5; ++c) {
        view.setChannelName(c, names.at(c));
        for (int i = 0; i < 3; ++i)
            view.addSample(c, i * 10, values.at(c).at(i));
    }
    view.redraw();
    view.fit();
    const QList<double> scales {50, 50, 0.2, 10, 50};
    const QList<double> offsets {-150, -150, -1.5, 0, -1150};
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(view.channel(c).yscale, scales.at(c));
        QCOMPARE(view.channel(c).yOffset, offsets.at(c));
    }
    QCOMPARE(ViewTestAccess::rowOf(view, 0, 0), ViewTestAccess::rowOf(view, 1, 0));
}

void TestScopeMeasure::wrapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("widthOf"); // the widest row allowed
    QTest::addColumn<QStringList>("rows");

    const QString line
        = QStringLiteral("Armed   100 ms/div   Trigger: Speed [rpm] rising at 150 rpm");
    QTest::newRow("fits") << line << line << QStringList {line};
    QTest::newRow("between parts first")
        << line << QStringLiteral("Trigger: Speed [rpm] rising at 150 rpm")
        << QStringList {"Armed   100 ms/div", "Trigger: Speed [rpm] rising at 150 rpm"};
    QTest::newRow("then between words")
        << QStringLiteral("Armed   Trigger: Speed [rpm] rising at 150 rpm")
        << QStringLiteral("Trigger: Speed [rpm]")
        << QStringList {"Armed", "Trigger: Speed [rpm]", "rising at 150 rpm"};
    QTest::newRow("a word wider than the row")
        << QStringLiteral("Holding   Trigger: off") << QStringLiteral("Hold")
        << QStringList {"Holding", "Trigger:", "off"};
}

// Rows no wider than the width, broken where the parts meet before between
// words, and never through a word.
void TestScopeMeasure::wrapped()
{
    QFETCH(QString, text);
    QFETCH(QString, widthOf);
    QFETCH(QStringList, rows);

    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(Readout::wrapped(text, metrics, metrics.horizontalAdvance(widthOf)), rows);
}

void TestScopeMeasure::triggerLevelTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("level");

    QTest::newRow("whole") << "150" << 150.0;
    QTest::newRow("negative, decimals") << "-2.5" << -2.5;
    QTest::newRow("with the unit") << "150 rpm" << 150.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("not a number") << "abc" << 149.2;
    QTest::newRow("empty") << "" << 149.2;
    QTest::newRow("infinite") << "inf" << 149.2;
}

// Enter sets the level exactly, as a drag would report it; what does not read
// as a number leaves the level as it was and shows it again.
void TestScopeMeasure::triggerLevelTyped()
{
    QFETCH(QString, typed);
    QFETCH(double, level);

    View view;
    prepare(view);
    view.setTriggerLevel(0, 149.2);
    view.setTrigger(0, TriggerRisingEdge);
    Readout readout(&view, nullptr);
    QLineEdit *edit = readout.triggerLevelEdit();
    QCOMPARE(edit->text(), QStringLiteral("149.2"));
    QSignalSpy reported(&view, &View::triggerPositionChanged);

    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(view.channel(0).triggerLevel, level);
    QCOMPARE(reported.size(), level == 149.2 ? 0 : 1);
    QCOMPARE(edit->text(), QString::number(level));
    QVERIFY(readout.text().startsWith(
        QStringLiteral("Armed   100 ms/div   Trigger: Speed [rpm] rising at %1 rpm").arg(level)));
}

// The level belongs to the channel whose trigger governs the readout, in its
// unit: here the speed's, which the current follows.
void TestScopeMeasure::triggerLevelOfTheSource()
{
    View view;
    prepare(view);
    view.setChannelEnabled(0, false);
    view.setTrigger(0, TriggerFallingEdge);
    view.setTrigger(1, 0);
    Readout readout(&view, nullptr);
    QVERIFY(
        readout.text().startsWith("Armed   100 ms/div   Trigger: Speed [rpm] falling at 0 rpm"));
    const QList<QLabel *> labels = readout.findChildren<QLabel *>();
    QCOMPARE(std::count_if(labels.cbegin(), labels.cend(),
                 [](const QLabel *l) { return l->text() == QStringLiteral("rpm"); }),
        1);
    QLineEdit *edit = readout.triggerLevelEdit();
    edit->setText(QStringLiteral("-75"));
    edit->setModified(true);
    emit edit->editingFinished();
    QCOMPARE(view.channel(0).triggerLevel, -75.0);
    QCOMPARE(view.channel(1).triggerLevel, 0.0);
}

namespace {

// A sweep of a step from -1 to `height` at x = 500, the second channel half
// of it, caught by a rising edge on the first and held.
void holdSweep(View &view, double height)
{
    for (double x = 0; x <= 1600; x += 10) {
        const double y = x >= 500 ? height : -1;
        view.addSample(0, x, y);
        view.addSample(1, x, y / 2);
    }
    view.redraw();
}

int pixelsOf(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color ? 1 : 0;
    }
    return count;
}

} // namespace

// Held from a held sweep, the reference stays as the next sweeps come, drawn
// in the lighter colours beneath them, and goes into the copied image; once
// cleared, the picture is the one a scope that never held one draws.
void TestScopeMeasure::reference()
{
    View view;
    View never;
    for (View *v : {&view, &never}) {
        prepare(*v);
        v->setTrigger(0, TriggerRisingEdge);
        v->setTrigger(1, 0);
    }
    QVERIFY(!view.canHoldReference());
    view.holdReference();
    QVERIFY(!view.hasReference());

    holdSweep(view, 3);
    QCOMPARE(view.acquisition(), Acquisition::Holding);
    QVERIFY(view.canHoldReference());
    const QImage held = ViewTestAccess::pixmap(view).toImage();
    QSignalSpy changed(&view, &View::displayChanged);
    view.holdReference();
    QVERIFY(view.hasReference());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(ViewTestAccess::referenceSamples(view, 0), view.visibleSamples(0));
    QCOMPARE(ViewTestAccess::referenceSamples(view, 1), view.visibleSamples(1));

    // The next sweep steps higher: the reference's step lies where the held
    // one did, in the lighter red, beneath the new curve.
    holdSweep(view, 2);
    holdSweep(never, 2);
    const QColor background = view.palette().color(view.backgroundRole());
    const QColor lighter = PlotPainter::referenceColor(Qt::red, background);
    QVERIFY(lighter != QColor(Qt::red) && lighter != background);
    const QImage both = ViewTestAccess::pixmap(view).toImage();
    const int stepColumn = view.plotArea().left() + 6;
    const int row = ViewTestAccess::rowOf(view, 0, 3);
    QCOMPARE(held.pixelColor(stepColumn + 20, row), QColor(Qt::red));
    QCOMPARE(both.pixelColor(stepColumn + 20, row), lighter);
    QCOMPARE(both.pixelColor(stepColumn + 20, ViewTestAccess::rowOf(view, 0, 2)), QColor(Qt::red));
    QVERIFY(pixelsOf(both, PlotPainter::referenceColor(Qt::green, background)) > 0);

    view.on_copy_image();
    const QImage copied
        = QApplication::clipboard()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(
        copied.copy(QRect(QPoint(0, 0), both.size())), both.convertToFormat(QImage::Format_RGB32));
    never.on_copy_image();
    QCOMPARE(copied.height(), QApplication::clipboard()->pixmap().height() + 14);

    view.clearReference();
    QVERIFY(!view.hasReference());
    QVERIFY(ViewTestAccess::referenceSamples(view, 0).isEmpty());
    QCOMPARE(ViewTestAccess::pixmap(view).toImage(), ViewTestAccess::pixmap(never).toImage());
}

// The reference is drawn in the channels' current scales and offsets, from
// the left edge, and only for enabled channels.
void TestScopeMeasure::referenceFollowsTheScales()
{
    View view;
    prepare(view);
    view.setTrigger(0, TriggerRisingEdge);
    view.setTrigger(1, 0);
    holdSweep(view, 3);
    view.holdReference();
    view.setRunning(false);

    const QColor background = view.palette().color(view.backgroundRole());
    const QColor lighter = PlotPainter::referenceColor(Qt::red, background);
    view.setYscale(0, 0.5);
    view.setYOffset(0, -1);
    view.setChannelEnabled(1, false);
    const QImage image = ViewTestAccess::pixmap(view).toImage();
    const int column = view.plotArea().left() + 100;
    // The live curve is the same sweep: red over the lighter one on its row.
    QCOMPARE(image.pixelColor(column, ViewTestAccess::rowOf(view, 0, 3)), QColor(Qt::red));
    view.setChannelEnabled(0, false);
    view.setChannelEnabled(1, true);
    QCOMPARE(pixelsOf(ViewTestAccess::pixmap(view).toImage(), lighter), 0);
    // Without the live curves, the reference alone on the same rows.
    view.setChannelEnabled(0, true);
    view.setRunning(true);
    view.setTrigger(0, TriggerOff);
    view.armSingle();
    QCOMPARE(
        ViewTestAccess::pixmap(view).toImage().pixelColor(column, ViewTestAccess::rowOf(view, 0, 3)), lighter);
}

QTEST_MAIN(TestScopeMeasure)
#include "tst_scopemeasure.moc"
