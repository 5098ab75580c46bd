// qx31agent end to end against the real engines: simulated boards, each with
// its agent in a network namespace of its own, one broker and one database
// reached through their Unix domain sockets, subscribers that compare what
// they get sample by sample with each board's own sequence and the agent's
// recording; commands under the lease; the broker, the database and the
// board going away and coming back.

#include "agentrecording.h"
#include "engineclient.h"
#include "fleetmessage.h"
#include "mqttclient.h"
#include "robotnamespace.h"
#include "waitfor.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>
#include <memory>

namespace {

// What one subscriber took of one robot's samples, and whether the agent's
// running count showed a gap.
struct Taken
{
    MotorSamples samples;
    std::array<qint64, Board::motorCount> next {};
    int countGaps = 0;
};

class Subscriber
{
public:
    Subscriber(std::unique_ptr<MqttClient> client)
        : m_client(std::move(client))
    {
        QObject::connect(m_client.get(), &MqttClient::messageReceived,
            [this](const QString &topic, const QByteArray &payload) {
                const QStringList levels = topic.split(QLatin1Char('/'));
                if (levels.size() == 5 && levels[4] == QLatin1String("samples")) {
                    FleetMessage::Samples batch;
                    if (!FleetMessage::parseSamples(payload, &batch))
                        return;
                    Taken &taken = robots[levels[1]];
                    if (batch.first != taken.next[batch.motor])
                        ++taken.countGaps;
                    taken.next[batch.motor] = batch.first + batch.samples.size();
                    taken.samples[batch.motor] += batch.samples;
                } else {
                    last[topic] = FleetMessage::parseObject(payload);
                }
            });
    }
    MqttClient *client() const { return m_client.get(); }

    std::map<QString, Taken> robots;
    std::map<QString, QJsonObject> last;

private:
    std::unique_ptr<MqttClient> m_client;
};

} // namespace

class tst_Agent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everySampleToEverySubscriber();
    void commands_data();
    void commands();
    void faults();

private:
    MqttClient::Settings clientSettings(const QString &user, bool tls = false) const;
    std::unique_ptr<Subscriber> subscriber(const QString &user, const QString &filter);
    // A configuration file for robot; extra lines go at its end.
    QString writeConfig(const QString &robot, const QString &extra, bool tls = false);
    static MotorSamples recorded(const QString &directory, const QString &robot,
        QList<RecordRow> *commands = nullptr);
    static int timeGaps(const QList<Board::MotorSample> &samples);

    Engines m_engines;
    QTemporaryDir m_dir;
};

MqttClient::Settings tst_Agent::clientSettings(const QString &user, bool tls) const
{
    return engineClientSettings(m_engines, user, tls);
}

std::unique_ptr<Subscriber> tst_Agent::subscriber(const QString &user, const QString &filter)
{
    auto client = std::make_unique<MqttClient>(clientSettings(user, user != QLatin1String("viewer")));
    QString error;
    QSignalSpy failed(client.get(), &MqttClient::connectFailed);
    if (!client->start(&error) || !waitFor([&] { return client->isConnected(); }, 20000)) {
        qWarning("%s cannot connect: %s %s", qPrintable(user), qPrintable(error),
            failed.isEmpty() ? "" : qPrintable(failed.last().at(0).toString()));
        return nullptr;
    }
    auto s = std::make_unique<Subscriber>(std::move(client));
    QSignalSpy subscribed(s->client(), &MqttClient::subscribed);
    s->client()->subscribe(filter, 1);
    if (!subscribed.wait(10000)) {
        qWarning("%s: no answer to the subscription", qPrintable(user));
        return nullptr;
    }
    return s;
}

QString tst_Agent::writeConfig(const QString &robot, const QString &extra, bool tls)
{
    const QString secret = m_engines.passwordFile(QStringLiteral("agent"));
    const QString path = m_dir.filePath(robot + QStringLiteral(".ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QString text = QStringLiteral("[robot]\nlabel = %1\n[mqtt]\nsocket = %2\nusername = agent\n"
                                  "password_file = %3\n")
                       .arg(robot, tls ? m_engines.mqttTlsSocket() : m_engines.mqttSocket(), secret);
    if (tls)
        text += QStringLiteral("ca_file = %1\n").arg(m_engines.path(QStringLiteral("ca.pem")));
    text += QStringLiteral("[database]\nenabled = true\nsocket = %1\nname = agents\nflush_ms = 100\n"
                           "[recording]\ndirectory = %2\n[health]\ninterval_minutes = 0\n")
                .arg(m_engines.databaseSocket(), m_dir.filePath(robot));
    text += extra;
    file.write(text.toUtf8());
    return path;
}

MotorSamples tst_Agent::recorded(const QString &directory, const QString &robot,
    QList<RecordRow> *commands)
{
    return agentRecording(directory, robot, commands);
}

int tst_Agent::timeGaps(const QList<Board::MotorSample> &samples)
{
    int gaps = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        if (samples[i].time != samples[i - 1].time + 1)
            ++gaps;
    }
    return gaps;
}

