/*
 * Checks that scope settings and window places survive a restart of the tool when the user asked
 * for it, and only then. A restart is played by closing and destroying one MainWindow and building
 * a second, with QSettings as the only link between them. StartupRestore is attached to each
 * window; closing writes the settings, and restore() must be called on the new one to bring them
 * back. scopeOf() and stateOf() reduce a motor's scope to a list of values, so that before and
 * after can be compared as a whole.
 */
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawindow.h"
#include "startuprestore.h"
#include "view.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QSettings>
#include <QTest>

#include <memory>

using morlan::qt::scope::Channel;
using morlan::qt::scope::TriggerOff;
using morlan::qt::scope::TriggerRisingEdge;
using morlan::qt::scope::View;

namespace {

// The reference points into the window and must not be used after the window is destroyed.
View &scopeOf(const MainWindow &window, int motor)
{
    return *MainWindowProbe::motorWindow(window, motor)->messageAWidget()->scopeView();
}

QMdiArea *areaOf(const MainWindow &window)
{
    return qobject_cast<QMdiArea *>(window.centralWidget());
}

// What is kept of a scope, for comparing two.
using ScopeState = QVariantList;

ScopeState stateOf(const View &view)
{
    // Holds the pre-trigger and then one nested list per used channel. Window sizes and places are
    // not part of it, so tests compare those separately.
    ScopeState state {view.preTrigger()};
    for (int i = 0; i < view.usedChannels(); ++i) {
        const Channel &c = view.channel(i);
        state.append(QVariantList {c.enabled, c.xscale, c.yscale, c.yOffset, c.color, c.trigger,
            c.triggerLevel});
    }
    return state;
}

// Changes every kept setting of a motor's scope away from its default.
void changeScope(View &view)
{
    // A value equal to the default would make a lost setting look like a restored one.
    view.setPreTrigger(25);
    view.setXscale(0, 500);
    view.setXscale(1, 500);
    view.setYscale(2, 2);
    view.setYOffset(2, 0.5);
    view.setChannelEnabled(3, false);
    view.setChannelColor(1, QColor(0x12, 0x34, 0x56));
    view.setTrigger(0, TriggerRisingEdge);
    view.setTriggerLevel(0, 150);
    view.setTrigger(3, TriggerOff);
}

} // namespace

// "Restore scope settings at start": off, every start is the one the tool
// always had; on, closing keeps each motor window's scope settings and the
// windows' places, and the next start brings them back.
class TestStartupRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offStartsWithTheDefaults();
    void onBringsSettingsBack();
    void storedNonsenseLeftAsTheScopeHasIt();
};

void TestStartupRestore::initTestCase()
{
    MainWindowProbe::useTestSettings();
}

void TestStartupRestore::offStartsWithTheDefaults()
{
    std::unique_ptr<MainWindow> first(MainWindowProbe::createOnDouble(false));
    // Taken before any change, as the reference for the second window.
    const ScopeState defaults = stateOf(scopeOf(*first, 2));
    auto *restore = new StartupRestore(first.get(), areaOf(*first));
    QVERIFY(!restore->enableAction()->isChecked());
    // The entry stands in each motor window's own menu.
    QVERIFY(MainWindowProbe::motorWindow(*first, 1)->systemMenu()->actions().contains(
        restore->enableAction()));
    changeScope(scopeOf(*first, 2));
    QVERIFY(stateOf(scopeOf(*first, 2)) != defaults);
    // Closing is the moment at which settings would be kept, so the window is closed and not
    // merely destroyed.
    first->close();
    first.reset();

    // createOnDouble would clear the store.
    auto second = std::make_unique<MainWindow>();
    auto *again = new StartupRestore(second.get(), areaOf(*second));
    // False says that nothing was restored.
    QVERIFY(!again->restore());
    QCOMPARE(stateOf(scopeOf(*second, 2)), defaults);
    // Not even an empty group may be left behind while the option is off.
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("scope")));
}

void TestStartupRestore::onBringsSettingsBack()
{
    std::unique_ptr<MainWindow> first(MainWindowProbe::createOnDouble(true));
    QVERIFY(first);
    const ScopeState defaults = stateOf(scopeOf(*first, 0));
    auto *restore = new StartupRestore(first.get(), areaOf(*first));
    // Triggering the menu entry, as a user would, must also switch the stored option on.
    restore->enableAction()->trigger();
    QVERIFY(StartupRestore::isEnabled());
    changeScope(scopeOf(*first, 2));
    const ScopeState changed = stateOf(scopeOf(*first, 2));
    first->resize(900, 760);
    MessageAWindow *motor3 = MainWindowProbe::motorWindow(*first, 3);
    motor3->setGeometry(QRect(40, 30, 420, 380));
    // A window system may apply a new size later, so this retries until it is there; closing
    // earlier could store the old size.
    QTRY_COMPARE(first->size(), QSize(900, 760));
    first->close();
    first.reset();

    auto second = std::make_unique<MainWindow>();
    auto *again = new StartupRestore(second.get(), areaOf(*second));
    QVERIFY(again->enableAction()->isChecked());
    QVERIFY(again->restore());
    QCOMPARE(stateOf(scopeOf(*second, 2)), changed);
    // A fixed number as well, so the test does not rest on comparing two lists alone.
    QCOMPARE(scopeOf(*second, 2).channel(0).triggerLevel, 150.0);
    // Motor 0 was left alone, so this shows that the settings are kept for each motor separately.
    QCOMPARE(stateOf(scopeOf(*second, 0)), defaults);
    QCOMPARE(second->size(), QSize(900, 760));
    QCOMPARE(MainWindowProbe::motorWindow(*second, 3)->geometry(), QRect(40, 30, 420, 380));
    // The option lives in the stored settings and not in the window, so it would outlast this
    // test.
    StartupRestore::setEnabled(false);
}

void TestStartupRestore::storedNonsenseLeftAsTheScopeHasIt()
{
    std::unique_ptr<MainWindow> window(MainWindowProbe::createOnDouble(false));
    const ScopeState defaults = stateOf(scopeOf(*window, 1));
    QSettings settings;
    // Switched on, so that restore() really looks at the values below.
    settings.setValue(QLatin1String(StartupRestore::enabledKey), true);
    settings.beginGroup(QStringLiteral("scope/motor1"));
    settings.setValue(QStringLiteral("preTrigger"), 33);
    settings.setValue(QStringLiteral("channel0/xscale"), QStringLiteral("nan"));
    settings.setValue(QStringLiteral("channel0/yscale"), -5);
    settings.setValue(QStringLiteral("channel1/xscale"), QStringLiteral("inf"));
    settings.setValue(QStringLiteral("channel1/trigger"), 99);
    settings.setValue(QStringLiteral("channel2/color"), QStringLiteral("no colour"));
    // Too large for a double, so it cannot be read as a finite level.
    settings.setValue(QStringLiteral("channel2/triggerLevel"), QStringLiteral("1e999"));
    // Two channels that follow each other: neither is taken.
    settings.setValue(QStringLiteral("channel2/trigger"), 3);
    settings.setValue(QStringLiteral("channel3/trigger"), 2);
    settings.endGroup();
    // Writes the values out before restore() reads them through its own access to the settings.
    settings.sync();

    auto *restore = new StartupRestore(window.get(), areaOf(*window));
    // No stored value was usable, so nothing counts as restored and the scope keeps its defaults.
    QVERIFY(!restore->restore());
    QCOMPARE(stateOf(scopeOf(*window, 1)), defaults);
    StartupRestore::setEnabled(false);
}

QTEST_MAIN(TestStartupRestore)
#include "tst_startuprestore.moc"
