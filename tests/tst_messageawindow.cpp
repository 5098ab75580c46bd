#include "actions.h"
#include "boardvalues.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "messageawindow.h"
#include "refreshclock.h"
#include "view.h"
#include "viewtestaccess.h"

#include <QApplication>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

using morlan::qt::scope::Channel;
using morlan::qt::scope::View;
using morlan::qt::scope::ViewTestAccess;

namespace {

QAction *actionOf(unsigned int motor)
{
    return Actions::instance().messageAActions[motor];
}

QList<QPointF> samplesOf(const View *view, int channel)
{
    return view->channel(channel).samples.toList();
}

QAction *findAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Motor windows as the main window holds them: in an MDI area under a main
// window with a menu bar, shown.
class Fixture
{
public:
    Fixture()
    {
        mainWindow.setCentralWidget(area);
        mainWindow.menuBar()->addMenu(QStringLiteral("&View"));
        for (unsigned int motor = 0; motor < Board::motorCount; ++motor) {
            windows[motor] = new MessageAWindow(area, motor);
            area->addSubWindow(windows[motor]);
            windows[motor]->show();
        }
        area->tileSubWindows();
        mainWindow.resize(900, 700);
        mainWindow.show();
    }

    QMainWindow mainWindow;
    QMdiArea *area = new QMdiArea(&mainWindow);
    MessageAWindow *windows[Board::motorCount] = {};
};

class TestMessageAWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void window_data();
    void window();
    void scopeSetup_data();
    void scopeSetup();
    void valuesPanelRows_data();
    void valuesPanelRows();

    void actionShowsAndHides();
    void closeOnlyHides_data();
    void closeOnlyHides();
    void hidingMaximizedClearsMenuBar();

    void sampleReachesScopeAndValues_data();
    void sampleReachesScopeAndValues();
    void sixNumbersFormTakesTheControlValueAsGiven();
    void timeCrossesSignedRange();
    void curvesChangeOnlyAtTick();
    void refreshTimerIdles();
    void windowsShareOneRefreshClock();
    void valuesWrittenWhileShown();
    void channel0TriggerGovernsFollowers();

    void icon();
};

void TestMessageAWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestMessageAWindow::window_data()
{
    QTest::addColumn<unsigned int>("motor");
    for (unsigned int motor = 0; motor < Board::motorCount; ++motor)
        QTest::addRow("motor %u", motor) << motor;
}

// Each window carries its motor's title and tabs and answers only its own
// action.
void TestMessageAWindow::window()
{
    QFETCH(unsigned int, motor);
    Fixture f;
    MessageAWindow *w = f.windows[motor];

    QCOMPARE(w->windowTitle(), QStringLiteral("Motor %1").arg(motor));
    QCOMPARE(w->widget(), w->messageAWidget());
    MessageAWidget *tabs = w->messageAWidget();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Scope"));
    QVERIFY(tabs->widget(0)->isAncestorOf(tabs->scopeView()));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Values"));
    QCOMPARE(tabs->widget(1), tabs->valuesPanel());

    const QTimer *timer = tabs->findChild<QTimer *>();
    QCOMPARE(timer, tabs->refreshTimer());
    QCOMPARE(timer->interval(), 10);
    QVERIFY(!timer->isSingleShot());

    for (unsigned int m = 0; m < Board::motorCount; ++m)
        QVERIFY(actionOf(m)->isChecked());
    actionOf(motor)->trigger();
    for (unsigned int m = 0; m < Board::motorCount; ++m) {
        QCOMPARE(f.windows[m]->isHidden(), m == motor);
        QCOMPARE(actionOf(m)->isChecked(), m != motor);
    }
}

