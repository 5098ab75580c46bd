#include "boardvalues.h"
#include "linkhealth.h"
#include "linkhealthwidget.h"

#include <QSignalSpy>
#include <QTest>

// The link's figures and staleness against a clock the test moves.
class TestLinkHealth : public QObject
{
    Q_OBJECT

private slots:
    void staleness_data();
    void staleness();
    void motorGoesStaleAndRecovers();
    void rateAndLostShare();
    void totalsThatGoBackStartOver();
    void farJumpsStartOver_data();
    void farJumpsStartOver();
    void widgetWarnsOnlyWhileConnected();

private:
    qint64 clock = 0;
    void useFakeClock(LinkHealth &health)
    {
        clock = 1000000;
        health.setClock([this] { return clock; });
    }
};

void TestLinkHealth::staleness_data()
{
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<qint64>("silentMs");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("text");
    QTest::newRow("monitored, fresh")
        << true << qint64(999) << false << "0 datagrams/s, 0.0 % lost, newest 999 ms ago";
    QTest::newRow("monitored, 1 s") << true << qint64(1000) << true << "No data for 1 s";
    QTest::newRow("monitored, 4.9 s") << true << qint64(4900) << true << "No data for 4 s";
    // A board with nothing to stream is quiet, not dead.
    QTest::newRow("unmonitored, 10 s")
        << false << qint64(10000) << false << "0 datagrams/s, 0.0 % lost, newest 10 s ago";
}

void TestLinkHealth::staleness()
{
    QFETCH(bool, monitoring);
    QFETCH(qint64, silentMs);
    QFETCH(bool, stale);
    QFETCH(QString, text);
    LinkHealth health;
    useFakeClock(health);
    health.setMonitoring(2, monitoring);
    health.messageReceived(Board::FirmwareVersionMessage, 0);
    clock += silentMs;
    health.updateCounters(0, 0, 0);
    QCOMPARE(health.isStale(), stale);
    QCOMPARE(health.text(), text);
}

void TestLinkHealth::motorGoesStaleAndRecovers()
{
    LinkHealth health;
    useFakeClock(health);
    QSignalSpy spy(&health, &LinkHealth::motorStaleChanged);
    health.setMonitoring(1, true);
    health.setMonitoring(3, true);

    clock += 600;
    health.messageReceived(Board::MessageA, 1);
    clock += 600;
    health.updateCounters(0, 0, 0);
    // Motor 3 has had nothing for 1.2 s, motor 1 for 0.6 s.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst(), QVariantList({3, true}));
    QVERIFY(!health.isStale());

    health.messageReceived(Board::MessageA, 3);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst(), QVariantList({3, false}));

    // Switching monitoring off ends a motor's staleness at once.
    clock += 1500;
    health.updateCounters(0, 0, 0);
    QCOMPARE(spy.size(), 2);
    spy.clear();
    health.setMonitoring(1, false);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst(), QVariantList({1, false}));
    QVERIFY(health.isMotorStale(3));
    QVERIFY(!health.isMotorStale(1));

    // Out-of-range motors and other kinds change no motor.
    health.messageReceived(Board::MessageA, 4);
    health.messageReceived(Board::MessageA, -1);
    health.messageReceived(Board::MotorMonitorStateMessage, 3);
    QVERIFY(health.isMotorStale(3));
}

void TestLinkHealth::rateAndLostShare()
{
    LinkHealth health;
    useFakeClock(health);
    health.updateCounters(100, 0, 0);
    clock += 500;
    health.updateCounters(1100, 0, 0);
    // Half a window: no figure yet.
    QCOMPARE(health.datagramsPerSecond(), 0.0);

    clock += 500;
    // 3900 received and 100 dropped on a full queue arrived; 1000 never came.
    health.updateCounters(4000, 100, 1000);
    QCOMPARE(health.datagramsPerSecond(), 4000.0);
    QCOMPARE(health.lostShare(), 0.2);
    QCOMPARE(health.newestAgeMs(), qint64(0));
    QCOMPARE(health.text(), QStringLiteral("4000 datagrams/s, 20.0 % lost, newest 0 ms ago"));

    // Unchanged totals leave the newest datagram where it was.
    clock += 250;
    health.updateCounters(4000, 100, 1000);
    QCOMPARE(health.newestAgeMs(), qint64(250));
}

