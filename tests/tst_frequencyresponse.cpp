// The frequency-response estimate against the sampled closed forms of plants
// of the test's own (linearplant.h) in the board's loop: the plant through
// the set-point as instrument and the closed loop, the band the coherence and
// the excitation allow, and what the samples cannot give.
#include "excitationprofile.h"
#include "frequencyresponse.h"
#include "gainsuggestion.h"
#include "linearplant.h"

#include <QTest>

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

// The argument is an amplitude ratio, hence the factor 20: a gain of 2 gives about 6 dB, and a
// gain of 0 gives minus infinity.
double db(std::complex<double> x)
{
    return 20 * std::log10(std::abs(x));
}

double degrees(std::complex<double> x)
{
    return std::arg(x) * 180 / Pi;
}

// The difference of two phases, wrapped to ±180°.
double phaseDifference(std::complex<double> a, std::complex<double> b)
{
    // Dividing subtracts the angles before arg() wraps them. Phases of 179° and -179° give -2°
    // this way, where subtracting the two degree values would give 358° and fail a check on
    // neighbouring angles.
    return degrees(a / b);
}

// Balanced gains for the plant's rigid first-order part.
PiGains gainsFor(double k, double tauMs)
{
    // Half the time constant goes in as the second argument, so a plant with 58 ms is tuned with
    // 29 ms.
    return GainSuggestion::forLambda(PlantModel(k, tauMs, 0, 0), tauMs / 2);
}

} // namespace

// A data column keeps its values in QVariants, so the type is registered here, outside any
// namespace and ahead of the first addColumn<LinearPlant>().
Q_DECLARE_METATYPE(LinearPlant)

class TestFrequencyResponse : public QObject
{
    Q_OBJECT

private slots:
    void firstOrderWithinOneDecibel_data();
    void firstOrderWithinOneDecibel();
    void plantsWithinTheirError_data();
    void plantsWithinTheirError();
    void ordinaryStepsGiveLittleBand();
    void nothingAboveNyquist();
    void followsTheBoardsRamp();
    void refuses_data();
    void refuses();
};

void TestFrequencyResponse::firstOrderWithinOneDecibel_data()
{
    QTest::addColumn<int>("lostEvery");
    QTest::newRow("every sample") << 0;
    // Lost datagrams: the samples stay on their milliseconds.
    QTest::newRow("one in 97 lost") << 97;
}

// Holds the estimate to fixed limits on the simplest plant, independent of the error the estimate
// states for itself; plantsWithinTheirError() checks that stated error.
void TestFrequencyResponse::firstOrderWithinOneDecibel()
{
    QFETCH(int, lostEvery);
    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    const PiGains gains = gainsFor(6.5, 58);
    const ExcitationProfile prbs = ExcitationProfile::prbs(100, 300, 10);
    // The run lasts 10000 ms with a sample each millisecond. Its limit flag is false, which has to
    // agree with the AccelLimitState::Off handed to the estimate below.
    QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, false, profilePlayer(prbs), 10000, 1, 1.0);
    // Runs from the back because a removal shifts only the samples behind it, so the spacing of 97
    // counts original samples. The first and the last sample stay, and each removal leaves a step
    // of 2 ms. With lostEvery at 0 the loop never starts.
    for (qsizetype k = samples.size() - 2; lostEvery > 0 && k > 0; k -= lostEvery)
        samples.remove(k);
    QString refusal;
    const auto e = FrequencyResponse::estimate(samples, AccelLimitState::Off, &refusal);
    QVERIFY2(e, qPrintable(refusal));
    QVERIFY(e->band);
    // The period must be the usual spacing, not the span divided by the number of samples, which
    // would give about 1.01 ms with one in 97 missing.
    QCOMPARE(e->samplePeriodMs, 1.0);
    for (const FrequencyPoint &p : e->points) {
        if (p.hz < 1 || p.hz > 30)
            continue;
        const auto g = plant.response(p.hz);
        // One decibel is about 12 % in magnitude and 5° about 9 % of the vector's length, so gain
        // and phase are held about equally tightly.
        QVERIFY2(std::abs(db(p.plant) - db(g)) <= 1 && std::abs(phaseDifference(p.plant, g)) <= 5,
            qPrintable(QStringLiteral("%1 Hz: %2 dB %3° against %4 dB %5°")
                           .arg(p.hz)
                           .arg(db(p.plant))
                           .arg(degrees(p.plant))
                           .arg(db(g))
                           .arg(degrees(g))));
        // Being right is not enough: the band must also cover each point from 1 to 30 Hz, or a
        // correct estimate would be reported as unusable there.
        QVERIFY2(e->inBand(p.hz), qPrintable(QString::number(p.hz)));
    }
}