void TestMessageAWindow::scopeSetup_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("yscale");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<QColor>("color");

    QTest::newRow("speed set-point")
        << 0 << "Speed Set-Point [rpm]" << 100.0 << 16 << QColor(Qt::red);
    QTest::newRow("actual speed") << 1 << "Actual Speed [rpm]" << 100.0 << 0 << QColor(Qt::green);
    QTest::newRow("current") << 2 << "Current [A]" << 1.0 << 0 << QColor(Qt::blue);
    QTest::newRow("control value") << 3 << "Control Value" << 50.0 << 0 << QColor(Qt::cyan);
}

void TestMessageAWindow::scopeSetup()
{
    QFETCH(int, channel);
    QFETCH(QString, name);
    QFETCH(double, yscale);
    QFETCH(int, trigger);
    QFETCH(QColor, color);

    MessageAWidget widget(nullptr);
    const View *view = widget.scopeView();
    QCOMPARE(view->usedChannels(), 4);
    QCOMPARE(view->xAxisLabel(), QStringLiteral("Time [ms]"));

    const Channel &c = view->channel(channel);
    QCOMPARE(c.name, name);
    QCOMPARE(c.yscale, yscale);
    QCOMPARE(c.yOffset, 0.0);
    QCOMPARE(c.xscale, 100.0);
    QCOMPARE(c.trigger, trigger);
    QCOMPARE(c.color, color);
    QVERIFY(c.enabled);
    QVERIFY(!c.triggered);
    QCOMPARE(c.followers, channel == 0 ? QSet<int>({1, 2, 3}) : QSet<int>());
}

void TestMessageAWindow::valuesPanelRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("display");

    QTest::newRow("time") << 0 << "Time [ms]" << 0;
    QTest::newRow("speed set-point") << 1 << "Speed set-point [rpm]" << 1;
    QTest::newRow("actual speed") << 2 << "Actual speed [rpm]" << 2;
    QTest::newRow("current") << 3 << "Current [A]" << 3;
    QTest::newRow("control value") << 4 << "Control value" << 4;
    QTest::newRow("position") << 5 << "Position [ticks]" << 5;
}

// Each label sits in front of the display that shows its quantity.
void TestMessageAWindow::valuesPanelRows()
{
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(int, display);

    MessageAWidgetValues panel(nullptr);
    const QLCDNumber *displays[] = {panel.timeLCD, panel.speedSetPointLCD, panel.actualSpeedLCD,
        panel.currentLCD, panel.controlValueLCD, panel.positionLCD};
    auto *grid = qobject_cast<QGridLayout *>(panel.layout());
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), 6);
    QCOMPARE(grid->columnCount(), 2);

    auto *text = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
    QVERIFY(text);
    QCOMPARE(text->text(), label);
    QCOMPARE(text->parentWidget(), &panel);
    QCOMPARE(grid->itemAtPosition(row, 1)->widget(), displays[display]);
    QCOMPARE(displays[display]->digitCount(), 12);
}

// The action's check mark and the refresh timer follow the window's
// visibility in both directions.
void TestMessageAWindow::actionShowsAndHides()
{
    Fixture f;
    MessageAWindow *w = f.windows[2];
    QAction *action = actionOf(2);
    const QTimer *timer = w->messageAWidget()->refreshTimer();
    QVERIFY(action->isChecked());
    // Shown, the timer runs while samples come in.
    w->messageAWidget()->addMessageA({1, 0, 0, 0, 0, 0});
    QVERIFY(timer->isActive());

    action->trigger();
    QVERIFY(w->isHidden());
    QVERIFY(!action->isChecked());
    QVERIFY(!timer->isActive());

    action->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(action->isChecked());
    QVERIFY(timer->isActive());

    // Hiding by other means unchecks the action as well.
    w->hide();
    QVERIFY(!action->isChecked());
    QVERIFY(!timer->isActive());
    w->show();
    QVERIFY(action->isChecked());
    QVERIFY(timer->isActive());
}

void TestMessageAWindow::closeOnlyHides_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("close button") << 0;
    QTest::newRow("close active window") << 1;
    QTest::newRow("close all windows") << 2;
}

