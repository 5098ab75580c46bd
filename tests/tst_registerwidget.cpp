/*
 * Drives the register settings dock from both sides, as a user clicking its boxes and as the
 * program reporting board states, and checks what it shows and what it emits. init() builds a new
 * dock for each test or data row and turns its five signals into text lines in one shared list.
 * The tests compare that list whole, so an extra, missing or misplaced signal fails them. Reported
 * states must update the panel without being sent back; monitoring is the exception, as a changed
 * state is passed on as a signal before the tab icon changes.
 */
#include "registerwidget.h"

#include "actions.h"
#include "boardvalues.h"
#include "clickbox.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Goes through QPixmap because the label's picture does too: both images have then had the same
// conversion, and comparing them with == compares the pictures.
QImage resource(const QString &name)
{
    return QPixmap(QStringLiteral(":/images/%1.png").arg(name)).toImage();
}

} // namespace

// The helpers find the dock's widgets by object name, so renaming one in the dock breaks these
// tests at run time and not when compiling.
class TestRegisterWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithDefaults();
    void userChange_data();
    void userChange();
    void reportedComCtrlState_data();
    void reportedComCtrlState();
    void reportedControlState();
    void reportedMonitorStateTurnsTabGreen();
    void ignoredReports_data();
    void ignoredReports();
    void disconnectResetsMonitoring();
    void boardTypeSwitch();
    void visibilityFollowsRegisterAction();
    void settingsShownFromElsewhereSendNothing();

private:
    QTabWidget *tabs() const { return dock->findChild<QTabWidget *>(); }
    // The tab index is the motor number, which startsWithDefaults confirms through the tab titles.
    QWidget *page(int motor) const { return tabs()->widget(motor); }
    // The pages use the same object names for their widgets, so the search starts at the motor's
    // own page. An unknown name gives a null pointer, which the callers do not test for.
    template <typename T> T *motorChild(int motor, const char *name) const
    {
        return page(motor)->findChild<T *>(name);
    }
    // Searches the whole dock, so it suits the boxes that exist once. For a name repeated on the
    // motor pages it could return any motor's box; use motorChild there.
    QCheckBox *box(const char *name) const { return dock->findChild<QCheckBox *>(name); }
    // Samples the middle of a 12 by 12 icon, away from edges where smoothing could mix the colour.
    QColor tabColor(int motor) const
    {
        return tabs()->tabIcon(motor).pixmap(QSize(12, 12)).toImage().pixelColor(6, 6);
    }
    QImage picture(int motor) const
    {
        return motorChild<QLabel>(motor, "controllerVis")->pixmap().toImage();
    }
    QString pictureName(int motor) const;
    QStringList panelState() const;

    RegisterWidget *dock = nullptr;
    // The signals received since init() or the last clear(), in order, each as one line such as
    // "mCtrl(1, 2)".
    QStringList emitted;
};

void TestRegisterWidget::initTestCase()
{
    // Sends QStandardPaths to its test locations, so that the tests do not touch the user's own
    // files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestRegisterWidget::init()
{
    // Created without a parent, so cleanup() has to delete it. A new dock each time keeps one
    // test's state out of the next.
    dock = new RegisterWidget;
    emitted.clear();
    // One list for all five signals, so that order and silence both show.
    connect(dock, &RegisterWidget::comCtrlStateChanged, this,
        [this](uint state) { emitted << QStringLiteral("comCtrl(%1)").arg(state); });
    // The lambdas run inside the emit, as sender and receiver live in the same thread. The list
    // therefore shows the true order, and the monitor line can catch the icon's colour at that
    // moment.
    connect(dock, &RegisterWidget::mCtrlStateChanged, this, [this](uint motor, uint state) {
        emitted << QStringLiteral("mCtrl(%1, %2)").arg(motor).arg(state);
    });
    connect(dock, &RegisterWidget::mMonitorStateChanged, this, [this](uint motor, uint state) {
        // The tab icon shows the board's state, so it changes only after the
        // report has gone out.
        emitted << QStringLiteral("mMonitor(%1, %2) %3")
                       .arg(motor)
                       .arg(state)
                       .arg(tabColor(int(motor)).name());
    });
    // arg() prints a number with up to six significant digits, so the float nearest to 0.3066
    // appears as "0.3066" without its rounding tail.
    connect(
        dock, &RegisterWidget::setPIParam, this, [this](uint motor, float kp, float ki, float kd) {
            emitted
                << QStringLiteral("setPIParam(%1, %2, %3, %4)").arg(motor).arg(kp).arg(ki).arg(kd);
        });
    connect(dock, &RegisterWidget::setAccelLimitsEnabled, this, [this](bool enabled) {
        emitted << QStringLiteral("accel(%1)").arg(enabled ? "true" : "false");
    });
    // The dock must really be on screen for the mouse clicks and for the isVisible() checks.
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock));
}