void tst_Agent::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_engines.start());
}

void tst_Agent::everySampleToEverySubscriber()
{
    const QStringList robots {QStringLiteral("r1"), QStringLiteral("r2")};
    std::vector<std::unique_ptr<Subscriber>> subscribers;
    for (const char *user : {"viewer", "operator", "operator2"}) {
        subscribers.push_back(subscriber(QString::fromLatin1(user), QStringLiteral("qx31/#")));
        QVERIFY(subscribers.back());
    }
    std::vector<std::unique_ptr<RobotNamespace>> namespaces;
    for (const QString &robot : robots) {
        namespaces.push_back(std::make_unique<RobotNamespace>());
        RobotNamespace &ns = *namespaces.back();
        QVERIFY(ns.isValid());
        ns.startBoard({QStringLiteral("--rate"), QStringLiteral("1000")});
        ns.startAgent({QStringLiteral("--config"), writeConfig(robot, QString())},
            m_dir.filePath(robot + QStringLiteral("-home")));
    }
    // Two seconds of 4 motors at 1 kHz from each board.
    QVERIFY(waitFor([&] {
        for (const QString &robot : robots) {
            const Taken &taken = subscribers[0]->robots[robot];
            if (taken.samples[3].size() < 2000)
                return false;
        }
        return true;
    }, 15000));
    // A clean stop ends with 0 (and a sanitized build's report would not).
    for (auto &ns : namespaces) {
        QVERIFY(ns->stopAgent());
        QCOMPARE(ns->agent().exitStatus(), QProcess::NormalExit);
        QCOMPARE(ns->agent().exitCode(), 0);
    }
    QTest::qWait(200); // the last batches on their way to the subscribers

    for (const QString &robot : robots) {
        const MotorSamples fromFile = recorded(m_dir.filePath(robot), robot);
        for (int motor = 0; motor < Board::motorCount; ++motor) {
            QVERIFY(fromFile[motor].size() >= 2000);
            // The board's own sequence: one sample per ms, none missing.
            QCOMPARE(timeGaps(fromFile[motor]), 0);
            for (const auto &s : subscribers) {
                const Taken &taken = s->robots[robot];
                QCOMPARE(taken.countGaps, 0);
                QVERIFY2(sameSamples(taken.samples[motor], fromFile[motor]),
                    qPrintable(QStringLiteral("%1 motor %2: %3 taken, %4 recorded")
                                   .arg(robot)
                                   .arg(motor)
                                   .arg(taken.samples[motor].size())
                                   .arg(fromFile[motor].size())));
            }
        }
        // The database took every sample too.
        const QJsonObject answer = QJsonDocument::fromJson(m_engines.query(QStringLiteral("agents"),
            QStringLiteral("SELECT count(board_ms) FROM sample WHERE robot = '%1'").arg(robot))).object();
        const qint64 points = answer[QLatin1String("results")][0][QLatin1String("series")][0]
                                    [QLatin1String("values")][0][1].toInteger();
        qint64 total = 0;
        for (const auto &motorSamples : fromFile)
            total += motorSamples.size();
        QCOMPARE(points, total);
        // A clean stop says offline, retained.
        QCOMPARE(subscribers[0]->last[QStringLiteral("qx31/%1/online").arg(robot)]
                     [QLatin1String("online")].toBool(true), false);
    }
}

void tst_Agent::commands_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("TLS") << true << QString() << true;
    QTest::newRow("no TLS, allowed on loopback") << false << QStringLiteral("without_tls_on_loopback = true\n") << true;
    QTest::newRow("no TLS") << false << QString() << false;
}

