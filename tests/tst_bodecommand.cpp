// qx31tune --bode on recordings of the simulated board's own datagrams,
// decoded as the tool receives them: its motor with a resonant shaft or a
// second pole, excited by a profile qx31tune writes and qx31sim plays.
#include "protocol.h"
#include "recordrow.h"
#include "simulatedtuning.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Makes recordings in memory by sending encoded commands to a simulated board and turning the
// datagrams it returns into the rows of a recording. Each data row describes one motor and one way
// of exciting and sampling it. The test writes that recording to a temporary file, runs the real
// qx31tune on it as a separate process, and checks the printed band and resonance and the response
// file against limits set for the row. A second recording supplies the model where the row asks
// for one.
constexpr int ProcessTimeoutMs = 60000;

QByteArray encoded(const qx31proto::Command &command)
{
    std::uint8_t buffer[qx31proto::MaxDatagramSize];
    const std::size_t size = qx31proto::encode(command, 0, buffer, sizeof buffer);
    // The array copies the bytes, so the result outlives the buffer on the stack.
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

// The defaults describe a PRBS run without the acceleration limit: 12 s at 1000 Hz, long enough to
// hold the 10 s profile. Rows are made by copying another row's session and changing what differs,
// so a changed default or base row reaches its copies as well.
struct Session
{
    MotorModel::Plant plant;
    bool prbs = true; // or the default steps
    bool accelLimit = false;
    double rateHz = 1000;
    int durationMs = 12000;
    // The model from a second recording of the default steps (limit on,
    // 100 Hz): a first-order fit does not explain a resonant motor's PRBS.
    bool modelFromSteps = false;
};

// Motor 0 of the simulated board, monitored, as the tool records it, with
// the acceleration limit command the tool sent.
QByteArray recording(const Session &session)
{
    SimulatedBoard board("QX31 3.2.1 (simulated)");
    board.setPlant(0, session.plant);
    // Without a profile of its own the board plays its default steps.
    if (session.prbs) {
        board.setProfile(0, SimulatedTuning::played(ExcitationProfile::prbs(100, 300, 10)));
    }
    QByteArray content = RecordRow::header();
    RecordRow::meta(QStringLiteral("format"), QStringLiteral("1")).appendTo(content);
    // Both commands are handled before the board's time advances, so monitoring and the limit
    // setting hold from the first sample.
    for (const qx31proto::Command &command : {qx31proto::Command {qx31proto::SetMotorMonitor {0, Board::MonitorOn}},
             qx31proto::Command {qx31proto::SetAccelLimits {session.accelLimit}}}) {
        const QByteArray bytes = encoded(command);
        board.handleDatagram(bytes.constData(), bytes.size());
    }
    // Written ahead of the samples, at time 0, with the value that was sent to the board. If the
    // two differed, the recording would misstate the conditions its samples were taken under.
    RecordRow::command(0, RecordRow::Register::AccelLimits, 0, session.accelLimit ? 1 : 0)
        .appendTo(content);
    for (const QByteArray &d : board.advanceTo(quint32(session.durationMs), session.rateHz)) {
        const auto decoded = qx31proto::decodeBoardMessage(d.constData(), std::size_t(d.size()));
        // Other messages from the board, and datagrams that do not decode, are left out of the
        // recording.
        if (decoded && std::holds_alternative<qx31proto::MessageA>(decoded->message)) {
            const auto &a = std::get<qx31proto::MessageA>(decoded->message);
            RecordRow::messageA(a.sample.time, a.motor, a.sample).appendTo(content);
        }
    }
    return content;
}

} // namespace

Q_DECLARE_METATYPE(Session)

class TestBodeCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printsTheResponse_data();
    void printsTheResponse();

private:
    QTemporaryDir m_dir;
};

void TestBodeCommand::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // Failing here stops the run with one clear message, where a missing program would otherwise
    // fail each data row.
    QVERIFY(QFile::exists(QStringLiteral(QX31TUNE_PATH)));
}

void TestBodeCommand::printsTheResponse_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<double>("resonanceHz"); // 0 for none
    QTest::addColumn<double>("bandAtLeastHz"); // the band reaches this far, or is none for 0
    QTest::addColumn<double>("bandBelowHz"); // and ends below this

    Session rigid;
    rigid.plant.noiseRpm = 1;
    // The upper limit of 500 Hz is half the 1000 Hz sampling rate, above which samples can't tell
    // frequencies apart.
    QTest::newRow("rigid") << rigid << 0.0 << 100.0 << 500.0;
    Session load = rigid;
    load.plant.resonanceHz = 60;
    load.plant.resonanceDamping = 0.05;
    load.plant.resonanceOnLoad = true;
    load.modelFromSteps = true;
    QTest::newRow("load side, 60 Hz") << load << 60.0 << 70.0 << 500.0;
    // Copied from rigid and not from load, so the resonance stays on the motor side.
    Session motor = rigid;
    motor.plant.resonanceHz = 50;
    motor.plant.resonanceDamping = 0.05;
    motor.modelFromSteps = true;
    QTest::newRow("motor side, 50 Hz") << motor << 50.0 << 70.0 << 500.0;
    Session slow = load;
    // The 60 Hz resonance is still in the plant, but 100 Hz sampling reaches no further than 50
    // Hz. The tool must therefore report none, and a band that ends below 50 Hz or no band.
    slow.rateHz = 100;
    slow.durationMs = 30000;
    QTest::newRow("100 Hz") << slow << 0.0 << 0.0 << 50.0;
    // Steps under the limit excite little at high frequencies, so either no band or one ending
    // below 10 Hz is accepted.
    Session steps = rigid;
    steps.prbs = false;
    steps.accelLimit = true;
    steps.rateHz = 100;
    steps.durationMs = 36000;
    QTest::newRow("default steps, limit on, 100 Hz") << steps << 0.0 << 0.0 << 10.0;
}