void TestFrequencyResponse::plantsWithinTheirError_data()
{
    // The plant is what gets simulated and compared; k and tauMs serve only to choose the
    // controller's gains.
    QTest::addColumn<LinearPlant>("plant");
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("tauMs");
    QTest::addColumn<bool>("accelLimit");
    // The gains treat the plant as a single lag of 66 ms, the sum of its 58 and 8.
    QTest::newRow("second order") << LinearPlant::secondOrder(6.5, 58, 8) << 6.5 << 66.0 << false;
    QTest::newRow("two masses, motor side, 60 Hz")
        << LinearPlant::twoMass(6.5, 58, 60, 0.05, false) << 6.5 << 58.0 << false;
    QTest::newRow("two masses, load side, 35 Hz")
        << LinearPlant::twoMass(6.5, 58, 35, 0.05, true) << 6.5 << 58.0 << false;
    QTest::newRow("first order, limit on")
        << LinearPlant::firstOrder(6.5, 58) << 6.5 << 58.0 << true;
}

// Checks that the error stated with each point is honest, for plants the controller was not
// exactly tuned for as well as with the acceleration limit on.
void TestFrequencyResponse::plantsWithinTheirError()
{
    QFETCH(LinearPlant, plant);
    QFETCH(double, k);
    QFETCH(double, tauMs);
    QFETCH(bool, accelLimit);
    const PiGains gains = gainsFor(k, tauMs);
    const ExcitationProfile prbs = ExcitationProfile::prbs(100, 300, 10);
    const QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, accelLimit, profilePlayer(prbs), 10000, 1, 1.0);
    QString refusal;
    const auto e = FrequencyResponse::estimate(
        samples, accelLimit ? AccelLimitState::On : AccelLimitState::Off, &refusal);
    QVERIFY2(e, qPrintable(refusal));
    QVERIFY(e->band);
    int bad = 0;
    for (const FrequencyPoint &p : e->points) {
        // Points the estimate itself disowns are not judged. That alone would let an estimate
        // without usable points pass, which is why a band is required first.
        if (!p.usable || !e->inBand(p.hz))
            continue;
        const auto g = plant.response(p.hz);
        // The distance is taken between complex values, so gain and phase errors count together. A
        // stated error of 0.01 allows 4 × 0.01 + 0.02 = 0.06; the fixed 0.02 keeps a very small
        // stated error from making the limit unreachable.
        if (std::abs(p.plant / g - 1.0) > 4 * p.relativeError + 0.02) {
            // Counted instead of failing at once, so that the log shows every frequency that is
            // off before the final comparison fails.
            ++bad;
            qWarning() << p.hz << "Hz:" << db(p.plant) << "dB" << degrees(p.plant) << "° against"
                       << db(g) << "dB" << degrees(g) << "°, error" << p.relativeError;
        }
    }
    QCOMPARE(bad, 0);
}

