// Identification of synthetic motors of known gain, time constant, friction
// and dead time, sampled as message A would carry them, and the refusal of
// samples that cannot determine a motor.
#include "motoridentifier.h"

#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

namespace {

struct Motor
{
    double gain = 6.5; // rpm per unit
    double tauMs = 58;
    double frictionUnits = 11;
    int deadMs = 0;
};

// How a run is driven and sampled.
struct Run
{
    // Closed loop: a PI controller (the board's law, clamped to ±1000) follows
    // set-point steps of `level` rpm times 0, 1/2, 1, 1/4, −1/2, −1, each held
    // `holdMs`, ramped at 2000 rpm/s with the acceleration limit. Open loop:
    // the control value steps through `level` times those levels.
    bool closedLoop = true;
    bool accelLimit = true;
    double level = 600;
    int holdMs = 1000;
    double kp = 0.4;
    double ki = 0.008;
    int durationMs = 8000;
    // Samples per second; a rate that does not divide 1000 spaces the samples
    // 3 and 4 ms apart, as the simulated board does.
    int rateHz = 1000;
    double noiseRpm = 0;
};

constexpr double levels[] = {0.0, 0.5, 1.0, 0.25, -0.5, -1.0};

// The exact solution of τ·dv/dt = K·(u − F·sign v) − v over 1 ms steps, with
// friction holding a standing motor and never reversing a turning one.
double plantStep(const Motor &m, double v, double u)
{
    const double f = m.gain * m.frictionUnits;
    double dir = v > 0 ? 1 : -1;
    if (v == 0) {
        if (std::abs(m.gain * u) <= f)
            return 0;
        dir = u > 0 ? 1 : -1;
    }
    const double target = m.gain * u - dir * f;
    const double next = target + (v - target) * std::exp(-1 / m.tauMs);
    return v != 0 && next * v < 0 ? 0 : next;
}

QList<Board::MotorSample> samples(const Motor &m, const Run &r)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, r.noiseRpm > 0 ? r.noiseRpm : 1);
    std::deque<double> pipe(size_t(m.deadMs), 0.0);
    double v = 0;
    double integral = 0;
    double followed = 0;
    double credit = 0;
    QList<Board::MotorSample> out;
    for (int t = 1; t <= r.durationMs; ++t) {
        const double level = r.level * levels[(t / r.holdMs) % 6];
        double u = level;
        if (r.closedLoop) {
            followed = r.accelLimit ? followed + std::clamp(level - followed, -2.0, 2.0) : level;
            const double e = followed - v;
            const double candidate = integral + r.ki * e;
            if (std::abs(r.kp * e + candidate) <= 1000 || std::abs(candidate) < std::abs(integral))
                integral = std::clamp(candidate, -1000.0, 1000.0);
            u = std::clamp(r.kp * e + integral, -1000.0, 1000.0);
        }
        pipe.push_back(u);
        v = plantStep(m, v, pipe.front());
        pipe.pop_front();
        credit += r.rateHz;
        for (; credit >= 1000; credit -= 1000) {
            const double measured = v + (r.noiseRpm > 0 ? noise(random) : 0);
            out.append({quint32(t), float(level), float(measured), 0.0f, int(std::lround(u)), 0});
        }
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Motor)
Q_DECLARE_METATYPE(Run)

class TestTuningIdentify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identifiesKnownMotor_data();
    void identifiesKnownMotor();
    void reportsWhatTheFitRestsOn();
    void refusesWhatCannotDetermineTheModel_data();
    void refusesWhatCannotDetermineTheModel();
};