void TestRegisterWidget::cleanup()
{
    delete dock;
}

// Names the shown picture by comparing it with the six candidates: mode "ext" and board "_qx44"
// give "controller_ext_qx44". A picture that matches none gives "unknown", so it still shows up in
// a comparison.
QString TestRegisterWidget::pictureName(int motor) const
{
    const QImage shown = picture(motor);
    for (const char *mode : {"int", "ext", "ssptou"}) {
        for (const char *board : {"", "_qx44"}) {
            const QString name = QStringLiteral("controller_%1%2").arg(mode, board);
            if (shown == resource(name))
                return name;
        }
    }
    return QStringLiteral("unknown");
}

// Everything the panel shows, for checking that a call changed nothing.
QStringList TestRegisterWidget::panelState() const
{
    // Holds four global boxes and, for each motor, four boxes, the tab colour and the picture.
    // With four motors that is 4 + 4 * 6 = 28 lines, and a failed comparison points to the first
    // that differs.
    QStringList state;
    for (const char *name : {"serialBox", "telnetBox", "disabledBox", "accelLimitsBox"})
        state << QStringLiteral("%1 %2").arg(name).arg(box(name)->isChecked());
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        for (const char *name : {"monitorBox", "internalBox", "externalBox", "proportionalBox"})
            state << QStringLiteral("%1 %2 %3")
                         .arg(motor)
                         .arg(name)
                         .arg(motorChild<QCheckBox>(motor, name)->isChecked());
        state << QStringLiteral("%1 icon %2").arg(motor).arg(tabColor(motor).name());
        state << QStringLiteral("%1 picture %2").arg(motor).arg(pictureName(motor));
    }
    return state;
}

void TestRegisterWidget::startsWithDefaults()
{
    QCOMPARE(dock->windowTitle(), QStringLiteral("Register settings"));
    QCOMPARE(box("accelLimitsBox")->text(), QStringLiteral("Accel limits"));
    // The title is read as a property, which works without casting the parent to its widget class.
    QCOMPARE(box("accelLimitsBox")->parentWidget()->property("title").toString(),
        QStringLiteral("Global settings"));
    QVERIFY(box("accelLimitsBox")->isChecked());
    QVERIFY(box("serialBox")->isChecked());

    QCOMPARE(tabs()->count(), 4);
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        QCOMPARE(tabs()->tabText(motor), QStringLiteral("Motor %1").arg(motor));
        QCOMPARE(tabColor(motor), QColor(Qt::red));
        QVERIFY(!motorChild<QCheckBox>(motor, "monitorBox")->isChecked());
        QVERIFY(motorChild<QCheckBox>(motor, "internalBox")->isChecked());
        // The boxes show a word instead of a number until gains are set. The numbers behind it are
        // -0.01 and -0.001, as the Set case in userChange_data expects.
        for (const char *name : {"kpSpinBox", "kiSpinBox"})
            QCOMPARE(motorChild<QDoubleSpinBox>(motor, name)->text(), QStringLiteral("Default"));
        QCOMPARE(picture(motor), resource("controller_int"));
    }

    // Lets queued events run first, so that a signal sent late during start-up would also be
    // caught.
    QCoreApplication::processEvents();
    QVERIFY(emitted.isEmpty());
}

// The action is a word with an optional motor number, which userChange turns into clicks. The
// sources are 0 for disabled and 3 for Telnet; the control modes are 1 internal, 2 external, 3
// proportional.
void TestRegisterWidget::userChange_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Telnet") << "telnet" << QStringList {"comCtrl(3)"};
    QTest::newRow("disabled") << "disabled" << QStringList {"comCtrl(0)"};
    QTest::newRow("external on motor 1") << "external 1" << QStringList {"mCtrl(1, 2)"};
    QTest::newRow("proportional on motor 3") << "proportional 3" << QStringList {"mCtrl(3, 3)"};
    // Internal is already checked in a new dock, yet clicking it must send the state again.
    QTest::newRow("internal again on motor 0") << "internal 0" << QStringList {"mCtrl(0, 1)"};
    // The click alone does not colour the tab: green stands for a state reported by the board, and
    // no report comes in this test.
    QTest::newRow("monitoring on motor 2, tab stays red")
        << "monitor 2" << QStringList {"mMonitor(2, 1) #ff0000"};
    QTest::newRow("Set on motor 0") << "set 0" << QStringList {"setPIParam(0, -0.01, -0.001, 0)"};
    QTest::newRow("accel limits off") << "accel" << QStringList {"accel(false)"};
    // The accel branch clicks once per word, so two words switch the limits off and on again.
    QTest::newRow("accel limits off and on")
        << "accel accel" << QStringList {"accel(false)", "accel(true)"};
}

