/*
 * Runs a MainWindow on a library double and checks how an announcement becomes a posted event and
 * what its delivery does. A test queues a message in Qx31ComDouble or calls
 * messageReceivedCallback directly, then calls sendPostedEvents for the window, which delivers at
 * once, so no test has to wait. The results are read from the double's call log, the window's
 * signals and its status text. The log is shared between tests, so it is cleared once the window
 * of the next test is built.
 */
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "messagereceivedevent.h"
#include "qx31comdouble.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <thread>

namespace {

// Keeps the order of the log but drops all other calls, so a comparison with the result checks
// which messages were fetched and in what order.
QStringList takes()
{
    QStringList names;
    for (const QString &name : Qx31ComDouble::callNames()) {
        if (name.startsWith(QLatin1String("takeFirst_")))
            names.append(name);
    }
    return names;
}

} // namespace

class TestDispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void callbackOnlyPosts();
    void announcementsOfOneUpdateShareOneEvent();
    void otherEventsAndKindsIgnored_data();
    void otherEventsAndKindsIgnored();
    void firmware_data();
    void firmware();
    void firmwareTwice();
    void messageAOutOfRangeOrMissing_data();
    void messageAOutOfRangeOrMissing();

private:
    // Owned by the test: init() builds it for each test and data row, and cleanup() deletes it.
    MainWindow *window = nullptr;
};

void TestDispatch::initTestCase()
{
    MainWindowProbe::useTestSettings();
}

void TestDispatch::init()
{
    window = MainWindowProbe::createOnDouble(false);
    // Cleared after construction, so that calls made while the window starts up are not counted in
    // the test.
    Qx31ComDouble::clearCalls();
}

void TestDispatch::cleanup()
{
    delete window;
    window = nullptr;
}

// Before delivery nothing has been fetched and connected() has not been emitted; both happen once
// when the posted event is delivered.
void TestDispatch::callbackOnlyPosts()
{
    QSignalSpy spy(window, &MainWindow::connected);
    Qx31ComDouble::receiveFirmware("QX31");
    QVERIFY(takes().isEmpty());
    QCOMPARE(spy.size(), 0);
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(takes(), QStringList({"takeFirst_FV"}));
    QCOMPARE(spy.size(), 1);
}

// Inside the library's update, on the window's thread, announcements join the
// event already waiting; from other threads each posts its own. Either way
// the messages are taken in the order announced.
void TestDispatch::announcementsOfOneUpdateShareOneEvent()
{
    struct EventCounter : QObject
    {
        int events = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // The comparison adds 1 or 0, and returning false lets the window still handle the
            // event it counted.
            events += event->type() == MessageReceivedEvent::eventType;
            return false;
        }
    } counter;
    // The counter is destroyed at the end of the test while the window lives on; Qt then drops it
    // as a filter.
    window->installEventFilter(&counter);

    Qx31ComDouble::receiveMCtrl(1, Board::InternalController);
    Qx31ComDouble::receiveMessageA(0, {});
    Qx31ComDouble::receiveComCtrl(Board::ComCtrlTelnet);
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(counter.events, 1);
    QCOMPARE(takes(),
        QStringList({"takeFirst_SetMCTRL", "takeFirst_MessageAScaled", "takeFirst_SetCOMCTRL"}));

    // Delivered, so the next announcement needs an event of its own; one
    // removed from the queue unseen leaves nothing behind to add to.
    Qx31ComDouble::clearCalls();
    Qx31ComDouble::receiveMMonitor(2, Board::MonitorOn);
    // The removed event never reaches the filter, so the count goes from 1 to 2 only, and the
    // monitor state announced with it is missing from the fetches.
    QCoreApplication::removePostedEvents(window, MessageReceivedEvent::eventType);
    Qx31ComDouble::receiveComCtrl(Board::ComCtrlTelnet);
    Qx31ComDouble::receiveMCtrl(3, Board::InternalController);
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(counter.events, 2);
    QCOMPARE(takes(), QStringList({"takeFirst_SetCOMCTRL", "takeFirst_SetMCTRL"}));

    Qx31ComDouble::clearCalls();
    // Calls the callback without queueing messages in the double. Joining first makes sure both
    // events are posted before delivery; the count then goes from 2 to 4.
    std::thread([] {
        messageReceivedCallback(Board::ComCtrlStateMessage, 0);
        messageReceivedCallback(Board::MotorControlStateMessage, 1);
    }).join();
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(counter.events, 4);
    QCOMPARE(takes(), QStringList({"takeFirst_SetCOMCTRL", "takeFirst_SetMCTRL"}));
}

void TestDispatch::otherEventsAndKindsIgnored_data()
{
    QTest::addColumn<int>("eventType");
    QTest::addColumn<int>("kind");
    // The + binds tighter than <<, so User + 1 goes in as the event type and 6 as the kind, which
    // this row does not use.
    QTest::newRow("other event type") << int(QEvent::User) + 1 << 6;
    QTest::newRow("kind 4") << int(QEvent::User) << 4;
    QTest::newRow("kind 5") << int(QEvent::User) << 5;
    QTest::newRow("kind 7") << int(QEvent::User) << 7;
    QTest::newRow("negative kind") << int(QEvent::User) << -1;
}

