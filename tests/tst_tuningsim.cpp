// The tuning against the simulator's motor model, in process: identified from
// ordinary closed-loop running through the board's set-point profile, the model
// must match what the motor model shows open loop, and the suggested gains must
// behave on it as predicted.
#include "boardvalues.h"
#include "gainsuggestion.h"
#include "motoridentifier.h"
#include "motormodel.h"
#include "openloopstep.h"
#include "simulatedboard.h"
#include "steppredictor.h"
#include "stepresponse.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>

using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepResponse;

namespace {

// Motor 0 through 13 s of the set-point profile (rest, 300, 600, 150, then
// -300 rpm), sampled `rateHz` times a second as the simulated board samples.
QList<Board::MotorSample> profileRun(int rateHz)
{
    // A fresh motor for each call, so one data row's run leaves no speed or integral behind for
    // the next.
    MotorModel motor;
    QList<Board::MotorSample> samples;
    // Sampling credit in thousandths of a sample: each ms adds `rateHz`, and a sample costs 1000.
    // At 300 Hz the credit reaches 1200 at t = 4, 1100 at t = 7 and 1000 at t = 10, so the gaps
    // are 4, 3 and 3 ms while the mean rate stays exact. At 100 Hz it is every tenth ms.
    double credit = 0;
    for (quint32 t = 1; t <= 13000; ++t) {
        // The set-point goes in before the step, so the sample stamped t already shows the motor's
        // reaction to the level of that ms.
        motor.setSpeedSetPointInput(
            SimulatedBoard::profileLevel(0, t) * SimulatedBoard::ProfileSetPointRpm);
        motor.step();
        credit += rateHz;
        for (; credit >= 1000; credit -= 1000) {
            samples.append({t, float(motor.speedSetPoint()), float(motor.actualSpeed()),
                float(motor.current()), motor.controlValue(), motor.position()});
        }
    }
    return samples;
}

// Steps the motor with its set-point unchanged; one step stands for 1 ms.
void run(MotorModel &motor, int ms)
{
    for (int i = 0; i < ms; ++i)
        motor.step();
}

// The motor model under the gains, held at `from` and then stepped to `to`,
// sampled every 1 ms from 20 ms before the step.
StepFigures measuredStep(
    const PiGains &gains, bool accelLimit, double from, double to, int durationMs)
{
    MotorModel motor;
    motor.setGains(float(gains.kp), float(gains.ki));
    motor.setAccelLimitEnabled(accelLimit);
    motor.setSpeedSetPointInput(from);
    // Three seconds at `from` let the start-up from rest die out, so that the recording shows the
    // response to the step alone.
    run(motor, 3000);
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    // The samples at negative t give the measurement a level to start from. The set-point changes
    // at t = 0, ahead of that ms's step, so the sample at 0 already contains the first reaction.
    for (int t = -StepPredictor::LeadMs; t <= durationMs; ++t) {
        motor.setSpeedSetPointInput(t < 0 ? from : to);
        motor.step();
        setPoint.append(QPointF(t, motor.speedSetPoint()));
        speed.append(QPointF(t, motor.actualSpeed()));
    }
    const std::optional<StepFigures> figures = StepResponse::measure(setPoint, speed);
    return figures ? *figures : StepFigures {};
}

} // namespace

// QtTest runs each test function once per row of the function of the same name ending in `_data`.
// Both tests identify the motor afresh from a profile run, so neither depends on the other or on
// their order.
class TestTuningSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identifiesTheMotorModel_data();
    void identifiesTheMotorModel();
    void suggestionBehavesAsPredicted_data();
    void suggestionBehavesAsPredicted();
};