// Each user change leaves the dock as exactly one signal.
void TestRegisterWidget::userChange()
{
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    const QStringList words = action.split(QLatin1Char(' '));
    // value(1) gives an empty string where the action has no number, and toInt() makes that 0, so
    // "telnet" does not read past the list.
    const int motor = words.value(1).toInt();
    if (words[0] == QLatin1String("telnet"))
        clickBox(box("telnetBox"));
    else if (words[0] == QLatin1String("disabled"))
        clickBox(box("disabledBox"));
    else if (words[0] == QLatin1String("accel"))
        for (int i = 0; i < words.size(); ++i)
            clickBox(box("accelLimitsBox"));
    else if (words[0] == QLatin1String("set"))
        QTest::mouseClick(motorChild<QPushButton>(motor, "setPIButton"), Qt::LeftButton);
    else if (words[0] == QLatin1String("monitor"))
        clickBox(motorChild<QCheckBox>(motor, "monitorBox"));
    else
        clickBox(motorChild<QCheckBox>(motor, qPrintable(words[0] + QStringLiteral("Box"))));

    // Comparing the whole list also rules out a second signal, for instance from the box that
    // loses its check mark when another one is chosen.
    QCOMPARE(emitted, expected);
    for (int tab = 0; tab < Board::motorCount; ++tab)
        QCOMPARE(tabColor(tab), QColor(Qt::red));
}

void TestRegisterWidget::reportedComCtrlState_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("state");
    QTest::addColumn<QString>("checked");

    QTest::newRow("0") << 9 << 0u << "disabledBox";
    QTest::newRow("3") << 9 << 3u << "telnetBox";
    // The Telnet box is hidden for this board, but a reported 3 must still check it, or the panel
    // would go on showing the old source.
    QTest::newRow("3 on QX44, hidden box") << 12 << 3u << "telnetBox";
}

void TestRegisterWidget::reportedComCtrlState()
{
    QFETCH(int, type);
    QFETCH(uint, state);
    QFETCH(QString, checked);

    dock->on_qxboardConnected(type);
    dock->setComCtrlState(state);
    // Exactly the expected box may be checked: for state 3 Telnet is on, and serial and disabled
    // are off.
    for (const char *name : {"serialBox", "telnetBox", "disabledBox"})
        QCOMPARE(box(name)->isChecked(), checked == QLatin1String(name));
    // Going to 1 from a different state shows that a report can also bring back the default
    // source.
    dock->setComCtrlState(1);
    QVERIFY(box("serialBox")->isChecked());
    QVERIFY(emitted.isEmpty());
}

// A report for motor 1 changes that motor's box and picture, leaves the other three alone, and
// sends nothing back.
void TestRegisterWidget::reportedControlState()
{
    dock->setMotorControlState(1, 3);

    QVERIFY(motorChild<QCheckBox>(1, "proportionalBox")->isChecked());
    QVERIFY(!motorChild<QCheckBox>(1, "internalBox")->isChecked());
    QCOMPARE(picture(1), resource("controller_ssptou"));
    for (int motor : {0, 2, 3}) {
        QVERIFY(motorChild<QCheckBox>(motor, "internalBox")->isChecked());
        QCOMPARE(picture(motor), resource("controller_int"));
    }
    QVERIFY(emitted.isEmpty());
}

// Unlike the other reports, a changed monitoring state is sent on as a signal. The colour in the
// recorded text is the one before the change, so switching on logs red and switching off logs
// green.
void TestRegisterWidget::reportedMonitorStateTurnsTabGreen()
{
    QCheckBox *monitorBox = motorChild<QCheckBox>(2, "monitorBox");

    dock->setMotorMonitorState(2, 1);
    QVERIFY(monitorBox->isChecked());
    // The signal saw the tab still red; by the time setMotorMonitorState returned, the icon had
    // turned green.
    QCOMPARE(emitted, QStringList {"mMonitor(2, 1) #ff0000"});
    QCOMPARE(tabColor(2), QColor(Qt::green));
    for (int motor : {0, 1, 3})
        QCOMPARE(tabColor(motor), QColor(Qt::red));

    // The same report again: nothing to confirm.
    emitted.clear();
    dock->setMotorMonitorState(2, 1);
    QVERIFY(monitorBox->isChecked());
    QVERIFY(emitted.isEmpty());
    QCOMPARE(tabColor(2), QColor(Qt::green));

    dock->setMotorMonitorState(2, 0);
    QVERIFY(!monitorBox->isChecked());
    // The opposite order of colours: the tab is still green during the signal and red after the
    // call.
    QCOMPARE(emitted, QStringList {"mMonitor(2, 0) #00ff00"});
    QCOMPARE(tabColor(2), QColor(Qt::red));
}