// The simulator's default profile: steps of 600 rpm and less every 3 s, the
// acceleration limit on, message A at 100 Hz.
void TestFrequencyResponse::ordinaryStepsGiveLittleBand()
{
    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    const PiGains gains = gainsFor(6.5, 58);
    const double levels[] = {0, 300, 600, 150, -300, -600};
    // Picks the level by elapsed milliseconds: t = 7000 gives index 2, 600 rpm. One round takes 18
    // s, so the run of 36000 ms covers two.
    const auto steps = [&levels](quint32 t) { return levels[(t / 3000) % 6]; };
    const QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, true, steps, 36000, 10, 1.0);
    QString refusal;
    const auto e = FrequencyResponse::estimate(samples, AccelLimitState::On, &refusal);
    QVERIFY2(e, qPrintable(refusal));
    // The estimate must succeed but claim little: either no band at all or one ending below 10 Hz.
    QVERIFY(!e->band || e->band->second < 10);
}

// Samples 10 ms apart can show nothing above 1000 / (2 × 10) = 50 Hz. The plant's own 60 Hz lies
// beyond that, so the points below must still fit without being able to show it.
void TestFrequencyResponse::nothingAboveNyquist()
{
    const LinearPlant plant = LinearPlant::twoMass(6.5, 58, 60, 0.05, true);
    const PiGains gains = gainsFor(6.5, 58);
    const ExcitationProfile prbs = ExcitationProfile::prbs(100, 300, 30, 10);
    const QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, false, profilePlayer(prbs), 30000, 10, 1.0);
    QString refusal;
    const auto e = FrequencyResponse::estimate(samples, AccelLimitState::Off, &refusal);
    QVERIFY2(e, qPrintable(refusal));
    QCOMPARE(e->nyquistHz, 50.0);
    // Must come before constLast(), which needs a non-empty list.
    QVERIFY(!e->points.isEmpty());
    // Looking at the last point alone covers the others only as long as the points are in
    // ascending order of frequency.
    QVERIFY(e->points.constLast().hz < 50);
    QVERIFY(e->band && e->band->second < 50);
    QVERIFY(e->band);
    for (const FrequencyPoint &p : e->points) {
        if (!p.usable || !e->inBand(p.hz))
            continue;
        const auto g = plant.response(p.hz);
        QVERIFY2(std::abs(p.plant / g - 1.0) <= 4 * p.relativeError + 0.02,
            qPrintable(QStringLiteral("%1 Hz: %2 dB %3° against %4 dB %5°")
                           .arg(p.hz)
                           .arg(db(p.plant))
                           .arg(degrees(p.plant))
                           .arg(db(g))
                           .arg(degrees(g))));
    }
}

