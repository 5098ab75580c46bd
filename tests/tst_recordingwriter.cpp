// The recorder: rows reach the file in order, and a file that cannot be
// written, at the start or midway, stops the recording with a message and
// leaves every whole row written before.
#include "boardvalues.h"
#include "recorder.h"
#include "recordreader.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Each recording here is started with these two values. rowsWrittenInOrder expects them back as
// the text of rows 1 and 2, so repeated calls must return the same strings.
Recorder::Metadata metadata()
{
    return {QStringLiteral("qx31view test"), QStringLiteral("127.0.0.1")};
}

// The comma and the quotes force CSV quoting: in the file the field is enclosed in quotes and its
// inner quotes are doubled, as the expected text in rowsWrittenInOrder spells out.
const QString firmware = QStringLiteral("QX31 \"writer\", test");

} // namespace

// The tests have separate Recorder objects and share just the temporary folder, so a new test
// needs a file name that no other one relies on.
class TestRecordingWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rowsWrittenInOrder();
    void unwritableFileRefused_data();
    void unwritableFileRefused();
    void fullDiskMidwayKeepsWholeRows_data();
    void fullDiskMidwayKeepsWholeRows();
    void pipeThatTakesNothing_data();
    void pipeThatTakesNothing();
    void pipeReaderGoesAway();

private:
    // Returns the path of a new named pipe, or an empty string where none could be made, so
    // callers check for empty first.
    QString makePipe(const QString &name);

    // QTemporaryDir deletes the folder with its contents when the test object is destroyed.
    QTemporaryDir dir;
};

void TestRecordingWriter::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the test functions, which could not
    // build usable paths without the folder.
    QVERIFY(dir.isValid());
}

// Records a known sequence, reads the file back through RecordReader and compares by index. The
// indexes rest on three blocks: the opening rows, the samples, and four closing rows.
void TestRecordingWriter::rowsWrittenInOrder()
{
    const QString path = dir.filePath(QStringLiteral("order.csv"));
    Recorder recorder(nullptr);
    // The board's reports before the start open the recording; a later one
    // replaces an earlier one.
    recorder.addFirmware(QStringLiteral("QX31 0.9"));
    recorder.addFirmware(firmware);
    recorder.addState(RecordRow::Register::MotorMonitor, 3, 0);
    recorder.addState(RecordRow::Register::MotorMonitor, 3, 1);
    recorder.addState(RecordRow::Register::MotorControl, 1, 2);
    // The states are added as monitor, control, ComCtrl but expected back as ComCtrl, control,
    // monitor: the opening rows do not follow the order of arrival.
    recorder.addState(RecordRow::Register::ComCtrl, 0, 3);
    // The spies are attached just before start(), so their counts cover the recording itself and
    // not the reports that came earlier.
    QSignalSpy written(&recorder, &Recorder::rowsWrittenChanged);
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    QSignalSpy saved(&recorder, &Recorder::saved);
    QString error;
    QVERIFY2(recorder.start(path, metadata(), &error), qPrintable(error));
    QVERIFY(recorder.isRecording());
    QCOMPARE(changed.size(), 1);
    // Five meta rows, then one firmware row and three state rows, make 9. Four states were added,
    // but the second report for monitor 3 took the place of the first.
    const int first = 5 + 4; // meta, firmware and the three states

    const int samples = 5000;
    // Sample i carries values computed from i, so the reading loop can recompute them and notice a
    // lost, doubled or swapped row. The modulo spreads the samples over the motors.
    for (int i = 0; i < samples; ++i)
        recorder.addMessageA(
            quint32(i % Board::motorCount), {quint32(i), float(i) / 7, -float(i), 0.5f, i, -i});
    // These four calls give the closing rows at first + samples + 0 to + 3: command, gains, state,
    // firmware. With 9 opening rows and 5000 samples the total is 5013.
    recorder.addCommand(RecordRow::Register::MotorMonitor, 2, 1);
    recorder.addPidCommand(1, 1.5f, 0.25f, 0.0f);
    recorder.addState(RecordRow::Register::MotorMonitor, 2, 1);
    recorder.addFirmware(QStringLiteral("QX44 1.0.7"));
    // Written in batches while the caller goes on.
    QTRY_COMPARE(recorder.rowsWritten(), qint64(first + samples + 4));
    // Read after the last row was counted as written and before stop(), because elapsedMs() is 0
    // again afterwards. That makes it an upper bound for the rows' times.
    const qint64 elapsed = recorder.elapsedMs();
    recorder.stop();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorder.elapsedMs(), 0);
    // One change from start() and one from stop().
    QCOMPARE(changed.size(), 2);
    // The last progress signal has to carry the final total, or a display fed by it would stay
    // behind the file.
    QCOMPARE(written.last().at(0).toLongLong(), qint64(first + samples + 4));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), path);
    QCOMPARE(saved.at(0).at(1).toLongLong(), qint64(first + samples + 4));

    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), first + samples + 4);
    // Every row on the recording's clock, in order, none after the time read
    // while recording.
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY2(rows[i - 1].recMs <= rows[i].recMs, qPrintable(QString::number(i)));
    QVERIFY(rows.last().recMs <= elapsed);
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(int(rows[i].event), int(RecordRow::Event::Meta));
        names.append(rows[i].name);
    }
    QCOMPARE(names, (QStringList {"format", "tool", "address", "firmware", "started"}));
    QCOMPARE(rows[1].text, metadata().tool);
    QCOMPARE(rows[2].text, metadata().address);
    QCOMPARE(rows[3].text, firmware);
    // The start time differs on each run, so the test asks just for a valid ISO time with
    // milliseconds.
    QVERIFY(QDateTime::fromString(rows[4].text, Qt::ISODateWithMs).isValid());
    QByteArray reports;
    // Rows 5 to 8 are turned back into CSV text, so that one comparison covers each column,
    // including those that must stay empty.
    for (int i = 5; i < first; ++i)
        rows[i].appendTo(reports);
    QCOMPARE(reports,
        QByteArray("firmware,0,,,,,,,,,,,,,\"QX31 \"\"writer\"\", test\"\n"
                   "state,0,,,,,,,,COMCTRL,3,,,,\n"
                   "state,0,,1,,,,,,MCTRL,2,,,,\n"
                   "state,0,,3,,,,,,MMONITOR,1,,,,\n"));
    // The floats are compared with the same expression that produced them, so the file must hold
    // enough digits to give float(i) / 7 back.
    for (int i = 0; i < samples; ++i) {
        const RecordRow &row = rows[first + i];
        QCOMPARE(int(row.event), int(RecordRow::Event::MessageA));
        QCOMPARE(row.sample.time, quint32(i));
        QCOMPARE(row.motor, quint32(i % Board::motorCount));
        QCOMPARE(row.sample.speedSetPoint, float(i) / 7);
        QCOMPARE(row.sample.position, -i);
    }
    // Index first + samples is the command row, so the gains are one further on and the state two.
    const RecordRow &pid = rows[first + samples + 1];
    QCOMPARE(pid.reg, RecordRow::Register::Pid);
    QCOMPARE(pid.kp, 1.5f);
    QCOMPARE(int(rows[first + samples + 2].event), int(RecordRow::Event::State));
    QCOMPARE(rows.last().text, QStringLiteral("QX44 1.0.7"));

    // Nothing is added once stopped.
    recorder.addMessageA(0, {1, 2, 3, 4, 5, 6});
    QCOMPARE(RecordReader::readAll(path, &error).size(), rows.size());
}

