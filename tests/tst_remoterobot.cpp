// A robot reached through its agent, against the real engines: one simulated
// board with its agent in a network namespace of its own, the broker reached
// through its Unix domain sockets. Viewers that get every sample the agent
// records, the command lease between two commanders, a robot whose agent is
// killed going offline by its last will, and brokers that refuse a client.

#include "agentrecording.h"
#include "engineclient.h"
#include "fleetmessage.h"
#include "mqttclient.h"
#include "remoterobot.h"
#include "robotdirectory.h"
#include "robotnamespace.h"
#include "waitfor.h"

#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>
#include <memory>
#include <optional>

namespace {

// Topics carry this label as qx31/r17/..., and the recordings are read back under it. The fake
// robots of the later tests use labels of their own, so their messages never mix with the real
// agent's.
const QString robotLabel = QStringLiteral("r17");
// Written into the agent's configuration, and the base of the wait in lastWill(): a larger value
// makes that test slower in proportion.
constexpr int keepAliveS = 5;
// Written into the agent's configuration. lease() waits half a second longer than this to see that
// a held lease is renewed.
constexpr int leaseS = 3;

// One tool's view of the robot: its broker connection and its RemoteRobot,
// with what the robot told.
struct Viewer
{
    // Declared before robot, which holds a bare pointer to it: members are destroyed in reverse
    // order, so the robot goes first.
    std::unique_ptr<MqttClient> client;
    std::unique_ptr<RemoteRobot> robot;
    MotorSamples samples;
    QStringList events; // "firmware", "begun"
    // -1 means that nothing was reported yet, so a wait for 0 or for 1 ends only on a state that
    // really came.
    std::array<int, Board::motorCount> monitoring {-1, -1, -1, -1};
    QList<Board::RegisterCommand> sent;
    QStringList refused;
    QStringList leaseRefused;
    QStringList leaseLost;

    // Connects every handler before robot->start(), so that nothing the robot tells after its
    // start is missed. The handlers capture this: a Viewer must stay where it is once opened. A
    // failing QVERIFY2 returns from open() only and leaves robot null, while the caller runs on.
    void open(const MqttClient::Settings &settings, const QString &user, const QString &label = robotLabel)
    {
        client = std::make_unique<MqttClient>(settings);
        QString error;
        QVERIFY2(client->start(&error), qPrintable(error));
        robot = std::make_unique<RemoteRobot>(client.get(), label, user, QStringLiteral("test"));
        RemoteRobot *r = robot.get();
        QObject::connect(r, &RobotLink::sampleReceived, [this](int motor, const Board::MotorSample &s) {
            samples[size_t(motor)].append(s);
        });
        QObject::connect(r, &RobotLink::firmwareReported, [this] { events.append(QStringLiteral("firmware")); });
        QObject::connect(r, &RobotLink::connectionBegun, [this] { events.append(QStringLiteral("begun")); });
        QObject::connect(r, &RobotLink::stateReported, [this](Board::Register reg, uint motor, int state) {
            // Other registers also arrive here, some not of a single motor; the range check keeps
            // a motor number past the end from writing outside the array.
            if (reg == Board::Register::MotorMonitor && motor < Board::motorCount)
                monitoring[motor] = state;
        });
        QObject::connect(r, &RobotLink::commandSent,
            [this](const Board::RegisterCommand &c, Board::CommandSource source) {
                // A mismatch returns from the handler before the append, so a command from another
                // source never counts in sent.
                QCOMPARE(source, Board::CommandSource::Tool);
                sent.append(c);
            });
        QObject::connect(r, &RobotLink::commandRefused,
            [this](const Board::RegisterCommand &, const QString &reason) { refused.append(reason); });
        QObject::connect(r, &RemoteRobot::leaseRefused, [this](const QString &why) { leaseRefused.append(why); });
        QObject::connect(r, &RemoteRobot::leaseLost, [this](const QString &why) { leaseLost.append(why); });
        robot->start();
    }
    // A robot can be online before its board's firmware is known, and only then does the
    // connection begin. Asking for "begun" as well makes this wait for both; clearing events makes
    // it wait for the next beginning.
    bool online() const { return robot->isOnline() && events.contains(QLatin1String("begun")); }
    // Ready is not online: comingAndGoing() gets true here for a robot that is offline. It runs
    // the event loop for up to 5 s.
    bool ready() const { return waitFor([this] { return robot->isReady(); }, 5000); }
};

} // namespace

// Qt Test runs the slots in the order declared, and the first ones build on each other:
// everySampleToEveryViewer() looks in the recording for the gains that lease() sent, and
// lastWill() ends the agent which that test started again. From refused() on, only the broker is
// needed, with a fake agent where a robot is wanted.
class tst_RemoteRobot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lease();
    void everySampleToEveryViewer();
    void lastWill();
    void refused_data();
    void refused();
    void batches();
    void malformed_data();
    void malformed();
    void comingAndGoing();
    void leaseLost();
    void directory();

