#include "stepfiguretext.h"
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
    void noFigures_data();
    void noFigures();
    void motorThatDoesNotMove();
    void responseEndsWhereTheSetPointMovesAgain();
    void text();
    void errorText_data();
    void errorText();
    void noiseEstimate_data();
    void noiseEstimate();
    void noisyFigures_data();
    void noisyFigures();
    void timeToTheSamplePeriod_data();
    void timeToTheSamplePeriod();
};

Q_DECLARE_METATYPE(Capture)
Q_DECLARE_METATYPE(StepResponse::Failure)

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
    const auto scaled
        = [](const Response &r, double end) { return [r, end](double t) { return end * r(t); }; };
    // First order: 10-90 % in tau ln 9, into 2 % in tau ln 50, no overshoot.
    QTest::newRow("first order") << capture(firstOrder, 0, step, 20, 10 * tau)
                                 << tau * std::log(9.0) << 0.0 << tau * std::log(50.0) << 0.0 << dt
                                 << 0.1;
    QTest::newRow("first order, one sample before the step")
        << capture(firstOrder, 0, step, 1, 10 * tau) << tau * std::log(9.0) << 0.0
        << tau * std::log(50.0) << 0.0 << dt << 0.1;
    QTest::newRow("first order, falling")
        << capture(firstOrder, 300, -150, 20, 10 * tau) << tau * std::log(9.0) << 0.0
        << tau * std::log(50.0) << 0.0 << dt << 0.1;
    QTest::newRow("first order, 0.2 % noise")
        << capture(firstOrder, 0, step, 20, 10 * tau, 0.002) << tau * std::log(9.0) << 1.0
        << tau * std::log(50.0) << 0.0 << 4 * dt << 1.0;
    // It enters the band at tau ln 50 = 195.6 ms, within the last tenth of a
    // 210 ms sweep: that it stays cannot be seen.
    QTest::newRow("first order, entering the band in the last tenth")
        << capture(firstOrder, 0, step, 20, 210) << tau * std::log(9.0) << 0.0 << notSettled
        << step * std::exp(-200 / tau) << dt << 0.1;

    // Stopping 1 % short, inside the band: 10 % of the step at
    // tau ln(0.99 / 0.89), 90 % at tau ln(0.99 / 0.09), 98 % at tau ln 99.
    QTest::newRow("first order, 1 % short")
        << capture(scaled(firstOrder, 0.99), 0, step, 20, 10 * tau) << tau * std::log(0.89 / 0.09)
        << 0.0 << tau * std::log(99.0) << 0.01 * step << dt << 0.1;
    // Stopping 10 % short, as a loop with too little integral gain: 90 % is
    // never reached and the 2 % band never entered; the error is the 10 %.
    QTest::newRow("first order, 10 % short")
        << capture(scaled(firstOrder, 0.9), 0, step, 20, 10 * tau) << notSettled << 0.0
        << notSettled << 0.1 * step << dt << 0.1;
    QTest::newRow("first order, 10 % short, falling")
        << capture(scaled(firstOrder, 0.9), 0, -step, 20, 10 * tau) << notSettled << 0.0
        << notSettled << -0.1 * step << dt << 0.1;
    // Creeping: a time constant of 1 s in a sweep of half that reaches 39 %.
    // The error is the step less the mean of the last tenth, 450 to 500 ms.
    const Response creeping = [](double t) { return 1 - std::exp(-t / 1000); };
    QTest::newRow("creeping, never reaching 90 %")
        << capture(creeping, 0, step, 20, 500) << notSettled << 0.0 << notSettled
        << step * 1000 / 50 * (std::exp(-0.45) - std::exp(-0.5)) << dt << 0.1;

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

    // Undershooting, (1 - tau s / 2) / (1 + tau s)^2: first away from the new
    // set-point, down to 1 - 1.5 e^(-1/3) = -7.5 % of the step at tau / 3,
    // then towards it without overshoot.
    const Response undershooting
        = [](double t) { return 1 - std::exp(-t / tau) * (1 + 1.5 * t / tau); };
    QTest::newRow("undershooting")
        << capture(undershooting, 0, step, 20, 20 * tau)
        << firstReach(undershooting, 0.9, 20 * tau) - firstReach(undershooting, 0.1, 20 * tau)
        << 0.0 << lastOutsideBand(undershooting, 20 * tau) << 0.0 << dt << 0.1;

    // Undamped, it swings for ever between 0 and twice the step: 100 %
    // overshoot, and settled it never is.
    const Response undamped = [](double t) { return 1 - std::cos(2 * M_PI * t / 100); };
    QTest::newRow("never settles")
        << capture(undamped, 0, step, 20, 1000)
        << firstReach(undamped, 0.9, 1000) - firstReach(undamped, 0.1, 1000) << 100.0 << notSettled
        << 0.01 * step << dt << 0.1;
}