void TestTuningIdentify::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestTuningIdentify::identifiesKnownMotor_data()
{
    QTest::addColumn<Motor>("motor");
    QTest::addColumn<Run>("run");
    // Relative tolerance of K and τ, and of the dead time in ms.
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("deadTolerance");

    const Motor motor;
    const Run run;
    QTest::newRow("closed loop, 1 ms") << motor << run << 0.01 << 0;
    Run slow = run;
    slow.rateHz = 100;
    QTest::newRow("closed loop, 10 ms") << motor << slow << 0.01 << 1;
    Run uneven = run;
    uneven.rateHz = 300;
    QTest::newRow("closed loop, 3 and 4 ms") << motor << uneven << 0.01 << 1;
    Run steps = run;
    steps.accelLimit = false;
    QTest::newRow("set-point steps, 1 ms") << motor << steps << 0.01 << 0;
    // Between samples 10 ms apart the control value's jump blurs over the
    // interval: a lag the fit cannot tell from the motor's.
    steps.rateHz = 100;
    QTest::newRow("set-point steps, 10 ms") << motor << steps << 0.15 << 6;
    Run noisy = run;
    noisy.noiseRpm = 15;
    QTest::newRow("noise 15 rpm, 1 ms") << motor << noisy << 0.03 << 1;
    Run noisySlow = slow;
    noisySlow.noiseRpm = 15;
    QTest::newRow("noise 15 rpm, 10 ms") << motor << noisySlow << 0.08 << 2;
    Motor late = motor;
    late.deadMs = 6;
    QTest::newRow("dead time 6 ms, 1 ms") << late << run << 0.01 << 0;
    Run late2 = run;
    late2.rateHz = 500;
    late.deadMs = 9;
    QTest::newRow("dead time 9 ms, 2 ms") << late << late2 << 0.02 << 1;
    Motor frictionless {2.0, 150, 0, 0};
    Run fiveMs = run;
    fiveMs.rateHz = 200;
    fiveMs.holdMs = 2000;
    fiveMs.durationMs = 12000;
    fiveMs.level = 900;
    fiveMs.kp = 0.5;
    fiveMs.ki = 0.004;
    QTest::newRow("slow motor without friction, 5 ms") << frictionless << fiveMs << 0.02 << 1;
    // The control value beats against ±1000 after each step.
    Run hard = run;
    hard.kp = 6;
    hard.accelLimit = false;
    QTest::newRow("briefly saturated") << motor << hard << 0.01 << 0;
    Run open = run;
    open.closedLoop = false;
    open.level = 200;
    QTest::newRow("open-loop control steps, 1 ms") << motor << open << 0.01 << 0;
}

void TestTuningIdentify::identifiesKnownMotor()
{
    QFETCH(Motor, motor);
    QFETCH(Run, run);
    QFETCH(double, tolerance);
    QFETCH(int, deadTolerance);
    QString refusal;
    const std::optional<Identification> fit
        = MotorIdentifier::identify(samples(motor, run), &refusal);
    QVERIFY2(fit, qPrintable(refusal));
    const PlantModel &m = fit->model;
    const QString found = QStringLiteral("K %1, tau %2 ms, F %3, dead time %4 ms, nrmse %5")
                              .arg(m.gainRpmPerUnit())
                              .arg(m.timeConstantMs())
                              .arg(m.frictionUnits())
                              .arg(m.deadTimeMs())
                              .arg(fit->nrmse);
    QVERIFY2(std::abs(m.gainRpmPerUnit() / motor.gain - 1) <= tolerance, qPrintable(found));
    QVERIFY2(std::abs(m.timeConstantMs() / motor.tauMs - 1) <= tolerance, qPrintable(found));
    QVERIFY2(
        std::abs(m.frictionUnits() - motor.frictionUnits) <= 1 + tolerance * motor.frictionUnits,
        qPrintable(found));
    QVERIFY2(std::abs(m.deadTimeMs() - motor.deadMs) <= deadTolerance, qPrintable(found));
    // Noise the model cannot explain sets the floor of the error.
    const double floor = run.noiseRpm / (0.4 * run.level);
    QVERIFY2(fit->nrmse <= floor + 0.02, qPrintable(found));
}

void TestTuningIdentify::reportsWhatTheFitRestsOn()
{
    Run run;
    run.rateHz = 100;
    const QList<Board::MotorSample> in = samples(Motor(), run);
    QString refusal;
    const std::optional<Identification> fit = MotorIdentifier::identify(in, &refusal);
    QVERIFY2(fit, qPrintable(refusal));
    QCOMPARE(fit->samplePeriodMs, 10.0);
    // All but those that feed the longest dead time tried, and the one the
    // simulation starts from.
    QCOMPARE(fit->samplesUsed, in.size() - MotorIdentifier::MaximumDeadTimeMs / 10 - 1);
    int low = 1000;
    int high = -1000;
    float largest = 0;
    for (const Board::MotorSample &s : in) {
        low = std::min(low, s.controlValue);
        high = std::max(high, s.controlValue);
        if (std::abs(s.actualSpeed) > std::abs(largest))
            largest = s.actualSpeed;
    }
    QCOMPARE(fit->controlMin, low);
    QCOMPARE(fit->controlMax, high);
    QCOMPARE(fit->saturatedPercent, 0.0);
    QCOMPARE(fit->largestSpeedRpm, double(largest));
    QVERIFY(std::abs(largest) > 550);
}