private:
    // A robot played by hand as the agent's user, so that each message is
    // the test's: what a real agent sends only on a fault, in any order.
    struct FakeAgent
    {
        std::unique_ptr<MqttClient> client;
        QString robot;
        QList<QJsonObject> commands;
        // Retained by default, so a viewer that subscribes later still gets the message. The time
        // is the current one unless fields holds utc_ms.
        void send(const QString &level, QJsonObject fields, bool retain = true)
        {
            // take() removes utc_ms from the fields as it reads it, since the time is handed to
            // FleetMessage::object() as an argument of its own. That is why fields comes by value
            // and why this is done before the object is built.
            const qint64 utc = fields.contains(QLatin1String("utc_ms"))
                ? fields.take(QLatin1String("utc_ms")).toInteger()
                : QDateTime::currentMSecsSinceEpoch();
            client->publish(QStringLiteral("qx31/%1/%2").arg(robot, level),
                FleetMessage::object(robot, utc, fields), 1, retain);
        }
        // Sends the bytes as they are, past FleetMessage, so that a payload no agent would build
        // can be tested. Not retained: a bad message must not greet the viewers of later tests.
        void raw(const QString &level, const QByteArray &payload)
        {
            client->publish(QStringLiteral("qx31/%1/%2").arg(robot, level), payload, 1, false);
        }
        // first is the running number of the batch's first sample, from which the viewer works out
        // gaps. The speed is made from the time, 101 giving 25.25, so the receiver can check that
        // both values stayed together; quarters of such small numbers are exact in a float.
        void batch(int motor, qint64 first, QList<quint32> times)
        {
            FleetMessage::Samples b;
            b.motor = motor;
            b.first = first;
            for (const quint32 t : times) {
                Board::MotorSample sample;
                sample.time = t;
                sample.actualSpeed = float(t) / 4;
                b.samples.append(sample);
            }
            client->publish(QStringLiteral("qx31/%1/motor/%2/samples").arg(robot).arg(motor),
                FleetMessage::samples(robot, b), 1, false);
        }
        // Answers with the id of the command, by which the asker can match the reply. The topic is
        // fixed to operator, so only a viewer opened under that name can be answered.
        void reply(const QJsonObject &command, bool ok, const QString &error = QString(),
            const QString &holder = QString())
        {
            QJsonObject fields {{QStringLiteral("id"), command[QLatin1String("id")]}, {QStringLiteral("ok"), ok}};
            if (!error.isEmpty())
                fields.insert(QStringLiteral("error"), error);
            if (!holder.isEmpty())
                fields.insert(QStringLiteral("holder"), holder);
            send(QStringLiteral("reply/operator"), fields, false);
        }
    };
    std::unique_ptr<FakeAgent> fakeAgent(const QString &robot);

    MqttClient::Settings settings(const QString &user, bool tls) const;
    void startAgent();
    MotorSamples recorded(QList<RecordRow> *commands) const;

    // Declared first and so destroyed last: the robot and the two viewers below go while the
    // engines they are connected to still exist.
    Engines m_engines;
    QTemporaryDir m_dir;
    std::unique_ptr<RobotNamespace> m_robot;
    Viewer m_a; // operator
    Viewer m_b; // operator2
};

// Settings for one of the engines' users, with or without TLS. refused() does not use it, as it
// needs connections that are wrong on purpose.
MqttClient::Settings tst_RemoteRobot::settings(const QString &user, bool tls) const
{
    MqttClient::Settings s = engineClientSettings(m_engines, user, tls);
    s.maxInbox = 2000;
    return s;
}

// Writes the agent's password and configuration into the temporary directory, then starts it in
// the robot's namespace. It is called again after a stop: opening for writing empties the files
// first, and both runs record into the same directory. m_robot must exist and the engines must be
// running.
void tst_RemoteRobot::startAgent()
{
    const QString secret = m_dir.filePath(QStringLiteral("agent.password"));
    QFile password(secret);
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write(m_engines.password(QStringLiteral("agent")).toUtf8());
    // Closing writes out what QFile still buffers; the agent could otherwise read an empty
    // password.
    password.close();
    const QString path = m_dir.filePath(QStringLiteral("agent.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first arg() puts in four strings at once, so a percent sign in one of them is not taken
    // for a place of the next. Each later arg() fills the lowest number left: the keep-alive goes
    // to %5, the recording directory to %6 and the lease time to %7. Reordering the calls would
    // swap values without an error.
    file.write(QStringLiteral("[robot]\nlabel = %1\n[mqtt]\nsocket = %2\nusername = agent\n"
                              "password_file = %3\nca_file = %4\nkeepalive_s = %5\n"
                              "[recording]\ndirectory = %6\n[health]\ninterval_minutes = 0\n"
                              "[commands]\naccept = true\nlease_s = %7\n")
                   .arg(robotLabel, m_engines.mqttTlsSocket(), secret,
                       m_engines.path(QStringLiteral("ca.pem")))
                   .arg(keepAliveS)
                   .arg(m_dir.filePath(QStringLiteral("recording")))
                   .arg(leaseS)
                   .toUtf8());
    // As with the password, the file has to be complete on disk before the agent is started.
    file.close();
    m_robot->startAgent({QStringLiteral("--config"), path}, m_dir.filePath(QStringLiteral("home")));
}

// Returns the samples for each motor and fills commands with the recorded command rows. Call it
// when the agent has stopped, so that the recording is whole.
MotorSamples tst_RemoteRobot::recorded(QList<RecordRow> *commands) const
{
    return agentRecording(m_dir.filePath(QStringLiteral("recording")), robotLabel, commands);
}

// The engines come first, since the agent's configuration needs their socket, password and CA
// file, then the board, then the agent. If a check fails here, Qt Test skips all the test
// functions.
void tst_RemoteRobot::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_engines.start());
    m_robot = std::make_unique<RobotNamespace>();
    QVERIFY(m_robot->isValid());
    m_robot->startBoard({QStringLiteral("--rate"), QStringLiteral("1000")});
    startAgent();
    // The two commanders stay open for the tests up to lastWill(). They do not wait for the agent
    // to reach the broker: its retained messages or its live ones reach them either way.
    m_a.open(settings(QStringLiteral("operator"), true), QStringLiteral("operator"));
    m_b.open(settings(QStringLiteral("operator2"), true), QStringLiteral("operator2"));
    // Firmware, then the connection begun: the retained states of a robot
    // that is there.
    QVERIFY(waitFor([&] { return m_a.online() && m_b.online(); }, 20000));
    QCOMPARE(m_a.events.first(), QStringLiteral("firmware"));
    QCOMPARE(m_a.events.count(QStringLiteral("begun")), 1);
    QVERIFY(!m_a.robot->firmware().isEmpty());
    // The lease state comes in a message of its own, after or before the firmware. lease() starts
    // from this state, so it is waited for here.
    QVERIFY(waitFor([&] { return m_a.robot->lease() == RemoteRobot::Lease::NotTaken; }, 5000));
    QVERIFY(waitFor([&] { return m_b.monitoring[3] == 1; }, 5000));
}

