#include "tuningsession.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// Tuning files on a share that does not answer: a FUSE mount whose server
// never replies, in a mount namespace of the test's own (scripts/smalldisk).
// Every request is told within its bound, the file has one job at a time
// however often it is asked for (one stuck thread, not one more per
// request), and once the share fails for good the file is free again.
class TestHungShare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneJobPerFileAndEveryRequestTold();

private:
    QString mountPoint;
    int fuse = -1;
};

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

void TestHungShare::initTestCase()
{
    const QString disk = qEnvironmentVariable("QX31_SMALL_DISK");
    if (disk.isEmpty())
        QSKIP("needs a mount namespace of its own: run through scripts/smalldisk (Linux, root)");
    mountPoint = disk + QStringLiteral("/hung");
    QVERIFY(QDir().mkpath(mountPoint));
    fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        QSKIP("no /dev/fuse");
    const QByteArray options
        = "fd=" + QByteArray::number(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    // Nobody reads the device: every look into the mount waits for an answer.
    QCOMPARE(::mount("qx31hung", QFile::encodeName(mountPoint).constData(), "fuse",
                 MS_NOSUID | MS_NODEV, options.constData()),
        0);
}

void TestHungShare::cleanupTestCase()
{
    if (fuse >= 0)
        ::close(fuse);
    if (!mountPoint.isEmpty())
        ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
}

void TestHungShare::oneJobPerFileAndEveryRequestTold()
{
    const QString path = mountPoint + QStringLiteral("/r1.qx31tuning");
    TuningSession session(nullptr);
    QSignalSpy finished(&session, &TuningSession::fileFinished);
    const int threads = threadCount();
    // Apply on connect, three answers of the board, and a save.
    const QList<int> requests {session.applyFile(path), session.applyFile(path),
        session.applyFile(path), session.saveFile(path, QStringLiteral("127.0.0.1"))};
    QCOMPARE(threadCount(), threads + 1);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, TuningSession::FileWaitMs + 5000);
    QMap<int, QString> told;
    for (const QList<QVariant> &signal : finished)
        told[signal.at(0).toInt()] = signal.at(1).toString();
    QCOMPARE(
        told.value(requests[0]), path + QStringLiteral(": no answer within 5 s; nothing was sent"));
    for (int i = 1; i < 4; ++i) {
        QVERIFY2(told.value(requests[i])
                     .startsWith(path
                         + QStringLiteral(": the file's previous read or write has not ended "
                                          "within 5 s; ")),
            qPrintable(told.value(requests[i])));
    }
    QVERIFY(told.value(requests[3]).endsWith(QStringLiteral("it was not written")));
    QCOMPARE(threadCount(), threads + 1);
    QCOMPARE(session.pendingFiles(), 0);

    // The share fails for good: the stuck look returns, and the file takes
    // a job again, which fails at once with the reason.
    ::close(fuse);
    fuse = -1;
    QTRY_COMPARE(threadCount(), threads);
    finished.clear();
    const int again = session.applyFile(path);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toInt(), again);
    QVERIFY2(!finished.first().at(1).toString().contains(QStringLiteral("within 5 s")),
        qPrintable(finished.first().at(1).toString()));
}

QTEST_GUILESS_MAIN(TestHungShare)
#include "tst_hungshare.moc"