void tst_Agent::commands()
{
    QFETCH(bool, tls);
    QFETCH(QString, setting);
    QFETCH(bool, accepted);
    const QString robot = QStringLiteral("c%1").arg(QTest::currentDataTag()[0] == 'T' ? 1 : setting.isEmpty() ? 3 : 2);
    auto operator1 = subscriber(QStringLiteral("operator"), QStringLiteral("qx31/%1/#").arg(robot));
    auto operator2 = subscriber(QStringLiteral("operator2"), QStringLiteral("qx31/%1/#").arg(robot));
    auto viewer = subscriber(QStringLiteral("viewer"), QStringLiteral("qx31/%1/#").arg(robot));
    QVERIFY(operator1 && operator2 && viewer);
    RobotNamespace ns;
    QVERIFY(ns.isValid());
    ns.startBoard({QStringLiteral("--rate"), QStringLiteral("100")});
    ns.startAgent({QStringLiteral("--config"),
                      writeConfig(robot, QStringLiteral("[commands]\naccept = true\n") + setting, tls)},
        m_dir.filePath(robot + QStringLiteral("-home")));
    const QString monitor1 = QStringLiteral("qx31/%1/motor/1/state/MMONITOR").arg(robot);
    QVERIFY(waitFor([&] { return viewer->last[monitor1][QLatin1String("value")].toInt() == 1; }, 10000));

    auto send = [&](Subscriber &s, const QString &user, const QByteArray &payload) {
        const QString replyTopic = QStringLiteral("qx31/%1/reply/%2").arg(robot, user);
        s.last.erase(replyTopic);
        s.client()->publish(QStringLiteral("qx31/%1/command/%2").arg(robot, user), payload, 1, false);
        waitFor([&] { return s.last.count(replyTopic) > 0; }, 5000);
        return s.last[replyTopic];
    };
    const QByteArray off = R"({"v":1,"id":"a","op":"set","register":"MMONITOR","motor":1,"value":0})";
    QJsonObject answer = send(*operator1, QStringLiteral("operator"), off);
    QCOMPARE(answer[QLatin1String("ok")].toBool(), accepted);
    if (!accepted) {
        QCOMPARE(answer[QLatin1String("error")].toString(), QStringLiteral("commands need TLS to the broker"));
        QTest::qWait(300);
        QCOMPARE(viewer->last[monitor1][QLatin1String("value")].toInt(), 1);
        return;
    }
    // The board took it and says so; the lease is operator's.
    QVERIFY(waitFor([&] { return viewer->last[monitor1][QLatin1String("value")].toInt() == 0; }, 5000));
    const QString leaseTopic = QStringLiteral("qx31/%1/lease").arg(robot);
    QCOMPARE(viewer->last[leaseTopic][QLatin1String("holder")].toString(), QStringLiteral("operator"));
    // A renewal moves the end every reader sees.
    const qint64 firstEnd = viewer->last[leaseTopic][QLatin1String("expires_utc_ms")].toInteger();
    QTest::qWait(20);
    QCOMPARE(send(*operator1, QStringLiteral("operator"), R"({"v":1,"id":"r","op":"lease"})")
                 [QLatin1String("ok")].toBool(), true);
    QVERIFY(waitFor([&] {
        return viewer->last[leaseTopic][QLatin1String("expires_utc_ms")].toInteger() > firstEnd;
    }, 5000));
    answer = send(*operator2, QStringLiteral("operator2"),
        R"({"v":1,"id":"b","op":"set","register":"MMONITOR","motor":1,"value":1})");
    QCOMPARE(answer[QLatin1String("ok")].toBool(), false);
    QCOMPARE(answer[QLatin1String("holder")].toString(), QStringLiteral("operator"));
    QCOMPARE(answer[QLatin1String("error")].toString(), QStringLiteral("the lease is held by operator"));
    // A value the register does not take is refused before the lease.
    answer = send(*operator1, QStringLiteral("operator"),
        R"({"v":1,"id":"c","op":"set","register":"MCTRL","motor":1,"value":7})");
    QCOMPARE(answer[QLatin1String("ok")].toBool(), false);
    // The viewer's command never reaches the agent: no reply comes.
    viewer->client()->publish(QStringLiteral("qx31/%1/command/viewer").arg(robot), off, 1, false);
    QCOMPARE(send(*operator1, QStringLiteral("operator"), R"({"v":1,"id":"d","op":"release"})")
                 [QLatin1String("ok")].toBool(), true);
    answer = send(*operator2, QStringLiteral("operator2"),
        R"({"v":1,"id":"e","op":"set","register":"MMONITOR","motor":1,"value":1})");
    QCOMPARE(answer[QLatin1String("ok")].toBool(), true);
    QVERIFY(waitFor([&] { return viewer->last[monitor1][QLatin1String("value")].toInt() == 1; }, 5000));
    QVERIFY(ns.stopAgent());

    // Each command in the recording as from the desktop: monitoring on at
    // the start (again where the board's first answer said off), then
    // operator's and operator2's.
    QList<RecordRow> commands;
    recorded(m_dir.filePath(robot), robot, &commands);
    QVERIFY(commands.size() >= 6);
    for (qsizetype i = 0; i < commands.size(); ++i) {
        QCOMPARE(commands[i].reg, Board::Register::MotorMonitor);
        QCOMPARE(commands[i].value, i == commands.size() - 2 ? 0 : 1);
    }
    QCOMPARE(commands[commands.size() - 2].motor, 1u);
    QCOMPARE(commands.last().motor, 1u);
    // With who sent them; the agent's own have no sender.
    QCOMPARE(commands[commands.size() - 2].text, QStringLiteral("operator"));
    QCOMPARE(commands.last().text, QStringLiteral("operator2"));
    QVERIFY(commands.first().text.isEmpty());
}

