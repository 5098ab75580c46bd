// Margins from an open loop's frequency response against closed forms, and
// the board's sampled loop against its own step: the gain a margin allows is
// where the predicted step stops settling, the dead time a phase margin
// allows is where the closed loop turns unstable.
#include "gainsuggestion.h"
#include "loopmargins.h"
#include "looprobustness.h"
#include "plantmodel.h"
#include "sampledloop.h"
#include "speedcontroller.h"
#include "steppredictor.h"

#include <QRandomGenerator>

#include <QTest>

#include <cmath>
#include <complex>
#include <deque>
#include <functional>
#include <limits>

namespace {

using Response = std::function<std::complex<double>(double omega)>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double none = std::numeric_limits<double>::quiet_NaN();
const std::complex<double> j(0, 1);

// A continuous response on 0.01 Hz to 1 kHz.
void sample(const Response &response, QList<double> *hz, QList<std::complex<double>> *values)
{
    for (int i = 0; i < 3000; ++i) {
        const double f = 0.01 * std::pow(1e5, i / 2999.0);
        hz->append(f);
        values->append(response(2 * M_PI * f));
    }
}

bool near(double value, double expected, double tolerance)
{
    if (std::isinf(expected) || std::isnan(expected))
        return std::isinf(expected) ? value == expected : std::isnan(value);
    return std::abs(value - expected) <= tolerance;
}

bool settles(const PlantModel &model, const PiGains &gains)
{
    const PredictedStep step = StepPredictor::predict(model, gains, 100, 110, false);
    return step.figures && !std::isnan(step.figures->settlingTime);
}

PiGains scaled(const PiGains &gains, double factor)
{
    return {gains.kp * factor, gains.ki * factor};
}

} // namespace

Q_DECLARE_METATYPE(Response)

class TestLoopMargins : public QObject
{
    Q_OBJECT

private slots:
    void closedForms_data();
    void closedForms();
    void unusableResponse();
    void sampledLoop_data();
    void sampledLoop();
    void controlJitter_data();
    void controlJitter();
};

void TestLoopMargins::closedForms_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<double>("ms");
    QTest::addColumn<double>("gmDb");
    QTest::addColumn<double>("phaseCrossoverHz");
    QTest::addColumn<double>("pmDeg");
    QTest::addColumn<double>("gainCrossoverHz");

    // k·e^(−jωθ): |1 + L| is least, 1 − k, where the phase reaches −180°, at
    // ω = π/θ; |L| = k never crosses 1.
    QTest::newRow("delay, gain 0.5")
        << Response([](double w) { return 0.5 * std::exp(-j * w * 0.002); }) << 2.0
        << 20 * std::log10(2.0) << 1 / (2 * 0.002) << inf << none;
    // (ωc / jω)·e^(−jωθ): |L| = 1 at ωc, the phase −90° − ωc·θ there; −180°
    // at ω = π / (2θ), where |L| = ωc / ω. Ms from |1 + L|² = 1 + x² − 2x·sin(ωθ)
    // with x = ωc/ω, least where its derivative vanishes: left as measured.
    const double wc = 2 * M_PI * 5;
    const double theta = 0.010;
    QTest::newRow("integrator, delay 10 ms")
        << Response([=](double w) { return wc / (j * w) * std::exp(-j * w * theta); }) << none
        << 20 * std::log10(M_PI / (2 * theta) / wc) << 1 / (4 * theta) << 90 - wc * theta * 180 / M_PI
        << 5.0;
    // Past ωc·θ = π/2 the phase at the crossover is below −180°: a negative
    // margin, not 180° less it, and the gain margin below 0 dB.
    QTest::newRow("integrator, delay 60 ms, unstable")
        << Response([=](double w) { return wc / (j * w) * std::exp(-j * w * 0.06); }) << none
        << 20 * std::log10(M_PI / (2 * 0.06) / wc) << 1 / (4 * 0.06)
        << 90 - wc * 0.06 * 180 / M_PI << 5.0;
    // A first-order plant K/(1 + sτ) under PI kp·(1 + 1/(s·τ)) with kp = τ/(K·λ):
    // L = 1/(sλ), |S| = ωλ / |1 + jωλ| below 1 everywhere, so Ms is its value at
    // the grid's top; the phase stays at −90°.
    const double lambda = 0.02;
    QTest::newRow("first order under PI, lambda rule")
        << Response([=](double w) {
               const double tau = 0.06;
               const double gain = 6.5;
               const double kp = tau / (gain * lambda);
               return kp * (1.0 + 1.0 / (j * w * tau)) * gain / (1.0 + j * w * tau);
           })
        << std::abs(1.0 / (1.0 + 1.0 / (j * 2.0 * M_PI * 1000.0 * lambda))) << inf << none << 90.0
        << 1 / (2 * M_PI * lambda);
    // Nowhere near: |L| < 1 everywhere and the phase above −90°.
    QTest::newRow("first order, gain 0.5")
        << Response([](double w) { return 0.5 / (1.0 + j * w * 0.01); }) << none << inf << none
        << inf << none;
}