void TestRecordingWriter::unwritableFileRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    // An ordinary file that the first case uses as if it were a folder. It stays in the temporary
    // folder after this function returns.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // The system's own text for the error each one gives.
#ifdef Q_OS_WIN
    const int notAFolder = ERROR_PATH_NOT_FOUND;
    const int aFolder = ERROR_ACCESS_DENIED;
#else
    // POSIX reports a path that runs through an ordinary file as ENOTDIR, and opening a folder for
    // writing as EISDIR. The expected text is made from these codes, so it matches the system's
    // wording.
    const int notAFolder = ENOTDIR;
    const int aFolder = EISDIR;
#endif
    QTest::newRow("folder that is a file")
        << dir.filePath(QStringLiteral("plain/x.csv")) << qt_error_string(notAFolder);
    QTest::newRow("a folder") << dir.path() << qt_error_string(aFolder);
#ifdef Q_OS_UNIX
    // Opening it for writing would wait for a reader.
    QTest::newRow("a pipe no program reads")
        << makePipe(QStringLiteral("unread")) << QStringLiteral("no program reads from this pipe");
#endif
#ifdef Q_OS_LINUX
    // /dev/full can be opened, and fails on writing with ENOSPC. The case passes only if start()
    // has tried a write before it returns.
    QTest::newRow("full disk") << QStringLiteral("/dev/full") << qt_error_string(ENOSPC);
#endif
}

// A refused start must look as if nothing had happened: start() returns false with the path and
// the reason in the error, and no recordingChanged goes out.
void TestRecordingWriter::unwritableFileRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    Recorder recorder(nullptr);
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    QString error;
    QVERIFY(!recorder.start(path, metadata(), &error));
    QVERIFY(!recorder.isRecording());
    QVERIFY2(error.startsWith(QStringLiteral("Cannot record to ") + QDir::toNativeSeparators(path)),
        qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(changed.size(), 0);
}

// The file name's extension selects the format, so one test body covers both.
void TestRecordingWriter::fullDiskMidwayKeepsWholeRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << QStringLiteral("full.csv");
    QTest::newRow("MCAP") << QStringLiteral("full.mcap");
}

