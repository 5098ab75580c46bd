// The running tool flooded by the board at the highest rate it can send, half
// valid message A, half malformed, plus datagrams from a foreign port: every
// datagram must be accounted for, every announced message delivered, nothing
// left behind in the library, and live data shown afterwards. The flood is a
// number of datagrams, not a time, so that a slow machine floods as much, only
// longer. The speed and memory figures are printed here; the benchmark
// bench_flood holds their targets over a longer flood. Binds the fixed ports
// 8899 and 8809.
#include "floodrun.h"
#include "mainwindowprobe.h"
#include "qx31com.h"

#include <QSettings>
#include <QTest>

class TestFlood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void floodAccountedForAndSurvived();
};

void TestFlood::initTestCase()
{
    MainWindowProbe::useTestSettings();
    QSettings().clear();
}

void TestFlood::floodAccountedForAndSurvived()
{
    FloodRun::Options options;
    // About two hundred times the most the library takes in per service tick.
    options.floodDatagrams = 200000;
    // The printed figures cover the whole flood, however short.
    options.warmupSeconds = 0;
    options.calmSeconds = 1;
    options.senderPath = QStringLiteral(QX31FLOOD_PATH);
    QString error;
    const std::optional<FloodFigures> f = FloodRun::run(options, &error);
    QVERIFY2(f, qPrintable(error));
    qInfo().noquote() << '\n' + f->report();

    // The whole flood went out, of every kind.
    QVERIFY(f->sent() >= options.floodDatagrams);
    QVERIFY(f->sentValid > 0 && f->sentMalformed > 0 && f->sentForeign > 0);

    // Every datagram sent is somewhere: queued, dropped at a full queue,
    // rejected, set aside as foreign, or dropped by the kernel.
    QCOMPARE(f->accounted(), f->sent());
    QVERIFY(f->rejected <= f->sentMalformed);
    QVERIFY(f->foreign <= f->sentForeign);
    QVERIFY(f->received + f->dropped <= f->sentValid);
    // The board numbers its valid datagrams in one sequence: the gaps the
    // library saw are exactly the valid ones the kernel dropped.
    QCOMPARE(f->lost, f->sentValid - f->received - f->dropped);

    // Each queued message was announced once and delivered once, and none
    // is left behind.
    QCOMPARE(f->delivered, f->received);

    QVERIFY(f->liveAfter);
}

QTEST_MAIN(TestFlood)
#include "tst_flood.moc"