void TestLoopMargins::closedForms()
{
    QFETCH(Response, response);
    QFETCH(double, ms);
    QFETCH(double, gmDb);
    QFETCH(double, phaseCrossoverHz);
    QFETCH(double, pmDeg);
    QFETCH(double, gainCrossoverHz);
    QList<double> hz;
    QList<std::complex<double>> values;
    sample(response, &hz, &values);
    const LoopMargins m = LoopMargins::measure(hz, values);
    const QByteArray text = QStringLiteral("Ms %1 at %2 Hz, GM %3 dB at %4 Hz, PM %5° at %6 Hz")
                                .arg(m.peakSensitivity)
                                .arg(m.peakSensitivityHz)
                                .arg(m.gainMarginDb)
                                .arg(m.phaseCrossoverHz)
                                .arg(m.phaseMarginDeg)
                                .arg(m.gainCrossoverHz)
                                .toUtf8();
    if (!std::isnan(ms))
        QVERIFY2(near(m.peakSensitivity, ms, 1e-3 * ms), text);
    // Ms is never below 1 / |1 + L| at any point, whatever the closed form.
    for (qsizetype i = 0; i < hz.size(); i += 97)
        QVERIFY2(m.peakSensitivity >= 1 / std::abs(1.0 + values[i]), text);
    QVERIFY2(near(m.gainMarginDb, gmDb, 0.01), text);
    QVERIFY2(near(m.phaseCrossoverHz, phaseCrossoverHz, 2e-3 * phaseCrossoverHz), text);
    QVERIFY2(near(m.phaseMarginDeg, pmDeg, 0.05), text);
    QVERIFY2(near(m.gainCrossoverHz, gainCrossoverHz, 2e-3 * gainCrossoverHz), text);
}

void TestLoopMargins::unusableResponse()
{
    QVERIFY(std::isnan(LoopMargins::measure({}, {}).peakSensitivity));
    QVERIFY(std::isnan(LoopMargins::measure({1, 2}, {1.0}).peakSensitivity));
}

void TestLoopMargins::sampledLoop_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("tau");
    QTest::addColumn<int>("deadTimeMs");
    QTest::addColumn<double>("lambda");
    QTest::newRow("simulator's motor, balanced") << 6.52 << 58.3 << 0 << 29.1;
    QTest::newRow("dead time 5 ms, fast") << 6.52 << 58.3 << 5 << 19.4;
    QTest::newRow("slow motor, lambda a tenth") << 2.0 << 300.0 << 12 << 30.0;
    QTest::newRow("fast motor, lambda 2 ms") << 10.0 << 8.0 << 1 << 2.0;
}

