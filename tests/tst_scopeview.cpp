/*
 * Tests a scope widget by feeding it samples and settings and then reading back its channels,
 * tooltips and the pixels of its picture. The usual path is to build a View, configure it, resize
 * it to 320 x 240, redraw, and compare; ViewTestAccess opens the picture, the plot painter and the
 * row mapping, which a host does not see. Expected positions are worked out for that size, so they
 * change together with the plot geometry. Where a whole picture is compared, the reference comes
 * from plain painter lines drawn by shared helpers. Table-driven tests take their rows from the
 * slot of the same name ending in _data.
 */
#include "darkpalette.h"
#include "segmentlines.h"
#include "themecolors.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace morlan::qt::scope;

// Qt Test runs the private slots in the order they are declared, initTestCase first, and calls a
// test once per row of its _data slot. The helpers sit in a plain private section so that they are
// not run as tests.
class TestScopeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void construction();
    void storeBound_data();
    void storeBound();
    void configurationEmitsNothing();
    void selection();
    void channelCountTakesChannelsOutOfUse();
    void outOfRangeArgumentsAreIgnored();
    void settersRepaintOnlyOnChange_data();
    void settersRepaintOnlyOnChange();
    void scaleCallsRefreshTheToolTip();
    void redrawRepaintsTheButtonsOnlyWhenTheirStripChanges_data();
    void redrawRepaintsTheButtonsOnlyWhenTheirStripChanges();

    void geometry();
    void gridMatchesPainter_data();
    void gridMatchesPainter();
    void gridMatchesPainterAtEveryRatio_data();
    void gridMatchesPainterAtEveryRatio();
    void mapping_data();
    void mapping();
    void curves_data();
    void curves();
    void rollModeTrimsToOneScreen();
    void markers_data();
    void markers();
    void markersFollowTheSelection();
    void disabledChannelIsNeitherDrawnNorTrimmed();
    void curvePixelsMatchSegmentLines_data();
    void curvePixelsMatchSegmentLines();
    void widgetRenderDrawsThePictureAndButtons();
    void darkPaletteKeepsGridAndCurvesReadable_data();
    void darkPaletteKeepsGridAndCurvesReadable();

private:
    static void prepare(View &view);
    static QList<QPointF> samples(const View &view, int channel)
    {
        return view.channel(channel).samples.toList();
    }
    // The picture alone: the channel buttons are child widgets and do not appear in it. Pixel
    // tests can therefore look at the strip under the buttons as well.
    static QImage image(const View &view) { return ViewTestAccess::pixmap(view).toImage(); }
    static const PlotPainter &plot(const View &view) { return ViewTestAccess::plot(view); }
    static int rowOf(const View &view, int channel, double value)
    {
        return ViewTestAccess::rowOf(view, channel, value);
    }
    // Top to bottom, in the order the View makes them.
    static QList<QPushButton *> buttons(const View &view)
    {
        // The position in this list is used as the channel index throughout, which construction()
        // checks against the button group's ids. Searching direct children only keeps out buttons
        // nested deeper.
        return view.findChildren<QPushButton *>(Qt::FindDirectChildrenOnly);
    }
    static QColor background(const View &view)
    {
        return view.palette().color(view.backgroundRole());
    }
};

using Points = QList<QPointF>;
using Pixels = QList<QPoint>;
using Change = std::function<void(View &)>;
// Registers the function type with Qt's meta-type system, through which a test table stores its
// columns and QFETCH reads them back.
Q_DECLARE_METATYPE(Change)

// A code that names neither a channel nor an edge.
static constexpr int unknownCode = 99;

void TestScopeView::initTestCase()
{
    // Sends standard locations such as the settings directory to separate test paths, so a run
    // neither reads nor changes the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

// The size at which the geometry is documented.
void TestScopeView::prepare(View &view)
{
    // A hidden widget gets its resize event only before it is shown, and most tests never show the
    // View. The explicit redraw brings the picture to the new size at once; without it the pixel
    // positions would belong to the old size.
    view.resize(320, 240);
    view.redraw();
}

void TestScopeView::construction()
{
    View view;
    // Sixteen defaults for sixteen channels. Red and green come twice, for channels 0 and 1 and
    // again for 14 and 15, so a colour alone does not identify a channel.
    const QList<QColor> colors = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow,
        Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow,
        Qt::white, Qt::black, Qt::red, Qt::green};
    QCOMPARE(View::maxChannels, 16);
    const QList<QPushButton *> channelButtons = buttons(view);
    QCOMPARE(channelButtons.size(), 16);
    const QButtonGroup *group = view.findChild<QButtonGroup *>();
    QVERIFY(group);
    for (int i = 0; i < 16; ++i) {
        const Channel &c = view.channel(i);
        QCOMPARE(c.color, colors.at(i));
        QCOMPARE(c.name, QStringLiteral("Channel %1").arg(i + 1));
        QCOMPARE(c.trigger, TriggerOff);
        QVERIFY(c.enabled && !c.triggered && c.samples.isEmpty() && c.followers.isEmpty());

        QPushButton *button = channelButtons.at(i);
        QCOMPARE(button->parentWidget(), &view);
        // The buttons form a column 20 pixels wide starting at row 2: channel 3 sits at y 62 and
        // channel 15 at y 302, which is below the minimum height of 240.
        QCOMPARE(button->geometry(), QRect(0, 2 + 20 * i, 20, 20));
        QVERIFY(button->isCheckable() && button->isFlat());
        QCOMPARE(button->icon().availableSizes(), QList<QSize>({QSize(12, 12)}));
        // The icon is a 12 x 12 swatch; its middle pixel is read so that a border could not
        // disturb the comparison.
        QCOMPARE(button->icon().pixmap(12, 12).toImage().pixelColor(6, 6), colors.at(i));
        QCOMPARE(group->id(button), i);
        // isHidden() tells whether the button itself was hidden. isVisible() would be false for
        // all sixteen here, because the View is not shown. Four channels are in use by default.
        QCOMPARE(button->isHidden(), i >= 4);
        QCOMPARE(button->isChecked(), i == 0);
    }
    QCOMPARE(channelButtons.at(0)->toolTip(), QStringLiteral("Channel 1 100/XDiv  1/YDiv"));
    QCOMPARE(channelButtons.at(12)->toolTip(), QStringLiteral("Channel 13 100/XDiv  1/YDiv"));
    QVERIFY(group->exclusive());
    QCOMPARE(view.usedChannels(), 4);
    QCOMPARE(ViewTestAccess::selection(view), 0);
    QCOMPARE(view.xAxisLabel(), QStringLiteral("Time [s]"));
    QCOMPARE(view.minimumSize(), QSize(320, 240));
    QCOMPARE(view.sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    QCOMPARE(ViewTestAccess::pixmap(view).size(), view.size());
}

// The rows are channels whose samples are not trimmed to a screen while they are drawn, so only
// the store's own limit can stop them from growing.
void TestScopeView::storeBound_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("triggered");

    QTest::newRow("disabled channel") << 0 << false;
    QTest::newRow("follower in sweep mode whose source does not fire") << 1 << true;
    QTest::newRow("channel following itself in sweep mode") << 2 << true;
}

