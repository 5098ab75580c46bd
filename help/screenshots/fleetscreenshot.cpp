// Takes the help document's screenshot of the fleet view: four robots'
// motors with the figures a 4-board run of the simulator identifies, a fault
// planted on three of them (inertia ×2 on heavy's motor 1, friction ×3 on
// rough's motor 2, 5 ms dead time on late's motor 3), and the history of
// heavy's motor 1, whose time constant doubled when its load was changed.
// Arguments: the folder to write to; with --dpr2 and --dark, the same at
// device pixel ratio 2 (QT_SCALE_FACTOR) and under a dark palette, for
// looking at, not for the help.
#include "fleethealthmodel.h"
#include "fleetview.h"
#include "healthhistoryplot.h"
#include "healthmargins.h"
#include "panelshot.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QSplitter>
#include <QTableView>

namespace {

// 2027-01-04 08:00 UTC: the same figures and ages at every run.
constexpr qint64 now = 1'798'963'200'000;

HealthReport identified(const QString &robot, int motor, qint64 utcMs, double tau, double friction,
    double deadTime)
{
    HealthReport r;
    r.robot = robot;
    r.motor = motor;
    r.utcMs = utcMs;
    r.identified = true;
    r.gain = 6.54 + 0.01 * ((motor + robot.size()) % 3 - 1);
    r.gainUncertainty = 0.02;
    r.timeConstantMs = tau;
    r.timeConstantUncertaintyMs = tau / 120;
    r.frictionUnits = friction;
    r.deadTimeMs = deadTime;
    r.deadTimeLowMs = deadTime;
    r.deadTimeHighMs = deadTime + (deadTime > 0 ? 0 : 1);
    r.nrmse = 0.024 + 0.002 * motor;
    r.modelFits = true;
    r.samples = 2000;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const PanelShot shot;

    FleetView view;
    FleetHealthModel *model = view.model();
    model->setNow(now);
    for (const QString &robot : {QStringLiteral("clean"), QStringLiteral("heavy"), QStringLiteral("late"),
             QStringLiteral("rough")}) {
        for (int motor = 0; motor < 4; ++motor) {
            const bool heavy = robot == QLatin1String("heavy") && motor == 1;
            const bool rough = robot == QLatin1String("rough") && motor == 2;
            const bool late = robot == QLatin1String("late") && motor == 3;
            const qint64 at = now - 1000 * (7 + 13 * motor + 3 * robot.size());
            model->take(identified(robot, motor, at, (heavy ? 117 : 58.2) + 0.1 * (motor - 1),
                rough ? 34.4 : 11.4 + 0.1 * (motor % 2), late ? 5 : 0));
        }
    }
    // One motor held at one speed since its last figures.
    HealthReport refused;
    refused.robot = QStringLiteral("clean");
    refused.motor = 3;
    refused.utcMs = now - 4000;
    refused.refusal = QStringLiteral("too little excitation: the set-point did not move");
    model->take(refused);

    // heavy's motor 1 over a week: tuned on the first day, its load changed
    // on the fifth.
    HealthHistoryPlot::History history;
    history.robot = QStringLiteral("heavy");
    history.motor = 1;
    const qint64 day = 86'400'000;
    const qint64 start = now - 7 * day;
    history.tuningsUtcMs = {start + day / 2};
    HealthBaseline baseline;
    baseline.since = HealthBaseline::Since::Tuning;
    baseline.sinceUtcMs = history.tuningsUtcMs.first();
    for (int i = 0; i < 42; ++i) {
        const qint64 t = start + i * day / 6 + day / 12;
        const bool changed = t > start + 5 * day;
        HealthReport r = identified(history.robot, 1, t, (changed ? 117 : 58.2) + ((i * 7) % 5 - 2) * 0.4,
            11.4 + ((i * 3) % 5 - 2) * 0.15, 0);
        r.modelFits = i % 13 != 5;
        history.reports.append(r);
        if (t > baseline.sinceUtcMs && baseline.reports.size() < HealthMargins::baselineIdentifications)
            baseline.reports.append(r);
    }
    for (const HealthFigure figure : healthFigures) {
        history.baseline[size_t(figure)] = HealthReference::median(baseline.reports, figure);
        history.fleetMedian[size_t(figure)] = model->fleetMedian(1, figure);
    }
    model->setBaseline(history.robot, 1, baseline);
    view.historyPlot()->setHistory(history);
    view.table()->selectRow(model->rowOf(history.robot, 1));
    // The history above came from a database: the status says which, as the
    // view does once one is set.
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("No database set")))
            label->setText(QStringLiteral("Database: 127.0.0.1:8086"));
    }
    // Every row in sight above the history.
    if (auto *splitter = view.findChild<QSplitter *>())
        splitter->setSizes({390, 300});
    return shot.save(view, QStringLiteral("fleetview"));
}
