#include "linkhealth.h"
#include "linkhealthwidget.h"
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "messageawidget.h"
#include "messageawidgetvalues.h"
#include "qx31comdouble.h"
#include "reconnectstate.h"
#include "tuningsession.h"

#include <QCheckBox>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace MainWindowProbe;

namespace {

const QString connectedText = QStringLiteral("QX31 link [Connected to 127.0.0.1]");

// Keeps the calls in the order they were made, so a caller can compare a sequence of arguments as
// well as a count. No match gives an empty list.
QList<Qx31ComDouble::Call> callsNamed(const QString &name)
{
    QList<Qx31ComDouble::Call> result;
    for (const Qx31ComDouble::Call &call : Qx31ComDouble::calls()) {
        if (call.name == name)
            result.append(call);
    }
    return result;
}

int countNamed(const QString &name)
{
    return int(callsNamed(name).size());
}

} // namespace

// The main window's side of link health, stale data, reconnecting and the
// status text, against the board library's test double and a clock the test
// moves.
class TestMainWindowLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusTextSurvivesEmptyStatusTips();
    void unusableAddressReachesLibraryEmpty_data();
    void unusableAddressReachesLibraryEmpty();
    void staleMotorMarkedUntilDataFlows();
    void healthWidgetLeftOfConnector();
    void reconnect_data();
    void reconnect();
    void silenceIsNoAnswerToWhatWasAsked_data();
    void silenceIsNoAnswerToWhatWasAsked();
    void tuningFileAppliedOncePerConnection();
    void monitoringSentOnceEachOnReconnect();

private:
    void connectBoard();
    void tick(qint64 ms);

    MainWindow *window = nullptr;
    // Found among the window's children, so it goes with the window and is looked up again for
    // each test.
    LinkHealth *health = nullptr;
    qint64 clock = 0;
};

void TestMainWindowLink::initTestCase()
{
    useTestSettings();
}

void TestMainWindowLink::init()
{
    window = MainWindowProbe::createOnDouble(false);
    health = window->findChild<LinkHealth *>();
    QVERIFY(health);
    clock = 1000000;
    // The lambda captures this rather than a value, so it sees each later change of clock. From
    // the start at 1000000, tick(999) and then tick(3001) end at 1004000.
    health->setClock([this] { return clock; });
}

void TestMainWindowLink::cleanup()
{
    delete window;
    window = nullptr;
}

// The firmware text becomes the first part of the status text. A failed QCOMPARE in a helper
// returns from the helper alone; the calling test carries on.
void TestMainWindowLink::connectBoard()
{
    Qx31ComDouble::receiveFirmware("QX31 link");
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(window->statusBar()->currentMessage(), connectedText);
}

// Time passes and the health timer fires.
void TestMainWindowLink::tick(qint64 ms)
{
    clock += ms;
    // Called by name through the meta-object: if the slot is renamed, this still compiles, but
    // invokeMethod returns false and the check fails.
    QVERIFY(QMetaObject::invokeMethod(window, "on_healthTimer_timeout"));
}

void TestMainWindowLink::statusTextSurvivesEmptyStatusTips()
{
    connectBoard();
    QStatusTipEvent tip(QStringLiteral("Tile the windows"));
    QCoreApplication::sendEvent(window, &tip);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Tile the windows"));
    // What a menu entry without a tip sends when the mouse leaves it.
    QStatusTipEvent empty {QString()};
    // QMainWindow shows a status tip's text in the status bar, so an empty tip would leave the bar
    // blank unless the window puts its own text back.
    QCoreApplication::sendEvent(window, &empty);
    QCOMPARE(window->statusBar()->currentMessage(), connectedText);

    // The same empty tip must now bring up the text of the new state, not the one that was valid
    // while connected.
    window->closeConnection();
    QCoreApplication::sendEvent(window, &empty);
    QCOMPARE(window->statusBar()->currentMessage(),
        QStringLiteral("QX31View is not connected to QX31 I/O Board."));
}

void TestMainWindowLink::unusableAddressReachesLibraryEmpty_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("handed");
    QTest::newRow("usable") << QStringLiteral("127.0.0.9") << QByteArray("127.0.0.9");
    // The explicit length keeps what follows the NUL: 9 characters of address, the NUL and 4 more
    // make 14. Without it the string would end at the NUL and be a usable address.
    QTest::newRow("embedded NUL") << QString::fromLatin1("127.0.0.1\0junk", 14) << QByteArray();
    // Four groups of three digits and three dots make 15 characters, the longest dotted IPv4
    // address; this is one more.
    QTest::newRow("16 characters") << QStringLiteral("127.000.000.0001") << QByteArray();
    QTest::newRow("40000 characters") << QString(40000, u'1') << QByteArray();
    // Left for the library to refuse, as before.
    QTest::newRow("a name") << QStringLiteral("localhost") << QByteArray("localhost");
}

