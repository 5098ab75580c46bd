// The fleet view's judgement on a real fleet: four simulated boards, each with
// its agent in a network namespace of its own, one broker and one database
// (scripts/engines); a planted fault on three of the boards, each on another
// motor. The fleet view's model, fed from the broker and its baselines from
// the database, flags exactly those three. And the database reader against
// the real database: baselines after a tuning, a motor's history, a database
// that is not there.

#include "engineclient.h"
#include "fleethealthmodel.h"
#include "healthfeed.h"
#include "healthhistory.h"
#include "healthmargins.h"
#include "linepoint.h"
#include "lineprotocolwriter.h"
#include "mqttclient.h"
#include "robotnamespace.h"
#include "waitfor.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using Departure = FleetHealthModel::Departure;
using Against = FleetHealthModel::Against;

class tst_FleetRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plantedFaults();
    void baselineAfterTuning();
    void databaseRefusesOrIsDown();

private:
    QString writeConfig(const QString &robot);
    HealthHistory::Settings history(const QString &database) const;
    static void dump(const FleetHealthModel &model);
    // Each departure with why, to compare.
    static QStringList departed(const FleetHealthModel &model, const QList<Departure> &departures);

    Engines m_engines;
    QTemporaryDir m_dir;
};

void tst_FleetRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_engines.start());
}

QString tst_FleetRun::writeConfig(const QString &robot)
{
    const QString secret = m_engines.passwordFile(QStringLiteral("agent"));
    const QString path = m_dir.filePath(robot + QStringLiteral(".ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Motor health every 2 s from the newest 2 s; no samples to the database,
    // only the rest: the health is what this run reads.
    file.write(QStringLiteral("[robot]\nlabel = %1\n[mqtt]\nsocket = %2\nusername = agent\n"
                              "password_file = %3\n[database]\nenabled = true\nsocket = %4\nname = fleet\n"
                              "sample_every = 0\nflush_ms = 200\n[recording]\nenabled = false\n"
                              "[health]\ninterval_s = 2\nwindow_s = 2\n")
                   .arg(robot, m_engines.mqttSocket(), secret, m_engines.databaseSocket())
                   .toUtf8());
    return path;
}

HealthHistory::Settings tst_FleetRun::history(const QString &database) const
{
    HealthHistory::Settings s;
    s.target.socketPath = m_engines.databaseSocket();
    s.database = database;
    return s;
}

QStringList tst_FleetRun::departed(const FleetHealthModel &model, const QList<Departure> &departures)
{
    QStringList lines;
    for (const Departure &d : departures) {
        const FleetHealthModel::Judgement j = model.judgement(model.rowOf(d.robot, d.motor), d.figure, d.against);
        lines.append(QStringLiteral("%1 %2 %3 %4").arg(d.robot).arg(d.motor).arg(HealthMargins::figureName(d.figure),
            d.against == Against::Fleet ? QStringLiteral("fleet") : QStringLiteral("baseline")));
        // Why, where it departs.
        if (j.state == FleetHealthModel::Judgement::State::Departs)
            lines.last() += QStringLiteral(": ") + j.text;
    }
    return lines;
}

void tst_FleetRun::dump(const FleetHealthModel &model)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < FleetHealthModel::ColumnCount; ++column)
            cells.append(model.data(model.index(row, column)).toString());
        qInfo("%s", qPrintable(cells.join(QStringLiteral(" | "))));
    }
}