void TestScopeView::storeBound()
{
    QFETCH(int, channel);
    QFETCH(bool, triggered);

    View view;
    prepare(view);
    view.setChannelEnabled(0, false);
    // Channel 3 becomes an edge-triggered source that gets no samples and so cannot fire. A
    // trigger value that is a channel index means following that channel: 1 follows 3, and 2 first
    // gets an edge trigger and then follows itself.
    view.setTrigger(3, TriggerRisingEdge);
    view.setTrigger(1, 3);
    view.setTrigger(2, TriggerRisingEdge);
    view.setTrigger(2, 2);
    // Confirms that the setup really produced the state the row is about before the long loop
    // starts.
    QCOMPARE(view.channel(channel).triggered, triggered);

    const int extra = 500;
    for (int x = 0; x < View::maxSamples + extra; ++x) {
        view.addSample(channel, x, x % 7);
        // Redraws on the way give the drawing its chance to trim. The final size shows that it did
        // not, and that the store reached its bound.
        if (x % 20000 == 0)
            view.redraw();
    }
    view.redraw();
    const SampleStore &store = view.channel(channel).samples;
    // The store keeps the newest samples and drops from the front: after 500 too many, the first
    // one left is x 500 with y 500 % 7 = 3, and the last is the one just added.
    QCOMPARE(store.size(), View::maxSamples);
    QCOMPARE(store.first(), QPointF(extra, extra % 7));
    QCOMPARE(store.last().x(), double(View::maxSamples + extra - 1));
}

// Signals are not sent for what the host sets through the API. A host that connects them to its
// own controls can therefore call the setters without being called back.
void TestScopeView::configurationEmitsNothing()
{
    View view;
    // The spies are attached before the first setter call, so one emission of these seven signals
    // anywhere below makes a count differ from zero.
    QList<QSignalSpy *> spies = {
        new QSignalSpy(&view, &View::triggerChanged),
        new QSignalSpy(&view, &View::triggerPositionChanged),
        new QSignalSpy(&view, &View::channelEnabled),
        new QSignalSpy(&view, &View::xscaleChanged),
        new QSignalSpy(&view, &View::yscaleChanged),
        new QSignalSpy(&view, &View::yOffsetChanged),
        new QSignalSpy(&view, &View::colorChanged),
    };

    view.setYOffset(0, 2.5);
    QCOMPARE(view.channel(0).yOffset, 2.5);
    // Setting a y scale also resets the channel's offset to 0. Code that wants both has to set the
    // scale first and the offset second.
    view.setYscale(0, 2);
    QCOMPARE(view.channel(0).yOffset, 0.0);
    QCOMPARE(view.channel(0).yscale, 2.0);
    view.setXscale(0, 0.5);
    QCOMPARE(buttons(view).at(0)->toolTip(), QStringLiteral("Channel 1 0.5/XDiv  2/YDiv"));
    // The name contains a placeholder on purpose: the tooltip has to show it literally, so the
    // scales must not be substituted into the name. The tooltip also keeps the old name until a
    // scale call or updateChannelToolTip() rebuilds it.
    view.setChannelName(0, QStringLiteral("Speed %1"));
    QCOMPARE(buttons(view).at(0)->toolTip(), QStringLiteral("Channel 1 0.5/XDiv  2/YDiv"));
    view.updateChannelToolTip(0);
    QCOMPARE(buttons(view).at(0)->toolTip(), QStringLiteral("Speed %1 0.5/XDiv  2/YDiv"));

    // One call of each remaining kind, with values that mostly differ from the defaults, so that
    // real changes are tested for silence and not just calls without effect.
    view.setChannelEnabled(1, false);
    view.setChannelEnabled(1, true);
    view.setTrigger(1, TriggerRisingEdge);
    view.setChannelColor(1, Qt::black);
    view.setChannelCount(3);
    view.addSample(0, 1, 1);
    view.clearSelection();
    for (QSignalSpy *spy : spies) {
        QCOMPARE(spy->count(), 0);
        delete spy;
    }
}

void TestScopeView::selection()
{
    View view;
    prepare(view);
    // click() goes through the button as a user would, so this covers the connection from the
    // button to the selection too.
    buttons(view).at(2)->click();
    QCOMPARE(ViewTestAccess::selection(view), 2);

    // Disabling another channel leaves the selection alone. Disabling the selected one clears it
    // to -1 and does not move it to a neighbour.
    view.setChannelEnabled(3, false);
    QCOMPARE(ViewTestAccess::selection(view), 2);
    QVERIFY(!buttons(view).at(3)->isEnabled());

    view.setChannelEnabled(2, false);
    QCOMPARE(ViewTestAccess::selection(view), -1);
    QVERIFY(!buttons(view).at(2)->isEnabled());
}

