// The agent's parts without engines: its configuration file and the motor
// health's windows.

#include "agentconfig.h"
#include "motorhealth.h"

#include <QCommandLineParser>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Takes configuration texts from a temporary directory through load(), apply() and finish() in
// that order, then compares the merged and converted values; refused texts are recognised by a
// fragment of the error message. The motor health is fed synthetic samples, which shows when
// samples it kept are dropped and what run() later reports through a signal for a moving and a
// still motor. The temporary directory is the one state the tests share.
class tst_AgentParts : public QObject
{
    Q_OBJECT

private slots:
    void config();
    void configRefused_data();
    void configRefused();
    void healthKeepsOneSequence();
    void healthIdentifies();

private:
    QString write(const QString &name, const QByteArray &text);
    QTemporaryDir m_dir;
};

// The local QFile is flushed and closed as it goes out of scope, so the returned path can be read
// at once. Writing a name again truncates the file, which lets the refusal rows share bad.conf.
QString tst_AgentParts::write(const QString &name, const QByteArray &text)
{
    QFile file(m_dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
}

void tst_AgentParts::config()
{
    // The trailing newline must not become part of the password, which is compared below without
    // it.
    const QString secret = write(QStringLiteral("pw"), "s3cret\n");
    const QString path = write(QStringLiteral("a.conf"),
        "[robot]\nlabel = robot-7\n[board]\naddress = 127.0.0.2\nmonitor = 1,3\n"
        "[mqtt]\nsocket = /run/m.sock\nversion = 3.1.1\nusername = agent\npassword_file = "
            + secret.toUtf8()
            + "\n[database]\nenabled = true\nbuffer_mb = 2\nsample_every = 10\n"
              "[recording]\npart_mb = 3\npart_minutes = 2\n[commands]\naccept = yes\nlease_s = 5\n");
    AgentConfig config;
    QString error;
    QVERIFY2(config.load(path, &error), qPrintable(error));
    QCommandLineParser parser;
    AgentConfig::addOptions(&parser);
    // parse() reports an error by its return value, where process() would end the test program.
    // The first entry stands for the program name and is not read as an option.
    QVERIFY(parser.parse({QStringLiteral("qx31agent"), QStringLiteral("--robot"), QStringLiteral("r9")}));
    QVERIFY(config.apply(parser, &error));
    QVERIFY(config.finish(&error));
    QCOMPARE(config.robot, QStringLiteral("r9")); // the option over the file
    QCOMPARE(config.address, QStringLiteral("127.0.0.2"));
    QCOMPARE(config.monitoredMotors, QList<int>({1, 3}));
    // A socket path takes the place of the host, and port 0 goes with it.
    QCOMPARE(config.mqtt.port, 0);
    QCOMPARE(config.mqtt.host, QStringLiteral("/run/m.sock"));
    // MQTT 3.1.1 announces itself as protocol level 4 on the wire, hence 4 for the file's 3.1.1.
    QCOMPARE(config.mqtt.protocolVersion, 4);
    QCOMPARE(config.mqtt.password, QStringLiteral("s3cret"));
    QVERIFY(config.databaseEnabled);
    // Megabytes are counted as powers of two: 2 << 20 is 2097152 bytes.
    QCOMPARE(config.database.maxBufferBytes, qsizetype(2) << 20);
    QCOMPARE(config.sampleEvery, 10);
    QCOMPARE(config.recording.maxPartBytes, qint64(3) << 20);
    // 2 minutes times 60000 ms; the lease of 5 s becomes 5000 ms in the same way.
    QCOMPARE(config.recording.maxPartAgeMs, 120000);
    // Compared after finish(), the recording carries the name from the option, not the file's
    // robot-7.
    QCOMPARE(config.recording.robot, QStringLiteral("r9"));
    QVERIFY(config.acceptCommands);
    QCOMPARE(config.leaseMs, 5000);
}

void tst_AgentParts::configRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("unknown key") << QByteArray("[mqtt]\npasword = x\n") << "mqtt/pasword";
    QTest::newRow("port") << QByteArray("[mqtt]\nport = 70000\n") << "mqtt/port";
    // The file takes the version's name, so the level 4 that 3.1.1 is turned into is itself
    // refused here.
    QTest::newRow("version") << QByteArray("[mqtt]\nversion = 4\n") << "5 or 3.1.1";
    QTest::newRow("motor") << QByteArray("[board]\nmonitor = 0,4\n") << "board/monitor";
    QTest::newRow("flag") << QByteArray("[commands]\naccept = maybe\n") << "true or false";
    QTest::newRow("password file") << QByteArray("[mqtt]\npassword_file = /nonexistent/pw\n")
                                   << "cannot read the password file";
}