// Each figure within a sample interval (with noise, a few) of the closed form,
// the steady-state error within 0.2 % of the step; NaN where the closed form
// has no figure.
void TestStepResponse::figures()
{
    QFETCH(Capture, capture);
    QFETCH(double, riseTime);
    QFETCH(double, overshootPercent);
    QFETCH(double, settlingTime);
    QFETCH(double, steadyStateError);
    QFETCH(double, timeTolerance);
    QFETCH(double, overshootTolerance);

    StepResponse::Failure failure = StepResponse::Failure::NoStep;
    const std::optional<StepFigures> f
        = StepResponse::measure(capture.setPoint, capture.actual, &failure);
    QVERIFY(f);
    QCOMPARE(failure, StepResponse::Failure::None);
    QCOMPARE(f->stepTime, 100.0);
    QCOMPARE(f->initialValue, capture.setPoint.first().y());
    QCOMPARE(f->finalValue, capture.setPoint.last().y());
    const QString all = QStringLiteral("rise %1, overshoot %2, settling %3, error %4")
                            .arg(f->riseTime)
                            .arg(f->overshootPercent)
                            .arg(f->settlingTime)
                            .arg(f->steadyStateError);
    const auto matches = [](double measured, double expected, double tolerance) {
        return std::isnan(expected) ? std::isnan(measured)
                                    : std::abs(measured - expected) <= tolerance;
    };
    QVERIFY2(matches(f->riseTime, riseTime, timeTolerance), qPrintable(all));
    QVERIFY2(matches(f->overshootPercent, overshootPercent, overshootTolerance), qPrintable(all));
    QVERIFY2(matches(f->settlingTime, settlingTime, timeTolerance * (1 + settlingTime / 50)),
        qPrintable(all));
    QVERIFY2(matches(f->steadyStateError, steadyStateError, 0.002 * step), qPrintable(all));
}

void TestStepResponse::noFigures_data()
{
    QTest::addColumn<QList<QPointF>>("setPoint");
    QTest::addColumn<QList<QPointF>>("actual");
    QTest::addColumn<StepResponse::Failure>("failure");

    const QList<QPointF> flat {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
    const QList<QPointF> steps {{0, 0}, {1, 0}, {2, 300}, {3, 300}, {4, 300}};
    QTest::newRow("constant set-point") << flat << flat << StepResponse::Failure::NoStep;
    QTest::newRow("no samples") << QList<QPointF>() << QList<QPointF>()
                                << StepResponse::Failure::NoStep;
    // As a sweep without a pre-trigger: it starts at the step.
    QTest::newRow("sweep starting at the step")
        << steps.mid(2) << flat << StepResponse::Failure::NoStep;
    QTest::newRow("two samples after the step")
        << steps << QList<QPointF> {{0, 0}, {1, 0}, {2, 0}, {3, 0}}
        << StepResponse::Failure::TooFewSamples;
    QTest::newRow("response ending before the step")
        << steps << QList<QPointF> {{0, 0}, {1, 0}} << StepResponse::Failure::TooFewSamples;
}

void TestStepResponse::noFigures()
{
    QFETCH(QList<QPointF>, setPoint);
    QFETCH(QList<QPointF>, actual);
    QFETCH(StepResponse::Failure, failure);

    StepResponse::Failure why = StepResponse::Failure::None;
    QVERIFY(!StepResponse::measure(setPoint, actual, &why));
    QCOMPARE(why, failure);
}

// A motor that does not move: it never reaches 90 %, never settles, does not
// overshoot, and its error is the whole way from where it stands.
void TestStepResponse::motorThatDoesNotMove()
{
    const QList<QPointF> steps {{0, 0}, {1, 0}, {2, 300}, {3, 300}, {4, 300}};
    const QList<QPointF> still {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}};
    const std::optional<StepFigures> f = StepResponse::measure(steps, still);
    QVERIFY(f);
    QVERIFY(std::isnan(f->riseTime));
    QCOMPARE(f->overshootPercent, 0.0);
    QVERIFY(std::isnan(f->settlingTime));
    QCOMPARE(f->steadyStateError, 295.0);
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
                       "Steady-state error: 1.50 rpm"));
}

void TestStepResponse::errorText_data()
{
    QTest::addColumn<double>("error");
    QTest::addColumn<double>("stepTo");
    QTest::addColumn<QString>("text");

    // A ten-thousandth of a 300 rpm step is 0.03 rpm: two decimals.
    QTest::newRow("float noise at the set-point") << 0.0001119 << 300.0 << "0.00 rpm";
    QTest::newRow("no negative zero") << -0.001 << 300.0 << "0.00 rpm";
    QTest::newRow("an error") << 8.7274 << 300.0 << "8.73 rpm";
    QTest::newRow("a small falling step") << -12.5 << -30.0 << "-12.500 rpm";
    QTest::newRow("a large step") << 0.34 << 3000.0 << "0.3 rpm";
}

void TestStepResponse::errorText()
{
    QFETCH(double, error);
    QFETCH(double, stepTo);
    QFETCH(QString, text);
    const StepFigures f {0, 0, stepTo, 1, 0, 1, error};
    QCOMPARE(StepResponse::errorText(error, f, QStringLiteral("rpm")), text);
}