void TestScopeView::channelCountTakesChannelsOutOfUse()
{
    View view;
    prepare(view);
    for (int c = 0; c < 4; ++c)
        view.addSample(c, 0, 1);
    buttons(view).at(3)->click();
    QCOMPARE(ViewTestAccess::selection(view), 3);

    // Lowering the count does more than hide buttons: channels 2 and 3 lose their samples, and the
    // selection goes to -1 because channel 3 was selected. This differs from disabling a channel,
    // which keeps its samples.
    view.setChannelCount(2);
    QCOMPARE(view.usedChannels(), 2);
    QCOMPARE(ViewTestAccess::selection(view), -1);
    for (int c = 0; c < 16; ++c) {
        QCOMPARE(buttons(view).at(c)->isHidden(), c >= 2);
        QCOMPARE(view.channel(c).samples.size(), c < 2 ? 1 : 0);
    }
    // A channel out of use drops what is added to it, so no old data shows up when the count is
    // raised again.
    view.addSample(2, 1, 1);
    QVERIFY(view.channel(2).samples.isEmpty());

    view.setChannelCount(5);
    QCOMPARE(buttons(view).at(4)->isHidden(), false);
    // Raising the count to 5 brings in a channel that was not in use at the start; it accepts
    // samples straight away.
    view.addSample(4, 1, 1);
    QCOMPARE(view.channel(4).samples.size(), 1);
}

void TestScopeView::outOfRangeArgumentsAreIgnored()
{
    View view;
    prepare(view);
    // Both ends are tried: -1 lies just below the first channel and 16 just above the last, index
    // 15. The calls have to return and leave the View usable for what follows.
    view.addSample(-1, 0, 1);
    view.addSample(16, 0, 1);
    view.setChannelColor(16, Qt::red);
    view.setYscale(-1, 2);
    view.setTrigger(20, 0);
    view.setTrigger(0, -5);
    view.setChannelEnabled(16, false);
    // The count is clamped and not ignored: 40 becomes 16 and, further down, -1 becomes 0. With no
    // channel in use there is no selection either.
    view.setChannelCount(40);
    QCOMPARE(view.usedChannels(), 16);
    view.addSample(15, 0, 1);
    QCOMPARE(view.channel(15).samples.size(), 1);
    view.setChannelCount(-1);
    QCOMPARE(view.usedChannels(), 0);
    QCOMPARE(ViewTestAccess::selection(view), -1);
}

// Channel 0 selected, channel 2 with an offset to reset, nothing stored since
// the last redraw: a setter repaints exactly when it changes something.
void TestScopeView::settersRepaintOnlyOnChange_data()
{
    QTest::addColumn<Change>("setup");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("repaints");

    // The lambdas are wrapped in Change because the table takes a cell's type from the value
    // streamed in; a bare lambda has a type of its own, which would not match the column.
    const Change none = [](View &) {};
    QTest::newRow("the same y offset")
        << none << Change([](View &v) { v.setYOffset(2, 1.5); }) << false;
    QTest::newRow("another y offset")
        << none << Change([](View &v) { v.setYOffset(2, 2); }) << true;
    QTest::newRow("the same y scale with no offset")
        << none << Change([](View &v) { v.setYscale(1, 1); }) << false;
    // Channel 2 carries an offset of 1.5 from the test body, so even an unchanged scale of 1
    // changes the picture by resetting it. Channel 1 in the row above has no offset, and the same
    // call there changes nothing.
    QTest::newRow("the same y scale resets the offset")
        << none << Change([](View &v) { v.setYscale(2, 1); }) << true;
    QTest::newRow("the same x scale")
        << none << Change([](View &v) { v.setXscale(0, 100); }) << false;
    QTest::newRow("another x scale") << none << Change([](View &v) { v.setXscale(0, 50); }) << true;
    QTest::newRow("the same colour")
        << none << Change([](View &v) { v.setChannelColor(0, Qt::red); }) << false;
    QTest::newRow("another colour")
        << none << Change([](View &v) { v.setChannelColor(0, Qt::darkRed); }) << true;
    QTest::newRow("the same trigger")
        << none << Change([](View &v) { v.setTrigger(0, TriggerOff); }) << false;
    QTest::newRow("another trigger")
        << none << Change([](View &v) { v.setTrigger(0, TriggerRisingEdge); }) << true;
    QTest::newRow("the same trigger level")
        << none << Change([](View &v) { v.setTriggerLevel(0, 0); }) << false;
    QTest::newRow("another trigger level")
        << none << Change([](View &v) { v.setTriggerLevel(0, 1); }) << true;
    QTest::newRow("enabling an enabled channel")
        << none << Change([](View &v) { v.setChannelEnabled(1, true); }) << false;
    QTest::newRow("disabling a channel")
        << none << Change([](View &v) { v.setChannelEnabled(1, false); }) << true;
    QTest::newRow("the same channel count")
        << none << Change([](View &v) { v.setChannelCount(4); }) << false;
    QTest::newRow("another channel count")
        << none << Change([](View &v) { v.setChannelCount(3); }) << true;
    QTest::newRow("selecting the selected channel")
        << none << Change([](View &v) { buttons(v).at(0)->click(); }) << false;
    QTest::newRow("selecting another channel")
        << none << Change([](View &v) { buttons(v).at(1)->click(); }) << true;
    QTest::newRow("clearing the selection")
        << none << Change([](View &v) { v.clearSelection(); }) << true;
    // The only row with a setup: the selection has to be cleared beforehand, since channel 0 is
    // selected by default and clearing that would be a change.
    QTest::newRow("clearing no selection") << Change([](View &v) { v.clearSelection(); })
                                           << Change([](View &v) { v.clearSelection(); }) << false;
}

// Channel 0 selected, channel 2 with an offset to reset, every channel with a
// sample, all of it drawn: a setter repaints exactly when it changes something.
void TestScopeView::settersRepaintOnlyOnChange()
{
    QFETCH(Change, setup);
    QFETCH(Change, change);
    QFETCH(bool, repaints);

    View view;
    prepare(view);
    view.setYOffset(2, 1.5);
    for (int c = 0; c < 4; ++c)
        view.addSample(c, 0, 1);
    setup(view);
    // Drawn after the setup, so that neither the setup's own repaint nor the samples just added
    // are counted as an effect of the change.
    view.redraw();
    const QImage before = image(view);
    // A pixmap's cache key changes when it is painted on, even if the resulting pixels are the
    // same. Comparing keys thus detects the repaint itself, which comparing images could miss.
    const qint64 key = ViewTestAccess::pixmap(view).cacheKey();

    change(view);
    QCOMPARE(ViewTestAccess::pixmap(view).cacheKey() != key, repaints);
    // Skipped, the repaint would have drawn the same.
    if (!repaints) {
        view.redraw();
        QCOMPARE(image(view), before);
    }
}

