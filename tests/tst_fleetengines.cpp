// MQTT and the line protocol against the real engines: mosquitto with its
// password file, ACL and TLS certificates, and influxd, both started by
// scripts/engines and reached through their Unix domain sockets.

#include "engines.h"
#include "linepoint.h"
#include "lineprotocolwriter.h"
#include "mqttclient.h"
#include "waitfor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class tst_FleetEngines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void commandTopicAcl();
    void brokerRestart();
    void lineProtocol();
    void databaseDown();
    void databaseBufferFull();

private:
    // Three ways in: a password on the plain socket, a password over TLS, and a client certificate
    // without a password.
    enum Listener { Plain, Tls, ClientCertificate };
    MqttClient::Settings settings(const QString &user, Listener listener = Plain,
        int version = 5) const;
    std::unique_ptr<MqttClient> connected(const MqttClient::Settings &settings);
    qint64 count(const QString &database, const QString &measurement) const;

    // Started once and shared by the tests below. A test that stops the broker or the database has
    // to start it again for those that follow.
    Engines m_engines;
};

// Builds the settings for one user on one listener. The host is the path of a Unix domain socket,
// so the port stays 0.
MqttClient::Settings tst_FleetEngines::settings(const QString &user, Listener listener,
    int version) const
{
    MqttClient::Settings s;
    s.port = 0;
    // The protocol level as MQTT itself numbers it: 5 for MQTT 5, 4 for MQTT 3.1.1.
    s.protocolVersion = version;
    s.keepAliveS = 5;
    switch (listener) {
    case Plain:
        s.host = m_engines.mqttSocket();
        break;
    case Tls:
        s.host = m_engines.mqttTlsSocket();
        s.caFile = m_engines.path(QStringLiteral("ca.pem"));
        break;
    case ClientCertificate:
        s.host = m_engines.mqttCertSocket();
        s.caFile = m_engines.path(QStringLiteral("ca.pem"));
        // The user "operator" gets operator.pem and operator-key.pem.
        s.certFile = m_engines.path(user + QStringLiteral(".pem"));
        s.keyFile = m_engines.path(user + QStringLiteral("-key.pem"));
        // Leaves before the user name and password are set: here the certificate alone says who
        // the client is.
        return s;
    }
    s.username = user;
    s.password = m_engines.password(user);
    return s;
}