// Walks one lease through its life: not taken, held by A and renewed, refused to B, released, held
// by B, and given up when B closes. Each step needs the state the one before it left, so the waits
// between them are part of the test.
void tst_RemoteRobot::lease()
{
    RemoteRobot &a = *m_a.robot;
    RemoteRobot &b = *m_b.robot;
    // Switched off by A and on again by B, so motor 1 is monitored when the next test counts
    // samples.
    const Board::RegisterCommand off = Board::RegisterCommand::monitoring(1, 0);
    const Board::RegisterCommand on = Board::RegisterCommand::monitoring(1, 1);
    // everySampleToEveryViewer() looks for exactly these numbers in the agent's recording; change
    // them in both places.
    const Board::RegisterCommand gains = Board::RegisterCommand::gains(2, 1.5f, 0.02f, 0);

    // Without the lease nothing leaves.
    b.send(off);
    // Read without a wait: the refusal is signalled inside send(), before anything could come from
    // the broker.
    QCOMPARE(m_b.refused.last(), QStringLiteral("viewing only: take the command lease first"));
    QVERIFY(b.statusText().endsWith(QLatin1String(": viewing")));

    a.takeLease();
    QCOMPARE(a.lease(), RemoteRobot::Lease::Asking);
    QVERIFY(waitFor([&] { return a.lease() == RemoteRobot::Lease::Held; }, 5000));
    QVERIFY(a.statusText().contains(QLatin1String("commanding (lease until ")));
    // B did nothing to learn this. It hears it from the agent, so it can come later than A's own
    // Held.
    QVERIFY(waitFor([&] { return b.lease() == RemoteRobot::Lease::HeldByOther; }, 5000));
    QCOMPARE(b.holder(), QStringLiteral("operator"));
    // Held past the agent's lease time: renewed by itself.
    QTest::qWait(leaseS * 1000 + 500);
    // The wait was 3.5 s for a lease of 3 s, so without a renewal it would be over. qWait() keeps
    // the event loop running, which the renewal needs; a plain sleep would block it.
    QCOMPARE(a.lease(), RemoteRobot::Lease::Held);
    QVERIFY(m_a.leaseLost.isEmpty());

    // A's commands reach the board: its answer comes back to B.
    a.send(gains);
    a.send(off);
    // commandSent comes only some time after send(), unlike a refusal, and in the order of
    // sending.
    QVERIFY(waitFor([&] { return m_a.sent.size() == 2; }, 5000));
    QVERIFY(m_a.sent[0] == gains);
    QVERIFY(m_a.sent[1] == off);
    // The 0 can only come from a state report, as the array starts at -1; B sent nothing that got
    // through.
    QVERIFY(waitFor([&] { return m_b.monitoring[1] == 0; }, 5000));

    // B is refused with A's name, by itself and by the agent.
    b.send(on);
    QCOMPARE(m_b.refused.last(), QStringLiteral("viewing only: the lease is held by operator"));
    b.takeLease();
    QVERIFY(waitFor([&] { return !m_b.leaseRefused.isEmpty(); }, 6000));
    QCOMPARE(m_b.leaseRefused.last(), QStringLiteral("the lease is held by operator"));
    // The refused request must not leave B in Asking, or B could not be told from one still
    // waiting.
    QCOMPARE(b.lease(), RemoteRobot::Lease::HeldByOther);

    // Released, B takes it; A is now the one refused.
    a.releaseLease();
    // A's own state changes at once, but B has to wait for the agent's message. Asking before that
    // arrives could still be refused.
    QCOMPARE(a.lease(), RemoteRobot::Lease::NotTaken);
    QVERIFY(waitFor([&] { return b.lease() == RemoteRobot::Lease::NotTaken; }, 5000));
    b.takeLease();
    QVERIFY(waitFor([&] { return b.lease() == RemoteRobot::Lease::Held; }, 5000));
    b.send(on);
    // One, not three: the two commands refused to B above were not counted as sent.
    QVERIFY(waitFor([&] { return m_b.sent.size() == 1; }, 5000));
    QVERIFY(waitFor([&] { return m_a.monitoring[1] == 1; }, 5000));
    QVERIFY(waitFor([&] { return a.lease() == RemoteRobot::Lease::HeldByOther; }, 5000));
    a.send(off);
    QCOMPARE(m_a.refused.last(), QStringLiteral("viewing only: the lease is held by operator2"));
    QCOMPARE(m_a.sent.size(), 2);
    // Closing the robot releases its lease.
    b.stop();
    QVERIFY(waitFor([&] { return a.lease() == RemoteRobot::Lease::NotTaken; }, 5000));
    // B is needed again by the next test, which compares its samples too.
    b.start();
    // Giving up a lease, by releaseLease() or by stop(), is not losing it.
    QVERIFY(m_a.leaseLost.isEmpty() && m_b.leaseLost.isEmpty());
}