// Values just outside and far outside the accepted ones: motors end at 3, control states run from
// 1 to 3, monitoring takes 0 or 1, and the source takes 0, 1 or 3.
void TestRegisterWidget::ignoredReports_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<uint>("motor");
    QTest::addColumn<uint>("state");

    QTest::newRow("control, motor 4") << "control" << 4u << 2u;
    // As a signed int this number would be -1, so a check that looks only at the upper end after
    // converting would let it through.
    QTest::newRow("control, huge motor") << "control" << 0xffffffffu << 3u;
    QTest::newRow("control state 0") << "control" << 1u << 0u;
    QTest::newRow("control state 7") << "control" << 1u << 7u;
    QTest::newRow("monitoring, motor 7") << "monitor" << 7u << 1u;
    QTest::newRow("monitoring, motor 4, off") << "monitor" << 4u << 0u;
    QTest::newRow("monitoring state 2") << "monitor" << 1u << 2u;
    // Motor 0 is left unmonitored by the setup, while the case before it uses motor 1, whose tab
    // is green. Together they cover both colours.
    QTest::newRow("monitoring state 5 on a red tab") << "monitor" << 0u << 5u;
    // The source belongs to the whole board, so the motor column is not used in these two rows.
    QTest::newRow("source 2") << "comCtrl" << 0u << 2u;
    QTest::newRow("source 4") << "comCtrl" << 0u << 4u;
}

// Reports outside the known motors and states leave the whole panel as it was.
void TestRegisterWidget::ignoredReports()
{
    QFETCH(QString, kind);
    QFETCH(uint, motor);
    QFETCH(uint, state);

    // A panel away from its defaults, so that a reset would show.
    dock->setComCtrlState(3);
    dock->setMotorControlState(1, 2);
    dock->setMotorMonitorState(1, 1);
    dock->setMotorControlState(3, 3);
    const QStringList before = panelState();
    // Switching on monitoring for motor 1 has sent a signal of its own, which must not count
    // against the ignored report.
    emitted.clear();

    if (kind == QLatin1String("control"))
        dock->setMotorControlState(motor, state);
    else if (kind == QLatin1String("monitor"))
        dock->setMotorMonitorState(motor, state);
    else
        dock->setComCtrlState(state);

    QCOMPARE(panelState(), before);
    QVERIFY(emitted.isEmpty());
}

// On disconnecting, the main window reports monitoring off for every motor.
void TestRegisterWidget::disconnectResetsMonitoring()
{
    // Two of the four motors are monitored, so the loop below meets both kinds: motors 1 and 3
    // must signal the change, and motors 0 and 2, already off, must stay silent.
    dock->setMotorMonitorState(1, 1);
    dock->setMotorMonitorState(3, 1);
    emitted.clear();

    for (uint motor = 0; motor < Board::motorCount; ++motor)
        dock->setMotorMonitorState(motor, 0);

    QCOMPARE(emitted, QStringList({"mMonitor(1, 0) #00ff00", "mMonitor(3, 0) #00ff00"}));
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        QVERIFY(!motorChild<QCheckBox>(motor, "monitorBox")->isChecked());
        QCOMPARE(tabColor(motor), QColor(Qt::red));
    }
}

void TestRegisterWidget::boardTypeSwitch()
{
    // Gives the motors different modes, so that a board switch that reset them or mixed them up
    // would show in the pictures.
    dock->setMotorControlState(1, 2);
    dock->setMotorControlState(2, 3);
    // The expected picture for each motor by index. Motors 0 and 3 were not touched and keep the
    // internal one.
    const QStringList qx31
        = {"controller_int", "controller_ext", "controller_ssptou", "controller_int"};

    dock->on_qxboardConnected(Board::QX44);
    QCOMPARE(box("serialBox")->text(), QStringLiteral("via USB"));
    // isHidden() tells that the box itself was hidden, whereas isVisible() would also be false if
    // merely a parent were not shown.
    QVERIFY(box("telnetBox")->isHidden());
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QCOMPARE(picture(motor), resource(qx31[motor] + QStringLiteral("_qx44")));

    // Switching back must restore the texts and the Telnet box as well as the pictures, because
    // the dock stays the same when another type of board connects.
    dock->on_qxboardConnected(Board::QX31);
    QCOMPARE(box("serialBox")->text(), QStringLiteral("via Serial line"));
    QCOMPARE(box("telnetBox")->text(), QStringLiteral("via Telnet"));
    QCOMPARE(box("disabledBox")->text(), QStringLiteral("Disabled"));
    QVERIFY(box("telnetBox")->isVisible());
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QCOMPARE(picture(motor), resource(qx31[motor]));

    QVERIFY(emitted.isEmpty());
}

