/*
 * Plays both sides of a FileJobLink: the job calls beginCommit() and finish(), the caller giveUp()
 * or detach(). The first test keeps both sides on one thread, so that the order of the calls is
 * fixed and the answers can be compared. The other two call finish() from a second thread and let
 * the event loop bring the callback, or show that none comes.
 */
#include "filejoblink.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

// A file job's thread and its caller: the word that it is done arrives on the
// caller's thread, once, and a job given up before its commit commits nothing.
class TestFileJobLink : public QObject
{
    Q_OBJECT

private slots:
    void giveUpAgainstTheThread_data();
    void giveUpAgainstTheThread();
    void doneArrivesOnTheCallersThread();
    void detachedReceiverHearsNothing();
};

void TestFileJobLink::giveUpAgainstTheThread_data()
{
    // Names the job's steps taken before the caller gives up.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("givenUp");
    QTest::addColumn<bool>("mayCommit");
    QTest::newRow("given up while it works")
        << "" << int(FileJobLink::GivenUp::NothingLands) << false;
    QTest::newRow("given up while it commits")
        << "commit" << int(FileJobLink::GivenUp::MayStillLand) << true;
    QTest::newRow("given up once done")
        << "commit finish" << int(FileJobLink::GivenUp::AlreadyDone) << true;
}

void TestFileJobLink::giveUpAgainstTheThread()
{
    QFETCH(QString, before);
    QFETCH(int, givenUp);
    QFETCH(bool, mayCommit);
    const auto link = FileJobLink::create(this, [] {});
    bool committed = false;
    if (before.contains(QLatin1String("commit")))
        committed = link->beginCommit();
    if (before.contains(QLatin1String("finish")))
        link->finish();
    QCOMPARE(int(link->giveUp()), givenUp);
    // Asked only now, a job given up may no longer commit.
    if (!committed)
        committed = link->beginCommit();
    QCOMPARE(committed, mayCommit);
    // Giving up after finish() leaves no mark, while giving up during a commit does, though that
    // commit may still land.
    QCOMPARE(link->isGivenUp(), givenUp != int(FileJobLink::GivenUp::AlreadyDone));
}

void TestFileJobLink::doneArrivesOnTheCallersThread()
{
    QThread *caller = QThread::currentThread();
    QThread *ranOn = nullptr;
    int calls = 0;
    const auto link = FileJobLink::create(this, [&] {
        ranOn = QThread::currentThread();
        ++calls;
    });
    // Finishing twice must still bring one call.
    std::thread([link] {
        link->finish();
        link->finish();
    }).join();
    // The thread has ended, yet nothing was called: the callback waits for this thread's event
    // loop, which the next line runs.
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
    QCOMPARE(ranOn, caller);
    QVERIFY(link->isFinished());
    // Gives a second call the chance to arrive.
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

void TestFileJobLink::detachedReceiverHearsNothing()
{
    int calls = 0;
    auto receiver = std::make_unique<QObject>();
    const auto link = FileJobLink::create(receiver.get(), [&calls] { ++calls; });
    // Comes before the receiver is destroyed, as finish() runs after that.
    link->detach();
    receiver.reset();
    std::thread([link] { link->finish(); }).join();
    // Delivers whatever finish() might have queued.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(TestFileJobLink)
#include "tst_filejoblink.moc"