// Three viewers collect samples until the agent stops cleanly, and each list must equal the
// agent's recording from its own first sample to the end. Then the agent is started again, to see
// that a new run is not taken for a gap.
void tst_RemoteRobot::everySampleToEveryViewer()
{
    // A viewer without commands besides the two commanders.
    Viewer viewer;
    viewer.open(settings(QStringLiteral("viewer"), false), QStringLiteral("viewer"));
    QVERIFY(waitFor([&] { return viewer.online(); }, 10000));
    // The lists start afresh in the middle of the stream. The comparison below finds where each
    // begins, so the viewers need not start at the same sample.
    for (Viewer *v : {&m_a, &m_b})
        v->samples = {};
    QVERIFY(waitFor([&] { return viewer.samples[3].size() > 2000 && m_a.samples[3].size() > 2000; }, 10000));
    // The viewer may not command: the broker refuses what it writes to a
    // command topic (over MQTT 3.1.1 it drops it: no answer comes).
    viewer.robot->takeLease();
    QVERIFY(waitFor([&] { return !viewer.leaseRefused.isEmpty(); }, 6000));
    QCOMPARE(viewer.leaseRefused.last(), QStringLiteral("the broker does not let viewer send commands (Not authorized)"));
    // Nobody holds the lease, and the refused asker goes back to that state instead of staying in
    // Asking.
    QCOMPARE(viewer.robot->lease(), RemoteRobot::Lease::NotTaken);

    // Every sample up to the agent's clean stop, as it recorded them.
    QVERIFY(m_robot->stopAgent());
    QVERIFY(waitFor([&] { return !m_a.robot->isOnline(); }, 5000));
    QVERIFY(m_a.robot->statusText().contains(QLatin1String(": offline since ")));
    // Only A was seen to hear of the stop. B and the viewer have connections of their own, and
    // this gives their last batches time to arrive.
    QTest::qWait(200);
    QList<RecordRow> commands;
    const MotorSamples fromFile = recorded(&commands);
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        for (Viewer *v : {&m_a, &m_b, &viewer}) {
            const QList<Board::MotorSample> &got = v->samples[size_t(motor)];
            QVERIFY(!got.isEmpty());
            // Finds the recorded sample with the time of the first one taken. With 10, 11, 12, 13
            // recorded and 12, 13 taken, from becomes 2 and the rest must match to the end, so a
            // sample missing at the tail fails as well. If the time is not found, from is the size
            // and the rest is empty.
            qsizetype from = 0;
            while (from < fromFile[motor].size() && fromFile[motor][from].time != got.first().time)
                ++from;
            QVERIFY2(sameSamples(got, fromFile[motor].mid(from)),
                qPrintable(QStringLiteral("motor %1: %2 taken, %3 recorded from the first taken")
                               .arg(motor)
                               .arg(got.size())
                               .arg(fromFile[motor].size() - from)));
            // The viewer's own count must agree with the comparison: nothing missing and no gap
            // reported by mistake.
            QCOMPARE(v->robot->samplesMissed(motor), 0);
        }
    }
    // The commands of the lease test, each with its sender.
    bool gainsSeen = false;
    for (const RecordRow &row : std::as_const(commands)) {
        if (row.reg == Board::Register::Pid) {
            QCOMPARE(row.text, QStringLiteral("operator"));
            QCOMPARE(row.motor, 2u);
            QCOMPARE(row.kp, 1.5f);
            QCOMPARE(row.ki, 0.02f);
            gainsSeen = true;
        }
    }
    // The loop checks only rows it finds; without this, a recording that lacks the command would
    // pass.
    QVERIFY(gainsSeen);

    // The agent again: its counts start at 0, which is no gap, and the robot
    // begins again. What it took before it reached the broker is missed, as
    // it says itself.
    MotorSamples before;
    // The lists go on growing after the restart, so progress is measured against this copy.
    for (int motor = 0; motor < Board::motorCount; ++motor)
        before[motor] = m_a.samples[motor];
    // Cleared before the start, so that online() waits for the new "begun" and not the one of the
    // first run.
    m_a.events.clear();
    startAgent();
    QVERIFY(waitFor([&] {
        for (int motor = 0; motor < Board::motorCount; ++motor) {
            if (m_a.samples[motor].size() < before[motor].size() + 500)
                return false;
        }
        return m_a.online();
    }, 15000));
    QCOMPARE(m_a.events.count(QStringLiteral("begun")), 1);
    // Set up only now that samples flow again: two more reports make sure that the agent's figures
    // compared below are not from its first moments.
    QSignalSpy link(m_a.robot.get(), &RemoteRobot::linkReported);
    QVERIFY(waitFor([&] { return m_a.robot->agentLink().datagramsPerS > 0 && link.size() >= 2; }, 5000));
    qint64 missed = 0;
    for (int motor = 0; motor < Board::motorCount; ++motor)
        missed += m_a.robot->samplesMissed(motor);
    // The agent gives one number for all motors, hence the sum. A had missed nothing before the
    // restart, as checked above, so the whole sum belongs to the new run.
    QCOMPARE(missed, m_a.robot->agentLink().samplesNotPublished);
}

