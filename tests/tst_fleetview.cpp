// The fleet view offscreen against the real broker and database: the table
// fed from the broker (and, for a motor whose newest try was refused, its
// figures from before from the database) with a flagged figure that reads by sign and colour
// under a light and a dark palette, tooltips with the reason and the margins,
// ages that tick, a click that asks for the motor's window and plots its
// history from the database's points; a database that does not answer, said.

#include "darkpalette.h"
#include "databaseprofile.h"
#include "engineclient.h"
#include "fleetflagdelegate.h"
#include "fleethealthmodel.h"
#include "fleetmessage.h"
#include "fleetview.h"
#include "healthhistoryplot.h"
#include "healthmargins.h"
#include "linepoint.h"
#include "lineprotocolwriter.h"
#include "mqttclient.h"
#include "themecolors.h"
#include "waitfor.h"

#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

class tst_FleetView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableFlagsAndHistory();
    void flagReadsUnderEitherPalette();
    void databaseDown();
    void helpStatesTheMargins();

private:
    std::unique_ptr<MqttClient> client(const QString &user);

    Engines m_engines;
};

void tst_FleetView::initTestCase()
{
    QVERIFY(m_engines.start());
}

std::unique_ptr<MqttClient> tst_FleetView::client(const QString &user)
{
    auto c = std::make_unique<MqttClient>(engineClientSettings(m_engines, user, false));
    QString error;
    if (!c->start(&error) || !waitFor([&] { return c->isConnected(); }, 20000))
        return nullptr;
    return c;
}

