// The fleet view's judgement of motor health from synthetic reports: the
// fleet's median per motor number, the motor's own baseline, margins against
// the figures' uncertainty, too few robots, refusals, doubtful and old
// figures; and the reading of the agents' payloads and the database's answers.

#include "databaserequest.h"
#include "fleethealthmodel.h"
#include "healthfeed.h"
#include "healthhistory.h"
#include "healthmargins.h"

#include <QJsonDocument>
#include <QTest>

using Departure = FleetHealthModel::Departure;
using Against = FleetHealthModel::Against;

Q_DECLARE_METATYPE(QList<HealthReport>)
Q_DECLARE_METATYPE(QList<Departure>)

namespace {

constexpr qint64 now = 1'800'000'000'000;

// A healthy motor as the simulator's identify: K 3 ± 0.05, τ 20 ± 0.5 ms,
// friction 10 units, dead time 1 ms (0 to 2).
HealthReport healthy(const QString &robot, int motor, qint64 ageMs = 5000)
{
    HealthReport r;
    r.robot = robot;
    r.motor = motor;
    r.utcMs = now - ageMs;
    r.identified = true;
    r.gain = 3.0;
    r.gainUncertainty = 0.05;
    r.timeConstantMs = 20;
    r.timeConstantUncertaintyMs = 0.5;
    r.frictionUnits = 10;
    r.deadTimeMs = 1;
    r.deadTimeLowMs = 0;
    r.deadTimeHighMs = 2;
    r.nrmse = 0.01;
    r.modelFits = true;
    r.samples = 2000;
    return r;
}

// Four robots a to d, motors 0 to 3, all healthy; change() alters one.
QList<HealthReport> fleet(int robots = 4)
{
    QList<HealthReport> reports;
    for (int i = 0; i < robots; ++i) {
        for (int motor = 0; motor < 4; ++motor)
            reports.append(healthy(QString(QChar('a' + i)), motor));
    }
    return reports;
}

HealthReport &at(QList<HealthReport> &reports, const QString &robot, int motor)
{
    for (HealthReport &r : reports) {
        if (r.robot == robot && r.motor == motor)
            return r;
    }
    qFatal("no such report");
}

} // namespace

class tst_FleetHealth : public QObject
{
    Q_OBJECT

private slots:
    void flags_data();
    void flags();
    void baseline_data();
    void baseline();
    void refusalAndOrder();
    void payloads();
    void databaseAnswers_data();
    void databaseAnswers();
};

