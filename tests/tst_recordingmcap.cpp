// MCAP recordings: the recorder's MCAP file says what its CSV file of the same
// run says, row for row and bit for bit, to our reader, to qx31export and to
// the reference reader (npm @mcap/core); CSV to MCAP to CSV gives the very
// bytes back; a damaged or cut file is refused with the reason; the per-motor
// CSV file.
#include "boardvalues.h"
#include "mcapcodec.h"
#include "mcaprecordencoder.h"
#include "recorder.h"
#include "recordreader.h"
#include "widecsvwriter.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

using Register = RecordRow::Register;

// A file that cannot be opened gives an empty array, the same as an empty file, so the tests read
// a program's output file only after its exit code has been found to be 0.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure. The QFile closes when the function returns, so the bytes are
// flushed before another program is started on the file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs a program of ours; its exit code, and its output in *output.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    // A program that cannot be started, one still running after 60 s and one that crashed all give
    // -1, which none of the callers takes for an expected code. After a failed wait *output stays
    // as it was, so a caller may print text from an earlier run.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    // Standard output comes first and standard error after it, not in the order of writing, so
    // tests search this text for parts or compare two runs that were joined the same way.
    if (output)
        *output = process.readAllStandardOutput() + process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Ten values, picked by index modulo 10 below, so the array must keep ten entries;
// csvWithEverything() also takes entries 6 (NaN) and 1 by number. 1e-45f rounds to the smallest
// subnormal, 1.17549435e-38f is the smallest normal float, and 599.99994f is the float just below
// 600. A text form with too few digits would turn that one into 600.
const float odd[] = {-0.0f, 1e-45f, std::numeric_limits<float>::max(), 0.1f,
    -std::numeric_limits<float>::infinity(), 599.99994f, std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
    1.17549435e-38f};

// Every kind of row, awkward floats and texts among them.
QByteArray csvWithEverything()
{
    // The texts hold what CSV quoting and text encoding can get wrong: quotes, commas, a tab,
    // backslashes, control characters and characters outside ASCII. The integers sit at the ends
    // of their ranges.
    QList<RecordRow> rows {
        RecordRow::meta(QStringLiteral("format"), QStringLiteral("1")),
        RecordRow::meta(QStringLiteral("tool"), QStringLiteral("qx31view \"test\", 1.0")),
        RecordRow::meta(QStringLiteral("address"), QStringLiteral("127.0.0.1")),
        RecordRow::meta(QStringLiteral("started"), QStringLiteral("2026-03-01T10:20:30.456Z")),
        RecordRow::meta(
            QStringLiteral("note"), QStringLiteral("tab\there, \\ and \x7f\u00e9\u20ac")),
        RecordRow::firmware(0, QStringLiteral("QX31 \x01\"3.2\" \\ \u00ff")),
        RecordRow::state(0, Register::ComCtrl, 0, -5),
        RecordRow::state(0, Register::MotorControl, 3, std::numeric_limits<qint32>::max()),
        RecordRow::state(1, Register::MotorMonitor, 0, std::numeric_limits<qint32>::min()),
        RecordRow::command(2, Register::ComCtrl, 0, std::numeric_limits<quint32>::max()),
        RecordRow::command(2, Register::MotorControl, 7, 2),
        RecordRow::command(2, Register::MotorMonitor, 1, 1),
        RecordRow::command(2, Register::AccelLimits, 0, 1),
        RecordRow::pidCommand(3, 2, odd[6], odd[1], -0.0f),
    };
    // Four rows share each recording time, from 10 ms for i = 0 to 759 ms for i = 2999. The board
    // time runs from 4294964295 to 4294967294, one short of the largest quint32, so a reader that
    // takes it as signed gives other numbers. The control value switches between the two ends of
    // qint32.
    for (int i = 0; i < 3000; ++i) {
        rows.append(RecordRow::messageA(10 + i / 4, quint32(i % 4),
            {quint32(4294967295u - 3000 + i), odd[i % 10], float(i) / 7, -float(i) * 1e-3f,
                i % 2 ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint32>::max(),
                -i}));
    }
    // An empty text must come back as a firmware row with an empty text, not as a missing row.
    rows.append(RecordRow::firmware(5000, QString()));
    QByteArray out = RecordRow::header();
    for (const RecordRow &row : std::as_const(rows))
        row.appendTo(out);
    return out;
}