void TestLoopMargins::sampledLoop()
{
    QFETCH(double, gain);
    QFETCH(double, tau);
    QFETCH(int, deadTimeMs);
    QFETCH(double, lambda);
    const PlantModel model(gain, tau, 0, deadTimeMs);
    const PiGains gains = GainSuggestion::forLambda(model, lambda);
    const QList<double> grid = SampledLoop::frequencyGrid();
    const LoopMargins m = LoopMargins::measure(grid, SampledLoop::openLoop(model, gains, grid));
    const QByteArray text = QStringLiteral("Ms %1, GM %2 dB at %3 Hz, PM %4° at %5 Hz")
                                .arg(m.peakSensitivity)
                                .arg(m.gainMarginDb)
                                .arg(m.phaseCrossoverHz)
                                .arg(m.phaseMarginDeg)
                                .arg(m.gainCrossoverHz)
                                .toUtf8();
    // The lambda rule's loop is about e^(−sθ) / (s·(λ + θ)): it crosses over
    // near 1/(2π(λ + θ)) with a margin of 90° less the lag of the dead time and
    // of the 1 ms step.
    QVERIFY2(std::abs(m.gainCrossoverHz * 2 * M_PI * (lambda + deadTimeMs) / 1000 - 1) < 0.2,
        text);
    QVERIFY2(m.phaseMarginDeg > 20 && m.phaseMarginDeg < 90, text);
    QVERIFY2(m.peakSensitivity > 1 && m.peakSensitivity < 2, text);
    QVERIFY(SampledLoop::isStable(model, gains));

    // The gain margin: a few per cent less gain settles, a few more does not.
    const double factor = std::pow(10, m.gainMarginDb / 20);
    QVERIFY2(SampledLoop::isStable(model, scaled(gains, factor * 0.97)), text);
    QVERIFY2(!SampledLoop::isStable(model, scaled(gains, factor * 1.03)), text);
    QVERIFY2(settles(model, scaled(gains, factor * 0.9)), text);
    QVERIFY2(!settles(model, scaled(gains, factor * 1.03)), text);

    // The phase margin as a delay: PM / (360°·fc) more dead time is borne, a
    // ms or two beyond it not (the lag of a whole ms is coarse).
    const double delayMarginMs = m.phaseMarginDeg / (360 * m.gainCrossoverHz) * 1000;
    const int borne = int(std::floor(delayMarginMs)) - 1;
    const int tooMuch = int(std::ceil(delayMarginMs)) + 1;
    QVERIFY2(SampledLoop::isStable(PlantModel(gain, tau, 0, deadTimeMs + borne), gains), text);
    QVERIFY2(!SampledLoop::isStable(PlantModel(gain, tau, 0, deadTimeMs + tooMuch), gains), text);
    QVERIFY2(!settles(PlantModel(gain, tau, 0, deadTimeMs + tooMuch), gains), text);
}

void TestLoopMargins::controlJitter_data()
{
    sampledLoop_data();
}

// The jitter the noise puts on the control value, against the board's own
// controller run with that noise on the measured speed for 30 s.
void TestLoopMargins::controlJitter()
{
    QFETCH(double, gain);
    QFETCH(double, tau);
    QFETCH(int, deadTimeMs);
    QFETCH(double, lambda);
    const PlantModel model(gain, tau, 0, deadTimeMs);
    const PiGains gains = GainSuggestion::forLambda(model, lambda);
    morlan::qt::scope::MeasurementNoise noise;
    noise.sigma = 2;
    const LoopRobustness robustness = LoopRobustness::of(model, gains, noise);
    QVERIFY(robustness.stable);

    SpeedController controller(gains.kp, gains.ki, false);
    controller.reset(300, model.holdingControl(300));
    std::deque<double> delayed(size_t(deadTimeMs), model.holdingControl(300));
    QRandomGenerator random(5);
    double speed = 300;
    double sum = 0;
    double squares = 0;
    const int steps = 30000;
    for (int t = 0; t < steps; ++t) {
        const double u = 1 - random.generateDouble();
        const double measured = speed
            + noise.sigma * std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * random.generateDouble());
        const double control = controller.output(300, measured);
        delayed.push_back(control);
        speed = model.step(speed, delayed.front());
        delayed.pop_front();
        sum += control;
        squares += control * control;
    }
    const double deviation = std::sqrt(squares / steps - (sum / steps) * (sum / steps));
    QVERIFY2(std::abs(robustness.controlJitter / deviation - 1) < 0.05,
        qPrintable(QStringLiteral("%1 against %2 run").arg(robustness.controlJitter).arg(deviation)));
}

QTEST_GUILESS_MAIN(TestLoopMargins)
#include "tst_loopmargins.moc"
