#include "boardvalues.h"
#include "freeport.h"
#include "libraryclient.h"
#include "motorsample.h"
#include "qx31com.h"
#include "setpointprofile.h"
#include "simulatorstop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <cmath>
#include <functional>
#include <utility>

namespace {

using LibraryClient::Announcement;
// A reference to the list LibraryClient owns, so whatever arrives while the library is serviced
// shows up here. An entry is a message kind and an index: {1, 2} is the control state of motor 2.
QList<Announcement> &announcements = LibraryClient::announcements();

// Waits for events, never for a time: generous, so that a loaded machine only
// takes longer.
constexpr int EventTimeoutMs = 30000;

} // namespace

// The board library against the real simulator process on loopback.
class TestSimProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each test function and after each data row, also when that one
    // failed.
    void cleanup();

    void firmwareRequestAnswered_data();
    void firmwareRequestAnswered();
    void commandsReportedBack();
    void monitoringStartsAndStopsMessageA();
    void floodSendsWhateverTheMonitoring();
    void profileAndPlantOptionsReachTheBoard();
    void badOptionsRefused_data();
    void badOptionsRefused();

private:
    bool startSimulator(const QStringList &arguments);
    // Services the library like the tool's timer until done() holds.
    bool serviceUntil(const std::function<bool()> &done, int timeoutMs = EventTimeoutMs);
    void connectLibrary();
    // Empties the library's store for the motor, so a second call gives only samples that arrived
    // since the first.
    QList<Board::MotorSample> takeSamples(int motor);

    // Null while no simulator was started, as in the refusal test, which runs a process of its
    // own.
    QProcess *m_sim = nullptr;
    // Set by startSimulator() before the process starts and read by connectLibrary(), so the order
    // of the two calls matters.
    quint16 m_simPort = 0;
};

void TestSimProcess::initTestCase()
{
    // Test mode moves the standard paths to separate folders, which keeps the tests off the user's
    // own files.
    QStandardPaths::setTestModeEnabled(true);
    // A failure in initTestCase() makes Qt Test skip all test functions, so a missing executable
    // is reported once and not by each test.
    QVERIFY(QFile::exists(QStringLiteral(QX31SIM_PATH)));
}

void TestSimProcess::cleanup()
{
    // Closed first, so that the library holds no connection to a process that is about to go away.
    qx31com_close();
    if (m_sim) {
        SimulatorStop::request(*m_sim);
        QVERIFY(m_sim->waitForFinished(EventTimeoutMs));
        // A crash gives CrashExit, so NormalExit with code 0 shows that the simulator ended by
        // itself after the request.
        QCOMPARE(m_sim->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_sim->exitCode(), 0);
        QVERIFY(m_sim->readAllStandardError().contains("datagrams sent"));
        delete m_sim;
        // Back to null, so that a later test without a simulator skips this block.
        m_sim = nullptr;
    }
}

bool TestSimProcess::startSimulator(const QStringList &arguments)
{
    m_simPort = freePort();
    m_sim = new QProcess(this);
    m_sim->start(QStringLiteral(QX31SIM_PATH),
        QStringList {QStringLiteral("--port"), QString::number(m_simPort)} + arguments);
    if (!m_sim->waitForStarted(EventTimeoutMs))
        return false;
    // Waits until the simulator says that it listens: a UDP datagram sent to a port nobody has
    // bound yet is simply lost, and the test would then wait for an answer in vain.
    QElapsedTimer timer;
    timer.start();
    // canReadLine() needs a complete line, so a partial one keeps the loop going. One second
    // without new output, or the end of the process, ends the wait early; the longer limit covers
    // output that trickles in without a line end.
    while (!m_sim->canReadLine()) {
        if (timer.hasExpired(EventTimeoutMs) || !m_sim->waitForReadyRead(1000))
            return false;
    }
    // Takes only the first line; later output stays in the process for a test to read.
    const QByteArray line = m_sim->readLine();
    return line.contains("listening on 127.0.0.1:" + QByteArray::number(m_simPort));
}