void TestStepResponse::noiseEstimate_data()
{
    QTest::addColumn<QList<QPointF>>("curve");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("quantum");
    const Response firstOrder = [](double t) { return 1 - std::exp(-t / tau); };
    // σ within 10 % on a first-order step, whose own bend the third
    // differences all but drop.
    QTest::newRow("none") << capture(firstOrder, 0, step, 20, 10 * tau).actual << 0.0 << 0.0;
    QTest::newRow("white, 2 rpm") << capture(firstOrder, 0, step, 20, 10 * tau, 2 / step).actual
                                  << 2.0 << 0.0;
    QTest::newRow("white, 10 rpm") << capture(firstOrder, 0, step, 20, 10 * tau, 10 / step).actual
                                   << 10.0 << 0.0;
    // An encoder's 6.25 rpm with a little noise: the values dither between
    // levels, all whole quanta apart.
    QList<QPointF> quantised = capture(firstOrder, 0, step, 20, 10 * tau, 1 / step).actual;
    for (QPointF &p : quantised)
        p.setY(std::round(p.y() / 6.25) * 6.25);
    QTest::newRow("quantised") << quantised << -1.0 << 6.25;
}

void TestStepResponse::noiseEstimate()
{
    QFETCH(QList<QPointF>, curve);
    QFETCH(double, sigma);
    QFETCH(double, quantum);
    const MeasurementNoise noise = MeasurementNoise::estimate(curve);
    const QByteArray seen = QStringLiteral("σ %1, quantum %2").arg(noise.sigma).arg(noise.quantum).toUtf8();
    if (sigma == 0)
        QVERIFY2(noise.sigma < 1e-3 * step, seen);
    else if (sigma > 0)
        QVERIFY2(std::abs(noise.sigma / sigma - 1) < 0.1, seen);
    QVERIFY2(std::abs(noise.quantum - quantum) < 1e-9, seen);
}

void TestStepResponse::noisyFigures_data()
{
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("band");
    QTest::addColumn<bool>("measurable");
    // 2 rpm: averaged over 25 samples, its 3σ is a fifth of the 6 rpm band.
    QTest::newRow("2 rpm") << 2.0 << 6.0 << true;
    // 5 rpm: the band widens to its 3σ, 15 rpm.
    QTest::newRow("5 rpm") << 5.0 << 15.0 << true;
    // 12 rpm: 36 rpm is more than 10 % of the step.
    QTest::newRow("12 rpm") << 12.0 << 36.0 << false;
}

// The first order's settling into the band it is measured in, ln(step/band)
// time constants, within a few samples; no overshoot from noise alone.
void TestStepResponse::noisyFigures()
{
    QFETCH(double, noise);
    QFETCH(double, band);
    QFETCH(bool, measurable);
    const Response firstOrder = [](double t) { return 1 - std::exp(-t / tau); };
    const Capture c = capture(firstOrder, 0, step, 20, 10 * tau, noise / step);
    const std::optional<StepFigures> f = StepResponse::measure(c.setPoint, c.actual);
    QVERIFY(f);
    const QString text = StepResponse::toText(*f, QStringLiteral("ms"), QStringLiteral("rpm"));
    QVERIFY2(std::abs(f->bandHalfWidth / band - 1) < 0.1, qPrintable(text));
    QCOMPARE(f->noiseTooLarge, !measurable);
    QVERIFY2(std::abs(f->riseTime - tau * std::log(9.0)) < 4 * dt, qPrintable(text));
    if (!measurable) {
        QVERIFY(std::isnan(f->settlingTime));
        QVERIFY2(text.contains(QStringLiteral("not measurable: noise \u00b1")), qPrintable(text));
        return;
    }
    const double settling = tau * std::log(step / f->bandHalfWidth);
    QVERIFY2(std::abs(f->settlingTime - settling) < 0.05 * settling, qPrintable(text));
    QCOMPARE(f->overshootPercent, 0.0);
    QVERIFY2(text.contains(QStringLiteral("Noise: \u03c3 ")), qPrintable(text));
}

void TestStepResponse::timeToTheSamplePeriod_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("period");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 ms samples: whole ms") << 178.84 << 1.0 << "179 ms";
    QTest::newRow("3 ms samples: whole ms") << 178.84 << 3.0 << "179 ms";
    QTest::newRow("10 ms samples: tens") << 178.84 << 10.0 << "180 ms";
    QTest::newRow("0.5 ms samples: tenths") << 178.84 << 0.5 << "178.8 ms";
    QTest::newRow("period unknown") << 178.84 << 0.0 << "178.8 ms";
}

void TestStepResponse::timeToTheSamplePeriod()
{
    QFETCH(double, value);
    QFETCH(double, period);
    QFETCH(QString, text);
    QCOMPARE(StepFigureText::time(value, period, QStringLiteral("ms")), text);
}

QTEST_MAIN(TestStepResponse)
#include "tst_stepresponse.moc"
