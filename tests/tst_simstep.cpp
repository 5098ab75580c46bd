// The step figures of the simulated board's own set-point steps, measured from
// its message A as the motor window measures them. A motor without friction is
// a first-order plant (gain K, time constant T); under the PI gains of the
// lambda rule (kp = T / (K lambda), ki = kp / T per ms) the loop is first order
// with time constant lambda, so the figures have closed forms: rise lambda ln 9,
// settling lambda ln 50, no overshoot, no steady-state error.
#include "boardvalues.h"
#include "motormodel.h"
#include "openloopstep.h"
#include "protocol.h"
#include "setpointprofile.h"
#include "simulatedboard.h"
#include "stepfiguretext.h"
#include "stepresponse.h"

#include <QStandardPaths>
#include <QTest>

#include <cmath>

using morlan::qt::scope::StepFigureText;
using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepResponse;

namespace {

constexpr int HoldMs = 2000;

MotorModel::Plant frictionless(double inertiaFactor)
{
    MotorModel::Plant plant;
    plant.inertiaFactor = inertiaFactor;
    plant.frictionFactor = 0;
    return plant;
}

void send(SimulatedBoard &board, const qx31proto::Command &command)
{
    std::uint8_t buffer[qx31proto::MaxDatagramSize];
    const std::size_t size = qx31proto::encode(command, 0, buffer, sizeof buffer);
    board.handleDatagram(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

} // namespace

class TestSimStep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void lambdaTunedStepHasFirstOrderFigures_data();
    void lambdaTunedStepHasFirstOrderFigures();
    void noisyStepsReadAlike_data();
    void noisyStepsReadAlike();
};

void TestSimStep::lambdaTunedStepHasFirstOrderFigures_data()
{
    QTest::addColumn<double>("inertiaFactor");
    QTest::addColumn<double>("lambdaShare");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("rateHz");
    QTest::newRow("nominal motor, lambda T/2, rising") << 1.0 << 0.5 << 0.0 << 400.0 << 1000.0;
    QTest::newRow("twice the inertia, lambda T, rising") << 2.0 << 1.0 << 100.0 << 500.0 << 1000.0;
    QTest::newRow("nominal motor, lambda T, falling through 0")
        << 1.0 << 1.0 << 300.0 << -300.0 << 1000.0;
    QTest::newRow("half the inertia, lambda T, the default 100 Hz")
        << 0.5 << 1.0 << 0.0 << 300.0 << 100.0;
}

void TestSimStep::lambdaTunedStepHasFirstOrderFigures()
{
    QFETCH(double, inertiaFactor);
    QFETCH(double, lambdaShare);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, rateHz);

    const MotorModel::Plant plant = frictionless(inertiaFactor);
    const OpenLoopStep model = OpenLoopStep::of(plant, 0, 200);
    const double lambdaMs = lambdaShare * model.timeConstantMs;
    const double kp = model.timeConstantMs / (model.gain * lambdaMs);
    const double ki = kp / model.timeConstantMs;

    // As the simulator runs with --steps FROM,TO --step-ms 2000 and the gains
    // and the acceleration limit sent by the tool.
    SimulatedBoard board("QX31 3.2.1 (simulated)");
    board.setProfile(SetPointProfile::steps({from, to}, HoldMs));
    board.setPlant(0, plant);
    send(board, qx31proto::SetAccelLimits {false});
    send(board, qx31proto::SetPid {0, float(kp), float(ki), 0});
    send(board, qx31proto::SetMotorMonitor {0, Board::MonitorOn});

    // One sweep from half-way through the first level to the end of the second.
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    for (const QByteArray &d : board.advanceTo(2 * HoldMs, rateHz)) {
        const auto decoded = qx31proto::decodeBoardMessage(d.constData(), std::size_t(d.size()));
        if (!decoded || !std::holds_alternative<qx31proto::MessageA>(decoded->message))
            continue;
        const Board::MotorSample &s = std::get<qx31proto::MessageA>(decoded->message).sample;
        if (s.time < HoldMs / 2)
            continue;
        setPoint.append(QPointF(s.time, s.speedSetPoint));
        speed.append(QPointF(s.time, s.actualSpeed));
    }
    StepResponse::Failure failure {};
    const std::optional<StepFigures> figures = StepResponse::measure(setPoint, speed, &failure);
    QVERIFY2(figures, qPrintable(QString::number(int(failure))));

    QCOMPARE(figures->initialValue, from);
    QCOMPARE(figures->finalValue, to);
    const double step = std::abs(to - from);
    const QString seen = QStringLiteral("lambda %1 ms: rise %2, settling %3, overshoot %4 %")
                             .arg(lambdaMs)
                             .arg(figures->riseTime)
                             .arg(figures->settlingTime)
                             .arg(figures->overshootPercent);
    // A few % for the motor's electrical lag and the controller's 1 ms steps;
    // at 100 Hz the samples are 10 ms apart, and the step is seen up to a
    // sample late.
    const double slackMs = 1000 / rateHz;
    const double rise = lambdaMs * std::log(9.0);
    const double settling = lambdaMs * std::log(50.0);
    QVERIFY2(std::abs(figures->riseTime - rise) <= 0.05 * rise + slackMs, qPrintable(seen));
    QVERIFY2(
        std::abs(figures->settlingTime - settling) <= 0.05 * settling + slackMs, qPrintable(seen));
    QVERIFY2(figures->overshootPercent < 1, qPrintable(seen));
    QVERIFY2(std::abs(figures->steadyStateError) < 0.005 * step, qPrintable(seen));
}