bool TestSimProcess::serviceUntil(const std::function<bool()> &done, int timeoutMs)
{
    return LibraryClient::serviceUntil(done, timeoutMs);
}

void TestSimProcess::connectLibrary()
{
    // QVERIFY returns only from the function it stands in, so after a failure here the test is
    // marked as failed but its own body goes on.
    QVERIFY(LibraryClient::connectTo(m_simPort));
}

QList<Board::MotorSample> TestSimProcess::takeSamples(int motor)
{
    QList<Board::MotorSample> out;
    Board::MotorSample s;
    // Each call overwrites s, and append() stores a copy, so one variable serves for all samples.
    // The loop ends when the library has none left for this motor.
    while (takeFirst_MessageAScaled(
        motor, &s.time, &s.speedSetPoint, &s.actualSpeed, &s.current, &s.controlValue, &s.position))
        out.append(s);
    return out;
}

void TestSimProcess::firmwareRequestAnswered_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expectedStart");
    // False where the simulator supplies the text and only its beginning is known; true where the
    // row itself gives the text, which must then come back unchanged.
    QTest::addColumn<bool>("exact");

    QTest::newRow("default board") << QStringList() << QByteArray("QX31") << false;
    QTest::newRow("QX31") << QStringList {"--board", "qx31"} << QByteArray("QX31") << false;
    QTest::newRow("QX44") << QStringList {"--board", "qx44"} << QByteArray("QX44") << false;
    QTest::newRow("given text") << QStringList {"--firmware", "QX44 rev B 0.9"}
                                << QByteArray("QX44 rev B 0.9") << true;
    // Any text starts with an empty one, so only the exact comparison can prove that an empty
    // version is reported as empty.
    QTest::newRow("empty text") << QStringList {"--firmware", ""} << QByteArray() << true;
}

void TestSimProcess::firmwareRequestAnswered()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expectedStart);
    QFETCH(bool, exact);
    QVERIFY(startSimulator(arguments));
    connectLibrary();
    send_RFV();
    // One firmware version and nine registers: one COMCTRL, then MCTRL and MMONITOR for each of
    // four motors.
    QVERIFY(serviceUntil([] { return announcements.size() >= 9 + 1; }));

    // The firmware version, then every register, as a board reports after a connection.
    const QList<Announcement> expected
        = {{6, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    // Compares the whole list, so a wrong order, a duplicate or an extra message fails too.
    QCOMPARE(announcements, expected);
    // One byte more than the longest text, for the terminating zero.
    char text[Board::maxFirmwareTextLength + 1] = {};
    QCOMPARE(takeFirst_FV(text, int(sizeof text)), 1);
    if (exact)
        QCOMPARE(QByteArray(text), expectedStart);
    else
        QVERIFY2(QByteArray(text).startsWith(expectedStart), text);
    // -1 is not an expected state, so the comparison fails if the call leaves the variable
    // unwritten.
    int state = -1;
    QCOMPARE(takeFirst_SetCOMCTRL(&state), 1);
    QCOMPARE(state, 1);
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        QCOMPARE(takeFirst_SetMCTRL(motor, &state), 1);
        QCOMPARE(state, 1);
        // Monitoring is off at the start, which is why the tests that want samples without --flood
        // switch it on first.
        QCOMPARE(takeFirst_SetMMONITOR(motor, &state), 1);
        QCOMPARE(state, 0);
    }
    qx31com_Counters counters;
    qx31com_getCounters(&counters);
    // Counts are not negative, so the sum is 0 only when each of the four is 0.
    QCOMPARE(counters.lost + counters.rejected + counters.dropped + counters.foreign, 0ull);
}

