// The simulator's replay against the board library on loopback: a recording
// comes back message by message and bit for bit, commands change nothing, the
// firmware request is answered from the recording, and a file that does not
// read sends nothing at all.
#include "freeport.h"
#include "libraryclient.h"
#include "qx31com.h"
#include "recordreader.h"
#include "recordrow.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <functional>
#include <limits>
#include <utility>

Q_DECLARE_METATYPE(RecordRow)

namespace {

using LibraryClient::Announcement;
QList<Announcement> &announcements = LibraryClient::announcements();

constexpr int EventTimeoutMs = 30000;

quint32 bits(float value)
{
    quint32 b;
    std::memcpy(&b, &value, 4);
    return b;
}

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
    QList<Announcement> out;
    for (const RecordRow &row : rows) {
        if (row.event == RecordRow::Event::MessageA)
            out.append({3, int(row.motor)});
        else if (row.event == RecordRow::Event::Firmware)
            out.append({6, 0});
        else if (row.event == RecordRow::Event::State)
            out.append({int(row.reg) - int(Register::ComCtrl), int(row.motor)});
    }
    return out;
}

// A short session: the board's answer to the tool's request, monitoring of two
// motors, samples with awkward floats, a register change.
QList<RecordRow> session()
{
    QList<RecordRow> rows {
        RecordRow::meta(QStringLiteral("format"), QStringLiteral("1")),
        RecordRow::meta(QStringLiteral("firmware"), QString()),
        RecordRow::firmware(3, QStringLiteral("QX44 \"replayed\", 1.0")),
        RecordRow::state(3, Register::ComCtrl, 0, 1),
    };
    for (quint32 m = 0; m < 4; ++m)
        rows.append(RecordRow::state(3, Register::MotorControl, m, 1));
    for (quint32 m = 0; m < 4; ++m)
        rows.append(RecordRow::state(3, Register::MotorMonitor, m, 0));
    rows.append(RecordRow::command(10, Register::MotorMonitor, 0, 1));
    rows.append(RecordRow::state(12, Register::MotorMonitor, 0, 1));
    rows.append(RecordRow::command(12, Register::MotorMonitor, 2, 1));
    rows.append(RecordRow::state(13, Register::MotorMonitor, 2, 1));
    const float odd[] = {-0.0f, 1e-45f, std::numeric_limits<float>::max(), 0.1f,
        -std::numeric_limits<float>::infinity(), 599.99994f};
    for (int i = 0; i < 300; ++i) {
        const quint32 motor = i % 2 == 0 ? 0 : 2;
        rows.append(RecordRow::messageA(20 + i, motor, quint32(1000 + i), float(i) * 2.5f,
            odd[i % 6], -float(i) / 3, -i, std::numeric_limits<qint32>::max() - i));
        if (i == 150)
            rows.append(RecordRow::state(20 + i, Register::MotorControl, 2, 3));
    }
    return rows;
}

} // namespace

class TestRecordingReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void replaysBoardMessagesAsRecorded();
    void firmwareRequestAnsweredFromRecording_data();
    void firmwareRequestAnsweredFromRecording();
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

    QTemporaryDir dir;
    int files = 0;
    QProcess *m_sim = nullptr;
    quint16 m_simPort = 0;
    QByteArray m_output;
};

void TestRecordingReplay::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    QVERIFY(QFile::exists(QStringLiteral(QX31SIM_PATH)));
}

void TestRecordingReplay::cleanup()
{
    qx31com_close();
    if (m_sim) {
        m_sim->terminate();
        QVERIFY(m_sim->waitForFinished(EventTimeoutMs));
        QCOMPARE(m_sim->exitCode(), 0);
        delete m_sim;
        m_sim = nullptr;
    }
    m_output.clear();
}

QString TestRecordingReplay::writeFile(const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("replay%1.csv").arg(++files));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return {};
    return path;
}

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
    while (!simulatorSaid("listening on 127.0.0.1:" + QByteArray::number(m_simPort))) {
        if (timer.hasExpired(EventTimeoutMs) || m_sim->state() != QProcess::Running)
            return false;
        m_sim->waitForReadyRead(100);
    }
    return true;
}

bool TestRecordingReplay::simulatorSaid(const QByteArray &text)
{
    m_sim->waitForReadyRead(1);
    m_output += m_sim->readAllStandardOutput();
    return m_output.contains(text);
}

bool TestRecordingReplay::serviceUntil(const std::function<bool()> &done, int timeoutMs)
{
    return LibraryClient::serviceUntil(done, timeoutMs);
}

void TestRecordingReplay::connectLibrary()
{
    QVERIFY(LibraryClient::connectTo(m_simPort));
}

