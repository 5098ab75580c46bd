/*
 * Checks the motor windows inside the main window: how they are laid out, hidden and shown again,
 * how samples reach their scopes and number displays, and how monitoring is switched on. A sample
 * enters through the double and is fetched when the main window handles its posted events, then
 * goes to the window of its motor. The menu entries are reached through the shared Actions
 * instance, and an entry's checked state has to follow the visibility of its window. Each test
 * starts with a new main window and an empty call record.
 */
#include "actions.h"
#include "boardvalues.h"
#include "channel.h"
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "messageawindow.h"
#include "qx31comdouble.h"
#include "readout.h"
#include "registerwidget.h"
#include "view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QMdiArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using MainWindowProbe::motorWindow;
using MainWindowProbe::registerBox;
using MainWindowProbe::registerTabs;
using morlan::qt::scope::View;

class TestMainWindowMotors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fourWindowsTiled();
    void closingHides_data();
    void closingHides();
    void sampleForHiddenWindowIsTakenAndDropped();
    void sampleReachesScopeAndDisplays();
    void emptyScopeSaysHowToStart();
    void monitorAllMotorsClicksTheBoxesThatAreOff();

private:
    MainWindow *window = nullptr;
    QMdiArea *mdi = nullptr;
};

void TestMainWindowMotors::initTestCase()
{
    MainWindowProbe::useTestSettings();
}

void TestMainWindowMotors::init()
{
    window = MainWindowProbe::createOnDouble(true);
    QVERIFY(window);
    // The area belongs to the main window, so this pointer is good only until cleanup() deletes
    // that window.
    mdi = qobject_cast<QMdiArea *>(window->centralWidget());
    // Drops the calls made while the window was being built, so the tests see just their own.
    Qx31ComDouble::clearCalls();
}

void TestMainWindowMotors::cleanup()
{
    delete window;
    window = nullptr;
}

void TestMainWindowMotors::fourWindowsTiled()
{
    QCOMPARE(mdi->subWindowList().size(), 4);
    QList<QRect> geometries;
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        MessageAWindow *sub = motorWindow(*window, motor);
        QVERIFY(sub);
        QVERIFY(sub->isVisible());
        QCOMPARE(sub->messageAWidget()->tabText(0), QStringLiteral("Scope"));
        QCOMPARE(sub->messageAWidget()->tabText(1), QStringLiteral("Values"));
        QVERIFY(Actions::instance().messageAActions[motor]->isChecked());
        // Each window is compared with the ones before it, which covers all six pairs of the four.
        // The rectangles share one parent's coordinates, so they can be compared directly.
        for (const QRect &other : geometries)
            QVERIFY(!sub->geometry().intersects(other)); // tiled, not cascaded
        geometries.append(sub->geometry());
    }
}

void TestMainWindowMotors::closingHides_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << QStringLiteral("close");
    QTest::newRow("Ctrl+F4") << QStringLiteral("shortcut");
    QTest::newRow("Close All") << QStringLiteral("all");
}

