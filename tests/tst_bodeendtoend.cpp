// The frequency response end to end on loopback, with the real programs:
// qx31tune writes a PRBS profile, qx31sim plays it on motor 0 at 1 kHz, the
// tool records the session as --record does (the acceleration limit sent off
// through the register panel, motor 0 monitored), and qx31tune --bode reads
// the recording. Binds the tool's fixed ports 8899 and 8809.
#include "boardvalues.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "qx31com.h"
#include "recorder.h"
#include "registerwidget.h"
#include "simulatorstop.h"
#include "waitfor.h"

#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace MainWindowProbe;

namespace {

// Bounds each wait in this test by itself. The longest is for more than 11500 rows at 1 kHz, some
// 11.5 s, so a value near 10000 would end that wait too early.
constexpr int EventTimeoutMs = 30000;

struct Outcome
{
    // Stays -1 when the program does not start, crashes or runs past the timeout, so a check for 0
    // fails on those too.
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// Blocks until the program ends and then collects both of its output streams. On a timeout or a
// crash the default Outcome goes back, with no lines and no error text.
Outcome run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Outcome out;
    if (!process.waitForFinished(EventTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return out;
    out.exitCode = process.exitCode();
    // Carriage returns go first: on Windows they would stay at the end of each value and break the
    // exact comparisons.
    out.lines = QString::fromUtf8(process.readAllStandardOutput())
                    .remove(QLatin1Char('\r'))
                    .split(QLatin1Char('\n'));
    out.errors = QString::fromUtf8(process.readAllStandardError());
    return out;
}

QString value(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    }
    return QStringLiteral("(no %1)").arg(name);
}

} // namespace

class TestBodeEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void profileRecordedThenMeasured();

private:
    QTemporaryDir m_dir;
    // Set only while a simulator started by the test exists; cleanup() stops and deletes it.
    QProcess *m_simulator = nullptr;
};

void TestBodeEndToEnd::initTestCase()
{
    MainWindowProbe::useTestSettings();
    QSettings().clear();
    QVERIFY(m_dir.isValid());
}

// Runs after a failed check too, as QVERIFY merely returns from the test function. Without it the
// simulator would go on holding its port. The pointer is null when the test failed before creating
// the process.
void TestBodeEndToEnd::cleanup()
{
    if (!m_simulator)
        return;
    SimulatorStop::request(*m_simulator);
    QVERIFY(m_simulator->waitForFinished(EventTimeoutMs));
    delete m_simulator;
    m_simulator = nullptr;
}

void TestBodeEndToEnd::profileRecordedThenMeasured()
{
    const QString profile = m_dir.filePath(QStringLiteral("prbs.txt"));
    // The set-point switches between 200 and 400 rpm, 100 either side of 300, over a cycle of 10
    // s.
    const Outcome written = run(QStringLiteral(QX31TUNE_PATH),
        {"--excitation", "prbs", "--amplitude", "100", "--around", "300", "--seconds", "10",
            "--write", profile});
    QVERIFY2(written.exitCode == 0, qPrintable(written.errors));
    QCOMPARE(value(written.lines, QStringLiteral("cycle ms")), QStringLiteral("10000"));

    m_simulator = new QProcess(this);
    m_simulator->start(QStringLiteral(QX31SIM_PATH),
        {"--bind", "127.0.0.1", "--port", QString::number(Board::boardPort), "--rate", "1000",
            "--noise", "0:1", "--profile", "0:" + profile});
    // Gathers the output over several reads: each read empties the process's buffer, and the
    // awaited line may arrive in pieces.
    QByteArray said;
    QVERIFY(m_simulator->waitForStarted(EventTimeoutMs));
    QVERIFY(waitFor(
        [&] {
            said += m_simulator->readAllStandardOutput();
            return said.contains("listening on 127.0.0.1:");
        },
        EventTimeoutMs));

    const QString recording = m_dir.filePath(QStringLiteral("session.csv"));
    {
        MainWindow window;
        // Recording is on before the limit is sent off and motor 0 monitored, so that both fall
        // within the recorded session. The block around the window ends before qx31tune opens the
        // file.
        QVERIFY(window.startRecording(recording));
        window.show();
        QVERIFY(waitFor(
            [&] {
                return window.statusBar()->currentMessage().contains(QLatin1String("Connected"));
            },
            EventTimeoutMs));
        // Raised on the panel's behalf, without operating its controls.
        emit window.findChild<RegisterWidget *>()->setAccelLimitsEnabled(false);
        registerBox(window, 0, QStringLiteral("On"))->click();
        // Eleven seconds of motor 0 at 1 kHz: a cycle of the profile and more.
        auto *recorder = window.findChild<Recorder *>();
        QVERIFY(waitFor([&] { return recorder->rowsWritten() > 11500; }, EventTimeoutMs));
        window.stopRecording();
        // Read while the window still exists. The library's own count of messages has to bear out
        // the number of rows written.
        qx31com_Counters counters {};
        qx31com_getCounters(&counters);
        QVERIFY(counters.received > 11500);
    }

    const QString bode = m_dir.filePath(QStringLiteral("response.csv"));
    const Outcome measured = run(
        QStringLiteral(QX31TUNE_PATH), {recording, "--motor", "0", "--bode", bode});
    QVERIFY2(measured.exitCode == 0, qPrintable(measured.errors));
    const QString band = value(measured.lines, QStringLiteral("usable band hz"));
    // The band reads like "1 to 200", split here into 1 and 200. A missing line gives 0 for low
    // and fails the check below.
    const double low = band.section(QStringLiteral(" to "), 0, 0).toDouble();
    const double high = band.section(QStringLiteral(" to "), 1, 1).toDouble();
    // At 1000 samples a second nothing above 500 Hz can be told apart, so the band has to end
    // below that.
    QVERIFY2(low > 0 && low <= 1.5 && high >= 100 && high < 500, qPrintable(band));
    QCOMPARE(value(measured.lines, QStringLiteral("resonance")), QStringLiteral("none"));
    QCOMPARE(value(measured.lines, QStringLiteral("response acceleration limit")),
        QStringLiteral("off"));
    // The simulator's rigid motor under its balanced gains: as the model says.
    const double ms = value(measured.lines, QStringLiteral("measured ms")).toDouble();
    // The two peaks may differ by less than 0.1. A missing measured value reads as 0 and is caught
    // by ms > 0.
    const double modelMs = value(measured.lines, QStringLiteral("model ms")).toDouble();
    QVERIFY2(ms > 0 && std::abs(ms - modelMs) < 0.1,
        qPrintable(measured.lines.join(QLatin1Char('\n'))));
    QFile csv(bode);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readLine().startsWith("frequency_hz,gain_db,phase_deg,coherence,"));
}

QTEST_MAIN(TestBodeEndToEnd)
#include "tst_bodeendtoend.moc"