void tst_FleetView::tableFlagsAndHistory()
{
    // Four robots' motor 1, robot d's τ twice the others', as their agents
    // would publish and write it; d has a history of five identifications.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto fields = [](double tau) {
        return QJsonObject {{"motor", 1}, {"identified", true}, {"samples", 2000},
            {"gain_rpm_per_unit", 6.5}, {"gain_uncertainty", 0.02}, {"time_constant_ms", tau},
            {"time_constant_uncertainty_ms", 0.5}, {"friction_units", 11.4}, {"dead_time_ms", 0},
            {"dead_time_low_ms", 0}, {"dead_time_high_ms", 1}, {"nrmse", 0.02}, {"model_check", "fits"},
            {"warnings", QJsonArray()}};
    };
    LineProtocolWriter::Settings settings;
    settings.socketPath = m_engines.databaseSocket();
    settings.flushIntervalMs = 50;
    LineProtocolWriter writer(settings);
    for (int i = 0; i < 5; ++i) {
        LinePoint point(QStringLiteral("health"));
        point.tag("motor", "1").tag("robot", "d").field("identified", true).field("samples", 2000)
            .field("model_fits", true).field("gain_uncertainty", 0.02).field("time_constant_uncertainty_ms", 0.5)
            .field("dead_time_low_ms", 0).field("dead_time_high_ms", 1).field("gain_rpm_per_unit", 6.5)
            .field("time_constant_ms", 60.0 + 12 * i).field("friction_units", 11.4).field("dead_time_ms", 0)
            .field("nrmse", 0.02);
        writer.add(point.line(now - 60'000 * (5 - i)));
    }
    // Robot e identified its motor 1 two minutes ago; its newest try, the
    // retained one, was refused.
    LinePoint earlier(QStringLiteral("health"));
    earlier.tag("motor", "1").tag("robot", "e").field("identified", true).field("samples", 2000)
        .field("model_fits", true).field("gain_uncertainty", 0.02).field("time_constant_uncertainty_ms", 0.5)
        .field("dead_time_low_ms", 0).field("dead_time_high_ms", 1).field("gain_rpm_per_unit", 6.5)
        .field("time_constant_ms", 58.0).field("friction_units", 11.4).field("dead_time_ms", 0)
        .field("nrmse", 0.02);
    writer.add(earlier.line(now - 120'000));
    QVERIFY(waitFor([&] { return writer.written() == 6; }, 10000));

    auto agent = client(QStringLiteral("agent"));
    QVERIFY(agent);
    for (const char *robot : {"a", "b", "c", "d"}) {
        agent->publish(QStringLiteral("qx31/%1/motor/1/health").arg(robot),
            FleetMessage::object(robot, now - 3000, fields(robot == QByteArray("d") ? 117 : 58)), 1, true);
    }
    agent->publish(QStringLiteral("qx31/e/motor/1/health"),
        FleetMessage::object("e", now - 3000,
            {{"motor", 1}, {"identified", false}, {"samples", 2000}, {"refusal", "too little excitation"}}),
        1, true);

    auto viewer = client(QStringLiteral("viewer"));
    QVERIFY(viewer);
    FleetView view;
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    DatabaseProfile profile;
    profile.socketPath = m_engines.databaseSocket();
    view.setDatabase(profile, QString());
    QCOMPARE(view.databaseStatus(), QStringLiteral("Database: %1").arg(profile.socketPath));
    view.watch(viewer.get());
    FleetHealthModel *model = view.model();
    QVERIFY(waitFor([&] { return model->rowCount() == 5; }, 10000));
    // e's figures from before its refusal, read from the database.
    const int e = model->rowOf("e", 1);
    QVERIFY(waitFor([&] { return model->identification(e).has_value(); }, 10000));
    QCOMPARE(model->data(model->index(e, FleetHealthModel::CheckColumn)).toString(),
        QStringLiteral("refused since: too little excitation"));
    QCOMPARE(model->data(model->index(e, FleetHealthModel::AgeColumn)).toString(), QStringLiteral("2 min"));

    // d's τ flagged, by sign and by the delegate's colour; the reason and
    // the margin in its tooltip, the margins on the header.
    const int d = model->rowOf("d", 1);
    const QModelIndex tau = model->index(d, FleetHealthModel::TimeConstantColumn);
    QCOMPARE(model->data(tau).toString(), QStringLiteral("▲ 117.0 ± 0.5"));
    const QString tip = model->data(tau, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains("departs: 2.02 × the fleet's median 58.0 ms of 5 robots"), qPrintable(tip));
    QVERIFY(tip.contains(HealthMargins::marginText(HealthFigure::TimeConstant)));
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), HealthMargins::describe());
    // Against the fleet, d's τ alone (its baseline may have been read by now).
    const auto againstFleet = [&] {
        QList<FleetHealthModel::Departure> fleet;
        for (const FleetHealthModel::Departure &departure : model->departures()) {
            if (departure.against == FleetHealthModel::Against::Fleet)
                fleet.append(departure);
        }
        return fleet;
    };
    const QList<FleetHealthModel::Departure> dTau {
        {"d", 1, HealthFigure::TimeConstant, FleetHealthModel::Against::Fleet, 1}};
    QCOMPARE(againstFleet(), dTau);
    const QImage shot = view.table()->viewport()->grab().toImage();
    const QRect cell = view.table()->visualRect(tau);
    QCOMPARE(shot.pixelColor(cell.left() + 2, cell.center().y()).rgb(),
        FleetFlagDelegate::flagBackground(view.palette()).rgb());

    // Ages tick: 3 s old now, older a second later.
    const QModelIndex age = model->index(d, FleetHealthModel::AgeColumn);
    const QString before = model->data(age).toString();
    QVERIFY(waitFor([&] { return model->data(age).toString() != before; }, 3000));

    // A click asks for the motor's window and plots its history: the five
    // points the database holds, the baseline and the fleet's median across.
    QSignalSpy open(&view, &FleetView::openMotorRequested);
    QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.at(0).at(0).toString(), QStringLiteral("d"));
    QCOMPARE(open.at(0).at(1).toInt(), 1);
    HealthHistoryPlot *plot = view.historyPlot();
    QVERIFY(waitFor([&] { return plot->history().robot == QLatin1String("d"); }, 10000));
    QCOMPARE(plot->pointCount(HealthFigure::TimeConstant), 5);
    QCOMPARE(plot->history().reports.last().timeConstantMs, 108.0);
    const auto t = size_t(HealthFigure::TimeConstant);
    QCOMPARE(plot->history().fleetMedian[t].value, 58.0);
    // The baseline: the first three the database holds of d's motor 1.
    QVERIFY(waitFor([&] { return model->baseline(d) && !model->baseline(d)->reports.isEmpty(); }, 10000));
    QCOMPARE(model->baseline(d)->reports.size(), HealthMargins::baselineIdentifications);
    // Its τ has risen since: 117 ms against the baseline's 72 ms.
    QCOMPARE(model->judgement(d, HealthFigure::TimeConstant, FleetHealthModel::Against::Baseline).state,
        FleetHealthModel::Judgement::State::Departs);
    QCOMPARE(model->departures().size(), 2);
    QVERIFY(plot->message().isEmpty());
    QVERIFY(!plot->grab().isNull());

    // A key to the next row shows its history too, once the keys rest; it
    // opens no window.
    QTest::keyClick(view.table(), Qt::Key_Down);
    QVERIFY(waitFor([&] { return plot->history().robot == QLatin1String("e"); }, 10000));
    QCOMPARE(plot->pointCount(HealthFigure::TimeConstant), 1);
    QCOMPARE(open.size(), 1);

    for (const char *robot : {"a", "b", "c", "d", "e"})
        agent->publish(QStringLiteral("qx31/%1/motor/1/health").arg(robot), QByteArray(), 1, true);
}

