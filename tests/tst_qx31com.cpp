/*
 * Drives the library's C interface from both ends: calls go in on this side, and a plain UDP
 * socket on loopback plays the board on the other. A datagram sent to the library is first taken
 * in by its own intake thread, which counts and queues it; qx31com_update() then announces it
 * through the callback, and a takeFirst function fetches it. The helpers follow these steps, so a
 * test can stop between them: waitForIntake() ends after the first, announceAll() does the second,
 * pump() does both. Waiting works by comparing the library's counters with the number of datagrams
 * sent, so every datagram to the library has to go through sendFrom() if a test wants to wait for
 * it.
 */
#include "boardlink.h"
#include "boardvalues.h"
#include "encoded.h"
#include "freeport.h"
#include "protocol.h"
#include "qx31com.h"
#include "qx31com_p.h"
#include "udpsocket.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

using namespace qx31proto;

using Action = std::function<void()>;
// Makes the type storable in a test data column, from which QFETCH reads it back.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(qx31proto::Command)
Q_DECLARE_METATYPE(qx31proto::BoardMessage)

namespace {

using Announcement = std::pair<int, int>;
// Filled by recordAnnouncement() in the order of the calls, and emptied by init(). It has no lock:
// only calls made from within qx31com_update() get as far as appending, and the tests that read it
// make those on their own thread.
QList<Announcement> announcements;
// Runs once, inside the first callback.
std::function<void()> inCallback;
// Set just before the close and closeReturned just after it, so a callback can tell which side of
// the close it runs on. Atomic, as they are written and read on different threads.
std::atomic<bool> closing {false};
std::atomic<bool> closeReturned {false};
std::atomic<int> lateCallbacks {0};
std::atomic<int> threadCallbacks {0};

void checkNotClosed(int, int)
{
    // The hundredth holds the update until the close is under way, so that the
    // close lands while announcements are still due, at any speed.
    if (++threadCallbacks == 100) {
        // Leaves only once closing is set, so the test must set that before it calls
        // qx31com_close(). The other way round, a close that waits for the running callback would
        // never return.
        while (!closing)
            std::this_thread::yield();
    }
    // Looked at after the wait above, so the held callback is itself counted as late if the close
    // returned without waiting for it.
    if (closeReturned)
        ++lateCallbacks;
}

void recordAnnouncement(int kind, int index)
{
    // From the intake thread, no message.
    if (kind == Board::MessagesWaiting)
        return;
    announcements.append({kind, index});
    // The exchange empties the hook before it runs, so an announcement made from within the hook
    // cannot start it again. The function being run lives in the temporary, so nothing it does to
    // inCallback destroys it under way.
    if (inCallback)
        std::exchange(inCallback, nullptr)();
}

qx31com_Counters counters()
{
    qx31com_Counters c;
    qx31com_getCounters(&c);
    return c;
}

// Waits for events, never for a time: generous, so that a loaded machine only
// takes longer.
constexpr int EventTimeoutMs = 30000;

// Stands for the stand-in board's port in data tables, which run before init().
constexpr int BoardPort = -100;

// How many datagrams the intake has finished with, whatever became of them. The counters lost and
// restarted stay out of the sum, since they tell of sequence numbers and not of datagrams that
// arrived.
unsigned long long handled()
{
    const qx31com_Counters c = counters();
    return c.received + c.dropped + c.rejected + c.foreign;
}

} // namespace

// The library bound on a free port, talking to a plain socket that stands in
// for the board.
class TestQx31com : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsOnTheWire_data();
    void commandsOnTheWire();
    void boardMessagesAnnouncedAndTaken_data();
    void boardMessagesAnnouncedAndTaken();
    void malformedDatagramsDropped_data();
    void malformedDatagramsDropped();
    void foreignSourcesIgnored();
    void queueBoundsHold();
    void lateServiceLosesNothing();
    void updateWorkIsBounded();
    void takeWithNothingQueuedWritesNothing();
    void firmwareTextFitsBuffer_data();
    void firmwareTextFitsBuffer();
    void sequenceGapsCounted();
    void invalidAddressSendsNothing_data();
    void invalidAddressSendsNothing();
    void closeIsHarmless();
    void noCallbackAfterClose();
    void closeInsideCallback_data();
    void closeInsideCallback();
    void noCallbackAfterCloseFromAnotherThread();
    void bindIsExclusive();
    void receiveSeamWithoutSocket();

private:
    // Sends from the board, or from another socket; both count as sent to the
    // library.
    void boardSend(const QByteArray &bytes);
    void sendFrom(QUdpSocket &socket, const QByteArray &bytes);
    // Waits until the intake thread has handled everything sent so far, with
    // nobody calling qx31com_update().
    bool waitForIntake();
    // Calls qx31com_update() until it announces nothing more, as the tool's
    // timer does.
    static void announceAll();
    // Both: what was sent is taken in and announced.
    bool pump();
    QByteArray receiveAtBoard(int timeoutMs = EventTimeoutMs);

    // Made anew for each test, so its port is known only from init() on.
    QUdpSocket *m_board = nullptr;
    quint16 m_libraryPort = 0;
    // The next sequence number for tests that send long runs; used without a break it keeps the
    // library's lost count at 0. Tests that are about particular numbers pass their own.
    quint32 m_sequence = 0;
    // Datagrams written to the library since it was bound, malformed and foreign ones included. It
    // must go back to 0 whenever the library is bound anew, because the counters it is compared
    // with do so too.
    quint64 m_sent = 0;
};

void TestQx31com::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Loopback needs no proxy, and the system's look-up would run on a thread
    // of Qt's that a ThreadSanitizer build (Qt itself not instrumented) reports.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
}

