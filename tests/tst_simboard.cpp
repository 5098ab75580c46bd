#include "boardvalues.h"
#include "protocol.h"
#include "simulatedboard.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace qx31proto;

Q_DECLARE_METATYPE(qx31proto::Command)

namespace {

QByteArray encoded(const Command &command)
{
    std::uint8_t buffer[MaxDatagramSize];
    const std::size_t size = encode(command, 0, buffer, sizeof buffer);
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

QList<BoardDatagram> send(SimulatedBoard &board, const Command &command)
{
    const QByteArray bytes = encoded(command);
    QList<BoardDatagram> out;
    for (const QByteArray &reply : board.handleDatagram(bytes.constData(), bytes.size())) {
        const auto decoded = decodeBoardMessage(reply.constData(), std::size_t(reply.size()));
        if (decoded)
            out.append(*decoded);
    }
    return out;
}

QList<MessageA> samples(const QList<QByteArray> &datagrams)
{
    QList<MessageA> out;
    for (const QByteArray &d : datagrams) {
        const auto decoded = decodeBoardMessage(d.constData(), std::size_t(d.size()));
        if (decoded && std::holds_alternative<MessageA>(decoded->message))
            out.append(std::get<MessageA>(decoded->message));
    }
    return out;
}

} // namespace

class TestSimBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firmwareRequestReportsAllRegisters();
    void commandChangesRegisterAndReports_data();
    void commandChangesRegisterAndReports();
    void ignoredDatagrams_data();
    void ignoredDatagrams();
    void gainsAndAccelLimitReachTheMotors();
    void monitoringStreamsAtRate();
    void sequenceNumbersFollowEachOther();
    void profileStepsAndDisabledSource();
};

void TestSimBoard::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestSimBoard::firmwareRequestReportsAllRegisters()
{
    SimulatedBoard board("QX44 test");
    send(board, SetMotorCtrl {2, 3});
    send(board, SetMotorMonitor {1, 1});
    const QList<BoardDatagram> replies = send(board, RequestFirmwareVersion {});
    QCOMPARE(replies.size(), 1 + 1 + 4 + 4);
    QCOMPARE(std::get<FirmwareVersion>(replies[0].message).text, std::string("QX44 test"));
    QCOMPARE(std::get<ComCtrlState>(replies[1].message).state, SimulatedBoard::InitialComCtrl);
    for (int m = 0; m < 4; ++m) {
        const auto &control = std::get<MotorCtrlState>(replies[2 + m].message);
        QCOMPARE(int(control.motor), m);
        QCOMPARE(control.state, m == 2 ? 3 : 1);
        const auto &monitor = std::get<MotorMonitorState>(replies[6 + m].message);
        QCOMPARE(int(monitor.motor), m);
        QCOMPARE(monitor.state, m == 1 ? 1 : 0);
    }
}

void TestSimBoard::commandChangesRegisterAndReports_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("state");

    QTest::newRow("COMCTRL 3") << Command(SetComCtrl {3}) << 0 << 0 << 3;
    QTest::newRow("COMCTRL 0") << Command(SetComCtrl {0}) << 0 << 0 << 0;
    QTest::newRow("MCTRL 0 2") << Command(SetMotorCtrl {0, 2}) << 1 << 0 << 2;
    QTest::newRow("MCTRL 3 3") << Command(SetMotorCtrl {3, 3}) << 1 << 3 << 3;
    QTest::newRow("MMONITOR 1 on") << Command(SetMotorMonitor {1, 1}) << 2 << 1 << 1;
    QTest::newRow("MMONITOR 3 off") << Command(SetMotorMonitor {3, 0}) << 2 << 3 << 0;
}

void TestSimBoard::commandChangesRegisterAndReports()
{
    QFETCH(Command, command);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(int, state);
    SimulatedBoard board("QX31");
    const QList<BoardDatagram> replies = send(board, command);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(kindOf(replies[0].message), kind);
    QCOMPARE(indexOf(replies[0].message), index);
    const int registerValue = kind == Board::ComCtrlStateMessage ? board.comCtrl()
        : kind == Board::MotorControlStateMessage                ? board.motorControl(index)
                                                                 : board.monitoring(index);
    QCOMPARE(registerValue, state);
    const int reported = std::visit(
        [](const auto &m) {
            if constexpr (
                std::is_same_v<std::decay_t<decltype(m)>,
                    MessageA> || std::is_same_v<std::decay_t<decltype(m)>, FirmwareVersion>)
                return -1;
            else
                return int(m.state);
        },
        replies[0].message);
    QCOMPARE(reported, state);
}

void TestSimBoard::ignoredDatagrams_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("MCTRL motor 4") << encoded(SetMotorCtrl {4, 1});
    QTest::newRow("MMONITOR motor 0xffffffff") << encoded(SetMotorMonitor {0xffffffffu, 1});
    QTest::newRow("PID motor 4") << encoded(SetPid {4, 1, 1, 0});
    QTest::newRow("cut") << encoded(SetMotorCtrl {1, 1}).chopped(1);
    QTest::newRow("board message") << QByteArray::fromHex("51580180 00000000 01000000");
    QTest::newRow("garbage") << QByteArray("hello board");
    QTest::newRow("empty") << QByteArray();
}