void tst_AgentParts::configRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, says);
    AgentConfig config;
    QString error;
    QVERIFY(!config.load(write(QStringLiteral("bad.conf"), text), &error));
    QVERIFY2(error.contains(says), qPrintable(error));

    AgentConfig labelled;
    // Set directly, without a file or options, so that the refusal of the slash can come from
    // finish() alone.
    labelled.robot = QStringLiteral("a/b");
    QVERIFY(!labelled.finish(&error));
}

void tst_AgentParts::healthKeepsOneSequence()
{
    // A board restarted every few seconds: the windows never span two runs,
    // and what is kept stays bounded.
    MotorHealth health(1000);
    Board::MotorSample sample;
    // Times run from 100 to 2099 and then start at 100 again. The step back must drop the run
    // before it: 2000 samples are kept after each run, where two joined runs would make 4000.
    for (int run = 0; run < 20; ++run) {
        for (std::uint32_t t = 0; t < 2000; ++t) {
            sample.time = 100 + t;
            health.add(0, sample);
        }
        QCOMPARE(health.kept(0), qsizetype(2000));
    }
    // A clock that stands still keeps at most one window's worth a ms.
    for (int i = 0; i < 10000; ++i)
        health.add(1, sample);
    QVERIFY(health.kept(1) <= MotorHealth::windowsTried * 1000 + 1);
}

void tst_AgentParts::healthIdentifies()
{
    // A first-order motor, K 1.2 rpm per unit and τ 40 ms, driven by a
    // control value that steps every 500 ms; and one held still.
    MotorHealth health(5000);
    // In each ms the speed keeps exp(-1/40), about 0.975, of its value and takes the rest from its
    // target, which is 240 rpm at control 200 and 720 rpm at 600.
    const double decay = std::exp(-1.0 / 40.0);
    double speed = 0;
    for (std::uint32_t t = 0; t < 12000; ++t) {
        const int control = (t / 500) % 2 ? 600 : 200;
        speed = decay * speed + (1 - decay) * 1.2 * control;
        Board::MotorSample moving;
        moving.time = t;
        moving.controlValue = control;
        moving.actualSpeed = float(speed);
        moving.speedSetPoint = float(1.2 * control);
        health.add(0, moving);
        Board::MotorSample still;
        still.time = t;
        health.add(1, still);
    }
    // The spy has to exist before run() starts, or an early result would go uncounted.
    QSignalSpy identified(&health, &MotorHealth::identified);
    QVERIFY(health.run());
    QVERIFY(identified.wait(30000));
    // One result is due for each motor. Both may have come during the first wait, and waiting
    // again would then time out and fail.
    if (identified.size() < 2)
        QVERIFY(identified.wait(30000));
    QCOMPARE(identified.size(), 2);
    for (const QList<QVariant> &signal : std::as_const(identified)) {
        // The motor number tells the results apart, so they may arrive in either order.
        const auto result = signal.at(0).value<MotorHealth::Result>();
        if (result.motor == 0) {
            QVERIFY2(result.identification, qPrintable(result.refusal));
            QVERIFY(std::abs(result.identification->model.gainRpmPerUnit() - 1.2) < 0.05);
            QVERIFY(std::abs(result.identification->model.timeConstantMs() - 40) < 4);
        } else {
            // A motor that was never excited must give a refusal with a reason, not a made-up
            // model.
            QVERIFY(!result.identification);
            QVERIFY(!result.refusal.isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(tst_AgentParts)
#include "tst_agentparts.moc"