void TestScopeView::redrawRepaintsTheButtonsOnlyWhenTheirStripChanges_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("buttonsPainted");

    QTest::newRow("new samples") << Change([](View &v) { v.addSample(0, 5, 2); }) << false;
    QTest::newRow("another x scale") << Change([](View &v) { v.setXscale(0, 50); }) << false;
    QTest::newRow("an unselected channel's offset")
        << Change([](View &v) { v.setYOffset(1, 2); }) << false;
    // An offset of 2 moves the marker from row 114 to row 68. The marker starts 9 pixels left of
    // the plot, at x 18, and so overlaps the buttons, which reach to x 19.
    QTest::newRow("the selected channel's offset moves its marker")
        << Change([](View &v) { v.setYOffset(0, 2); }) << true;
    QTest::newRow("the selected channel's colour")
        << Change([](View &v) { v.setChannelColor(0, Qt::darkRed); }) << true;
    QTest::newRow("another selected channel")
        << Change([](View &v) { buttons(v).at(1)->click(); }) << true;
    QTest::newRow("no selection") << Change([](View &v) { v.clearSelection(); }) << true;
}

// The buttons are children over the picture: a repaint of the whole widget
// repaints all of them, which a redraw spares them unless the strip they
// stand on (and the offset marker reaches into) has changed.
void TestScopeView::redrawRepaintsTheButtonsOnlyWhenTheirStripChanges()
{
    QFETCH(Change, change);
    QFETCH(bool, buttonsPainted);

    struct PaintCounter : QObject
    {
        // Counts paint events and returns false from the filter, so the button still handles them
        // normally.
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;

    View view;
    view.resize(320, 240);
    view.show();
    // Paint events are delivered only to a window that is on screen, so this test shows the View
    // and waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.addSample(0, 0, 1);
    view.redraw();
    // Lets the pending first paints happen before the filter is installed; otherwise they would be
    // counted as an effect of the change.
    QApplication::processEvents();
    // No row touches channel 3, so its button has no reason of its own to repaint. A paint here
    // comes from the strip being updated as a whole, whereas buttons 0 and 1 may repaint because
    // their icon or checked state changed.
    QPushButton *bottomButton = buttons(view).at(3);
    bottomButton->installEventFilter(&counter);

    change(view);
    view.redraw();
    // Widget updates are queued, so the paint events arrive only once events are processed.
    QApplication::processEvents();
    QCOMPARE(counter.paints > 0, buttonsPainted);
}

// A host names its channels and then sets their scales, some to what they are
// already: the tooltips show the names all the same.
void TestScopeView::scaleCallsRefreshTheToolTip()
{
    View view;
    view.setChannelName(2, QStringLiteral("Current [A]"));
    // 1 is already the y scale, as 100 is the x scale below. An early return for an unchanged
    // value must come after the tooltip has been rebuilt.
    view.setYscale(2, 1);
    QCOMPARE(buttons(view).at(2)->toolTip(), QStringLiteral("Current [A] 100/XDiv  1/YDiv"));
    view.setChannelName(2, QStringLiteral("Control"));
    view.setXscale(2, 100);
    QCOMPARE(buttons(view).at(2)->toolTip(), QStringLiteral("Control 100/XDiv  1/YDiv"));
}

void TestScopeView::geometry()
{
    View view;
    prepare(view);
    QCOMPARE(view.plotArea(), QRect(QPoint(27, 2), QPoint(308, 227)));
    QCOMPARE(view.plotArea().size(), QSize(282, 226));
    QCOMPARE(rowOf(view, 0, 0.0), 114); // the centre line: no offset
    // The plot is ten divisions wide and high. At the default 100 units per x division, 282 pixels
    // / 1000 units = 0.282; at 1 per y division, 226 / 10 = 22.6.
    QVERIFY(qFuzzyCompare(plot(view).xPixelsPerUnit(view.channel(0)), 0.282));
    QVERIFY(qFuzzyCompare(plot(view).yPixelsPerUnit(view.channel(0)), 22.6));
    QVERIFY(qFuzzyCompare(plot(view).yPixelsPerUnit(view.channel(15)), 22.6));

    const QImage img = image(view);
    QCOMPARE(img.size(), QSize(320, 240));
    const QRgb grid = view.palette().dark().color().rgb();
    const QRgb bg = background(view).rgb();
    QVERIFY(grid != bg);
    // Between the lines of the other direction, each line is one pixel wide.
    for (const int x : {55, 83, 111, 139, 168, 196, 224, 252, 280}) {
        // Columns are 27 plus the truncated multiple of 28.2: the third line is at 27 + 84 = 111,
        // the fifth at 27 + 141 = 168. Row 12 lies between the frame and the first horizontal line
        // at 24.
        QCOMPARE(img.pixel(x, 12), grid);
        QCOMPARE(img.pixel(x - 1, 12), bg);
        QCOMPARE(img.pixel(x + 1, 12), bg);
    }
    for (const int y : {205, 182, 160, 137, 114, 92, 69, 47, 24}) {
        // Rows count up from the bottom: 227 minus the truncated multiple of 22.6, so the first is
        // 227 - 22 = 205 and the fifth 227 - 113 = 114. The fraction is dropped before
        // subtracting, which is why the sixth line is on row 92 while a value of 1 maps to row 91.
        QCOMPARE(img.pixel(40, y), grid);
        QCOMPARE(img.pixel(40, y - 1), bg);
        QCOMPARE(img.pixel(40, y + 1), bg);
    }
    QCOMPARE(img.pixel(27, 12), grid); // frame
    QCOMPARE(img.pixel(40, 2), grid);
    QCOMPARE(img.pixel(26, 12), bg);
    QCOMPARE(img.pixel(40, 1), bg);
}

// The grid goes straight into the picture's pixels where its brush is solid
// and opaque, and through the painter otherwise: either way the pixels are
// those of its lines and frame drawn with a one-pixel pen.
void TestScopeView::gridMatchesPainter_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QBrush>("brush");

    QLinearGradient gradient(0, 0, 300, 200);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::darkYellow);
    // The plain colours take the direct path into the pixels, and the gradient and translucent
    // rows the painter path. The odd size makes the division widths fractional, where a rounding
    // difference between the two paths would show.
    QTest::newRow("minimum size") << QSize(320, 240) << QBrush(Qt::darkGray);
    QTest::newRow("1600 x 900") << QSize(1600, 900) << QBrush(Qt::darkGray);
    QTest::newRow("odd size, HSV colour")
        << QSize(333, 251) << QBrush(QColor::fromHsvF(0.6f, 0.4f, 0.35f));
    QTest::newRow("gradient") << QSize(333, 251) << QBrush(gradient);
    QTest::newRow("translucent") << QSize(400, 300) << QBrush(QColor(0, 0, 0, 100));
}