// Closing keeps the window with its samples and settings; checking the action
// brings it back as it was, contents included.
void TestMessageAWindow::closeOnlyHides()
{
    QFETCH(int, how);
    Fixture f;
    MessageAWindow *w = f.windows[1];
    QPointer<MessageAWindow> alive(w);
    MessageAWidget *tabs = w->messageAWidget();
    View *view = tabs->scopeView();
    tabs->addMessageA({100, 1.0f, 2.0f, 3.0f, 4, 5});
    view->setYscale(2, 5);
    tabs->setCurrentIndex(1);

    switch (how) {
    case 0: {
        // The close entry of the window's system menu, as its title-bar button.
        QAction *close = nullptr;
        for (QAction *action : w->systemMenu()->actions()) {
            if (action->shortcut() == QKeySequence(QKeySequence::Close)
                || action->text().remove(QLatin1Char('&')) == QLatin1String("Close"))
                close = action;
        }
        QVERIFY(close);
        close->trigger();
        break;
    }
    case 1:
        f.area->setActiveSubWindow(w);
        f.area->closeActiveSubWindow();
        break;
    case 2:
        f.area->closeAllSubWindows();
        break;
    }
    QCoreApplication::processEvents();

    QVERIFY(alive);
    QVERIFY(w->isHidden());
    QVERIFY(!actionOf(1)->isChecked());
    QVERIFY(!tabs->refreshTimer()->isActive());
    for (unsigned int m = 0; m < Board::motorCount; ++m) {
        if (m != 1)
            QCOMPARE(f.windows[m]->isHidden(), how == 2);
    }
    QVERIFY(f.area->subWindowList().contains(w));

    actionOf(1)->trigger();
    // One tick at least follows a show, for what changed while hidden.
    QVERIFY(tabs->refreshTimer()->isActive());
    QCoreApplication::processEvents();
    QVERIFY(w->isVisible());
    QVERIFY(tabs->isVisible());
    QVERIFY(tabs->currentWidget()->isVisible());
    QVERIFY(actionOf(1)->isChecked());
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(samplesOf(view, 3), QList<QPointF>({QPointF(100, 4)}));
    QCOMPARE(view->channel(2).yscale, 5.0);
    QCOMPARE(tabs->valuesPanel()->positionLCD->intValue(), 5);
}

// A maximized window puts its controls into the main window's menu bar; hiding
// it through its action must take them out again.
void TestMessageAWindow::hidingMaximizedClearsMenuBar()
{
    Fixture f;
    QMenuBar *menuBar = f.mainWindow.menuBar();
    f.windows[3]->showMaximized();
    QCoreApplication::processEvents();
    QVERIFY(menuBar->cornerWidget(Qt::TopRightCorner));

    actionOf(3)->trigger();
    QCoreApplication::processEvents();
    QVERIFY(f.windows[3]->isHidden());
    QVERIFY(!menuBar->cornerWidget(Qt::TopRightCorner));

    actionOf(3)->trigger();
    QCoreApplication::processEvents();
    QVERIFY(f.windows[3]->isMaximized());
    QVERIFY(menuBar->cornerWidget(Qt::TopRightCorner));
}

void TestMessageAWindow::sampleReachesScopeAndValues_data()
{
    QTest::addColumn<unsigned int>("time");
    QTest::addColumn<float>("speedSetPoint");
    QTest::addColumn<float>("actualSpeed");
    QTest::addColumn<float>("current");
    QTest::addColumn<int>("controlValue");
    QTest::addColumn<int>("position");

    QTest::newRow("start") << 0u << 0.0f << 0.0f << 0.0f << 0 << 0;
    QTest::newRow("running") << 1234u << 1500.5f << 1498.25f << 0.75f << 320 << 987654;
    QTest::newRow("reverse") << 60000u << -2000.0f << -1999.5f << -1.25f << -512 << -42;
    QTest::newRow("2^31 ms") << 2147483648u << 10.0f << 9.5f << 0.125f << 3 << INT_MIN;
    QTest::newRow("last ms") << 4294967295u << 1e6f << -1e6f << 1e-3f << 10000 << INT_MAX;
}

