// The whole round trip on loopback, with the real tool and the real simulator:
// the simulator streams, the tool records, the simulator replays that
// recording, the tool records again, and the message A rows are the same.
// Binds the tool's fixed ports 8899 and 8809.
#include "boardvalues.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "qx31com.h"
#include "recorder.h"
#include "recordreader.h"
#include "simulatorstop.h"
#include "waitfor.h"

#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace MainWindowProbe;

namespace {

constexpr int EventTimeoutMs = 30000;

// The rows of one event as written, all but rec_ms.
QList<QByteArray> lines(const QList<RecordRow> &rows, RecordRow::Event event)
{
    QList<QByteArray> out;
    for (RecordRow row : rows) {
        if (row.event != event)
            continue;
        row.recMs = 0;
        QByteArray line;
        row.appendTo(line);
        out.append(line);
    }
    return out;
}

} // namespace

class TestRecordingEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void recordReplayRecordGivesTheSameSamples();
    void recordingStartedLaterReplaysThePanel();
    void recordOptionOfTheProgram();

private:
    bool startSimulator(const QStringList &arguments);
    bool simulatorSaid(const QByteArray &text);
    // A tool that records to path from its start: live, two motors monitored
    // for a while; with a replay, until everything the replay sent was taken.
    void recordSession(const QString &path, bool replay);

    QTemporaryDir dir;
    QProcess *simulator = nullptr;
    QByteArray simulatorOutput;
};

void TestRecordingEndToEnd::initTestCase()
{
    MainWindowProbe::useTestSettings();
    QSettings().clear();
    QVERIFY(dir.isValid());
}

void TestRecordingEndToEnd::cleanup()
{
    if (simulator) {
        SimulatorStop::request(*simulator);
        QVERIFY(simulator->waitForFinished(EventTimeoutMs));
        delete simulator;
        simulator = nullptr;
    }
    simulatorOutput.clear();
}

bool TestRecordingEndToEnd::startSimulator(const QStringList &arguments)
{
    simulator = new QProcess(this);
    simulator->start(QStringLiteral(QX31SIM_PATH),
        QStringList {"--bind", "127.0.0.1", "--port", QString::number(Board::boardPort)}
            + arguments);
    const QByteArray listening = "listening on 127.0.0.1:" + QByteArray::number(Board::boardPort);
    return simulator->waitForStarted(EventTimeoutMs)
        && waitFor([this, &listening] { return simulatorSaid(listening); }, EventTimeoutMs);
}

bool TestRecordingEndToEnd::simulatorSaid(const QByteArray &text)
{
    simulatorOutput += simulator->readAllStandardOutput();
    return simulatorOutput.contains(text);
}

void TestRecordingEndToEnd::recordSession(const QString &path, bool replay)
{
    MainWindow window;
    // Before the event loop runs, as --record does: nothing is missed.
    QVERIFY(window.startRecording(path));
    window.resize(1000, 800);
    window.show();
    auto *recorder = window.findChild<Recorder *>();
    QVERIFY(waitFor(
        [&] { return window.statusBar()->currentMessage().contains(QLatin1String("Connected")); },
        EventTimeoutMs));

    if (!replay) {
        registerBox(window, 0, QStringLiteral("On"))->click();
        registerBox(window, 2, QStringLiteral("On"))->click();
        // About two seconds of two motors at 200 Hz.
        QVERIFY(waitFor([&] { return recorder->rowsWritten() > 800; }, EventTimeoutMs));
        registerBox(window, 0, QStringLiteral("On"))->click();
        registerBox(window, 2, QStringLiteral("On"))->click();
        QVERIFY(waitFor(
            [&] {
                return tabColour(window, 0) == QColor(Qt::red)
                    && tabColour(window, 2) == QColor(Qt::red);
            },
            EventTimeoutMs));
    } else {
        QVERIFY(waitFor([&] { return simulatorSaid("replay finished"); }, EventTimeoutMs));
        const int start = simulatorOutput.indexOf("replay finished, ") + 17;
        const qulonglong sent
            = simulatorOutput.mid(start, simulatorOutput.indexOf(' ', start) - start).toULongLong();
        QVERIFY(sent > 700);
        qx31com_Counters counters {};
        QVERIFY(waitFor(
            [&] {
                qx31com_getCounters(&counters);
                return counters.received >= sent;
            },
            EventTimeoutMs));
        QCOMPARE(counters.lost + counters.dropped + counters.rejected, 0ull);
        // Everything the library took in, announced and delivered.
        for (qulonglong i = 0; i <= sent / 1024 + 1; ++i) {
            qx31com_update();
            QCoreApplication::sendPostedEvents(&window);
        }
    }
    window.stopRecording();
}