void TestSimProcess::commandsReportedBack()
{
    QVERIFY(startSimulator({QStringLiteral("-v")}));
    connectLibrary();

    // A command, the announcement it must cause, and the value that must then be read back.
    struct Step
    {
        std::function<void()> send;
        Announcement announcement;
        int state;
    };
    const QList<Step> steps = {
        {[] { send_SetCOMCTRL(3); }, {0, 0}, 3},
        {[] { send_SetCOMCTRL(0); }, {0, 0}, 0},
        {[] { send_SetMCTRL(2, 3); }, {1, 2}, 3},
        {[] { send_SetMCTRL(0, 2); }, {1, 0}, 2},
        {[] { send_SetMMONITOR(3, 1); }, {2, 3}, 1},
        {[] { send_SetMMONITOR(3, 0); }, {2, 3}, 0},
    };
    for (const Step &step : steps) {
        // Without this the report of the step before would end the wait at once.
        announcements.clear();
        step.send();
        // Samples do not count as a report: after monitoring of motor 3 is switched on, its
        // message A can arrive at any time, also while the next step waits for the answer to
        // switching it off.
        QVERIFY(serviceUntil([] {
            for (const Announcement &a : std::as_const(announcements))
                if (a.first != Board::MessageA)
                    return true;
            return false;
        }));
        QVERIFY(announcements.contains(step.announcement));
        int state = -1;
        const int kind = step.announcement.first;
        const int index = step.announcement.second;
        // The kind selects the matching fetch call. For {1, 2} that is takeFirst_SetMCTRL(2,
        // &state), which must give the 3 that was sent.
        const int taken = kind == Board::ComCtrlStateMessage ? takeFirst_SetCOMCTRL(&state)
            : kind == Board::MotorControlStateMessage        ? takeFirst_SetMCTRL(index, &state)
                                                             : takeFirst_SetMMONITOR(index, &state);
        QCOMPARE(taken, 1);
        QCOMPARE(state, step.state);
    }

    // The registers without a report reach the simulator too.
    send_SetPID(1, 1.5f, 0.25f, 0.0f);
    // Sent last, so its log line is the one to wait for; the PID line is expected before it.
    send_SetAccelLimitsEnabled(false);
    QByteArray log;
    // No event loop runs here, so the process output is read only while waitForReadyRead() waits.
    // The text is collected over the rounds because a line can arrive in pieces.
    QVERIFY(serviceUntil([&] {
        m_sim->waitForReadyRead(5);
        log += m_sim->readAllStandardOutput();
        return log.contains("accel limits off");
    }));
    QVERIFY2(log.contains("PID motor 1 kp 1.5 ki 0.25 kd 0"), log.constData());
    // This command was sent in the loop above. Its line is still in the log because
    // startSimulator() read only the first line of output.
    QVERIFY2(log.contains("MCTRL motor 2 state 3"), log.constData());
}