void tst_FleetView::flagReadsUnderEitherPalette()
{
    // The view fits a dock beside the register panel on a 1366 × 768 screen.
    QVERIFY(FleetView().minimumSizeHint().height() <= 300);
    using morlan::qt::scope::ThemeColors::contrast;
    for (const QPalette &palette : {QPalette(QColor(0xef, 0xef, 0xef)), desktopDarkPalette()}) {
        const QColor background = FleetFlagDelegate::flagBackground(palette);
        // Text on it as body text asks, and the cell apart from its neighbours.
        QVERIFY(contrast(FleetFlagDelegate::flagText(palette), background) >= 4.5);
        QVERIFY(contrast(background, palette.color(QPalette::Base)) >= 1.3);
    }
}

void tst_FleetView::databaseDown()
{
    FleetView view;
    DatabaseProfile profile;
    profile.socketPath = m_engines.path("nothing.sock");
    view.model()->take([] {
        HealthReport r;
        r.robot = "a";
        r.motor = 0;
        r.utcMs = QDateTime::currentMSecsSinceEpoch();
        r.refusal = "too little excitation";
        return r;
    }());
    view.setDatabase(profile, QString());
    QVERIFY(waitFor([&] { return view.databaseStatus().contains("does not answer"); }, 10000));
    QVERIFY(view.databaseStatus().contains(profile.socketPath));
}

void tst_FleetView::helpStatesTheMargins()
{
    // The help gives the margins the view judges by, as the view states them.
    QFile help(QStringLiteral(QX31_HELP_FILE));
    QVERIFY(help.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(help.readAll());
    for (const HealthFigure figure : healthFigures) {
        const QString margin = HealthMargins::figureName(figure) + QLatin1Char(' ') + HealthMargins::marginText(figure);
        QVERIFY2(text.contains(margin), qPrintable(margin));
    }
    QVERIFY(text.contains(QStringLiteral("A median needs %1 robots").arg(HealthMargins::robotsForMedian)));
    QVERIFY(text.contains(QStringLiteral("older than %1 minutes").arg(HealthMargins::oldAfterMs / 60000)));
}

QTEST_MAIN(tst_FleetView)
#include "tst_fleetview.moc"