void TestScopeView::gridMatchesPainter()
{
    QFETCH(QSize, size);
    QFETCH(QBrush, brush);

    View view;
    QPalette palette = view.palette();
    palette.setBrush(QPalette::Dark, brush);
    view.setPalette(palette);
    // With no selection there are no markers, and with the channels disabled no curves, so the
    // picture holds just background and grid.
    view.clearSelection();
    for (int i = 0; i < view.usedChannels(); ++i)
        view.setChannelEnabled(i, false);
    view.resize(size);
    view.redraw();

    // At the screen's ratio (this test also runs with QT_SCALE_FACTOR=2), the
    // lines one device pixel wide.
    const qreal ratio = view.devicePixelRatioF();
    QPixmap expected(size * ratio);
    expected.setDevicePixelRatio(ratio);
    expected.fill(background(view));
    QPainter painter(&expected);
    QPen pen(brush, 1.0);
    // A cosmetic pen keeps its width in device pixels. Without this, a ratio of 2 would make the
    // reference lines two device pixels wide.
    pen.setCosmetic(true);
    painter.setPen(pen);
    const QRect r = view.plotArea();
    drawGridLines(painter, r);
    painter.end();
    QCOMPARE(image(view), expected.toImage());
}

// The same for the plot painter alone at device pixel ratios whose pixels
// fall on whole device pixels and between them: the runs written for a
// solid brush, the painter's lines for the others.
void TestScopeView::gridMatchesPainterAtEveryRatio_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QBrush>("brush");

    QLinearGradient gradient(0, 0, 300, 200);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::darkYellow);
    const QSize sizes[] = {{320, 240}, {333, 251}, {628, 242}, {1600, 900}, {1001, 777}};
    // Six ratios with five sizes and two further brushes give 42 rows. At 1.25 and 1.5 a logical
    // pixel does not end on a device pixel, so neighbouring lines can round differently.
    for (const double ratio : {1.0, 1.25, 1.5, 2.0, 3.0, 4.0}) {
        for (const QSize &size : sizes) {
            QTest::addRow("%d x %d, ratio %g", size.width(), size.height(), ratio)
                << size << ratio << QBrush(QColor::fromHsvF(0.6f, 0.4f, 0.35f));
        }
        QTest::addRow("gradient, ratio %g", ratio) << QSize(333, 251) << ratio << QBrush(gradient);
        QTest::addRow("translucent, ratio %g", ratio)
            << QSize(400, 300) << ratio << QBrush(QColor(0, 0, 0, 100));
    }
}

void TestScopeView::gridMatchesPainterAtEveryRatio()
{
    QFETCH(QSize, size);
    QFETCH(double, ratio);
    QFETCH(QBrush, brush);

    // Uses the channel set and the painter without a widget, since a widget's ratio is fixed by
    // its screen. The channels are disabled so that just background and grid are painted.
    ChannelSet channels;
    for (int i = 0; i < channels.usedChannels(); ++i)
        channels.setEnabled(i, false);
    PlotPainter plot;
    plot.setSize(size, ratio);
    PlotPainter::Scene scene;
    scene.background = Qt::white;
    scene.grid = brush;
    plot.paint(channels, scene);

    // The device size is rounded to whole pixels: 333 x 251 at 1.25 is 416.25 x 313.75 and becomes
    // 416 x 314. The pictures can be equal only if the painter rounds its size the same way.
    QPixmap expected((QSizeF(size) * ratio).toSize());
    expected.setDevicePixelRatio(ratio);
    expected.fill(scene.background);
    QPainter painter(&expected);
    QPen pen(brush, 1.0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    drawGridLines(painter, plot.plotArea());
    painter.end();
    QCOMPARE(plot.picture().toImage(), expected.toImage());
}

void TestScopeView::mapping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("yscale");
    QTest::addColumn<int>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("0 on the middle line") << 0.0 << 0.0 << 1.0 << 114;
    // The row is 114 - (value + offset) * 22.6 / y scale, truncated and then clamped to 2 to 227.
    // For 1 that is 91.4, so 91; for -1 it is 136.6, so 136; with a y scale of 2 it is 102.7, so
    // 102.
    QTest::newRow("1 truncated toward zero") << 1.0 << 0.0 << 1.0 << 91;
    QTest::newRow("-1") << -1.0 << 0.0 << 1.0 << 136;
    QTest::newRow("5 clamped to the top") << 5.0 << 0.0 << 1.0 << 2;
    QTest::newRow("-5 on the bottom") << -5.0 << 0.0 << 1.0 << 227;
    QTest::newRow("offset is added first") << 0.0 << 1.0 << 1.0 << 91;
    QTest::newRow("y scale 2") << 1.0 << 0.0 << 2.0 << 102;
    // Values this large do not fit an int once scaled, so they have to be clamped before the
    // conversion. NaN fails ordinary comparisons and needs a defined outcome: it goes to the
    // bottom row.
    QTest::newRow("1e30 on the top") << 1e30 << 0.0 << 1.0 << 2;
    QTest::newRow("-1e30 on the bottom") << -1e30 << 0.0 << 1.0 << 227;
    QTest::newRow("+inf on the top") << inf << 0.0 << 1.0 << 2;
    QTest::newRow("-inf on the bottom") << -inf << 0.0 << 1.0 << 227;
    QTest::newRow("NaN on the bottom") << std::nan("") << 0.0 << 1.0 << 227;
}

