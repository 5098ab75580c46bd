// The live line protocol output: off by default and sending nothing, on it
// sends every sample as one exact line to the address set, in whole-line
// datagrams; the settings read back, a bad address is refused.
#include "lineprotocolsender.h"

#include <QNetworkDatagram>
#include <QSettings>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <limits>

// The lines are checked in two ways: as text straight from LineProtocolSender::line(), and as real
// UDP datagrams caught by a socket on the loopback address.
class TestLiveOutput : public QObject
{
    Q_OBJECT

private slots:
    void lineFormat_data();
    void lineFormat();
    void sendsEverySampleWhenOn();
    void settingsReadBack();
};

void TestLiveOutput::lineFormat_data()
{
    QTest::addColumn<int>("motor");
    QTest::addColumn<float>("speed");
    QTest::addColumn<QByteArray>("line");
    // 599.99994f is the float just below 600, so a speed rounded to six digits would print 600 and
    // fail. The time and the position are the largest quint32 and the smallest qint32, which shows
    // a wrong sign or width.
    QTest::newRow("plain") << 2 << 599.99994f
                           << QByteArray("motor2 time_ms=4294967295,speed_setpoint_rpm=300,"
                                         "actual_speed_rpm=599.99994,current_a=-0.1,"
                                         "control_value=-1000,position_ticks=-2147483648 "
                                         "1767225600123000000\n");
    // The protocol has no word for an infinity or a NaN: the field is left out.
    QTest::newRow("not finite") << 0 << std::numeric_limits<float>::quiet_NaN()
                                << QByteArray("motor0 time_ms=4294967295,speed_setpoint_rpm=300,"
                                              "current_a=-0.1,control_value=-1000,"
                                              "position_ticks=-2147483648 1767225600123000000\n");
}

void TestLiveOutput::lineFormat()
{
    QFETCH(int, motor);
    QFETCH(float, speed);
    QFETCH(QByteArray, line);
    const Board::MotorSample sample {
        4294967295u, 300, speed, -0.1f, -1000, std::numeric_limits<qint32>::min()};
    // The time stamp is passed in rather than read from a clock, so the whole line can be
    // compared.
    QCOMPARE(LineProtocolSender::line(motor, sample, 1767225600123000000), line);
}

void TestLiveOutput::sendsEverySampleWhenOn()
{
    QUdpSocket listener;
    // Port 0 lets the system pick a free port; localPort() hands it to the settings below.
    QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
    LineProtocolSender sender(nullptr);
    QString error;
    QVERIFY(!sender.isSending());
    // Off: nothing goes out.
    sender.addMessageA(0, {1, 2, 3, 4, 5, 6});
    // The wait runs the event loop for three flush intervals, so a line queued by mistake would
    // have time to leave.
    QTest::qWait(LineProtocolSender::flushIntervalMs * 3);
    QVERIFY(!listener.hasPendingDatagrams());

    LineProtocolSender::Settings settings;
    settings.enabled = true;
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = listener.localPort();
    QVERIFY2(sender.apply(settings, &error), qPrintable(error));
    const int samples = 500;
    for (int i = 0; i < samples; ++i)
        sender.addMessageA(i % 4, {quint32(i), float(i) / 3, 0, 0, i, -i});
    QByteArray received;
    int datagrams = 0;
    bool whole = true;
    // Called again until it returns true. It drains what has arrived and counts newlines, not
    // datagrams, because how the samples are divided among datagrams is not fixed.
    auto take = [&] {
        while (listener.hasPendingDatagrams()) {
            const QByteArray data = listener.receiveDatagram().data();
            // Once false, whole stays false, so one oversized or cut datagram fails the test
            // whatever follows.
            whole = whole && data.size() <= LineProtocolSender::maxDatagramBytes
                && data.endsWith('\n');
            received += data;
            ++datagrams;
        }
        return received.count('\n') >= samples;
    };
    QTRY_VERIFY_WITH_TIMEOUT(take(), 5000);
    QVERIFY(whole);
    QVERIFY(datagrams > 1);
    // The count covers the sender's whole life, so it also shows that nothing was counted while it
    // was off.
    QCOMPARE(sender.datagramsSent(), qint64(datagrams));
    const QList<QByteArray> lines = received.split('\n');
    for (int i = 0; i < samples; ++i) {
        // The closing comma matters: without it, time_ms=1 would also match a line with
        // time_ms=10.
        const QByteArray expected
            = "motor" + QByteArray::number(i % 4) + " time_ms=" + QByteArray::number(i) + ",";
        QVERIFY2(lines[i].startsWith(expected), lines[i].constData());
    }

    settings.enabled = false;
    QVERIFY(sender.apply(settings, &error));
    QVERIFY(!sender.isSending());
    settings.enabled = true;
    // A host name is refused, not looked up: the address has to be numeric.
    settings.address = QStringLiteral("robot.local");
    QVERIFY(!sender.apply(settings, &error));
    QVERIFY2(error.contains(QLatin1String("is not an IP address")), qPrintable(error));
}

void TestLiveOutput::settingsReadBack()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qx31test"),
        QStringLiteral("liveoutput"));
    // Values left by a run that stopped early would otherwise be read as the defaults.
    store.clear();
    const LineProtocolSender::Settings defaults = LineProtocolSender::Settings::load(store);
    QCOMPARE(defaults.enabled, false);
    QCOMPARE(defaults.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(defaults.port, quint16(9870));
    LineProtocolSender::Settings settings;
    // Each value differs from its default, so a setting that was not saved would show.
    settings.enabled = true;
    settings.address = QStringLiteral("127.0.0.9");
    settings.port = 9999;
    settings.save(store);
    const LineProtocolSender::Settings read = LineProtocolSender::Settings::load(store);
    QCOMPARE(read.enabled, true);
    QCOMPARE(read.address, settings.address);
    QCOMPARE(read.port, settings.port);
    // A stored text that is not an address reads as the default.
    store.setValue(QStringLiteral("liveLineProtocolAddress"), QStringLiteral("x; rm"));
    QCOMPARE(LineProtocolSender::Settings::load(store).address, QStringLiteral("127.0.0.1"));
    store.clear();
}

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestLiveOutput)
#include "tst_liveoutput.moc"