// Lowers the process's file size limit, adds rows until a write fails, then lifts the limit and
// checks that the file can be read and agrees with the recorder's own count.
void TestRecordingWriter::fullDiskMidwayKeepsWholeRows()
{
    QFETCH(QString, name);
#ifndef Q_OS_UNIX
    QSKIP("a file size limit stands in for a full disk on Unix only");
#else
    // The process may write no file beyond limit bytes: a disk that fills up
    // in the middle of a batch, in the middle of a row.
    const rlim_t limit = 20000;
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, whose text "File too large" is expected below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // A failed QVERIFY or QCOMPARE returns from the function at once; the guard then still
    // restores the limit and the handler for the tests that follow.
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    });

    const QString path = dir.filePath(name);
    const bool mcap = Recorder::formatOf(path) == Recorder::Format::Mcap;
    Recorder recorder(nullptr);
    QSignalSpy stopped(&recorder, &Recorder::stoppedWithError);
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    QString error;
    QVERIFY2(recorder.start(path, metadata(), &error), qPrintable(error));
    // At most 100 rounds of 50 rows, 5000 in all. The loop ends early once the error has been
    // reported.
    for (int i = 0; i < 100 && stopped.isEmpty(); ++i) {
        for (int j = 0; j < 50; ++j)
            recorder.addMessageA(1, {quint32(i * 50 + j), 123.456f, 0.1f, 7.0f, i, j});
        // qWait runs the event loop, so the recorder's timers and signals are served between the
        // rounds.
        QTest::qWait(Recorder::flushIntervalMs / 4);
    }
    QTRY_COMPARE(stopped.size(), 1);
    // The limit is lifted here by hand, before the file is examined; dismissing the guard keeps it
    // from doing the same again at the end.
    restore.dismiss();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    const QString message = stopped.at(0).at(0).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("File too large")), qPrintable(message));
    QVERIFY(!recorder.isRecording());
    // The start and the stop caused by the error; the extra stop() below comes after this count.
    QCOMPARE(changed.size(), 2);
    recorder.stop(); // harmless after the error

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.size() <= qsizetype(limit));
    // An MCAP file is cut back to its last whole chunk and ended after it.
    QVERIFY(content.endsWith(mcap ? QByteArray("\x89MCAP0\r\n") : QByteArray("\n")));
    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(rows.size() > (mcap ? 10 : 100));
    // One line of a CSV file is the header and not a row, hence the minus one.
    if (!mcap)
        QCOMPARE(rows.size(), content.count('\n') - 1);
    // Five opening rows come before the samples, and position holds j. With 105 rows there are 100
    // samples, the last has index 99, and (105 - 6) % 50 gives 49.
    QCOMPARE(rows.last().sample.position, int((rows.size() - 6) % 50));
    // A row that was cut off must not be counted, so the recorder's total has to equal what the
    // reader finds.
    QCOMPARE(recorder.rowsWritten(), qint64(rows.size()));
#endif
}

QString TestRecordingWriter::makePipe(const QString &name)
{
#ifdef Q_OS_UNIX
    // The path is unlinked before mkfifo, which fails if the name exists. pipeThatTakesNothing
    // needs this, as two of its cases use the same name for each format.
    const QString path = dir.filePath(name);
    ::unlink(QFile::encodeName(path).constData());
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return QString();
    return path;
#else
    Q_UNUSED(name);
    return QString();
#endif
}

// Two formats times two ways to end: the waiting rows pass the bound while recording, or stop()
// gives up on a small number of rows.
void TestRecordingWriter::pipeThatTakesNothing_data()
{
    QTest::addColumn<bool>("fillBacklog");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("name");
    for (const char *name : {"stalled.csv", "stalled.mcap"}) {
        // Takes what follows the first dot, so "stalled.csv" gives "csv" for the case's name.
        const QString format = QString::fromLatin1(name).section(QLatin1Char('.'), 1);
        QTest::addRow("more waits than the bound, %s", qPrintable(format))
            << true << QStringLiteral("stopped: the file does not keep up (more than 64 MiB waiting)")
            << QString::fromLatin1(name);
        QTest::addRow("stopped, %s", qPrintable(format))
            << false << QStringLiteral("stopped: the file did not take the last rows within 2 s")
            << QString::fromLatin1(name);
    }
}

