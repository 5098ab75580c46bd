// The simulator's replay against the board library on loopback: a recording
// comes back message by message and bit for bit, commands change nothing, the
// firmware request is answered from the recording, and a file that does not
// read sends nothing at all.
#include "boardvalues.h"
#include "encoded.h"
#include "floatbits.h"
#include "freeport.h"
#include "libraryclient.h"
#include "mcaprecordencoder.h"
#include "qx31com.h"
#include "recordreader.h"
#include "recordrow.h"
#include "simulatorstop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <functional>
#include <limits>
#include <utility>

// The data tables have columns of type QList<RecordRow>, which Qt Test stores through the
// meta-type system. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(RecordRow)

namespace {

using LibraryClient::Announcement;
// A reference to the client's own list, not a copy: it grows while the library is serviced, and
// clearing it here clears the client's list.
QList<Announcement> &announcements = LibraryClient::announcements();

// In milliseconds, and meant for slow machines: the waits end as soon as their condition holds, so
// only a failing test takes this long.
constexpr int EventTimeoutMs = 30000;

QByteArray file(const QList<RecordRow> &rows)
{
    QByteArray out = RecordRow::header();
    for (const RecordRow &row : rows)
        row.appendTo(out);
    return out;
}

using Register = RecordRow::Register;

// Board messages only, as they go out: what the library announces for them.
QList<Announcement> expectedAnnouncements(const QList<RecordRow> &rows)
{
    // Metadata and commands are passed over, since a board does not send them. A state of a
    // register other than ComCtrl and MotorControl is taken for MotorMonitor, so test rows should
    // hold states of these three only.
    QList<Announcement> out;
    for (const RecordRow &row : rows) {
        if (row.event == RecordRow::Event::MessageA)
            out.append({Board::MessageA, int(row.motor)});
        else if (row.event == RecordRow::Event::Firmware)
            out.append({Board::FirmwareVersionMessage, 0});
        else if (row.event == RecordRow::Event::State)
            out.append({row.reg == Register::ComCtrl    ? Board::ComCtrlStateMessage
                    : row.reg == Register::MotorControl ? Board::MotorControlStateMessage
                                                        : Board::MotorMonitorStateMessage,
                int(row.motor)});
    }
    return out;
}

// A short session: the board's answer to the tool's request, monitoring of two
// motors, samples with awkward floats, a register change.
QList<RecordRow> session()
{
    // These four rows and the two loops below make the first twelve, in the order of a board's
    // answer to a firmware request: text, ComCtrl, four control states, four monitor states.
    // Another test cuts the session after exactly twelve rows, so a row added here moves that cut.
    QList<RecordRow> rows {
        RecordRow::meta(QStringLiteral("format"), QStringLiteral("1")),
        RecordRow::meta(QStringLiteral("firmware"), QString()),
        RecordRow::firmware(3, QStringLiteral("QX44 \"replayed\", 1.0")),
        RecordRow::state(3, Register::ComCtrl, 0, 1),
    };
    for (quint32 m = 0; m < Board::motorCount; ++m)
        rows.append(RecordRow::state(3, Register::MotorControl, m, 1));
    for (quint32 m = 0; m < Board::motorCount; ++m)
        rows.append(RecordRow::state(3, Register::MotorMonitor, m, 0));
    rows.append(RecordRow::command(10, Register::MotorMonitor, 0, 1));
    rows.append(RecordRow::state(12, Register::MotorMonitor, 0, 1));
    rows.append(RecordRow::command(12, Register::MotorMonitor, 2, 1));
    rows.append(RecordRow::state(13, Register::MotorMonitor, 2, 1));
    const float odd[] = {-0.0f, 1e-45f, std::numeric_limits<float>::max(), 0.1f,
        -std::numeric_limits<float>::infinity(), 599.99994f};
    // Motors 0 and 2 take turns, one sample per millisecond from 20 to 319. As i % 6 and i % 2 go
    // together, motor 0 gets the floats at 0, 2 and 4 and motor 2 those at 1, 3 and 5. The
    // position counts down from the top of qint32.
    for (int i = 0; i < 300; ++i) {
        const quint32 motor = i % 2 == 0 ? 0 : 2;
        rows.append(RecordRow::messageA(20 + i, motor,
            {quint32(1000 + i), float(i) * 2.5f, odd[i % 6], -float(i) / 3, -i,
                std::numeric_limits<qint32>::max() - i}));
        // A state amid the samples, at the same recording time as the sample before it, shows that
        // the replay keeps the order of the rows and not just their times.
        if (i == 150)
            rows.append(RecordRow::state(20 + i, Register::MotorControl, 2, 3));
    }
    return rows;
}

} // namespace