void TestSimProcess::monitoringStartsAndStopsMessageA()
{
    QVERIFY(startSimulator({QStringLiteral("--rate"), QStringLiteral("200")}));
    connectLibrary();
    send_SetMMONITOR(1, 1);
    // A hundred samples at 200 Hz take about half a second of board time.
    QVERIFY(serviceUntil([] { return announcements.count({Board::MessageA, 1}) >= 100; }));

    const QList<Board::MotorSample> samples = takeSamples(1);
    QVERIFY(samples.size() >= 100);
    for (int motor : {0, 2, 3})
        QVERIFY(takeSamples(motor).isEmpty());
    // 200 Hz of board time, never faster. A simulator stalled for longer than
    // 250 ms skips ahead, then replays the last 250 ms in full, so at any speed
    // at most one step in fifty is longer than 5 ms.
    int regular = 0;
    for (int i = 1; i < samples.size(); ++i) {
        // At 200 Hz samples are 1000 / 200 = 5 ms apart. Checking the order first also means that
        // the unsigned subtraction below cannot wrap.
        QVERIFY(samples[i].time >= samples[i - 1].time + 5);
        regular += samples[i].time - samples[i - 1].time == 5u ? 1 : 0;
    }
    // Looser than the one in fifty above: with 100 samples there are 99 steps, and 99 * 9 / 10 =
    // 89 of them must be regular.
    QVERIFY(regular >= (samples.size() - 1) * 9 / 10);
    for (const Board::MotorSample &s : samples) {
        QVERIFY(std::isfinite(s.speedSetPoint) && std::isfinite(s.actualSpeed)
            && std::isfinite(s.current));
        QVERIFY(std::abs(s.actualSpeed) < 2000);
        QVERIFY(std::abs(s.controlValue) <= 1000);
    }

    // Reported: on, then off, then off once more. By the last report whatever
    // the simulator sent before has arrived; then nothing more comes.
    send_SetMMONITOR(1, 0);
    // The list was not cleared, so the report of switching on is still counted as the first.
    QVERIFY(serviceUntil([] { return announcements.count({2, 1}) >= 2; }));
    send_SetMMONITOR(1, 0);
    QVERIFY(serviceUntil([] { return announcements.count({2, 1}) >= 3; }));
    // Discards the samples that came before the last report, so that the final check sees only the
    // quiet time.
    takeSamples(1);
    const qsizetype count = announcements.size();
    QElapsedTimer quiet;
    quiet.start();
    // Had monitoring gone on, 300 ms would bring about 60 samples at 200 Hz. The library must be
    // updated meanwhile, or arriving messages would go unnoticed.
    while (!quiet.hasExpired(300)) {
        qx31com_update();
        QThread::msleep(10);
    }
    QCOMPARE(announcements.size(), count);
    QVERIFY(takeSamples(1).isEmpty());
}

void TestSimProcess::floodSendsWhateverTheMonitoring()
{
    QVERIFY(startSimulator({QStringLiteral("--flood"), QStringLiteral("4000")}));
    connectLibrary();
    send_RFV(); // makes the library the simulator's peer
    QVERIFY(serviceUntil([] { return announcements.count({Board::MessageA, 3}) >= 200; }));
    // No monitoring command was sent, yet each motor must have delivered samples.
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QVERIFY(!takeSamples(motor).isEmpty());
    qx31com_Counters counters;
    qx31com_getCounters(&counters);
    // Lost and dropped datagrams are tolerated, as a flood can outrun the receiver; a malformed or
    // foreign one is not explained by speed.
    QCOMPARE(counters.rejected + counters.foreign, 0ull);
}

void TestSimProcess::profileAndPlantOptionsReachTheBoard()
{
    QVERIFY(startSimulator(
        {"--rate", "1000", "--steps", "-200,0,200", "--step-ms", "100", "--noise", "1:25"}));
    connectLibrary();
    send_SetMMONITOR(0, 1);
    send_SetMMONITOR(1, 1);
    // At 1000 Hz this is at least a second for both motors, so motor 0 passes through its 300 ms
    // cycle more than three times.
    QVERIFY(serviceUntil([] {
        return announcements.count({Board::MessageA, 0}) >= 1000
            && announcements.count({Board::MessageA, 1}) >= 1000;
    }));

    // Motor 1 starts its cycle later than motor 0.
    auto profileRpm = [](int motor, quint32 time) {
        // Before its start a motor's set-point is 0, and that test also keeps the unsigned
        // difference from wrapping. For motor 0 at 250 ms, 250 / 100 % 3 = 2 gives -200 + 400 =
        // 200 rpm; at 300 ms the cycle is back at -200.
        const quint32 start = quint32(motor) * SetPointProfile::MotorDelayMs;
        return time < start ? 0.0f : -200.0f + 200.0f * float((time - start) / 100 % 3);
    };
    double largestChange[2] = {};
    double changeSquares = 0;
    int changes = 0;
    for (int motor : {0, 1}) {
        const QList<Board::MotorSample> samples = takeSamples(motor);
        for (int i = 0; i < samples.size(); ++i) {
            QCOMPARE(samples[i].speedSetPoint, profileRpm(motor, samples[i].time));
            // Only samples exactly 1 ms apart are compared. Across a gap the speed has had longer
            // to change, which would look like a jump.
            if (i == 0 || samples[i].time != samples[i - 1].time + 1)
                continue;
            const double change = samples[i].actualSpeed - samples[i - 1].actualSpeed;
            largestChange[motor] = std::max(largestChange[motor], std::abs(change));
            if (motor == 1) {
                changeSquares += change * change;
                ++changes;
            }
        }
    }
    // Motor 0 follows its ramps smoothly; motor 1's measurement is noisy, a
    // change from one sample to the next spread by 25 rpm times the square root of 2.
    QVERIFY2(largestChange[0] < 10, qPrintable(QString::number(largestChange[0])));
    // Enough pairs for a steady estimate of the spread.
    QVERIFY(changes > 500);
    // The root mean square, without subtracting a mean, since noise changes average out near 0.
    // The expected value is 25 * 1.414 = 35.4 rpm, well inside 30 to 42.
    const double spread = std::sqrt(changeSquares / changes);
    QVERIFY2(spread > 30 && spread < 42, qPrintable(QString::number(spread)));
}

