/*
 * Checks that windows fit the screen they open on, at two levels. Table-driven tests feed sizes
 * and rectangles to the pure geometry functions and compare exact results, so they need no real
 * window. The last two tests build a main window through the probe, attach a WindowFit before
 * showing it, and measure the window once it is exposed. Those two depend on the size of the
 * screen they run on, so they compare with its available geometry rather than with fixed numbers.
 */
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "helpbrowser.h"
#include "windowfit.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <memory>

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// for its namesake, which then runs once per row. The column names and types must match the QFETCH
// lines exactly.
class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fittedSize_data();
    void fittedSize();
    void fittedGeometry_data();
    void fittedGeometry();
    void frameKept_data();
    void frameKept();
    void helpWindowWithinScreen_data();
    void helpWindowWithinScreen();
    void windowKeepsToTheScreenAndItsPartsApart();
    void restoredPlaceKeptOnTheScreen();
};

void TestWindowFit::initTestCase()
{
    // Qt Test calls this once before the other slots, so the settings are switched before a main
    // window is created.
    MainWindowProbe::useTestSettings();
}

void TestWindowFit::fittedSize_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("expected");

    // A frame of 4 pixels and a 24-pixel title bar.
    QTest::newRow("fits: kept") << QSize(1280, 1089) << QSize(822, 726) << QRect(0, 0, 1920, 1200)
                                << QSize(1280, 1089);
    // The largest size kept unchanged: the margins take 4 + 4 across and 28 + 4 down, so 1920 x
    // 1200 leaves 1912 x 1168.
    QTest::newRow("fits exactly with the frame")
        << QSize(1912, 1168) << QSize(822, 726) << QRect(0, 0, 1920, 1200) << QSize(1912, 1168);
    // Each dimension is limited by itself: the height drops to 768 − 32 = 736, while the width of
    // 1016 is under 1358 and stays.
    QTest::newRow("1366 x 768: too tall")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 0, 1366, 768) << QSize(1016, 736);
    QTest::newRow("1920 x 1200 at scale 2: both")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 0, 960, 600) << QSize(952, 568);
    // Only the size of the area counts here, not its origin: 736 − 32 = 704.
    QTest::newRow("a panel takes part of the screen")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 32, 1366, 736) << QSize(1016, 704);
    // The area leaves 792 x 368, less than the least size in both directions, and the least size
    // wins even though the window then exceeds the screen.
    QTest::newRow("screen below the least size: the least size")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 0, 800, 400) << QSize(822, 433);
}

void TestWindowFit::fittedSize()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, least);
    QFETCH(QRect, available);
    QFETCH(QSize, expected);
    QCOMPARE(fittedWindowSize(wanted, least, available, QMargins(4, 28, 4, 4)), expected);
}

// Where the first window opens, inside its frame of 4 pixels and a 24-pixel
// title bar: wholly within the available area, whatever the screen.
void TestWindowFit::fittedGeometry_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    // Centred in the space inside the frame: (1912 − 1280) / 2 + 4 = 320 across, and (1168 − 1089)
    // / 2 + 28 = 67 down, with the half pixel dropped.
    QTest::newRow("fits: its size, centred")
        << QSize(1280, 1089) << QSize(822, 726) << QRect(0, 0, 1920, 1200)
        << QRect(320, 67, 1280, 1089);
    QTest::newRow("1366 x 768: the whole width and height")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 0, 1366, 768)
        << QRect(4, 28, 1358, 736);
    // Unlike fittedWindowSize, one dimension that does not fit makes the window fill both: the
    // height of 600 would fit, yet becomes 736.
    QTest::newRow("too wide only: the whole area")
        << QSize(1500, 600) << QSize(822, 433) << QRect(0, 0, 1366, 768)
        << QRect(4, 28, 1358, 736);
    QTest::newRow("scale 2 on 1920 x 1200")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 0, 960, 600)
        << QRect(4, 28, 952, 568);
    // The area's origin must be added to the margins: 1920 + 4 = 1924. Left out, the window would
    // open on the wrong screen.
    QTest::newRow("a taskbar below, a second screen's origin")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(1920, 0, 1920, 1040)
        << QRect(1924, 28, 1912, 1008);
    QTest::newRow("a panel above")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 32, 1366, 736)
        << QRect(4, 60, 1358, 704);
    QTest::newRow("least beyond the screen: from the top left")
        << QSize(1016, 1089) << QSize(822, 433) << QRect(0, 0, 800, 400)
        << QRect(4, 28, 822, 433);
}

void TestWindowFit::fittedGeometry()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, least);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(fittedWindowGeometry(wanted, least, available, QMargins(4, 28, 4, 4)), expected);
}

// The check once the desktop's frame is known.
void TestWindowFit::frameKept_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("least");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    const QRect work(0, 0, 1920, 1040);
    QTest::newRow("within: kept") << QRect(100, 50, 800, 600) << QSize(400, 300) << work
                                  << QRect(100, 50, 800, 600);
    // These rectangles include the frame, so no margins are subtracted. The height of 1175 is more
    // than the area has, so it is cut to 1040 as well as moved to the top.
    QTest::newRow("below the taskbar: moved up")
        << QRect(320, 100, 1280, 1175) << QSize(830, 760) << work << QRect(320, 0, 1280, 1040);
    // The size fits, so only the position changes: 1920 − 800 = 1120.
    QTest::newRow("off the right edge: moved left")
        << QRect(1500, 40, 800, 600) << QSize(400, 300) << work << QRect(1120, 40, 800, 600);
    QTest::newRow("above the top: title bar brought down")
        << QRect(10, -30, 800, 600) << QSize(400, 300) << work << QRect(10, 0, 800, 600);
    // The frame is already at its least size and cannot shrink, so it overhangs at the right and
    // bottom, keeping the top left corner in view.
    QTest::newRow("least beyond the area: title bar on the screen")
        << QRect(0, 0, 900, 700) << QSize(900, 700) << QRect(0, 0, 800, 600)
        << QRect(0, 0, 900, 700);
}