// At most one simulator runs at a time through m_sim, and cleanup() ends it after each test
// function and each data row. Tests that expect the simulator to fail use a QProcess of their own,
// because cleanup() demands exit code 0.
class TestRecordingReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void replaysBoardMessagesAsRecorded_data();
    void replaysBoardMessagesAsRecorded();
    void firmwareRequestAnsweredFromRecording_data();
    void firmwareRequestAnsweredFromRecording();
    void gapsShortened_data();
    void gapsShortened();
    void malformedFileSendsNothing_data();
    void malformedFileSendsNothing();
    void optionsChecked_data();
    void optionsChecked();

private:
    QString writeFile(const QByteArray &content);
    bool startReplay(const QString &path, const QStringList &arguments);
    bool serviceUntil(const std::function<bool()> &done, int timeoutMs = EventTimeoutMs);
    void connectLibrary();
    bool simulatorSaid(const QByteArray &text);
    QString stopReplay();

    QTemporaryDir dir;
    // Counts on over all tests, so no two recordings share a name.
    int files = 0;
    // Null while no simulator is running; cleanup() and stopReplay() set it back.
    QProcess *m_sim = nullptr;
    quint16 m_simPort = 0;
    // Standard output gathered since the simulator started, as a text that is waited for may
    // arrive in pieces.
    QByteArray m_output;
};

void TestRecordingReplay::initTestCase()
{
    // Keeps whatever goes through QStandardPaths in this process away from the user's real
    // directories.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(QX31SIM_PATH)));
}

void TestRecordingReplay::cleanup()
{
    // The library is closed first, so that it does not stay connected to a simulator that is about
    // to end.
    qx31com_close();
    // Null when the test ran its own process or has already called stopReplay().
    if (m_sim) {
        SimulatorStop::request(*m_sim);
        QVERIFY(m_sim->waitForFinished(EventTimeoutMs));
        QCOMPARE(m_sim->exitCode(), 0);
        delete m_sim;
        m_sim = nullptr;
    }
    // Without this the next test would find "listening" or "replay finished" in the text of the
    // previous simulator and go on too early.
    m_output.clear();
}

// Returns an empty path on failure. The file is closed on return, so the simulator reads the
// complete content.
QString TestRecordingReplay::writeFile(const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("replay%1.csv").arg(++files));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return {};
    return path;
}