void TestScopeView::mapping()
{
    QFETCH(double, value);
    QFETCH(double, offset);
    QFETCH(double, yscale);
    QFETCH(int, expected);

    View view;
    view.clearSelection();
    // The scale comes before the offset because setting a scale resets the offset; the other way
    // round, the row with an offset of 1 would be tested with 0.
    view.setYscale(0, yscale);
    view.setYOffset(0, offset);
    prepare(view);
    QCOMPARE(rowOf(view, 0, value), expected);

    // The curve lies on that row and on no neighbour.
    view.addSample(0, 0, value);
    view.addSample(0, 500, value);
    view.redraw();
    const QImage img = image(view);
    // The two samples span x 27 to 27 + 500 * 0.282 = 168, so column 100 is inside the horizontal
    // run and away from the closing lines. On the top and bottom rows the outer neighbour is
    // outside the plot and is not checked.
    QCOMPARE(img.pixelColor(100, expected), QColor(Qt::red));
    if (expected > 2)
        QVERIFY(img.pixelColor(100, expected - 1) != QColor(Qt::red));
    if (expected < 227)
        QVERIFY(img.pixelColor(100, expected + 1) != QColor(Qt::red));
}

// Channel 0 (red) with the selection cleared, at 320 x 240; y 1 lies on row
// 91, the zero line on row 114, the plot spans x 27 to 308.
void TestScopeView::curves_data()
{
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    QTest::addColumn<int>("trigger");
    QTest::addColumn<Points>("input");
    QTest::addColumn<Pixels>("red");
    QTest::addColumn<Pixels>("notRed");

    // Samples every 10 units from 0 to the given x, with y constantly 1: the time advances and the
    // curve stays on row 91.
    auto ramp = [](int last) {
        Points points;
        for (int x = 0; x <= last; x += 10)
            points.append({double(x), 1});
        return points;
    };
    // The last sample, x 500, falls on column 168. There the closing lines drop to the zero line
    // on row 114 and follow it to the right edge, so (200, 91) has to stay clear.
    QTest::newRow("roll mode within one screen is drawn as a sweep and closed")
        << off << ramp(500) << Pixels {{27, 91}, {100, 91}, {168, 100}, {250, 114}, {308, 114}}
        << Pixels {{200, 91}, {26, 91}};
    // At 0.282 pixels per unit, x 990 lands on column 306 and x 1000 on 309, past the edge at 308.
    // The sweep therefore ends at 306, and a full screen gets no closing lines.
    QTest::newRow("sweep beyond one screen stops at the right edge without closing lines")
        << rising << ramp(2000) << Pixels {{27, 91}, {306, 91}}
        << Pixels {{307, 91}, {308, 91}, {306, 100}, {250, 114}};
    // Columns are measured from the first sample: x 40 is drawn at the left edge, 27, because the
    // sweep starts there. With no second sample there is no segment, just the drop to row 114 and
    // the zero line.
    QTest::newRow("single sample is drawn as the closing lines alone")
        << off << Points {{40, 1}} << Pixels {{27, 91}, {27, 113}, {100, 114}, {308, 114}}
        << Pixels {{28, 91}, {100, 91}, {309, 114}};
    // The segment to x 1000 would end on column 309, so it is left out as a whole and not clipped
    // at the edge. Since the data went past the screen, no closing lines follow.
    QTest::newRow("sweep whose second sample lies beyond the edge draws nothing")
        << rising << Points {{0, 1}, {1000, 1}} << Pixels {}
        << Pixels {{27, 91}, {28, 91}, {27, 100}, {100, 114}};
}

void TestScopeView::curves()
{
    QFETCH(int, trigger);
    QFETCH(Points, input);
    QFETCH(Pixels, red);
    QFETCH(Pixels, notRed);

    View view;
    view.clearSelection();
    // The samples are all at 1 and start above the level of 0.5, so the rising edge is never
    // crossed and the input stays one sweep.
    view.setTriggerLevel(0, 0.5);
    view.setTrigger(0, trigger);
    for (const QPointF &p : input)
        view.addSample(0, p.x(), p.y());
    prepare(view);
    // Shows that nothing was trimmed or restarted, so the pixel checks below really apply to the
    // whole input.
    QCOMPARE(view.channel(0).samples.size(), input.size());

    const QImage img = image(view);
    auto where = [](const QPoint &p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); };
    for (const QPoint &p : red)
        QVERIFY2(img.pixelColor(p) == QColor(Qt::red), qPrintable(where(p)));
    for (const QPoint &p : notRed)
        QVERIFY2(img.pixelColor(p) != QColor(Qt::red), qPrintable(where(p)));
}

void TestScopeView::rollModeTrimsToOneScreen()
{
    View view;
    view.clearSelection();
    // 151 samples, all 0 except the newest, so that the newest can be told apart in the picture by
    // its row, 91 instead of 114.
    for (int x = 0; x <= 1500; x += 10)
        view.addSample(0, x, x == 1500 ? 1 : 0);
    prepare(view);

    const SampleStore &store = view.channel(0).samples;
    // One screen is 1000 units. Counted back from the newest, x 1500, that leaves 500 to 1500 with
    // both ends kept: 101 samples.
    QCOMPARE(store.size(), 101);
    QCOMPARE(store.first().x(), 500.0);
    QCOMPARE(store.last().x(), 1500.0);
    // The newest sample sits on the right edge, the curve runs to the left.
    const QImage img = image(view);
    QCOMPARE(img.pixelColor(308, 91), QColor(Qt::red));
    QCOMPARE(img.pixelColor(100, 114), QColor(Qt::red));
    QVERIFY(img.pixelColor(309, 91) != QColor(Qt::red));

    // The next sample scrolls the curve and trims the oldest one.
    view.addSample(0, 1510, 0);
    view.redraw();
    // The reference taken above still refers to the live store, so it shows the new state: 1510 -
    // 1000 = 510.
    QCOMPARE(store.first().x(), 510.0);
}

void TestScopeView::markers_data()
{
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    const int falling = TriggerFallingEdge;
    QTest::addColumn<int>("trigger");
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QPoint>("offsetTip");
    QTest::addColumn<QPoint>("triggerTip"); // null: no trigger marker

    QTest::newRow("trigger off: offset marker only")
        << off << 0.0 << 0.0 << QPoint(27, 114) << QPoint();
    QTest::newRow("rising edge") << rising << 0.0 << 0.0 << QPoint(27, 114) << QPoint(308, 114);
    // The trigger value 1 means following channel 1, yet the marker shows channel 0's own level:
    // 114 - 2 * 22.6 = 68.8, so row 68.
    QTest::newRow("follower shows its own level")
        << 1 << 2.0 << 0.0 << QPoint(27, 114) << QPoint(308, 68);
    QTest::newRow("offset moves both")
        << falling << 0.0 << 1.0 << QPoint(27, 91) << QPoint(308, 91);
    // Marker tips are clamped like curve values: level 10 would be at row -112 and stays on row 2.
    // In the row below, the offset of -10 is added to the trigger level too, so both tips go to
    // 227.
    QTest::newRow("level above the plot on its top")
        << rising << 10.0 << 0.0 << QPoint(27, 114) << QPoint(308, 2);
    QTest::newRow("offset below the plot on its bottom")
        << rising << 0.0 << -10.0 << QPoint(27, 227) << QPoint(308, 227);
}