// Returns a client that is already connected, or null when it cannot start or is not connected
// within 10 s. QVERIFY cannot be used in a function that returns a value, so the callers check the
// pointer.
std::unique_ptr<MqttClient> tst_FleetEngines::connected(const MqttClient::Settings &settings)
{
    auto client = std::make_unique<MqttClient>(settings);
    QString error;
    if (!client->start(&error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    // start() returning true is not yet a connection; that comes while waitFor runs.
    if (!waitFor([&] { return client->isConnected(); }, 10000))
        return nullptr;
    return client;
}

// Asks the database itself how many points it holds, independent of what a writer claims to have
// written.
qint64 tst_FleetEngines::count(const QString &database, const QString &measurement) const
{
    const QJsonObject answer = QJsonDocument::fromJson(m_engines.query(database,
        QStringLiteral("SELECT count(*) FROM \"%1\"").arg(measurement))).object();
    // A measurement without points has no series in the answer. The missing steps then give an
    // empty array, which counts as 0.
    const QJsonArray values = answer[QLatin1String("results")][0][QLatin1String("series")][0]
                                    [QLatin1String("values")].toArray();
    // A row is the time followed by the counts, one for each field, so index 1 is the first
    // field's count.
    return values.isEmpty() ? 0 : values[0].toArray()[1].toInteger();
}

void tst_FleetEngines::initTestCase()
{
    // A failure here makes Qt Test skip all the tests, which could do nothing without the engines.
    QVERIFY(m_engines.start());
}

void tst_FleetEngines::roundTrip_data()
{
    QTest::addColumn<int>("listener");
    QTest::addColumn<int>("version");
    QTest::newRow("password, MQTT 5") << int(Plain) << 5;
    QTest::newRow("password, MQTT 3.1.1") << int(Plain) << 4;
    QTest::newRow("TLS and password, MQTT 5") << int(Tls) << 5;
    QTest::newRow("TLS and password, MQTT 3.1.1") << int(Tls) << 4;
    QTest::newRow("client certificate, MQTT 5") << int(ClientCertificate) << 5;
}

// The agent publishes and the viewer receives, both over the same listener and protocol version.
void tst_FleetEngines::roundTrip()
{
    QFETCH(int, listener);
    QFETCH(int, version);
    auto agent = connected(settings(QStringLiteral("agent"), Listener(listener), version));
    QVERIFY(agent);
    auto viewer = connected(settings(QStringLiteral("viewer"), Listener(listener), version));
    QVERIFY(viewer);
    // Both spies are in place before the subscription, so that no signal goes by unseen.
    QSignalSpy received(viewer.get(), &MqttClient::messageReceived);
    QSignalSpy subscribed(viewer.get(), &MqttClient::subscribed);
    viewer->subscribe(QStringLiteral("qx31/r1/motor/+/samples"), 0);
    // The messages are not retained, so one published before the broker has taken the subscription
    // would never reach the viewer.
    QVERIFY(subscribed.wait(5000));
    QCOMPARE(subscribed.first().at(1).toInt(), 0);
    for (int i = 0; i < 100; ++i)
        QVERIFY(agent->publish(QStringLiteral("qx31/r1/motor/1/samples"), QByteArray::number(i), 0,
            false));
    // Each payload is its own number, so a lost, doubled or reordered message shows in the count
    // or in the loop below.
    QVERIFY(waitFor([&] { return received.size() == 100; }, 5000));
    for (int i = 0; i < 100; ++i)
        QCOMPARE(received.at(i).at(1).toByteArray(), QByteArray::number(i));
}

void tst_FleetEngines::refused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("tls");
    QTest::newRow("no credentials") << QString() << QString() << false;
    QTest::newRow("wrong password") << QStringLiteral("operator") << QStringLiteral("x") << false;
    QTest::newRow("unknown user") << QStringLiteral("mallory") << QStringLiteral("x") << false;
    QTest::newRow("TLS, no client certificate") << QString() << QString() << true;
}

// The client starts without an error in each row; the refusal comes from the broker, later.
void tst_FleetEngines::refused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, tls);
    // A password on the certificate listener, which asks a certificate.
    MqttClient::Settings s = settings(user, tls ? Tls : Plain);
    if (tls)
        s.host = m_engines.mqttCertSocket();
    // Replaces the password that settings() looked up by the row's own, which is empty or wrong.
    s.password = password;
    MqttClient client(s);
    QSignalSpy failed(&client, &MqttClient::connectFailed);
    QString error;
    QVERIFY(client.start(&error));
    // A TLS handshake refused ends without a CONNACK to report.
    QVERIFY(waitFor([&] { return !failed.isEmpty(); }, tls ? 1000 : 5000) || tls);
    // This check decides the TLS row, where the wait above passes with or without a report.
    QVERIFY(!client.isConnected());
    // Without a connection a publish has to say that it failed.
    QVERIFY(!client.publish(QStringLiteral("qx31/r1/command/operator"), "{}", 1, false));
}