// The records of an MCAP file's data section: opcode and offset.
QList<std::pair<quint8, qint64>> records(const QByteArray &file)
{
    // Steps from record to record after the leading magic. A record is one opcode byte, eight
    // bytes of length and then the content, hence the 9: a record with 20 bytes of content is left
    // by adding 29. The loop condition keeps the opcode and length inside the file, and the
    // DataEnd record is listed before the walk stops.
    QList<std::pair<quint8, qint64>> list;
    qint64 at = McapCodec::magicSize;
    while (at + 9 <= file.size()) {
        const quint8 opcode = quint8(file[at]);
        list.append({opcode, at});
        if (opcode == McapCodec::DataEnd)
            break;
        at += 9 + qint64(McapCodec::get<quint64>(file.constData() + at + 1));
    }
    return list;
}

// Gives the offset of the opcode byte, so callers add 9 to reach the record's content. Chunks are
// not opened: a record inside a chunk is not found here.
qint64 firstRecord(const QByteArray &file, quint8 opcode)
{
    for (const auto &[op, at] : records(file)) {
        if (op == opcode)
            return at;
    }
    return -1;
}

} // namespace

// The tests share one temporary directory and keep apart by file name. The rows of a data-driven
// test write the same names again, so each row must write its files before it reads them.
class TestRecordingMcap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void recordedAsTheCsv();
    void csvRoundTripIsExact_data();
    void csvRoundTripIsExact();
    void damagedFileRefused_data();
    void damagedFileRefused();
    void wideCsv();

private:
    // The build passes the path in as a macro, so the test runs the program of its own build and
    // not one found through PATH.
    QString exportTool() const { return QStringLiteral(QX31EXPORT_PATH); }
    QTemporaryDir dir;
};

void TestRecordingMcap::initTestCase()
{
    // When a check fails in initTestCase(), Qt Test runs none of the test functions, so they can
    // rely on the directory and the export tool.
    QVERIFY(dir.isValid());
    QVERIFY(QFile::exists(exportTool()));
}