void TestWindowFit::frameKept()
{
    QFETCH(QRect, frame);
    QFETCH(QSize, least);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(frameKeptWithin(frame, least, available), expected);
}

void TestWindowFit::helpWindowWithinScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("holds it: as wanted, centred")
        << QRect(0, 0, 1920, 1040) << QRect(600, 212, 720, 640);
    // Only the height is cut, to 580 − 32 = 548; the width stays 720 and is centred at (952 − 720)
    // / 2 + 4 = 120.
    QTest::newRow("scale 2 on 1920 x 1200: within")
        << QRect(0, 0, 960, 580) << QRect(120, 28, 720, 548);
}

void TestWindowFit::helpWindowWithinScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(windowRectWithin(QSize(720, 640), available, QMargins(4, 28, 4, 4)), expected);
}

// The offscreen screen (800 x 800) is lower than the four tiled windows
// want: the window keeps to it, its MDI area scrolls, and at its least size
// its parts lie side by side within it, none over another.
void TestWindowFit::windowKeepsToTheScreenAndItsPartsApart()
{
    std::unique_ptr<MainWindow> window(MainWindowProbe::createOnDouble(false));
    auto *area = qobject_cast<QMdiArea *>(window->centralWidget());
    new WindowFit(window.get(), area);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = window->screen()->availableGeometry();
    // A precondition of the test: on a screen of 1089 pixels or more the window might fit unaided,
    // and the checks below would prove nothing.
    QVERIFY2(available.height() < 1089, "the screen holds the unfitted window");
    // The register panel is a little wider than this screen at its least.
    QVERIFY(window->width() <= qMax(available.width(), window->minimumWidth()));
    QVERIFY(window->height() <= available.height());
    // Placed as well as sized: on the screen from its top left corner (only
    // the least width is beyond this screen).
    const QRect frame = window->frameGeometry();
    QVERIFY(frame.top() >= available.top() && frame.bottom() <= available.bottom());
    QVERIFY(frame.left() >= available.left());
    // QMdiArea starts with its scroll bars always off, so this policy must have been set.
    QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(!window->minimumSize().isEmpty());

    window->resize(window->minimumSize());
    // A resize of a shown window can take effect later, so this keeps processing events until the
    // size matches.
    QTRY_COMPARE(window->size(), window->minimumSize());
    // The geometries can be compared with each other and with the window's rectangle because they
    // share the main window's coordinates.
    QList<QWidget *> parts
        = {window->menuBar(), area, window->findChild<QDockWidget *>(), window->statusBar()};
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        parts.append(bar);
    for (int i = 0; i < parts.size(); ++i) {
        QVERIFY(parts[i]->isVisible());
        QVERIFY(window->rect().contains(parts[i]->geometry()));
        QVERIFY2(parts[i]->height() >= parts[i]->minimumSizeHint().height(),
            parts[i]->metaObject()->className());
        // Starting at i + 1 tests each pair once and never a part against itself.
        for (int j = i + 1; j < parts.size(); ++j) {
            QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry()),
                qPrintable(QStringLiteral("%1 and %2")
                               .arg(parts[i]->metaObject()->className(),
                                   parts[j]->metaObject()->className())));
        }
    }
    // The register panel shows whole.
    const QWidget *panel = window->findChild<QDockWidget *>()->widget();
    // The dock's own geometry passed above, but its content could still be squeezed, so the inner
    // widget is measured too.
    QVERIFY(panel->width() >= panel->minimumSizeHint().width());
    QVERIFY(panel->height() >= panel->minimumSizeHint().height());
}

// A place brought back from another screen (Restore scope settings at start)
// keeps its size where this screen holds it, and is moved onto it.
void TestWindowFit::restoredPlaceKeptOnTheScreen()
{
    std::unique_ptr<MainWindow> window(MainWindowProbe::createOnDouble(false));
    auto *area = qobject_cast<QMdiArea *>(window->centralWidget());
    // On an 800 x 800 screen the window below starts at y = 799 − 100 = 699 with a height of 400,
    // so it would end at 1098, well off the screen.
    const QRect available = window->screen()->availableGeometry();
    // Wider than the least size lets the window be on this screen: the
    // height is the one to check.
    window->setGeometry(QRect(available.left() + 100, available.bottom() - 100,
        window->minimumSizeHint().width(), available.height() / 2));
    // Read before WindowFit is attached, so it records the size to be preserved.
    const QSize restored = window->size();
    new WindowFit(window.get(), area, true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect frame = window->frameGeometry();
    QVERIFY(frame.top() >= available.top() && frame.bottom() <= available.bottom());
    // The least height may exceed the restored one, and then it prevails.
    QCOMPARE(window->height(), qMax(restored.height(), window->minimumHeight()));
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
