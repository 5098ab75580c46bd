/*
 * Drives a SimulatedBoard through its datagram interface and checks its replies, registers, motors
 * and sample stream. A command is encoded, handed to handleDatagram() and the replies decoded, all
 * in send(); advanceTo() then moves the simulated time to an absolute millisecond and returns the
 * datagrams due on the way, which samples() decodes. No test waits for real time, as the clock
 * moves only by these calls, so their times have to rise within a test. The tests build their own
 * boards, so registers, sequence numbers and time start afresh in each.
 */
#include "boardvalues.h"
#include "protocol.h"
#include "simulatedboard.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace qx31proto;

// QTest keeps table values by their meta-type, so this lets Command be a column type. The macro
// has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(qx31proto::Command)
Q_DECLARE_METATYPE(SetPointProfile)

namespace {

// The returned array copies the bytes, so it outlives the stack buffer. Only the size that
// encode() reports is taken, not the whole buffer.
QByteArray encoded(const Command &command)
{
    std::uint8_t buffer[MaxDatagramSize];
    const std::size_t size = encode(command, 0, buffer, sizeof buffer);
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

// Runs one command through the wire format in both directions. A reply that does not decode is
// dropped, so it shows up only as a missing entry: tests that expect replies check the count
// before they index the list.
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

// Keeps the order of the datagrams but only those that hold a MessageA, so the size of the result
// counts samples even when other messages are mixed in. Sequence numbers are lost here; a test
// that needs them decodes for itself.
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
    void profileLevelsAndTiming_data();
    void profileLevelsAndTiming();
    void profileDrivesEveryControlMode();
    void comCtrlOffAndOnStepsTheSetPoint();
    void plantsDifferPerMotor();
};

// Runs before the first test and points the writable QStandardPaths locations at test directories,
// so that the user's own settings and data stay out of the run.
void TestSimBoard::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestSimBoard::firmwareRequestReportsAllRegisters()
{
    SimulatedBoard board("QX44 test");
    // One control and one monitor register are moved off their start values, on different motors,
    // so that a report of mere defaults or of the wrong motor fails below.
    send(board, SetMotorCtrl {2, 3});
    send(board, SetMotorMonitor {1, 1});
    const QList<BoardDatagram> replies = send(board, RequestFirmwareVersion {});
    // One firmware text, one ComCtrl state, then four control states and four monitor states, ten
    // in all. The order is fixed too: control states start at index 2 and monitor states at index
    // 6. The size check returns on failure, which guards the indexing after it.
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

// The kind column holds the numbers that kindOf() gives: 0 for the ComCtrl state, 1 for a motor's
// control state, 2 for its monitoring state. The index is the motor, or 0 for ComCtrl, which
// belongs to no motor.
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
    // Monitoring starts at 0, so this command changes nothing and must still be answered.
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
    // The register behind the reply is read straight from the board, so the stored value and the
    // reported one are checked separately.
    const int registerValue = kind == Board::ComCtrlStateMessage ? board.comCtrl()
        : kind == Board::MotorControlStateMessage                ? board.motorControl(index)
                                                                 : board.monitoring(index);
    QCOMPARE(registerValue, state);
    // The visitor has to compile for every alternative of the message, so if constexpr keeps
    // m.state out of the branch for MessageA and FirmwareVersion. Those give -1, which no row
    // expects.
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

    // Motors run from 0 to 3, so 4 is the first number past the end.
    QTest::newRow("MCTRL motor 4") << encoded(SetMotorCtrl {4, 1});
    // As a signed 32-bit number this is -1, which would pass a test of the upper bound alone.
    QTest::newRow("MMONITOR motor 0xffffffff") << encoded(SetMotorMonitor {0xffffffffu, 1});
    QTest::newRow("PID motor 4") << encoded(SetPid {4, 1, 1, 0});
    QTest::newRow("cut") << encoded(SetMotorCtrl {1, 1}).chopped(1);
    // fromHex() skips the spaces, which only group the digits.
    QTest::newRow("board message") << QByteArray::fromHex("51580180 00000000 01000000");
    QTest::newRow("garbage") << QByteArray("hello board");
    QTest::newRow("empty") << QByteArray();
}

// An ignored datagram has three marks: no reply, a description that is not empty, and a board
// still in its start state, with control 1, monitoring 0 and built-in gains on all four motors.
// The sent count stays 0 as well, so no sequence number is used up.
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
    // Gains get no reply. 1.5 and 0.25 have exact binary forms, so the floats sent equal the
    // doubles compared below; motor 1 shows that only the addressed motor changed.
    QVERIFY(send(board, SetPid {2, 1.5f, 0.25f, 0}).isEmpty());
    QCOMPARE(board.motor(2).kp(), 1.5);
    QCOMPARE(board.motor(2).ki(), 0.25);
    QCOMPARE(board.motor(1).kp(), MotorModel::BuiltInKp);
    // These two negative values ask for the built-in gains, and replace the 1.5 and 0.25 set
    // before.
    send(board, SetPid {2, -0.01f, -0.001f, 0});
    QCOMPARE(board.motor(2).kp(), MotorModel::BuiltInKp);
    QCOMPARE(board.motor(2).ki(), MotorModel::BuiltInKi);

