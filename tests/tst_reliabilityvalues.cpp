// Message A values that no plot can hold: not a number, infinite, far beyond
// any scale, the extremes of every field. They must reach the motor window's
// scope, displays and copied data without a crash, a hang or undefined
// behaviour (the sanitizer build runs this too), and be drawn on the plot's
// edges; the window must show ordinary values normally again afterwards.
#include "channel.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLCDNumber>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>

using morlan::qt::scope::TriggerFallingEdge;
using morlan::qt::scope::TriggerOff;
using morlan::qt::scope::TriggerRisingEdge;
using morlan::qt::scope::View;
using morlan::qt::scope::ViewTestAccess;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float floatMax = std::numeric_limits<float>::max();
// The control value is a whole number: its extremes are those of the board's field.
constexpr std::int32_t controlMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t controlMax = std::numeric_limits<std::int32_t>::max();

// Rows of the plot in a scope of this size.
constexpr int scopeWidth = 600;
constexpr int scopeHeight = 400;
constexpr int plotTop = 2;
constexpr int plotBottom = scopeHeight - 13;
constexpr int plotLeft = 27;
constexpr int plotWidth = scopeWidth - 38;

} // namespace

class TestReliabilityValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void valueDrawnOnEdge_data();
    void valueDrawnOnEdge();
    void extremesUnderEveryTrigger_data();
    void extremesUnderEveryTrigger();
    void timeRunningBackwardsAndWrapping();

private:
    View *scope() const { return widget->scopeView(); }
    // The x pixel of a time in sweep mode, channel 0 starting at time 0.
    int xOf(unsigned time) const
    {
        const View &view = *scope();
        return int(plotLeft + time * ViewTestAccess::plot(view).xPixelsPerUnit(view.channel(0)));
    }
    QString copiedData();
    // The user turns to the Values tab: the numbers are written as it shows.
    void showValues()
    {
        widget->setCurrentIndex(0);
        widget->setCurrentIndex(1);
    }

    MessageAWidget *widget = nullptr;
};

void TestReliabilityValues::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestReliabilityValues::init()
{
    widget = new MessageAWidget(nullptr);
    widget->show();
    scope()->setFixedSize(scopeWidth, scopeHeight);
    widget->resize(scopeWidth + 40, scopeHeight + 60);
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QCOMPARE(scope()->size(), QSize(scopeWidth, scopeHeight));
}

void TestReliabilityValues::cleanup()
{
    delete widget;
    widget = nullptr;
}

QString TestReliabilityValues::copiedData()
{
    QApplication::clipboard()->clear();
    QMetaObject::invokeMethod(scope(), "on_copy_data");
    return QApplication::clipboard()->text();
}

void TestReliabilityValues::valueDrawnOnEdge_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("onTop");

    QTest::newRow("not a number") << notANumber << false;
    QTest::newRow("+infinity") << inf << true;
    QTest::newRow("-infinity") << -inf << false;
    QTest::newRow("1e30") << 1e30f << true;
    QTest::newRow("-1e30") << -1e30f << false;
    QTest::newRow("largest float") << floatMax << true;
    QTest::newRow("lowest float") << -floatMax << false;
}

