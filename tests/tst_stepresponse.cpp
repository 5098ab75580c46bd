#include "stepresponse.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace morlan::qt::scope;

namespace {

using Response = std::function<double(double)>; // time since the step -> share of the step

constexpr double dt = 1.0; // ms between samples
constexpr double step = 300.0;
constexpr double tau = 50.0;
// No figure: a level never reached, a response never settled.
constexpr double notSettled = std::numeric_limits<double>::quiet_NaN();

// The unit step response of a second-order loop with damping zeta < 1.
Response secondOrder(double zeta, double omega)
{
    return [zeta, omega](double t) {
        const double root = std::sqrt(1 - zeta * zeta);
        return 1
            - std::exp(-zeta * omega * t) / root * std::sin(omega * root * t + std::acos(zeta));
    };
}

// Where a response first reaches `level` and where it last leaves the 2 %
// band, found on a grid a thousand times finer than the samples.
double firstReach(const Response &r, double level, double until)
{
    for (double t = 0; t < until; t += dt / 1000) {
        if (r(t) >= level)
            return t;
    }
    return notSettled;
}

double lastOutsideBand(const Response &r, double until)
{
    for (double t = until; t > 0; t -= dt / 1000) {
        if (std::abs(r(t) - 1) > 0.02)
            return t;
    }
    return 0;
}

struct Capture
{
    QList<QPointF> setPoint;
    QList<QPointF> actual;
};

// `before` samples at rest at `from`, then the step to `to` at time 100 and
// the response for `length` ms, with Gaussian noise of `noise` times the step.
Capture capture(
    const Response &r, double from, double to, int before, double length, double noise = 0)
{
    Capture c;
    QRandomGenerator random(42);
    auto noisy = [&] {
        // Box-Muller: the noise is the same at every run.
        const double u = 1 - random.generateDouble(), v = random.generateDouble();
        return noise * (to - from) * std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    };
    const double stepTime = 100;
    for (int i = before; i > 0; --i) {
        c.setPoint.append({stepTime - i * dt, from});
        c.actual.append({stepTime - i * dt, from + noisy()});
    }
    for (double t = 0; t <= length; t += dt) {
        c.setPoint.append({stepTime + t, to});
        c.actual.append({stepTime + t, from + (to - from) * r(t) + noisy()});
    }
    return c;
}

} // namespace

class TestStepResponse : public QObject
{
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
    void noStepOrTooFewSamples();
    void responseEndsWhereTheSetPointMovesAgain();
    void text();
};

Q_DECLARE_METATYPE(Capture)

void TestStepResponse::figures_data()
{
    QTest::addColumn<Capture>("capture");
    QTest::addColumn<double>("riseTime");
    QTest::addColumn<double>("overshootPercent");
    QTest::addColumn<double>("settlingTime");
    QTest::addColumn<double>("steadyStateError");
    QTest::addColumn<double>("timeTolerance");
    QTest::addColumn<double>("overshootTolerance");

    const Response firstOrder = [](double t) { return 1 - std::exp(-t / tau); };
    // First order: 10-90 % in tau ln 9, into 2 % in tau ln 50, no overshoot.
    QTest::newRow("first order") << capture(firstOrder, 0, step, 20, 10 * tau)
                                 << tau * std::log(9.0) << 0.0 << tau * std::log(50.0) << 0.0 << dt
                                 << 0.1;
    QTest::newRow("first order, stopping 10 % short")
        << capture([&](double t) { return 0.9 * firstOrder(t); }, 0, step, 20, 10 * tau)
        << tau * std::log(9.0) << 0.0 << tau * std::log(50.0) << 0.1 * step << dt << 0.1;
    QTest::newRow("first order, one sample before the step")
        << capture(firstOrder, 0, step, 1, 10 * tau) << tau * std::log(9.0) << 0.0
        << tau * std::log(50.0) << 0.0 << dt << 0.1;
    QTest::newRow("first order, 0.2 % noise")
        << capture(firstOrder, 0, step, 20, 10 * tau, 0.002) << tau * std::log(9.0) << 1.0
        << tau * std::log(50.0) << 0.0 << 4 * dt << 1.0;

    // Second order: the overshoot is exp(-pi zeta / sqrt(1 - zeta^2)).
    for (const double zeta : {0.3, 0.5, 0.7}) {
        const double omega = 2 * M_PI / 100;
        const Response r = secondOrder(zeta, omega);
        const double length = 12 / (zeta * omega);
        QTest::addRow("second order, damping %.1f", zeta)
            << capture(r, 0, step, 20, length)
            << firstReach(r, 0.9, length) - firstReach(r, 0.1, length)
            << 100 * std::exp(-M_PI * zeta / std::sqrt(1 - zeta * zeta))
            << lastOutsideBand(r, length) << 0.0 << dt << 0.1;
        QTest::addRow("second order, damping %.1f, falling", zeta)
            << capture(r, step, -step, 20, length)
            << firstReach(r, 0.9, length) - firstReach(r, 0.1, length)
            << 100 * std::exp(-M_PI * zeta / std::sqrt(1 - zeta * zeta))
            << lastOutsideBand(r, length) << 0.0 << dt << 0.1;
    }

    // Undamped, it swings for ever: settled it never is. Its final value, the
    // mean of the last period's samples, is 1 % short (101 samples, both ends
    // at the bottom), and so the overshoot 2 % more.
    const Response undamped = [](double t) { return 1 - std::cos(2 * M_PI * t / 100); };
    QTest::newRow("never settles")
        << capture(undamped, 0, step, 20, 1000)
        << firstReach(undamped, 0.9, 1000) - firstReach(undamped, 0.1, 1000) << 100.0 << notSettled
        << 0.0 << dt << 3.0;
}

