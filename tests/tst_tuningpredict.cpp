// The suggested gains and the step they predict, against closed forms: under
// the lambda rule a first-order motor and the PI controller make a first-order
// closed loop of time constant λ, whose step rises (10 to 90 %) in λ·ln 9,
// never overshoots and settles within 2 % after λ·ln 50.
#include "gainsuggestion.h"
#include "plantmodel.h"
#include "speedcontroller.h"
#include "steppredictor.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(GainSuggestion::Preset)

namespace {

// A figure of the board's discrete loop against the continuous closed form.
bool near(double figure, double closedForm)
{
    return std::abs(figure - closedForm) <= 0.04 * closedForm + 1;
}

} // namespace

class TestTuningPredict : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lambdaRule_data();
    void lambdaRule();
    void firstOrderClosedLoop_data();
    void firstOrderClosedLoop();
    void accelerationLimitRamps();
    void unsettledResponseHasNoSettlingTime_data();
    void unsettledResponseHasNoSettlingTime();
    void clampAndAntiWindup();
};

void TestTuningPredict::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestTuningPredict::lambdaRule_data()
{
    QTest::addColumn<GainSuggestion::Preset>("preset");
    QTest::addColumn<int>("deadTimeMs");
    QTest::addColumn<double>("kp");
    QTest::addColumn<double>("ki");
    // K 6.52 rpm per unit, τ 57.4 ms: kp = τ / (K·(λ + θ)), ki = kp / τ.
    QTest::newRow("gentle") << GainSuggestion::Preset::Gentle << 0 << 0.15337 << 0.0026720;
    QTest::newRow("balanced") << GainSuggestion::Preset::Balanced << 0 << 0.30675 << 0.0053441;
    QTest::newRow("fast") << GainSuggestion::Preset::Fast << 0 << 0.46012 << 0.0080161;
    QTest::newRow("fast, dead time 5 ms")
        << GainSuggestion::Preset::Fast << 5 << 0.36479 << 0.0063553;
}

void TestTuningPredict::lambdaRule()
{
    QFETCH(GainSuggestion::Preset, preset);
    QFETCH(int, deadTimeMs);
    QFETCH(double, kp);
    QFETCH(double, ki);
    const PlantModel model(6.52, 57.4, 10, deadTimeMs);
    const PiGains gains = GainSuggestion::forLambda(model, GainSuggestion::lambdaMs(preset, model));
    QVERIFY2(std::abs(gains.kp / kp - 1) < 1e-4, qPrintable(QString::number(gains.kp)));
    QVERIFY2(std::abs(gains.ki / ki - 1) < 1e-4, qPrintable(QString::number(gains.ki)));
}

void TestTuningPredict::firstOrderClosedLoop_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("tau");
    QTest::addColumn<double>("friction");
    QTest::addColumn<double>("lambda");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("λ = τ") << 6.5 << 58.0 << 0.0 << 58.0 << 0.0 << 300.0;
    QTest::newRow("λ = τ/2, downwards") << 6.5 << 58.0 << 0.0 << 29.0 << 450.0 << 150.0;
    QTest::newRow("λ = τ/3, slow motor") << 2.0 << 200.0 << 0.0 << 66.7 << -100.0 << -500.0;
    // Friction is a constant load while the motor turns one way; the integral
    // already holds it at the old speed.
    QTest::newRow("friction, one direction") << 6.5 << 58.0 << 11.0 << 29.0 << 150.0 << 450.0;
    QTest::newRow("λ = 2τ") << 6.5 << 40.0 << 0.0 << 80.0 << 0.0 << 200.0;
}

void TestTuningPredict::firstOrderClosedLoop()
{
    QFETCH(double, gain);
    QFETCH(double, tau);
    QFETCH(double, friction);
    QFETCH(double, lambda);
    QFETCH(double, from);
    QFETCH(double, to);
    const PlantModel model(gain, tau, friction, 0);
    const PredictedStep step
        = StepPredictor::predict(model, GainSuggestion::forLambda(model, lambda), from, to, false);
    QVERIFY(step.figures);
    const auto &f = *step.figures;
    // The board's loop is discrete (each step acts on the speed at its start,
    // over the whole ms), which makes it up to a ms faster than the continuous
    // one: its figures lie within 4 % and 1 ms of the closed form.
    const QString figures = QStringLiteral("rise %1 (%2), overshoot %3, settling %4 (%5)")
                                .arg(f.riseTime)
                                .arg(lambda * std::log(9.0))
                                .arg(f.overshootPercent)
                                .arg(f.settlingTime)
                                .arg(lambda * std::log(50.0));
    QVERIFY2(near(f.riseTime, lambda * std::log(9.0)), qPrintable(figures));
    QVERIFY2(f.overshootPercent < 0.1, qPrintable(figures));
    QVERIFY2(near(f.settlingTime, lambda * std::log(50.0)), qPrintable(figures));
    QVERIFY(std::abs(step.speed.constLast().y() - to) < 0.01);
    for (const QPointF &p : step.control)
        QVERIFY(std::abs(p.y()) < SpeedController::MaxControlValue);
}

