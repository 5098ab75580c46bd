// qx31tune on recordings the test writes with the recording library: one of
// the simulated board's own datagrams, decoded as the tool receives them, and
// files and options that must be refused with exit code 2.
#include "boardvalues.h"
#include "gainsuggestion.h"
#include "motoridentifier.h"
#include "protocol.h"
#include "recordrow.h"
#include "simulatedboard.h"
#include "steppredictor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Applied twice in run(), once to the start and once to the finish, so one run can take up to two
// minutes before it counts as failed.
constexpr int ProcessTimeoutMs = 60000;

// The returned array copies the encoded bytes, so it stays valid after the stack buffer is gone.
QByteArray encoded(const qx31proto::Command &command)
{
    std::uint8_t buffer[qx31proto::MaxDatagramSize];
    const std::size_t size = qx31proto::encode(command, 0, buffer, sizeof buffer);
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

// The simulated board with motors 0 and 1 monitored at its default 100 Hz,
// recorded for `durationMs` as the tool records message A.
QList<RecordRow> simulatorSession(int durationMs, bool setPointSource = true)
{
    // Each call starts a fresh board. printsTheLibrarysFigures simulates the session a second time
    // and expects the figures of the recorded one, so equal arguments have to give equal samples.
    SimulatedBoard board("QX31 3.2.1 (simulated)");
    QList<qx31proto::Command> commands {
        qx31proto::SetMotorMonitor {0, Board::MonitorOn},
        qx31proto::SetMotorMonitor {1, Board::MonitorOn},
    };
    // Sent after the monitor commands, so both motors are still recorded; the "no motion" row
    // needs samples that are there but show no movement.
    if (!setPointSource)
        commands.append(qx31proto::SetComCtrl {Board::ComCtrlDisabled});
    for (const qx31proto::Command &command : commands) {
        const QByteArray bytes = encoded(command);
        board.handleDatagram(bytes.constData(), bytes.size());
    }
    // The format row comes first; dataAsItComes_data inserts its commands at index 1 to keep it
    // there.
    QList<RecordRow> rows {RecordRow::meta(QStringLiteral("format"), QStringLiteral("1"))};
    for (const QByteArray &d : board.advanceTo(quint32(durationMs), 100)) {
        const auto decoded = qx31proto::decodeBoardMessage(d.constData(), std::size_t(d.size()));
        // Datagrams that do not decode or that hold another message are passed over, so behind the
        // format row the list has message A rows alone, those of both motors mixed.
        if (decoded && std::holds_alternative<qx31proto::MessageA>(decoded->message)) {
            const auto &a = std::get<qx31proto::MessageA>(decoded->message);
            // The time is the sample's own, not that of a clock in the test, so the rows do not
            // depend on how fast the test runs.
            rows.append(RecordRow::messageA(a.sample.time, a.motor, a.sample));
        }
    }
    return rows;
}

// Keeps the order of the recording; a motor without message A gives an empty list.
QList<Board::MotorSample> samplesOf(const QList<RecordRow> &rows, quint32 motor)
{
    QList<Board::MotorSample> out;
    for (const RecordRow &row : rows) {
        if (row.event == RecordRow::Event::MessageA && row.motor == motor)
            out.append(row.sample);
    }
    return out;
}

struct Outcome
{
    // Stays -1 when the program does not start, does not finish in time or crashes, which no test
    // takes for the 0 or 2 it expects.
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

// QString::number writes a decimal point whatever the locale, so text(58.24, 1) is "58.2" on every
// machine.
QString text(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

// Qt Test runs initTestCase first and each _data function before the test it feeds, so the rows
// can already use m_session. After that the tests only read that recording; variants of it go into
// files of their own.
class TestTuneCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printsTheLibrarysFigures_data();
    void printsTheLibrarysFigures();
    void dataAsItComes_data();
    void dataAsItComes();
    void figureItCannotPredictIsAWord();
    void refusesWithExitCode2_data();
    void refusesWithExitCode2();
    void readsStandardInputToItsEnd_data();
    void readsStandardInputToItsEnd();
    void namedPipeReadOrRefusedAtOnce();

private:
    // Gives the path of a new file in m_dir, or an empty string if it could not be opened or
    // written in full.
    QString writeFile(const QList<RecordRow> &rows);
    // `whileRunning` is called between the start of the program and the wait for its end, for
    // input that has to be fed while it reads.
    Outcome run(const QStringList &arguments, const QByteArray &input = QByteArray(),
        const std::function<void()> &whileRunning = {});

    QTemporaryDir m_dir;
    // Counted up before each use, here and in dataAsItComes, so no two recordings share a name;
    // the first is session1.csv.
    int m_files = 0;
    QString m_session;
};

void TestTuneCommand::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // Without this check a program that was not built would show only as exit code -1 in each of
    // the tests.
    QVERIFY(QFile::exists(QStringLiteral(QX31TUNE_PATH)));
    // 13 s of both motors, written once. dataAsItComes_data builds a session of the same length,
    // so its cut at 6 to 8 s leaves a usable stretch on both sides.
    m_session = writeFile(simulatorSession(13000));
}

QString TestTuneCommand::writeFile(const QList<RecordRow> &rows)
{
    const QString path = m_dir.filePath(QStringLiteral("session%1.csv").arg(++m_files));
    QByteArray content = RecordRow::header();
    for (const RecordRow &row : rows)
        row.appendTo(content);
    QFile file(path);
    // The file is closed when `file` goes out of scope on return, so the content is on disk before
    // a program is started on the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// Runs the program to its end and collects exit code and output. The callers check the result,
// since a failed run is reported only through the exit code -1.
Outcome TestTuneCommand::run(const QStringList &arguments, const QByteArray &input,
    const std::function<void()> &whileRunning)
{
    QProcess process;
    process.start(QStringLiteral(QX31TUNE_PATH), arguments);
    Outcome out;
    if (!process.waitForStarted(ProcessTimeoutMs))
        return out;
    // Standard input is a pipe, written whole and closed.
    process.write(input);
    // The write above only queues the bytes; the channel closes once they have gone out. With
    // empty input the program finds the end of its standard input straight away.
    process.closeWriteChannel();
    if (whileRunning)
        whileRunning();
    // A timeout and a crash both return the default outcome. A process still running is killed
    // when `process` is destroyed.
    if (!process.waitForFinished(ProcessTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return out;
    out.exitCode = process.exitCode();
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    out.errors = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // A console program's text ends its lines with CR LF there.
    output.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.errors.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    // Empty parts are kept: text ending in a line feed gives an empty last element, and no output
    // at all gives a list of one empty string, which refusesWithExitCode2 compares with.
    out.lines = output.split(QLatin1Char('\n'));
    return out;
}

void TestTuneCommand::printsTheLibrarysFigures_data()
{
    QTest::addColumn<quint32>("motor");
    QTest::addColumn<QStringList>("options");
    // 0 for the balanced preset.
    QTest::addColumn<double>("lambdaMs");
    QTest::addColumn<bool>("accelLimit");
    // Without --accel-limit this row takes the branch for an unknown limit, where the figures with
    // the limit off are checked as well.
    QTest::newRow("balanced") << 0u << QStringList() << 0.0 << true;
    QTest::newRow("motor 1, acceleration limit off")
        << 1u << QStringList {QStringLiteral("--accel-limit"), QStringLiteral("off")} << 0.0
        << false;
    QTest::newRow("λ 12.5 ms") << 0u
                               << QStringList {QStringLiteral("--lambda-ms"),
                                      QStringLiteral("12.5"), QStringLiteral("--accel-limit"),
                                      QStringLiteral("on")}
                               << 12.5 << true;
}

// Repeats the chain from samples to fit, gains and predicted step with the library and compares
// the printed text. A change in the number of decimals or in the order of the first eight lines
// fails here too.
void TestTuneCommand::printsTheLibrarysFigures()
{
    QFETCH(quint32, motor);
    QFETCH(QStringList, options);
    QFETCH(double, lambdaMs);
    QFETCH(bool, accelLimit);
    const Outcome out
        = run(QStringList {m_session, QStringLiteral("--motor"), QString::number(motor)} + options);
    QCOMPARE(out.exitCode, 0);
    QCOMPARE(out.errors, QString());

    QString refusal;
    // The samples come from a new simulation, not from the file, so the comparison also shows that
    // writing and reading the recording keeps them precise enough for the printed decimals.
    const std::optional<Identification> fit
        = MotorIdentifier::identify(samplesOf(simulatorSession(13000), motor), &refusal);
    QVERIFY2(fit, qPrintable(refusal));
    const PlantModel &model = fit->model;
    // The balanced preset is half the time constant: 58.2 ms gives a lambda of 29.1 ms. QFETCH
    // made a local copy, so the row's own value stays 0.
    if (lambdaMs == 0)
        lambdaMs = model.timeConstantMs() / 2;
    const PiGains gains = GainSuggestion::forLambda(model, lambdaMs);
    const auto [from, to] = StepPredictor::defaultStep(fit->largestSpeedRpm);
    const PredictedStep step = StepPredictor::predict(model, gains, from, to, accelLimit);
    // `figures` can be empty and is dereferenced below, so the test has to stop here if it is.
    QVERIFY(step.figures);
    const QStringList expected {
        QStringLiteral("gain rpm per unit: ") + text(model.gainRpmPerUnit(), 2),
        QStringLiteral("time constant ms: ") + text(model.timeConstantMs(), 1),
        QStringLiteral("fit nrmse: ") + text(fit->nrmse, 3),
        QStringLiteral("suggested kp: ") + QString::number(gains.kp, 'g', 4),
        QStringLiteral("suggested ki: ") + QString::number(gains.ki, 'g', 4),
        QStringLiteral("predicted rise ms: ") + text(step.figures->riseTime, 1),
        QStringLiteral("predicted overshoot percent: ") + text(step.figures->overshootPercent, 1),
        QStringLiteral("predicted settling ms: ") + text(step.figures->settlingTime, 1),
    };
    // More than eight lines, as the verdict and the lines on lambda, limit and step follow; those
    // on lambda, limit and step may stand anywhere.
    QVERIFY(out.lines.size() > expected.size());
    QCOMPARE(out.lines.mid(0, expected.size()), expected);
    QVERIFY(out.lines.contains(QStringLiteral("lambda ms: ") + text(lambdaMs, 1)));
    // Without --accel-limit and without a command in the recording the state
    // is not known: on first, off labelled after.
    if (options.contains(QStringLiteral("--accel-limit"))) {
        QVERIFY(out.lines.contains(
            QStringLiteral("acceleration limit: ") + (accelLimit ? "on" : "off")));
    } else {
        QVERIFY(out.lines.contains(
            QStringLiteral("acceleration limit: unknown, the figures above with it on")));
        const PredictedStep off = StepPredictor::predict(model, gains, from, to, false);
        QVERIFY(out.lines.contains(QStringLiteral("predicted settling ms with the limit off: ")
            + text(off.figures->settlingTime, 1)));
    }
    // The verdict right after the first eight: the simulator's motor is first
    // order.
    QCOMPARE(out.lines.value(8), QStringLiteral("model check: fits"));
    QVERIFY(out.lines.contains(
        QStringLiteral("predicted step rpm: %1 to %2").arg(text(from, 0), text(to, 0))));

    // The simulator's motor: 6.5 rpm per unit, 58 ms (tst_tuningsim).
    QVERIFY2(std::abs(model.gainRpmPerUnit() / 6.53 - 1) < 0.1, qPrintable(out.lines[0]));
    // All comparisons before the last two would pass if program and library were wrong alike;
    // these hold the fit against the motor's known values. 10 % of 58.2 ms allows about 52.4 to
    // 64.0 ms.
    QVERIFY2(std::abs(model.timeConstantMs() / 58.2 - 1) < 0.1, qPrintable(out.lines[1]));
}

void TestTuneCommand::dataAsItComes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // An empty `line` is not looked for, while an empty `error` demands that the program wrote
    // nothing to standard error.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");

    const QList<RecordRow> session = simulatorSession(13000);
    const auto contentOf = [](const QList<RecordRow> &rows) {
        QByteArray content = RecordRow::header();
        for (const RecordRow &row : rows)
            row.appendTo(content);
        return content;
    };
    // The tool switched the limit off, then on again: the last one counts.
    QList<RecordRow> switched = session;
    // Index 1 puts the command behind the format row and ahead of all samples. The last argument
    // is the state sent, 0 for off and 1 for on.
    switched.insert(1, RecordRow::command(0, RecordRow::Register::AccelLimits, 0, 0));
    QTest::newRow("the limit as last sent") << contentOf(switched) << QStringList() << 0
                                            << "acceleration limit: off" << QString();
    // Goes in right behind the first command. Both carry time 0, so only their order in the file
    // tells which was sent last. The row above has already taken its content and stays at off.
    switched.insert(2, RecordRow::command(0, RecordRow::Register::AccelLimits, 0, 1));
    QTest::newRow("sent twice") << contentOf(switched) << QStringList() << 0
                                << "acceleration limit: on" << QString();

    // Killed while writing: the last line stops half-way.
    QByteArray cut = contentOf(session);
    // The search starts before the final line feed and so finds the one that ends the line before.
    // For a last line of 60 bytes with its line feed, the difference is 61 and 41 bytes are
    // chopped, which leaves 19. The last line must be longer than 20 bytes for text to be lost.
    cut.chop(cut.size() - cut.lastIndexOf('\n', cut.size() - 2) - 20);
    // Exit code 0 with text on standard error: the cut is reported, but the lines before it are
    // still evaluated.
    QTest::newRow("last line cut") << cut << QStringList() << 0 << "model check: fits"
                                   << "the last line is cut";

    // Motor 0's samples stop for 2 s half-way: refused whole, each side alone
    // identified.
    QList<RecordRow> gap;
    for (const RecordRow &row : session) {
        // Rows at exactly 6000 and 8000 ms stay. The motor is not asked for, so motor 1's samples
        // go as well; rows other than message A are kept.
        if (row.event != RecordRow::Event::MessageA || row.recMs < 6000 || row.recMs > 8000)
            gap.append(row);
    }
    QTest::newRow("a gap") << contentOf(gap) << QStringList() << 2 << QString()
                           << "(--from and --to, seconds of the recording)";
    // From 8.5 s to the end at 13 s there are about 450 samples at 100 Hz, well above the 50 the
    // fit needs.
    QTest::newRow("a gap, from after it") << contentOf(gap)
                                          << QStringList {QStringLiteral("--from"), QStringLiteral("8.5")}
                                          << 0 << "model check: fits" << QString();
    QTest::newRow("a gap, to before it") << contentOf(gap)
                                         << QStringList {QStringLiteral("--to"), QStringLiteral("5.9")}
                                         << 0 << "model check: fits" << QString();
    // The recording is the whole one without a gap, so the order of the two times is the only
    // reason to refuse.
    QTest::newRow("from after to") << contentOf(session)
                                   << QStringList {QStringLiteral("--from"), QStringLiteral("5"),
                                          QStringLiteral("--to"), QStringLiteral("4")}
                                   << 2 << QString() << "--from 5 is after --to 4";
}

// A recording as it comes: a board state the tool sent, a cut last line, a
// gap with a stretch chosen on either side.
void TestTuneCommand::dataAsItComes()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(QString, error);
    // Written here and not by writeFile, which takes whole rows and could not produce a line cut
    // half-way.
    const QString path = m_dir.filePath(QStringLiteral("session%1.csv").arg(++m_files));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    // Closed by hand because `file` is still in scope while the program runs; bytes left in its
    // buffer would be missing from what the program reads.
    file.close();
    const Outcome out = run(QStringList {path, QStringLiteral("--motor"), QStringLiteral("0")} + options);
    QCOMPARE(out.exitCode, exitCode);
    if (!line.isEmpty())
        QVERIFY2(out.lines.contains(line), qPrintable(out.lines.join(u'\n')));
    if (error.isEmpty())
        QCOMPARE(out.errors, QString());
    else
        QVERIFY2(out.errors.contains(error), qPrintable(out.errors));
}

void TestTuneCommand::figureItCannotPredictIsAWord()
{
    // A loop so slow that it has not settled by the end of the prediction.
    const Outcome out = run({m_session, QStringLiteral("--motor"), QStringLiteral("0"),
        QStringLiteral("--lambda-ms"), QStringLiteral("1e7")});
    QCOMPARE(out.exitCode, 0);
    // Guards the access to index 7, the eighth line, which keeps its place and label when a word
    // stands for the number.
    QVERIFY(out.lines.size() > 7);
    QCOMPARE(out.lines[7], QStringLiteral("predicted settling ms: not settled"));
}

void TestTuneCommand::refusesWithExitCode2_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QString session = m_session;
    const QStringList motor0 {QStringLiteral("--motor"), QStringLiteral("0")};
    QTest::newRow("no motor") << QStringList {session} << "--motor is missing";
    QTest::newRow("motor 4") << QStringList {session, QStringLiteral("--motor"),
        QStringLiteral("4")} << "invalid motor 4";
    QTest::newRow("motor not a number") << QStringList {session, QStringLiteral("--motor"),
        QStringLiteral("one")} << "invalid motor one";
    // 0 and -5 are numbers outside the range and "fast" is none. "inf" and "nan" are accepted by
    // QString's number parsing, so a check for a failed conversion alone would let them through.
    for (const char *lambda : {"0", "-5", "fast", "inf", "nan"}) {
        QTest::addRow("lambda %s", lambda)
            << (QStringList {session, QStringLiteral("--lambda-ms"), QString::fromLatin1(lambda)}
                   + motor0)
            << QStringLiteral("invalid lambda %1").arg(QString::fromLatin1(lambda));
    }
    QTest::newRow("lambda and preset")
        << (QStringList {session, QStringLiteral("--lambda-ms"), QStringLiteral("20"),
                QStringLiteral("--preset"), QStringLiteral("fast")}
               + motor0)
        << "do not go together";
    QTest::newRow("unknown preset")
        << (QStringList {session, QStringLiteral("--preset"), QStringLiteral("quick")} + motor0)
        << "invalid preset quick";
    QTest::newRow("accel limit yes")
        << (QStringList {session, QStringLiteral("--accel-limit"), QStringLiteral("yes")} + motor0)
        << "invalid --accel-limit yes";
    QTest::newRow("unknown option")
        << (QStringList {session, QStringLiteral("--rate"), QStringLiteral("5")} + motor0)
        << "Unknown option 'rate'";
    QTest::newRow("no file") << motor0 << "expected one recording, got 0";
    QTest::newRow("two files") << (QStringList {session, session} + motor0)
                               << "expected one recording, got 2";
    // Only the file name is expected in the message, as the system's wording for a missing file
    // differs between platforms.
    QTest::newRow("missing file") << (QStringList {m_dir.filePath(QStringLiteral("none.csv"))}
        + motor0) << "none.csv";
    // The program's own executable serves as a file that exists and can be read but holds no
    // recording.
    QTest::newRow("not a recording")
        << (QStringList {QStringLiteral(QX31TUNE_PATH)} + motor0) << "qx31tune";
    // Motor 2 is a valid number, but simulatorSession monitors only 0 and 1, so the refusal has to
    // come from the content of the recording.
    QTest::newRow("motor never monitored") << QStringList {session, QStringLiteral("--motor"),
        QStringLiteral("2")} << "holds no message A of motor 2";
    // 400 ms at 100 Hz are 40 samples per motor, ten short of the minimum.
    QTest::newRow("too few samples") << (QStringList {writeFile(simulatorSession(400))} + motor0)
                                     << "motor 0: too few samples: 40, the fit needs at least 50";
    // 5 s give about 500 samples, enough for the fit, so the missing motion is what it is refused
    // for.
    QTest::newRow("no motion") << (QStringList {writeFile(simulatorSession(5000, false))} + motor0)
                               << "motor 0: no motion";
}

void TestTuneCommand::refusesWithExitCode2()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Outcome out = run(arguments);
    QCOMPARE(out.exitCode, 2);
    // One empty string means that standard output stayed empty: a script reading the figures gets
    // none from a refused run.
    QCOMPARE(out.lines, QStringList {QString()});
    QVERIFY2(out.errors.startsWith(QStringLiteral("qx31tune: ")), qPrintable(out.errors));
    QVERIFY2(out.errors.contains(reason), qPrintable(out.errors));
}