// Closes motor 2 in each of the three ways and expects the same outcome. The sample and the scale
// of 50 set beforehand serve as marks: finding both after reopening shows that the window was
// hidden, not destroyed and rebuilt.
void TestMainWindowMotors::closingHides()
{
    QFETCH(QString, how);
    MessageAWindow *sub = motorWindow(*window, 2);
    sub->messageAWidget()->addMessageA({5, 1, 2, 3, 4, 5});
    sub->messageAWidget()->scopeView()->setXscale(0, 50);
    // Makes motor 2 the target of the shortcut; motor 1 is checked further down to be still open.
    mdi->setActiveSubWindow(sub);
    if (how == QLatin1String("close"))
        sub->close();
    else if (how == QLatin1String("shortcut")) {
        // Qt matches shortcuts against the active window, so the key press has to wait until this
        // one is active.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // If two actions claimed the key, Qt would treat it as ambiguous and not emit triggered,
        // leaving the count at 0.
        QSignalSpy spy(&Actions::instance().closeAction, &QAction::triggered);
        QTest::keyClick(sub->messageAWidget(), Qt::Key_F4, Qt::ControlModifier);
        QCOMPARE(spy.size(), 1); // the key is not ambiguous
    } else
        Actions::instance().closeAllAction.trigger();

    QVERIFY(sub->isHidden());
    QVERIFY(mdi->subWindowList().contains(sub));
    QVERIFY(!Actions::instance().messageAActions[2]->isChecked());
    // The windows' shared clock stops at its next tick: nothing shown asks for more.
    QTRY_VERIFY(!sub->messageAWidget()->refreshTimer()->isActive());
    if (how == QLatin1String("all")) {
        for (int motor = 0; motor < Board::motorCount; ++motor)
            QVERIFY(!Actions::instance().messageAActions[motor]->isChecked());
    } else {
        QVERIFY(Actions::instance().messageAActions[1]->isChecked());
    }

    // The entry is unchecked by now, so triggering it checks it and shows the window again, which
    // also restarts the refresh timer.
    Actions::instance().messageAActions[2]->trigger();
    QVERIFY(sub->isVisible());
    QVERIFY(Actions::instance().messageAActions[2]->isChecked());
    QVERIFY(sub->messageAWidget()->refreshTimer()->isActive());
    const View *view = sub->messageAWidget()->scopeView();
    QCOMPARE(view->channel(0).samples.size(), 1);
    QCOMPARE(view->channel(0).xscale, 50.0);
}

void TestMainWindowMotors::sampleForHiddenWindowIsTakenAndDropped()
{
    MessageAWindow *sub = motorWindow(*window, 1);
    Actions::instance().messageAActions[1]->trigger();
    QVERIFY(sub->isHidden());

    Qx31ComDouble::receiveMessageA(1, {100, 1.5f, 2.5f, 0.5f, 30, 1234});
    QCoreApplication::sendPostedEvents(window);
    // Nothing left in the queue shows that the sample was fetched although the window is hidden.
    // The empty channels and the 0 in place of 1234 below show that it was then dropped.
    QCOMPARE(Qx31ComDouble::queued(3, 1), 0);
    const View *view = sub->messageAWidget()->scopeView();
    for (int channel = 0; channel < 4; ++channel)
        QVERIFY(view->channel(channel).samples.isEmpty());
    QCOMPARE(sub->messageAWidget()->valuesPanel()->positionLCD->intValue(), 0);
}

void TestMainWindowMotors::sampleReachesScopeAndDisplays()
{
    MessageAWindow *sub = motorWindow(*window, 3);
    MessageAWidgetValues *values = sub->messageAWidget()->valuesPanel();
    const View *view = sub->messageAWidget()->scopeView();

    // Read as a signed 32-bit number this would be -1294967296, so the checks on the scope and the
    // time display fail if the value passes through an int.
    const unsigned int time = 3000000000u; // beyond 2^31 ms
    // The fractions are exact in a float, so widening them to double adds no rounding error to the
    // comparisons.
    Qx31ComDouble::receiveMessageA(3, {time, 100.5f, 95.25f, 1.5f, -42, -7});
    // A sample the library does not hand out writes nothing.
    Qx31ComDouble::announce(Board::MessageA, 3);
    QCoreApplication::sendPostedEvents(window);
    sub->messageAWidget()->setCurrentIndex(1);

    // The scope draws the four fields after the time, each against that time. The position, -7, is
    // checked on the values panel alone.
    const double expected[] = {100.5, 95.25, 1.5, -42};
    for (int channel = 0; channel < 4; ++channel) {
        QCOMPARE(view->channel(channel).samples.size(), 1);
        QCOMPARE(view->channel(channel).samples.at(0), QPointF(3000000000.0, expected[channel]));
    }
    QCOMPARE(values->timeLCD->value(), 3000000000.0);
    QCOMPARE(values->speedSetPointLCD->value(), 100.5);
    QCOMPARE(values->actualSpeedLCD->value(), 95.25);
    QCOMPARE(values->currentLCD->value(), 1.5);
    QCOMPARE(values->controlValueLCD->value(), -42.0);
    QCOMPARE(values->positionLCD->value(), -7.0);
    // The other windows got nothing.
    QVERIFY(motorWindow(*window, 0)->messageAWidget()->scopeView()->channel(0).samples.isEmpty());
}