void TestSimProcess::badOptionsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A part of the error text that names the option at fault, so a refusal for some other reason
    // does not pass.
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("port 0") << QStringList {"--port", "0"} << QByteArray("port");
    QTest::newRow("port 70000") << QStringList {"--port", "70000"} << QByteArray("port");
    QTest::newRow("unknown board") << QStringList {"--board", "qx99"} << QByteArray("board");
    QTest::newRow("name as address")
        << QStringList {"--bind", "localhost"} << QByteArray("address");
    QTest::newRow("zero rate") << QStringList {"--rate", "0"} << QByteArray("rate");
    QTest::newRow("negative flood") << QStringList {"--flood", "-5"} << QByteArray("flood");
    QTest::newRow("firmware text too long")
        << QStringList {"--firmware", QString(300, 'x')} << QByteArray("firmware");

    const QByteArray steps("invalid steps");
    QTest::newRow("steps, empty level") << QStringList {"--steps", "0,,300"} << steps;
    QTest::newRow("steps, trailing comma") << QStringList {"--steps", "0,300,"} << steps;
    QTest::newRow("steps, word") << QStringList {"--steps", "0,fast"} << steps;
    QTest::newRow("steps, beyond the range") << QStringList {"--steps", "0,-6001"} << steps;
    QTest::newRow("steps, not finite") << QStringList {"--steps", "inf"} << steps;
    const QByteArray stepTime("invalid step time");
    QTest::newRow("step-ms 0") << QStringList {"--step-ms", "0"} << stepTime;
    QTest::newRow("step-ms fraction") << QStringList {"--step-ms", "2.5"} << stepTime;
    // An hour is 3,600,000 ms, so this is a single millisecond too long.
    QTest::newRow("step-ms over an hour") << QStringList {"--step-ms", "3600001"} << stepTime;
    const QByteArray square("invalid square wave");
    QTest::newRow("square, no period") << QStringList {"--square", "300"} << square;
    QTest::newRow("square, three parts") << QStringList {"--square", "300,1000,2"} << square;
    QTest::newRow("square, amplitude 0") << QStringList {"--square", "0,1000"} << square;
    QTest::newRow("square, negative amplitude") << QStringList {"--square", "-300,1000"} << square;
    QTest::newRow("square, period 1") << QStringList {"--square", "300,1"} << square;
    // Both options are well formed here, so only their combination can be the reason for the
    // refusal.
    QTest::newRow("square, with steps") << QStringList {"--steps", "0,300", "--square", "300,1000"}
                                        << QByteArray("--steps does not go with --square");
    QTest::newRow("square, with step-ms") << QStringList {"--step-ms", "100", "--square", "3,4"}
                                          << QByteArray("--step-ms does not go with --square");

    QTest::newRow("inertia 0") << QStringList {"--inertia", "0"} << QByteArray("invalid inertia");
    // The form is motor:value and motors count from 0 to 3, so this asks for a fifth motor.
    QTest::newRow("inertia, motor 4")
        << QStringList {"--inertia", "4:2"} << QByteArray("invalid inertia");
    QTest::newRow("inertia, no motor")
        << QStringList {"--inertia", ":2"} << QByteArray("invalid inertia");
    // The first value is good and the second is not: each occurrence of a repeated option has to
    // be checked.
    QTest::newRow("inertia, second value")
        << QStringList {"--inertia", "2", "--inertia", "x:2"} << QByteArray("invalid inertia");
    QTest::newRow("friction negative")
        << QStringList {"--friction", "-1"} << QByteArray("invalid friction");
    QTest::newRow("friction over 100")
        << QStringList {"--friction", "2:101"} << QByteArray("invalid friction");
    QTest::newRow("noise, no value")
        << QStringList {"--noise", "1:"} << QByteArray("invalid noise");
    QTest::newRow("noise over 1000")
        << QStringList {"--noise", "1001"} << QByteArray("invalid noise");
    QTest::newRow("delay fraction")
        << QStringList {"--delay", "2.5"} << QByteArray("invalid delay");
    QTest::newRow("delay over 1000")
        << QStringList {"--delay", "0:1001"} << QByteArray("invalid delay");

    const QByteArray resonance("invalid resonance");
    QTest::newRow("resonance, no damping") << QStringList {"--resonance", "60"} << resonance;
    QTest::newRow("resonance, above 200 Hz")
        << QStringList {"--resonance", "1:250,0.05"} << resonance;
    QTest::newRow("resonance, no side") << QStringList {"--resonance", "60,0.05,shaft"} << resonance;
    QTest::newRow("resonance, damping 0") << QStringList {"--resonance", "60,0"} << resonance;
    QTest::newRow("second pole 0")
        << QStringList {"--second-pole", "0"} << QByteArray("invalid second-pole");
    QTest::newRow("profile, motor 4")
        << QStringList {"--profile", "4:prbs.txt"} << QByteArray("invalid profile");
    QTest::newRow("profile, no file")
        << QStringList {"--profile", "0:missing-profile.txt"} << QByteArray("not a regular file");
    // The folder exists, so checking for existence alone would let it through.
    QTest::newRow("profile, a folder")
        << QStringList {"--profile", QDir::tempPath()} << QByteArray("not a regular file");

    // Each option is paired with a replay file that need not exist: the conflict must be reported,
    // not the missing file.
    for (const QStringList &option :
        QList<QStringList> {{"--steps", "0,300"}, {"--step-ms", "100"}, {"--square", "300,1000"},
            {"--inertia", "2"}, {"--friction", "2"}, {"--noise", "5"}, {"--delay", "10"},
            {"--profile", "prbs.txt"}, {"--second-pole", "5"}, {"--resonance", "60,0.05"}}) {
        QTest::addRow("%s with --replay", qPrintable(option[0]))
            << QStringList {"--replay", "missing.csv"} + option
            << (option[0] + " does not go with --replay").toUtf8();
    }
}

void TestSimProcess::badOptionsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    // Not m_sim, because cleanup() demands exit code 0 and these runs must end with 2.
    QProcess sim;
    sim.start(QStringLiteral(QX31SIM_PATH), arguments);
    // If the options were accepted, the simulator would keep running and this wait would time out.
    QVERIFY(sim.waitForFinished(EventTimeoutMs));
    QCOMPARE(sim.exitCode(), 2);
    const QByteArray error = sim.readAllStandardError();
    QVERIFY2(error.startsWith("qx31sim: ") && error.contains(message), error.constData());
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"