void TestMainWindowLink::unusableAddressReachesLibraryEmpty()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, handed);
    QSettings().setValue(QStringLiteral("qx31Address"), stored);
    Qx31ComDouble::clearCalls();
    window->establishConnection();
    const QList<Qx31ComDouble::Call> calls = callsNamed(QStringLiteral("setAddress"));
    // An unusable address still leads to exactly one call, with an empty array instead of a
    // shortened address.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().args, QVariantList({handed, 8809}));
}

void TestMainWindowLink::staleMotorMarkedUntilDataFlows()
{
    connectBoard();
    MessageAWindow *motor1 = motorWindow(*window, 1);
    const MessageAWidgetValues *values = motor1->messageAWidget()->valuesPanel();
    auto *widget = window->findChild<LinkHealthWidget *>();
    QVERIFY(widget);
    registerBox(*window, 1, QStringLiteral("On"))->click();
    QVERIFY(!widget->isWarning());

    Qx31ComDouble::receiveMessageA(1, {10, 1, 2, 3, 4, 5});
    QCoreApplication::sendPostedEvents(window);
    tick(999);
    QCOMPARE(motor1->windowTitle(), QStringLiteral("Motor 1"));
    QVERIFY(values->isEnabled());

    // 999 + 3001 = 4000 ms since the sample, hence the "4 s" in the widget's text.
    tick(3001);
    QCOMPARE(motor1->windowTitle(), QStringLiteral("Motor 1 (no data)"));
    QVERIFY(!values->isEnabled());
    QVERIFY(widget->isWarning());
    QCOMPARE(widget->text(), QStringLiteral("No data for 4 s"));
    // Only the monitored motor is marked; the connection text stays.
    QCOMPARE(motorWindow(*window, 2)->windowTitle(), QStringLiteral("Motor 2"));
    QCOMPARE(window->statusBar()->currentMessage(), connectedText);

    Qx31ComDouble::receiveMessageA(1, {20, 1, 2, 3, 4, 6});
    QCoreApplication::sendPostedEvents(window);
    // Title and panel recover when the sample is handled, with no tick in between; the health
    // widget is checked after the next tick.
    QCOMPARE(motor1->windowTitle(), QStringLiteral("Motor 1"));
    QVERIFY(values->isEnabled());
    motor1->messageAWidget()->setCurrentIndex(1);
    QCOMPARE(values->positionLCD->intValue(), 6);
    tick(250);
    QVERIFY(!widget->isWarning());

    // Monitoring off: a quiet motor is not a stale one.
    registerBox(*window, 1, QStringLiteral("On"))->click();
    // The motor has now been silent for 250 + 5000 = 5250 ms, longer than the 4000 ms that raised
    // the warning above.
    tick(5000);
    QCOMPARE(motor1->windowTitle(), QStringLiteral("Motor 1"));
    QVERIFY(!widget->isWarning());
}

void TestMainWindowLink::healthWidgetLeftOfConnector()
{
    // isVisible() is true only when the parents are shown too, so the window has to be on screen
    // before the checks below.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *widget = window->findChild<LinkHealthWidget *>();
    QVERIFY(widget->isHidden());
    connectBoard();
    QVERIFY(widget->isVisible());
    const QList<QLabel *> labels = window->statusBar()->findChildren<QLabel *>();
    QLabel *connector = nullptr;
    for (QLabel *label : labels) {
        if (label->inherits("ConnectionStatusWidget"))
            connector = label;
    }
    QVERIFY(connector);
    // A widget that has just been shown gets its place from the layout later, in the event loop,
    // so the comparison is retried.
    QTRY_VERIFY(widget->geometry().right() < connector->geometry().left());

    window->closeConnection();
    QVERIFY(widget->isHidden());
}

void TestMainWindowLink::reconnect_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("off, as by default") << false;
    QTest::newRow("on") << true;
}