void TestDispatch::otherEventsAndKindsIgnored()
{
    QFETCH(int, eventType);
    QFETCH(int, kind);
    QSignalSpy connectedSpy(window, &MainWindow::connected);
    const QString status = window->statusBar()->currentMessage();
    if (eventType == int(QEvent::User)) {
        messageReceivedCallback(kind, 0);
    } else {
        // The event must come from the heap, because postEvent takes ownership and deletes it
        // after delivery.
        QCoreApplication::postEvent(window, new QEvent(QEvent::Type(eventType)));
    }
    QCoreApplication::sendPostedEvents(window);
    QVERIFY(takes().isEmpty());
    QCOMPARE(connectedSpy.size(), 0);
    QCOMPARE(window->statusBar()->currentMessage(), status);
}

void TestDispatch::firmware_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shown");
    // Upper case QX44 in the text gives type 12; the other texts here, lower case qx44 and empty
    // included, give 9.
    QTest::newRow("QX44") << QByteArray("QX44 V2.1") << 12 << QStringLiteral("QX44 V2.1");
    QTest::newRow("lower case qx44") << QByteArray("qx44 V2.1") << 9 << QStringLiteral("qx44 V2.1");
    QTest::newRow("QX31") << QByteArray("QX31 V1.7") << 9 << QStringLiteral("QX31 V1.7");
    QTest::newRow("empty") << QByteArray() << 9 << QString();
    QTest::newRow("255 characters") << QByteArray(255, 'x') << 9 << QString(255, QLatin1Char('x'));
    // Of the 404 characters 255 remain: the 4 of QX44 and 251 times y.
    QTest::newRow("longer than the buffer") << QByteArray("QX44")
            + QByteArray(400, 'y') << 12 << QStringLiteral("QX44") + QString(251, QLatin1Char('y'));
    QTest::newRow("Latin-1 bytes")
        << QByteArray("QX31 \xe9\xfc\xb5") << 9 << QStringLiteral("QX31 \u00e9\u00fc\u00b5");
    // Shown as text: U+009C would end what the status bar shows.
    QTest::newRow("separator byte 0x9c") << QByteArray("QX31\x9c"
                                                       "3.2")
                                         << 9 << QStringLiteral("QX31\\x9c3.2");
    // The tab is shown as \x09 and 0x7f as \x7f, while the printable exclamation mark stays as it
    // is.
    QTest::newRow("control characters")
        << QByteArray("QX44\x01\t\x7f!") << 12 << QStringLiteral("QX44\\x01\\x09\\x7f!");
}

void TestDispatch::firmware()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QString, shown);
    // The window already exists here, so the address in the status text has to be read when the
    // firmware message arrives.
    QSettings().setValue(QStringLiteral("qx31Address"), QStringLiteral("127.0.0.3"));

    QStringList order;
    int reportedType = -1;
    connect(window, &MainWindow::qxboardConnected, this, [&](int t) {
        order.append(QStringLiteral("type"));
        reportedType = t;
    });
    connect(window, &MainWindow::connected, this, [&] {
        order.append(QStringLiteral("connected"));
        // The status text is written before connected() is emitted.
        QCOMPARE(window->statusBar()->currentMessage(),
            shown + QStringLiteral(" [Connected to 127.0.0.3]"));
    });

    Qx31ComDouble::receiveFirmware(text);
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(order, QStringList({"type", "connected"}));
    QCOMPARE(reportedType, type);
    // The fetch is the last call in the log, and its buffer of 256 leaves room for 255 characters
    // and the terminator.
    QCOMPARE(Qx31ComDouble::calls().constLast().args, QVariantList({256}));
}

// Both messages wait before delivery, yet each is reported with its own type, 12 and then 9, and
// the status bar keeps the text of the later one.
void TestDispatch::firmwareTwice()
{
    QSignalSpy typeSpy(window, &MainWindow::qxboardConnected);
    QSignalSpy connectedSpy(window, &MainWindow::connected);
    Qx31ComDouble::receiveFirmware("QX44 one");
    Qx31ComDouble::receiveFirmware("QX31 two");
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(typeSpy.size(), 2);
    QCOMPARE(typeSpy[0][0].toInt(), 12);
    QCOMPARE(typeSpy[1][0].toInt(), 9);
    QCOMPARE(connectedSpy.size(), 2);
    QCOMPARE(
        window->statusBar()->currentMessage(), QStringLiteral("QX31 two [Connected to 127.0.0.1]"));
}

void TestDispatch::messageAOutOfRangeOrMissing_data()
{
    QTest::addColumn<int>("motor");
    QTest::addColumn<bool>("queued");
    QTest::newRow("motor 4") << 4 << false;
    QTest::newRow("motor -1") << -1 << false;
    QTest::newRow("nothing handed out") << 1 << false;
    QTest::newRow("motor 1, queued") << 1 << true;
}

// The motor number goes to the library unchanged even when it is 4 or -1, and a fetch that finds
// no message must do no harm.
void TestDispatch::messageAOutOfRangeOrMissing()
{
    QFETCH(int, motor);
    QFETCH(bool, queued);
    // Only receiveMessageA puts a message in the double; the bare callback announces one that is
    // not there.
    if (queued)
        Qx31ComDouble::receiveMessageA(motor, {});
    else
        messageReceivedCallback(Board::MessageA, motor);
    QCoreApplication::sendPostedEvents(window);
    QCOMPARE(takes(), QStringList({"takeFirst_MessageAScaled"}));
    QCOMPARE(Qx31ComDouble::calls().constLast().args, QVariantList({motor}));
    if (queued)
        QCOMPARE(Qx31ComDouble::queued(3, motor), 0);
}

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