// Each figure within a sample interval (with noise, a few) of the closed form,
// the steady-state error within 0.2 % of the step.
void TestStepResponse::figures()
{
    QFETCH(Capture, capture);
    QFETCH(double, riseTime);
    QFETCH(double, overshootPercent);
    QFETCH(double, settlingTime);
    QFETCH(double, steadyStateError);
    QFETCH(double, timeTolerance);
    QFETCH(double, overshootTolerance);

    const std::optional<StepFigures> f = StepResponse::measure(capture.setPoint, capture.actual);
    QVERIFY(f);
    QCOMPARE(f->stepTime, 100.0);
    QVERIFY2(std::abs(f->riseTime - riseTime) <= timeTolerance,
        qPrintable(QString::number(f->riseTime)));
    QVERIFY2(std::abs(f->overshootPercent - overshootPercent) <= overshootTolerance,
        qPrintable(QString::number(f->overshootPercent)));
    if (std::isnan(settlingTime)) {
        QVERIFY2(std::isnan(f->settlingTime), qPrintable(QString::number(f->settlingTime)));
    } else {
        QVERIFY2(
            std::abs(f->settlingTime - settlingTime) <= timeTolerance * (1 + settlingTime / 50),
            qPrintable(QString::number(f->settlingTime)));
    }
    if (!std::isnan(settlingTime)) {
        QVERIFY2(std::abs(f->steadyStateError - steadyStateError) <= 0.002 * step,
            qPrintable(QString::number(f->steadyStateError)));
    }
}

void TestStepResponse::noStepOrTooFewSamples()
{
    const QList<QPointF> flat {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
    QVERIFY(!StepResponse::measure(flat, flat));
    QVERIFY(!StepResponse::measure({}, {}));
    const QList<QPointF> steps {{0, 0}, {1, 0}, {2, 300}, {3, 300}, {4, 300}};
    QVERIFY(!StepResponse::measure(steps, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    // A sweep that starts at the step has no step in it.
    QVERIFY(!StepResponse::measure(steps.mid(2), flat));

    // A motor that does not move: only the error can be had.
    const std::optional<StepFigures> still = StepResponse::measure(steps, flat);
    QVERIFY(still);
    QVERIFY(std::isnan(still->riseTime));
    QVERIFY(std::isnan(still->overshootPercent));
    QVERIFY(std::isnan(still->settlingTime));
    QCOMPARE(still->steadyStateError, 295.0);
}

// The set-point goes back 10 time constants after the step: the response
// after that is another step's and counts for nothing.
void TestStepResponse::responseEndsWhereTheSetPointMovesAgain()
{
    const Response firstOrder = [](double t) { return 1 - std::exp(-t / tau); };
    Capture c = capture(firstOrder, 0, step, 20, 20 * tau);
    for (QList<QPointF> *curve : {&c.setPoint, &c.actual}) {
        for (QPointF &p : *curve) {
            if (p.x() >= 100 + 10 * tau)
                p.setY(0);
        }
    }
    const std::optional<StepFigures> f = StepResponse::measure(c.setPoint, c.actual);
    QVERIFY(f);
    QCOMPARE(f->finalValue, step);
    QVERIFY(std::abs(f->settlingTime - tau * std::log(50.0)) <= dt);
    QVERIFY(std::abs(f->steadyStateError) < 0.01 * step);
}

void TestStepResponse::text()
{
    const StepFigures f {100, 0, 300, 109.86, 0, notSettled, 1.5};
    QCOMPARE(StepResponse::toText(f, QStringLiteral("ms"), QStringLiteral("rpm")),
        QStringLiteral("Step: 0 to 300 rpm at 100 ms\n"
                       "Rise time 10-90 %: 109.9 ms\n"
                       "Overshoot: 0.0 %\n"
                       "Settling time 2 %: not settled\n"
                       "Steady-state error: 1.5 rpm"));
}

QTEST_MAIN(TestStepResponse)
#include "tst_stepresponse.moc"