// Each rising step of the board's own profile, as the tuning panel catches it:
// from ten samples before the step until the set-point leaves its new value.
QList<StepFigures> risingSteps(const MotorModel::Plant &plant, int steps, double rateHz)
{
    SimulatedBoard board("QX31 3.2.1 (simulated)");
    board.setProfile(SetPointProfile::steps({0, 300}, HoldMs));
    board.setPlant(0, plant);
    send(board, qx31proto::SetMotorMonitor {0, Board::MonitorOn});
    QList<QPointF> setPoint;
    QList<QPointF> speed;
    QList<StepFigures> out;
    const auto measure = [&] {
        const std::optional<StepFigures> f = StepResponse::measure(setPoint, speed);
        if (f && f->finalValue > f->initialValue)
            out.append(*f);
    };
    for (const QByteArray &d : board.advanceTo(quint32(2 * HoldMs * (steps + 1)), rateHz)) {
        const auto decoded = qx31proto::decodeBoardMessage(d.constData(), std::size_t(d.size()));
        if (!decoded || !std::holds_alternative<qx31proto::MessageA>(decoded->message))
            continue;
        const Board::MotorSample &s = std::get<qx31proto::MessageA>(decoded->message).sample;
        if (!setPoint.isEmpty() && s.speedSetPoint != setPoint.constLast().y()) {
            measure();
            // The last ten of the old level lead the next step.
            setPoint = setPoint.mid(std::max<qsizetype>(0, setPoint.size() - 10));
            speed = speed.mid(std::max<qsizetype>(0, speed.size() - 10));
        }
        setPoint.append(QPointF(s.time, s.speedSetPoint));
        speed.append(QPointF(s.time, s.actualSpeed));
    }
    return out;
}

void TestSimStep::noisyStepsReadAlike_data()
{
    QTest::addColumn<double>("noiseRpm");
    QTest::addColumn<double>("rateHz");
    QTest::newRow("noise 2 rpm, 1 kHz") << 2.0 << 1000.0;
    QTest::newRow("noise 5 rpm, 1 kHz") << 5.0 << 1000.0;
    QTest::newRow("noise 2 rpm, 100 Hz") << 2.0 << 100.0;
    QTest::newRow("noise 5 rpm, 100 Hz") << 5.0 << 100.0;
}

// Identical steps with noise read the settling time of the step without it,
// within 10 %, where the band is the same 2 %; where the noise widened the band
// each says so, and they agree among themselves within 10 %. An overshoot
// within the noise reads as none.
void TestSimStep::noisyStepsReadAlike()
{
    QFETCH(double, noiseRpm);
    QFETCH(double, rateHz);
    MotorModel::Plant clean;
    const QList<StepFigures> reference = risingSteps(clean, 1, rateHz);
    QVERIFY(!reference.isEmpty());
    const double settling = reference.first().settlingTime;
    QVERIFY(!std::isnan(settling));

    MotorModel::Plant noisy;
    noisy.noiseRpm = noiseRpm;
    const QList<StepFigures> steps = risingSteps(noisy, 14, rateHz).mid(0, 14);
    QCOMPARE(steps.size(), 14);
    QStringList seen;
    double low = qInf();
    double high = -qInf();
    for (const StepFigures &f : steps) {
        seen << QStringLiteral("%1 ms (band %2, σ %3, %4 averaged, overshoot %5)")
                    .arg(f.settlingTime)
                    .arg(f.bandHalfWidth)
                    .arg(f.noise.sigma)
                    .arg(f.averagedSamples)
                    .arg(f.overshootPercent);
        if (!f.noiseTooLarge) {
            low = std::min(low, f.settlingTime);
            high = std::max(high, f.settlingTime);
        }
    }
    const QByteArray all = (QStringLiteral("without noise %1 ms (overshoot %2); ")
                                   .arg(settling)
                                   .arg(reference.first().overshootPercent)
        + seen.join(QStringLiteral("; "))).toUtf8();
    for (const StepFigures &f : steps) {
        // At 100 Hz a fast transient's own bend adds to the noise a little.
        QVERIFY2(std::abs(f.noise.sigma / noiseRpm - 1) < 0.3, all);
        if (f.noiseTooLarge) {
            QVERIFY2(std::isnan(f.settlingTime) && std::isnan(f.overshootPercent), all);
            QVERIFY2(StepFigureText::notMeasurableReason(f, QStringLiteral("rpm"))
                         .startsWith(QStringLiteral("not measurable: noise \u00b1")),
                all);
            continue;
        }
        QVERIFY2(!std::isnan(f.settlingTime), all);
        QVERIFY2(f.overshootPercent <= reference.first().overshootPercent + 0.5, all);
        if (f.bandHalfWidth <= StepResponse::settlingBand * 300 * (1 + 1e-9))
            QVERIFY2(std::abs(f.settlingTime / settling - 1) <= 0.1, all);
        else
            QVERIFY2(StepFigureText::band(f, QStringLiteral("rpm")).endsWith(QStringLiteral(", noise")), all);
    }
    if (low <= high)
        QVERIFY2(high <= 1.1 * low + 1000 / rateHz, all);
}

QTEST_GUILESS_MAIN(TestSimStep)
#include "tst_simstep.moc"