    QVERIFY(board.accelLimitsEnabled());
    QVERIFY(send(board, SetAccelLimits {false}).isEmpty());
    QVERIFY(!board.accelLimitsEnabled());

    send(board, SetMotorCtrl {0, 2});
    QCOMPARE(board.motor(0).mode(), Board::ExternalController);
    // The register stores an unknown mode as sent, while the motor itself ends up with no mode.
    // The two may therefore differ, and code that wants to know what the motor does has to ask the
    // motor.
    send(board, SetMotorCtrl {0, 9});
    QCOMPARE(board.motorControl(0), 9);
    QVERIFY(!board.motor(0).mode());
}

void TestSimBoard::monitoringStreamsAtRate()
{
    SimulatedBoard board("QX31");
    // Time moves on even with no motor monitored, but nothing is sent for it.
    QVERIFY(board.advanceTo(1000, 100).isEmpty());

    send(board, SetMotorMonitor {1, 1});
    send(board, SetMotorMonitor {3, 1});
    // The second argument is a rate in samples per second for each monitored motor: from 1000 to
    // 2000 ms at 100 per second gives 100 samples for motor 1 and 100 for motor 3.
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
    // With 10 ms between samples, the last must lie in the final 10 ms of the span, so none is
    // held back for the next call.
    QVERIFY(times[1].last() <= 2000 && times[1].last() > 1990);

    send(board, SetMotorMonitor {1, 0});
    // The rate may change from call to call: one second at 250 gives 250 samples, now from motor 3
    // alone.
    const QList<MessageA> after = samples(board.advanceTo(3000, 250));
    QCOMPARE(after.size(), 250);
    for (const MessageA &m : after)
        QCOMPARE(int(m.motor), 3);
}

void TestSimBoard::sequenceNumbersFollowEachOther()
{
    SimulatedBoard board("QX31");
    send(board, SetMotorMonitor {0, 1});
    // The command is encoded twice, once for the pointer and once for the size; both temporaries
    // live until the call returns. Its ten replies take the numbers 1 to 10, and the samples added
    // next carry on from 11.
    QList<QByteArray> all = board.handleDatagram(
        encoded(RequestFirmwareVersion {}).constData(), encoded(RequestFirmwareVersion {}).size());
    all += board.advanceTo(100, 1000);
    quint32 expected = 1; // the monitoring reply took 0
    for (const QByteArray &d : all) {
        const auto decoded = decodeBoardMessage(d.constData(), std::size_t(d.size()));
        QVERIFY(decoded);
        QCOMPARE(decoded->sequence, expected++);
    }
    // Numbers start at 0, so the next free number equals the count of datagrams sent.
    QCOMPARE(board.datagramsSent(), expected);
}