void TestSimBoard::ignoredDatagrams()
{
    QFETCH(QByteArray, bytes);
    SimulatedBoard board("QX31");
    QString description;
    QVERIFY(board.handleDatagram(bytes.constData(), bytes.size(), &description).isEmpty());
    QVERIFY(!description.isEmpty());
    for (int m = 0; m < 4; ++m) {
        QCOMPARE(board.motorControl(m), 1);
        QCOMPARE(board.monitoring(m), 0);
        QCOMPARE(board.motor(m).kp(), MotorModel::BuiltInKp);
    }
    QCOMPARE(board.datagramsSent(), 0u);
}

void TestSimBoard::gainsAndAccelLimitReachTheMotors()
{
    SimulatedBoard board("QX31");
    QVERIFY(send(board, SetPid {2, 1.5f, 0.25f, 0}).isEmpty());
    QCOMPARE(board.motor(2).kp(), 1.5);
    QCOMPARE(board.motor(2).ki(), 0.25);
    QCOMPARE(board.motor(1).kp(), MotorModel::BuiltInKp);
    send(board, SetPid {2, -0.01f, -0.001f, 0});
    QCOMPARE(board.motor(2).kp(), MotorModel::BuiltInKp);
    QCOMPARE(board.motor(2).ki(), MotorModel::BuiltInKi);

    QVERIFY(board.accelLimitsEnabled());
    QVERIFY(send(board, SetAccelLimits {false}).isEmpty());
    QVERIFY(!board.accelLimitsEnabled());

    send(board, SetMotorCtrl {0, 2});
    QCOMPARE(board.motor(0).mode(), Board::ExternalController);
    send(board, SetMotorCtrl {0, 9});
    QCOMPARE(board.motorControl(0), 9);
    QVERIFY(!board.motor(0).mode());
}

void TestSimBoard::monitoringStreamsAtRate()
{
    SimulatedBoard board("QX31");
    QVERIFY(board.advanceTo(1000, 100).isEmpty());

    send(board, SetMotorMonitor {1, 1});
    send(board, SetMotorMonitor {3, 1});
    const QList<MessageA> stream = samples(board.advanceTo(2000, 100));
    QCOMPARE(stream.size(), 2 * 100);
    QList<quint32> times[Board::motorCount];
    for (const MessageA &m : stream)
        times[m.motor].append(m.sample.time);
    QVERIFY(times[0].isEmpty());
    QCOMPARE(times[1].size(), 100);
    QCOMPARE(times[3].size(), 100);
    for (int i = 1; i < times[1].size(); ++i)
        QCOMPARE(times[1][i] - times[1][i - 1], 10u);
    QVERIFY(times[1].last() <= 2000 && times[1].last() > 1990);

    send(board, SetMotorMonitor {1, 0});
    const QList<MessageA> after = samples(board.advanceTo(3000, 250));
    QCOMPARE(after.size(), 250);
    for (const MessageA &m : after)
        QCOMPARE(int(m.motor), 3);
}

void TestSimBoard::sequenceNumbersFollowEachOther()
{
    SimulatedBoard board("QX31");
    send(board, SetMotorMonitor {0, 1});
    QList<QByteArray> all = board.handleDatagram(
        encoded(RequestFirmwareVersion {}).constData(), encoded(RequestFirmwareVersion {}).size());
    all += board.advanceTo(100, 1000);
    quint32 expected = 1; // the monitoring reply took 0
    for (const QByteArray &d : all) {
        const auto decoded = decodeBoardMessage(d.constData(), std::size_t(d.size()));
        QVERIFY(decoded);
        QCOMPARE(decoded->sequence, expected++);
    }
    QCOMPARE(board.datagramsSent(), expected);
}

void TestSimBoard::profileStepsAndDisabledSource()
{
    // A step every few seconds, each motor a little later than the one before.
    QCOMPARE(SimulatedBoard::profileLevel(0, 0), 0.0);
    QVERIFY(SimulatedBoard::profileLevel(0, SimulatedBoard::ProfileStepMs) != 0.0);
    QCOMPARE(SimulatedBoard::profileLevel(1, SimulatedBoard::ProfileStepMs + 100), 0.0);
    QVERIFY(SimulatedBoard::profileLevel(1, SimulatedBoard::ProfileStepMs + 600) != 0.0);

    SimulatedBoard board("QX31");
    send(board, SetMotorMonitor {0, 1});
    QList<MessageA> stream = samples(board.advanceTo(SimulatedBoard::ProfileStepMs * 2 - 1, 100));
    QCOMPARE(stream.first().sample.speedSetPoint, 0.0f);
    const Board::MotorSample last = stream.last().sample;
    QCOMPARE(double(last.speedSetPoint),
        SimulatedBoard::profileLevel(0, last.time) * SimulatedBoard::ProfileSetPointRpm);
    QVERIFY(std::abs(last.actualSpeed - last.speedSetPoint) < 10);
    QVERIFY(last.position > 0);

    // Without a set-point source the set-point falls to zero.
    send(board, SetComCtrl {0});
    stream = samples(board.advanceTo(SimulatedBoard::ProfileStepMs * 3 - 1, 100));
    QCOMPARE(stream.last().sample.speedSetPoint, 0.0f);
    QVERIFY(std::abs(stream.last().sample.actualSpeed) < 5);
}

QTEST_APPLESS_MAIN(TestSimBoard)
#include "tst_simboard.moc"