void TestRegisterWidget::visibilityFollowsRegisterAction()
{
    // The action belongs to a shared object and outlives the dock, so its state carries over from
    // test to test. It is checked here because init() has shown the dock.
    QAction &registerAction = Actions::instance().registerAction;
    QVERIFY(registerAction.isChecked());

    // The dock's own close button only hides it.
    dock->close();
    QVERIFY(dock->isHidden());
    QVERIFY(!registerAction.isChecked());

    // trigger() toggles the checkable action, and the dock has to follow: unchecked to checked
    // shows it, the next one hides it.
    registerAction.trigger();
    QVERIFY(dock->isVisible());
    QVERIFY(registerAction.isChecked());

    registerAction.trigger();
    QVERIFY(dock->isHidden());
    QVERIFY(!registerAction.isChecked());

    // Showing the dock directly must check the action too, so the link works in both directions.
    dock->show();
    QVERIFY(registerAction.isChecked());
    QVERIFY(emitted.isEmpty());
}

// Gains and the acceleration limit that the tool sent another way show in the
// panel without being sent again; Set then sends the gains as sent while the
// boxes still show them rounded, and a box's value once it is changed.
void TestRegisterWidget::settingsShownFromElsewhereSendNothing()
{
    // Both gains have more digits than their boxes show: 0.3066 appears as 0.31 and 0.005262 as
    // 0.005. This makes a rounded value in the later signal easy to tell from the exact one.
    dock->showPIParam(1, 0.3066f, 0.005262f);
    dock->showAccelLimitsEnabled(false);
    dock->setPIParamToolTips(
        1, QStringLiteral("kp 0.3066, set at 10:00"), QStringLiteral("ki 0.005262, set at 10:00"));
    QCoreApplication::processEvents();
    QVERIFY(emitted.isEmpty());

    QCOMPARE(motorChild<QDoubleSpinBox>(1, "kpSpinBox")->text(), QStringLiteral("0.31"));
    QCOMPARE(motorChild<QDoubleSpinBox>(1, "kiSpinBox")->text(), QStringLiteral("0.005"));
    QCOMPARE(motorChild<QDoubleSpinBox>(1, "kpSpinBox")->toolTip(),
        QStringLiteral("kp 0.3066, set at 10:00"));
    QCOMPARE(motorChild<QDoubleSpinBox>(1, "kiSpinBox")->toolTip(),
        QStringLiteral("ki 0.005262, set at 10:00"));
    QVERIFY(!box("accelLimitsBox")->isChecked());
    // Showing gains for motor 1 must not reach the boxes of another motor.
    QCOMPARE(motorChild<QDoubleSpinBox>(0, "kpSpinBox")->text(), QStringLiteral("Default"));

    // The button sits on motor 1's page, which must be the current tab for the click to reach it.
    tabs()->setCurrentIndex(1);
    QTest::mouseClick(motorChild<QPushButton>(1, "setPIButton"), Qt::LeftButton);
    clickBox(box("accelLimitsBox"));
    // The exact gains are sent, not the 0.31 and 0.005 on display. The limit was shown as off, so
    // the click turns it on.
    QCOMPARE(emitted, QStringList({"setPIParam(1, 0.3066, 0.005262, 0)", "accel(true)"}));
    emitted.clear();
    // Just kp is changed, so the next Set takes 0.32 from its box while ki still goes out as
    // 0.005262: the two gains are tracked separately.
    motorChild<QDoubleSpinBox>(1, "kpSpinBox")->setValue(0.32);
    QTest::mouseClick(motorChild<QPushButton>(1, "setPIButton"), Qt::LeftButton);
    QCOMPARE(emitted, QStringList({"setPIParam(1, 0.32, 0.005262, 0)"}));
}

// Widgets and pixmaps need the full application object that QTEST_MAIN creates here.
QTEST_MAIN(TestRegisterWidget)
#include "tst_registerwidget.moc"