// Freezes the agent and watches the broker declare it lost, through A's robot and through a
// directory on a connection of its own.
void tst_RemoteRobot::lastWill()
{
    MqttClient client(settings(QStringLiteral("viewer"), false));
    RobotDirectory directory(&client);
    QString error;
    QVERIFY(client.start(&error));
    QVERIFY(waitFor([&] { return directory.isReady() && !directory.robots().isEmpty(); }, 5000));
    // first() is r17 only because this test runs before those with fake robots: the directory is
    // sorted by label, and "fake1" comes before "r17".
    QCOMPARE(directory.robots().first().label, robotLabel);
    QVERIFY(directory.robots().first().online);
    QVERIFY(m_a.robot->isOnline());
    // Made after the robot is known to be online, so that the one change counted below is the step
    // to offline.
    QSignalSpy changed(&directory, &RobotDirectory::robotChanged);

    // A robot that hangs or drops off the network, its connection still
    // open: the broker says so by the agent's last will, after 1.5
    // keep-alives and the time the broker takes to look (it looks every few
    // seconds: about 12 s for a keep-alive of 5 s here); the tool tells it
    // as it comes. A killed agent's closed socket is said at once.
    QVERIFY(::kill(pid_t(m_robot->agent().processId()), SIGSTOP) == 0);
    QElapsedTimer clock;
    clock.start();
    // 5 s of keep-alive give 7500 ms until the broker may call it lost, plus 8000 ms for its round
    // of looking: 15.5 s in all.
    QVERIFY(waitFor([&] { return !m_a.robot->isOnline(); }, keepAliveS * 1500 + 8000));
    const qint64 offlineAfter = clock.elapsed();
    // Ends the frozen process only when the will has already come; done earlier, the closed socket
    // would be what the broker reacts to.
    m_robot->stopAgent(true);
    // The directory has its own connection and may hear the will a little after A did.
    QVERIFY(waitFor([&] { return !directory.robots().first().online; }, 1000));
    QCOMPARE(directory.robots().first().cause, QStringLiteral("lost"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(1).toBool(), false);
    QVERIFY(m_a.robot->agentLink().stale);
    m_a.robot->send(Board::RegisterCommand::monitoring(0, 1));
    // The refusal names the robot's absence and not the missing lease, though A holds none: being
    // offline is told first.
    QCOMPARE(m_a.refused.last(), QStringLiteral("r17 is offline"));
    qInfo("offline %lld ms after the agent stopped answering", offlineAfter);
}

// An empty password stands for the user's real one, and an empty caFile for a connection without
// TLS. HOST and CAFILE in the reason are places that refused() fills in, since the paths are known
// only at run time. Each row is wrong in one thing, so that the reason can only be about that.
void tst_RemoteRobot::refused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong password") << "operator" << "wrong" << "mqtt.sock" << QString()
                                    << "the broker refused the user name or password";
    // The password is given, as the engines are not asked for one of a user they do not know.
    QTest::newRow("unknown user") << "mallory" << "x" << "mqtts.sock" << "ca.pem"
                                  << "the broker refused the user name or password";
    QTest::newRow("untrusted CA") << "operator" << QString() << "mqtts.sock" << "other-ca.pem"
                                  << "the broker's certificate is not signed by CAFILE (or has expired)";
    QTest::newRow("no broker") << "operator" << QString() << "nothing.sock" << QString()
                               << "nothing answers at HOST";
    QTest::newRow("a broker that does not answer") << "operator" << QString() << "silent.sock"
                                                   << QString() << "the broker at HOST did not answer within 5 s";
}

// Connects with one row's settings and expects the connection to fail with exactly that row's
// reason. It uses neither robot nor agent.
void tst_RemoteRobot::refused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, socket);
    QFETCH(QString, caFile);
    QFETCH(QString, reason);
    const QString otherCa = m_dir.filePath(QStringLiteral("other-ca.pem"));
    // Made only for the row that needs it, and not again if the file is there already. The
    // certificate is valid in itself but signed nothing of the broker's, so only the check against
    // the CA can fail.
    if (caFile == QLatin1String("other-ca.pem") && !QFile::exists(otherCa)) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"),
            QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
            QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=other CA"),
            QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("other-ca-key.pem")),
            QStringLiteral("-out"), otherCa});
        QVERIFY(openssl.waitForFinished(20000) && openssl.exitCode() == 0);
    }
    // Accepts and says nothing, as a broker that hangs.
    QLocalServer silent;
    QList<QLocalSocket *> held;
    const QString silentPath = m_dir.filePath(QStringLiteral("silent.sock"));
    if (socket == QLatin1String("silent.sock")) {
        QVERIFY(silent.listen(silentPath));
        // Taking the connection without ever writing to it leaves the client waiting for an
        // answer. The sockets are children of the server and go with it at the end of the test.
        connect(&silent, &QLocalServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    }
    MqttClient::Settings s;
    s.port = 0;
    // The host is the path of a socket file. The silent one lies in the test's own directory, all
    // others are looked for in that of the engines, where nothing.sock is not expected to exist.
    s.host = socket.endsWith(QLatin1String("silent.sock")) ? silentPath : m_engines.path(socket);
    if (!caFile.isEmpty())
        s.caFile = caFile == QLatin1String("ca.pem") ? m_engines.path(caFile) : otherCa;
    s.username = user;
    s.password = password.isEmpty() ? m_engines.password(user) : password;
    MqttClient client(s);
    QSignalSpy failed(&client, &MqttClient::connectFailed);
    QString error;
    // start() succeeds in every row: a refused connection is reported later, by connectFailed,
    // whose spy is therefore set up before.
    QVERIFY2(client.start(&error), qPrintable(error));
    // Longer than the 5 s after which the client gives up on a broker that does not answer.
    QVERIFY(waitFor([&] { return !failed.isEmpty(); }, 8000));
        // Works on the test's own copy of the reason. Where no CA file is set, the text has no
        // CAFILE to replace.
        reason.replace(QLatin1String("HOST"), s.host).replace(QLatin1String("CAFILE"), s.caFile);
    QCOMPARE(failed.first().at(0).toString(), reason);
    QVERIFY(!client.isConnected());
}

// Connects as the agent's user, subscribes to the robot's commands and then clears the retained
// topics, as an empty retained payload makes an MQTT broker forget the message. The clearing goes
// out before anything the test sends, so it cannot wipe that. Returns null on failure, since
// QVERIFY cannot be used in a function with a return value; the callers check.
std::unique_ptr<tst_RemoteRobot::FakeAgent> tst_RemoteRobot::fakeAgent(const QString &robot)
{
    auto fake = std::make_unique<FakeAgent>();
    fake->robot = robot;
    fake->client = std::make_unique<MqttClient>(settings(QStringLiteral("agent"), false));
    FakeAgent *f = fake.get();
    // f stays valid as long as the handler can run: the client that sends the signal belongs to
    // the same FakeAgent.
    connect(f->client.get(), &MqttClient::messageReceived, [f](const QString &, const QByteArray &payload) {
        f->commands.append(FleetMessage::parseObject(payload));
    });
    QSignalSpy subscribed(f->client.get(), &MqttClient::subscribed);
    // The + matches one topic level, so commands are received whoever sent them.
    f->client->subscribe(QStringLiteral("qx31/%1/command/+").arg(robot), 1);
    QString error;
    // Returning before the subscription is confirmed could lose the first command of a test.
    if (!f->client->start(&error) || !subscribed.wait(5000))
        return nullptr;
    // What a broker keeps of an earlier run of the test program.
    for (const char *level : {"online", "firmware", "lease", "link"})
        f->client->publish(QStringLiteral("qx31/%1/%2").arg(robot, QLatin1String(level)), {}, 1, true);
    return fake;
}

