// The agent's pieces that need no engine: line protocol points, the command
// lease, the topics and the payloads.

#include "commandlease.h"
#include "fleetmessage.h"
#include "fleettopics.h"
#include "linepoint.h"
#include "mqttclient.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <cmath>
#include <limits>

// Qt Test runs the private slots in the order declared here and feeds each _data() table, row by
// row, to the slot of the same name. The slots share no state. All but the last work purely in
// memory with made-up times; the last opens real loopback sockets and waits more than two seconds.
class tst_FleetMessages : public QObject
{
    Q_OBJECT

private slots:
    void linePoint_data();
    void linePoint();
    void lease();
    void topics();
    void samplesRoundTrip();
    void command_data();
    void command();
    void stopsWhileConnecting();
};

// The points are built while the table is filled, so LinePoint's own code runs here and
// linePoint() only compares finished bytes.
void tst_FleetMessages::linePoint_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    // The value's C++ type decides its form: the qint64 gets an i suffix, while the float is
    // written as 0.1, not as the longer digits it would show once widened to double.
    QTest::newRow("plain") << LinePoint(QStringLiteral("sample"))
                                  .tag(QStringLiteral("motor"), QStringLiteral("1"))
                                  .tag(QStringLiteral("robot"), QStringLiteral("r1"))
                                  .field(QStringLiteral("speed"), 0.1f)
                                  .field(QStringLiteral("position"), qint64(-7))
                                  .line(1700000000123)
                           << QByteArray("sample,motor=1,robot=r1 speed=0.1,position=-7i 1700000000123\n");
    // What is escaped depends on the place: space and comma in the measurement, the equals sign
    // too in a tag key, but quote and backslash in a string field. The newline in the string
    // becomes a space, which keeps the point on one line.
    QTest::newRow("escapes") << LinePoint(QStringLiteral("a b,c"))
                                    .tag(QStringLiteral("k=1"), QStringLiteral("v 1,2"))
                                    .field(QStringLiteral("t"), QStringLiteral("say \"hi\"\\\n"))
                                    .line(5)
                             << QByteArray("a\\ b\\,c,k\\=1=v\\ 1\\,2 t=\"say \\\"hi\\\"\\\\ \" 5\n");
    // Line protocol has no infinity, so the field goes together with its comma and b becomes the
    // first one.
    QTest::newRow("non-finite left out")
        << LinePoint(QStringLiteral("m"))
               .field(QStringLiteral("a"), std::numeric_limits<float>::infinity())
               .field(QStringLiteral("b"), 2.5)
               .field(QStringLiteral("ok"), true)
               .line(1)
        << QByteArray("m b=2.5,ok=true 1\n");
    // A point needs at least one field. When the only one is NaN the result is wholly empty,
    // without even a newline.
    QTest::newRow("no field, no line")
        << LinePoint(QStringLiteral("m")).field(QStringLiteral("a"), std::nan("")).line(1)
        << QByteArray();
    QTest::newRow("empty tag left out")
        << LinePoint(QStringLiteral("m")).tag(QStringLiteral("t"), QString()).field(QStringLiteral("a"), 1).line(2)
        << QByteArray("m a=1i 2\n");
}

void tst_FleetMessages::linePoint()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    QCOMPARE(line, expected);
}

// The lease is given the time with each call and reads no clock, so expiry is tested to the
// millisecond without waiting.
void tst_FleetMessages::lease()
{
    CommandLease lease(1000);
    QVERIFY(lease.holder(0).isEmpty());
    QCOMPARE(lease.request(QStringLiteral("ann"), 0), CommandLease::Outcome::Taken);
    QCOMPARE(lease.request(QStringLiteral("bob"), 500), CommandLease::Outcome::Refused);
    QCOMPARE(lease.holder(500), QStringLiteral("ann"));
    QCOMPARE(lease.request(QStringLiteral("ann"), 900), CommandLease::Outcome::Renewed);
    // Renewed at 900: still held at 1899, free at 1900.
    QCOMPARE(lease.request(QStringLiteral("bob"), 1899), CommandLease::Outcome::Refused);
    QVERIFY(lease.holder(1900).isEmpty());
    // An expired lease is free to the next client without a release by the old holder.
    QCOMPARE(lease.request(QStringLiteral("bob"), 1900), CommandLease::Outcome::Taken);
    // Only the holder can release: bob took the lease at 1900 and has it until 2900, so ann's call
    // is turned down and changes nothing.
    QVERIFY(!lease.release(QStringLiteral("ann"), 2000));
    QVERIFY(lease.release(QStringLiteral("bob"), 2000));
    // 2001 is well before bob's 2900, so it is his release and not the expiry that lets ann in.
    QCOMPARE(lease.request(QStringLiteral("ann"), 2001), CommandLease::Outcome::Taken);
}