void TestSimBoard::profileStepsAndDisabledSource()
{
    // A step every few seconds, each motor a little later than the one before.
    QCOMPARE(SimulatedBoard::profileLevel(0, 0), 0.0);
    QVERIFY(SimulatedBoard::profileLevel(0, SimulatedBoard::ProfileStepMs) != 0.0);
    // Motor 1 runs 500 ms behind motor 0. At 100 ms past the step of motor 0 it is still 400 ms
    // short of its own; at 600 ms past, it is 100 ms beyond it.
    QCOMPARE(SimulatedBoard::profileLevel(1, SimulatedBoard::ProfileStepMs + 100), 0.0);
    QVERIFY(SimulatedBoard::profileLevel(1, SimulatedBoard::ProfileStepMs + 600) != 0.0);

    SimulatedBoard board("QX31");
    send(board, SetMotorMonitor {0, 1});
    // Stops on the last millisecond of the second level, when the motor has had almost the whole
    // level to settle.
    QList<MessageA> stream = samples(board.advanceTo(SimulatedBoard::ProfileStepMs * 2 - 1, 100));
    QCOMPARE(stream.first().sample.speedSetPoint, 0.0f);
    const Board::MotorSample last = stream.last().sample;
    // profileLevel() gives a factor, not a speed, so it is scaled by ProfileSetPointRpm. The
    // sample's own time is used, as the last sample may come before the end of the span.
    QCOMPARE(double(last.speedSetPoint),
        SimulatedBoard::profileLevel(0, last.time) * SimulatedBoard::ProfileSetPointRpm);
    QVERIFY(std::abs(last.actualSpeed - last.speedSetPoint) < 10);
    QVERIFY(last.position > 0);

    // Without a set-point source the set-point falls to zero.
    send(board, SetComCtrl {0});
    // Covers the third level to its last millisecond, leaving the motor a full level to come to
    // rest.
    stream = samples(board.advanceTo(SimulatedBoard::ProfileStepMs * 3 - 1, 100));
    QCOMPARE(stream.last().sample.speedSetPoint, 0.0f);
    QVERIFY(std::abs(stream.last().sample.actualSpeed) < 5);
}