// The board's socket comes first, because the port the system gives it goes into the address.
// Binding the library starts its counters from zero, which is why m_sent is reset here as well.
void TestQx31com::init()
{
    m_board = new QUdpSocket(this);
    QVERIFY(m_board->bind(QHostAddress::LocalHost, 0));
    m_libraryPort = freePort();
    QCOMPARE(qx31com_bind(m_libraryPort), 1);
    qx31com_setAddress("127.0.0.1", m_board->localPort());
    qx31com_setMessageReceivedCallback(recordAnnouncement);
    announcements.clear();
    inCallback = nullptr;
    m_sequence = 0;
    m_sent = 0;
}

void TestQx31com::cleanup()
{
    // Closing comes before the board's socket goes. Tests that have already closed the link pass
    // here too, since a second close does nothing.
    qx31com_close();
    delete m_board;
    m_board = nullptr;
}

void TestQx31com::boardSend(const QByteArray &bytes)
{
    sendFrom(*m_board, bytes);
}

void TestQx31com::sendFrom(QUdpSocket &socket, const QByteArray &bytes)
{
    // A failed write leaves the function here, before m_sent grows, so no later wait counts on a
    // datagram that never went out. QCOMPARE ends only this helper; the test itself runs on.
    QCOMPARE(
        socket.writeDatagram(bytes, QHostAddress::LocalHost, m_libraryPort), qint64(bytes.size()));
    // Never more on the way than the smallest receive buffer holds (512 small
    // datagrams), so that the kernel drops nothing however slow the intake.
    if (++m_sent % 200 == 0)
        waitForIntake();
}