void tst_FleetMessages::topics()
{
    const FleetTopics topics(QStringLiteral("r1"));
    QCOMPARE(topics.samples(2), QStringLiteral("qx31/r1/motor/2/samples"));
    // Both calls pass motor 3, but the register decides whether the motor appears in the topic.
    QCOMPARE(topics.state(QStringLiteral("COMCTRL"), 3), QStringLiteral("qx31/r1/state/COMCTRL"));
    QCOMPARE(topics.state(QStringLiteral("MCTRL"), 3), QStringLiteral("qx31/r1/motor/3/state/MCTRL"));
    QCOMPARE(topics.commanderOf(topics.command(QStringLiteral("ann"))), QStringLiteral("ann"));
    // An empty name, a further topic level and another robot's topic all yield an empty commander.
    QVERIFY(topics.commanderOf(QStringLiteral("qx31/r1/command/")).isEmpty());
    QVERIFY(topics.commanderOf(QStringLiteral("qx31/r1/command/a/b")).isEmpty());
    QVERIFY(topics.commanderOf(QStringLiteral("qx31/r2/command/ann")).isEmpty());
    QVERIFY(FleetTopics::isValidLabel(QStringLiteral("robot-7.a_b")));
    // Slash separates MQTT topic levels, and + and # are its wildcards, so a label holding one
    // would change the topic's meaning.
    for (const char *bad : {"", "a/b", "a+", "#", "a b", "ü"})
        QVERIFY2(!FleetTopics::isValidLabel(QString::fromUtf8(bad)), bad);
}

void tst_FleetMessages::samplesRoundTrip()
{
    FleetMessage::Samples batch;
    batch.motor = 3;
    // Wider than 32 bits, yet below 2^53, so a JSON number held as a double still carries it
    // exactly.
    batch.first = 123456789012;
    batch.utcMs = 1700000000000;
    // Values that suffer from too few digits: 599.99994f is the float just below 600, 1e-45f the
    // smallest subnormal and 3.4028235e38f the largest finite float.
    const float awkward[] = {0.1f, 599.99994f, -0.0f, 1e-45f, 3.4028235e38f, 12.345678f};
    for (int i = 0; i < 6; ++i) {
        Board::MotorSample s;
        // Runs from 4294967290 to 4294967295, the last unsigned 32-bit value, so a reader going
        // through a signed int would fail.
        s.time = 4294967290u + std::uint32_t(i);
        s.speedSetPoint = awkward[i];
        s.actualSpeed = awkward[5 - i];
        s.current = -awkward[i];
        s.controlValue = -1000 + i;
        s.position = std::numeric_limits<std::int32_t>::min() + i;
        batch.samples.append(s);
    }
    const QByteArray payload = FleetMessage::samples(QStringLiteral("r\"1"), batch);
    FleetMessage::Samples back;
    QVERIFY(FleetMessage::parseSamples(payload, &back));
    QCOMPARE(back.motor, 3);
    QCOMPARE(back.first, batch.first);
    QCOMPARE(back.utcMs, batch.utcMs);
    // Must come before the loop, which indexes back.samples by the size of batch.samples.
    QCOMPARE(back.samples.size(), batch.samples.size());
    for (int i = 0; i < batch.samples.size(); ++i) {
        const Board::MotorSample &a = batch.samples[i];
        const Board::MotorSample &b = back.samples[i];
        QCOMPARE(b.time, a.time);
        // The very same floats (a JSON reader may keep a zero's sign or not).
        QVERIFY(b.speedSetPoint == a.speedSetPoint);
        QVERIFY(b.actualSpeed == a.actualSpeed);
        QVERIFY(b.current == a.current);
        QCOMPARE(b.controlValue, a.controlValue);
        QCOMPARE(b.position, a.position);
    }
    // The quote in the robot's name has to be escaped in the payload and come back unchanged.
    QCOMPARE(FleetMessage::parseObject(payload).value(QLatin1String("robot")).toString(),
        QStringLiteral("r\"1"));
}