// Returns once the simulator has said that it listens. It leaves m_sim set even when it fails, so
// cleanup() still sees the process.
bool TestRecordingReplay::startReplay(const QString &path, const QStringList &arguments)
{
    m_simPort = freePort();
    m_sim = new QProcess(this);
    m_sim->start(QStringLiteral(QX31SIM_PATH),
        QStringList {"--port", QString::number(m_simPort), "--replay", path} + arguments);
    if (!m_sim->waitForStarted(EventTimeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    // A datagram sent before the simulator has bound its port would be lost, so no test may
    // connect and ask before this line appears.
    while (!simulatorSaid("listening on 127.0.0.1:" + QByteArray::number(m_simPort))) {
        // A simulator that has already ended will never print the line, so the wait stops at once
        // instead of running to the time-out.
        if (timer.hasExpired(EventTimeoutMs) || m_sim->state() != QProcess::Running)
            return false;
        m_sim->waitForReadyRead(100);
    }
    return true;
}

// Needs a running m_sim. It is called again and again as a condition of serviceUntil(), so it
// waits for 1 ms only; a longer wait would keep the library from being serviced.
bool TestRecordingReplay::simulatorSaid(const QByteArray &text)
{
    m_sim->waitForReadyRead(1);
    m_output += m_sim->readAllStandardOutput();
    return m_output.contains(text);
}

// Ends the simulator and returns what it wrote to standard error.
QString TestRecordingReplay::stopReplay()
{
    SimulatorStop::request(*m_sim);
    // On failure the caller gets a text that fits none of its expectations, so its own check fails
    // and shows this text.
    if (!m_sim->waitForFinished(EventTimeoutMs) || m_sim->exitCode() != 0)
        return QStringLiteral("(the simulator did not end cleanly)");
    QString text = QString::fromLocal8Bit(m_sim->readAllStandardError());
#ifdef Q_OS_WIN
    // A console program's text ends its lines with CR LF there.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    // With the pointer back at null, cleanup() does not try to stop the same process a second
    // time.
    delete m_sim;
    m_sim = nullptr;
    return text;
}

bool TestRecordingReplay::serviceUntil(const std::function<bool()> &done, int timeoutMs)
{
    return LibraryClient::serviceUntil(done, timeoutMs);
}

void TestRecordingReplay::connectLibrary()
{
    QVERIFY(LibraryClient::connectTo(m_simPort));
}

void TestRecordingReplay::replaysBoardMessagesAsRecorded_data()
{
    QTest::addColumn<bool>("mcap");
    QTest::newRow("CSV") << false;
    QTest::newRow("MCAP") << true;
}

void TestRecordingReplay::replaysBoardMessagesAsRecorded()
{
    QFETCH(bool, mcap);
    const QList<RecordRow> rows = session();
    // The CSV file is written in both cases; for MCAP a second file replaces it as the one to
    // replay, made of the same rows.
    QString path = writeFile(file(rows));
    if (mcap) {
        McapRecordEncoder encoder({});
        QByteArray bytes;
        for (const RecordRow &row : rows) {
            QString error;
            QVERIFY2(encoder.add(row, &error), qPrintable(error));
        }
        // take() comes before committed(), and end() last. The bytes of both must be joined in
        // this order to make a whole file.
        bytes = encoder.take();
        encoder.committed();
        bytes += encoder.end(true);
        path = dir.filePath(QStringLiteral("replay%1.mcap").arg(++files));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    // The recorded times span 3 to 319 ms, so at speed 4 the replay lasts about 80 ms.
    QVERIFY(startReplay(path, {"--speed", "4"}));
    connectLibrary();
    send_RFV();
    // A command during the replay changes nothing and gets no answer.
    QVERIFY(serviceUntil([] { return announcements.count({3, 0}) >= 20; }));
    // By now 20 of motor 0's 150 samples have come, so the commands arrive in the middle of the
    // replay. A simulator that obeyed would stop motor 0's samples or report new states, and the
    // comparison of the announcements below would fail.
    send_SetMMONITOR(0, 0);
    send_SetMCTRL(1, 2);

    const QList<Announcement> expected = expectedAnnouncements(rows);
    // Waits for "at least" so that surplus messages do not block it; the exact comparison comes
    // after the replay has finished and the library has been updated once more, and so finds any
    // extra message.
    QVERIFY(serviceUntil([&] { return announcements.size() >= expected.size(); }));
    QVERIFY(serviceUntil([&] { return simulatorSaid("replay finished"); }));
    qx31com_update();
    QCOMPARE(announcements, expected);

    char text[Board::maxFirmwareTextLength + 1] = {};
    // The take functions hand out the oldest message and return 1 when there was one. The buffer
    // has one byte more than the longest text, for the closing NUL.
    QCOMPARE(takeFirst_FV(text, int(sizeof text)), 1);
    QCOMPARE(QByteArray(text), QByteArray("QX44 \"replayed\", 1.0"));
    // Samples are taken per motor, oldest first, so walking the rows in recorded order meets each
    // motor's messages in the order they were sent.
    for (const RecordRow &row : rows) {
        if (row.event != RecordRow::Event::MessageA)
            continue;
        unsigned time = 0;
        float setPoint = 0, speed = 0, current = 0;
        int control = 0, position = 0;
        QCOMPARE(takeFirst_MessageAScaled(
                     int(row.motor), &time, &setPoint, &speed, &current, &control, &position),
            1);
        QCOMPARE(time, row.sample.time);
        // Floats are compared by their bits: -0.0 equals 0.0 as a number, and QCOMPARE on floats
        // allows a small difference.
        QCOMPARE(bits(setPoint), bits(row.sample.speedSetPoint));
        QCOMPARE(bits(speed), bits(row.sample.actualSpeed));
        QCOMPARE(bits(current), bits(row.sample.current));
        QCOMPARE(control, row.sample.controlValue);
        QCOMPARE(position, row.sample.position);
    }
    // Motor 2's control state as first reported, then as changed.
    int state = -1;
    QCOMPARE(takeFirst_SetMCTRL(2, &state), 1);
    QCOMPARE(state, 1);
    QCOMPARE(takeFirst_SetMCTRL(2, &state), 1);
    QCOMPARE(state, 3);
    qx31com_Counters counters;
    qx31com_getCounters(&counters);
    // The sum is compared with 0, so a single datagram that was lost, dropped, rejected or foreign
    // fails the test.
    QCOMPARE(counters.lost + counters.dropped + counters.rejected + counters.foreign, 0ull);
}

void TestRecordingReplay::firmwareRequestAnsweredFromRecording_data()
{
    QTest::addColumn<QList<RecordRow>>("rows");
    QTest::addColumn<QList<Announcement>>("expected");
    QTest::addColumn<QByteArray>("firmware");
    // The state expected first for each motor, motor 0 at the front.
    QTest::addColumn<QList<int>>("monitoring");

    // Started at the tool's launch: the recording holds the board's answer.
    QList<RecordRow> atLaunch = session().mid(0, 12);
    // The twelve rows hold a firmware text, so the recording itself is the answer: exactly its ten
    // board messages are expected, with none added by the simulator.
    QTest::newRow("recording answers")
        << atLaunch << expectedAnnouncements(atLaunch) << QByteArray("QX44 \"replayed\", 1.0")
        << QList<int> {0, 0, 0, 0};

    // Started later: the metadata's text, and each register as first recorded.
    const QList<RecordRow> midway {
        RecordRow::meta(QStringLiteral("firmware"), QStringLiteral("QX31 from meta")),
        RecordRow::messageA(5, 1, {7, 1, 2, 3, 4, 5}),
        RecordRow::state(9, Register::MotorMonitor, 1, 1),
        RecordRow::state(9, Register::MotorMonitor, 1, 0),
    };
    // An answer made by the simulator: the firmware text, the ComCtrl state, then the control and
    // the monitor states of motors 0 to 3, ten messages in all.
    QList<Announcement> answered {
        {6, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    // Motor 1 is recorded as monitored and then as not, and the answer must give the earlier
    // state, 1. The recorded messages follow the ten of the answer.
    QTest::newRow("replay answers") << midway << answered + expectedAnnouncements(midway)
                                    << QByteArray("QX31 from meta") << QList<int> {0, 1, 0, 0};
    // Nothing recorded: the simulator's power-up registers and no text.
    QTest::newRow("empty recording")
        << QList<RecordRow>() << answered << QByteArray() << QList<int> {0, 0, 0, 0};
}

void TestRecordingReplay::firmwareRequestAnsweredFromRecording()
{
    QFETCH(QList<RecordRow>, rows);
    QFETCH(QList<Announcement>, expected);
    QFETCH(QByteArray, firmware);
    QFETCH(QList<int>, monitoring);
    QVERIFY(startReplay(writeFile(file(rows)), {}));
    connectLibrary();
    send_RFV();
    QVERIFY(serviceUntil([&] { return simulatorSaid("replay finished"); }));
    QVERIFY(serviceUntil([&] { return announcements.size() >= expected.size(); }));
    QCOMPARE(announcements, expected);
    char text[Board::maxFirmwareTextLength + 1] = {};
    QCOMPARE(takeFirst_FV(text, int(sizeof text)), 1);
    QCOMPARE(QByteArray(text), firmware);
    // The oldest state of each motor is the one from the answer, since the answer is expected
    // ahead of the other messages; states replayed later stay in the queue.
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        int state = -1;
        QCOMPARE(takeFirst_SetMMONITOR(motor, &state), 1);
        QCOMPARE(state, monitoring[motor]);
    }

    // After the end, a request gets the last text and states again.
    announcements.clear();
    send_RFV();
    QVERIFY(serviceUntil([] { return announcements.size() >= 10; }));
    QCOMPARE(announcements.first(), Announcement(6, 0));
}

void TestRecordingReplay::gapsShortened_data()
{
    QTest::addColumn<QList<RecordRow>>("rows");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("shortened");
    QTest::addColumn<qint64>("atLeastMs");

    // In milliseconds, more than eleven days. The bound applies to recorded time before the speed
    // does: 5000 ms at speed 100 still take 50 ms, which is the lower limit of the first row.
    const qint64 late = 1000000000;
    // Only the recording time matters here, so every sample has the same motor and values.
    const auto a = [](qint64 recMs) { return RecordRow::messageA(recMs, 1, {0, 1, 2, 3, 4, 5}); };
    const RecordRow meta = RecordRow::meta(QStringLiteral("format"), QStringLiteral("1"));
    // Lines: the header is 1, the rows follow. Without the bound none of these
    // would end within the test's time-out.
    QTest::newRow("default bound")
        << QList<RecordRow> {meta, a(10), a(10 + late), a(20 + late)}
        << QStringList {"--speed", "100"}
        << QStringList {QStringLiteral(":4: a gap of 1000000000 ms shortened to 5000 ms")}
        << qint64(50);
    // The time after a shortened gap keeps its shape: 300 + 300 + 250 ms.
    QTest::newRow("bound of 300, later rows in their time")
        << QList<RecordRow> {meta, a(10), a(10 + late), a(310 + late), a(560 + late)}
        << QStringList {"--max-gap", "300"}
        << QStringList {QStringLiteral(":4: a gap of 1000000000 ms shortened to 300 ms")}
        << qint64(850);
    // What the tool sent goes out to no one and does not break a gap.
    QTest::newRow("first message late, commands in the gaps")
        << QList<RecordRow> {meta, a(late),
               RecordRow::command(late + 4000, Register::MotorMonitor, 1, 1),
               RecordRow::state(late + 8000, Register::MotorMonitor, 1, 1)}
        << QStringList {"--max-gap", "200"}
        << QStringList {QStringLiteral(":3: a gap of 1000000000 ms shortened to 200 ms"),
               QStringLiteral(":5: a gap of 8000 ms shortened to 200 ms")}
        << qint64(400);
    // Two gaps of 600000 ms at speed 1000 take 600 ms each, hence the 1200. No note is expected,
    // although both are far above the default bound.
    QTest::newRow("0 keeps every gap")
        << QList<RecordRow> {meta, a(10), a(600010), a(1200010)}
        << QStringList {"--max-gap", "0", "--speed", "1000"} << QStringList() << qint64(1200);
    // The gap from 10 to 6010 is exactly the bound of 6000, and only a longer one is shortened. At
    // speed 20 the replay takes 6020 / 20 = 301 ms.
    QTest::newRow("gaps within the bound")
        << QList<RecordRow> {meta, a(10), a(6010), a(6020)}
        << QStringList {"--max-gap", "6000", "--speed", "20"} << QStringList() << qint64(300);
}

void TestRecordingReplay::gapsShortened()
{
    QFETCH(QList<RecordRow>, rows);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, shortened);
    QFETCH(qint64, atLeastMs);
    const QString path = writeFile(file(rows));
    QVERIFY(startReplay(path, arguments));
    connectLibrary();
    // Started before the request, so the measured time covers the whole replay and can only be
    // longer than it.
    QElapsedTimer clock;
    clock.start();
    send_RFV();
    QVERIFY(serviceUntil([&] { return simulatorSaid("replay finished"); }));
    // A lower bound only: the bound shortens a gap, never drops it.
    QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
    const QList<Announcement> expected = expectedAnnouncements(rows);
    // None of these recordings holds a firmware text, so the simulator's own ten messages come
    // first and the recorded ones start at index 10.
    QVERIFY(serviceUntil([&] { return announcements.size() >= 10 + expected.size(); }));
    QCOMPARE(announcements.mid(10), expected);

    const QString stderrText = stopReplay();
    QStringList lines = stderrText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The simulator closes with a line about the commands received. takeLast() removes it, so that
    // every line left must be a note about a shortened gap.
    QVERIFY2(!lines.isEmpty() && lines.takeLast().contains(QLatin1String("commands received")),
        qPrintable(stderrText));
    // Checked before the loop, which uses the same index for both lists.
    QCOMPARE(lines.size(), shortened.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i], QStringLiteral("qx31sim: ") + path + shortened[i]);
}

void TestRecordingReplay::malformedFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("error");

    QByteArray good = RecordRow::header();
    for (const RecordRow &row : session().mid(0, 20))
        row.appendTo(good);
    QTest::newRow("bad header") << "time_ms,motor\n" + good.mid(good.indexOf('\n') + 1)
                                << qint64(-1) << QStringLiteral(":1: not a recording");
    QTest::newRow("short row, last line")
        << good + "A,400,5,0,1,2\n"
        << qint64(-1) << QStringLiteral(":22: expected 15 fields, found 6");
    QTest::newRow("non-number") << good + "A,400,5,0,1,2,3,4,x,,,,,,\n"
            + good.mid(good.indexOf('\n') + 1)
                                << qint64(-1)
                                << QStringLiteral(
                                       ":22: position_ticks: \"x\" is not a whole number");
    // A field's text shown escaped, not raw.
    QTest::newRow("NUL in a field")
        << good + "A,400,5,0,1," + QByteArray("2\0\x1b", 3) + ",3,4,5,,,,,,\n"
        << qint64(-1) << QStringLiteral(":22: actual_speed_rpm: \"2\\x00\\x1b\" is not a number");
    // 1e-50 is smaller than the smallest subnormal float, about 1.4e-45. It must be refused, not
    // silently turned into 0.
    QTest::newRow("float out of range")
        << good + "A,400,5,0,1,2,1e-50,4,5,,,,,,\n"
        << qint64(-1)
        << QStringLiteral(":22: current_a: \"1e-50\" is out of range for a 32-bit float");
    // One byte over the limit. The content itself is good, so only the size can be the reason; the
    // other rows use -1 to leave the file as written.
    QTest::newRow("huge file") << good << RecordReader::defaultMaxFileSize + 1
                               << QStringLiteral("bytes, larger than the 1073741824 bytes");
}

void TestRecordingReplay::malformedFileSendsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, error);
    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());
    if (size > 0) {
        // Sparse: the size without the disk space.
        QFile big(path);
        QVERIFY(big.resize(size));
    }

    // The library is connected before the simulator starts, so it would catch a message sent at
    // any moment of the simulator's life. A process of the test's own is used because this one has
    // to end with code 2.
    m_simPort = freePort();
    connectLibrary();
    QProcess sim;
    sim.start(QStringLiteral(QX31SIM_PATH),
        {"--port", QString::number(m_simPort), "--replay", path, "--speed", "1000"});
    QVERIFY(sim.waitForStarted(EventTimeoutMs));
    // Asks all the while, as a tool would, until the simulator gives up.
    QVERIFY(serviceUntil([&] {
        // Each round sends one request and waits up to 20 ms for the end, which sets the pace of
        // the asking.
        send_RFV();
        return sim.waitForFinished(20);
    }));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString stderrText = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(stderrText.startsWith(QStringLiteral("qx31sim: ") + path), qPrintable(stderrText));
    QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
    // Trimming takes off the line end; after that no control character may be left. The message is
    // thus a single line, and odd bytes from the file appear only in escaped form.
    QVERIFY2(!stderrText.trimmed().contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f]"))),
        qPrintable(stderrText));
    QVERIFY(!sim.readAllStandardOutput().contains("listening"));
    // Whatever the simulator sent before it ended waits ahead of a datagram
    // sent now from its port: announced alone, it says that nothing came.
    QUdpSocket board;
    // The simulator has ended, so its port can be bound again, and the library takes the datagram
    // as coming from its board.
    QVERIFY(board.bind(QHostAddress::LocalHost, m_simPort));
    const QByteArray last = encoded(qx31proto::FirmwareVersion {"last"});
    QCOMPARE(board.writeDatagram(last, QHostAddress::LocalHost, LibraryClient::boundPort()),
        last.size());
    QVERIFY(serviceUntil([] { return !announcements.isEmpty(); }));
    QCOMPARE(announcements, QList<Announcement>({{Board::FirmwareVersionMessage, 0}}));
}