void TestMainWindowLink::reconnect()
{
    QFETCH(bool, enabled);
    if (enabled)
        QSettings().setValue(QStringLiteral("qx31Reconnect"), true);
    connectBoard();
    registerBox(*window, 2, QStringLiteral("On"))->click();
    Qx31ComDouble::clearCalls();

    // Silent for just under 2 s: nobody asks.
    tick(1999);
    QCOMPARE(callsNamed(QStringLiteral("send_RFV")).size(), 0);
    // Then every 2 s while it stays silent.
    tick(1);
    tick(1000);
    tick(1000);
    QCOMPARE(callsNamed(QStringLiteral("send_RFV")).size(), enabled ? 2 : 0);

    // The board answers and reports its registers, monitoring off as after a
    // restart: the panel shows the report and echoes it, as it does for every
    // report that changes a box; once the board has answered the echo, the
    // monitoring the user had set goes out again, once.
    Qx31ComDouble::clearCalls();
    connectBoard();
    QVERIFY(callsNamed(QStringLiteral("send_SetMMONITOR")).isEmpty());
    Qx31ComDouble::receiveMMonitor(2, 0);
    Qx31ComDouble::receiveMMonitor(2, 0);
    QCoreApplication::sendPostedEvents(window);
    QList<QVariantList> sent;
    for (const Qx31ComDouble::Call &call : callsNamed(QStringLiteral("send_SetMMONITOR")))
        sent.append(call.args);
    if (enabled)
        QCOMPARE(sent, QList<QVariantList>({{2, 0}, {2, 1}}));
    else
        QCOMPARE(sent, QList<QVariantList>({{2, 0}}));

    // The box was checked as a click does: the board's answer finds it
    // checked and is not sent back, and a firmware datagram nobody asked for
    // begins nothing.
    Qx31ComDouble::clearCalls();
    Qx31ComDouble::receiveMMonitor(2, enabled ? 1 : 0);
    connectBoard();
    Qx31ComDouble::receiveMMonitor(2, enabled ? 1 : 0);
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(registerBox(*window, 2, QStringLiteral("On"))->isChecked(), enabled);
    QCOMPARE(callsNamed(QStringLiteral("send_SetMMONITOR")).size(), 0);

    // A disconnected tool asks nobody.
    window->closeConnection();
    Qx31ComDouble::clearCalls();
    tick(5000);
    QCOMPARE(callsNamed(QStringLiteral("send_RFV")).size(), 0);
}

void TestMainWindowLink::silenceIsNoAnswerToWhatWasAsked_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("requests");
    // Over 6 s; a board asked nothing and monitored for nothing sends nothing.
    QTest::newRow("nothing asked, nothing monitored") << "" << 0;
    QTest::newRow("a command answered") << "answered" << 0;
    QTest::newRow("a command unanswered") << "unanswered" << 3;
    QTest::newRow("the firmware request unanswered") << "firmware" << 3;
    QTest::newRow("a monitored stream stopped") << "monitored" << 3;
}

void TestMainWindowLink::silenceIsNoAnswerToWhatWasAsked()
{
    QFETCH(QString, asked);
    QFETCH(int, requests);
    QSettings().setValue(QStringLiteral("qx31Reconnect"), true);
    if (asked == QLatin1String("firmware"))
        window->establishConnection();
    else
        connectBoard();
    if (asked == QLatin1String("answered") || asked == QLatin1String("unanswered")) {
        registerBox(*window, 0, QStringLiteral("External controller"))->click();
        tick(500);
        if (asked == QLatin1String("answered")) {
            Qx31ComDouble::receiveMCtrl(0, 2);
            QCoreApplication::sendPostedEvents(window);
        }
    }
    if (asked == QLatin1String("monitored")) {
        registerBox(*window, 1, QStringLiteral("On"))->click();
        Qx31ComDouble::receiveMMonitor(1, 1);
        QCoreApplication::sendPostedEvents(window);
    }
    Qx31ComDouble::clearCalls();
    for (int i = 0; i < 24; ++i)
        tick(250);
    QCOMPARE(countNamed(QStringLiteral("send_RFV")), requests);
}