// Polls the counters until they reach m_sent. False means that the time ran out with datagrams
// still unaccounted for, and callers turn that into a failed test. Nothing is announced by this,
// so a test can look at the state between intake and announcement.
bool TestQx31com::waitForIntake()
{
    QElapsedTimer timer;
    timer.start();
    while (handled() < m_sent) {
        if (timer.hasExpired(EventTimeoutMs))
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Repeats because one update announces only a limited number; the last call is the one that adds
// nothing. It goes by the length of the announcements list, so it needs recordAnnouncement() as
// the callback: with another one it would stop after a single call.
void TestQx31com::announceAll()
{
    qsizetype before;
    do {
        before = announcements.size();
        qx31com_update();
    } while (announcements.size() != before);
}

bool TestQx31com::pump()
{
    if (!waitForIntake())
        return false;
    announceAll();
    return true;
}

// Gives the next datagram the library sent, or an empty array when none comes in time. One that
// already lies in the socket is read without waiting, so two commands sent in a row can be fetched
// by two calls.
QByteArray TestQx31com::receiveAtBoard(int timeoutMs)
{
    if (!m_board->hasPendingDatagrams() && !m_board->waitForReadyRead(timeoutMs))
        return {};
    const QNetworkDatagram datagram = m_board->receiveDatagram();
    // A reply from another port than the bound one yields a text instead of the data, which makes
    // the caller's comparison fail and names the reason.
    if (datagram.senderPort() != m_libraryPort)
        return "wrong sender port";
    return datagram.data();
}

void TestQx31com::commandsOnTheWire_data()
{
    QTest::addColumn<Action>("send");
    QTest::addColumn<Command>("command");

    // Each row stores a call, not its result: the data function runs before init(), when neither
    // the library is bound nor a board there to listen. The explicit Action and Command give the
    // row exactly the types of its columns.
    QTest::newRow("firmware version request")
        << Action([] { send_RFV(); }) << Command(RequestFirmwareVersion {});
    QTest::newRow("COMCTRL 3") << Action([] { send_SetCOMCTRL(3); }) << Command(SetComCtrl {3});
    QTest::newRow("MCTRL 2 3") << Action([] { send_SetMCTRL(2, 3); })
                               << Command(SetMotorCtrl {2, 3});
    QTest::newRow("MCTRL out-of-range motor passes unchanged")
        << Action([] { send_SetMCTRL(0xffffffffu, 7); }) << Command(SetMotorCtrl {0xffffffffu, 7});
    QTest::newRow("MMONITOR 3 on")
        << Action([] { send_SetMMONITOR(3, 1); }) << Command(SetMotorMonitor {3, 1});
    QTest::newRow("PID defaults") << Action([] { send_SetPID(0, -0.01f, -0.001f, 0.0f); })
                                  << Command(SetPid {0, -0.01f, -0.001f, 0.0f});
    QTest::newRow("PID 1.5 0.25 0") << Action([] { send_SetPID(1, 1.5f, 0.25f, 0.0f); })
                                    << Command(SetPid {1, 1.5f, 0.25f, 0.0f});
    QTest::newRow("accel limits on")
        << Action([] { send_SetAccelLimitsEnabled(true); }) << Command(SetAccelLimits {true});
    QTest::newRow("accel limits off")
        << Action([] { send_SetAccelLimitsEnabled(false); }) << Command(SetAccelLimits {false});
}

// Sends the same command twice to see that the bytes match and that the sequence number grows by
// one.
void TestQx31com::commandsOnTheWire()
{
    QFETCH(Action, send);
    QFETCH(Command, command);
    send();
    send();
    const QByteArray first = receiveAtBoard();
    const QByteArray second = receiveAtBoard();
    // The first number is read from the datagram and not presumed. If it were 41, the first
    // datagram must equal the command encoded with 41 and the second the one with 42, byte for
    // byte.
    const auto decoded = decodeCommand(first.constData(), std::size_t(first.size()));
    QVERIFY2(decoded, first.toHex(' ').constData());
    QCOMPARE(first.toHex(' '), encoded(command, decoded->sequence).toHex(' '));
    QCOMPARE(second.toHex(' '), encoded(command, decoded->sequence + 1).toHex(' '));
    // Two calls give two datagrams and no third; this waits its full 50 ms in every row that
    // passes.
    QVERIFY(!m_board->waitForReadyRead(50));
}

void TestQx31com::boardMessagesAnnouncedAndTaken_data()
{
    QTest::addColumn<BoardMessage>("message");

    QTest::newRow("COM control 3") << BoardMessage(ComCtrlState {3});
    QTest::newRow("COM control -7") << BoardMessage(ComCtrlState {-7});
    QTest::newRow("control state motor 0") << BoardMessage(MotorCtrlState {0, 2});
    QTest::newRow("control state motor 3") << BoardMessage(MotorCtrlState {3, 0x7fffffff});
    QTest::newRow("monitoring motor 1") << BoardMessage(MotorMonitorState {1, 1});
    QTest::newRow("monitoring motor 2 off") << BoardMessage(MotorMonitorState {2, 0});
    // The values sit at the edges on purpose: the smallest and largest 32-bit integers here,
    // negative zero and infinity in the next row. A conversion on the way from datagram to caller
    // would change them.
    QTest::newRow("message A motor 0") << BoardMessage(MessageA {0,
        {0xffffffffu, 300.5f, -299.25f, 1.125f, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()}});
    QTest::newRow("message A motor 3") << BoardMessage(
        MessageA {3, {12345, -0.0f, std::numeric_limits<float>::infinity(), 1e30f, -1000, -1}});
    QTest::newRow("firmware QX44") << BoardMessage(FirmwareVersion {"QX44 v2.17 (build 9)"});
    QTest::newRow("firmware empty") << BoardMessage(FirmwareVersion {""});
}

void TestQx31com::boardMessagesAnnouncedAndTaken()
{
    QFETCH(BoardMessage, message);
    boardSend(encoded(message, 0));
    QVERIFY(pump());
    const int kind = kindOf(message);
    const int index = indexOf(message);
    QCOMPARE(announcements, QList<Announcement>({{kind, index}}));
    QCOMPARE(counters().received, 1ull);

    // No row sends -99, so a take that reports success without writing the state is caught. Each
    // case below takes a second time and expects 0, which shows that one datagram queued one
    // message.
    int state = -99;
    switch (kind) {
    case Board::ComCtrlStateMessage:
        QCOMPARE(takeFirst_SetCOMCTRL(&state), 1);
        QCOMPARE(state, std::get<ComCtrlState>(message).state);
        QCOMPARE(takeFirst_SetCOMCTRL(&state), 0);
        break;
    case Board::MotorControlStateMessage:
        QCOMPARE(takeFirst_SetMCTRL((index + 1) % Board::motorCount, &state),
            0); // another motor's queue
        QCOMPARE(takeFirst_SetMCTRL(index, &state), 1);
        QCOMPARE(state, std::get<MotorCtrlState>(message).state);
        QCOMPARE(takeFirst_SetMCTRL(index, &state), 0);
        break;
    case Board::MotorMonitorStateMessage:
        QCOMPARE(takeFirst_SetMMONITOR(index, &state), 1);
        QCOMPARE(state, std::get<MotorMonitorState>(message).state);
        QCOMPARE(takeFirst_SetMMONITOR(index, &state), 0);
        break;
    case Board::MessageA: {
        const Board::MotorSample &sent = std::get<MessageA>(message).sample;
        unsigned time = 0;
        float setPoint = 0, speed = 0, current = 0;
        int control = 0, position = 0;
        QCOMPARE(takeFirst_MessageAScaled(
                     index, &time, &setPoint, &speed, &current, &control, &position),
            1);
        QCOMPARE(time, sent.time);
        // Compares the bits, since -0.0f equals 0.0f as a number and QCOMPARE allows floats a
        // small difference.
        QCOMPARE(std::memcmp(&setPoint, &sent.speedSetPoint, 4), 0);
        QCOMPARE(std::memcmp(&speed, &sent.actualSpeed, 4), 0);
        QCOMPARE(std::memcmp(&current, &sent.current, 4), 0);
        QCOMPARE(control, sent.controlValue);
        QCOMPARE(position, sent.position);
        QCOMPARE(takeFirst_MessageAScaled(
                     index, &time, &setPoint, &speed, &current, &control, &position),
            0);
        break;
    }
    case Board::FirmwareVersionMessage: {
        char buffer[Board::maxFirmwareTextLength + 1];
        // The fill leaves no zero byte in the buffer. For the empty firmware text a zeroed buffer
        // would look right even if the call wrote nothing.
        std::memset(buffer, 0x55, sizeof buffer);
        QCOMPARE(takeFirst_FV(buffer, int(sizeof buffer)), 1);
        QCOMPARE(
            QByteArray(buffer), QByteArray::fromStdString(std::get<FirmwareVersion>(message).text));
        QCOMPARE(takeFirst_FV(buffer, int(sizeof buffer)), 0);
        break;
    }
    default:
        QFAIL("unexpected kind");
    }
}

void TestQx31com::malformedDatagramsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A sound message for motor 1, from which most rows are made by spoiling one thing, so that
    // each row fails for its own reason. The pieces put together below show the header's order:
    // two bytes of magic, then the version, then the type.
    const QByteArray messageA = encoded(MessageA {1, {2, 3, 4, 5, 6, 7}}, 0);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short header") << messageA.left(5);
    QTest::newRow("short") << messageA.chopped(1);
    QTest::newRow("long") << messageA + "x";
    QTest::newRow("wrong magic") << QByteArray("qx") + messageA.mid(2);
    QTest::newRow("wrong version") << messageA.left(2) + '\x7f' + messageA.mid(3);
    QTest::newRow("unknown type") << messageA.left(3) + '\x85' + messageA.mid(4);
    // Well formed throughout, but going the wrong way: a command is for the board, and the library
    // must not take one from it.
    QTest::newRow("a command") << encoded(SetMotorCtrl {1, 1}, 0);
    QTest::newRow("motor number 4") << encoded(MessageA {4, {2, 3, 4, 5, 6, 7}}, 0);
    QTest::newRow("control state motor 9") << encoded(MotorCtrlState {9, 1}, 0);
    QTest::newRow("firmware text without end") << encoded(FirmwareVersion {"QX31"}, 0).chopped(1);
    QTest::newRow("firmware text too long")
        << QByteArray::fromHex("51580186 00000000") + QByteArray(300, 'x') + '\0';
    QTest::newRow("much longer than any message") << messageA + QByteArray(9000, '\xff');
}

// The datagram comes from the board's own address, so only its content can have it refused. It
// must count as rejected, announce nothing and leave no message behind for motor 1, which the base
// message names.
void TestQx31com::malformedDatagramsDropped()
{
    QFETCH(QByteArray, bytes);
    boardSend(bytes);
    QVERIFY(pump());
    QCOMPARE(counters().rejected, 1ull);
    QCOMPARE(counters().received, 0ull);
    QVERIFY(announcements.isEmpty());
    int state = -1;
    QCOMPARE(takeFirst_SetMCTRL(1, &state), 0);
    QCOMPARE(takeFirst_MessageAScaled(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // The link carries on as before.
    boardSend(encoded(MotorMonitorState {1, 1}, 1));
    QVERIFY(pump());
    // Here the kind of a monitor state is written as the bare number 2. Code that uses the
    // callback depends on that number, and comparing with the enumerator alone would not notice if
    // it changed.
    QCOMPARE(announcements, QList<Announcement>({{2, 1}}));
}

void TestQx31com::foreignSourcesIgnored()
{
    // A faultless message, so that nothing but its source can keep it out.
    const QByteArray bytes = encoded(ComCtrlState {1}, 0);
    QUdpSocket otherPort;
    QVERIFY(otherPort.bind(QHostAddress::LocalHost, 0));
    sendFrom(otherPort, bytes);
    QUdpSocket otherAddress; // the board's port number, but another loopback address
    if (otherAddress.bind(QHostAddress("127.0.0.2"), m_board->localPort()))
        sendFrom(otherAddress, bytes);
    const unsigned long long expected = otherAddress.state() == QAbstractSocket::BoundState ? 2 : 1;
    QVERIFY(pump());
    QCOMPARE(counters().foreign, expected);
    QCOMPARE(counters().received, 0ull);
    QVERIFY(announcements.isEmpty());
    int state = -1;
    QCOMPARE(takeFirst_SetCOMCTRL(&state), 0);
    QCOMPARE(state, -1);
}

void TestQx31com::queueBoundsHold()
{
    // More message A samples for one motor than its queue holds, and more
    // states than theirs, with nothing taken in between.
    const int samples = int(BoardLink::MessageACapacity) + 100;
    const int states = int(BoardLink::StateCapacity) + 10;
    for (int i = 0; i < samples; ++i)
        boardSend(encoded(MessageA {2, {quint32(i), 0, 0, 0, 0, 0}}, m_sequence++));
    for (int i = 0; i < states; ++i) {
        boardSend(encoded(MotorCtrlState {0, i}, m_sequence++));
        boardSend(encoded(ComCtrlState {i}, m_sequence++));
    }
    QVERIFY(pump());

    const qx31com_Counters c = counters();
    QCOMPARE(c.received, quint64(BoardLink::MessageACapacity + 2 * BoardLink::StateCapacity));
    // Motor 2's samples overflow by 100 and the two state queues by 10 each, 120 in all. Those
    // datagrams did arrive and their sequence numbers were seen, so the library's own dropping
    // must not appear as a loss on the way, and lost stays 0.
    QCOMPARE(c.dropped, 100ull + 2 * 10);
    QCOMPARE(c.lost, 0ull);
    // A dropped message is not announced; otherwise the loop below would meet an announcement with
    // nothing to take.
    QCOMPARE(qsizetype(c.received), announcements.size());

    // Every announcement finds its message, oldest first.
    QList<quint32> times;
    // The next state expected for the motor control queue and for the COM control queue. Both were
    // sent counting up from 0, so a match each time shows that a full queue keeps what it has and
    // turns away the newcomer.
    int nextState[2] = {0, 0};
    for (const Announcement &a : std::as_const(announcements)) {
        unsigned time = 0;
        int state = -1;
        switch (a.first) {
        case Board::MessageA:
            QCOMPARE(takeFirst_MessageAScaled(
                         a.second, &time, nullptr, nullptr, nullptr, nullptr, nullptr),
                1);
            times.append(time);
            break;
        case Board::MotorControlStateMessage:
            QCOMPARE(takeFirst_SetMCTRL(a.second, &state), 1);
            QCOMPARE(state, nextState[0]++);
            break;
        case Board::ComCtrlStateMessage:
            QCOMPARE(takeFirst_SetCOMCTRL(&state), 1);
            QCOMPARE(state, nextState[1]++);
            break;
        default:
            QFAIL("unexpected kind");
        }
    }
    QCOMPARE(times.size(), qsizetype(BoardLink::MessageACapacity));
    // The samples kept are numbers 0 up to the capacity less one; the 100 missing ones are the
    // last that were sent.
    for (int i = 0; i < times.size(); ++i)
        QCOMPARE(times[i], quint32(i));
    QCOMPARE(takeFirst_MessageAScaled(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // Room again once taken.
    boardSend(encoded(MessageA {2, {7, 0, 0, 0, 0, 0}}, m_sequence++));
    QVERIFY(pump());
    QCOMPARE(announcements.last(), Announcement(Board::MessageA, 2));
}

void TestQx31com::lateServiceLosesNothing()
{
    // The board streams to all four motors, as much as the queues hold, and
    // nobody calls qx31com_update() all the while: the intake goes on alone.
    const int perMotor = int(BoardLink::MessageACapacity);
    for (int i = 0; i < perMotor * Board::motorCount; ++i) {
        // Deals the samples out in turn: with four motors, i = 9 goes to motor 1 with time 2 and
        // control value 9. Each queue is filled exactly to its capacity and not beyond.
        const auto motor = quint8(i % Board::motorCount);
        boardSend(encoded(MessageA {motor, {quint32(i / Board::motorCount), float(i), 0, 0, i, -i}},
            m_sequence++));
    }
    QVERIFY(waitForIntake());
    const qx31com_Counters c = counters();
    QCOMPARE(c.received, quint64(perMotor * Board::motorCount));
    QCOMPARE(c.dropped, 0ull);
    QCOMPARE(c.lost, 0ull);
    // The intake thread's own MessagesWaiting calls have come by now, but recordAnnouncement()
    // leaves them out.
    QVERIFY(announcements.isEmpty());

    // Late, the service announces all of it, each motor's samples in order.
    announceAll();
    QCOMPARE(announcements.size(), qsizetype(perMotor * Board::motorCount));
    quint32 next[Board::motorCount] = {};
    for (const Announcement &a : std::as_const(announcements)) {
        QCOMPARE(a.first, Board::MessageA);
        unsigned time = 0;
        int control = 0;
        QCOMPARE(
            takeFirst_MessageAScaled(a.second, &time, nullptr, nullptr, nullptr, &control, nullptr),
            1);
        QCOMPARE(time, next[a.second]++);
        // Rebuilds i from the time and the motor: time 2 of motor 1 gives 2 * 4 + 1 = 9. A sample
        // handed out under the wrong motor's number would not fit.
        QCOMPARE(control, int(time) * Board::motorCount + a.second);
    }
}

void TestQx31com::updateWorkIsBounded()
{
    // 200 more than one update may announce, spread over the motors so that no queue overflows;
    // the received count below confirms that. The test calls qx31com_update() itself, since pump()
    // would repeat it and hide the limit.
    const int waiting = BoardLink::MaxAnnouncementsPerUpdate + 200;
    for (int i = 0; i < waiting; ++i)
        boardSend(encoded(
            MessageA {quint8(i % Board::motorCount), {quint32(i), 0, 0, 0, 0, 0}}, m_sequence++));
    QVERIFY(waitForIntake());
    QCOMPARE(counters().received, quint64(waiting));
    qx31com_update();
    QCOMPARE(announcements.size(), qsizetype(BoardLink::MaxAnnouncementsPerUpdate));
    // The rest is not forgotten: the second call goes on where the first stopped and brings the
    // remaining 200.
    qx31com_update();
    QCOMPARE(announcements.size(), qsizetype(waiting));
}

void TestQx31com::takeWithNothingQueuedWritesNothing()
{
    // Something queued for motor 1 only, so that the others must stay untouched.
    boardSend(encoded(MessageA {1, {5, 1, 1, 1, 1, 1}}, 0));
    QVERIFY(pump());

    // Motors 0, 2 and 3 exist but have nothing queued, while -1, 4 and 1000 are no motors at all.
    // Both must give 0 and leave every variable at 77, so a caller may keep its old values on a 0.
    for (int motor : {-1, 0, 2, 3, 4, 1000}) {
        unsigned time = 77;
        float setPoint = 77, speed = 77, current = 77;
        int control = 77, position = 77, state = 77;
        QCOMPARE(takeFirst_MessageAScaled(
                     motor, &time, &setPoint, &speed, &current, &control, &position),
            0);
        QCOMPARE(time, 77u);
        QCOMPARE(setPoint, 77.0f);
        QCOMPARE(speed, 77.0f);
        QCOMPARE(current, 77.0f);
        QCOMPARE(control, 77);
        QCOMPARE(position, 77);
        QCOMPARE(takeFirst_SetMCTRL(motor, &state), 0);
        QCOMPARE(takeFirst_SetMMONITOR(motor, &state), 0);
        QCOMPARE(state, 77);
    }
    int state = 77;
    QCOMPARE(takeFirst_SetCOMCTRL(&state), 0);
    QCOMPARE(state, 77);
    char buffer[8] = "unused";
    QCOMPARE(takeFirst_FV(buffer, int(sizeof buffer)), 0);
    QCOMPARE(QByteArray(buffer), QByteArray("unused"));
    // Motor 1's sample has outlived all the calls above. Null pointers are accepted for values the
    // caller does not want, and the message is taken all the same.
    QCOMPARE(takeFirst_MessageAScaled(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

void TestQx31com::firmwareTextFitsBuffer_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray longest(Board::maxFirmwareTextLength, 'L');
    const int toolBuffer = Board::maxFirmwareTextLength + 1;
    QTest::newRow("fits") << QByteArray("QX31 1.0") << toolBuffer << QByteArray("QX31 1.0");
    QTest::newRow("longest text in the tool's buffer") << longest << toolBuffer << longest;
    // The size counts the ending zero: of 5 bytes 4 are left for text, so "QX31 1.0" comes out as
    // "QX31". With a size of 1 only the zero fits, and the text is empty.
    QTest::newRow("cut to size") << QByteArray("QX31 1.0") << 5 << QByteArray("QX31");
    QTest::newRow("room for the end only") << QByteArray("QX31") << 1 << QByteArray("");
}

void TestQx31com::firmwareTextFitsBuffer()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    boardSend(encoded(FirmwareVersion {text.toStdString()}, 0));
    QVERIFY(pump());
    QCOMPARE(announcements, QList<Announcement>({{Board::FirmwareVersionMessage, 0}}));

    // A zero size or no buffer leaves the message queued.
    char guard = 'g';
    // Returning 0 here must not use up the message, because the take further down still has to
    // find it.
    QCOMPARE(takeFirst_FV(&guard, 0), 0);
    QCOMPARE(guard, 'g');
    QCOMPARE(takeFirst_FV(nullptr, Board::maxFirmwareTextLength + 1), 0);

    // The 16 bytes beyond the size given to the library must keep their fill; a write past the
    // end, even of the closing zero alone, would show in them.
    QByteArray buffer(size + 16, '\x55');
    QCOMPARE(takeFirst_FV(buffer.data(), size), 1);
    QCOMPARE(QByteArray(buffer.constData()), expected);
    QCOMPARE(buffer.mid(size), QByteArray(16, '\x55'));
}

void TestQx31com::sequenceGapsCounted()
{
    for (quint32 sequence : {10u, 11u, 12u, 15u, 16u, 20u})
        boardSend(encoded(MotorMonitorState {0, 1}, sequence));
    QVERIFY(pump());
    // From 12 to 15 two numbers are missing, from 16 to 20 three. The first number, 10, has
    // nothing before it and counts as no gap.
    QCOMPARE(counters().lost, 2ull + 3ull);

    // A board that restarts counts from the beginning; that is no loss.
    boardSend(encoded(MotorMonitorState {0, 1}, 0));
    boardSend(encoded(MotorMonitorState {0, 1}, 1));
    QVERIFY(pump());
    QCOMPARE(counters().lost, 5ull);

    // The count wraps around.
    boardSend(encoded(MotorMonitorState {0, 1}, 0xfffffffeu));
    boardSend(encoded(MotorMonitorState {0, 1}, 0xffffffffu));
    boardSend(encoded(MotorMonitorState {0, 1}, 1));
    QVERIFY(pump());
    QCOMPARE(counters().lost, 5ull + 1ull);
    // The one restart is the step from 20 to 0 above. Going from 1 to 0xfffffffe is only three
    // back across the wrap, so it is neither a restart nor a huge loss, and from 0xffffffff to 1
    // just the 0 is missing.
    QCOMPARE(counters().restarted, 1ull);

    // An overtaken datagram lies a few behind; a restarted board numbers from
    // the beginning, or lies far behind when its first datagrams were lost.
    for (quint32 sequence : {1000u, 1002u, 1001u, 1003u})
        boardSend(encoded(MotorMonitorState {0, 1}, sequence));
    QVERIFY(pump());
    QCOMPARE(counters().restarted, 1ull);
    boardSend(encoded(MotorMonitorState {0, 1}, 3));
    boardSend(encoded(MotorMonitorState {0, 1}, 2000));
    boardSend(encoded(MotorMonitorState {0, 1}, 1900));
    QVERIFY(pump());
    // Two more restarts: 1003 to 3, which is near the beginning, and 2000 to 1900, which is 100
    // back. The 1001 after 1002 was one back and changed nothing, and the leap from 3 to 2000 goes
    // forward, so it is a gap and not a restart.
    QCOMPARE(counters().restarted, 3ull);
}

void TestQx31com::invalidAddressSendsNothing_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");

    QTest::newRow("empty") << QByteArray("") << BoardPort;
    QTest::newRow("name") << QByteArray("localhost") << BoardPort;
    QTest::newRow("octet above 255") << QByteArray("999.1.1.1") << BoardPort;
    QTest::newRow("with a port") << QByteArray("127.0.0.1:80") << BoardPort;
    QTest::newRow("three parts") << QByteArray("127.0.1") << BoardPort;
    QTest::newRow("five parts") << QByteArray("127.0.0.1.1") << BoardPort;
    QTest::newRow("leading zero") << QByteArray("127.0.0.01") << BoardPort;
    QTest::newRow("blank before") << QByteArray(" 127.0.0.1") << BoardPort;
    QTest::newRow("blank after") << QByteArray("127.0.0.1 ") << BoardPort;
    QTest::newRow("hex") << QByteArray("0x7f.0.0.1") << BoardPort;
    QTest::newRow("one number") << QByteArray("2130706433") << BoardPort;
    QTest::newRow("10000 characters") << QByteArray(10000, '1') << BoardPort;
    QTest::newRow("not Latin-1") << QByteArray("127.0.0.\xc3\xa9") << BoardPort;
    QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0;
    // Cut to 16 bits this would be port 1234, so the range has to be checked before the number is
    // narrowed.
    QTest::newRow("port above 65535") << QByteArray("127.0.0.1") << 65536 + 1234;
    QTest::newRow("negative port") << QByteArray("127.0.0.1") << -1;
}

void TestQx31com::invalidAddressSendsNothing()
{
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    // The board's real port takes the placeholder's place now that init() has made the socket. The
    // placeholder differs from the -1 of the negative port row, which must reach the library as it
    // is.
    if (port == BoardPort)
        port = m_board->localPort();
    // init() has already set a good address. The bad one must replace it and not be passed over,
    // or the commands below would still reach the board.
    qx31com_setAddress(address.constData(), port);
    send_RFV();
    send_SetCOMCTRL(1);
    send_SetPID(0, 1, 1, 0);
    QVERIFY(receiveAtBoard(100).isEmpty());

    // Nothing from the board counts as the board's either.
    boardSend(encoded(ComCtrlState {1}, 0));
    QVERIFY(pump());
    // Without a valid address there is no board to match, so even the board's own datagram is
    // foreign.
    QCOMPARE(counters().foreign, 1ull);
    QVERIFY(announcements.isEmpty());

    qx31com_setAddress(nullptr, m_board->localPort());
    send_RFV();
    QVERIFY(receiveAtBoard(50).isEmpty());

    // A good address makes it work again.
    qx31com_setAddress("127.0.0.1", m_board->localPort());
    send_RFV();
    // A version request consists of the header alone, hence the size.
    QCOMPARE(receiveAtBoard().size(), qsizetype(HeaderSize));
}

// Every call on a closed link must return without effect, a second close included, and the close
// must really give the port back.
void TestQx31com::closeIsHarmless()
{
    qx31com_close();
    qx31com_close();
    send_RFV();
    send_SetCOMCTRL(1);
    send_SetMCTRL(0, 1);
    send_SetMMONITOR(0, 0);
    send_SetPID(0, 1, 1, 0);
    send_SetAccelLimitsEnabled(true);
    qx31com_update();
    QVERIFY(receiveAtBoard(100).isEmpty());

    // The port is free again and the link opens anew.
    QUdpSocket holder;
    // Asks for the port without sharing, which fails as long as any socket still holds it. The
    // holder has to be closed again before the library can bind.
    QVERIFY(holder.bind(QHostAddress::Any, m_libraryPort, QUdpSocket::DontShareAddress));
    holder.close();
    // The address is not set again, yet the request below reaches the board: closing keeps the
    // address from init().
    QCOMPARE(qx31com_bind(m_libraryPort), 1);
    send_RFV();
    QCOMPARE(receiveAtBoard().size(), qsizetype(HeaderSize));
}

void TestQx31com::noCallbackAfterClose()
{
    // Announced, and taken in but not yet announced: close discards the rest.
    boardSend(encoded(ComCtrlState {1}, 0));
    QVERIFY(pump());
    QCOMPARE(announcements.size(), 1);
    for (quint32 i = 1; i < 4; ++i)
        boardSend(encoded(ComCtrlState {1}, i));
    // Only the intake is awaited, not pump(), so the three messages are queued but not announced
    // when the close comes.
    QVERIFY(waitForIntake());
    qx31com_close();
    qx31com_update();
    QCOMPARE(announcements.size(), 1);
    int state = -1;
    // The first message was announced but never taken. The close has discarded it along with the
    // other three, so an announcement is worth nothing once the link is closed.
    QCOMPARE(takeFirst_SetCOMCTRL(&state), 0);
    QCOMPARE(state, -1);
}

void TestQx31com::closeInsideCallback_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<bool>("bindAnew");

    QTest::newRow("close") << false << false;
    // The intake thread busy while the callback's close stops it.
    QTest::newRow("close while the board streams") << true << false;
    QTest::newRow("bind anew while the board streams") << true << true;
}

// The first of five announcements closes or rebinds the link from inside the callback. The update
// that is running must then stop: one announcement in all, the other four messages gone, and no
// deadlock on the way.
void TestQx31com::closeInsideCallback()
{
    QFETCH(bool, streaming);
    QFETCH(bool, bindAnew);
    for (quint32 i = 0; i < 5; ++i)
        boardSend(encoded(MotorCtrlState {1, 1}, m_sequence++));
    QVERIFY(waitForIntake());
    int bound = -1;
    // boardSend() waits for the intake at every 200th datagram, and that falls inside this
    // callback when the board streams. The intake must therefore get on while qx31com_update() is
    // still running; otherwise the wait would last until its timeout.
    inCallback = [&] {
        // The intake takes these in while the callback holds the library.
        for (int i = 0; streaming && i < 300; ++i)
            boardSend(encoded(MessageA {0, {quint32(i), 0, 0, 0, 0, 0}}, m_sequence++));
        // Binds without closing first: binding an open link has to end the old one, with its
        // messages, and start afresh on the same port.
        bound = bindAnew ? qx31com_bind(m_libraryPort) : 0;
        if (!bindAnew)
            qx31com_close();
    };
    qx31com_update();
    qx31com_update();
    QCOMPARE(announcements.size(), 1);
    int state = -1;
    QCOMPARE(takeFirst_SetMCTRL(1, &state), 0);
    QCOMPARE(takeFirst_MessageAScaled(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    QCOMPARE(bound, bindAnew ? 1 : 0);
    if (!bindAnew)
        return;

    // Bound anew (counters from zero), the link works as before.
    m_sent = 0;
    boardSend(encoded(ComCtrlState {7}, m_sequence++));
    QVERIFY(pump());
    QCOMPARE(announcements.last(), Announcement(Board::ComCtrlStateMessage, 0));
    QCOMPARE(takeFirst_SetCOMCTRL(&state), 1);
    QCOMPARE(state, 7);
}

void TestQx31com::noCallbackAfterCloseFromAnotherThread()
{
    // Announcements due on a service thread of its own while another socket
    // keeps the intake thread busy; the close comes from this thread in the
    // middle of both.
    for (quint32 i = 0; i < 3000; ++i)
        boardSend(encoded(MessageA {quint8(i % Board::motorCount), {i, 0, 0, 0, 0, 0}}, i));
    QVERIFY(waitForIntake());
    // The flags and counts are set before the callback that uses them is installed, and no other
    // thread runs yet.
    closing = false;
    closeReturned = false;
    lateCallbacks = 0;
    threadCallbacks = 0;
    qx31com_setMessageReceivedCallback(checkNotClosed);
    std::atomic<bool> stop {false};
    std::atomic<int> serviceCalls {0};
    // From here until both joins there is no check: a failing one would return from the test, and
    // destroying a std::thread that is still joinable ends the program.
    std::thread service([&] {
        while (!stop) {
            qx31com_update();
            ++serviceCalls;
            std::this_thread::yield();
        }
    });
    const quint16 libraryPort = m_libraryPort;
    // Its messages are well formed but come from a port that is not the board's, so they raise
    // only the foreign count. They bypass sendFrom(), and nothing after this point waits by
    // m_sent.
    std::thread stranger([&stop, libraryPort] {
        UdpSocket socket;
        socket.bind(0, 0);
        const QByteArray bytes = encoded(ComCtrlState {1}, 0);
        while (!stop)
            socket.send(bytes.constData(), std::size_t(bytes.size()), 0x7f000001, libraryPort);
    });
    // Once the count reaches 100 the callback is held inside qx31com_update(), so the close below
    // is sure to meet an update in progress.
    while (threadCallbacks < 100)
        std::this_thread::yield();
    closing = true;
    qx31com_close();
    closeReturned = true;
    const qx31com_Counters atClose = counters();
    // The service thread goes on calling update(), the stranger sending:
    // nothing may come of either.
    const int callsAtClose = serviceCalls;
    // Waits for a hundred more updates and not for a time, so the service has demonstrably had its
    // chances to call back after the close, however the threads are scheduled.
    while (serviceCalls < callsAtClose + 100)
        std::this_thread::yield();
    stop = true;
    service.join();
    stranger.join();
    QCOMPARE(lateCallbacks.load(), 0);
    const qx31com_Counters after = counters();
    // The stranger went on sending after the close, so an intake still at work would have raised
    // this count.
    QCOMPARE(after.foreign, atClose.foreign);
    QCOMPARE(after.received, atClose.received);
    // Only what was taken in was announced, each once; whatever was due is gone.
    QVERIFY(quint64(threadCallbacks.load()) <= after.received);
    // The close has emptied the queues of every motor, announced or not.
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QCOMPARE(
            takeFirst_MessageAScaled(motor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
}

void TestQx31com::bindIsExclusive()
{
    // The link that init() opened is closed first, so that the attempts below start from no link
    // and use a port of their own.
    qx31com_close();
    const quint16 port = freePort();

    // Held by another socket, whatever sharing it asked for.
    const QList<std::pair<QHostAddress, QUdpSocket::BindMode>> holders = {
        {QHostAddress::Any, QUdpSocket::DontShareAddress},
        {QHostAddress::Any, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint},
        {QHostAddress::LocalHost, QUdpSocket::DefaultForPlatform},
    };
    for (const auto &[address, mode] : holders) {
        // Lives for one round only; its destructor frees the port for the next holder and finally
        // for the library.
        QUdpSocket holder;
        QVERIFY(holder.bind(address, port, mode));
        QCOMPARE(qx31com_bind(port), 0);
    }

    // Ours, nobody else's.
    QCOMPARE(qx31com_bind(port), 1);
    QUdpSocket intruder;
    // The intruder asks for sharing and is still refused, so whether the port is exclusive is
    // decided by the library's socket and not by the one that comes later.
    QVERIFY(!intruder.bind(
        QHostAddress::LocalHost, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    QVERIFY(!intruder.bind(QHostAddress::Any, port, QUdpSocket::ShareAddress));

    // Neither number fits a port. Cut to 16 bits, 65536 would become 0, which asks the system for
    // any free port, and the call would seem to succeed.
    QCOMPARE(qx31com_bind(-1), 0);
    QCOMPARE(qx31com_bind(65536), 0);
}

void TestQx31com::receiveSeamWithoutSocket()
{
    qx31com_close();
    const QByteArray bytes = encoded(MotorMonitorState {3, 1}, 0);
    qx31com_receiveDatagram(
        bytes.constData(), std::size_t(bytes.size()), 0x7f000001, m_board->localPort());
    // Handing a datagram over only queues it; the announcement waits for the next update.
    QVERIFY(announcements.isEmpty());
    qx31com_update();
    QCOMPARE(announcements, QList<Announcement>({{2, 3}}));
    int state = 0;
    QCOMPARE(takeFirst_SetMMONITOR(3, &state), 1);
    QCOMPARE(state, 1);

    // The same bytes from the neighbouring port are foreign, and the null datagram of length 0 has
    // no header. Neither may be announced, so the count stays at 1.
    qx31com_receiveDatagram(bytes.constData(), std::size_t(bytes.size()), 0x7f000001,
        quint16(m_board->localPort() + 1));
    qx31com_receiveDatagram(nullptr, 0, 0x7f000001, m_board->localPort());
    qx31com_update();
    QCOMPARE(announcements.size(), 1);
}

// Runs on a QCoreApplication, which is enough for sockets and needs no display.
QTEST_GUILESS_MAIN(TestQx31com)
#include "tst_qx31com.moc"