void TestRecordingReplay::replaysBoardMessagesAsRecorded()
{
    const QList<RecordRow> rows = session();
    QVERIFY(startReplay(writeFile(file(rows)), {"--speed", "4"}));
    connectLibrary();
    send_RFV();
    // A command during the replay changes nothing and gets no answer.
    QVERIFY(serviceUntil([] { return announcements.count({3, 0}) >= 20; }));
    send_SetMMONITOR(0, 0);
    send_SetMCTRL(1, 2);

    const QList<Announcement> expected = expectedAnnouncements(rows);
    QVERIFY(serviceUntil([&] { return announcements.size() >= expected.size(); }));
    QVERIFY(serviceUntil([&] { return simulatorSaid("replay finished"); }));
    qx31com_update();
    QCOMPARE(announcements, expected);

    char text[256] = {};
    QCOMPARE(takeFirst_FV(text, 256), 1);
    QCOMPARE(QByteArray(text), QByteArray("QX44 \"replayed\", 1.0"));
    for (const RecordRow &row : rows) {
        if (row.event != RecordRow::Event::MessageA)
            continue;
        unsigned time = 0;
        float setPoint = 0, speed = 0, current = 0;
        int control = 0, position = 0;
        QCOMPARE(takeFirst_MessageAScaled(
                     int(row.motor), &time, &setPoint, &speed, &current, &control, &position),
            1);
        QCOMPARE(time, row.timeMs);
        QCOMPARE(bits(setPoint), bits(row.speedSetPoint));
        QCOMPARE(bits(speed), bits(row.actualSpeed));
        QCOMPARE(bits(current), bits(row.current));
        QCOMPARE(control, row.controlValue);
        QCOMPARE(position, row.position);
    }
    // Motor 2's control state as first reported, then as changed.
    int state = -1;
    QCOMPARE(takeFirst_SetMCTRL(2, &state), 1);
    QCOMPARE(state, 1);
    QCOMPARE(takeFirst_SetMCTRL(2, &state), 1);
    QCOMPARE(state, 3);
    qx31com_Counters counters;
    qx31com_getCounters(&counters);
    QCOMPARE(counters.lost + counters.dropped + counters.rejected + counters.foreign, 0ull);
}

void TestRecordingReplay::firmwareRequestAnsweredFromRecording_data()
{
    QTest::addColumn<QList<RecordRow>>("rows");
    QTest::addColumn<QList<Announcement>>("expected");
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QList<int>>("monitoring");

    // Started at the tool's launch: the recording holds the board's answer.
    QList<RecordRow> atLaunch = session().mid(0, 12);
    QTest::newRow("recording answers")
        << atLaunch << expectedAnnouncements(atLaunch) << QByteArray("QX44 \"replayed\", 1.0")
        << QList<int> {0, 0, 0, 0};

    // Started later: the metadata's text, and each register as first recorded.
    const QList<RecordRow> midway {
        RecordRow::meta(QStringLiteral("firmware"), QStringLiteral("QX31 from meta")),
        RecordRow::messageA(5, 1, 7, 1, 2, 3, 4, 5),
        RecordRow::state(9, Register::MotorMonitor, 1, 1),
        RecordRow::state(9, Register::MotorMonitor, 1, 0),
    };
    QList<Announcement> answered {
        {6, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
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
    char text[256] = {};
    QCOMPARE(takeFirst_FV(text, 256), 1);
    QCOMPARE(QByteArray(text), firmware);
    for (int motor = 0; motor < 4; ++motor) {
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

    m_simPort = freePort();
    connectLibrary();
    QProcess sim;
    sim.start(QStringLiteral(QX31SIM_PATH),
        {"--port", QString::number(m_simPort), "--replay", path, "--speed", "1000"});
    QVERIFY(sim.waitForStarted(EventTimeoutMs));
    // Asks all the while, as a tool would, until the simulator gives up.
    QVERIFY(serviceUntil([&] {
        send_RFV();
        return sim.waitForFinished(20);
    }));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    const QString stderrText = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(stderrText.startsWith(QStringLiteral("qx31sim: ") + path), qPrintable(stderrText));
    QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
    QVERIFY(!sim.readAllStandardOutput().contains("listening"));
    QThread::msleep(50);
    qx31com_update();
    QCOMPARE(announcements, QList<Announcement>());
}

void TestRecordingReplay::optionsChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("speed 0") << QStringList {"--replay", "x.csv", "--speed", "0"}
                             << QStringLiteral("invalid speed 0");
    QTest::newRow("speed without replay")
        << QStringList {"--speed", "2"} << QStringLiteral("--speed goes with --replay only");
    QTest::newRow("replay with flood") << QStringList {"--replay", "x.csv", "--flood", "100"}
                                       << QStringLiteral("--flood does not go with --replay");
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
    QVERIFY(sim.waitForFinished(EventTimeoutMs));
    QCOMPARE(sim.exitCode(), 2);
    const QString stderrText = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(stderrText.startsWith(QStringLiteral("qx31sim: ")), qPrintable(stderrText));
    QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
}

QTEST_GUILESS_MAIN(TestRecordingReplay)
#include "tst_recordingreplay.moc"
