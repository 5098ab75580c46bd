// The rotating recorder: parts by size and by age, each a whole recording
// that reads alone, together every event once; a folder that takes no file.

#include "recordreader.h"
#include "rotatingrecorder.h"
#include "waitfor.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_FleetRecorder : public QObject
{
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void folderGone();
    void diskFull();

private:
    static QStringList parts(const QString &directory, const QString &suffix = QStringLiteral("csv"));
};

QStringList tst_FleetRecorder::parts(const QString &directory, const QString &suffix)
{
    QStringList paths;
    const QDir dir(directory);
    for (const QString &name : dir.entryList({QStringLiteral("r1-*.") + suffix}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

void tst_FleetRecorder::parts_data()
{
    QTest::addColumn<qint64>("maxPartBytes");
    QTest::addColumn<qint64>("maxPartAgeMs");
    QTest::addColumn<qint64>("maxTotalBytes");
    QTest::addColumn<QString>("suffix");

    const QString csv = QStringLiteral("csv");
    QTest::newRow("by size") << qint64(15000) << qint64(3600000) << qint64(0) << csv;
    QTest::newRow("at every check") << qint64(1) << qint64(3600000) << qint64(0) << csv;
    QTest::newRow("by age") << (qint64(1) << 30) << qint64(150) << qint64(0) << csv;
    QTest::newRow("oldest removed") << qint64(15000) << qint64(3600000) << qint64(40000) << csv;
    QTest::newRow("MCAP parts") << qint64(1) << qint64(3600000) << qint64(0)
                                << QStringLiteral("mcap");
}

void tst_FleetRecorder::parts()
{
    QFETCH(qint64, maxPartBytes);
    QFETCH(qint64, maxPartAgeMs);
    QFETCH(qint64, maxTotalBytes);
    QFETCH(QString, suffix);

    QTemporaryDir dir;
    RotatingRecorder::Settings settings;
    settings.directory = dir.path();
    settings.robot = QStringLiteral("r1");
    settings.tool = QStringLiteral("qx31agent test");
    settings.address = QStringLiteral("127.0.0.1");
    settings.maxPartBytes = maxPartBytes;
    settings.maxPartAgeMs = maxPartAgeMs;
    settings.maxTotalBytes = maxTotalBytes;
    settings.checkIntervalMs = 20;
    settings.suffix = suffix;
    RotatingRecorder recorder(settings);
    recorder.addFirmware(QStringLiteral("QX31 3.2.1 (simulated)"));
    recorder.addState(RecordRow::Register::MotorMonitor, 2, 1);
    QString error;
    QVERIFY2(recorder.start(&error), qPrintable(error));

    // 4 motors at 1 kHz for about a second, fed as the board delivers.
    const int samples = 4000;
    for (int i = 0; i < samples; ++i) {
        Board::MotorSample sample;
        sample.time = std::uint32_t(i / 4);
        sample.actualSpeed = float(i) * 0.25f;
        sample.position = i;
        recorder.addMessageA(quint32(i % 4), sample);
        if (i % 40 == 39)
            QTest::qWait(10);
        if (i == 2000)
            recorder.addState(RecordRow::Register::MotorMonitor, 2, 0);
    }
    recorder.stop();

    const QStringList paths = parts(dir.path(), suffix);
    // Three parts at least, of which the oldest may be gone.
    QVERIFY2(paths.size() >= (maxTotalBytes > 0 ? 2 : 3), qPrintable(QString::number(paths.size())));
    qint64 next = maxTotalBytes > 0 ? -1 : 0;
    int partNumber = -1;
    for (const QString &path : paths) {
        const QList<RecordRow> rows = RecordReader::readAll(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Each part starts as a recording of its own: its robot, its number,
        // and the board as known, which a replay sends first.
        QHash<QString, QString> meta;
        for (const RecordRow &row : rows) {
            if (row.event == RecordRow::Event::Meta)
                meta.insert(row.name, row.text);
        }
        QCOMPARE(meta.value(QStringLiteral("robot")), QStringLiteral("r1"));
        const int part = meta.value(QStringLiteral("part")).toInt();
        QVERIFY(partNumber < 0 || part == partNumber + 1);
        partNumber = part;
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const RecordRow &row) {
            return row.event == RecordRow::Event::Firmware && row.recMs == 0;
        }));
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const RecordRow &row) {
            return row.event == RecordRow::Event::State && row.recMs == 0 && row.motor == 2;
        }));
        for (const RecordRow &row : rows) {
            if (row.event != RecordRow::Event::MessageA)
                continue;
            if (next < 0)
                next = row.sample.position; // the oldest parts are gone
            QCOMPARE(row.sample.position, std::int32_t(next));
            QCOMPARE(row.motor, quint32(next % 4));
            ++next;
        }
    }
    QCOMPARE(next, qint64(samples));
    if (maxTotalBytes > 0) {
        qint64 total = 0;
        for (const QString &path : paths)
            total += QFileInfo(path).size();
        // The newest part may pass the bound, the others are removed below it.
        QVERIFY(total <= maxTotalBytes + maxPartBytes * 2);
        QVERIFY(partNumber > paths.size());
    }
    QCOMPARE(recorder.lost(), 0);
}