void TestMainWindowLink::tuningFileAppliedOncePerConnection()
{
    QSettings().setValue(QStringLiteral("qx31Reconnect"), true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r1.qx31tuning"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("format=1\ncomctrl=1\n");
    }
    TuningSession::setApplyOnConnectFile(QStringLiteral("127.0.0.1"), path);
    auto *session = window->findChild<TuningSession *>();
    auto *label = window->findChild<QLabel *>(QStringLiteral("tuningFileLabel"));
    QVERIFY(label);
    QVERIFY(label->isHidden());
    // Applied on the board's answer, and said so.
    const auto applied = [this, session] {
        QSignalSpy finished(session, &TuningSession::fileFinished);
        connectBoard();
        return finished.wait(TuningSession::FileWaitMs + 1000);
    };
    QVERIFY(applied());
    QCOMPARE(countNamed(QStringLiteral("send_SetCOMCTRL")), 1);
    QVERIFY2(label->text().startsWith(
                 QStringLiteral("Tuning file r1.qx31tuning applied to the board at 127.0.0.1 at ")),
        qPrintable(label->text()));

    // The user's own change stays, over quiet seconds and forged or second
    // firmware answers.
    auto *telnet = window->findChild<QCheckBox *>(QStringLiteral("telnetBox"));
    QVERIFY(telnet);
    telnet->click();
    Qx31ComDouble::receiveComCtrl(3);
    QCoreApplication::sendPostedEvents(window);
    Qx31ComDouble::clearCalls();
    for (int i = 0; i < 40; ++i) {
        tick(250);
        if (i % 8 == 0)
            connectBoard();
    }
    QCOMPARE(session->pendingFiles(), 0);
    QCOMPARE(countNamed(QStringLiteral("send_RFV")), 0);
    QCOMPARE(countNamed(QStringLiteral("send_SetCOMCTRL")), 0);
    QVERIFY(telnet->isChecked());

    // A restarted board is a new connection: seen in its numbering, the tool
    // asks it, and applies the file to its answer.
    Qx31ComDouble::setRestarted(1);
    tick(250);
    QCOMPARE(countNamed(QStringLiteral("send_RFV")), 1);
    QVERIFY(applied());
    QCOMPARE(countNamed(QStringLiteral("send_SetCOMCTRL")), 1);

    // Or seen in its answer after silence.
    registerBox(*window, 3, QStringLiteral("On"))->click();
    Qx31ComDouble::clearCalls();
    tick(ReconnectState::silentAfterMs);
    QCOMPARE(countNamed(QStringLiteral("send_RFV")), 1);
    QVERIFY(applied());
    QCOMPARE(countNamed(QStringLiteral("send_SetCOMCTRL")), 1);

    window->closeConnection();
    QVERIFY(label->isHidden());
}

// Against a board that answers each monitoring command with its state, in
// the order they come, as the simulator does: the exchange ends, with one
// "off" (the panel's echo of the restarted board's report) and one "on" for
// each motor, and every motor monitored again.
void TestMainWindowLink::monitoringSentOnceEachOnReconnect()
{
    QSettings().setValue(QStringLiteral("qx31Reconnect"), true);
    connectBoard();
    int answered = 0;
    // Answers every monitoring command sent since the last answer; false
    // when there was none.
    const auto answer = [this, &answered] {
        const QList<Qx31ComDouble::Call> commands = callsNamed(QStringLiteral("send_SetMMONITOR"));
        if (answered == commands.size())
            return false;
        for (; answered < commands.size(); ++answered) {
            Qx31ComDouble::receiveMMonitor(
                commands[answered].args[0].toInt(), commands[answered].args[1].toInt());
        }
        QCoreApplication::sendPostedEvents(window);
        return true;
    };
    for (int motor = 0; motor < Board::motorCount; ++motor)
        registerBox(*window, motor, QStringLiteral("On"))->click();
    QVERIFY(answer());
    QVERIFY(!answer());
    Qx31ComDouble::clearCalls();
    answered = 0;

    // Silent, asked twice; the restarted board answers the second request,
    // reporting monitoring off, and then each command.
    tick(ReconnectState::silentAfterMs);
    tick(ReconnectState::silentAfterMs);
    QCOMPARE(countNamed(QStringLiteral("send_RFV")), 2);
    connectBoard();
    for (int motor = 0; motor < Board::motorCount; ++motor)
        Qx31ComDouble::receiveMMonitor(motor, 0);
    QCoreApplication::sendPostedEvents(window);
    int rounds = 0;
    while (answer() && rounds < 20)
        ++rounds;
    QVERIFY2(rounds < 20, "the monitoring commands and the board's answers never end");

    QMap<QString, int> sent;
    for (const Qx31ComDouble::Call &call : callsNamed(QStringLiteral("send_SetMMONITOR")))
        ++sent[QStringLiteral("%1 %2").arg(call.args[0].toInt()).arg(call.args[1].toInt())];
    QMap<QString, int> once;
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        once[QStringLiteral("%1 0").arg(motor)] = 1;
        once[QStringLiteral("%1 1").arg(motor)] = 1;
    }
    QCOMPARE(sent, once);
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QVERIFY(registerBox(*window, motor, QStringLiteral("On"))->isChecked());
}

QTEST_MAIN(TestMainWindowLink)
#include "tst_mainwindowlink.moc"