// One call puts (time, value) into the four channels and writes all six
// displays, the time as the unsigned number it is.
void TestMessageAWindow::sampleReachesScopeAndValues()
{
    QFETCH(unsigned int, time);
    QFETCH(float, speedSetPoint);
    QFETCH(float, actualSpeed);
    QFETCH(float, current);
    QFETCH(int, controlValue);
    QFETCH(int, position);

    MessageAWidget widget(nullptr);
    widget.addMessageA({time, speedSetPoint, actualSpeed, current, controlValue, position});

    const double x = time;
    QVERIFY(x >= 0);
    const View *view = widget.scopeView();
    QCOMPARE(samplesOf(view, 0), QList<QPointF>({QPointF(x, double(speedSetPoint))}));
    QCOMPARE(samplesOf(view, 1), QList<QPointF>({QPointF(x, double(actualSpeed))}));
    QCOMPARE(samplesOf(view, 2), QList<QPointF>({QPointF(x, double(current))}));
    QCOMPARE(samplesOf(view, 3), QList<QPointF>({QPointF(x, double(controlValue))}));

    // Written when their tab shows.
    widget.setCurrentIndex(1);
    const MessageAWidgetValues *values = widget.valuesPanel();
    QCOMPARE(values->timeLCD->value(), x);
    QVERIFY(!values->timeLCD->checkOverflow(x));
    QCOMPARE(values->speedSetPointLCD->value(), double(speedSetPoint));
    QCOMPARE(values->actualSpeedLCD->value(), double(actualSpeed));
    QCOMPARE(values->currentLCD->value(), double(current));
    QCOMPARE(values->controlValueLCD->value(), double(controlValue));
    QCOMPARE(values->positionLCD->intValue(), position);
}

// The six numbers' form, with the control value a float: the same sample as
// the struct's, and a control value that is no integer shown as given.
void TestMessageAWindow::sixNumbersFormTakesTheControlValueAsGiven()
{
    MessageAWidget widget(nullptr);
    widget.addMessageA(10u, 100.5f, 99.25f, 0.5f, 12.5f, -7);
    widget.addMessageA({11u, 100.5f, 99.25f, 0.5f, 13, -6});
    const View *view = widget.scopeView();
    QCOMPARE(samplesOf(view, 0), QList<QPointF>({QPointF(10, 100.5), QPointF(11, 100.5)}));
    QCOMPARE(samplesOf(view, 3), QList<QPointF>({QPointF(10, 12.5), QPointF(11, 13)}));
    widget.addMessageA(12u, 1.0f, 2.0f, 3.0f, -0.25f, 5);
    widget.setCurrentIndex(1);
    QCOMPARE(widget.valuesPanel()->controlValueLCD->value(), -0.25);
    QCOMPARE(widget.valuesPanel()->positionLCD->intValue(), 5);
}

// Crossing 2^31 ms is a step forward in time: taken as signed it would look
// like a step back and empty the store.
void TestMessageAWindow::timeCrossesSignedRange()
{
    MessageAWidget widget(nullptr);
    widget.addMessageA({2147483647u, 1.0f, 2.0f, 3.0f, 4, 0});
    widget.addMessageA({2147483648u, 5.0f, 6.0f, 7.0f, 8, 0});
    const View *view = widget.scopeView();
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(samplesOf(view, c),
            QList<QPointF>({QPointF(2147483647.0, c + 1.0), QPointF(2147483648.0, c + 5.0)}));
    }
    widget.setCurrentIndex(1);
    QCOMPARE(widget.valuesPanel()->timeLCD->value(), 2147483648.0);
}