// At 1 kHz the rebuilt set-point is the one the controller followed; with
// it the closed loop is the closed form's, without it not.
void TestFrequencyResponse::followsTheBoardsRamp()
{
    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    const PiGains gains = gainsFor(6.5, 58);
    const ExcitationProfile prbs = ExcitationProfile::prbs(100, 300, 10);
    const auto setPoint = profilePlayer(prbs);
    const QList<Board::MotorSample> samples
        = plant.run(gains.kp, gains.ki, true, setPoint, 10000, 1, 0.5);
    // Both gains are zero, as only the controller's set-point ramp is wanted here. It starts at
    // the first set-point and is stepped once per sample, which matches the board because the
    // samples are 1 ms apart.
    SpeedController ramp(0, 0, true);
    ramp.reset(setPoint(0), 0);
    const QList<double> followed = FrequencyResponse::followedSetPoint(samples, true);
    for (qsizetype k = 0; k < samples.size(); ++k) {
        ramp.output(samples[k].speedSetPoint, 0);
        QCOMPARE(followed[k], ramp.followedSetPoint());
    }

    // The closed loop of the sampled board, C·G / (1 + C·G·z⁻¹): the
    // controller reads the speed at the start of its step.
    const auto closed = [&](double hz) {
        // One step's delay at 1 kHz: at 10 Hz it turns the phase by -3.6°.
        const std::complex<double> z1 = std::polar(1.0, -2 * Pi * hz / 1000);
        // The integral part is a running sum that includes the current step, hence 1 / (1 - z⁻¹),
        // and ki is a gain per step, without a sample time.
        const std::complex<double> cg = (gains.kp + gains.ki / (1.0 - z1)) * plant.response(hz);
        return cg / (1.0 + cg * z1);
    };
    QString refusal;
    const auto on = FrequencyResponse::estimate(samples, AccelLimitState::On, &refusal);
    // With the limit's state unknown the set-point is not rebuilt, so the same samples give the
    // comparison without the ramp.
    const auto unknown = FrequencyResponse::estimate(samples, AccelLimitState::Unknown, &refusal);
    QVERIFY(on && unknown);
    QVERIFY(on->setPointRebuilt);
    QVERIFY(!unknown->setPointRebuilt);
    double worstOn = 0;
    double worstUnknown = 0;
    for (qsizetype i = 0; i < on->points.size(); ++i) {
        const FrequencyPoint &p = on->points[i];
        if (p.hz < 1 || p.hz > 10)
            continue;
        worstOn = std::max(worstOn, std::abs(p.closedLoop / closed(p.hz) - 1.0));
        // The same index is used in both results, which relies on equal samples giving equal
        // frequencies.
        worstUnknown
            = std::max(worstUnknown, std::abs(unknown->points[i].closedLoop / closed(p.hz) - 1.0));
    }
    QVERIFY2(worstOn < 0.05, qPrintable(QString::number(worstOn)));
    // The counter-check: without the rebuilt set-point the worst point is off by more than half,
    // so the good fit above does come from the rebuilding.
    QVERIFY2(worstUnknown > 0.5, qPrintable(QString::number(worstUnknown)));
}

// Each row spoils one thing in a copy of the same good samples, so a refusal can have no other
// cause. The reason is a part of the expected message, and a row without one expects an estimate.
void TestFrequencyResponse::refuses_data()
{
    QTest::addColumn<QList<Board::MotorSample>>("samples");
    QTest::addColumn<QString>("reason");
    const LinearPlant plant = LinearPlant::firstOrder(6.5, 58);
    const PiGains gains = gainsFor(6.5, 58);
    const QList<Board::MotorSample> good = plant.run(
        gains.kp, gains.ki, false, profilePlayer(ExcitationProfile::prbs(100, 300, 2)), 2000, 1, 0.5);
    QTest::newRow("too few") << good.mid(0, FrequencyResponse::MinimumSamples - 1)
                             << QStringLiteral("fewer than");
    QList<Board::MotorSample> back = good;
    back[500].time = back[499].time;
    QTest::newRow("time stands still") << back << QStringLiteral("goes back or stands still");
    QList<Board::MotorSample> gap = good;
    // Taking out 4 samples leaves neighbours 5 ms apart, the figure the message names. A single
    // lost sample is accepted, as firstOrderWithinOneDecibel() shows.
    gap.remove(600, 4);
    QTest::newRow("a gap") << gap << QStringLiteral("a gap of 5 ms");
    QList<Board::MotorSample> notANumber = good;
    notANumber[700].actualSpeed = std::nanf("");
    QTest::newRow("not a number") << notANumber << QStringLiteral("not a finite number");
    // The board's clock wraps around within the samples: no refusal.
    QList<Board::MotorSample> wrapped = good;
    for (Board::MotorSample &s : wrapped)
        s.time -= 1000;
    QTest::newRow("wrapping clock") << wrapped << QString();
}

void TestFrequencyResponse::refuses()
{
    QFETCH(QList<Board::MotorSample>, samples);
    QFETCH(QString, reason);
    QString refusal;
    const auto e = FrequencyResponse::estimate(samples, AccelLimitState::Off, &refusal);
    QCOMPARE(bool(e), reason.isEmpty());
    // For the row that expects no refusal this holds for whatever text is there; the comparison
    // above decides that row.
    QVERIFY2(refusal.contains(reason), qPrintable(refusal));
}

QTEST_GUILESS_MAIN(TestFrequencyResponse)
#include "tst_frequencyresponse.moc"
