// The model check on motors inside and outside the first-order model, in
// closed loop under the board's controller as the tool records them: first
// order with friction and dead time fits at 1 kHz and 100 Hz, noise and
// jittering stamps with lost samples included; each motor outside the model
// is refused or flagged doubtful with the reason that fits it, or its
// predicted step settles within 25 % of its true one. The motors outside are
// of two kinds: the simulator's physical motor with its options (quantised,
// a load coupled on, a reverse drive, a winding, a resonant shaft) and a
// synthetic one with a second lag.
#include "gainsuggestion.h"
#include "modelcheck.h"
#include "motoridentifier.h"
#include "motormodel.h"
#include "outputerrorfit.h"
#include "simulatedboard.h"
#include "speedcontroller.h"
#include "steppredictor.h"
#include "stepresponse.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <deque>
#include <functional>

using Reasons = QList<ModelCheck::Reason>;
// The true motor's settling time under gains, for a step from and to.
using TrueSettling = std::function<double(const PiGains &, double, double)>;
Q_DECLARE_METATYPE(ModelCheck::Reason)
Q_DECLARE_METATYPE(TrueSettling)

namespace {

// Set-points through both directions, each held 1.5 s: 13.5 s in all.
const double levels[] = {0, 300, 600, 150, -300, -600, -150, 300, 0};
constexpr int HoldMs = 1500;
constexpr int RunMs = HoldMs * int(sizeof levels / sizeof levels[0]);

double levelAt(int t)
{
    return levels[std::min<size_t>(size_t(t / HoldMs), sizeof levels / sizeof levels[0] - 1)];
}

// How a run is sampled: every `periodMs`, its stamps jittering by up to
// ±jitter ms, a share of the samples lost.
struct Sampling
{
    int periodMs = 1;
    int jitterMs = 0;
    double lostShare = 0;
};

// A motor outside or inside the model, stepped every 1 ms: a first-order lag
// with friction and dead time (PlantModel), optionally a second lag after it,
// measured with Gaussian noise.
struct SyntheticMotor
{
    PlantModel model {6.5, 58, 11, 0};
    double secondLagMs = 0;
    double noiseRpm = 0;
};

Board::MotorSample sampleAt(quint32 t, double setPoint, double speed, double control)
{
    return {t, float(setPoint), float(speed), 0, qint32(std::lround(control)), 0};
}

QList<Board::MotorSample> sampled(const QList<Board::MotorSample> &everyMs, const Sampling &how)
{
    QRandomGenerator random(7);
    QList<Board::MotorSample> out;
    for (qsizetype t = how.periodMs; t < everyMs.size(); t += how.periodMs) {
        const int jitter = how.jitterMs > 0 ? random.bounded(-how.jitterMs, how.jitterMs + 1) : 0;
        const qsizetype at = std::clamp<qsizetype>(t + jitter, 0, everyMs.size() - 1);
        if (random.generateDouble() < how.lostShare)
            continue;
        if (!out.isEmpty() && everyMs[at].time <= out.constLast().time)
            continue;
        out.append(everyMs[at]);
    }
    return out;
}

// Under the board's controller, by default with its built-in gains and the
// limit on through the levels, from rest.
QList<Board::MotorSample> closedLoop(const SyntheticMotor &motor, bool accelLimit = true,
    const PiGains &gains = {0.4, 0.008}, const std::function<double(int)> &setPoint = levelAt,
    int runMs = RunMs)
{
    SpeedController controller(gains.kp, gains.ki, accelLimit);
    LagModel lag {motor.model, std::nullopt, motor.secondLagMs};
    const double keep = motor.secondLagMs > 0 ? std::exp(-1 / motor.secondLagMs) : 0;
    std::deque<double> delayed(size_t(motor.model.deadTimeMs()), 0.0);
    QRandomGenerator random(3);
    double first = 0;
    double speed = 0;
    double measured = 0;
    QList<Board::MotorSample> out;
    for (int t = 1; t <= runMs; ++t) {
        const double control = controller.output(setPoint(t), measured);
        delayed.push_back(control);
        const double before = first;
        first = motor.model.step(first, delayed.front());
        delayed.pop_front();
        speed = lag.secondLagMs > 0 ? (before + first) / 2 + (speed - (before + first) / 2) * keep
                                    : first;
        const double u = 1 - random.generateDouble();
        measured = speed
            + motor.noiseRpm * std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * random.generateDouble());
        out.append(sampleAt(quint32(t), controller.followedSetPoint(), measured, control));
    }
    return out;
}