void TestTuningIdentify::refusesWhatCannotDetermineTheModel_data()
{
    QTest::addColumn<QList<Board::MotorSample>>("in");
    QTest::addColumn<QString>("reason");

    const Motor motor;
    const Run run;
    const QList<Board::MotorSample> good = samples(motor, run);
    QTest::newRow("too few samples")
        << good.mid(3000, MotorIdentifier::MinimumSamples - 1) << "too few samples: 49";

    Run stuck = run;
    stuck.closedLoop = false;
    stuck.level = 0.9 * motor.frictionUnits;
    QTest::newRow("no motion: below friction") << samples(motor, stuck) << "no motion";

    // At a steady 300 rpm, the controller's output flat.
    QTest::newRow("constant control value") << good.mid(1600, 300) << "hardly changes (";

    Run beyond = run;
    beyond.level = 9000;
    beyond.accelLimit = false;
    QTest::newRow("saturated") << samples(motor, beyond) << "at its limit of ±1000 in";

    QList<Board::MotorSample> gap = good;
    gap.remove(4000, 50);
    QTest::newRow("a gap") << gap << "a gap of 51 ms after the sample at 4000 ms";

    // Evenly spaced far apart: no gap to see, and a span that a model
    // stepped every ms cannot take (2^31 - 1 ms apart took gigabytes).
    for (const qint64 period : {qint64(MotorIdentifier::MaximumSamplePeriodMs + 1),
             qint64(std::numeric_limits<qint32>::max())}) {
        QList<Board::MotorSample> sparse;
        for (qsizetype k = 0; k < 200; ++k) {
            Board::MotorSample s = good[(k * 37) % good.size()];
            s.time = quint32(qint64(k) * period);
            sparse.append(s);
        }
        QTest::addRow("samples %lld ms apart", static_cast<long long>(period))
            << sparse
            << QStringLiteral("samples every %1 ms: the fit takes samples at most 250 ms")
                   .arg(period);
    }

    QList<Board::MotorSample> back = good;
    std::swap(back[2000], back[2001]);
    QTest::newRow("time goes back") << back << "goes back or stands still at 2001 ms";

    QList<Board::MotorSample> repeated = good;
    repeated[2001].time = repeated[2000].time;
    QTest::newRow("time stands still") << repeated << "goes back or stands still";

    QList<Board::MotorSample> nan = good;
    nan[3000].actualSpeed = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("speed not a number") << nan << "not a finite number at 3001 ms";

    // One step from rest, 150 ms of it: two and a half time constants.
    QTest::newRow("too short for the time constant") << good.mid(900, 250) << "record longer";

    // A motor of 3 ms under samples 20 ms apart.
    Motor fast = motor;
    fast.tauMs = 3;
    Run slow = run;
    slow.rateHz = 50;
    slow.durationMs = 20000;
    slow.accelLimit = false;
    QTest::newRow("faster than the samples") << samples(fast, slow) << "record at a higher rate";

    QList<Board::MotorSample> steady = good;
    for (Board::MotorSample &s : steady)
        s.actualSpeed = 300;
    QTest::newRow("speed never changes") << steady << "the actual speed hardly changes";

    // The speed has nothing to do with the control value.
    QList<Board::MotorSample> unrelated = good;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> any(-600, 600);
    for (Board::MotorSample &s : unrelated)
        s.actualSpeed = any(random);
    QTest::newRow("speed unrelated to control") << unrelated << "first-order motor";
}

void TestTuningIdentify::refusesWhatCannotDetermineTheModel()
{
    QFETCH(QList<Board::MotorSample>, in);
    QFETCH(QString, reason);
    QString refusal;
    const std::optional<Identification> fit = MotorIdentifier::identify(in, &refusal);
    QVERIFY(!fit);
    QVERIFY2(refusal.contains(reason), qPrintable(refusal));
}

QTEST_GUILESS_MAIN(TestTuningIdentify)
#include "tst_tuningidentify.moc"