void TestTuneCommand::readsStandardInputToItsEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("-") << QStringLiteral("-");
#ifndef Q_OS_WIN
    QTest::newRow("/dev/stdin") << QStringLiteral("/dev/stdin");
#endif
}

// The whole recording through a pipe gives what the file gives.
void TestTuneCommand::readsStandardInputToItsEnd()
{
    QFETCH(QString, name);
    QFile file(m_session);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    const QStringList motor0 {QStringLiteral("--motor"), QStringLiteral("0")};
    // The run on the file is the reference. Its exit code is checked first, so two runs failing
    // alike cannot pass as equal.
    const Outcome fromFile = run(QStringList {m_session} + motor0);
    QCOMPARE(fromFile.exitCode, 0);
    const Outcome fromPipe = run(QStringList {name} + motor0, content);
    QVERIFY2(fromPipe.errors.isEmpty(), qPrintable(fromPipe.errors));
    QCOMPARE(fromPipe.exitCode, 0);
    QCOMPARE(fromPipe.lines, fromFile.lines);

    // Nothing, whether the pipe was found closed or read to its end.
    const Outcome empty = run(QStringList {name} + motor0);
    QCOMPARE(empty.exitCode, 2);
    QVERIFY2(empty.errors.contains(QStringLiteral("not a recording"))
            || empty.errors.contains(QStringLiteral("a pipe that no program writes to")),
        qPrintable(empty.errors));
}