// The simulator's motor with its plant options, as the board runs it.
QList<Board::MotorSample> simulator(const MotorModel::Plant &plant, bool accelLimit = true,
    const std::optional<PiGains> &gains = {}, const std::function<double(int)> &setPoint = levelAt,
    int runMs = RunMs)
{
    MotorModel motor;
    motor.setPlant(plant, 11);
    motor.setAccelLimitEnabled(accelLimit);
    if (gains)
        motor.setGains(float(gains->kp), float(gains->ki));
    QList<Board::MotorSample> out;
    for (int t = 1; t <= runMs; ++t) {
        motor.setSpeedSetPointInput(setPoint(t));
        motor.step();
        out.append(sampleAt(quint32(t), motor.speedSetPoint(), motor.actualSpeed(),
            motor.controlValue()));
    }
    return out;
}

// The settling time of a step from `from` (held 3 s) to `to` (for 3 s), the
// limit off, in samples every 1 ms.
double settlingOf(const QList<Board::MotorSample> &run, double to)
{
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    for (const Board::MotorSample &s : run) {
        if (s.time < 2500)
            continue;
        setPoint.append(QPointF(s.time, s.time <= 3000 ? run.constFirst().speedSetPoint : to));
        speed.append(QPointF(s.time, s.actualSpeed));
    }
    const auto f = morlan::qt::scope::StepResponse::measure(setPoint, speed);
    return f ? f->settlingTime : std::nan("");
}

TrueSettling syntheticTruth(const SyntheticMotor &motor)
{
    return [motor](const PiGains &gains, double from, double to) {
        SyntheticMotor clean = motor;
        clean.noiseRpm = 0;
        const auto setPoint = [from, to](int t) { return t <= 3000 ? from : to; };
        return settlingOf(closedLoop(clean, false, gains, setPoint, 6000), to);
    };
}

TrueSettling simulatorTruth(const MotorModel::Plant &plant)
{
    return [plant](const PiGains &gains, double from, double to) {
        MotorModel::Plant clean = plant;
        clean.noiseRpm = 0;
        clean.quantumRpm = 0;
        const auto setPoint = [from, to](int t) { return t <= 3000 ? from : to; };
        return settlingOf(simulator(clean, false, gains, setPoint, 6000), to);
    };
}

QString describe(const std::optional<Identification> &id, const QString &refusal)
{
    if (!id)
        return QStringLiteral("refused: ") + refusal;
    QStringList lines {QStringLiteral("K %1 ± %2, τ %3 ± %4, θ %5 (%6 to %7), F %8, nrmse %9, "
                                      "residual %10, σ %11, %12")
                           .arg(id->model.gainRpmPerUnit())
                           .arg(id->check.gainUncertainty)
                           .arg(id->model.timeConstantMs())
                           .arg(id->check.timeConstantUncertaintyMs)
                           .arg(id->model.deadTimeMs())
                           .arg(id->check.deadTimeLowMs)
                           .arg(id->check.deadTimeHighMs)
                           .arg(id->model.frictionUnits())
                           .arg(id->nrmse)
                           .arg(id->check.residualRmsRpm)
                           .arg(id->speedNoise.sigma)
                           .arg(id->check.verdictText())};
    for (const ModelCheck::Warning &w : id->check.warnings)
        lines << QStringLiteral("warning: ") + w.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestModelCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void firstOrderFits_data();
    void firstOrderFits();
    void outsideTheModel_data();
    void outsideTheModel();
    void longestStretch();
};