void TestTuningSim::initTestCase()
{
    // Runs before the first test function, so that standard paths point to Qt's test locations
    // instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TestTuningSim::identifiesTheMotorModel_data()
{
    QTest::addColumn<int>("rateHz");
    QTest::newRow("1 kHz") << 1000;
    QTest::newRow("the simulator's default 100 Hz") << 100;
    QTest::newRow("300 Hz, unevenly spaced ms") << 300;
}

void TestTuningSim::identifiesTheMotorModel()
{
    QFETCH(int, rateHz);
    const OpenLoopStep truth = OpenLoopStep::of({}, 100, 300);
    QString refusal;
    const std::optional<Identification> fit
        = MotorIdentifier::identify(profileRun(rateHz), &refusal);
    // QVERIFY2 leaves the function when there is no fit, so the dereferences below are only
    // reached with a value.
    QVERIFY2(fit, qPrintable(refusal));
    const double gain = fit->model.gainRpmPerUnit();
    const double tau = fit->model.timeConstantMs();
    // A relative bound: with a true gain of 6, a fit between 5.4 and 6.6 passes. The time constant
    // below is held to the same 10 %.
    QVERIFY2(std::abs(gain / truth.gain - 1) < 0.1,
        qPrintable(QStringLiteral("K %1, the model's %2").arg(gain).arg(truth.gain)));
    QVERIFY2(std::abs(tau / truth.timeConstantMs - 1) < 0.1,
        qPrintable(QStringLiteral("tau %1, the model's %2").arg(tau).arg(truth.timeConstantMs)));
    QVERIFY2(fit->nrmse < 0.05, qPrintable(QString::number(fit->nrmse)));
}

void TestTuningSim::suggestionBehavesAsPredicted_data()
{
    QTest::addColumn<double>("lambdaShare");
    QTest::addColumn<bool>("accelLimit");
    QTest::addColumn<bool>("defaultStep");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // With `defaultStep` set, the two zeros are only fillers that the test overwrites.
    QTest::newRow("balanced, acceleration limit on") << 0.5 << true << true << 0.0 << 0.0;
    QTest::newRow("balanced, acceleration limit off") << 0.5 << false << true << 0.0 << 0.0;
    // Through standstill: friction turns round, the stuck motor waits for the
    // integral.
    QTest::newRow("balanced, reversing") << 0.5 << false << false << -300.0 << 300.0;
    // Large enough for the ±1000 clamp and the anti-windup.
    QTest::newRow("λ = τ/10, clamped") << 0.1 << false << false << -600.0 << 600.0;
}

void TestTuningSim::suggestionBehavesAsPredicted()
{
    QFETCH(double, lambdaShare);
    QFETCH(bool, accelLimit);
    QFETCH(bool, defaultStep);
    QFETCH(double, from);
    QFETCH(double, to);
    QString refusal;
    const std::optional<Identification> fit = MotorIdentifier::identify(profileRun(100), &refusal);
    QVERIFY2(fit, qPrintable(refusal));
    if (defaultStep)
        std::tie(from, to) = StepPredictor::defaultStep(fit->largestSpeedRpm);
    // λ is a share of the identified time constant: at 58 ms, a share of 0.5 gives 29 ms and 0.1
    // gives 5.8 ms. The gains rest on the fit, so its errors count in the comparison below too.
    const PiGains gains
        = GainSuggestion::forLambda(fit->model, lambdaShare * fit->model.timeConstantMs());
    const PredictedStep predicted = StepPredictor::predict(fit->model, gains, from, to, accelLimit);
    QVERIFY(predicted.figures);
    const StepFigures expected = *predicted.figures;
    // NaN marks a response that does not settle, which would leave nothing to compare with.
    QVERIFY(!std::isnan(expected.settlingTime));
    // The recording lasts as long as the predicted curve, so both settling times are judged over
    // the same span.
    const StepFigures measured
        = measuredStep(gains, accelLimit, from, to, int(predicted.speed.constLast().x()));
    const QString figures = QStringLiteral("settling %1 ms predicted, %2 ms measured; "
                                           "overshoot %3 % predicted, %4 % measured")
                                .arg(expected.settlingTime)
                                .arg(measured.settlingTime)
                                .arg(expected.overshootPercent)
                                .arg(measured.overshootPercent);
    // For a predicted 100 ms, 75 to 125 ms pass. A measured NaN fails as well, since comparisons
    // with NaN are false.
    QVERIFY2(
        std::abs(measured.settlingTime / expected.settlingTime - 1) <= 0.25, qPrintable(figures));
    // Overshoot is compared in percentage points, not as a ratio, because the predicted value can
    // be close to zero.
    QVERIFY2(
        std::abs(measured.overshootPercent - expected.overshootPercent) <= 3, qPrintable(figures));
}

// A core application is enough here, as no widget is made.
QTEST_GUILESS_MAIN(TestTuningSim)
#include "tst_tuningsim.moc"