void TestScopeView::markers()
{
    QFETCH(int, trigger);
    QFETCH(double, level);
    QFETCH(double, offset);
    QFETCH(QPoint, offsetTip);
    QFETCH(QPoint, triggerTip);

    View view;
    prepare(view);
    // No redraw follows these calls; the setters repaint by themselves, and the image taken next
    // relies on that.
    view.setTriggerLevel(0, level);
    view.setYOffset(0, offset);
    view.setTrigger(0, trigger);

    const QImage img = image(view);
    // The markers are triangles whose tip touches the plot edge and whose base is 9 pixels outside
    // it and 8 high. The colour is read 3 pixels from the tip, well inside the triangle.
    QCOMPARE(plot(view).offsetMarker(),
        QPolygonF({offsetTip, offsetTip + QPointF(-9, -4), offsetTip + QPointF(-9, 4)}));
    QCOMPARE(img.pixelColor(offsetTip + QPoint(-3, 0)), QColor(Qt::red));
    if (triggerTip.isNull()) {
        QVERIFY(plot(view).triggerMarker().isEmpty());
        // Column 313 would cross the trigger marker, which spans 308 to 317, at any height, so a
        // clear column means that no marker was painted.
        for (int y = 2; y < 228; ++y)
            QVERIFY(img.pixelColor(313, y) == background(view));
    } else {
        QCOMPARE(plot(view).triggerMarker(),
            QPolygonF({triggerTip, triggerTip + QPointF(9, -4), triggerTip + QPointF(9, 4)}));
        QCOMPARE(img.pixelColor(triggerTip + QPoint(3, 0)), QColor(Qt::red));
    }
}

void TestScopeView::markersFollowTheSelection()
{
    View view;
    prepare(view);
    view.setTrigger(0, TriggerRisingEdge);
    QVERIFY(!plot(view).triggerMarker().isEmpty());
    view.setTrigger(0, TriggerOff);
    QVERIFY(plot(view).triggerMarker().isEmpty());

    // Selecting channel 1 turns the offset marker green: it belongs to the selected channel and
    // takes that channel's colour.
    buttons(view).at(1)->click();
    QCOMPARE(image(view).pixelColor(24, 114), QColor(Qt::green));

    view.setTrigger(1, TriggerRisingEdge);
    view.clearSelection();
    const QImage img = image(view);
    for (int y = 0; y < 240; ++y) {
        // Columns 20 and 24 cross the offset marker's area and 311 and 315 the trigger marker's,
        // over the full height. Channel 1 still has its trigger, but without a selection neither
        // marker may appear.
        for (const int x : {20, 24, 311, 315})
            QCOMPARE(img.pixelColor(x, y), background(view));
    }
}

void TestScopeView::disabledChannelIsNeitherDrawnNorTrimmed()
{
    View empty;
    empty.clearSelection();
    empty.setChannelEnabled(0, false);
    prepare(empty);

    View view;
    view.clearSelection();
    view.setChannelEnabled(0, false);
    for (int x = 0; x <= 1500; x += 10)
        view.addSample(0, x, 1);
    prepare(view);
    // An enabled channel in roll mode would be cut to 101 samples by this redraw. A disabled one
    // keeps all 151, so its history is there when it is enabled again.
    QCOMPARE(view.channel(0).samples.size(), 151);
    QCOMPARE(image(view), image(empty));
}

// Whatever the drawing batches, the pixels must be those of one drawLine per
// segment with a plain one-pixel pen in the colour, in the documented order.
void TestScopeView::curvePixelsMatchSegmentLines_data()
{
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    QTest::addColumn<int>("trigger");
    QTest::addColumn<Points>("input");
    QTest::addColumn<bool>("roll");

    // The fixed seed gives the same walk and spikes in each run, so a failing row can be repeated.
    QRandomGenerator random(31);
    Points walk;
    double y = 0;
    for (int i = 0; i < 3000; ++i) {
        y += random.bounded(2.0) - 1.0;
        walk.append({i * 1.3, y});
    }
    Points spiky;
    // 400 points 2 units apart end at x 798, inside one screen of 1000. The values alternate in
    // sign and go up to 6, while the y scale of 0.5 set in the test shows just -2.5 to 2.5.
    for (int i = 0; i < 400; ++i)
        spiky.append({i * 2.0, (i % 2 ? 1.0 : -1.0) * random.bounded(6.0)});
    // The time jumps backwards and far forwards. Scaled to pixels, these values no longer fit an
    // int, so the drawing has to deal with them before converting.
    const Points farOut = {{0, 1}, {100, -2}, {-1e12, 3}, {200, 0}, {1e300, 1}, {300, -1}};

    QTest::newRow("roll mode, random walk over three screens") << off << walk << true;
    QTest::newRow("sweep, random walk beyond the edge") << rising << walk << false;
    QTest::newRow("within one screen, spikes beyond top and bottom") << off << spiky << false;
    QTest::newRow("sweep, x far out on both sides") << rising << farOut << false;
}