void TestLinkHealth::totalsThatGoBackStartOver()
{
    LinkHealth health;
    useFakeClock(health);
    health.updateCounters(50000, 0, 10);
    clock += 1000;
    health.updateCounters(1000, 0, 0);
    clock += 1000;
    health.updateCounters(3000, 0, 0);
    QCOMPARE(health.datagramsPerSecond(), 2000.0);
    QCOMPARE(health.lostShare(), 0.0);
}

void TestLinkHealth::farJumpsStartOver_data()
{
    QTest::addColumn<quint64>("perStep"); // datagrams arriving in each 250 ms
    QTest::addColumn<int>("jumpStep"); // the step at which the numbering jumps
    QTest::addColumn<quint64>("jump"); // datagrams the numbering skips there
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("lost");

    // Eight steps: with no start-over the figures are those of steps 5 to 8;
    // a start-over at step k leaves those of the window before it.
    QTest::newRow("no gap") << quint64(1000) << 6 << quint64(0) << 4000.0 << 0.0;
    QTest::newRow("a real gap") << quint64(1000) << 6 << quint64(500) << 4000.0 << 500.0 / 4500;
    QTest::newRow("3 s worth is still loss")
        << quint64(1000) << 6 << quint64(12000) << 4000.0 << 0.75;
    QTest::newRow("more than 3 s worth") << quint64(1000) << 6 << quint64(12001) << 4000.0 << 0.0;
    QTest::newRow("a forged number") << quint64(1000) << 6 << quint64(1000000000) << 4000.0 << 0.0;
    // Before the first window the rate of the step itself counts: 4000/s.
    QTest::newRow("a jump before any window")
        << quint64(1000) << 1 << quint64(20000) << 4000.0 << 0.0;
    QTest::newRow("a slow stream, a gap under the minimum")
        << quint64(10) << 6 << quint64(LinkHealth::farJumpMinimum) << 40.0 << 256.0 / 296;
    QTest::newRow("a slow stream, a larger gap") << quint64(10) << 6 << quint64(300) << 40.0 << 0.0;
}

void TestLinkHealth::farJumpsStartOver()
{
    QFETCH(quint64, perStep);
    QFETCH(int, jumpStep);
    QFETCH(quint64, jump);
    QFETCH(double, rate);
    QFETCH(double, lost);
    LinkHealth health;
    useFakeClock(health);
    quint64 received = 0;
    quint64 lostTotal = 0;
    health.updateCounters(received, 0, lostTotal);
    for (int step = 1; step <= 8; ++step) {
        clock += 250;
        received += perStep;
        if (step == jumpStep)
            lostTotal += jump;
        health.updateCounters(received, 0, lostTotal);
    }
    QCOMPARE(health.datagramsPerSecond(), rate);
    QCOMPARE(health.lostShare(), lost);
}

void TestLinkHealth::widgetWarnsOnlyWhileConnected()
{
    LinkHealth health;
    useFakeClock(health);
    LinkHealthWidget widget(&health, nullptr);
    QVERIFY(widget.isHidden());

    widget.connected();
    QVERIFY(!widget.isHidden());
    health.setMonitoring(0, true);
    clock += 4000;
    health.updateCounters(0, 0, 0);
    QCOMPARE(widget.text(), QStringLiteral("No data for 4 s"));
    QVERIFY(widget.isWarning());

    health.messageReceived(Board::MessageA, 0);
    health.updateCounters(1, 0, 0);
    QVERIFY(!widget.isWarning());
    QVERIFY(widget.text().endsWith(QStringLiteral("newest 0 ms ago")));

    widget.disconnected();
    QVERIFY(widget.isHidden());
}

QTEST_MAIN(TestLinkHealth)
#include "tst_linkhealth.moc"
