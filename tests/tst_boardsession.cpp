// The board session without a window, against the board library's double:
// one command is one send_ call and one commandSent, one report one take and
// one signal, and the monitoring the user had on goes out again once when a
// connection begins.
#include "boardsession.h"
#include "linkhealth.h"
#include "messagereceivedevent.h"
#include "qx31comdouble.h"
#include "testsettings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using Board::RegisterCommand;

namespace {

// Drives a BoardSession against a library double that logs the calls it gets and lets a test play
// the board. The double's announcements pass through a plain callback to the session, which posts
// them to itself; nothing is taken or signalled until deliver() runs the posted events. Signals
// are written down as text in one list, so their order across different signals can be compared.
// init() leaves an open session with its connection begun and both logs empty, and the tests count
// from there.
BoardSession *current = nullptr;

// The library takes a bare function with no context argument, so the session is reached through
// the file's pointer. A null pointer means that no session is alive, and the announcement is
// dropped.
void callback(int kind, int index)
{
    if (current)
        current->announce(kind, index);
}

// Filters the double's log since it was last cleared, keeping order and repeats, so that a
// comparison also catches a call made twice.
QStringList namesStartingWith(const QString &prefix)
{
    QStringList names;
    for (const QString &name : Qx31ComDouble::callNames()) {
        if (name.startsWith(prefix))
            names.append(name);
    }
    return names;
}

} // namespace

// Needed to carry the type in a QVariant, which both the data columns and the arguments recorded
// by QSignalSpy do.
Q_DECLARE_METATYPE(RegisterCommand)
Q_DECLARE_METATYPE(Board::CommandSource)

class TestBoardSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneCommandOneSend_data();
    void oneCommandOneSend();
    void oneReportOneTakeOneSignal_data();
    void oneReportOneTakeOneSignal();
    void announcementsOfOneUpdateShareOneEvent();
    void bindFailureToldBeforeTheAddress();
    void monitoringSentAgainWhenAConnectionBegins_data();
    void monitoringSentAgainWhenAConnectionBegins();

private:
    // Delivers what the callback posted.
    void deliver() { QCoreApplication::sendPostedEvents(session); }
    // Every signal of the session, in order, as text.
    QStringList heard;
    // Made anew by init() for each test or data row and deleted by cleanup(), so no remembered
    // monitoring passes from one to the next.
    BoardSession *session = nullptr;
    // The time in ms that the link health reads. Tests move it forward by hand instead of waiting.
    qint64 clock = 0;
};

// Runs once before the first init(), whose QSettings().clear() empties whichever store is then in
// use.
void TestBoardSession::initTestCase()
{
    TestSettings::useOwnStore();
}

void TestBoardSession::init()
{
    // The settings and the double are reset before the session is constructed, so that it cannot
    // pick up anything from the test before.
    QSettings().clear();
    Qx31ComDouble::reset();
    session = new BoardSession(callback, nullptr, nullptr);
    // Set before open(), because announcements that come while this is null are lost.
    current = session;
    clock = 1000000;
    // The lambda reads the member at each call, so a later change to clock takes effect without
    // setting the clock again.
    session->health()->setClock([this] { return clock; });
    heard.clear();
    connect(session, &BoardSession::commandSent, this,
        [this](const RegisterCommand &c, Board::CommandSource source) {
            // The suffix appears just for commands that the session sends by itself on a new
            // connection. A command from a test ends after the ki figure.
            heard << QStringLiteral("command %1 %2 %3 %4 %5%6")
                         .arg(int(c.reg))
                         .arg(c.motor)
                         .arg(c.state)
                         .arg(c.kp)
                         .arg(c.ki)
                         .arg(source == Board::CommandSource::Reconnect ? " (reconnect)" : "");
        });
    connect(session, &BoardSession::stateReported, this,
        [this](Board::Register reg, uint motor, int state) {
            heard << QStringLiteral("state %1 %2 %3").arg(int(reg)).arg(motor).arg(state);
        });
    connect(session, &BoardSession::stateMissing, this, [this](Board::Register reg, uint motor) {
        heard << QStringLiteral("missing %1 %2").arg(int(reg)).arg(motor);
    });
    connect(session, &BoardSession::sampleReceived, this,
        [this](int motor, const Board::MotorSample &s) {
            heard << QStringLiteral("sample %1 %2 %3").arg(motor).arg(s.time).arg(s.actualSpeed);
        });
    connect(session, &BoardSession::firmwareReported, this,
        [this](const QString &text) { heard << QStringLiteral("firmware ") + text; });
    connect(session, &BoardSession::connectionBegun, this,
        [this] { heard << QStringLiteral("begun"); });
    connect(session, &BoardSession::bindFailed, this,
        [this] { heard << QStringLiteral("bind failed"); });
    session->open(QStringLiteral("127.0.0.1"));
    // The opening request's answer.
    Qx31ComDouble::receiveFirmware("QX31 test");
    deliver();
    // The firmware text is told before the connection is said to have begun. A test relying on the
    // begun state would be meaningless if this did not hold.
    QCOMPARE(heard, QStringList({"firmware QX31 test", "begun"}));
    heard.clear();
    Qx31ComDouble::clearCalls();
}