void TestReliabilityValues::valueDrawnOnEdge()
{
    QFETCH(float, value);
    QFETCH(bool, onTop);

    for (int c = 1; c < 4; ++c)
        scope()->setChannelEnabled(c, false);
    // 0 before and after, the value in between: times 0 to 300 ms fill a third
    // of the plot at the scope's 100 ms per division.
    for (unsigned t = 0; t <= 300; t += 10) {
        const bool extreme = t > 100 && t < 200;
        widget->addMessageA({t, extreme ? value : 0.0f, value, value, extreme ? controlMax : 0,
            extreme ? std::numeric_limits<int>::min() : 5});
    }
    scope()->redraw();
    const QImage picture = scope()->grab().toImage();
    const QColor colour = scope()->channel(0).color;
    const int edge = onTop ? plotTop : plotBottom;
    const int middle = (plotTop + plotBottom) / 2;
    QCOMPARE(picture.pixelColor(xOf(150), edge), colour);
    QCOMPARE(picture.pixelColor(xOf(50), middle), colour);
    QCOMPARE(picture.pixelColor(xOf(250), middle), colour);

    // The displays hold the last sample, whatever it was.
    showValues();
    const MessageAWidgetValues *values = widget->valuesPanel();
    QCOMPARE(values->timeLCD->value(), 300.0);
    QCOMPARE(values->positionLCD->value(), 5.0);
    // An ordinary value afterwards shows as it should.
    widget->addMessageA({310, 42.5f, value, value, -7, 0});
    showValues();
    QCOMPARE(values->speedSetPointLCD->value(), 42.5);
    QCOMPARE(values->controlValueLCD->value(), -7.0);

    // Every sample is copied, the extreme ones included.
    const QStringList rows = copiedData().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 1 + 32);
}

void TestReliabilityValues::extremesUnderEveryTrigger_data()
{
    QTest::addColumn<int>("trigger");
    QTest::newRow("off (roll)") << int(TriggerOff);
    QTest::newRow("rising edge") << int(TriggerRisingEdge);
    QTest::newRow("falling edge") << int(TriggerFallingEdge);
}

void TestReliabilityValues::extremesUnderEveryTrigger()
{
    QFETCH(int, trigger);
    scope()->setTrigger(0, trigger);

    // Extremes among ordinary values across many screens, so that the roll
    // mode trims, the edge triggers fire and the sweeps restart, redrawn as the
    // window's timer would.
    const float extremes[] = {notANumber, inf, -inf, 1e30f, -1e30f, floatMax, -floatMax, 0.0f, 5.0f,
        -5.0f, std::numeric_limits<float>::denorm_min()};
    unsigned t = 0;
    for (int round = 0; round < 40; ++round) {
        for (const float v : extremes) {
            widget->addMessageA(
                {t, v, -v, v, v < 0 ? controlMin : controlMax, std::numeric_limits<int>::max()});
            t += 37;
        }
        scope()->redraw();
    }
    for (int c = 0; c < 4; ++c)
        QVERIFY(scope()->channel(c).samples.size() <= View::maxSamples);
    QVERIFY(!copiedData().isEmpty() || trigger != TriggerOff);

    // Ordinary values still draw where they belong.
    scope()->setTrigger(0, TriggerOff);
    for (int c = 1; c < 4; ++c)
        scope()->setChannelEnabled(c, false);
    t += 100000; // far beyond the screen: roll mode keeps the new samples only
    for (int i = 0; i <= 20; ++i)
        widget->addMessageA({t + unsigned(i) * 10, 0.0f, 0, 0, 0, 0});
    scope()->redraw();
    const QImage picture = scope()->grab().toImage();
    QCOMPARE(picture.pixelColor(xOf(100), (plotTop + plotBottom) / 2), scope()->channel(0).color);
}

void TestReliabilityValues::timeRunningBackwardsAndWrapping()
{
    // A board that restarts, and one whose 32-bit millisecond clock wraps
    // after 49.7 days: the store starts over, the picture stays drawable.
    const unsigned times[] = {0, 10, 20, 0xfffffff0u, 0xfffffffau, 0xffffffffu, 0, 5, 3, 1000000};
    for (const unsigned time : times) {
        widget->addMessageA({time, 1e30f, -1e30f, notANumber, controlMax, 0});
        scope()->redraw();
        showValues();
        QCOMPARE(widget->valuesPanel()->timeLCD->value(), double(time));
    }
    QCOMPARE(scope()->channel(0).samples.last().x(), 1000000.0);
    QVERIFY(scope()->channel(0).samples.size() <= 4);
}

QTEST_MAIN(TestReliabilityValues)
#include "tst_reliabilityvalues.moc"
