/*
 * Drives a View with synthetic mouse events, menu choices and direct copy calls, then checks the
 * clipboard, the emitted signals and the drawn picture. Functions ending in _data supply rows of
 * input and expected results, which the test of the same name fetches by column name. The
 * clipboard is shared by all tests, so init() puts a known text on it before a test or data row
 * runs, and a test that expects no copy looks for that text. Pixel positions in the tests hold
 * only at the size set by prepare().
 */
#include "view.h"
#include "viewtestaccess.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

using namespace morlan::qt::scope;

// The View's copying to the clipboard, its marker drags and its context menu.
class TestScopeInteraction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void copyData_data();
    void copyData();
    void copyDataDecimalSeparator();
    void copyImage();
    void copyImageWithoutEnabledChannel();

    void drag_data();
    void drag();
    void contextMenu_data();
    void contextMenu();

private:
    static void prepare(View &view);
};

using Points = QList<QPointF>;
using PointLists = QList<Points>;

// Clipboard text that init() sets; finding it unchanged after an action proves that nothing was
// copied.
static const QString before = QStringLiteral("before");

static void sendMouse(View &view, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    // A move carries the held button in buttons() only; a release holds none.
    const Qt::MouseButton cause = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    // sendEvent() delivers synchronously, so the event can live on the stack and the View has
    // finished handling it when this helper returns.
    QMouseEvent event(type, pos, view.mapToGlobal(pos), cause, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

// Looks for an exact text among the menu's direct entries, without descending into submenus.
// Returns null if there is no match, so the caller has to check.
static QAction *find(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void TestScopeInteraction::initTestCase()
{
    // Redirects the standard writable locations to test directories, so a run cannot touch the
    // user's own files there.
    QStandardPaths::setTestModeEnabled(true);
}

void TestScopeInteraction::init()
{
    QApplication::clipboard()->setText(before);
}

// Resizes before redrawing, so that the picture and the markers are laid out at the size the pixel
// coordinates assume. Tests call it after setting up channels and triggers that have to show in
// the picture.
void TestScopeInteraction::prepare(View &view)
{
    view.resize(320, 240);
    view.redraw();
}

// Channels 0 to 3 get the listed samples; those listed in "disabled" are
// disabled.
void TestScopeInteraction::copyData_data()
{
    QTest::addColumn<PointLists>("samples");
    QTest::addColumn<QList<int>>("disabled");
    QTest::addColumn<QString>("expected");

    // Times are counted from the first sample: 1010 - 1000 gives 10. A channel without a name of
    // its own is headed by its number counted from one, so channel 1 appears as "Channel 2".
    QTest::newRow("times relative to each channel's first sample")
        << PointLists {{{1000, 1.5}, {1010, -2}}, {{1000, 3}, {1010, 0.25}}} << QList<int> {2, 3}
        << "Time [ms]\tSpeed\tTime [ms]\tChannel 2\t\n"
           "0.000000000000\t1.500000000000\t0.000000000000\t3.000000000000\t\n"
           "10.000000000000\t-2.000000000000\t10.000000000000\t0.250000000000\t\n"
           "\n";
    // Channel 0 has three samples and channel 2 has five, so three lines are written and the
    // samples at 8 and 9 are left out. Channel 1 is empty but disabled, so it does not cut the
    // output to nothing as an empty enabled channel would.
    QTest::newRow("the shortest channel sets the number of lines")
        << PointLists {{{0, 1}, {1, 2}, {2, 3}}, {}, {{5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 9}}}
        << QList<int> {1, 3}
        << "Time [ms]\tSpeed\tTime [ms]\tChannel 3\t\n"
           "0.000000000000\t1.000000000000\t0.000000000000\t0.000000000000\t\n"
           "1.000000000000\t2.000000000000\t1.000000000000\t0.000000000000\t\n"
           "2.000000000000\t3.000000000000\t2.000000000000\t0.000000000000\t\n"
           "\n";
    // -1e-13 rounds to zero at 12 decimals but keeps its minus sign.
    QTest::newRow("12 decimals") << PointLists {{{0.5, 1.0 / 3}, {0.75, -1e-13}}}
                                 << QList<int> {1, 2, 3}
                                 << "Time [ms]\tSpeed\t\n"
                                    "0.000000000000\t0.333333333333\t\n"
                                    "0.250000000000\t-0.000000000000\t\n"
                                    "\n";
    QTest::newRow("an empty enabled channel copies nothing")
        << PointLists {{{0, 1}}, {}} << QList<int> {2, 3} << before;
    QTest::newRow("no enabled channel copies nothing")
        << PointLists {{{0, 1}}} << QList<int> {0, 1, 2, 3} << before;
}

void TestScopeInteraction::copyData()
{
    QFETCH(PointLists, samples);
    QFETCH(QList<int>, disabled);
    QFETCH(QString, expected);

    View view;
    view.setXLabel(QStringLiteral("Time [ms]"));
    view.setChannelName(0, QStringLiteral("Speed"));
    for (int c = 0; c < samples.size(); ++c) {
        for (const QPointF &p : samples.at(c))
            view.addSample(c, p.x(), p.y());
    }
    for (const int c : disabled)
        view.setChannelEnabled(c, false);
    view.on_copy_data();
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

// Run a second time by CTest under a locale with a decimal comma.
void TestScopeInteraction::copyDataDecimalSeparator()
{
    // The expected texts follow the locale of the run, so the same test serves both the decimal
    // point and the decimal comma.
    const bool comma = qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de"));
    View view;
    view.setChannelCount(1);
    view.addSample(0, 0, 0.5);
    view.addSample(0, 1, 1234.5);
    view.on_copy_data();
    // Five parts: the header, two lines of samples, the blank closing line, and the empty string
    // that split() yields after the last newline.
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(1),
        comma ? "0,000000000000\t0,500000000000\t" : "0.000000000000\t0.500000000000\t");
    // The locale's own number options: its group separator shows as well.
    QCOMPARE(lines.at(2),
        comma ? "1,000000000000\t1.234,500000000000\t" : "1.000000000000\t1,234.500000000000\t");
}

void TestScopeInteraction::copyImage()
{
    View view;
    view.setChannelCount(3);
    view.setChannelEnabled(1, false);
    view.setXscale(2, 0.5);
    view.setYscale(2, 20);
    prepare(view);
    const QImage picture = ViewTestAccess::pixmap(view).toImage();
    view.addSample(0, 0, 1); // not rendered: the copy shows the last picture
    view.on_copy_image();

    const QImage copied = QApplication::clipboard()->pixmap().toImage();
    // Below the 240 rows of the plot comes one legend row of 14 pixels per enabled channel.
    // Channel 1 is disabled, which leaves two rows, or 28 pixels.
    QCOMPARE(copied.size(), QSize(320, 240 + 28));
    QCOMPARE(copied.copy(0, 0, 320, 240), picture);

    const QRgb bg = view.palette().color(view.backgroundRole()).rgb();
    QFont font(QStringLiteral("Arial"), 8);
    font.setStyleHint(QFont::SansSerif);
    // Draws the expected legend text with the font, background and image format of the copy. The
    // format has to match because QImage treats images of different formats as unequal.
    const auto line = [&](const QString &text) {
        QImage image(180, 12, copied.format());
        image.fill(bg);
        QPainter painter(&image);
        painter.setPen(QColor(Qt::black));
        painter.setFont(font);
        painter.drawText(QRect(0, 0, 180, 12), Qt::AlignTop, text);
        return image;
    };
    // The lines differ where the channel number does, so the comparison sees it.
    QVERIFY(line("Ch2  100/XDiv  1/YDiv") != line("Ch3  100/XDiv  1/YDiv"));

    const QList<QPair<QColor, QString>> legend
        = {{Qt::red, "Ch1  100/XDiv  1/YDiv"}, {Qt::blue, "Ch3  0.5/XDiv  20/YDiv"}};
    for (int k = 0; k < legend.size(); ++k) {
        // Legend rows are packed without gaps for disabled channels: Ch1 starts at 240 and Ch3 at
        // 254, directly below it.
        const int top = 240 + 14 * k;
        QImage swatch(12, 12, copied.format());
        swatch.fill(legend.at(k).first);
        QCOMPARE(copied.copy(2, top + 2, 12, 12), swatch);
        // The swatch covers x = 2 to 13; background at 1 and 14 shows that it is no wider than 12
        // pixels.
        QCOMPARE(copied.pixel(1, top + 2), bg);
        QCOMPARE(copied.pixel(14, top + 2), bg);
        QCOMPARE(copied.copy(20, top, 180, 12), line(legend.at(k).second));
    }
}

void TestScopeInteraction::copyImageWithoutEnabledChannel()
{
    View view;
    for (int c = 0; c < 4; ++c)
        view.setChannelEnabled(c, false);
    view.setChannelEnabled(5, true); // out of use: does not count
    view.on_copy_image();
    QCOMPARE(QApplication::clipboard()->text(), before);
}

// At 320 x 240 with channel 0 selected: the offset marker's tip is at
// (27, 114), the trigger marker's (when the trigger is on) at (308, 114), and
// one y unit is 22.6 pixels.
void TestScopeInteraction::drag_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("level");
    QTest::addColumn<QList<double>>("offsetSignals");
    QTest::addColumn<QList<double>>("levelSignals");

    using D = QList<double>;
    // QTest checks a row value's type against its column, and the trigger column is declared as
    // int.
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    // Pixel rows grow downwards while values grow upwards, so a move from 114 to 92 gives (114 -
    // 92) / 22.6, about 0.97.
    QTest::newRow("offset marker moved up 22 pixels")
        << true << off << QPoint(24, 114) << QList<int> {92} << 22 / 22.6 << 0.0 << D {22 / 22.6}
        << D {};
    QTest::newRow("offset marker down and back")
        << true << off << QPoint(24, 114) << QList<int> {124, 114} << 0.0 << 0.0
        << D {-10 / 22.6, 0.0} << D {};
    // Signals carry the total distance from the press, not the step since the last move: y = 104
    // gives 10 / 22.6 and y = 69 gives 45 / 22.6.
    QTest::newRow("trigger marker moved up 45 pixels in steps")
        << true << rising << QPoint(311, 114) << QList<int> {104, 94, 84, 74, 69} << 0.0
        << 45 / 22.6 << D {} << D {10 / 22.6, 20 / 22.6, 30 / 22.6, 40 / 22.6, 45 / 22.6};
    // Row 10 is still outside the range and emits nothing. Row 11 is inside and yields 114 - 11 =
    // 103 pixels, so the ignored move loses no distance.
    QTest::newRow("move at top + 8 is ignored, the next applies the whole distance")
        << true << off << QPoint(24, 114) << QList<int> {10, 11} << 103 / 22.6 << 0.0
        << D {103 / 22.6} << D {};
    QTest::newRow("move at bottom - 8 is ignored")
        << true << off << QPoint(24, 114) << QList<int> {219, 218} << -104 / 22.6 << 0.0
        << D {-104 / 22.6} << D {};
    QTest::newRow("press beside the markers starts no drag")
        << true << rising << QPoint(100, 114) << QList<int> {92} << 0.0 << 0.0 << D {} << D {};
    QTest::newRow("trigger off: no trigger marker to grab")
        << true << off << QPoint(311, 114) << QList<int> {92} << 0.0 << 0.0 << D {} << D {};
    QTest::newRow("no selection: no marker to grab")
        << false << rising << QPoint(24, 114) << QList<int> {92} << 0.0 << 0.0 << D {} << D {};
}

void TestScopeInteraction::drag()
{
    QFETCH(bool, select);
    QFETCH(int, trigger);
    QFETCH(QPoint, press);
    QFETCH(QList<int>, moves);
    QFETCH(double, offset);
    QFETCH(double, level);
    QFETCH(QList<double>, offsetSignals);
    QFETCH(QList<double>, levelSignals);

    View view;
    view.setTrigger(0, trigger);
    if (!select)
        view.clearSelection();
    prepare(view);
    // The spies start after the setup, so they record only what the mouse events cause. Their
    // counts also cover the move sent after the release.
    QSignalSpy offsetSpy(&view, &View::yOffsetChanged);
    QSignalSpy levelSpy(&view, &View::triggerPositionChanged);

    sendMouse(view, QEvent::MouseButtonPress, press, Qt::LeftButton);
    for (const int y : moves)
        sendMouse(view, QEvent::MouseMove, QPoint(press.x(), y), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(press.x(), moves.last()), Qt::LeftButton);
    QCOMPARE(ViewTestAccess::activeDrag(view), View::DragMode::None);

    // After the release further moves change nothing.
    sendMouse(view, QEvent::MouseMove, QPoint(press.x(), 50), Qt::LeftButton);

    const Channel &c = view.channel(0);
    QVERIFY(qAbs(c.yOffset - offset) < 1e-9);
    QVERIFY(qAbs(c.triggerLevel - level) < 1e-9);
    QCOMPARE(offsetSpy.count(), offsetSignals.size());
    for (int i = 0; i < offsetSignals.size(); ++i) {
        QCOMPARE(offsetSpy.at(i).at(0).toInt(), 0);
        QVERIFY(qAbs(offsetSpy.at(i).at(1).toDouble() - offsetSignals.at(i)) < 1e-9);
    }
    QCOMPARE(levelSpy.count(), levelSignals.size());
    for (int i = 0; i < levelSignals.size(); ++i) {
        QCOMPARE(levelSpy.at(i).at(0).toInt(), 0);
        QVERIFY(qAbs(levelSpy.at(i).at(1).toDouble() - levelSignals.at(i)) < 1e-9);
    }
    // The markers follow: the drawn ones are where the values map to.
    if (select) {
        // prepare() is not called again after the drag, so the markers have to be up to date
        // through the drag alone. The offset marker sits at the row of value 0, the trigger marker
        // at the row of the trigger level.
        const PlotPainter &plot = ViewTestAccess::plot(view);
        QCOMPARE(plot.offsetMarker().first().y(), double(plot.rowOf(c, 0)));
        if (trigger != TriggerOff)
            QCOMPARE(plot.triggerMarker().first().y(), double(plot.rowOf(c, c.triggerLevel)));
    }
}

// The context menu is opened by a right press on channel 0's offset marker,
// with four channels in use and channel 2 disabled; "path" names the items
// chosen in it. Every signal the View emits is logged.
void TestScopeInteraction::contextMenu_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("closed without a choice") << QStringList {} << QStringList {};
    QTest::newRow("enable channel 2")
        << QStringList {"Enable Channel 3"} << QStringList {"channelEnabled(2,true)"};
    // Channel 2 is already disabled when the menu opens, yet a signal is expected for it too.
    QTest::newRow("all channels: disable, once per channel")
        << QStringList {"All channels", "Disable"}
        << QStringList {"channelEnabled(0,false)", "channelEnabled(1,false)",
               "channelEnabled(2,false)", "channelEnabled(3,false)"};
    QTest::newRow("all channels: trigger")
        << QStringList {"All channels", "Trigger", "Off"}
        << QStringList {QStringLiteral("triggerChanged(0,%1)").arg(TriggerOff),
               QStringLiteral("triggerChanged(1,%1)").arg(TriggerOff),
               QStringLiteral("triggerChanged(2,%1)").arg(TriggerOff),
               QStringLiteral("triggerChanged(3,%1)").arg(TriggerOff)};
    QTest::newRow("channel 1: time")
        << QStringList {"Channel 2", "Time", "500ms"} << QStringList {"xscaleChanged(1,500)"};
    QTest::newRow("channel 3: amplification") << QStringList {"Channel 4", "Amplification",
        "0.5 / Div"} << QStringList {"yscaleChanged(3,0.5)"};
    QTest::newRow("channel 0: trigger")
        << QStringList {"Channel 1", "Trigger", "Rising edge"}
        << QStringList {QStringLiteral("triggerChanged(0,%1)").arg(TriggerRisingEdge)};
    // The logged value is hexadecimal ARGB: the colour 10, 20, 30 picked in the dialog becomes
    // 0a141e behind an opaque alpha of ff.
    QTest::newRow("channel 0: colour")
        << QStringList {"Channel 1", "Set color"} << QStringList {"colorChanged(0,ff0a141e)"};
    QTest::newRow("copy as data") << QStringList {"Copy as Data"} << QStringList {};
    QTest::newRow("copy as image") << QStringList {"Copy as Image"} << QStringList {};
}

void TestScopeInteraction::contextMenu()
{
    QFETCH(QStringList, path);
    QFETCH(QStringList, log);

    View view;
    prepare(view);
    // Done before the connections below, so that it stays out of the log. The samples matter for
    // "Copy as Data", which copies nothing if an enabled channel is empty.
    view.setChannelEnabled(2, false);
    for (int c = 0; c < 4; ++c)
        view.addSample(c, 0, 1);

    QStringList actual;
    connect(&view, &View::channelEnabled, this, [&](int c, bool on) {
        actual.append(QStringLiteral("channelEnabled(%1,%2)").arg(c).arg(on ? "true" : "false"));
    });
    connect(&view, &View::triggerChanged, this, [&](int c, int t) {
        actual.append(QStringLiteral("triggerChanged(%1,%2)").arg(c).arg(t));
    });
    connect(&view, &View::xscaleChanged, this, [&](int c, qreal s) {
        actual.append(QStringLiteral("xscaleChanged(%1,%2)").arg(c).arg(s));
    });
    connect(&view, &View::yscaleChanged, this, [&](int c, qreal s) {
        actual.append(QStringLiteral("yscaleChanged(%1,%2)").arg(c).arg(s));
    });
    connect(&view, &View::colorChanged, this, [&](int c, quint32 color) {
        actual.append(QStringLiteral("colorChanged(%1,%2)").arg(c).arg(color, 0, 16));
    });
    connect(&view, &View::yOffsetChanged, this, [&] { actual.append("yOffsetChanged"); });
    connect(&view, &View::triggerPositionChanged, this,
        [&] { actual.append("triggerPositionChanged"); });

    QStringList entries;
    QList<bool> isSubmenu;
    // QPointer turns null when its object is destroyed, which lets the test check after the press
    // that the menus are gone.
    QPointer<QMenu> popup;
    QList<QPointer<QMenu>> submenus;
    // The right press does not return until the menu is closed, so the code that operates the menu
    // has to be queued beforehand. It runs inside the menu's own event loop.
    QTimer::singleShot(0, this, [&] {
        popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        for (QAction *action : popup->actions()) {
            entries.append(action->text());
            isSubmenu.append(action->menu<QMenu *>() != nullptr);
            if (action->menu<QMenu *>())
                submenus.append(action->menu<QMenu *>());
        }
        // Triggering "Set color" blocks in the same way while the dialog is open, so its handler
        // is queued before the walk through the menu begins.
        if (path.contains("Set color")) {
            QTimer::singleShot(0, this, [] {
                if (auto *dialog
                    = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
                    dialog->setCurrentColor(QColor(10, 20, 30));
                    dialog->accept();
                }
            });
        }
        // All but the last name open a submenu and the last one is triggered: "Channel 2", "Time",
        // "500ms" goes down twice, then triggers. A name that is not found ends the walk, and the
        // missing signal or copy then fails the checks below.
        QMenu *menu = popup;
        for (int i = 0; menu && i < path.size(); ++i) {
            QAction *action = find(menu, path.at(i));
            if (!action)
                break;
            if (i + 1 < path.size())
                menu = action->menu<QMenu *>();
            else
                action->trigger();
        }
        // trigger() does not close the popup, so without this the press would never return. An
        // empty path comes straight here.
        if (popup)
            popup->close();
    });
    sendMouse(view, QEvent::MouseButtonPress, QPoint(24, 114), Qt::RightButton);

    // This would also hold if no popup had appeared; the comparison of the entries below rules
    // that out.
    QVERIFY(!popup); // destroyed with everything in it
    for (const QPointer<QMenu> &menu : std::as_const(submenus))
        QVERIFY(!menu);
    QCOMPARE(entries,
        QStringList({"All channels", "Channel 1", "Channel 2", "Enable Channel 3", "Channel 4",
            "Copy as Image", "Copy as Data"}));
    QCOMPARE(isSubmenu, QList<bool>({true, true, true, false, true, false, false}));
    QCOMPARE(actual, log);
    // The press also grabbed the marker.
    QCOMPARE(ViewTestAccess::activeDrag(view), View::DragMode::OffsetMarker);

    QClipboard *clipboard = QApplication::clipboard();
    // Three of the four channels are enabled, hence three legend rows in the image. For other
    // choices the clipboard must still hold the text from init().
    if (path == QStringList {"Copy as Data"})
        QVERIFY(clipboard->text().startsWith("Time [s]\tChannel 1\t"));
    else if (path == QStringList {"Copy as Image"})
        QCOMPARE(clipboard->pixmap().size(), QSize(320, 240 + 3 * 14));
    else
        QCOMPARE(clipboard->text(), before);
}

QTEST_MAIN(TestScopeInteraction)
#include "tst_scopeinteraction.moc"