void tst_FleetMessages::command_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("op");

    QTest::newRow("lease") << QByteArray(R"({"v":1,"op":"lease","id":"x"})") << true << "lease";
    QTest::newRow("set") << QByteArray(R"({"v":1,"op":"set","register":"MCTRL","motor":2,"value":1})")
                         << true << "set";
    // The four refused rows each fail at another point: no JSON, JSON but no object, a foreign
    // version, an unknown op.
    QTest::newRow("not json") << QByteArray("MCTRL 1") << false << "";
    QTest::newRow("array") << QByteArray("[1]") << false << "";
    QTest::newRow("other version") << QByteArray(R"({"v":2,"op":"lease"})") << false << "";
    QTest::newRow("unknown op") << QByteArray(R"({"v":1,"op":"reboot"})") << false << "";
}

void tst_FleetMessages::command()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QFETCH(QString, op);
    FleetMessage::Command command;
    QString error;
    QCOMPARE(FleetMessage::parseCommand(payload, &command, &error), ok);
    // Ties the message to the result: each refusal must give a reason, and success must leave the
    // error empty.
    QCOMPARE(error.isEmpty(), ok);
    if (ok)
        QCOMPARE(command.op, op);
    // These values are those of the one "set" row; another such row with other numbers would need
    // columns of its own.
    if (op == QLatin1String("set")) {
        QCOMPARE(command.reg, QStringLiteral("MCTRL"));
        QCOMPARE(command.motor, 2);
        QCOMPARE(command.value, 1);
    }
}

QTEST_GUILESS_MAIN(tst_FleetMessages)
// A broker whose host takes the connection but never answers it (here a
// listening socket whose queue is full, so that the kernel drops the
// client's SYN as a firewall does): the client's network thread sits in
// connect(), and stopping it must not wait for the kernel's timeout.
void tst_FleetMessages::stopsWhileConnecting()
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(server >= 0);
    // Zeroed, so the port is 0 and the kernel picks a free one at bind(); getsockname() then
    // writes it back into address for the fillers and the client.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(server, 0), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
    // Fill the queue: what comes after them waits unanswered.
    std::vector<int> fillers;
    // The fillers are non-blocking because the later ones meet the full queue themselves and would
    // hang in connect(). Their results are ignored, and nothing ever calls accept(), so the queue
    // stays full.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(filler);
    }
    QTest::qWait(100);

    MqttClient::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = ntohs(address.sin_port);
    settings.clientId = QStringLiteral("stops-while-connecting");
    auto client = std::make_unique<MqttClient>(settings);
    QString error;
    // start() has to succeed although no broker answers, since connecting is left to the network
    // thread.
    QVERIFY2(client->start(&error), qPrintable(error));
    // Long enough for the first try to fail and the thread to try again, in
    // connect() itself.
    QTest::qWait(2500);
    QVERIFY(!client->isConnected());
    QElapsedTimer stopping;
    stopping.start();
    // Destroying the client is the stop being timed; the unique_ptr allows it at exactly this
    // point.
    client.reset();
    QVERIFY2(stopping.elapsed() < 3000, qPrintable(QString::number(stopping.elapsed())));
    // The fillers stay open until the time is taken, as closing them earlier could make room in
    // the queue.
    for (const int filler : fillers)
        ::close(filler);
    ::close(server);
}

#include "tst_fleetmessages.moc"