void tst_FleetHealth::flags_data()
{
    QTest::addColumn<QList<HealthReport>>("reports");
    QTest::addColumn<QList<Departure>>("expected");
    // Text the tooltip of robot b's motor 1 figure holds.
    QTest::addColumn<int>("figure");
    QTest::addColumn<QString>("said");

    const auto tau = int(HealthFigure::TimeConstant);
    QTest::newRow("healthy fleet") << fleet() << QList<Departure>() << tau
                                   << QStringLiteral("within the margin: 1.00 × the fleet's median 20.0 ms of 4 robots");
    {
        // The three faults of a 4-board run, each on its own board and motor.
        QList<HealthReport> r = fleet();
        at(r, "b", 1).timeConstantMs = 40;
        at(r, "b", 1).timeConstantUncertaintyMs = 1;
        at(r, "c", 2).frictionUnits = 30;
        at(r, "d", 3).deadTimeMs = 6;
        at(r, "d", 3).deadTimeLowMs = 5;
        at(r, "d", 3).deadTimeHighMs = 7;
        QTest::newRow("planted faults")
            << r
            << QList<Departure> {{"b", 1, HealthFigure::TimeConstant, Against::Fleet, 1},
                   {"c", 2, HealthFigure::Friction, Against::Fleet, 1},
                   {"d", 3, HealthFigure::DeadTime, Against::Fleet, 1}}
            << tau << QStringLiteral("departs: 2.00 × the fleet's median 20.0 ms of 4 robots");
    }
    {
        // ×1.4 is beyond the 25 % margin, but the figure's own ± reaches
        // the median's range: a noisy motor is not flagged.
        QList<HealthReport> r = fleet();
        at(r, "b", 1).timeConstantMs = 28;
        at(r, "b", 1).timeConstantUncertaintyMs = 8;
        QTest::newRow("beyond the margin, within the uncertainty")
            << r << QList<Departure>() << tau
            << QStringLiteral("beyond the margin, but within the figures' uncertainty");
    }
    {
        // Clear of both ranges, but within the 25 % margin.
        QList<HealthReport> r = fleet();
        at(r, "b", 1).timeConstantMs = 24;
        QTest::newRow("within the margin, beyond the uncertainty")
            << r << QList<Departure>() << tau << QStringLiteral("within the margin: 1.20 ×");
    }
    {
        QList<HealthReport> r = fleet();
        at(r, "b", 1).gain = 2.0;
        QTest::newRow("K below") << r
                                 << QList<Departure> {{"b", 1, HealthFigure::Gain, Against::Fleet, -1}}
                                 << int(HealthFigure::Gain) << QStringLiteral("departs: 0.67 ×");
    }
    {
        // A dead time whose flat range reaches the fleet's is not told apart.
        QList<HealthReport> r = fleet();
        at(r, "b", 1).deadTimeMs = 5;
        at(r, "b", 1).deadTimeLowMs = 1;
        at(r, "b", 1).deadTimeHighMs = 6;
        QTest::newRow("dead time within its range") << r << QList<Departure>() << int(HealthFigure::DeadTime)
                                                     << QStringLiteral("within the figures' uncertainty: 4.0 ms from");
    }
    {
        // Friction ×2.5 but only 1.5 units: below the margin's floor.
        QList<HealthReport> r = fleet();
        for (HealthReport &h : r)
            h.frictionUnits = 1;
        at(r, "b", 1).frictionUnits = 2.5;
        QTest::newRow("friction under the floor") << r << QList<Departure>() << int(HealthFigure::Friction)
                                                   << QStringLiteral("within the margin: 2.50 ×");
    }
    {
        // Two robots: no median, whatever the figures.
        QList<HealthReport> r = fleet(2);
        at(r, "b", 1).timeConstantMs = 40;
        QTest::newRow("too few robots") << r << QList<Departure>() << tau
                                        << QStringLiteral("too few robots for a median (2, at least 3)");
    }
    {
        // Three robots of which one is doubtful leave two: too few again;
        // the doubtful one is said, not flagged.
        QList<HealthReport> r = fleet(3);
        at(r, "b", 1).timeConstantMs = 40;
        at(r, "b", 1).modelFits = false;
        at(r, "b", 1).warnings = QStringList {QStringLiteral("the halves differ")};
        QTest::newRow("doubtful") << r << QList<Departure>() << tau
                                  << QStringLiteral("the model check is doubtful");
    }
    {
        // An old figure is said and leaves the median; the three fresh ones
        // still make one.
        QList<HealthReport> r = fleet();
        at(r, "b", 1) = healthy("b", 1, HealthMargins::oldAfterMs + 60000);
        at(r, "b", 1).timeConstantMs = 40;
        at(r, "c", 1).timeConstantMs = 40;
        QTest::newRow("old")
            << r << QList<Departure> {{"c", 1, HealthFigure::TimeConstant, Against::Fleet, 1}} << tau
            << QStringLiteral("identified 31 min ago, more than 30 minutes: not compared");
    }
    {
        // A median is robust: one motor number's two faults on four robots
        // still leave the healthy middle; another motor number is judged apart.
        QList<HealthReport> r = fleet(5);
        at(r, "b", 1).timeConstantMs = 40;
        at(r, "c", 1).timeConstantMs = 45;
        at(r, "a", 0).timeConstantMs = 40; // motor 0 of a: another number
        QTest::newRow("two faults of five")
            << r
            << QList<Departure> {{"a", 0, HealthFigure::TimeConstant, Against::Fleet, 1},
                   {"b", 1, HealthFigure::TimeConstant, Against::Fleet, 1},
                   {"c", 1, HealthFigure::TimeConstant, Against::Fleet, 1}}
            << tau << QStringLiteral("of 5 robots");
    }
}

void tst_FleetHealth::flags()
{
    QFETCH(QList<HealthReport>, reports);
    QFETCH(QList<Departure>, expected);
    QFETCH(int, figure);
    QFETCH(QString, said);

    FleetHealthModel model;
    model.setNow(now);
    for (const HealthReport &r : reports)
        model.take(r);
    QCOMPARE(model.rowCount(), reports.size());
    QCOMPARE(model.departures(), expected);

    const int row = model.rowOf("b", 1);
    const QModelIndex cell = model.index(row, FleetHealthModel::GainColumn + figure);
    const QString tooltip = model.data(cell, Qt::ToolTipRole).toString();
    QVERIFY2(tooltip.contains(said), qPrintable(tooltip));
    // The margins are in every figure's tooltip.
    QVERIFY(tooltip.contains(HealthMargins::describe()));
    // A flag shows as a sign as well as a colour.
    const auto flag = FleetHealthModel::Flag(model.data(cell, FleetHealthModel::FlagRole).toInt());
    const QString shown = model.data(cell).toString();
    QCOMPARE(shown.startsWith(QStringLiteral("▲")), flag == FleetHealthModel::Flag::Above);
    QCOMPARE(shown.startsWith(QStringLiteral("▼")), flag == FleetHealthModel::Flag::Below);
}