void TestSimBoard::profileLevelsAndTiming_data()
{
    // A row value must have exactly the type of its column, hence the u on times and the decimal
    // point on speeds.
    QTest::addColumn<SetPointProfile>("profile");
    QTest::addColumn<int>("motor");
    QTest::addColumn<quint32>("timeMs");
    QTest::addColumn<double>("rpm");

    const SetPointProfile byDefault = SimulatedBoard::defaultProfile();
    QTest::newRow("default, first level") << byDefault << 0 << 2999u << 0.0;
    QTest::newRow("default, second level") << byDefault << 0 << 3000u << 300.0;
    QTest::newRow("default, fourth level") << byDefault << 0 << 9000u << 150.0;
    QTest::newRow("default, last level") << byDefault << 0 << 17999u << -600.0;
    // Six levels of 3000 ms make a cycle of 18000 ms, so this is the first level again. At 250 ms
    // a level, the cycle below is 1500 ms.
    QTest::newRow("default, cycle again") << byDefault << 0 << 18000u << 0.0;
    QTest::newRow("default, motor 2 late") << byDefault << 2 << 3999u << 0.0;
    // Each motor starts 500 ms after the one before, so motor 2 is at its own time 4000 - 1000 =
    // 3000 ms, the start of the second level.
    QTest::newRow("default, motor 2 steps") << byDefault << 2 << 4000u << 300.0;

    const SetPointProfile fast = SimulatedBoard::defaultProfile(250);
    QTest::newRow("default levels, 250 ms") << fast << 0 << 250u << 300.0;
    QTest::newRow("default levels, 250 ms, cycle") << fast << 0 << 1500u << 0.0;

    const SetPointProfile steps = SetPointProfile::steps({-200, 0, 200}, 100);
    QTest::newRow("steps, at start") << steps << 0 << 1u << -200.0;
    QTest::newRow("steps, second") << steps << 0 << 199u << 0.0;
    QTest::newRow("steps, third") << steps << 0 << 200u << 200.0;
    QTest::newRow("steps, cycle") << steps << 0 << 300u << -200.0;
    // Before its start a motor rests at 0 rpm, not at the first level; the first level of -200
    // makes the two tell apart.
    QTest::newRow("steps, motor 1 rests") << steps << 1 << 499u << 0.0;
    QTest::newRow("steps, motor 1 starts") << steps << 1 << 500u << -200.0;
    QTest::newRow("steps, motor 1 third") << steps << 1 << 799u << 200.0;
    // Motor 3 starts at 1500 ms, so 1800 is 300 ms into its run: one whole cycle of three 100 ms
    // levels.
    QTest::newRow("steps, motor 3 cycle") << steps << 3 << 1800u << -200.0;

    const SetPointProfile constant = SetPointProfile::steps({450}, 3000);
    QTest::newRow("one level, motor 0") << constant << 0 << 123456u << 450.0;
    QTest::newRow("one level, motor 1 rests") << constant << 1 << 499u << 0.0;

    // An odd period: the longer half up.
    const SetPointProfile square = SetPointProfile::square(300, 1001);
    // 1001 ms splits into 501 up, from 0 to 500, and 500 down, from 501 to 1000.
    QTest::newRow("square, up") << square << 0 << 1u << 300.0;
    QTest::newRow("square, last up") << square << 0 << 500u << 300.0;
    QTest::newRow("square, down") << square << 0 << 501u << -300.0;
    QTest::newRow("square, last down") << square << 0 << 1000u << -300.0;
    QTest::newRow("square, up again") << square << 0 << 1001u << 300.0;
    QTest::newRow("square, motor 3 rests") << square << 3 << 1499u << 0.0;
    QTest::newRow("square, motor 3 up") << square << 3 << 1500u << 300.0;
    QTest::newRow("square, motor 3 down") << square << 3 << 2001u << -300.0;
}

void TestSimBoard::profileLevelsAndTiming()
{
    QFETCH(SetPointProfile, profile);
    QFETCH(int, motor);
    QFETCH(quint32, timeMs);
    QFETCH(double, rpm);
    // The profile is checked on its own first, so a wrong level shows here before the board comes
    // into it.
    QCOMPARE(profile.setPoint(motor, timeMs), rpm);

    // The board sends it at that time, to a motor whose controller follows it.
    SimulatedBoard board("QX31");
    board.setProfile(profile);
    send(board, SetMotorMonitor {quint32(motor), Board::MonitorOn});
    // At 1000 samples per second there is one for each millisecond, so the last falls exactly on
    // timeMs whatever the row asks for.
    const QList<MessageA> stream = samples(board.advanceTo(timeMs, 1000));
    QCOMPARE(stream.last().sample.time, timeMs);
    QCOMPARE(double(stream.last().sample.speedSetPoint), rpm);
}

void TestSimBoard::profileDrivesEveryControlMode()
{
    // The external control value follows the set-point so that mode 3 asks for
    // the same speed as mode 1; mode 2 runs open loop on it.
    SimulatedBoard board("QX31");
    board.setProfile(SetPointProfile::steps({-300}, 1000));
    send(board, SetMotorCtrl {1, Board::ExternalController});
    send(board, SetMotorCtrl {2, Board::SetPointProportional});
    board.advanceTo(5000, 0);
    QCOMPARE(board.motor(0).speedSetPoint(), -300.0);
    // -300 rpm at 6 rpm per unit of control value.
    QCOMPARE(board.motor(1).controlValue(), -50);
    // Open loop nothing corrects for losses, so only a rough bound holds here, while the two
    // motors under a controller below must come within 1 rpm.
    QVERIFY(board.motor(1).actualSpeed() < -200);
    QCOMPARE(board.motor(2).speedSetPoint(), -300.0);
    for (int m : {0, 2})
        QVERIFY(std::abs(board.motor(m).actualSpeed() + 300) < 1);
}

