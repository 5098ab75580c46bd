// The tuning panel's frequency response, without a main window: the session
// fed with the simulated board's message A of motor 0, identified from its
// ordinary steps, then measured from a PRBS with the acceleration limit off.
#include "boardsession.h"
#include "bodeplot.h"
#include "simulatedtuning.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using SimulatedTuning::command;
using SimulatedTuning::run;
using SimulatedTuning::runMotor0;

namespace {

// Finds a label by its object name. A missing one gives a text such as "(no resonances)" instead
// of a null pointer, so the failed check names it.
QString text(const TuningPanel &panel, const char *name)
{
    const auto *label = panel.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
}

} // namespace

class TestBodePanel : public QObject
{
    Q_OBJECT

private slots:
    void measuredBesideTheModel_data();
    void measuredBesideTheModel();
};

// A resonance of 0 Hz stands for a rigid motor. The second column is the verdict expected for the
// gains in use.
void TestBodePanel::measuredBesideTheModel_data()
{
    QTest::addColumn<double>("resonanceHz");
    QTest::addColumn<bool>("unsafe");
    QTest::newRow("rigid") << 0.0 << false;
    QTest::newRow("load side, 60 Hz") << 60.0 << true;
}

// The order matters: ordinary steps first, for the identification, then the PRBS with the limit
// off, then the click that measures. The panel is made in between, on a session that already holds
// the first run.
void TestBodePanel::measuredBesideTheModel()
{
    QFETCH(double, resonanceHz);
    QFETCH(bool, unsafe);
    SimulatedBoard board("QX31 3.2.1 (simulated)");
    MotorModel::Plant plant;
    plant.noiseRpm = 1;
    plant.resonanceHz = resonanceHz;
    plant.resonanceDamping = 0.05;
    plant.resonanceOnLoad = true;
    board.setPlant(0, plant);
    BoardSession link(nullptr, nullptr, nullptr);
    TuningSession session(&link);
    runMotor0(board, session, 16000, 1000);

    TuningPanel panel(&session, nullptr);
    panel.setMotor(0);
    QCOMPARE(panel.tuning().state(), MotorTuning::State::Identified);
    auto *plot = panel.findChild<BodePlot *>(QStringLiteral("bodePlot"));
    auto *verdict = panel.findChild<QLabel *>(QStringLiteral("measuredVerdict"));
    QVERIFY(plot && verdict);
    // Nothing is shown before the click, so what appears later comes from the measurement.
    QVERIFY(!plot->hasResponse());
    QVERIFY(verdict->isHidden());

    // From here motor 0 plays a set-point that switches between 200 and 400 rpm over a 10 s cycle.
    board.setProfile(0, SimulatedTuning::played(ExcitationProfile::prbs(100, 300, 10)));
    // Sent before the run, so that the samples to be measured are taken with the limit off; the
    // estimate has to report that state below.
    command(board, session, qx31proto::SetAccelLimits {false});
    run(board, session, 32000, 1000);
    // The result is compared straight after the click, without waiting, so the measurement has to
    // be complete when click() returns.
    panel.findChild<QPushButton *>(QStringLiteral("measureButton"))->click();
    QCOMPARE(panel.response().state(), MotorResponse::State::Measured);
    QCOMPARE(panel.response().estimate().accelLimit, AccelLimitState::Off);
    QVERIFY(plot->hasResponse());
    QVERIFY(!verdict->isHidden());
    // Compares two truth values: the rigid motor's verdict must not begin with "Unsafe", the
    // resonant one's must.
    QCOMPARE(verdict->text().startsWith(QStringLiteral("Unsafe")), unsafe);
    const QString resonances = text(panel, "resonances");
    if (resonanceHz > 0) {
        // Reads the number before the first space, so "60.4 Hz" would give 60.4. For the 60 Hz row
        // 58 to 62 pass.
        const double found = resonances.section(QLatin1Char(' '), 0, 0).toDouble();
        QVERIFY2(std::abs(found - resonanceHz) <= 2, qPrintable(resonances));
    } else {
        QCOMPARE(resonances, QStringLiteral("none"));
    }
    // Every choice of λ with its measured margins (a rigid loop's Ms peaks
    // above the band); "fast" is unsafe with the resonance, no choice without.
    for (int choice = 0; choice < 4; ++choice) {
        // Labels are named by choice and column: 2 holds Ms, 4 the phase margin and 5 the verdict.
        const QString ms = text(panel, qPrintable(QStringLiteral("choice%1_2").arg(choice)));
        QVERIFY2(ms.toDouble() > 0 || ms == QStringLiteral("beyond band"), qPrintable(ms));
        const QString pm = text(panel, qPrintable(QStringLiteral("choice%1_4").arg(choice)));
        // The degree sign tells a real margin from the placeholder of a missing label.
        QVERIFY2(pm.endsWith(QChar(0xb0)), qPrintable(pm));
        if (!unsafe)
            QVERIFY(text(panel, qPrintable(QStringLiteral("choice%1_5").arg(choice)))
                != QStringLiteral("unsafe"));
    }
    QCOMPARE(text(panel, "choice2_5") == QStringLiteral("unsafe"), unsafe);

    // Another motor has no measurement.
    panel.setMotor(1);
    // The plot and the label are the same objects as before, so setMotor() has to clear what motor
    // 0 left in them.
    QVERIFY(!plot->hasResponse());
    QVERIFY(verdict->isHidden());
}

QTEST_MAIN(TestBodePanel)
#include "tst_bodepanel.moc"