void tst_Agent::faults()
{
    const QString robot = QStringLiteral("f1");
    auto viewer = subscriber(QStringLiteral("viewer"), QStringLiteral("qx31/#"));
    QVERIFY(viewer);
    RobotNamespace ns;
    QVERIFY(ns.isValid());
    ns.startBoard({QStringLiteral("--rate"), QStringLiteral("1000")});
    // Motor health every 2 s, from the last 2 s, alongside.
    ns.startAgent({QStringLiteral("--config"),
                      writeConfig(robot, QStringLiteral("[health]\ninterval_s = 2\nwindow_s = 2\n"))},
        m_dir.filePath(robot + QStringLiteral("-home")));
    const QString link = QStringLiteral("qx31/%1/link").arg(robot);
    const QString online = QStringLiteral("qx31/%1/online").arg(robot);
    auto taken = [&](int motor) { return viewer->robots[robot].samples[motor].size(); };
    QVERIFY(waitFor([&] { return taken(0) > 500; }, 10000));

    // The broker restarted: the agent reconnects by itself and says how
    // many samples found no broker.
    QVERIFY(m_engines.stopBroker());
    QTest::qWait(300);
    QVERIFY(m_engines.startBroker());
    QVERIFY(waitFor([&] { return viewer->client()->isConnected(); }, 15000));
    viewer->last.erase(link);
    QVERIFY(waitFor([&] {
        return viewer->last[link][QLatin1String("samples_not_published")].toInteger() > 0;
    }, 15000));
    QCOMPARE(viewer->last[online][QLatin1String("online")].toBool(), true);

    // The database down: nothing else notices; the points wait, counted.
    QVERIFY(m_engines.stopDatabase());
    viewer->last.erase(link);
    QVERIFY(waitFor([&] {
        const QJsonObject l = viewer->last[link];
        return l.contains(QLatin1String("db_reachable")) && !l[QLatin1String("db_reachable")].toBool()
            && l[QLatin1String("db_buffered")].toInteger() > 0;
    }, 10000));
    QVERIFY(m_engines.startDatabase());

    // The board restarted: the agent asks again and switches monitoring
    // back on; samples flow again.
    QVERIFY(ns.stopBoard());
    QTest::qWait(500);
    const qsizetype before = taken(2);
    ns.startBoard({QStringLiteral("--rate"), QStringLiteral("1000")});
    QVERIFY(waitFor([&] { return taken(2) > before + 500; }, 15000));
    QVERIFY(waitFor([&] {
        return viewer->last[link][QLatin1String("db_reachable")].toBool();
    }, 15000));

    // The health of every motor came, a figure or the reason why none.
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const QJsonObject health = viewer->last[QStringLiteral("qx31/%1/motor/%2/health").arg(robot).arg(motor)];
        QVERIFY2(health.contains(QLatin1String("identified")), qPrintable(QString::number(motor)));
        QVERIFY(health[QLatin1String("identified")].toBool()
                ? health.contains(QLatin1String("gain_uncertainty"))
                : !health[QLatin1String("refusal")].toString().isEmpty());
    }

    // The agent killed: the broker says offline by its last will.
    QVERIFY(ns.stopAgent(true));
    QVERIFY(waitFor([&] { return !viewer->last[online][QLatin1String("online")].toBool(true); }, 10000));
    QCOMPARE(viewer->last[online][QLatin1String("cause")].toString(), QStringLiteral("lost"));

    // Through it all, the recording holds the board's sequence without a gap
    // but where the board itself restarted.
    const MotorSamples fromFile = recorded(m_dir.filePath(robot), robot);
    for (int motor = 0; motor < Board::motorCount; ++motor)
        QVERIFY2(timeGaps(fromFile[motor]) <= 1, qPrintable(QString::number(timeGaps(fromFile[motor]))));
}

QTEST_GUILESS_MAIN(tst_Agent)
#include "tst_agent.moc"
