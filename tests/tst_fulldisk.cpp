#include "tuningfile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>

// Saving on a disk that is full, a small tmpfs of the test's own
// (scripts/smalldisk): the write fails with the system's reason, the file
// saved before stays as it was, and no temporary file is left beside it.
class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tuningFileKeptOnFullDisk();

private:
    QDir disk;
};

namespace {

TuningSettings settings(uint comCtrl)
{
    TuningSettings s;
    s.comCtrl = comCtrl;
    s.accelLimit = true;
    s.motors[0].controlMode = 1;
    s.motors[0].gains = TuningSettings::Gains {0.3066f, 0.005262f};
    return s;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

void TestFullDisk::initTestCase()
{
    const QString dir = qEnvironmentVariable("QX31_SMALL_DISK");
    if (dir.isEmpty())
        QSKIP("needs a small disk of its own: run through scripts/smalldisk (Linux, root)");
    disk.setPath(dir);
}

void TestFullDisk::tuningFileKeptOnFullDisk()
{
    const QString path = disk.filePath(QStringLiteral("r1.qx31tuning"));
    QString error;
    QVERIFY2(TuningFile::write(path, settings(1), QStringLiteral("the old one"), &error),
        qPrintable(error));
    const QByteArray old = contents(path);
    QVERIFY(old.contains("comctrl=1"));

    // Filled to the last byte.
    {
        QFile filler(disk.filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
    }

    QVERIFY(!TuningFile::write(path, settings(3), QStringLiteral("the new one"), &error));
    QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.contains(qt_error_string(ENOSPC)), qPrintable(error));
    QCOMPARE(contents(path), old);
    QCOMPARE(disk.entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList({QStringLiteral("filler"), QStringLiteral("r1.qx31tuning")}));

    // With room again it saves.
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    QVERIFY2(TuningFile::write(path, settings(3), QStringLiteral("the new one"), &error),
        qPrintable(error));
    QVERIFY(contents(path).contains("comctrl=3"));
}

QTEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