void tst_RemoteRobot::batches()
{
    auto fake = fakeAgent(QStringLiteral("fake1"));
    QVERIFY(fake);
    // Sent before the viewer exists; being retained, both messages are there when it subscribes.
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), true}});
    fake->send(QStringLiteral("firmware"), {{QStringLiteral("text"), QStringLiteral("F1")}});
    Viewer v;
    v.open(settings(QStringLiteral("operator"), true), QStringLiteral("operator"), QStringLiteral("fake1"));
    QList<quint32> times;
    connect(v.robot.get(), &RobotLink::sampleReceived, [&](int motor, const Board::MotorSample &s) {
        QCOMPARE(motor, 1);
        QCOMPARE(s.actualSpeed, float(s.time) / 4);
        times.append(s.time);
    });
    QSignalSpy begun(v.robot.get(), &RobotLink::connectionBegun);
    QSignalSpy link(v.robot.get(), &RemoteRobot::linkReported);
    QVERIFY(v.ready());
    QVERIFY(waitFor([&] { return !begun.isEmpty(); }, 5000));
    QCOMPARE(v.robot->firmware(), QStringLiteral("F1"));

    // In the numbering, the first two batches cover 0 to 4, so 5 is expected next. The repeated 3
    // lies below that and is dropped; 10 means 5 to 9 are missed. A batch at 0 starts a new count
    // instead of being dropped, after which 2 is expected, and 4 means 2 and 3 are missed. That is
    // 7 missed and 3 + 2 + 1 + 2 + 1 = 9 samples.
    fake->batch(1, 0, {100, 101, 102});
    fake->batch(1, 3, {103, 104});
    fake->batch(1, 3, {103, 104}); // the same batch again: an overlapping subscription
    fake->batch(1, 10, {110}); // 5 lost
    fake->batch(1, 0, {7, 8}); // the agent started again: no gap
    fake->batch(1, 4, {12}); // 2 lost after its start
    fake->send(QStringLiteral("link"), {{QStringLiteral("datagrams_per_s"), 4000}, {QStringLiteral("lost_share"), 0.25},
        {QStringLiteral("newest_age_ms"), 3}, {QStringLiteral("stale"), false}}, false);
    QVERIFY(waitFor([&] { return times.size() == 9 && v.robot->agentLink().datagramsPerS == 4000; }, 5000));
    QCOMPARE(times, QList<quint32>({100, 101, 102, 103, 104, 110, 7, 8, 12}));
    QCOMPARE(v.robot->samplesMissed(1), 7);
    // Gaps are counted for each motor by itself.
    QCOMPARE(v.robot->samplesMissed(0), 0);
    QCOMPARE(v.robot->agentLink().lostShare, 0.25);
    QVERIFY(!v.robot->agentLink().stale);
    // No batch for 2 s: stale, told.
    link.clear();
    // The fake agent sends nothing now, so the viewer finds this out by its own clock and reports
    // it through linkReported without a message from the agent.
    QVERIFY(waitFor([&] { return v.robot->agentLink().stale; }, RemoteRobot::staleAfterMs + 1000));
    QVERIFY(!link.isEmpty());
    // 5 follows the 4 sent last, so there is no new gap. A batch alone ends the stale state; no
    // link message is needed.
    fake->batch(1, 5, {13});
    QVERIFY(waitFor([&] { return !v.robot->agentLink().stale; }, 5000));
}

// Each row is a topic the viewer listens to, with a payload wrong in one way: cut off, of the
// wrong type, of another version or with a missing part.
void tst_RemoteRobot::malformed_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("samples, no JSON") << "motor/0/samples" << QByteArray("{\"v\":1,\"samp");
    // Topic and payload name different motors. The sample itself is well formed, with six numbers,
    // so only the mismatch can be the reason to reject it.
    QTest::newRow("samples of another motor") << "motor/0/samples"
        << QByteArray(R"({"v":1,"motor":2,"first":0,"samples":[[1,0,0,0,0,0]]})");
    QTest::newRow("sample of five") << "motor/0/samples"
        << QByteArray(R"({"v":1,"motor":0,"first":0,"samples":[[1,0,0,0,0]]})");
    QTest::newRow("samples, version 2") << "motor/0/samples"
        << QByteArray(R"({"v":2,"motor":0,"first":0,"samples":[]})");
    QTest::newRow("state, text") << "motor/1/state/MCTRL" << QByteArray(R"({"v":1,"value":"2"})");
    QTest::newRow("state, fraction") << "state/COMCTRL" << QByteArray(R"({"v":1,"value":1.5})");
    QTest::newRow("online, text") << "online" << QByteArray(R"({"v":1,"online":"yes"})");
    QTest::newRow("firmware, number") << "firmware" << QByteArray(R"({"v":1,"text":5})");
    // A null holder is valid and means that nobody has the lease, as leaseLost() sends it; what is
    // wrong here is the absent commands key.
    QTest::newRow("lease, no commands key") << "lease" << QByteArray(R"({"v":1,"holder":null})");
    QTest::newRow("link, array") << "link" << QByteArray("[1,2,3]");
    // One byte above the limit, so this row also pins where the limit lies.
    QTest::newRow("too large") << "motor/3/samples" << QByteArray(RemoteRobot::maxPayloadBytes + 1, ' ');
}