void TestModelCheck::firstOrderFits_data()
{
    QTest::addColumn<QList<Board::MotorSample>>("samples");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("tau");
    QTest::addColumn<int>("deadTime");

    SyntheticMotor plain;
    SyntheticMotor delayed;
    delayed.model = PlantModel(3.2, 120, 25, 8);
    SyntheticMotor noisy = delayed;
    noisy.noiseRpm = 3;
    for (const int period : {1, 10}) {
        const Sampling every {period, 0, 0};
        const QByteArray rate = period == 1 ? "1 kHz" : "100 Hz";
        QTest::newRow("friction 11, " + rate) << sampled(closedLoop(plain), every) << 6.5 << 58.0 << 0;
        QTest::newRow("friction 25, dead time 8 ms, " + rate)
            << sampled(closedLoop(delayed), every) << 3.2 << 120.0 << 8;
        QTest::newRow("noise 3 rpm, " + rate) << sampled(closedLoop(noisy), every) << 3.2 << 120.0 << 8;
    }
    // 100 Hz whose stamps jitter by 3 ms and lose one sample in a hundred.
    QTest::newRow("jittering, 1 % lost, 100 Hz")
        << sampled(closedLoop(delayed), {10, 3, 0.01}) << 3.2 << 120.0 << 8;
}

// Fits without a warning, the truth within the figures' uncertainty (and a
// few per cent: the discrete model and interpolated control values).
void TestModelCheck::firstOrderFits()
{
    QFETCH(QList<Board::MotorSample>, samples);
    QFETCH(double, gain);
    QFETCH(double, tau);
    QFETCH(int, deadTime);
    QString refusal;
    const std::optional<Identification> id = MotorIdentifier::identify(samples, &refusal);
    const QByteArray seen = describe(id, refusal).toUtf8();
    QVERIFY2(id, seen);
    QVERIFY2(id->check.fits(), seen);
    const ModelCheck &c = id->check;
    QVERIFY2(std::abs(id->model.gainRpmPerUnit() - gain) <= c.gainUncertainty + 0.02 * gain, seen);
    QVERIFY2(std::abs(id->model.timeConstantMs() - tau) <= c.timeConstantUncertaintyMs + 0.03 * tau,
        seen);
    QVERIFY2(deadTime >= c.deadTimeLowMs - 2 && deadTime <= c.deadTimeHighMs + 2, seen);
}

void TestModelCheck::outsideTheModel_data()
{
    QTest::addColumn<QList<Board::MotorSample>>("samples");
    QTest::addColumn<Reasons>("reasons");
    QTest::addColumn<TrueSettling>("truth");
    using R = ModelCheck::Reason;

    for (const double lag : {5.0, 25.0}) {
        SyntheticMotor motor;
        motor.secondLagMs = lag;
        QTest::addRow("a second lag of %g ms", lag)
            << closedLoop(motor) << Reasons {R::SecondLag, R::Residual} << syntheticTruth(motor);
    }
    SyntheticMotor noisyLag;
    noisyLag.secondLagMs = 25;
    noisyLag.noiseRpm = 5;
    QTest::newRow("a second lag of 25 ms, noise 5 rpm")
        << closedLoop(noisyLag) << Reasons {R::SecondLag, R::Residual} << syntheticTruth(noisyLag);

    MotorModel::Plant load;
    load.loadAtMs = RunMs / 2;
    QTest::newRow("a load coupled on half-way")
        << simulator(load) << Reasons {R::Halves, R::Residual} << TrueSettling();

    for (const double factor : {0.6, 1.5}) {
        MotorModel::Plant reverse;
        reverse.reverseGainFactor = factor;
        reverse.reverseFrictionFactor = 2;
        QTest::addRow("drive %g in reverse, twice the friction", factor)
            << simulator(reverse) << Reasons {R::Direction} << TrueSettling();
    }

    for (const double quantum : {2.5, 12.5}) {
        MotorModel::Plant quantised;
        quantised.quantumRpm = quantum;
        QTest::addRow("quantised to %g rpm", quantum)
            << simulator(quantised) << Reasons {R::Quantised} << simulatorTruth(quantised);
    }

    for (const double noise : {10.0, 40.0}) {
        MotorModel::Plant noisy;
        noisy.noiseRpm = noise;
        QTest::addRow("noise %g rpm", noise) << simulator(noisy)
                                             << Reasons {R::DeadTime, R::Uncertain, R::Residual}
                                             << simulatorTruth(noisy);
    }

    for (const bool onLoad : {false, true}) {
        MotorModel::Plant resonant;
        resonant.resonanceHz = 60;
        resonant.resonanceDamping = 0.05;
        resonant.resonanceOnLoad = onLoad;
        QTest::addRow("a 60 Hz resonance measured on the %s", onLoad ? "load" : "motor")
            << simulator(resonant) << Reasons {R::Ringing, R::Residual, R::SecondLag} << simulatorTruth(resonant);
    }
    MotorModel::Plant winding;
    winding.secondPoleMs = 10;
    QTest::newRow("a winding of 10 ms") << simulator(winding) << Reasons {R::SecondLag, R::Residual}
                                        << simulatorTruth(winding);

    // The limit off at 100 Hz: the control value jumps at each step.
    QTest::newRow("steps without the limit, 100 Hz")
        << sampled(simulator({}, false), {10, 0, 0}) << Reasons {R::ControlJumps}
        << simulatorTruth({});
}