// A named pipe with a program writing to it is read to its end, its first
// byte too; one without is refused at once rather than waited for.
void TestTuneCommand::namedPipeReadOrRefusedAtOnce()
{
#ifdef Q_OS_WIN
    QSKIP("named pipes of the file system are a Unix matter");
#else
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QStringList arguments {fifo, QStringLiteral("--motor"), QStringLiteral("0")};

    // Opening a pipe for reading normally blocks until a writer comes. A program that waited would
    // run into the timeout and give -1 instead of 2.
    const Outcome unwritten = run(arguments);
    QCOMPARE(unwritten.exitCode, 2);
    QVERIFY2(unwritten.errors.contains(QStringLiteral("a pipe that no program writes to")),
        qPrintable(unwritten.errors));

    QFile file(m_session);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Read and write, so that opening does not wait for a reader; not
    // inherited, so that the pipe ends when this side closes it.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(writer >= 0);
    // These bytes are in the pipe before the program starts, so it finds a writer and data at
    // once. A pipe takes so small a write whole and without blocking. If the program lost a byte
    // while probing the pipe, the output or the exit code would show it.
    QCOMPARE(::write(writer, content.constData(), 100), ssize_t(100));
    // The rest is written only once the program runs, since a recording may be larger than the
    // pipe's buffer and the write would then block with nobody reading.
    const Outcome written = run(arguments, QByteArray(), [&] {
        qsizetype at = 100;
        while (at < content.size()) {
            const ssize_t n
                = ::write(writer, content.constData() + at, size_t(content.size() - at));
            // On an error the loop ends but the descriptor is still closed, so the program sees
            // the end of its input and the checks below fail instead of the test hanging.
            if (n <= 0)
                break;
            // A write may take fewer bytes than asked for, so the next one goes on from what was
            // actually taken.
            at += n;
        }
        ::close(writer);
    });
    QVERIFY2(written.errors.isEmpty(), qPrintable(written.errors));
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(written.lines, run({m_session, QStringLiteral("--motor"), QStringLiteral("0")}).lines);
#endif
}

// QProcess needs no window system, so a core application will do and the test also runs on
// machines without a display.
QTEST_GUILESS_MAIN(TestTuneCommand)
#include "tst_tunecommand.moc"