void TestBoardSession::cleanup()
{
    // Cleared before the delete, so that the callback can't reach a session that is being
    // destroyed.
    current = nullptr;
    delete session;
    session = nullptr;
}

void TestBoardSession::oneCommandOneSend_data()
{
    QTest::addColumn<RegisterCommand>("command");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("COMCTRL") << RegisterCommand::comCtrl(3) << "send_SetCOMCTRL"
                             << QVariantList {3u};
    QTest::newRow("MCTRL") << RegisterCommand::controlMode(1, 2) << "send_SetMCTRL"
                           << QVariantList {1u, 2u};
    QTest::newRow("MMONITOR") << RegisterCommand::monitoring(2, 1) << "send_SetMMONITOR"
                              << QVariantList {2u, 1u};
    // The gains are compared as floats, so a rounding on the way, such as through text with few
    // digits, would show.
    QTest::newRow("PID, floats unchanged") << RegisterCommand::gains(3, 0.1f, 0.0003f,
        0.0f) << "send_SetPID" << QVariantList {3u, 0.1f, 0.0003f, 0.0f};
    QTest::newRow("ACCEL") << RegisterCommand::accelLimits(false) << "send_SetAccelLimitsEnabled"
                           << QVariantList {false};
    // Nothing checks a motor number: the library is handed what it is given.
    QTest::newRow("motor 7") << RegisterCommand::controlMode(7, 1) << "send_SetMCTRL"
                             << QVariantList {7u, 1u};
}

// The log was emptied at the end of init(), so the one call found here is the one this send()
// made. The signal must carry the same command, with Tool as the source when none is given.
void TestBoardSession::oneCommandOneSend()
{
    QFETCH(RegisterCommand, command);
    QFETCH(QString, call);
    QFETCH(QVariantList, args);
    QSignalSpy sent(session, &BoardSession::commandSent);
    session->send(command);
    const QList<Qx31ComDouble::Call> calls = Qx31ComDouble::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().name, call);
    QCOMPARE(calls.first().args, args);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().first().value<RegisterCommand>() == command);
    QCOMPARE(sent.first().at(1).value<Board::CommandSource>(), Board::CommandSource::Tool);

    // Closed, the command still goes to the library, which ignores it.
    session->close();
    // Drops whatever close() itself logged, leaving the second send() alone in the log.
    Qx31ComDouble::clearCalls();
    session->send(command);
    QCOMPARE(Qx31ComDouble::callNames(), QStringList({call}));
    // commandSent is emitted for a closed session too, so a listener can't take it as proof that
    // the board got the command.
    QCOMPARE(sent.size(), 2);
}