// Sends a bad payload up to 500 times, then one good state, and checks that only the good one had
// an effect. The oversized payload goes once, to keep the load small.
void tst_RemoteRobot::malformed()
{
    QFETCH(QString, level);
    QFETCH(QByteArray, payload);
    auto fake = fakeAgent(QStringLiteral("fake3"));
    QVERIFY(fake);
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), true}});
    Viewer v;
    v.open(settings(QStringLiteral("operator"), true), QStringLiteral("operator"), QStringLiteral("fake3"));
    QSignalSpy states(v.robot.get(), &RobotLink::stateReported);
    QSignalSpy samples(v.robot.get(), &RobotLink::sampleReceived);
    QVERIFY(v.ready());
    // Many of them cost a count each and nothing else; the robot goes on.
    const int count = payload.size() > 1000 ? 1 : 500;
    for (int i = 0; i < count; ++i)
        fake->raw(level, payload);
    // Not in the expected count: a topic outside the board's motors is passed over before its
    // payload is judged.
    fake->raw(QStringLiteral("motor/9/samples"), payload); // no motor of the board's: not looked at
    // Sent last on the same connection, it marks the end: when this state arrives, the bad
    // messages before it have been dealt with and their count is final.
    fake->send(QStringLiteral("motor/2/state/MMONITOR"), {{QStringLiteral("value"), 1}}, false);
    QVERIFY(waitFor([&] { return !states.isEmpty(); }, 10000));
    QCOMPARE(v.robot->malformed(), count);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(2).toInt(), 1);
    QVERIFY(samples.isEmpty());
    // Matters most for the row that sends a bad online message: it must not take the robot
    // offline.
    QVERIFY(v.robot->isOnline());
}

// Follows one robot through lost, back, said twice, cleanly stopped and back again, and compares
// the exact order of the signals, which a user of the link relies on to start afresh at the right
// moment.
void tst_RemoteRobot::comingAndGoing()
{
    auto fake = fakeAgent(QStringLiteral("fake2"));
    QVERIFY(fake);
    // What a broker keeps of a robot whose agent was lost: its will and its
    // last board's firmware.
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), false}, {QStringLiteral("cause"), QStringLiteral("lost")},
        {QStringLiteral("utc_ms"), 0}});
    fake->send(QStringLiteral("firmware"), {{QStringLiteral("text"), QStringLiteral("OLD")}});
    Viewer v;
    v.open(settings(QStringLiteral("operator"), true), QStringLiteral("operator"), QStringLiteral("fake2"));
    QStringList events;
    connect(v.robot.get(), &RobotLink::firmwareReported, [&](const QString &text) { events.append(text); });
    connect(v.robot.get(), &RobotLink::connectionBegun, [&] { events.append(QStringLiteral("begun")); });
    connect(v.robot.get(), &RemoteRobot::onlineChanged, [&](bool on) { events.append(on ? QStringLiteral("online") : QStringLiteral("offline")); });
    QVERIFY(v.ready());
    QVERIFY(waitFor([&] { return v.robot->firmware() == QLatin1String("OLD"); }, 5000));
    // Offline since a time nobody knows: the will says none.
    QVERIFY2(v.robot->statusText() == QLatin1String("fake2 through broker test: offline"), qPrintable(v.robot->statusText()));
    // The kept firmware text can be read from firmware() but is not signalled while the robot is
    // offline; the only event is the offline state itself.
    QCOMPARE(events, QStringList {QStringLiteral("offline")});
    v.robot->send(Board::RegisterCommand::comCtrl(1));
    QCOMPARE(v.refused.last(), QStringLiteral("fake2 is offline"));

    // The agent comes; its board answers later: the old text begins nothing.
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), true}});
    // Waiting before the new text is sent shows that coming online is not enough to begin,
    // although an older firmware text is already known.
    QVERIFY(waitFor([&] { return v.robot->isOnline(); }, 5000));
    fake->send(QStringLiteral("firmware"), {{QStringLiteral("text"), QStringLiteral("NEW")}});
    // Said again (a broker connection of the agent's anew): begins nothing.
    fake->send(QStringLiteral("firmware"), {{QStringLiteral("text"), QStringLiteral("NEW")}});
    // The repeated text is reported again, which makes the fifth event, but without a second
    // "begun".
    QVERIFY(waitFor([&] { return events.size() == 5; }, 5000));
    QCOMPARE(events, QStringList({QStringLiteral("offline"), QStringLiteral("online"), QStringLiteral("NEW"),
                         QStringLiteral("begun"), QStringLiteral("NEW")}));
    QVERIFY(v.robot->statusText().endsWith(QLatin1String(": viewing")));

    // A clean stop says when; the next coming begins again.
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), false}, {QStringLiteral("cause"), QStringLiteral("stopped")},
        {QStringLiteral("utc_ms"), at}});
    QVERIFY(waitFor([&] { return !v.robot->isOnline(); }, 5000));
    QCOMPARE(v.robot->offlineSinceUtcMs(), at);
    // The status shows the time of day in local time, which fromMSecsSinceEpoch() gives by
    // default.
    QVERIFY(v.robot->statusText().endsWith(
        QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm:ss"))));
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), true}});
    fake->send(QStringLiteral("firmware"), {{QStringLiteral("text"), QStringLiteral("NEW")}});
    // The text is the same as before the stop, so it is the coming back online, not a changed
    // firmware, that lets the connection begin again.
    QVERIFY(waitFor([&] { return events.count(QStringLiteral("begun")) == 2; }, 5000));
    QCOMPARE(events.last(), QStringLiteral("begun"));
}