void TestTuningPredict::accelerationLimitRamps()
{
    // The set-point ramps at r = 2 rpm/ms for T = 200 ms; a first-order loop
    // of λ follows it as r·(t − λ + λ·e^(−t/λ)), then closes the last r·λ
    // after the ramp: within 2 % of the step h after T + λ·ln(r·λ / (2 % of h)).
    const double lambda = 20;
    const double rate = 2;
    const double height = 400;
    auto reaches = [&](double share) {
        double low = 0;
        double high = height / rate + 10 * lambda;
        for (int i = 0; i < 60; ++i) {
            const double t = (low + high) / 2;
            (rate * (t - lambda + lambda * std::exp(-t / lambda)) < share * height ? low : high)
                = t;
        }
        return low;
    };
    const double rise = reaches(0.9) - reaches(0.1);
    const double settling = height / rate + lambda * std::log(rate * lambda / (0.02 * height));

    const PlantModel model(6.5, 58, 0, 0);
    const PredictedStep step = StepPredictor::predict(
        model, GainSuggestion::forLambda(model, lambda), 100, 100 + height, true);
    QVERIFY(step.figures);
    const QString figures = QStringLiteral("rise %1 (%2), settling %3 (%4)")
                                .arg(step.figures->riseTime)
                                .arg(rise)
                                .arg(step.figures->settlingTime)
                                .arg(settling);
    QVERIFY2(near(step.figures->riseTime, rise), qPrintable(figures));
    QVERIFY2(near(step.figures->settlingTime, settling), qPrintable(figures));
    QVERIFY2(step.figures->overshootPercent < 0.1, qPrintable(figures));
}

void TestTuningPredict::unsettledResponseHasNoSettlingTime_data()
{
    QTest::addColumn<double>("kp");
    QTest::addColumn<double>("ki");
    QTest::addColumn<int>("deadTimeMs");
    // Far more gain than the dead time stands: it swings between the limits.
    QTest::newRow("oscillating") << 2.0 << 0.05 << 20;
    // A loop slower than the longest prediction.
    QTest::newRow("too slow") << 1e-6 << 1e-9 << 0;
}

void TestTuningPredict::unsettledResponseHasNoSettlingTime()
{
    QFETCH(double, kp);
    QFETCH(double, ki);
    QFETCH(int, deadTimeMs);
    const PlantModel model(6.5, 58, 11, deadTimeMs);
    const PredictedStep step = StepPredictor::predict(model, {kp, ki}, 150, 450, true);
    QVERIFY(step.figures);
    QVERIFY(std::isnan(step.figures->settlingTime));
    QCOMPARE(step.speed.constLast().x(), double(StepPredictor::MaximumMs));
}

void TestTuningPredict::clampAndAntiWindup()
{
    // kp·e alone is far beyond the limit: the integral gathers nothing while
    // the output is clamped, so once the error falls to 90 rpm the output is
    // kp·e and a single step's ki·e.
    SpeedController controller(10, 0.5, false);
    controller.reset(0, 0);
    for (int t = 0; t < 50; ++t)
        QCOMPARE(controller.output(1000, 0), SpeedController::MaxControlValue);
    QCOMPARE(controller.output(1000, 910), 900.0 + 45);
    // Clamped the other way, an integral that shrinks still moves: after two
    // steps of −300 rpm error it holds 900 − 2·150.
    controller.reset(0, 900);
    QCOMPARE(controller.output(-300, 0), -SpeedController::MaxControlValue);
    QCOMPARE(controller.output(-300, 0), -SpeedController::MaxControlValue);
    QCOMPARE(controller.output(0, 0), 600.0);
}

QTEST_GUILESS_MAIN(TestTuningPredict)
#include "tst_tuningpredict.moc"