// A reader that opened the pipe and never reads is what a hung network share
// looks like: the tool goes on, and the recording ends with a message.
void TestRecordingWriter::pipeThatTakesNothing()
{
#ifndef Q_OS_UNIX
    QSKIP("named pipes are made on Unix only");
#else
    QFETCH(bool, fillBacklog);
    QFETCH(QString, reason);
    QFETCH(QString, name);
    const QString path = makePipe(name);
    QVERIFY(!path.isEmpty());
    // O_NONBLOCK lets the reading end open without waiting for a writer. With a reader present,
    // start() can open the pipe instead of refusing it as one that no program reads.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // The reader stays open to the end of the test; closing it earlier would turn the stall into a
    // broken pipe, which pipeReaderGoesAway covers.
    auto closeReader = qScopeGuard([reader] { ::close(reader); });
    if (Recorder::formatOf(path) == Recorder::Format::Mcap) {
        // Compressed, these rows would take long to fill the pipe: it is full
        // from the start.
        const int filler = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(filler >= 0);
        // The writes do not wait, so the loop ends when the pipe takes no more. The bytes stay in
        // the pipe after the filler closes, because the reader still holds it open.
        const QByteArray block(4096, 'f');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) { }
        ::close(filler);
    }

    Recorder recorder(nullptr);
    QSignalSpy stopped(&recorder, &Recorder::stoppedWithError);
    QSignalSpy saved(&recorder, &Recorder::saved);
    QString error;
    QVERIFY2(recorder.start(path, metadata(), &error), qPrintable(error));
    // The timer ticks only while this thread's event loop runs, so the count shows whether the
    // stalled file blocks the caller.
    int beats = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, this, [&beats] { ++beats; });
    heartbeat.start(10);

    // Long rows, so that the bound is reached with fewer of them.
    const QString text(Board::maxFirmwareTextLength, QLatin1Char('x'));
    // Twice the bound in text alone, so the backlog must pass it before the loop runs out. The
    // other case adds 2000 rows and leaves the ending to stop().
    const qint64 rows = fillBacklog ? (Recorder::maxBacklogBytes / text.size()) * 2 : 2000;
    for (qint64 i = 0; i < rows && stopped.isEmpty(); ++i) {
        recorder.addFirmware(text);
        // The loop itself never returns to the event loop, so the heartbeat and queued signals get
        // a turn at every 4000th row.
        if (i % 4000 == 0)
            QCoreApplication::processEvents();
    }
    if (fillBacklog)
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 30000);
    else
        recorder.stop();
    QCOMPARE(stopped.size(), 1);
    const int beatsAtTheEnd = beats;
    // A further tick after the end shows that the event loop still runs. Ticks before the end are
    // required just for the backlog case, as the other may spend its time inside stop().
    QTRY_VERIFY(beats > beatsAtTheEnd);
    QVERIFY(beatsAtTheEnd > 0 || !fillBacklog);

    QVERIFY(!recorder.isRecording());
    // A recording that ended with an error must not be announced as saved as well.
    QCOMPARE(saved.size(), 0);
    const QString message = stopped.at(0).at(0).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path) + QLatin1String(" ") + reason),
        qPrintable(message));
    // The count is formatted by the locale, with group separators where it has them: 1234 reads
    // "1,234" in US English.
    QVERIFY2(message.endsWith(QStringLiteral(". The %1 rows written before are kept.")
                                  .arg(QLocale().toString(recorder.rowsWritten()))),
        qPrintable(message));

    // The next recording goes to a file that takes it.
    const QString next = dir.filePath(QStringLiteral("after-stall.csv"));
    // The same Recorder is used again, so a stalled recording must leave nothing behind that
    // hinders the next. The single saved signal belongs to this second one.
    QVERIFY2(recorder.start(next, metadata(), &error), qPrintable(error));
    recorder.stop();
    QCOMPARE(saved.size(), 1);
#endif
}

// The reader must be open during start() and closed before the next row, so that the failure falls
// on a write in a running recording.
void TestRecordingWriter::pipeReaderGoesAway()
{
#ifndef Q_OS_UNIX
    QSKIP("named pipes are made on Unix only");
#else
    const QString path = makePipe(QStringLiteral("closed"));
    QVERIFY(!path.isEmpty());
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    Recorder recorder(nullptr);
    QSignalSpy stopped(&recorder, &Recorder::stoppedWithError);
    QString error;
    QVERIFY2(recorder.start(path, metadata(), &error), qPrintable(error));
    ::close(reader);
    // The write fails with an error instead of a signal that ends the process.
    recorder.addMessageA(0, {1, 2, 3, 4, 5, 6});
    // The row is written after addMessageA has returned, so the error is waited for with the event
    // loop running.
    QTRY_COMPARE(stopped.size(), 1);
    QVERIFY2(stopped.at(0).at(0).toString().contains(QLatin1String("stopped: Broken pipe")),
        qPrintable(stopped.at(0).at(0).toString()));
    QVERIFY(!recorder.isRecording());
#endif
}

// No widgets are used, so a QCoreApplication is enough; it provides the event loop that the timers
// and waits need.
QTEST_GUILESS_MAIN(TestRecordingWriter)
#include "tst_recordingwriter.moc"