// The fake agent grants the lease and then takes it away by message, in ways a real agent would
// show only on a fault or a lapse. The losses add up in v.leaseLost, hence the wait for a size of
// 2 in the second case.
void tst_RemoteRobot::leaseLost()
{
    auto fake = fakeAgent(QStringLiteral("fake4"));
    QVERIFY(fake);
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), true}});
    fake->send(QStringLiteral("lease"), {{QStringLiteral("holder"), QJsonValue()}, {QStringLiteral("commands"), true}});
    Viewer v;
    v.open(settings(QStringLiteral("operator"), true), QStringLiteral("operator"), QStringLiteral("fake4"));
    QVERIFY(v.ready());
    QVERIFY(waitFor([&] { return v.robot->lease() == RemoteRobot::Lease::NotTaken; }, 5000));

    // Plays the agent's side of taking the lease: waits for the request, publishes the new holder,
    // then answers the request by its id. A failing check leaves only the lambda, not the test.
    auto take = [&] {
        // Commands of an earlier round must go, or first() would be an old one and the reply would
        // carry its id.
        fake->commands.clear();
        v.robot->takeLease();
        QVERIFY(waitFor([&] { return !fake->commands.isEmpty(); }, 5000));
        QCOMPARE(fake->commands.first()[QLatin1String("op")].toString(), QStringLiteral("lease"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Ends 60 s from now, far beyond the waits here, so that the lease is lost by the agent's
        // messages and not by the clock. send() lifts utc_ms out of the fields; the expiry stays
        // in them.
        fake->send(QStringLiteral("lease"), {{QStringLiteral("holder"), QStringLiteral("operator")},
            {QStringLiteral("commands"), true}, {QStringLiteral("utc_ms"), now},
            {QStringLiteral("expires_utc_ms"), now + 60000}});
        fake->reply(fake->commands.first(), true, QString(), QStringLiteral("operator"));
        QVERIFY(waitFor([&] { return v.robot->lease() == RemoteRobot::Lease::Held; }, 5000));
    };
    // The agent says the lease ran out.
    take();
    fake->send(QStringLiteral("lease"), {{QStringLiteral("holder"), QJsonValue()}, {QStringLiteral("commands"), true}});
    QVERIFY(waitFor([&] { return !v.leaseLost.isEmpty(); }, 5000));
    QCOMPARE(v.leaseLost.last(), QStringLiteral("the lease expired"));
    QCOMPARE(v.robot->lease(), RemoteRobot::Lease::NotTaken);

    // Another took it after it lapsed.
    take();
    // Goes straight from operator to operator2 with no free state between, so the loss must be
    // seen from the changed name alone.
    fake->send(QStringLiteral("lease"), {{QStringLiteral("holder"), QStringLiteral("operator2")}, {QStringLiteral("commands"), true}});
    QVERIFY(waitFor([&] { return v.leaseLost.size() == 2; }, 5000));
    QCOMPARE(v.leaseLost.last(), QStringLiteral("the lease is held by operator2"));
    QCOMPARE(v.robot->lease(), RemoteRobot::Lease::HeldByOther);

    // An agent that takes no commands now: what send() says.
    fake->send(QStringLiteral("lease"), {{QStringLiteral("holder"), QJsonValue()}, {QStringLiteral("commands"), false}});
    // Differs from the free lease above only in commands being false, which must give a state of
    // its own, so that a refusal can say why.
    QVERIFY(waitFor([&] { return v.robot->lease() == RemoteRobot::Lease::NoCommands; }, 5000));
    v.robot->send(Board::RegisterCommand::accelLimits(true));
    QCOMPARE(v.refused.last(), QStringLiteral("fake4's agent takes no commands"));
}

void tst_RemoteRobot::directory()
{
    auto fake = fakeAgent(QStringLiteral("fake5"));
    QVERIFY(fake);
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), true}});
    MqttClient client(settings(QStringLiteral("viewer"), false));
    RobotDirectory robots(&client);
    QString error;
    QVERIFY(client.start(&error));
    QVERIFY(waitFor([&] { return robots.isReady(); }, 5000));
    // Looks up by label, as the broker also holds the robots of the earlier tests. It returns a
    // copy, since the list it searches lasts only for the loop.
    auto find = [&](const QString &label) -> std::optional<RobotDirectory::Robot> {
        for (const RobotDirectory::Robot &r : robots.robots()) {
            if (r.label == label)
                return r;
        }
        return std::nullopt;
    };
    QVERIFY(waitFor([&] { return find(QStringLiteral("fake5")).has_value(); }, 5000));
    QVERIFY(find(QStringLiteral("fake5"))->online);
    // Sorted by label, every one of them.
    QStringList labels;
    for (const RobotDirectory::Robot &r : robots.robots())
        labels.append(r.label);
    QStringList sorted = labels;
    sorted.sort();
    QCOMPARE(labels, sorted);

    // What is no online state of a robot is counted and changes nothing.
    const qint64 ignoredBefore = robots.ignored();
    // Published directly, as raw() would put the fake's own label in the topic. The label here,
    // with its space and exclamation mark, is not a valid one.
    fake->client->publish(QStringLiteral("qx31/no label!/online"), R"({"v":1,"online":true})", 1, false);
    fake->raw(QStringLiteral("online"), R"({"v":1,"online":"no"})");
    fake->raw(QStringLiteral("online"), "not JSON");
    // A clean stop, then the topic cleared: the robot is gone.
    QSignalSpy changed(&robots, &RobotDirectory::robotChanged);
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    fake->send(QStringLiteral("online"), {{QStringLiteral("online"), false}, {QStringLiteral("cause"), QStringLiteral("stopped")},
        {QStringLiteral("utc_ms"), at}});
    // The clean stop was sent after the three bad messages on the same connection, so once it
    // shows, all three have been counted.
    QVERIFY(waitFor([&] { return !changed.isEmpty(); }, 5000));
    QCOMPARE(robots.ignored(), ignoredBefore + 3);
    QCOMPARE(changed.first().at(0).toString(), QStringLiteral("fake5"));
    QCOMPARE(changed.first().at(1).toBool(), false);
    QCOMPARE(find(QStringLiteral("fake5"))->cause, QStringLiteral("stopped"));
    QCOMPARE(find(QStringLiteral("fake5"))->utcMs, at);
    QVERIFY(!find(QStringLiteral("no label!")));
    // An empty retained payload clears the topic at the broker and reaches the directory as an
    // empty message, which it takes as the robot's removal.
    fake->client->publish(QStringLiteral("qx31/fake5/online"), {}, 1, true);
    QVERIFY(waitFor([&] { return !find(QStringLiteral("fake5")); }, 5000));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_RemoteRobot)
#include "tst_remoterobot.moc"