// Samples are stored at once, but the picture changes only when the refresh
// timer ticks.
// Nothing new, nothing runs: the refresh timer stops after a tick without
// samples and starts again with the next one, only while the window shows.
void TestMessageAWindow::refreshTimerIdles()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    MessageAWidget *tabs = f.windows[0]->messageAWidget();
    const QTimer *timer = tabs->refreshTimer();
    QTRY_VERIFY(!timer->isActive());

    tabs->addMessageA({10, 1, 2, 3, 4, 5});
    QVERIFY(timer->isActive());
    QTRY_VERIFY(!timer->isActive());
    QCOMPARE(tabs->scopeView()->channel(0).samples.size(), 1);

    actionOf(0)->trigger();
    QVERIFY(f.windows[0]->isHidden());
    tabs->addMessageA({20, 1, 2, 3, 4, 5});
    QVERIFY(!timer->isActive());
}

// Four windows on one clock: one timer runs while any of them takes samples,
// each redraws at its ticks only while shown, and their own timers stay idle.
void TestMessageAWindow::windowsShareOneRefreshClock()
{
    Fixture f;
    RefreshClock clock(nullptr);
    for (MessageAWindow *w : f.windows)
        w->messageAWidget()->setRefreshClock(&clock);
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    QTRY_VERIFY(!clock.timer()->isActive());
    MessageAWidget *first = f.windows[0]->messageAWidget();
    MessageAWidget *last = f.windows[3]->messageAWidget();
    QCOMPARE(first->refreshTimer(), clock.timer());
    QTRY_VERIFY(first->scopeView()->width() > 100);

    // Drawn at the next tick, then nothing runs.
    QSignalSpy ticks(&clock, &RefreshClock::tick);
    const qint64 firstPicture = ViewTestAccess::pixmap(*first->scopeView()).cacheKey();
    const qint64 lastPicture = ViewTestAccess::pixmap(*last->scopeView()).cacheKey();
    first->addMessageA({10, 100, 50, 1, 2, 3});
    last->addMessageA({10, 100, 50, 1, 2, 3});
    QVERIFY(clock.timer()->isActive());
    QVERIFY(!first->findChild<QTimer *>()->isActive());
    QTRY_VERIFY(!clock.timer()->isActive());
    QCOMPARE(ticks.size(), 2);
    QVERIFY(ViewTestAccess::pixmap(*first->scopeView()).cacheKey() != firstPicture);
    QVERIFY(ViewTestAccess::pixmap(*last->scopeView()).cacheKey() != lastPicture);

    // A hidden window stores its samples but draws nothing at the others' ticks.
    actionOf(3)->trigger();
    QVERIFY(f.windows[3]->isHidden());
    const qint64 hiddenPicture = ViewTestAccess::pixmap(*last->scopeView()).cacheKey();
    last->addMessageA({20, 200, 60, 1, 2, 3});
    first->addMessageA({20, 200, 60, 1, 2, 3});
    QTRY_VERIFY(!clock.timer()->isActive());
    QCOMPARE(ViewTestAccess::pixmap(*last->scopeView()).cacheKey(), hiddenPicture);
    QCOMPARE(last->scopeView()->channel(0).samples.size(), 2);

    // Shown again, it catches up at the next tick.
    actionOf(3)->trigger();
    QVERIFY(clock.timer()->isActive());
    QTRY_VERIFY(ViewTestAccess::pixmap(*last->scopeView()).cacheKey() != hiddenPicture);
}

// The numbers are written only while their tab shows, at most once a tick,
// and are current the moment the tab is shown.
void TestMessageAWindow::valuesWrittenWhileShown()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    MessageAWidget *tabs = f.windows[1]->messageAWidget();
    const QLCDNumber *position = tabs->valuesPanel()->positionLCD;
    tabs->addMessageA({10, 1, 2, 3, 4, 77});
    QTRY_VERIFY(!tabs->refreshTimer()->isActive());
    QCOMPARE(position->intValue(), 0);

    tabs->setCurrentIndex(1);
    QCOMPARE(position->intValue(), 77);
    tabs->addMessageA({20, 1, 2, 3, 4, 78});
    tabs->addMessageA({30, 1, 2, 3, 4, 79});
    QCOMPARE(position->intValue(), 77);
    QTRY_COMPARE(position->intValue(), 79);

    // A hidden window's Values tab is current when the window comes back.
    actionOf(1)->trigger();
    tabs->addMessageA({40, 1, 2, 3, 4, 80});
    QCOMPARE(position->intValue(), 79);
    actionOf(1)->trigger();
    QCOMPARE(position->intValue(), 80);
}