// Monitoring is off at start: each empty scope's readout names the way to
// switch it on, in the register panel's own words, until the box is on or
// samples have come.
void TestMainWindowMotors::emptyScopeSaysHowToStart()
{
    const auto *panel = window->findChild<RegisterWidget *>();
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const QCheckBox *box = registerBox(*window, motor, QStringLiteral("On"));
        QVERIFY(box);
        QCOMPARE(qobject_cast<QGroupBox *>(box->parentWidget())->title(),
            QStringLiteral("Motor Monitoring"));
        // Built from the live titles and labels, so the hint must follow the panel if its wording
        // changes; the literal below then pins the wording itself.
        const QString hint
            = QStringLiteral("Monitoring is off: %1 \u2192 %2 \u2192 %3")
                  .arg(panel->windowTitle(), registerTabs(*window)->tabText(motor), box->text());
        QCOMPARE(hint,
            QStringLiteral("Monitoring is off: Register settings \u2192 Motor %1 \u2192 On")
                .arg(motor));
        const auto *readout = motorWindow(*window, motor)->messageAWidget()->readout();
        // The hint is the readout's second line. value(1) gives an empty string if there is no
        // such line, so the comparison fails instead of reading past the list.
        QCOMPARE(readout->text().split(u'\n').value(1), hint);
        QVERIFY(readout->stateLabel()->text().contains(hint)); // shown whatever the window's height
    }

    // Switched on, there is nothing to tell.
    registerBox(*window, 1, QStringLiteral("On"))->click();
    const auto *readout1 = motorWindow(*window, 1)->messageAWidget()->readout();
    QVERIFY(!readout1->text().contains(QStringLiteral("Monitoring is off")));
    // A scope with samples (a board that streamed before) needs no hint either.
    Qx31ComDouble::receiveMessageA(2, {10, 1.0f, 1.0f, 0.1f, 1, 0});
    QCoreApplication::sendPostedEvents(window);
    auto *widget2 = motorWindow(*window, 2)->messageAWidget();
    // Motor 2's box is still off, so it is the sample that removes the hint. The redraw is asked
    // for directly instead of waiting for the refresh timer.
    widget2->scopeView()->redraw();
    QVERIFY(!widget2->readout()->text().contains(QStringLiteral("Monitoring is off")));
    // Switched off again, an empty scope shows it again.
    registerBox(*window, 1, QStringLiteral("On"))->click();
    // Motor 1 never received a sample here, so its scope is still empty and the hint has to return
    // at once.
    QVERIFY(readout1->text().contains(QStringLiteral("Monitoring is off")));
}

// "Monitor all motors" does what clicking each box that is off does: the
// commands go out in motor order as clicks send them, and a box already on is
// left alone.
void TestMainWindowMotors::monitorAllMotorsClicksTheBoxesThatAreOff()
{
    auto *action = window->findChild<QAction *>(QStringLiteral("monitorAllAction"));
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Monitor all motors"));
    // One box is switched on first, and its own command is cleared from the record, so that the
    // action meets a mixed state.
    registerBox(*window, 2, QStringLiteral("On"))->click();
    Qx31ComDouble::clearCalls();

    action->trigger();
    QList<QVariantList> sent;
    for (const Qx31ComDouble::Call &call : Qx31ComDouble::calls()) {
        if (call.name == QLatin1String("send_SetMMONITOR"))
            sent.append(call.args);
    }
    // Motor 2 is missing because its box was already on; clicking it as well would have switched
    // it off.
    QCOMPARE(sent, QList<QVariantList>({{0u, 1u}, {1u, 1u}, {3u, 1u}}));
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QVERIFY(registerBox(*window, motor, QStringLiteral("On"))->isChecked());

    Qx31ComDouble::clearCalls();
    // With every box on, a second trigger must send nothing: the action switches monitoring on and
    // does not toggle it.
    action->trigger();
    QVERIFY(!Qx31ComDouble::callNames().contains(QStringLiteral("send_SetMMONITOR")));
}

// The class is declared in this .cpp, so the moc output has to be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestMainWindowMotors)
#include "tst_mainwindowmotors.moc"