// Two recorders of one run on the same clocks, one to CSV and one to MCAP.
void TestRecordingMcap::recordedAsTheCsv()
{
    // The upper-case ending of the MCAP name is on purpose: formatOf() must know the format
    // whatever the case of the extension.
    const QString csvPath = dir.filePath(QStringLiteral("run.csv"));
    const QString mcapPath = dir.filePath(QStringLiteral("run.MCAP"));
    QCOMPARE(Recorder::formatOf(mcapPath), Recorder::Format::Mcap);
    QCOMPARE(Recorder::formatOf(csvPath), Recorder::Format::Csv);
    // Both recorders capture this variable by reference, so one change moves the two clocks
    // together. With real clocks the recording times of the two files could differ and the byte
    // comparison would fail.
    qint64 steady = 1000;
    Recorder csv(nullptr);
    Recorder mcap(nullptr);
    const Recorder::Metadata metadata {QStringLiteral("qx31view test"), QStringLiteral("127.0.0.1"),
        {{QStringLiteral("robot"), QStringLiteral("kestrin \"07\"")}}};
    for (Recorder *recorder : {&csv, &mcap}) {
        // Clocks, the firmware text and the first states are set before start(), so both recorders
        // know the same board when their files begin.
        recorder->setClocks([] { return qint64(1767225600123); }, [&steady] { return steady; });
        recorder->addFirmware(QStringLiteral("QX31 \x01\"mcap\" \\ 2.0"));
        recorder->addState(Register::ComCtrl, 0, 1);
        recorder->addState(Register::MotorMonitor, 2, 1);
        QString error;
        QVERIFY2(recorder->start(recorder == &csv ? csvPath : mcapPath, metadata, &error),
            qPrintable(error));
    }
    QSignalSpy saved(&mcap, &Recorder::saved);

    // Steps 0, 400, 800, 1200 and 1600 wait a little longer than the flush interval at their end.
    // Rows are added within one pass of the event loop otherwise, and the wait is what lets a
    // timer run between them.
    for (int step = 0; step < 2000; ++step) {
        // Adds 0, 1 or 2 ms, so a step can share its recording time with the one before. It stands
        // outside the recorder loop: inside, the second recorder would see a later time than the
        // first.
        steady += step % 3;
        for (Recorder *recorder : {&csv, &mcap}) {
            for (quint32 motor = 0; motor < Board::motorCount; ++motor) {
                // Adding the motor number shifts the pattern, so that each motor meets all ten
                // awkward floats as the steps go on. The control value runs from -1000 to 999 over
                // the 2000 steps.
                recorder->addMessageA(motor,
                    {quint32(step * 10), odd[(step + motor) % 10], float(step) / 3,
                        float(motor) * 0.25f, int(step % 2001) - 1000, -step});
            }
            // True for steps 0, 250 and so on up to 1750, which is eight times. The counts of 8
            // checked further down, for reconnect commands and for link health, come from here.
            if (step % 250 == 0) {
                recorder->addCommand(Register::MotorControl, quint32(step % 4), 2);
                recorder->addCommand(
                    Register::MotorMonitor, 1, Board::MonitorOn, RecordRow::Source::Reconnect);
                recorder->addPidCommand(3, 1.5f, 0.1f, 0.0f);
                recorder->addState(Register::MotorControl, 3, step);
                recorder->addLinkHealth(4000.5, 0.0125, 3, step == 500);
            }
            if (step == 1000)
                recorder->addFirmware(QStringLiteral("QX44 1.0"));
        }
        // Several batches, so several chunks.
        if (step % 400 == 0)
            QTest::qWait(Recorder::flushIntervalMs + 20);
    }
    csv.stop();
    mcap.stop();
    // The signal must have come exactly once by the time stop() returns; no event loop runs
    // between the two.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(mcap.rowsWritten(), csv.rowsWritten());
    // 2000 steps with four motors make 8000 samples alone, and the other rows lift the count above
    // that. A run that lost its samples could not pass merely because both files lost the same
    // ones.
    QVERIFY(mcap.rowsWritten() > 8000);

    // Our reader: the same rows; the commands keep why they were sent.
    QString error;
    // readAll() reports trouble through the error text, so that is checked before the rows are
    // counted.
    const QList<RecordRow> rows = RecordReader::readAll(mcapPath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), csv.rowsWritten());
    // Pins the place of the extra metadata entry as the sixth row; a metadata row added before it
    // moves the index.
    QCOMPARE(rows[5].name, QStringLiteral("robot"));
    int reconnects = 0;
    for (const RecordRow &row : rows) {
        if (row.event == RecordRow::Event::Command) {
            // Only the MotorMonitor commands were added with Reconnect, so the register alone
            // tells which source a command must come back with.
            QCOMPARE(row.source,
                row.reg == Register::MotorMonitor ? RecordRow::Source::Reconnect
                                                  : RecordRow::Source::Tool);
            reconnects += row.source == RecordRow::Source::Reconnect;
        }
    }
    QCOMPARE(reconnects, 8);

    // Back to CSV: the CSV file of the run, byte for byte.
    const QString back = dir.filePath(QStringLiteral("run-back.csv"));
    QByteArray output;
    // The tool is told only the two paths; no option says which way to convert.
    QCOMPARE(run(exportTool(), {mcapPath, back}, &output), 0);
    // A comparison of bytes also catches differences that comparing floats would hide, such as the
    // sign of zero, and those it would invent, since NaN is unequal to itself.
    QCOMPARE(readFile(back), readFile(csvPath));

    // qx31tune takes either and says the same.
    QByteArray fromCsv;
    QByteArray fromMcap;
    // The exit code need not be 0 here. Whatever the tool makes of this artificial run, it must
    // make the same of both files.
    const int csvCode = run(QStringLiteral(QX31TUNE_PATH), {"--motor", "1", csvPath}, &fromCsv);
    QCOMPARE(run(QStringLiteral(QX31TUNE_PATH), {"--motor", "1", mcapPath}, &fromMcap), csvCode);
    // Each output may name its input file, so both paths are replaced by one word before the texts
    // are compared.
    QCOMPARE(
        fromMcap.replace(mcapPath.toUtf8(), "FILE"), fromCsv.replace(csvPath.toUtf8(), "FILE"));