void tst_FleetHealth::baseline_data()
{
    QTest::addColumn<double>("gainNow");
    QTest::addColumn<double>("uncertaintyNow");
    QTest::addColumn<QList<double>>("baselineGains");
    QTest::addColumn<int>("sign");
    QTest::addColumn<QString>("said");

    // The fleet agrees with b's motor 1 each time: only the baseline can flag.
    QTest::newRow("worn since its tuning") << 2.0 << 0.05 << QList<double> {3.0, 3.1, 2.9} << -1
                                           << QStringLiteral("departs: 0.67 × the baseline 3.00 rpm/unit of 3 identifications after the tuning at");
    QTest::newRow("as at its tuning") << 2.9 << 0.05 << QList<double> {3.0, 3.1, 2.9} << 0
                                      << QStringLiteral("within the margin: 0.97 ×");
    QTest::newRow("noisy now") << 2.0 << 1.0 << QList<double> {3.0} << 0
                               << QStringLiteral("beyond the margin, but within the figures' uncertainty");
    QTest::newRow("no identification since") << 2.0 << 0.05 << QList<double>() << 0
                                             << QStringLiteral("no baseline yet: none");
}

void tst_FleetHealth::baseline()
{
    QFETCH(double, gainNow);
    QFETCH(double, uncertaintyNow);
    QFETCH(QList<double>, baselineGains);
    QFETCH(int, sign);
    QFETCH(QString, said);

    FleetHealthModel model;
    model.setNow(now);
    // b's motor 1 is the fleet's and not its own: all robots' motor 1 moved.
    QList<HealthReport> reports = fleet();
    for (HealthReport &r : reports) {
        r.gain = gainNow;
        r.gainUncertainty = uncertaintyNow;
    }
    for (const HealthReport &r : reports)
        model.take(r);
    const int row = model.rowOf("b", 1);
    const QString before = model.judgement(row, HealthFigure::Gain, Against::Baseline).text;
    QCOMPARE(before, QStringLiteral("no database set: no baseline"));

    HealthBaseline baseline;
    baseline.since = HealthBaseline::Since::Tuning;
    baseline.sinceUtcMs = now - 86'400'000;
    for (const double gain : baselineGains) {
        HealthReport r = healthy("b", 1, 80'000'000);
        r.gain = gain;
        baseline.reports.append(r);
    }
    if (baselineGains.isEmpty())
        baseline.note = QStringLiteral("no baseline yet: none");
    model.setBaseline("b", 1, baseline);

    QList<Departure> expected;
    if (sign)
        expected.append({"b", 1, HealthFigure::Gain, Against::Baseline, sign});
    QCOMPARE(model.departures(), expected);
    const FleetHealthModel::Judgement j = model.judgement(row, HealthFigure::Gain, Against::Baseline);
    QVERIFY2(j.text.contains(said), qPrintable(j.text));
}

void tst_FleetHealth::refusalAndOrder()
{
    FleetHealthModel model;
    model.setNow(now);
    HealthReport refused;
    refused.robot = "b";
    refused.motor = 2;
    refused.utcMs = now - 1000;
    refused.refusal = QStringLiteral("too little excitation");
    model.take(refused);
    const int row = model.rowOf("b", 2);
    // A refusal shows as such, not as numbers.
    QCOMPARE(model.data(model.index(row, FleetHealthModel::GainColumn)).toString(), QStringLiteral("—"));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::CheckColumn)).toString(),
        QStringLiteral("refused: too little excitation"));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::AgeColumn)).toString(), QStringLiteral("1 s"));

    // An identification from before the refusal keeps its figures, said to be
    // those of the try before; a newer one takes the row back.
    model.take(healthy("b", 2, 60'000));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::TimeConstantColumn)).toString(),
        QStringLiteral("20.0 ± 0.5"));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::CheckColumn)).toString(),
        QStringLiteral("refused since: too little excitation"));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::AgeColumn)).toString(), QStringLiteral("1 min"));
    model.take(healthy("b", 2, 0));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::CheckColumn)).toString(), QStringLiteral("fits"));
    // An older report than the row's changes nothing; ages tick with now.
    model.take(healthy("b", 2, 3'600'000));
    QCOMPARE(model.data(model.index(row, FleetHealthModel::AgeColumn)).toString(), QStringLiteral("0 s"));
    model.setNow(now + HealthMargins::oldAfterMs + 1000);
    QCOMPARE(model.data(model.index(row, FleetHealthModel::AgeColumn)).toString(), QStringLiteral("30 min, old"));

    // Rows by robot, then motor; a label no agent may have is not taken.
    model.take(healthy("a", 3));
    HealthReport bad = healthy("x/y", 0);
    model.take(bad);
    model.take(healthy("b", 4));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.robotAt(0), QStringLiteral("a"));
}