void TestBodeCommand::printsTheResponse()
{
    QFETCH(Session, session);
    QFETCH(double, resonanceHz);
    QFETCH(double, bandAtLeastHz);
    QFETCH(double, bandBelowHz);
    // The row's name goes into the file name, which keeps the rows' files apart. Its spaces and
    // commas need no quoting, as the arguments are passed as a list.
    const QString path = m_dir.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(recording(session));
    // Closed before the process starts, so that the tool does not read a file whose end is still
    // buffered.
    file.close();
    const QString bode = path + QStringLiteral(".bode.csv");
    QStringList arguments {
        path, QStringLiteral("--motor"), QStringLiteral("0"), QStringLiteral("--bode"), bode};
    if (session.modelFromSteps) {
        // The same motor as in the main recording, run for 18 s on the default steps. Only the
        // excitation and sampling differ, so the model fits the plant being measured.
        Session steps = session;
        steps.prbs = false;
        steps.accelLimit = true;
        steps.rateHz = 100;
        steps.durationMs = 18000;
        // Goes out of scope with this block, which flushes it before the process is started.
        QFile stepsFile(path + QStringLiteral(".steps.csv"));
        QVERIFY(stepsFile.open(QIODevice::WriteOnly));
        stepsFile.write(recording(steps));
        arguments << QStringLiteral("--model-from") << stepsFile.fileName();
    }

    QProcess process;
    process.start(QStringLiteral(QX31TUNE_PATH), arguments);
    // False after the timeout and also if the program could not be started.
    QVERIFY(process.waitForFinished(ProcessTimeoutMs));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(errors));
    // Warnings count as failures too, even with exit code 0.
    QCOMPARE(errors, QString());
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput())
                            .remove(QLatin1Char('\r'))
                            .split(QLatin1Char('\n'));

    // The printed figures, each once, in this order.
    const QStringList prefixes {QStringLiteral("usable band hz: "), QStringLiteral("measured ms: "),
        QStringLiteral("model ms: "), QStringLiteral("measured gain margin db: "),
        QStringLiteral("measured phase margin deg: "), QStringLiteral("resonance: ")};
    qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^usable band hz: .*")));
    // Above 0 and not merely found: other output has to come before the band line.
    QVERIFY(at > 0);
    // The six lines must follow each other directly. value() gives an empty string past the end,
    // so output cut short fails the check with no access out of range.
    for (const QString &prefix : prefixes) {
        QVERIFY2(lines.value(at).startsWith(prefix), qPrintable(lines.value(at)));
        if (prefix != prefixes.constLast())
            ++at;
    }
    const QString band = lines.filter(prefixes[0]).constFirst().mid(prefixes[0].size());
    // A limit of 0 means that no band is needed: none passes, and a printed band has to end below
    // the upper limit.
    if (bandAtLeastHz == 0) {
        if (band != QLatin1String("none")) {
            const double top = band.section(QStringLiteral(" to "), 1).toDouble();
            QVERIFY2(top < bandBelowHz, qPrintable(band));
        }
    } else {
        // For a band printed as 1 to 120 this gives 120. The word none has no second part and
        // converts to 0, which fails the lower limit as it should.
        const double top = band.section(QStringLiteral(" to "), 1).toDouble();
        QVERIFY2(top >= bandAtLeastHz && top < bandBelowHz, qPrintable(band));
    }
    const QStringList resonances = lines.filter(QRegularExpression(QStringLiteral("^resonance: ")));
    if (resonanceHz == 0) {
        QCOMPARE(resonances, QStringList {QStringLiteral("resonance: none")});
    } else {
        QCOMPARE(resonances.size(), 1);
        // The second word of the line is the frequency, accepted within 2 Hz of the plant's
        // resonance.
        const double hz = resonances[0].section(QLatin1Char(' '), 1, 1).toDouble();
        QVERIFY2(std::abs(hz - resonanceHz) <= 2, qPrintable(resonances[0]));
    }

    QFile csv(bode);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    QVERIFY(rows.value(0).startsWith(
        "frequency_hz,gain_db,phase_deg,coherence,model_gain_db,model_phase_deg,"));
    // The count includes the header and the empty piece after a final newline, so it is a rough
    // floor for the number of frequencies.
    QVERIFY(rows.size() > 30);
}

QTEST_GUILESS_MAIN(TestBodeCommand)
#include "tst_bodecommand.moc"