#ifdef QX31_NODE
    // The reference reader reads every message as the CSV file has it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // NODE_PATH lets node find the modules in a directory that is not beside the script.
    environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral(QX31_NODE_MODULES));
    QCOMPARE(run(QStringLiteral(QX31_NODE), {QStringLiteral(QX31_MCAP_CHECK), mcapPath, csvPath},
                 &output, environment),
        0);
    qInfo("@mcap/core: %s", output.trimmed().constData());
    // One link health entry was added at each of the eight steps that 250 divides.
    QVERIFY2(output.contains("8 link health"), output.constData());
#else
    qInfo("node was not found when the build was configured: the reference reader is not run");
#endif
}

void TestRecordingMcap::csvRoundTripIsExact_data()
{
    // An empty value means that no --compression option is given, which is not the same as "none",
    // where the option is given and asks for plain chunks.
    QTest::addColumn<QString>("compression");
    QTest::newRow("default") << QString();
    QTest::newRow("none") << QStringLiteral("none");
    // A build without the library gets no row for that compression, rather than a skipped one.
    if (McapCodec::canCompress("zstd"))
        QTest::newRow("zstd") << QStringLiteral("zstd");
    if (McapCodec::canCompress("lz4"))
        QTest::newRow("lz4") << QStringLiteral("lz4");
}

void TestRecordingMcap::csvRoundTripIsExact()
{
    QFETCH(QString, compression);
    const QString in = dir.filePath(QStringLiteral("everything.csv"));
    const QString mcapPath = dir.filePath(QStringLiteral("everything.mcap"));
    const QString out = dir.filePath(QStringLiteral("everything-back.csv"));
    QVERIFY(writeFile(in, csvWithEverything()));
    QStringList arguments {in, mcapPath};
    // The option and its value go before the two paths.
    if (!compression.isEmpty())
        arguments = QStringList {QStringLiteral("--compression"), compression} + arguments;
    QByteArray output;
    QVERIFY2(run(exportTool(), arguments, &output) == 0, output.constData());
    const QByteArray file = readFile(mcapPath);
    // The first chunk's compression, as asked.
    const qint64 at = firstRecord(file, McapCodec::Chunk) + 9 + 8 + 8 + 8 + 4;
    QVERIFY(at > 9);
    // An MCAP string is a four-byte length and then its bytes, and "at" stands on that length. It
    // lies 37 bytes into the chunk record: 9 for opcode and length, 8 each for start time, end
    // time and uncompressed size, and 4 for the CRC.
    const QByteArray name = file.mid(at + 4, McapCodec::get<quint32>(file.constData() + at));
    // An uncompressed chunk carries an empty name in the file; the word "none" exists only as the
    // value of the option.
    QCOMPARE(name,
        compression.isEmpty()                      ? McapWriter::defaultCompression()
            : compression == QLatin1String("none") ? QByteArray()
                                                   : compression.toLatin1());
    QVERIFY2(run(exportTool(), {mcapPath, out}, &output) == 0, output.constData());
    QCOMPARE(readFile(out), readFile(in));
}

void TestRecordingMcap::damagedFileRefused_data()
{
    // The damage column is a keyword that damagedFileRefused() turns into a change of bytes. The
    // reason is only a part of the message that must appear, so it may stop where the rest depends
    // on the numbers.
    QTest::addColumn<QString>("compression");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cut in the middle") << "zstd"
                                       << "cut half"
                                       << "cut short: the file does not end";
    QTest::newRow("last byte missing") << ""
                                       << "cut 1"
                                       << "cut short";
    QTest::newRow("a chunk's record changed") << ""
                                              << "chunk"
                                              << "damaged: a chunk's CRC is";
    // The reason is shorter than in the row above because a changed byte in compressed data may
    // already fail to unpack, before a CRC can be compared.
    QTest::newRow("a compressed chunk changed") << "zstd"
                                                << "chunk"
                                                << "damaged: a chunk";
    // Metadata records stand outside the chunks, so no chunk's CRC covers them and only the one
    // over the whole data section can notice.
    QTest::newRow("metadata changed") << ""
                                      << "metadata"
                                      << "damaged: the data section's CRC is";
    QTest::newRow("summary changed") << ""
                                     << "summary"
                                     << "damaged: the summary's CRC is";
    QTest::newRow("a record's length") << ""
                                       << "length"
                                       << "runs past the data section";
    QTest::newRow("footer points away") << ""
                                        << "footer"
                                        << "the footer points outside the file";
}