void tst_FleetRecorder::folderGone()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("parts"));
    RotatingRecorder::Settings settings;
    settings.directory = folder;
    settings.robot = QStringLiteral("r1");
    settings.maxPartAgeMs = 50;
    settings.checkIntervalMs = 20;
    settings.retryMs = 50;
    RotatingRecorder recorder(settings);
    QSignalSpy failed(&recorder, &RotatingRecorder::failed);
    QString error;
    QVERIFY(recorder.start(&error));

    // The folder goes: the next part cannot be made; what comes is lost,
    // counted, until a part can be made again.
    QVERIFY(QDir(folder).removeRecursively());
    Board::MotorSample sample;
    QVERIFY(waitFor([&] {
        recorder.addMessageA(0, sample);
        return !failed.isEmpty() && recorder.lost() > 0;
    }, 5000));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(waitFor([&] { return recorder.isRecording(); }, 5000));
    const qint64 lost = recorder.lost();
    recorder.addMessageA(0, sample);
    QCOMPARE(recorder.lost(), lost);
    recorder.stop();
    QVERIFY(!parts(folder).isEmpty());
}

void tst_FleetRecorder::diskFull()
{
    // A small file system of the test's own (tests/fleet.cmake mounts it in
    // a mount namespace of the test's own).
    const QString full = qEnvironmentVariable("QX31_FULL_DIR");
    if (full.isEmpty())
        QSKIP("needs a small file system of its own: run as the suite does");
    RotatingRecorder::Settings settings;
    settings.directory = full;
    settings.robot = QStringLiteral("r1");
    settings.maxPartBytes = 30000;
    settings.checkIntervalMs = 20;
    settings.retryMs = 50;
    RotatingRecorder recorder(settings);
    QSignalSpy failed(&recorder, &RotatingRecorder::failed);
    QString error;
    QVERIFY2(recorder.start(&error), qPrintable(error));
    Board::MotorSample sample;
    // Fills the disk: the part ends with what it took, the rest is lost,
    // counted, and a new part is tried again and again.
    QVERIFY(waitFor([&] {
        for (int i = 0; i < 100; ++i) {
            ++sample.time;
            recorder.addMessageA(0, sample);
        }
        return !failed.isEmpty() && recorder.lost() > 0;
    }, 20000));
    // Room again: recording goes on by itself.
    for (const QString &path : parts(full))
        QFile::remove(path);
    QVERIFY(waitFor([&] { return recorder.isRecording(); }, 5000));
    const qint64 lost = recorder.lost();
    recorder.addMessageA(0, sample);
    QCOMPARE(recorder.lost(), lost);
    recorder.stop();
    for (const QString &path : parts(full)) {
        RecordReader::readAll(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(tst_FleetRecorder)
#include "tst_fleetrecorder.moc"