void TestRecordingEndToEnd::recordReplayRecordGivesTheSameSamples()
{
    const QString first = dir.filePath(QStringLiteral("first.csv"));
    // The middle one as MCAP: the tool writes it, the simulator replays it.
    const QString second = dir.filePath(QStringLiteral("second.mcap"));
    const QString third = dir.filePath(QStringLiteral("third.csv"));

    QVERIFY(startSimulator({"--firmware", "QX31 round trip, \"quoted\"", "--rate", "200"}));
    recordSession(first, false);
    cleanup();
    QVERIFY(startSimulator({"--replay", first, "--speed", "4"}));
    recordSession(second, true);
    cleanup();
    QVERIFY(startSimulator({"--replay", second, "--speed", "8"}));
    recordSession(third, true);

    QString error;
    const QList<RecordRow> live = RecordReader::readAll(first, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<RecordRow> replayed = RecordReader::readAll(second, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<RecordRow> twice = RecordReader::readAll(third, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QList<QByteArray> samples = lines(live, RecordRow::Event::MessageA);
    QVERIFY(samples.size() > 700);
    QCOMPARE(lines(replayed, RecordRow::Event::MessageA), samples);
    QCOMPARE(lines(twice, RecordRow::Event::MessageA), samples);
    // The replay answered with the recorded firmware text, and the board's
    // reports came back in the order recorded.
    const QList<QByteArray> firmware = lines(live, RecordRow::Event::Firmware);
    QCOMPARE(firmware.value(0),
        QByteArray("firmware,0,,,,,,,,,,,,,\"QX31 round trip, \"\"quoted\"\"\"\n"));
    QCOMPARE(lines(replayed, RecordRow::Event::Firmware), firmware);
    QCOMPARE(lines(replayed, RecordRow::Event::State), lines(live, RecordRow::Event::State));
}

// A recording started in the middle of a session, as the Record button does,
// opens with the board's last reports: its replay shows the panel as it was.
void TestRecordingEndToEnd::recordingStartedLaterReplaysThePanel()
{
    const QString path = dir.filePath(QStringLiteral("later.csv"));
    QVERIFY(startSimulator({"--rate", "200"}));
    {
        MainWindow window;
        window.resize(1000, 800);
        window.show();
        QVERIFY(waitFor(
            [&] {
                return window.statusBar()->currentMessage().contains(QLatin1String("Connected"));
            },
            EventTimeoutMs));
        registerBox(window, 1, QStringLiteral("On"))->click();
        QVERIFY(waitFor([&] { return tabColour(window, 1) != QColor(Qt::red); }, EventTimeoutMs));
        QVERIFY(window.startRecording(path));
        auto *recorder = window.findChild<Recorder *>();
        QVERIFY(waitFor([&] { return recorder->rowsWritten() > 100; }, EventTimeoutMs));
        window.stopRecording();
    }
    QString error;
    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QList<QByteArray> reports;
    for (RecordRow row : rows.mid(5, 10)) {
        QByteArray line;
        row.appendTo(line);
        reports.append(line);
    }
    QCOMPARE(reports.value(0), QByteArray("firmware,0,,,,,,,,,,,,,\"QX31 3.2.1 (simulated)\"\n"));
    QCOMPARE(reports.value(1), QByteArray("state,0,,,,,,,,COMCTRL,1,,,,\n"));
    QCOMPARE(reports.value(6), QByteArray("state,0,,0,,,,,,MMONITOR,0,,,,\n"));
    QCOMPARE(reports.value(7), QByteArray("state,0,,1,,,,,,MMONITOR,1,,,,\n"));
    cleanup();

    QVERIFY(startSimulator({"--replay", path, "--speed", "4"}));
    MainWindow replayed;
    replayed.resize(1000, 800);
    replayed.show();
    QVERIFY(waitFor([&] { return registerBox(replayed, 1, QStringLiteral("On"))->isChecked(); },
        EventTimeoutMs));
    QCOMPARE(tabColour(replayed, 1) == QColor(Qt::red), false);
    QVERIFY(!registerBox(replayed, 0, QStringLiteral("On"))->isChecked());
}

void TestRecordingEndToEnd::recordOptionOfTheProgram()
{
    QProcess help;
    help.start(QStringLiteral(QX31VIEW_PATH), {"--help"});
    QVERIFY(help.waitForFinished(EventTimeoutMs));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY2(help.readAllStandardOutput().contains("--record <file>"), "no --record in --help");

    QVERIFY(startSimulator({"--firmware", "QX31 launched"}));
    const QString path = dir.filePath(QStringLiteral("launch.csv"));
    QProcess tool;
    tool.start(QStringLiteral(QX31VIEW_PATH), {"--record", path});
    QVERIFY(tool.waitForStarted(EventTimeoutMs));
    // The board's answer to the tool's first request is in the file.
    QVERIFY(waitFor(
        [&] {
            QString error;
            const QList<QByteArray> firmware
                = lines(RecordReader::readAll(path, &error), RecordRow::Event::Firmware);
            return error.isEmpty() && firmware.size() == 1
                && firmware[0].endsWith(",\"QX31 launched\"\n");
        },
        EventTimeoutMs));
#ifdef Q_OS_WIN
    // Offscreen, the tool has no window that a close request could reach.
    tool.kill();
#else
    tool.terminate();
#endif
    QVERIFY(tool.waitForFinished(EventTimeoutMs));
}

QTEST_MAIN(TestRecordingEndToEnd)
#include "tst_recordingendtoend.moc"