void TestRecordingMcap::damagedFileRefused()
{
    QFETCH(QString, compression);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    // Uncompressed rows ask with an empty name, which has to count as supported; otherwise they
    // would be skipped too.
    if (!McapCodec::canCompress(compression.toLatin1()))
        QSKIP("this build has no zstd");
    McapRecordEncoder encoder({}, compression.toLatin1());
    QString error;
    for (int i = 0; i < 500; ++i)
        QVERIFY(encoder.add(
            RecordRow::messageA(i, quint32(i % 4), {quint32(i), 1, 2, 3, 4, 5}), &error));
    // The order matters: take() hands over the bytes so far, committed() confirms them, and only
    // then end() gives the closing part.
    QByteArray file = encoder.take();
    encoder.committed();
    const QByteArray end = encoder.end(true);
    // Counts on end() starting with the DataEnd record, 9 bytes of opcode and length and 4 of CRC,
    // with the summary right after it. It must be worked out before the closing part is appended,
    // while file.size() is still the offset where that part begins.
    const qint64 summary = file.size() + 13;
    file += end;
    // The footer is the last record before the closing magic, and footerSize includes its opcode
    // and length. The "footer" damage skips those 1 + 8 bytes and sets byte 6 of the little-endian
    // summary offset, which adds 2^48 and points far past the end.
    const qint64 footer = file.size() - McapCodec::magicSize - McapCodec::footerSize;
    // Each branch damages one place. "chunk" flips a bit 200 bytes into the record, past the
    // chunk's own fields. "length" sets the second highest byte of the length to 0x7f: the value
    // becomes huge but stays positive as a qint64.
    if (damage == QLatin1String("cut half"))
        file.truncate(file.size() / 2);
    else if (damage == QLatin1String("cut 1"))
        file.chop(1);
    else if (damage == QLatin1String("chunk"))
        file[firstRecord(file, McapCodec::Chunk) + 200] ^= 0x20;
    else if (damage == QLatin1String("metadata")) {
        // The last byte of its last value, the format's "1".
        const qint64 at = firstRecord(file, McapCodec::Metadata);
        // With a length of L the record's last byte is at + 8 + L. Flipping the lowest bit turns
        // "1" into "0", which is still well-formed text, so nothing but the CRC can tell.
        file[at + 8 + qint64(McapCodec::get<quint64>(file.constData() + at + 1))] ^= 0x01;
    } else if (damage == QLatin1String("summary"))
        file[summary + 20] ^= 0x01;
    else if (damage == QLatin1String("length"))
        file[firstRecord(file, McapCodec::Chunk) + 7] = 0x7f;
    else if (damage == QLatin1String("footer"))
        file[footer + 1 + 8 + 6] = 0x01;
    const QString path = dir.filePath(QStringLiteral("damaged.mcap"));
    QVERIFY(writeFile(path, file));
    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.startsWith(path + QLatin1String(":")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Nothing converted from it.
    const QString out = dir.filePath(QStringLiteral("damaged.csv"));
    // Earlier rows use the same name, so a leftover is removed first; the last check then speaks
    // of this run alone.
    QFile::remove(out);
    QByteArray output;
    QCOMPARE(run(exportTool(), {path, out}, &output), 2);
    QVERIFY2(output.contains(reason.toUtf8()), output.constData());
    QVERIFY(!QFile::exists(out));
}

// One line per board time, a column per motor and signal; a second sample of
// a motor at the same time and a board that starts its clock over start new
// lines.
void TestRecordingMcap::wideCsv()
{
    QList<RecordRow> rows;
    // Only the speed differs between samples; set point, current, control value and position are
    // fixed. The speed therefore shows which sample ended up in which line.
    auto sample = [&rows](qint64 recMs, quint32 motor, quint32 time, float speed) {
        rows.append(RecordRow::messageA(recMs, motor, {time, 300, speed, 0.5f, 7, -3}));
    };
    sample(1000, 0, 500, 1.5f);
    sample(1000, 2, 500, -0.0f);
    // A row that is not a sample must add no line and must not part the samples around it.
    rows.append(RecordRow::state(1001, Register::MotorMonitor, 1, 1));
    sample(1001, 1, 501, 0.1f);
    sample(1002, 0, 500, 2.5f); // motor 0 again at 500: a line of its own
    sample(1002, 1, 501, 0.2f);
    sample(1003, 3, 502, 3.0f);
    sample(5000, 0, 20, 4.0f); // the board started over
    sample(9000, 3, 25, 5.0f);

    QByteArray out;
    WideCsvWriter writer;
    for (const RecordRow &row : std::as_const(rows))
        writer.add(row, out);
    // Lines can be held back while a later sample may still belong before them, so the text is
    // complete only after finish().
    writer.finish(out);
    // The five empty columns of a motor that has no sample in the line.
    const QByteArray none = ",,,,,";
    // Lines go by board time until the clock starts over, so the one recorded at 1002 for time 500
    // stands before the one recorded at 1001 for time 501. After the restart, time 20 follows 502
    // instead of being sorted to the front.
    QCOMPARE(out,
        QByteArray("1000,500,300,1.5,0.5,7,-3" + none + ",300,-0,0.5,7,-3" + none + "\n"
            + "1002,500,300,2.5,0.5,7,-3" + none + none + none + "\n" + "1001,501" + none
            + ",300,0.1,0.5,7,-3" + none + none + "\n" + "1002,501" + none + ",300,0.2,0.5,7,-3"
            + none + none + "\n" + "1003,502" + none + none + none + ",300,3,0.5,7,-3\n"
            + "5000,20,300,4,0.5,7,-3" + none + none + none + "\n" + "9000,25" + none + none + none
            + ",300,5,0.5,7,-3\n"));
    QVERIFY(WideCsvWriter::header().startsWith(
        "rec_ms,time_ms,motor0_speed_setpoint_rpm,motor0_actual_speed_rpm,motor0_current_a,"
        "motor0_control_value,motor0_position_ticks,motor1_speed_setpoint_rpm"));
    // Two time columns and five per motor: with four motors that is 22 columns and 21 commas.
    QCOMPARE(WideCsvWriter::header().count(','), 1 + 5 * int(Board::motorCount));

    // qx31export --wide with a range, from a CSV and from an MCAP file alike.
    QByteArray csv = RecordRow::header();
    for (const RecordRow &row : std::as_const(rows))
        row.appendTo(csv);
    const QString in = dir.filePath(QStringLiteral("wide-in.csv"));
    QVERIFY(writeFile(in, csv));
    const QString mcapPath = dir.filePath(QStringLiteral("wide-in.mcap"));
    QCOMPARE(run(exportTool(), {in, mcapPath}), 0);
    for (const QString &source : {in, mcapPath}) {
        const QString out = dir.filePath(QStringLiteral("wide.csv"));
        QByteArray output;
        // The range is in seconds of recording time with both ends included: 1.001 keeps the
        // sample at 1001 ms, and 5 keeps the one at 5000 ms. The samples at 1000 and 9000 ms fall
        // outside.
        QCOMPARE(
            run(exportTool(), {"--wide", "--from", "1.001", "--to", "5", source, out}, &output), 0);
        const QList<QByteArray> lines = readFile(out).split('\n');
        QCOMPARE(lines.size(), 7); // the header, five lines, the empty rest
        QCOMPARE(lines[0] + '\n', WideCsvWriter::header());
        QVERIFY2(lines[1].startsWith("1002,500,300,2.5,"), lines[1].constData());
        QVERIFY2(lines[2].startsWith("1001,501,,"), lines[2].constData());
        QVERIFY2(lines[5].startsWith("5000,20,300,4,"), lines[5].constData());
    }
    QByteArray output;
    // A range without --wide must be refused with exit code 2 rather than be ignored.
    QCOMPARE(
        run(exportTool(), {"--from", "1", in, dir.filePath(QStringLiteral("x.csv"))}, &output), 2);
    QVERIFY2(output.contains("--from and --to go with --wide only"), output.constData());
}

// A QCoreApplication without a GUI is enough for the timers and processes used here. The .moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRecordingMcap)
#include "tst_recordingmcap.moc"