void TestBoardSession::oneReportOneTakeOneSignal_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("queue");
    QTest::addColumn<QString>("take");
    QTest::addColumn<QStringList>("told");
    // Gives the register as the number that the listeners in init() write, so the expected texts
    // follow the enum.
    const auto reg = [](Board::Register r) { return QString::number(int(r)); };
    QTest::newRow("COMCTRL") << int(Board::ComCtrlStateMessage) << 0 << true
                             << "takeFirst_SetCOMCTRL"
                             << QStringList {"state " + reg(Board::Register::ComCtrl) + " 0 3"};
    QTest::newRow("MCTRL") << int(Board::MotorControlStateMessage) << 1 << true
                           << "takeFirst_SetMCTRL"
                           << QStringList {"state " + reg(Board::Register::MotorControl) + " 1 3"};
    QTest::newRow("MMONITOR") << int(Board::MotorMonitorStateMessage) << 2 << true
                              << "takeFirst_SetMMONITOR"
                              << QStringList {
                                     "state " + reg(Board::Register::MotorMonitor) + " 2 3"};
    // From the sample queued by the test, the text holds the motor 3, the time 42 and the actual
    // speed 12.5.
    QTest::newRow("message A") << int(Board::MessageA) << 3 << true << "takeFirst_MessageAScaled"
                               << QStringList {"sample 3 42 12.5"};
    // Not the answer to a request: it begins no connection.
    QTest::newRow("firmware") << int(Board::FirmwareVersionMessage) << 0 << true << "takeFirst_FV"
                              << QStringList {"firmware QX44 v2"};
    // An announcement with an empty queue still costs one take. For a register that ends in
    // stateMissing, while for message A below nothing is told.
    QTest::newRow("MCTRL announced, none queued")
        << int(Board::MotorControlStateMessage) << 1 << false << "takeFirst_SetMCTRL"
        << QStringList {"missing " + reg(Board::Register::MotorControl) + " 1"};
    QTest::newRow("message A announced, none queued")
        << int(Board::MessageA) << 0 << false << "takeFirst_MessageAScaled" << QStringList {};
    // A kind the session does not handle: an empty take name stands for no take at all.
    QTest::newRow("kind 4") << 4 << 0 << false << QString() << QStringList {};
}

void TestBoardSession::oneReportOneTakeOneSignal()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(bool, queue);
    QFETCH(QString, take);
    QFETCH(QStringList, told);
    // An announcement without a queued message, which makes the take come back empty.
    if (!queue) {
        Qx31ComDouble::announce(kind, index);
    } else if (kind == Board::MessageA) {
        Qx31ComDouble::receiveMessageA(index, {42, 10, 12.5f, 0.5f, 100, 7});
    } else if (kind == Board::FirmwareVersionMessage) {
        Qx31ComDouble::receiveFirmware("QX44 v2");
    } else if (kind == Board::ComCtrlStateMessage) {
        Qx31ComDouble::receiveComCtrl(3);
    } else if (kind == Board::MotorControlStateMessage) {
        Qx31ComDouble::receiveMCtrl(index, 3);
    } else {
        Qx31ComDouble::receiveMMonitor(index, 3);
    }
    // The callback does no more than post, so nothing may be heard before the events are
    // delivered.
    QVERIFY(heard.isEmpty());
    deliver();
    QCOMPARE(namesStartingWith(QStringLiteral("takeFirst_")),
        take.isEmpty() ? QStringList() : QStringList({take}));
    QCOMPARE(heard, told);
}

// Two announcements made during one update() must be handled by a single posted event, with the
// takes in the order of the announcements. An event for each would double the work at high report
// rates.
void TestBoardSession::announcementsOfOneUpdateShareOneEvent()
{
    Qx31ComDouble::announceAtUpdate(Board::ComCtrlStateMessage, 0);
    Qx31ComDouble::announceAtUpdate(Board::MotorControlStateMessage, 1);
    QVERIFY(session->update());
    int events = 0;
    struct Counter : QObject
    {
        int *events;
        // Returning false lets the event go on to the session; the filter counts and doesn't
        // swallow.
        bool eventFilter(QObject *, QEvent *event) override
        {
            *events += event->type() == MessageReceivedEvent::eventType;
            return false;
        }
    } counter;
    counter.events = &events;
    // update() has already posted the event, but filters are asked at delivery, so installing it
    // now is early enough.
    session->installEventFilter(&counter);
    QSignalSpy waiting(session, &BoardSession::messagesWaiting);
    deliver();
    QCOMPARE(events, 1);
    QCOMPARE(namesStartingWith(QStringLiteral("takeFirst_")),
        QStringList({"takeFirst_SetCOMCTRL", "takeFirst_SetMCTRL"}));
    // With no announcement left, update() returns false.
    QVERIFY(!session->update());

    // Idle, the library's own thread says that messages wait.
    Qx31ComDouble::announce(Board::MessagesWaiting, 0);
    deliver();
    QCOMPARE(waiting.size(), 1);
    // Still the two entries from the update: waiting messages are passed on by their own signal
    // and take nothing.
    QCOMPARE(heard.size(), 2);
    // The counter is a local object and the session outlives this function.
    session->removeEventFilter(&counter);
}