void tst_FleetHealth::payloads()
{
    // As the agent publishes them (docs/agent.md).
    const QByteArray identified = R"({"v":1,"robot":"r1","utc_ms":1800000000000,"motor":1,
        "identified":true,"samples":2000,"gain_rpm_per_unit":3.01,"gain_uncertainty":0.02,
        "time_constant_ms":41.5,"time_constant_uncertainty_ms":0.6,"friction_units":9.5,
        "dead_time_ms":1,"dead_time_low_ms":0,"dead_time_high_ms":3,"nrmse":0.004,
        "model_check":"doubtful","warnings":["the halves differ"]})";
    HealthReport r;
    QVERIFY(HealthFeed::parse(QStringLiteral("qx31/r1/motor/1/health"), identified, &r));
    QCOMPARE(r.robot, QStringLiteral("r1"));
    QCOMPARE(r.motor, 1);
    QCOMPARE(r.utcMs, now);
    QCOMPARE(r.timeConstantMs, 41.5);
    QCOMPARE(r.low(HealthFigure::TimeConstant), 40.9);
    QCOMPARE(r.high(HealthFigure::DeadTime), 3.0);
    QVERIFY(!r.modelFits);
    QCOMPARE(r.warnings, QStringList {QStringLiteral("the halves differ")});
    // The topic names the robot and motor, not the payload.
    QVERIFY(HealthFeed::parse(QStringLiteral("qx31/r2/motor/3/health"), identified, &r));
    QCOMPARE(r.robot, QStringLiteral("r2"));
    QCOMPARE(r.motor, 3);
    // A NaN is null: not a number, not zero.
    QVERIFY(HealthFeed::parse(QStringLiteral("qx31/r1/motor/1/health"),
        R"({"v":1,"utc_ms":1,"identified":true,"gain_rpm_per_unit":null})", &r));
    QVERIFY(std::isnan(r.gain));
    QVERIFY(HealthFeed::parse(QStringLiteral("qx31/r1/motor/0/health"),
        R"({"v":1,"utc_ms":1,"identified":false,"refusal":"saturated"})", &r));
    QCOMPARE(r.refusal, QStringLiteral("saturated"));
    // Neither another topic, another version, a cleared retained message nor
    // a payload without its keys.
    QVERIFY(!HealthFeed::parse(QStringLiteral("qx31/r1/motor/1/samples"), identified, &r));
    QVERIFY(!HealthFeed::parse(QStringLiteral("qx31/r1/motor/x/health"), identified, &r));
    QVERIFY(!HealthFeed::parse(QStringLiteral("qx31/r1/motor/1/health"), QByteArray(), &r));
    QVERIFY(!HealthFeed::parse(QStringLiteral("qx31/r1/motor/1/health"),
        R"({"v":2,"utc_ms":1,"identified":false})", &r));
    QVERIFY(!HealthFeed::parse(QStringLiteral("qx31/r1/motor/1/health"), R"({"v":1,"identified":true})", &r));
}

void tst_FleetHealth::databaseAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("plain") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}") << 200
                           << QByteArray("{}");
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "4\r\n{\"a\"\r\na;x=1\r\n:[1,2,3]}\n\r\n0\r\n\r\n")
                             << 200 << QByteArray("{\"a\":[1,2,3]}\n");
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 204 << QByteArray();
    QTest::newRow("cut chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                             "40\r\nshort")
                               << -1 << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n") << -1 << QByteArray();
}

void tst_FleetHealth::databaseAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    int gotStatus = 0;
    QByteArray gotBody;
    QCOMPARE(DatabaseRequest::parseAnswer(answer, &gotStatus, &gotBody), status >= 0);
    if (status >= 0) {
        QCOMPARE(gotStatus, status);
        QCOMPARE(gotBody, body);
    }

    // An InfluxQL answer's rows carry their series' tags; an error is said.
    const QByteArray rows = R"({"results":[{"statement_id":0,"series":[{"name":"command",
        "tags":{"motor":"2","robot":"r1"},"columns":["time","last"],"values":[[1800000000000,1.5]]}]},
        {"statement_id":1},{"statement_id":2,"error":"database not found: qx31"}]})";
    QList<QJsonObject> found;
    QString error;
    QVERIFY(HealthHistory::rows(rows, 0, &found, &error));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].value("robot").toString(), QStringLiteral("r1"));
    QCOMPARE(found[0].value("utc_ms").toDouble(), double(now));
    QVERIFY(HealthHistory::rows(rows, 1, &found, &error));
    QVERIFY(found.isEmpty());
    QVERIFY(!HealthHistory::rows(rows, 2, &found, &error));
    QCOMPARE(error, QStringLiteral("database not found: qx31"));
    QCOMPARE(HealthHistory::literal(QStringLiteral("a'b\\")), QStringLiteral("'a\\'b\\\\'"));
}

QTEST_GUILESS_MAIN(tst_FleetHealth)
#include "tst_fleethealth.moc"