void TestSimBoard::comCtrlOffAndOnStepsTheSetPoint()
{
    // With one level the set-point source gives a step on demand: off to 0 rpm,
    // on again to the level, at once.
    SimulatedBoard board("QX31");
    board.setProfile(SetPointProfile::steps({450}, 3000));
    // The acceleration limit would turn the step into a ramp, so it has to be off before the
    // source is switched.
    send(board, SetAccelLimits {false});
    send(board, SetMotorMonitor {0, Board::MonitorOn});
    board.advanceTo(1000, 0);
    QVERIFY(std::abs(board.motor(0).actualSpeed() - 450) < 1);

    send(board, SetComCtrl {Board::ComCtrlDisabled});
    QList<MessageA> stream = samples(board.advanceTo(2000, 1000));
    // The first sample comes 1 ms after the switch and already shows the new set-point.
    QCOMPARE(stream.first().sample.speedSetPoint, 0.0f);
    QVERIFY(std::abs(stream.last().sample.actualSpeed) < 1);

    send(board, SetComCtrl {Board::ComCtrlTelnet});
    stream = samples(board.advanceTo(3000, 1000));
    QCOMPARE(stream.first().sample.speedSetPoint, 450.0f);
    QVERIFY(stream[1].sample.actualSpeed > 10); // a step, not a ramp
    QVERIFY(std::abs(stream.last().sample.actualSpeed - 450) < 1);
}

void TestSimBoard::plantsDifferPerMotor()
{
    SimulatedBoard board("QX31");
    board.setProfile(SetPointProfile::steps({600}, 3000));
    // A Plant left at its defaults is the nominal motor, so only the field that should differ is
    // set.
    MotorModel::Plant heavy;
    heavy.inertiaFactor = 4;
    board.setPlant(1, heavy);
    MotorModel::Plant noisy;
    noisy.noiseRpm = 20;
    board.setPlant(2, noisy);
    board.setPlant(3, noisy);
    send(board, SetAccelLimits {false});
    QCOMPARE(board.motor(1).plant().inertiaFactor, 4.0);
    QCOMPARE(board.motor(0).plant().inertiaFactor, 1.0);

    // The heavier motor takes longer to reach 90 % of its set-point after its start.
    quint32 reached[2] = {};
    // Going on by single milliseconds gives each crossing to the millisecond. 540 is 90 % of 600
    // rpm, and 0 in reached means not yet.
    for (quint32 t = 1; t <= 2000; ++t) {
        board.advanceTo(t, 0);
        for (int m : {0, 1}) {
            if (reached[m] == 0 && board.motor(m).actualSpeed() >= 540)
                reached[m] = t - quint32(m) * SetPointProfile::MotorDelayMs;
        }
    }
    QVERIFY2(reached[0] > 0 && reached[1] > reached[0] * 3 / 2,
        qPrintable(QStringLiteral("%1 %2").arg(reached[0]).arg(reached[1])));
    // Each motor its own noise.
    board.advanceTo(5000, 0);
    // Both have the same plant and the same level, and both have long since started, so equal
    // readings would mean a shared noise sequence.
    QVERIFY(board.motor(2).actualSpeed() != board.motor(3).actualSpeed());
    QVERIFY(std::abs(board.motor(0).actualSpeed() - 600) < 1);
}

// Runs without an application object, so the code tested here cannot count on an event loop.
QTEST_APPLESS_MAIN(TestSimBoard)
#include "tst_simboard.moc"