// One reader, the agent, and three others, each connected by another listener, try what the
// broker's ACL lets them read and write.
void tst_FleetEngines::commandTopicAcl()
{
    auto agent = connected(settings(QStringLiteral("agent")));
    QVERIFY(agent);
    QSignalSpy commands(agent.get(), &MqttClient::messageReceived);
    QSignalSpy agentSubscribed(agent.get(), &MqttClient::subscribed);
    // The + stands for exactly one level, so the agent hears the command topic of any name.
    agent->subscribe(QStringLiteral("qx31/r1/command/+"), 1);
    QVERIFY(agentSubscribed.wait(5000));

    auto viewer = connected(settings(QStringLiteral("viewer")));
    auto operator2 = connected(settings(QStringLiteral("operator2"), Tls));
    auto operator1 = connected(settings(QStringLiteral("operator"), ClientCertificate));
    QVERIFY(viewer && operator1 && operator2);
    // Neither a viewer nor another commander reads the command topic.
    QSignalSpy spied(viewer.get(), &MqttClient::messageReceived);
    QSignalSpy spied2(operator2.get(), &MqttClient::messageReceived);
    QSignalSpy viewerSubscribed(viewer.get(), &MqttClient::subscribed);
    // The # takes in everything below the command topic, the widest request a client could make
    // here.
    viewer->subscribe(QStringLiteral("qx31/r1/command/#"), 1);
    operator2->subscribe(QStringLiteral("qx31/r1/command/#"), 1);
    QVERIFY(viewerSubscribed.wait(5000));

    // Only the own name's topic is written: the rest the broker drops.
    viewer->publish(QStringLiteral("qx31/r1/command/viewer"), "viewer", 1, false);
    // The one attempt to write under another's name; the payload would give it away in the list
    // below.
    operator2->publish(QStringLiteral("qx31/r1/command/operator"), "spoofed", 1, false);
    operator1->publish(QStringLiteral("qx31/r1/command/operator"), "operator", 1, false);
    operator2->publish(QStringLiteral("qx31/r1/command/operator2"), "operator2", 1, false);
    QVERIFY(waitFor([&] { return commands.size() >= 2; }, 5000));
    // The two permitted messages may come first. This leaves time for a forbidden one to arrive
    // and make the list too long.
    QTest::qWait(300);
    QStringList seen;
    for (const QList<QVariant> &message : std::as_const(commands))
        seen.append(message.at(0).toString() + QLatin1Char('=') + message.at(1).toString());
    // The messages come from different clients, so their order is not fixed. Sorted, "operator2="
    // stands before "operator=", as the character 2 comes before the equals sign.
    seen.sort();
    QCOMPARE(seen, QStringList({QStringLiteral("qx31/r1/command/operator2=operator2"),
                       QStringLiteral("qx31/r1/command/operator=operator")}));
    QVERIFY(spied.isEmpty());
    QVERIFY(spied2.isEmpty());
}

// Stops the broker under a connected client, publishes into the gap and waits for the client to
// come back without another start().
void tst_FleetEngines::brokerRestart()
{
    auto agent = connected(settings(QStringLiteral("agent")));
    QVERIFY(agent);
    QSignalSpy changes(agent.get(), &MqttClient::connectedChanged);
    QVERIFY(m_engines.stopBroker());
    QVERIFY(waitFor([&] { return !agent->isConnected(); }, 5000));
    // Taken after the connection is lost, so that the next publish alone accounts for the rise by
    // one.
    const qint64 dropped = agent->dropped();
    // A message published while offline is refused and counted as dropped, not kept for later.
    QVERIFY(!agent->publish(QStringLiteral("qx31/r1/link"), "{}", 0, false));
    QCOMPARE(agent->dropped(), dropped + 1);
    QVERIFY(m_engines.startBroker());
    // The client reconnects by itself, within its back-off.
    QVERIFY(waitFor([&] { return agent->isConnected(); }, 15000));
    // The first connection and the one after the restart.
    QCOMPARE(agent->connections(), 2);
    QVERIFY(agent->publish(QStringLiteral("qx31/r1/link"), "{}", 0, false));
}

