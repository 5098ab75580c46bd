#include "guardedfiledialog.h"
#include "recorder.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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
    void fileDialogNeverLooksAtTheShareOnTheGuiThread();
    void recordingOnTheShareRefusedWithinItsBound();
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

// A recording started on the share is refused once its bound has passed,
// whatever the share does; the file's open waits on a thread of its own.
void TestHungShare::recordingOnTheShareRefusedWithinItsBound()
{
    const QString path = mountPoint + QStringLiteral("/session.csv");
    Recorder recorder(nullptr);
    QString error;
    // Without the bound this call would not return while the share hangs.
    QVERIFY(!recorder.start(path, Recorder::Metadata {}, &error));
    QCOMPARE(error,
        QStringLiteral("Cannot record to %1: it did not open within 2 s")
            .arg(QDir::toNativeSeparators(path)));
    QVERIFY(!recorder.isRecording());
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
    // Those that hung before this test (the dialog's looks) end with it.
    QTRY_VERIFY(threadCount() <= threads);
    finished.clear();
    const int again = session.applyFile(path);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toInt(), again);
    QVERIFY2(!finished.first().at(1).toString().contains(QStringLiteral("within 5 s")),
        qPrintable(finished.first().at(1).toString()));
}

// A dialog asked to open in the share opens in the file system's root
// instead; a path typed into the share from the tuning panel's Save is looked
// at off the GUI thread and said not to answer, the dialog staying open.
void TestHungShare::fileDialogNeverLooksAtTheShareOnTheGuiThread()
{
    {
        GuardedFileDialog dialog(nullptr, QStringLiteral("Save"),
            mountPoint + QStringLiteral("/r1.qx31tuning"), QStringLiteral("All files (*)"),
            QFileDialog::AcceptSave);
        QCOMPARE(dialog.directory().absolutePath(), QDir::rootPath());
    }

    TuningSession session(nullptr);
    TuningPanel panel(&session, nullptr);
    panel.show();
    QString warning;
    int step = 0;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (step == 0) {
            auto *dialog = qobject_cast<GuardedFileDialog *>(modal);
            if (!dialog)
                return;
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(mountPoint + QStringLiteral("/r2.qx31tuning"));
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            step = 1;
        } else if (step == 1) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                warning = box->text();
                box->done(QMessageBox::Ok);
                step = 2;
            }
        } else if (auto *dialog = qobject_cast<GuardedFileDialog *>(modal)) {
            dialog->reject();
            step = 3;
        }
    });
    driver.start(50);
    QMetaObject::invokeMethod(
        panel.findChild<QPushButton *>(QStringLiteral("saveButton")), "click");
    driver.stop();
    QCOMPARE(step, 3);
    QVERIFY2(warning.contains(QStringLiteral("does not answer")), qPrintable(warning));
    QCOMPARE(session.pendingFiles(), 0);
}

QTEST_MAIN(TestHungShare)
#include "tst_hungshare.moc"
