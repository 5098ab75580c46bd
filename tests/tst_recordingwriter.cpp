// The recorder: rows reach the file in order, and a file that cannot be
// written, at the start or midway, stops the recording with a message and
// leaves every whole row written before.
#include "recorder.h"
#include "recordreader.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

Recorder::Metadata metadata()
{
    return {QStringLiteral("qx31view test"), QStringLiteral("127.0.0.1"),
        QStringLiteral("QX31 \"writer\", test")};
}

} // namespace

class TestRecordingWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rowsWrittenInOrder();
    void unwritableFileRefused_data();
    void unwritableFileRefused();
    void fullDiskMidwayKeepsWholeRows();

private:
    QTemporaryDir dir;
};

void TestRecordingWriter::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestRecordingWriter::rowsWrittenInOrder()
{
    const QString path = dir.filePath(QStringLiteral("order.csv"));
    Recorder recorder(nullptr);
    QSignalSpy written(&recorder, &Recorder::rowsWrittenChanged);
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    QString error;
    QVERIFY2(recorder.start(path, metadata(), &error), qPrintable(error));
    QVERIFY(recorder.isRecording());
    QCOMPARE(changed.size(), 1);

    const int samples = 5000;
    for (int i = 0; i < samples; ++i)
        recorder.addMessageA(quint32(i % 4), quint32(i), float(i) / 7, -float(i), 0.5f, i, -i);
    recorder.addCommand(RecordRow::Register::MotorMonitor, 2, 1);
    recorder.addPidCommand(1, 1.5f, 0.25f, 0.0f);
    recorder.addState(RecordRow::Register::MotorMonitor, 2, 1);
    recorder.addFirmware(QStringLiteral("QX44 1.0.7"));
    // Written in batches while the caller goes on.
    QTRY_COMPARE(recorder.rowsWritten(), qint64(5 + samples + 4));
    QVERIFY(recorder.elapsedMs() >= 0);
    recorder.stop();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(written.last().at(0).toLongLong(), qint64(5 + samples + 4));

    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), 5 + samples + 4);
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(int(rows[i].event), int(RecordRow::Event::Meta));
        names.append(rows[i].name);
    }
    QCOMPARE(names, (QStringList {"format", "tool", "address", "firmware", "started"}));
    QCOMPARE(rows[1].text, metadata().tool);
    QCOMPARE(rows[2].text, metadata().address);
    QCOMPARE(rows[3].text, metadata().firmware);
    QVERIFY(QDateTime::fromString(rows[4].text, Qt::ISODateWithMs).isValid());
    for (int i = 0; i < samples; ++i) {
        const RecordRow &row = rows[5 + i];
        QCOMPARE(int(row.event), int(RecordRow::Event::MessageA));
        QCOMPARE(row.timeMs, quint32(i));
        QCOMPARE(row.motor, quint32(i % 4));
        QCOMPARE(row.speedSetPoint, float(i) / 7);
        QCOMPARE(row.position, -i);
    }
    const RecordRow &pid = rows[5 + samples + 1];
    QCOMPARE(pid.reg, RecordRow::Register::Pid);
    QCOMPARE(pid.kp, 1.5f);
    QCOMPARE(int(rows[5 + samples + 2].event), int(RecordRow::Event::State));
    QCOMPARE(rows.last().text, QStringLiteral("QX44 1.0.7"));

    // Nothing is added once stopped.
    recorder.addMessageA(0, 1, 2, 3, 4, 5, 6);
    QCOMPARE(RecordReader::readAll(path, &error).size(), rows.size());
}

void TestRecordingWriter::unwritableFileRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QTest::newRow("folder that is a file")
        << dir.filePath(QStringLiteral("plain/x.csv")) << QStringLiteral("Not a directory");
    QTest::newRow("a folder") << dir.path() << QStringLiteral("Is a directory");
#ifdef Q_OS_LINUX
    QTest::newRow("full disk") << QStringLiteral("/dev/full")
                               << QStringLiteral("No space left on device");
#endif
}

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

void TestRecordingWriter::fullDiskMidwayKeepsWholeRows()
{
#ifndef Q_OS_UNIX
    QSKIP("a file size limit stands in for a full disk on Unix only");
#else
    // The process may write no file beyond limit bytes: a disk that fills up
    // in the middle of a batch, in the middle of a row.
    const rlim_t limit = 20000;
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    });

    const QString path = dir.filePath(QStringLiteral("full.csv"));
    Recorder recorder(nullptr);
    QSignalSpy stopped(&recorder, &Recorder::stoppedWithError);
    QSignalSpy changed(&recorder, &Recorder::recordingChanged);
    QString error;
    QVERIFY2(recorder.start(path, metadata(), &error), qPrintable(error));
    for (int i = 0; i < 100 && stopped.isEmpty(); ++i) {
        for (int j = 0; j < 50; ++j)
            recorder.addMessageA(1, quint32(i * 50 + j), 123.456f, 0.1f, 7.0f, i, j);
        QTest::qWait(Recorder::flushIntervalMs / 4);
    }
    QTRY_COMPARE(stopped.size(), 1);
    restore.dismiss();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    const QString message = stopped.at(0).at(0).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("File too large")), qPrintable(message));
    QVERIFY(!recorder.isRecording());
    QCOMPARE(changed.size(), 2);
    recorder.stop(); // harmless after the error

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.size() <= qsizetype(limit));
    QVERIFY(content.endsWith('\n'));
    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(rows.size() > 100);
    QCOMPARE(rows.size(), content.count('\n') - 1);
    QCOMPARE(rows.last().position, int((rows.size() - 6) % 50));
    QCOMPARE(recorder.rowsWritten(), qint64(rows.size()));
#endif
}

QTEST_GUILESS_MAIN(TestRecordingWriter)
#include "tst_recordingwriter.moc"