void TestMessageAWindow::curvesChangeOnlyAtTick()
{
    Fixture f;
    MessageAWidget *tabs = f.windows[0]->messageAWidget();
    View *view = tabs->scopeView();
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));
    QTRY_VERIFY(view->width() > 100);
    view->redraw();
    const QImage before = view->grab().toImage();

    for (unsigned int t = 0; t <= 500; t += 50)
        tabs->addMessageA({t, 300.0f, -300.0f, 2.0f, 100, 0});
    QCOMPARE(view->grab().toImage(), before);
    QVERIFY(tabs->refreshTimer()->isActive());
    QTRY_VERIFY(view->grab().toImage() != before);
}

// Channels 1 to 3 follow channel 0: a trigger chosen for channel 0 in the
// scope's own menu restarts all four curves together.
void TestMessageAWindow::channel0TriggerGovernsFollowers()
{
    Fixture f;
    MessageAWidget *tabs = f.windows[0]->messageAWidget();
    View *view = tabs->scopeView();
    QVERIFY(QTest::qWaitForWindowExposed(&f.mainWindow));

    const auto chooseTrigger = [&](const QString &text) {
        bool chosen = false;
        QTimer::singleShot(0, this, [&] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(popup);
            QAction *channelEntry = findAction(popup, QStringLiteral("Speed Set-Point [rpm]"));
            QVERIFY(channelEntry && channelEntry->menu<QMenu *>());
            QAction *triggerEntry = findAction(channelEntry->menu<QMenu *>(), "Trigger");
            QVERIFY(triggerEntry && triggerEntry->menu<QMenu *>());
            QAction *choice = findAction(triggerEntry->menu<QMenu *>(), text);
            QVERIFY(choice);
            choice->trigger();
            chosen = true;
            popup->close();
        });
        QTest::mouseClick(view, Qt::RightButton, {}, QPoint(view->width() / 2, view->height() / 2));
        QVERIFY(chosen);
    };

    chooseTrigger(QStringLiteral("Rising edge"));
    QCOMPARE(view->channel(0).trigger, 17);
    for (int c = 0; c < 4; ++c)
        QVERIFY2(view->channel(c).triggered, qPrintable(QString::number(c)));

    // Set-point below the level, then crossing it: the crossing clears every
    // channel, and each starts its new sweep with the crossing's time.
    tabs->addMessageA({100, -50.0f, 1.0f, 2.0f, 3, 0});
    tabs->addMessageA({110, -20.0f, 1.0f, 2.0f, 3, 0});
    tabs->addMessageA({120, 40.0f, 5.0f, 6.0f, 7, 0});
    const double ys[4] = {40, 5, 6, 7};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(samplesOf(view, c), QList<QPointF>({QPointF(120, ys[c])}));

    chooseTrigger(QStringLiteral("Off"));
    for (int c = 0; c < 4; ++c) {
        QVERIFY(!view->channel(c).triggered);
        QCOMPARE(view->channel(c).trigger, c == 0 ? 16 : 0);
    }
}

// A small motor on a transparent background, set on every window.
void TestMessageAWindow::icon()
{
    const QImage image(QStringLiteral(":/images/Motor.png"));
    QCOMPARE(image.size(), QSize(16, 16));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 15)), 0);
    QVERIFY(qAlpha(image.pixel(7, 8)) > 0);

    MessageAWindow w(nullptr, 3);
    QCOMPARE(w.windowIcon().pixmap(16, 16).toImage().convertToFormat(image.format()), image);
}

QTEST_MAIN(TestMessageAWindow)
#include "tst_messageawindow.moc"