void TestScopeView::curvePixelsMatchSegmentLines()
{
    QFETCH(int, trigger);
    QFETCH(Points, input);
    QFETCH(bool, roll);

    View view;
    prepare(view);
    // Markers are drawn in the picture too; without a selection, the curve is the only difference
    // between the two pictures taken below.
    view.clearSelection();
    view.setTriggerLevel(1, -100); // never crossed: one sweep
    view.setTrigger(1, trigger);
    view.setChannelColor(1, Qt::darkBlue);
    view.setYscale(1, 0.5);
    for (const QPointF &p : input)
        view.addSample(1, p.x(), p.y());
    view.redraw();
    const QImage drawn = image(view);

    const Channel &c = view.channel(1);
    if (roll)
        QVERIFY(c.samples.size() < input.size());
    else
        QCOMPARE(c.samples.size(), input.size());
    // Disabling the channel repaints the picture without its curve but keeps its samples. That
    // gives the exact background for the reference, and c still provides the data to draw on it.
    view.setChannelEnabled(1, false);
    // A copy of the picture: painting on it detaches it from the View's own pixmap, so image(view)
    // below is still the picture without the curve.
    QPixmap expected = ViewTestAccess::pixmap(view);
    QPainter painter(&expected);
    painter.setPen(c.color);
    drawSegmentLines(painter, view.plotArea(), c, plot(view).xPixelsPerUnit(c), roll,
        [&](double y) { return rowOf(view, 1, y); });
    painter.end();
    QVERIFY(drawn != image(view)); // the curve shows at all
    QCOMPARE(drawn, expected.toImage());
}

// A View is a widget like any other to a host that paints it elsewhere:
// QWidget::render takes the picture and the channel buttons over it.
void TestScopeView::widgetRenderDrawsThePictureAndButtons()
{
    View view;
    prepare(view);
    QPixmap rendered(view.size());
    rendered.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground: the target starts transparent, so the background
    // seen in the result has to come from the View's own picture.
    view.render(&rendered, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage img = rendered.toImage().convertToFormat(QImage::Format_RGB32);
    const QRect right(20, 0, view.width() - 20, view.height());
    // The buttons cover columns 0 to 19; to the right of them the result has to be the picture
    // itself. Both sides are converted to one format first, because images of different formats do
    // not compare equal.
    QCOMPARE(img.copy(right), image(view).convertToFormat(QImage::Format_RGB32).copy(right));
    // The first button's icon, the channel's swatch, in its middle.
    QCOMPARE(img.pixelColor(buttons(view).at(0)->geometry().center()), QColor(Qt::red));
    // The same spot in the picture is plain background, so the red found above can only have come
    // from the button.
    QCOMPARE(image(view).pixelColor(buttons(view).at(0)->geometry().center()), background(view));
}

// Dark palettes as desktops hand them out: one derived by Qt from a button
// and a window colour, whose shades all lie close to the window colour; the
// usual dark recipe for the Fusion style, which keeps the light palette's
// shades; and one with shades of its own, as a dark desktop theme sets them.
void TestScopeView::darkPaletteKeepsGridAndCurvesReadable_data()
{
    QTest::addColumn<QPalette>("dark");

    // The grid and curve colours have to come out readable whichever way a palette sets its
    // shades, so the rows differ in where the Dark shade comes from.
    QTest::newRow("derived") << QPalette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
    QPalette recipe = QApplication::palette();
    for (const auto role : {QPalette::Window, QPalette::Button})
        recipe.setColor(role, QColor(53, 53, 53));
    recipe.setColor(QPalette::Base, QColor(25, 25, 25));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        recipe.setColor(role, Qt::white);
    QTest::newRow("Fusion recipe") << recipe;
    QTest::newRow("desktop theme") << desktopDarkPalette();
}

void TestScopeView::darkPaletteKeepsGridAndCurvesReadable()
{
    QFETCH(QPalette, dark);

    const QPalette light = QApplication::palette();
    // A failed row leaves the next the light palette.
    const auto restore = qScopeGuard([light] {
        QApplication::setPalette(light);
        QCoreApplication::processEvents();
    });
    View view;
    // A colour set by the host must stay as it is in both palettes, even one as dark as this,
    // while default colours may be adjusted. Channel 1 stands for that case in the loops below.
    view.setChannelColor(1, Qt::darkBlue); // the host's own colour
    prepare(view);
    const QColor lightGrid = image(view).pixelColor(27, 12);
    QCOMPARE(lightGrid.rgb(), light.color(QPalette::Dark).rgb());

    // The application posts the change to its widgets.
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    view.redraw();
    const QColor background = dark.color(QPalette::Window);
    // (40, 40) lies between the grid lines at columns 27 and 55 and rows 24 and 47, so it shows
    // plain background.
    QCOMPARE(image(view).pixelColor(40, 40).rgb(), background.rgb());
    const QColor grid = image(view).pixelColor(27, 12); // the frame
    // Readable means reaching a minimum contrast with the window colour. The next check ties the
    // painted frame to the colour ThemeColors computes for this palette.
    QVERIFY2(ThemeColors::contrast(grid, background) >= ThemeColors::gridContrast,
        qPrintable(grid.name()));
    QCOMPARE(grid.rgb(), ThemeColors::grid(view.palette()).color().rgb());
    for (int i = 0; i < View::maxChannels; ++i) {
        const QColor color = view.channel(i).color;
        if (i == 1) {
            QCOMPARE(color, QColor(Qt::darkBlue));
            continue;
        }
        const QColor original = ChannelSet::defaultColor(i);
        QVERIFY2(ThemeColors::contrast(color, background) >= ThemeColors::curveContrast,
            qPrintable(QStringLiteral("channel %1: %2").arg(i).arg(color.name())));
        // Adjusting may only lighten: the hue has to stay so that a channel is still recognised. A
        // colour without hue, such as the black of channel 13, reports -1 and therefore has to
        // stay a shade of grey.
        QCOMPARE(color.hslHue(), original.hslHue());
        QVERIFY(color.lightness() >= original.lightness());
        // What the user sees takes the colour too.
        QCOMPARE(buttons(view).at(i)->icon().pixmap(12, 12).toImage().pixelColor(6, 6).rgb(),
            color.rgb());
    }
    // Blue, the current's colour, is too dark as it is.
    QVERIFY(view.channel(2).color != QColor(Qt::blue));

    // Back to the light palette, everything is as it was.
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    view.redraw();
    QCOMPARE(image(view).pixelColor(27, 12).rgb(), lightGrid.rgb());
    // The adjusted colours have to be derived from the defaults and not from the last colour
    // shown; otherwise a change to dark and back would leave the channels lighter than before.
    for (int i = 0; i < View::maxChannels; ++i)
        QCOMPARE(
            view.channel(i).color, i == 1 ? QColor(Qt::darkBlue) : ChannelSet::defaultColor(i));
}

// Supplies a main() that creates the application object widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestScopeView)
#include "tst_scopeview.moc"