void tst_FleetRun::plantedFaults()
{
    // Set-points that move every 400 ms, so that every 2 s window holds
    // steps to identify each motor from.
    const QStringList moving {QStringLiteral("--rate"), QStringLiteral("1000"), QStringLiteral("--step-ms"),
        QStringLiteral("400"), QStringLiteral("--noise"), QStringLiteral("10")};
    const std::vector<std::pair<QString, QStringList>> boards {
        {QStringLiteral("clean"), {}},
        {QStringLiteral("heavy"), {QStringLiteral("--inertia"), QStringLiteral("1:2")}},
        {QStringLiteral("rough"), {QStringLiteral("--friction"), QStringLiteral("2:3")}},
        {QStringLiteral("late"), {QStringLiteral("--delay"), QStringLiteral("3:5")}},
    };
    const QList<Departure> planted {
        {QStringLiteral("heavy"), 1, HealthFigure::TimeConstant, Against::Fleet, 1},
        {QStringLiteral("late"), 3, HealthFigure::DeadTime, Against::Fleet, 1},
        {QStringLiteral("rough"), 2, HealthFigure::Friction, Against::Fleet, 1},
    };

    MqttClient client(engineClientSettings(m_engines, QStringLiteral("viewer"), false));
    QString error;
    QVERIFY2(client.start(&error), qPrintable(error));
    QVERIFY(waitFor([&] { return client.isConnected(); }, 20000));
    FleetHealthModel model;
    HealthFeed feed;
    connect(&feed, &HealthFeed::reported, &model, &FleetHealthModel::take);
    feed.watch(&client);

    std::vector<std::unique_ptr<RobotNamespace>> robots;
    for (const auto &[robot, fault] : boards) {
        robots.push_back(std::make_unique<RobotNamespace>());
        QVERIFY(robots.back()->isValid());
        robots.back()->startBoard(moving + fault);
        robots.back()->startAgent({QStringLiteral("--config"), writeConfig(robot)},
            m_dir.filePath(robot + QStringLiteral("-home")));
    }

    // Whatever comes, no figure but a planted fault is ever flagged.
    QStringList extra;
    auto noExtra = [&] {
        const QList<Departure> departures = model.departures();
        for (const Departure &d : departures) {
            if (!planted.contains(d) && extra.isEmpty())
                extra = departed(model, departures);
        }
        return extra.isEmpty();
    };
    // Until every motor of every board has a fitting identification.
    const bool identified = waitFor([&] {
        model.setNow(QDateTime::currentMSecsSinceEpoch());
        if (!noExtra())
            return true;
        if (model.rowCount() != 16)
            return false;
        for (int row = 0; row < 16; ++row) {
            const std::optional<HealthReport> id = model.identification(row);
            if (!id || !id->modelFits)
                return false;
        }
        return true;
    }, 40000);
    dump(model);
    QVERIFY2(extra.isEmpty(), qPrintable(extra.join(QLatin1Char('\n'))));
    QVERIFY(identified);

    // The baselines: the first identifications the database holds (no tuning).
    HealthHistory reader(history(QStringLiteral("fleet")));
    connect(&reader, &HealthHistory::baselineRead, &model, &FleetHealthModel::setBaseline);
    QSignalSpy failed(&reader, &HealthHistory::failed);
    QList<HealthHistory::Motor> motors;
    for (int row = 0; row < model.rowCount(); ++row)
        motors.append({model.robotAt(row), model.motorAt(row)});
    // The agents' points reach the database a moment after the broker:
    // asked again until each motor has its baseline.
    QSignalSpy read(&reader, &HealthHistory::baselineRead);
    const bool baselines = waitFor([&] {
        if (reader.isBusy())
            return false;
        int found = 0;
        for (const QList<QVariant> &baseline : read)
            found += !baseline.at(2).value<HealthBaseline>().reports.isEmpty();
        if (found == 16 || !failed.isEmpty())
            return true;
        read.clear();
        reader.readBaselines(motors, std::nullopt);
        return false;
    }, 15000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QVERIFY(baselines);

    // With the baselines, each planted fault flagged once its figures are
    // sure enough (on a starved machine a window's figures come out
    // uncertain, which flags nothing), and still nothing else.
    waitFor([&] {
        model.setNow(QDateTime::currentMSecsSinceEpoch());
        return !noExtra() || model.departures() == planted;
    }, 30000);
    dump(model);
    QVERIFY2(extra.isEmpty(), qPrintable(extra.join(QLatin1Char('\n'))));
    QCOMPARE(departed(model, model.departures()), departed(model, planted));

    // The history of the heavy motor: the database's points, τ about twice
    // the clean board's.
    QSignalSpy history(&reader, &HealthHistory::historyRead);
    reader.readHistory(QStringLiteral("heavy"), 1, QDateTime::currentMSecsSinceEpoch() - 600'000);
    QVERIFY(history.wait(10000));
    const auto points = history.at(0).at(2).value<QList<HealthReport>>();
    QVERIFY(!points.isEmpty());
    const double clean = model.identification(model.rowOf(QStringLiteral("clean"), 1))->timeConstantMs;
    int identifiedPoints = 0;
    for (const HealthReport &r : points) {
        QCOMPARE(r.robot, QStringLiteral("heavy"));
        QCOMPARE(r.motor, 1);
        if (r.identified && r.modelFits) {
            ++identifiedPoints;
            QVERIFY2(r.timeConstantMs > 1.6 * clean, qPrintable(QString::number(r.timeConstantMs)));
        }
    }
    QVERIFY(identifiedPoints > 0);
    for (qsizetype i = 1; i < points.size(); ++i)
        QVERIFY(points[i - 1].utcMs <= points[i].utcMs);
}

void tst_FleetRun::baselineAfterTuning()
{
    // Points as the agent writes them: health before and after a PID command.
    LineProtocolWriter::Settings settings;
    settings.socketPath = m_engines.databaseSocket();
    settings.database = QStringLiteral("tuned");
    settings.flushIntervalMs = 50;
    LineProtocolWriter writer(settings);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 100'000;
    auto health = [](double gain, bool fits) {
        LinePoint point(QStringLiteral("health"));
        point.tag(QStringLiteral("motor"), QStringLiteral("2"))
            .tag(QStringLiteral("robot"), QStringLiteral("r'1"))
            .field(QStringLiteral("identified"), true)
            .field(QStringLiteral("samples"), 2000)
            .field(QStringLiteral("model_fits"), fits)
            .field(QStringLiteral("gain_uncertainty"), 0.05)
            .field(QStringLiteral("time_constant_uncertainty_ms"), 0.5)
            .field(QStringLiteral("dead_time_low_ms"), 0)
            .field(QStringLiteral("dead_time_high_ms"), 2)
            .field(QStringLiteral("gain_rpm_per_unit"), gain)
            .field(QStringLiteral("time_constant_ms"), 20.0)
            .field(QStringLiteral("friction_units"), 10.0)
            .field(QStringLiteral("dead_time_ms"), 1)
            .field(QStringLiteral("nrmse"), 0.01);
        return point;
    };
    writer.add(health(5.0, true).line(t0));
    writer.add(LinePoint(QStringLiteral("command"))
                   .tag(QStringLiteral("motor"), QStringLiteral("2"))
                   .tag(QStringLiteral("name"), QStringLiteral("PID"))
                   .tag(QStringLiteral("robot"), QStringLiteral("r'1"))
                   .field(QStringLiteral("sender"), QStringLiteral("operator"))
                   .field(QStringLiteral("kp"), 1.5)
                   .field(QStringLiteral("ki"), 0.02)
                   .field(QStringLiteral("kd"), 0.0)
                   .line(t0 + 1000));
    writer.add(health(4.0, false).line(t0 + 2000)); // doubtful: not in a baseline
    for (int i = 0; i < 5; ++i)
        writer.add(health(3.0 + 0.1 * i, true).line(t0 + 3000 + 1000 * i));
    QVERIFY(waitFor([&] { return writer.written() == 8; }, 10000));

    HealthHistory reader(history(QStringLiteral("tuned")));
    QSignalSpy read(&reader, &HealthHistory::baselineRead);
    QSignalSpy failed(&reader, &HealthHistory::failed);
    reader.readBaselines({{QStringLiteral("r'1"), 2}, {QStringLiteral("r2"), 0}}, std::nullopt);
    QVERIFY(waitFor([&] { return read.size() == 2 || !failed.isEmpty(); }, 10000));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    for (const QList<QVariant> &args : read) {
        const auto baseline = args.at(2).value<HealthBaseline>();
        if (args.at(0).toString() == QLatin1String("r2")) {
            QVERIFY(baseline.reports.isEmpty());
            QCOMPARE(baseline.note, QStringLiteral("no baseline yet: the database holds no fitting identification"));
            continue;
        }
        // The first three fitting ones after the tuning.
        QCOMPARE(baseline.since, HealthBaseline::Since::Tuning);
        QCOMPARE(baseline.sinceUtcMs, t0 + 1000);
        QCOMPARE(baseline.reports.size(), HealthMargins::baselineIdentifications);
        QCOMPARE(baseline.reports[0].gain, 3.0);
        QCOMPARE(baseline.reports[2].gain, 3.2);
        QCOMPARE(baseline.reports[0].robot, QStringLiteral("r'1"));
    }

    // After a date chosen: from there on.
    read.clear();
    reader.readBaselines({{QStringLiteral("r'1"), 2}}, t0 + 5500);
    QVERIFY(read.wait(10000));
    const auto since = read.at(0).at(2).value<HealthBaseline>();
    QCOMPARE(since.since, HealthBaseline::Since::Date);
    QCOMPARE(since.reports.size(), 2);
    QCOMPARE(since.reports[0].gain, 3.3);

    // The history holds every point, in time order, with the tuning.
    QSignalSpy history(&reader, &HealthHistory::historyRead);
    reader.readHistory(QStringLiteral("r'1"), 2, t0 - 1000);
    QVERIFY(history.wait(10000));
    QCOMPARE(history.at(0).at(2).value<QList<HealthReport>>().size(), 7);
    QCOMPARE(history.at(0).at(3).value<QList<qint64>>(), QList<qint64> {t0 + 1000});
}

void tst_FleetRun::databaseRefusesOrIsDown()
{
    // A database name the server does not hold.
    HealthHistory missing(history(QStringLiteral("nothere")));
    QSignalSpy refused(&missing, &HealthHistory::failed);
    missing.readHistory(QStringLiteral("r1"), 0, 0);
    QVERIFY(waitFor([&] { return !refused.isEmpty(); }, 10000));
    QVERIFY2(refused.at(0).at(0).toString().contains(QLatin1String("database not found")),
        qPrintable(refused.at(0).at(0).toString()));

    // No database at the socket: said at once, nothing waits.
    HealthHistory::Settings gone = history(QStringLiteral("fleet"));
    gone.target.socketPath = m_dir.filePath(QStringLiteral("no.sock"));
    HealthHistory down(gone);
    QSignalSpy failed(&down, &HealthHistory::failed);
    down.readBaselines({{QStringLiteral("r1"), 0}}, std::nullopt);
    QVERIFY(waitFor([&] { return !failed.isEmpty(); }, 10000));
    QVERIFY2(failed.at(0).at(0).toString().startsWith(QStringLiteral("the database at %1 does not answer")
                                                           .arg(gone.target.socketPath)),
        qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!down.isBusy());
}

QTEST_GUILESS_MAIN(tst_FleetRun)
#include "tst_fleetrun.moc"