// Refused; or doubtful for one of the reasons that fit the motor; or it fits
// and the balanced suggestion's predicted step (the limit off) settles within
// 25 % of the true motor's under those gains.
void TestModelCheck::outsideTheModel()
{
    QFETCH(QList<Board::MotorSample>, samples);
    QFETCH(Reasons, reasons);
    QFETCH(TrueSettling, truth);
    QString refusal;
    const std::optional<Identification> id = MotorIdentifier::identify(samples, &refusal);
    QByteArray seen = describe(id, refusal).toUtf8();
    if (!id)
        return;
    if (id->check.fits()) {
        QVERIFY2(truth, seen);
        const PiGains gains = GainSuggestion::forLambda(
            id->model, GainSuggestion::lambdaMs(GainSuggestion::Preset::Balanced, id->model));
        const auto [from, to] = StepPredictor::defaultStep(id->largestSpeedRpm);
        const PredictedStep predicted = StepPredictor::predict(id->model, gains, from, to, false);
        QVERIFY2(predicted.figures, seen);
        const double predictedMs = predicted.figures->settlingTime;
        const double trueMs = truth(gains, from, to);
        seen += QStringLiteral("\nsettling predicted %1 ms, true %2 ms").arg(predictedMs).arg(trueMs).toUtf8();
        QVERIFY2(std::abs(predictedMs / trueMs - 1) <= 0.25, seen);
        return;
    }
    bool named = false;
    for (const ModelCheck::Warning &w : id->check.warnings)
        named = named || reasons.contains(w.reason);
    QVERIFY2(named, seen);
    QVERIFY(!id->check.suggestionCaveat().isEmpty());
}

// A history with a long gap: the longer side of it, whole.
void TestModelCheck::longestStretch()
{
    QList<Board::MotorSample> samples;
    for (quint32 t = 10; t <= 3000; t += 10)
        samples.append(sampleAt(t, 0, 0, 0));
    for (quint32 t = 5000; t <= 6000; t += 10)
        samples.append(sampleAt(t, 0, 0, 0));
    const QList<Board::MotorSample> stretch = MotorIdentifier::longestStretch(samples);
    QCOMPARE(stretch.size(), 300);
    QCOMPARE(stretch.constFirst().time, 10u);
    QCOMPARE(stretch.constLast().time, 3000u);
    // A few lost samples are no gap.
    samples.removeAt(100);
    samples.removeAt(100);
    QCOMPARE(MotorIdentifier::longestStretch(samples.mid(0, 298)).size(), 298);
}

QTEST_GUILESS_MAIN(TestModelCheck)
#include "tst_modelcheck.moc"