void tst_FleetEngines::lineProtocol()
{
    LineProtocolWriter::Settings s;
    s.socketPath = m_engines.databaseSocket();
    s.database = QStringLiteral("fleet_write");
    s.flushIntervalMs = 50;
    // A line takes more than 60 bytes, so 3000 of them exceed 180 KB and need more than ten
    // batches of this size.
    s.maxBatchBytes = 16 * 1024; // several batches
    LineProtocolWriter writer(s);
    const int points = 3000;
    // Each point has its own timestamp. The database would merge two points of equal time and
    // tags, and the count would fall short. The space in "r 1" has to be escaped in the line and
    // is looked up again by the query below.
    for (int i = 0; i < points; ++i) {
        writer.add(LinePoint(QStringLiteral("sample"))
                       .tag(QStringLiteral("motor"), QString::number(i % 4))
                       .tag(QStringLiteral("robot"), QStringLiteral("r 1"))
                       .field(QStringLiteral("actual_speed"), float(i) * 0.1f)
                       .field(QStringLiteral("position"), qint64(i))
                       .line(1700000000000 + i));
    }
    QVERIFY2(waitFor([&] { return writer.written() == points; }, 10000),
        qPrintable(writer.lastError()));
    QCOMPARE(writer.dropped(), 0);
    QCOMPARE(count(s.database, QStringLiteral("sample")), qint64(points));
    // Motor 3's latest point is i = 2999, as 2999 % 4 is 3: speed 299.9 and position 2999. The
    // speed has to come back as 299.9, without the extra digits a float shows when printed as a
    // double.
    const QByteArray last = m_engines.query(s.database,
        QStringLiteral("SELECT actual_speed, position FROM sample WHERE motor = '3' AND robot = "
                       "'r 1' ORDER BY time DESC LIMIT 1"));
    QVERIFY2(last.contains(",299.9,2999]"), last.constData());
}

// Takes the database away between two lots of points and checks that the second lot is delivered
// once it is back.
void tst_FleetEngines::databaseDown()
{
    LineProtocolWriter::Settings s;
    s.socketPath = m_engines.databaseSocket();
    // A database of its own, so the count at the end sees this test's points alone.
    s.database = QStringLiteral("fleet_down");
    s.flushIntervalMs = 50;
    s.retryMs = 100;
    LineProtocolWriter writer(s);
    // Adds the points from "from" up to, but without, "to". The second lot goes on where the first
    // ended, so no timestamp occurs twice.
    auto add = [&writer](int from, int to) {
        for (int i = from; i < to; ++i)
            writer.add(LinePoint(QStringLiteral("link")).field(QStringLiteral("n"), qint64(i))
                           .line(1700000000000 + i));
    };
    add(0, 100);
    // The first 100 must be written before the stop, so that exactly 200 remain to wait.
    QVERIFY(waitFor([&] { return writer.written() == 100; }, 10000));
    QVERIFY(m_engines.stopDatabase());
    // Down: points wait in the buffer, none is lost while there is room.
    add(100, 300);
    // Waits for a failed attempt to be noticed while all 200 points are still buffered: a failed
    // write must not cost any.
    QVERIFY(waitFor([&] { return !writer.isReachable() && writer.buffered() == 200; }, 5000));
    QVERIFY(m_engines.startDatabase());
    // 100 from before the stop and the 200 that waited; the writer tries again by itself.
    QVERIFY2(waitFor([&] { return writer.written() == 300; }, 15000),
        qPrintable(writer.lastError()));
    QCOMPARE(writer.dropped(), 0);
    QCOMPARE(count(s.database, QStringLiteral("link")), 300);
}

// With nothing at the socket's path no write can succeed, so the buffer fills and what is beyond
// it has to be counted.
void tst_FleetEngines::databaseBufferFull()
{
    LineProtocolWriter::Settings s;
    s.socketPath = m_engines.path(QStringLiteral("nobody.sock")); // no database there
    s.maxBufferBytes = 1000;
    s.retryMs = 50;
    LineProtocolWriter writer(s);
    // Rendered once, so its size is known and the number that fits can be worked out.
    const QByteArray line = LinePoint(QStringLiteral("m")).field(QStringLiteral("n"), 1).line(1);
    // Rounded down to whole lines: if a line had 10 bytes, 100 would fit in 1000, and of 125 added
    // 25 would be dropped.
    const int fits = int(s.maxBufferBytes / line.size());
    for (int i = 0; i < fits + 25; ++i)
        writer.add(line);
    // Checked straight after the loop: the limit works at the moment of adding, not at the next
    // flush.
    QCOMPARE(writer.dropped(), 25);
    QVERIFY(waitFor([&] { return !writer.lastError().isEmpty(); }, 5000));
    // After a failed attempt each line is still either buffered or dropped, so the sum stays at
    // the number added.
    QCOMPARE(writer.buffered() + writer.dropped(), qint64(fits + 25));
}

QTEST_GUILESS_MAIN(tst_FleetEngines)
#include "tst_fleetengines.moc"