void TestBoardSession::bindFailureToldBeforeTheAddress()
{
    session->close();
    Qx31ComDouble::setBindResult(0);
    Qx31ComDouble::clearCalls();
    QStringList order;
    // The slot runs inside open(), so it copies the calls made up to the moment the failure is
    // told.
    connect(session, &BoardSession::bindFailed, this, [&] { order = Qx31ComDouble::callNames(); });
    session->open(QStringLiteral("127.0.0.1"));
    // At the signal the address is not yet set. The full log below shows that open() then carries
    // on with the address and the version request, and the session counts as open.
    QCOMPARE(order, QStringList({"setMessageReceivedCallback", "bind"}));
    QCOMPARE(Qx31ComDouble::callNames(),
        QStringList({"setMessageReceivedCallback", "bind", "setAddress", "send_RFV"}));
    QVERIFY(session->isOpen());
}

void TestBoardSession::monitoringSentAgainWhenAConnectionBegins_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("reconnect off: a second open") << false;
    QTest::newRow("reconnect on: a silent board asked again") << true;
}

void TestBoardSession::monitoringSentAgainWhenAConnectionBegins()
{
    QFETCH(bool, reconnect);
    // Written before checkHealth() is called, which has to act on the value.
    QSettings().setValue(QStringLiteral("qx31Reconnect"), reconnect);
    session->send(RegisterCommand::monitoring(2, Board::MonitorOn));
    // Motor 1 is switched off explicitly, so that its later report of 0 agrees with the user's
    // wish and must cause no command.
    session->send(RegisterCommand::monitoring(1, Board::MonitorOff));
    QVERIFY(session->health()->isMonitoring(2));
    Qx31ComDouble::clearCalls();

    // Nothing streams: silent for 2 s, the board is asked again only when the
    // user wants it; else the user opens the link anew.
    clock += 2000;
    session->checkHealth();
    if (reconnect) {
        QCOMPARE(namesStartingWith(QStringLiteral("send_")), QStringList({"send_RFV"}));
    } else {
        // With the setting off, silence alone sends nothing. The user's own close, open and
        // monitoring command take the place of the repeated request.
        QVERIFY(namesStartingWith(QStringLiteral("send_")).isEmpty());
        session->close();
        session->open(QStringLiteral("127.0.0.1"));
        session->send(RegisterCommand::monitoring(2, Board::MonitorOn));
    }
    // Removes the command just sent in the second row, so that both rows are compared with the
    // same lists from here on.
    heard.clear();
    Qx31ComDouble::clearCalls();

    // The answer begins a connection; a second one begins nothing.
    Qx31ComDouble::receiveFirmware("QX31 again");
    Qx31ComDouble::receiveFirmware("QX31 again");
    deliver();
    // Both answers are told as firmware, but begun stands after the first alone.
    QCOMPARE(heard, QStringList({"firmware QX31 again", "begun", "firmware QX31 again"}));
    heard.clear();

    // The board reports monitoring off, as after a restart: after every
    // listener has heard the report, motor 2's monitoring goes out once.
    const QString monitor = QString::number(int(Board::Register::MotorMonitor));
    // Three reports of 0: motor 1 was not wanted on, motor 2 was, and motor 2's second report must
    // not lead to a second command.
    Qx31ComDouble::receiveMMonitor(1, 0);
    Qx31ComDouble::receiveMMonitor(2, 0);
    Qx31ComDouble::receiveMMonitor(2, 0);
    deliver();
    // The resend comes after the state entry for motor 2 and before its next report. The figures 2
    // 1 0 0 are the motor, monitoring on and the two unused gains. This holds with the reconnect
    // setting off as well.
    QCOMPARE(heard,
        QStringList({"state " + monitor + " 1 0", "state " + monitor + " 2 0",
            "command " + monitor + " 2 1 0 0 (reconnect)", "state " + monitor + " 2 0"}));
    QList<QVariantList> sent;
    for (const Qx31ComDouble::Call &call : Qx31ComDouble::calls()) {
        if (call.name.startsWith(QLatin1String("send_")))
            sent.append(QVariantList {call.name} + call.args);
    }
    // Checked in the library's log too, since the signals alone would not show a send made without
    // one.
    QCOMPARE(sent, QList<QVariantList>({{"send_SetMMONITOR", 2u, 1u}}));

    // Closed, nothing is asked and nothing sent again.
    session->close();
    Qx31ComDouble::clearCalls();
    // Well past the 2000 ms that led to a request above, so the silence here is due to the link
    // being closed.
    clock += 10000;
    session->checkHealth();
    QVERIFY(namesStartingWith(QStringLiteral("send_")).isEmpty());
}

QTEST_GUILESS_MAIN(TestBoardSession)
#include "tst_boardsession.moc"