void TestRecordingReplay::optionsChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("speed 0") << QStringList {"--replay", "x.csv", "--speed", "0"}
                             << QStringLiteral("invalid speed 0");
    QTest::newRow("speed without replay")
        << QStringList {"--speed", "2"} << QStringLiteral("--speed goes with --replay only");
    QTest::newRow("max-gap without replay")
        << QStringList {"--max-gap", "100"} << QStringLiteral("--max-gap goes with --replay only");
    // A sign, a fraction, an exponent, nothing at all and a number too large for 64 bits: only
    // plain digits within range are accepted, and the message repeats the text as given.
    for (const char *gap : {"-1", "2.5", "1e3", "+5", "", "99999999999999999999"}) {
        QTest::addRow("max-gap \"%s\"", gap)
            << QStringList {"--replay", "x.csv", "--max-gap", gap}
            << QStringLiteral("invalid maximum gap %1, expected a whole number of ms")
                   .arg(QLatin1String(gap));
    }
    QTest::newRow("replay with flood") << QStringList {"--replay", "x.csv", "--flood", "100"}
                                       << QStringLiteral("--flood does not go with --replay");
    // The options are correct here, so the failure comes from opening the file, with its path at
    // the start of the message.
    QTest::newRow("missing file") << QStringList {"--replay", "/nonexistent/x.csv"}
                                  << QStringLiteral("/nonexistent/x.csv: cannot open:");
}

void TestRecordingReplay::optionsChecked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QProcess sim;
    sim.start(QStringLiteral(QX31SIM_PATH),
        QStringList {"--port", QString::number(freePort())} + arguments);
    // The simulator must end by itself, without being asked to stop; a bad option that let it
    // start up would run into the time-out.
    QVERIFY(sim.waitForFinished(EventTimeoutMs));
    QCOMPARE(sim.exitCode(), 2);
    const QString stderrText = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(stderrText.startsWith(QStringLiteral("qx31sim: ")), qPrintable(stderrText));
    QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
}

// No GUI is needed, only an event loop for the processes and sockets.
QTEST_GUILESS_MAIN(TestRecordingReplay)
#include "tst_recordingreplay.moc"
